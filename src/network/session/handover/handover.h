// Connection hand-over: a server started for one client (through the
// bequeath transport) takes over the connection its parent accepted, and
// a connection's operating-system descriptor is given out so that it can
// be passed to another process.
//
// The hand-over channel is the inherited bequeath transport. Its integers
// are 4 bytes in the host's own byte order: parent and child are the same
// program family on the same machine.
//   parent to child: length L, L address bytes, hand-off value H
//   child to parent: length (0, or a redirect address of that length
//                    follows), then a status when no redirect was sent
#ifndef MORVEX_NETWORK_SESSION_HANDOVER_H
#define MORVEX_NETWORK_SESSION_HANDOVER_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Room a hand-off value may ask for a redirect address; larger values are
// cut to it.
#define NSINH_HOFF_MAX 256
// Address texts up to this length are read into a local area.
#define NSINH_LOCAL_ADDR 260

// Rebuilds a session connection from the given address, or from the
// address read from the bequeath channel when address is null or holds no
// ADDRESS. data receives the client's connect data; info (may be null) the
// connection information; err null means the handle's own record. 0 or -1.
int nsinherit(nsgbu *gbu, nscxd *cxd, nscnd *address, nscnd *data, nsinf *info, nsres *err);

// Stores the operating-system descriptor of the connection's transport in
// *descriptor: the adapter's result, or -1 without a connection.
int nsexport(nscxd *cxd, int *descriptor);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_HANDOVER_H
