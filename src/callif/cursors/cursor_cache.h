// The cursor cache of the handle interface: the server cursors that
// statements hold, kept per session for reuse.
#ifndef MORVEX_CALLIF_CURSORS_CURSOR_CACHE_H
#define MORVEX_CALLIF_CURSORS_CURSOR_CACHE_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lets go of a statement's server cursor when the statement is freed: on
// a protocol-4 connection closes it on the server, else returns it to its
// session's cache. Called under the statement's locks. 0 or an error.
int32_t kpustmcrel(kpdStm *stm);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_CURSORS_CURSOR_CACHE_H
