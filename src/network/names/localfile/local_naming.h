// The local naming file adapter: its boot function is in the switch's
// adapter table; these are the parts the switch and tests reach directly.
#ifndef MORVEX_NETWORK_NAMES_LOCAL_NAMING_H
#define MORVEX_NETWORK_NAMES_LOCAL_NAMING_H

#include <stddef.h>
#include <stdint.h>

#include "network/names/switch/naming_switch.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the adapter's context: 8 memory blocks and 8 answers.
int32_t nnftinit(nlstdgd *gbl, nnfgsvc *svc);
// Looks a name up in the user's address file, then the system's: 0 with
// the value, 406 when in neither (both not-found errors taken off the
// stack), or the lookup's other error.
int32_t nnfotran(nlstdgd *gbl, const char *name, size_t name_size, size_t namelen, char *value,
                 size_t value_size, size_t *value_len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_LOCAL_NAMING_H
