// The security handle's toolkit context: started when the handle is
// allocated, terminated when it is freed, and the memory callbacks the
// toolkit context allocates through.
#ifndef MORVEX_CALLIF_SECURITY_SECURITY_HANDLE_H
#define MORVEX_CALLIF_SECURITY_SECURITY_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The program name the network layer is started under for the toolkit.
#define KPUZ_PROGRAM "jqvprogram"

// Starts the network layer for the toolkit and the toolkit context into
// vkf_context_kpdSec: 0, or the toolkit's error. A failed start leaves
// nothing started (the fields are cleared again).
int32_t kpuzhandleinit(kpdSec *sec);
// Terminates the toolkit context when there is one, then stops the network
// layer, clearing the four fields it filled: 0, or the termination's error.
int32_t kpuzhdlterm(kpdSec *sec);

// The toolkit context's memory callbacks; the context is the security
// handle. The allocation is zero-filled; *status is 0, or -1 when no
// memory was obtained.
void *kpuzalloc(void *ctx, size_t size, int32_t *status);
void *kpuzrealloc(void *ctx, void *block, size_t size, int32_t *status);
// Frees *block and clears the caller's pointer. 0.
int32_t kpuzfree(void *ctx, void **block);

// Process start and end of the toolkit calls: there is nothing to do. 0.
int32_t kpuzini(void);
int32_t kpuzterm(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_SECURITY_SECURITY_HANDLE_H
