// The local-socket IPC adapter: AF_UNIX stream and datagram sockets between
// processes of one machine. An ADDRESS names a KEY; the key's socket file
// is "<directory>/s<key>" in a fixed directory, which the adapter creates
// when missing. Listeners that give no key get one made of the process id
// and a counter; socket files left by dead listeners are found by a probe
// connect and removed.
#ifndef MORVEX_NETWORK_TRANSPORT_IPC_IPC_ADAPTER_H
#define MORVEX_NETWORK_TRANSPORT_IPC_IPC_ADAPTER_H

#include <sys/socket.h>
#include <sys/un.h>

#include "network/transport/framework/transport_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// An IPC connection context: the common head, then the adapter's own.
typedef struct ntusctx {
  ntctx ntuscxhd;                // common head
  int ntuscxop;                  // the open operation (1 to 4)
  int ntuscxsock;                // the socket
  struct sockaddr_un ntuscxdst;  // datagram destination
  struct sockaddr_un ntuscxsrc;  // datagram source
  socklen_t ntuscxsrcl;          // and its length
  ntres *ntuscxwres;             // result record of the last mode write
  ntres *ntuscxrres;             // result record of the last mode read
} ntusctx;

enum {
  NTUS_CAPABILITIES = 0x1681,
  NTUS_CHARACTERISTICS = 0x7308,
  NTUS_TDU_NOBLOCK = 4096,      // data unit with noblock in effect
  NTUS_TDU = 32767,             // and without
  NTUS_OPT_ALLOWED = 0x00E1,    // requested options outside these: 502
  NTUS_OPT_SUPPORTED = 0x0081,  // noblock, connectionless; others: 504
  NTUS_KEYMAX = 64,             // longest key accepted
  NTUS_BACKLOG = 100,
  NTUS_GENMAX = 9000,           // generated keys "#<pid>.1" to "#<pid>.9000"
  NTUS_ASYNC_FLAG = 0x4000,     // status flag the "async" option sets
};

// Path lookup modes of sntusgph.
enum { NTUS_PLAIN = 0, NTUS_CONNECT = 1, NTUS_LISTEN = 2 };

extern const char ntus_description[];  // "Unix Domain Socket IPC NT Protocol Adaptor"
extern const ntvec ntusvec;

// The socket directories: listeners create their files in the main one;
// connecting sides also look in the second. Tests point them at a
// directory of their own.
extern const char *ntusmaindir;    // "/var/tmp/.tumbix"
extern const char *ntusseconddir;  // "/var/tmp/x"

static inline ntusctx *ntusctxof(ntcxd *cxd) { return reinterpret_cast<ntusctx *>(cxd->ntcxdctx); }
static inline ntres *ntusres(ntcxd *cxd) { return ntcxdresult(cxd); }

// errno (or the error a path lookup recorded, when patherr is given) to
// transport error for an operation; 0 for the quiet cases, else -1.
int ntus2err(ntcxd *cxd, int fd, int op, const int *patherr);

// The socket path of a key (mode NTUS_*), into path (sizeof sun_path).
// With remove set, an existing file found is removed. 0, or -1 with the
// error number in *error.
int sntusgph(const char *key, size_t length, char *path, int remove, int mode, nlstdgd *gd,
             int *error);
// The key of a socket path: the file name after its "s". 0 or -1.
int sntussph(const char *path, char *key, size_t size);
// Removes the main directory's socket file of a key.
int sntusnlk(const char *key, nlstdgd *gd);
// Creates the main directory (mode 01777) when it is missing: 0, or -1
// with errno set.
int sntusini(void);
// Whether a socket directory may be used: 0 (also when it does not
// exist), or EACCES when it is a symbolic link, not a directory, or owned
// by another user than root or this one while others may write to it and
// its sticky bit is not set.
int sntusdirchk(const char *dir);
// op 4 sets the status flags to exactly the given bits; op 99 clears them.
int sntusftl(int fd, int op, int flags);
// The descriptor number of a text, or -1.
int sntusinh(const char *text, size_t length);

int ntusb2ad(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
int ntusad2b(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
int ntusconn(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res);
int ntusdisc(ntcxd *cxd, int mode);
int ntuswrte(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int ntusread(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int ntusctrl(ntcxd *cxd, int op, ntctrl *ctrl);
int ntusgrnt(ntcxd *cxd, void *arg);
int ntuswait(nlstdgd *gd, ntcxd **cxds, int count, int timeout, ntres *res);
int ntusmdat(ntcxd *cxd, int *result);
int ntuscanl(ntcxd *cxd);
int ntuswrug(ntcxd *cxd, const uint8_t *buf, size_t *len);
int ntusrdug(ntcxd *cxd, uint8_t *buf, size_t *len);
int ntussigl(ntcxd *cxd, int on, int async);
int ntuswrot(ntcxd *cxd, const uint8_t *buf, size_t *len, ntaddr *to);
int ntusrdfr(ntcxd *cxd, uint8_t *buf, size_t *len, ntaddr *from);
int ntusnoop(nlstdgd *gd, const char *text, char *host, size_t size);
int ntusexpt(ntcxd *cxd, int *handle);
int ntusmwrt(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int ntusmred(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int ntusdgwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int ntusdgrd(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);

#ifdef __cplusplus
}

static_assert(sizeof(((ntusaddr *)nullptr)->ntuskey) == sizeof(((struct sockaddr_un *)nullptr)->sun_path),
              "the key area is the size of a socket path");
#endif

#endif  // MORVEX_NETWORK_TRANSPORT_IPC_IPC_ADAPTER_H
