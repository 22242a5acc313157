// brokergate: the gateway core as a cartridge that a web request broker
// loads. wwwre_Entry fills the broker's record with Init, Exec, Shut and
// Auth, which forward to the core's entry points.
#ifndef MORVEX_GATEWAY_CARTRIDGE_H
#define MORVEX_GATEWAY_CARTRIDGE_H

#include <stdint.h>

#include "gateway/cartridge/broker_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills slots 0, 1, 2 and 7 of the broker's record; 0.
int wwwre_Entry(wwwrentry *record);
// The entry points the broker calls. The context that Init hands out stays
// valid until the broker unloads the cartridge, whatever Shut is called for:
// Shut ends the request it belongs to, and the next Auth begins a new one.
int wwwri_Init(void *host, void **ctx);
int wwwra_Auth(void *host, void *ctx, int32_t *authorized);
int wwwre_Exec(void *host, void *ctx);
int wwwrs_Shut(void *host, void *ctx);
// Result mapping between core and broker: 1 and 2 pass, all else is 0.
// A request starts on this thread (Auth, or Exec): nothing of its
// response is written yet, which the status of an error page needs to know.
void wwwrbnr_NewRequest(const void *host);
int wwwrcrc_ConvertReturnCode(int code);
int wwwrcrc_ConvertBackReturnCode(int code);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_CARTRIDGE_H
