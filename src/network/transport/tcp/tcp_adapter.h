// The TCP/IP adapter: IPv4 stream and datagram sockets behind the
// transport's operation vector. Everything outside reaches it through
// nttini, which copies nttvec into the adapter node.
#ifndef MORVEX_NETWORK_TRANSPORT_TCP_TCP_ADAPTER_H
#define MORVEX_NETWORK_TRANSPORT_TCP_TCP_ADAPTER_H

#include <netinet/in.h>
#include <sys/socket.h>

#include "network/transport/framework/transport_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// A TCP/IP connection context: the common head, then the adapter's own.
typedef struct nttctx {
  ntctx nttcxhd;                // common head
  int nttcxsock;                // the socket (the head's test descriptor is a copy)
  struct sockaddr_in nttcxdst;  // datagram destination; connectionless peer
  socklen_t nttcxdstl;
  struct sockaddr_in nttcxsrc;  // filled by datagram receives
  socklen_t nttcxsrcl;
  ntpa *nttcxpa;                // the adapter node: valid-node data, protocol parameters
  ntres *nttcxwres;             // result record of the last mode write
  ntres *nttcxrres;             // result record of the last mode read
  nlstdgd *nttcxgbl;            // callback reads: the network global,
  ntcxd *nttcxcxd;              //   the descriptor
  uint16_t nttcxopt;            //   and the options
} nttctx;

enum {
  NTT_CAPABILITIES = 0x56C1,
  NTT_CHARACTERISTICS = 0x7F08,
  NTT_TDU = 65535,
  NTT_OPT_ALLOWED = 0x00E1,    // requested options outside these: 502
  NTT_OPT_SUPPORTED = 0x00C1,  // noblock, broken, connectionless; others: 504
  NTT_BACKLOG = 128,           // listen backlog when QUEUESIZE is 0
  NTT_HOSTMAX = 64,            // local host name copied by nttmhwk
  NTT_ASYNC_FLAG = 0x4000,     // status flag the "async" option sets
};

extern const char ntt_description[];  // "TCP/IP NT Protocol Adapter"
extern const ntvec nttvec;

// The adapter's context in a descriptor.
static inline nttctx *nttctxof(ntcxd *cxd) { return reinterpret_cast<nttctx *>(cxd->ntcxdctx); }
// The descriptor's result record (its built-in one when none is set).
static inline ntres *nttres(ntcxd *cxd) { return ntcxdresult(cxd); }

// Seconds of delay up to which connects and writes short of buffers are
// retried, by the remote address's retry class.
static inline unsigned nttretrylimit(const ntaddr *remote) {
  return remote->ntaddpst == 2 ? 32 : remote->ntaddpst == 0 ? 8 : 0;
}

// errno to transport error for an operation (NTOP_RES_*); 0 for the cases
// that report nothing transferred or a connect in progress, else -1.
int ntt2err(ntcxd *cxd, int fd, int op);

// The steps the socket adapters' error mappings share. nttoserrbegin folds
// host down into unreachable and no such process into address not
// available, clears errno and settles end of input (the peer is gone);
// else it fills the result's operation and system error and returns 1 for
// the adapter to look up its code. nttoserrend stores that code (530 for
// an errno the operation does not expect) and returns 0 for a quiet one.
int nttoserrbegin(ntcxd *cxd, ntres *res, int op, int *error);
int nttoserrend(ntres *res, int32_t code, bool quiet);

// Addresses.
uint32_t nttdot2ip(const char *text);  // network order; INADDR_NONE when invalid
void nttadd2socadd(const nttaddr *addr, struct sockaddr_in *sin, int inbound);
void nttsocadd2add(const struct sockaddr_in *sin, nttaddr *addr);
uint32_t nttmyip(void);
// The first IPv4 address the host database gives for a name (network
// order), or 0 with errno set.
uint32_t ntthostip(const char *name);
int snttmhwk(const char *host, const char *text, size_t length);
int snttinherit(const char *text, size_t length);
int snttfcntl(int fd, int op, int flags);
// The system side of the grant slot: nothing to do for a socket, 0.
int snttgrant(void);

// System calls the open steps make, replaceable by tests that need a
// connect to be interrupted or short of buffers or want to see a listen's
// backlog, and the sleep between retries.
extern int (*nttsysconnect)(int fd, const struct sockaddr *to, socklen_t length);
extern int (*nttsyslisten)(int fd, int backlog);
extern unsigned (*nttsyssleep)(unsigned seconds);

// Writes to a stream socket; while the system is short of buffers, waits
// and tries again with a doubling delay of at most limit seconds. Returns
// what write returned, errno telling the last failure.
ssize_t nttwrretry(int fd, const uint8_t *buf, size_t len, unsigned limit);

int nttbnd2addr(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
int nttaddr2bnd(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
int nttcon(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res);
// nttcon's work, with the capability word the context keeps and returns
// first in ntinfser and the characteristics word (ntinfcha) it keeps and
// returns.
int nttconwords(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res,
                uint16_t caps, uint16_t chars);
int nttdisc(ntcxd *cxd, int mode);
int nttwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int nttrd(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int nttmwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int nttmrd(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int nttwrcl(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int nttrdcl(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int nttwru(ntcxd *cxd, const uint8_t *buf, size_t *len);
int nttrdu(ntcxd *cxd, uint8_t *buf, size_t *len);
int nttwrto(ntcxd *cxd, const uint8_t *buf, size_t *len, ntaddr *to);
int nttrdfr(ntcxd *cxd, uint8_t *buf, size_t *len, ntaddr *from);
int snttmoredata(ntcxd *cxd, int *result);
int nttctl(ntcxd *cxd, int op, ntctrl *ctrl);
int nttgrant(ntcxd *cxd, void *arg);
int nttwt(nlstdgd *gd, ntcxd **cxds, int count, int timeout, ntres *res);
int nttcan(ntcxd *cxd);
int nttsig(ntcxd *cxd, int on, int async);
int nttmhwk(nlstdgd *gd, const char *text, char *host, size_t size);
int nttexp(ntcxd *cxd, int *handle);
void nttdel(nlstdgd *gd, ntpa *node);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TRANSPORT_TCP_TCP_ADAPTER_H
