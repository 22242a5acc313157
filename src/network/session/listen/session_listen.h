// The listening side: open a listening endpoint, answer a connection it
// received, read the client's connect request and reply with accept,
// refuse or redirect.
#ifndef MORVEX_NETWORK_SESSION_LISTEN_SESSION_LISTEN_H
#define MORVEX_NETWORK_SESSION_LISTEN_SESSION_LISTEN_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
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

// A record holding a client address saved as text: the network global
// first, the saved text and its length in the fifth and sixth words. The
// words between are its owner's; all are pointer-sized.
typedef struct nssavedaddr {
  nlstdgd *nssavgd;       // network global context
  void *nssavw1;
  void *nssavw2;
  void *nssavw3;
  const char *nssavtxt;  // the saved address text, or null
  size_t nssavlen;       // its length
} nssavedaddr;

// Copies the saved address text into the caller's counted buffer (cut to
// its size) when one is saved; otherwise the stored length is 0. Returns 0.
int nsgetsavedclientaddress(const nssavedaddr *record, nlstrret *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_LISTEN_SESSION_LISTEN_H
