// Small operating-system services of the network interface: the user and
// program names a connection reports, the instance name for a descriptor,
// a plain sleep and the interface's version record.
#ifndef MORVEX_NETWORK_INTERFACE_PROCESS_NI_PROCESS_H
#define MORVEX_NETWORK_INTERFACE_PROCESS_NI_PROCESS_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "network/common/nvtree/nvtree.h"
#include "network/interface/connection/ni_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

// snigun: no password entry for the real user.
enum { SNIGUN_NOUSER = 7268 };

// The operating-system user name of the process (the password entry of the
// real user id), cut to size, not NUL-terminated: its length, or 0 with
// 7268 in err when there is no entry.
size_t snigun(slerc *err, char *buf, size_t size);
// The program name: none, always 0.
size_t snigpgn(slerc *err, char *buf, size_t size);
// The instance name for a descriptor: from its address's environment list,
// else the variable TUMBIX_SID (then NUL-terminated when room is left).
// Always 0.
int32_t sniqsid(nlnvb *tree, char *buf, size_t size, size_t *len);
// Sleeps usec microseconds: 1.
int32_t sniqpssleep(void *ignored, uint32_t usec);
// The interface version record {10002, 1, null} (niqvsn).
const nivsn *sniqvn(void);

// Test seam of snigun: while a source is set, it stands in for the password
// entry lookup (returning the name or null for none). Null restores the
// lookup. Not for production callers.
typedef const char *(*snigunsrc)(void);
void snigun_set_source(snigunsrc source);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_INTERFACE_PROCESS_NI_PROCESS_H
