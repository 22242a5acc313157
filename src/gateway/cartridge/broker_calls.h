// What brokergate needs of the web request broker that loads it: the
// broker's callback record and the thirteen calls the broker exports to its
// cartridges. The host context is the broker's own, passed back unchanged.
#ifndef MORVEX_GATEWAY_CARTRIDGE_BROKER_CALLS_H
#define MORVEX_GATEWAY_CARTRIDGE_BROKER_CALLS_H

#include <stdint.h>

#include "gateway/client_binding.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results the core and the broker agree on; every other value counts as 0
// on the other side.
#define WWWR_RC_1 1
#define WWWR_RC_2 2

// The broker's callback record: pointer slots owned by the broker, of which
// brokergate writes slot 0 Init, 1 Exec, 2 Shut and 7 Auth.
typedef int (*wwwrinit_fn)(void *host, void **ctx);
typedef int (*wwwrexec_fn)(void *host, void *ctx);
typedef int (*wwwrshut_fn)(void *host, void *ctx);
typedef int (*wwwrauth_fn)(void *host, void *ctx, int32_t *authorized);
#define WWWR_SLOTS 13
typedef struct wwwrentry {
  wwwrinit_fn init;   // 0
  wwwrexec_fn exec;   // 1
  wwwrshut_fn shut;   // 2
  void *unused3[4];   // 3-6
  wwwrauth_fn auth;   // 7
  void *unused8[5];   // 8-12
} wwwrentry;

// The cartridge's one exported entry point; the broker finds it by name.
typedef int (*wwwre_entry_fn)(wwwrentry *record);

// The broker's calls.
int ZHVClientWrite(void *host, const void *bytes, int32_t length);
int ZHVClientRead(void *host, void *buffer, int32_t size);
const char *ZHVGetEnvironmentVariable(void *host, const char *name);
void ZHVLogMessage(void *host, const char *text, int32_t level);
char **ZHVGetEnvironment(void *host);
const char *ZHVGetUserID(void *host);
const char *ZHVGetPassword(void *host);
int ZHVSetAuthorization(void *host, int32_t scheme, const char *realm, int32_t reserved);
const char *ZHVGetReqMimeType(void *host);
const char *ZHVGetMimeType(void *host, const char *extension);
int ZHVGetParsedContent(void *host, NameValueEntry **entries, int32_t *count);
int ZHVReturnHTTPRedirect(void *host, const char *path, int32_t end);
int ZHVCloseHTTPHeader(void *host);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_CARTRIDGE_BROKER_CALLS_H
