// The listening side: open a listening endpoint, answer a connection it
// received, read the client's connect request and reply with accept,
// refuse or redirect.
#ifndef MORVEX_NETWORK_SESSION_LISTEN_SESSION_LISTEN_H
#define MORVEX_NETWORK_SESSION_LISTEN_SESSION_LISTEN_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"
#include "network/session/listen/connection_info.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each returns 0 or -1 with the error in err (or the handle's own record).
int nslisten(nsgbu *gbu, nscxd *cxd, nscnd *address, nsinf *info, nsres *err);
int nsanswer(nsgbu *gbu, nscxd *cxd, nscnd *data, nsinf *info, nsres *err,
             nscxd *listener);
int nsrcvreq(nscxd *cxd, nscnd *data, nsinf *info, nsres *err, int op);
int nsaccept(nscxd *cxd, nscnd *data);
int nsaccwi(nscxd *cxd, nscnd *data, nsinf *info);
int nsrefuse(nscxd *cxd, nscnd *data);
int nsredirect(nscxd *cxd, nscnd *data);
int nssndrsp(nscxd *cxd, nscnd *data, int what, int op);
// 0 or the connection's error number; out/out_len: text buffer and its
// size in, the text length out.
int nsgetclientaddress(nscxd *cxd, char *out, size_t *out_len);
int nsgetinfo(nsgbu *gbu, nscnd *address, nsinf *info, nsres *err);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_LISTEN_SESSION_LISTEN_H
