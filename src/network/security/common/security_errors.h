// How the security services report: errors go onto the network error
// record of the global context, memory comes zero-filled.
#ifndef MORVEX_NETWORK_SECURITY_ERRORS_H
#define MORVEX_NETWORK_SECURITY_ERRORS_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/security/common/security_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Facility and kind under which the security services push their errors.
enum { NAM_ERR_FACILITY = 4, NAM_ERR_KIND = 4 };

// Pushes the number onto the global context's error record; a missing
// context or record is ignored.
void nam_nlper(nlstdgd *gd, int32_t error);

// Zero-filled memory of size bytes into *out: 0, or 12634 (and *out null).
int32_t nam_mal(nactx *ctx, size_t size, void **out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_ERRORS_H
