// The bequeath adapter: a client starts its server program itself and
// talks to it over two pipes. The connect forks, prepares the child (an
// optional detach into a grandchild, user and group identity, environment)
// and runs the program with the pipes' ends named in ZEL_NET2_DESC; the
// started program opens its side with the inherit operation and answers
// with one line, "NTP<code> <value>\n", whose value is its process id.
#ifndef MORVEX_NETWORK_TRANSPORT_BEQUEATH_BEQUEATH_ADAPTER_H
#define MORVEX_NETWORK_TRANSPORT_BEQUEATH_BEQUEATH_ADAPTER_H

#include <sys/types.h>

#include "network/transport/framework/transport_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// A bequeath connection context: the common head, then the pipe ends and
// the server's process id.
typedef struct ntpctx {
  ntctx ntpcxhd;    // common head
  int ntpcxrfd;     // read descriptor (server to client, or client to server in the server)
  int ntpcxwfd;     // write descriptor
  pid_t ntpcxspid;  // the peer's process id (0 after a detached start)
} ntpctx;

// A started server on the child list.
typedef struct ntpchild {
  pid_t pid;
  struct ntpchild *next;
} ntpchild;

enum {
  NTP_CAPABILITIES = 0x1801,
  NTP_CHARACTERISTICS = 0x4E98,
  NTP_TDU = 4096,
  NTP_OPT_ALLOWED = 0x00E1,  // requested options outside these: 502
  NTP_OSDSMAX = 127,         // longest OSDS value
  NTP_ENVMAX = 128,          // longest value of a passed-on variable
  NTP_LIBPATHMAX = 1024,     // LD_LIBRARY_PATH's
  NTP_GIDSETMAX = 32,        // supplementary groups of PRIVS/GIDSET
  NTP_REPLYMAX = 64,         // bytes of the answer line read
  NTP_FORKING = 0x01,        // ntgbdflags: forking connect
  NTP_FORKPARENT = 0x02,     //   set in that parent
};

// ntpctl operations of this adapter.
enum {
  NTPCTL_USERNAME = 8,
  NTPCTL_UID = 1005,
  NTPCTL_GID = 1006,
  NTPCTL_PID = 1007,
};

// Child failure codes of the answer line (other codes are errno values).
enum {
  NTPC_NOUSER = 1,
  NTPC_USERMISMATCH = 2,
  NTPC_NOGROUP = 3,
  NTPC_GROUPMISMATCH = 4,
  NTPC_BADGIDSET = 5,
  NTPC_SETGROUPS = 6,
  NTPC_SETID = 8,
  NTPC_NODAEMON = 9,
  NTPC_DAEMON = 10,
  NTPC_BADUID = 11,
  NTPC_ENVARRAY = 12,
  NTPC_NOADDRESS = 14,
  NTPC_ENVENTRY = 14,
  NTPC_DESCVAR = 15,
};

extern const char ntp_description[];  // "Tumbix Bequeath NT Protocol Adapter"
extern const ntvec ntpvec;

static inline ntpctx *ntpctxof(ntcxd *cxd) { return reinterpret_cast<ntpctx *>(cxd->ntcxdctx); }
static inline ntres *ntpres(ntcxd *cxd) { return ntcxdresult(cxd); }
// The adapter's part of a bound address: a process-creation descriptor.
static inline snlpcd *ntppcd(ntaddr *addr) { return &addr->ntaddu.ntaddubeq; }

// An error number (or a child's code) into the result record by the
// bequeath table: transport error, operating-system error.
void ntp2err(int32_t *errs, int error);

// The client side of a start: 0, or -1 with errs filled.
int sntpcall(ntcxd *cxd, ntaddr *addr, int fds[2], int32_t errs[2], const char *program,
             const char *type, const char *in, const char *out, char **argv, char **env,
             int32_t *pid);
// The started server's side: the descriptors of ZEL_NET2_DESC (or OSDS),
// then the answer line. 0, or -1 with errs (the result record's three
// words) filled.
int sntpinherit(ntcxd *cxd, ntaddr *addr, int fds[2], int32_t errs[3], int32_t *pid);

// The child list (process-wide). Edits outside the SIGCHLD handler block
// the signal, so the handler never sees a list half changed.
void sntpadds(pid_t pid);
void sntpdels(pid_t pid);
void sntpreap(int sig);
void sntppiph(int sig);
void sntpclose(void);
int sntpcancel(void);
// Whether a process id is on the list of started children (tests).
int sntpislisted(pid_t pid);

int sntpfcntl(int fd, int op, int flags);

// The operating-system side of the transfer slots; each failure is left in
// errno. sntpread reads once, again while a signal interrupts the read:
// the count, 0 at the end of input, or -1. sntpwrite, sntpmrd and sntpmwr
// are one write, one read and one write, never repeated. sntpmoredata: 2
// when the descriptor has data to read, else 0. sntpwru sends the server
// its urgent signal (SIGURG): 0 or -1 (ESRCH without a server process).
// sntprdu gives the byte the signal stands for, "!": the count, 0 or 1.
ssize_t sntpread(int fd, uint8_t *buf, size_t len);
ssize_t sntpwrite(int fd, const uint8_t *buf, size_t len);
ssize_t sntpmrd(int fd, uint8_t *buf, size_t len);
ssize_t sntpmwr(int fd, const uint8_t *buf, size_t len);
int sntpmoredata(int fd);
int sntpwru(pid_t pid);
size_t sntprdu(uint8_t *buf, size_t len);

int ntpbnd2addr(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
int ntpaddr2bnd(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
int ntpcon(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res);
int ntpdisc(ntcxd *cxd, int mode);
int ntpwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int ntprd(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int ntpctl(ntcxd *cxd, int op, ntctrl *ctrl);
int ntpgrant(ntcxd *cxd, void *arg);
int ntpwt(nlstdgd *gd, ntcxd **cxds, int count, int timeout, ntres *res);
int ntpmoredata(ntcxd *cxd, int *result);
int ntptst(nlstdgd *gd, struct ntcts *group, int timeout, ntres *res);
int ntpcan(ntcxd *cxd);
int ntpwru(ntcxd *cxd, const uint8_t *buf, size_t *len);
int ntprdu(ntcxd *cxd, uint8_t *buf, size_t *len);
int ntpsig(ntcxd *cxd, int on, int async);
int ntpwrto(ntcxd *cxd, const uint8_t *buf, size_t *len, ntaddr *to);
int ntprdfr(ntcxd *cxd, uint8_t *buf, size_t *len, ntaddr *from);
int ntpnoop(nlstdgd *gd, const char *text, char *host, size_t size);
int ntpexp(ntcxd *cxd, int *handle);
int ntpmwr(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int ntpmrd(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
int ntpwrcl(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
int ntprdcl(ntcxd *cxd, uint8_t *buf, size_t *len, int flags);

#ifdef __cplusplus
}

#endif

#endif  // MORVEX_NETWORK_TRANSPORT_BEQUEATH_BEQUEATH_ADAPTER_H
