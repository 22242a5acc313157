// The local-socket IPC and bequeath adapters are not built yet. Their init
// functions report failure, so a search for "ipc" or "beq" goes on to the
// loadable adapters and, with none installed, finds nothing (508); the
// adapters stay listed (uninitialised) for ntlookup.
#include "network/transport/framework/transport.h"

extern "C" {

void ntusini(nlstdgd *, ntpa *node) { node->ntpaerr = NTE_UNSUPP; }

void ntpini(nlstdgd *, ntpa *node) { node->ntpaerr = NTE_UNSUPP; }

}  // extern "C"
