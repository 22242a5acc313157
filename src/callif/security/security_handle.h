// The security handle's toolkit context: started when the handle is
// allocated, terminated when it is freed.
#ifndef MORVEX_CALLIF_SECURITY_SECURITY_HANDLE_H
#define MORVEX_CALLIF_SECURITY_SECURITY_HANDLE_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0, or the toolkit's error.
int32_t kpuzhandleinit(kpdSec *sec);
int32_t kpuzhdlterm(kpdSec *sec);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_SECURITY_SECURITY_HANDLE_H
