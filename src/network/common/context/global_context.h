// The network global context: the one process-wide record off which every
// network layer hangs its per-process state. It is static, shared by
// reference and kept alive by a use count; each layer fills and clears its
// own slot. The standard start fills the common services (error record,
// message context, error stack, parameter table, trace and log) and the
// standard stop releases them.
#ifndef MORVEX_NETWORK_COMMON_GLOBAL_CONTEXT_H
#define MORVEX_NETWORK_COMMON_GLOBAL_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "core/threads/thread_services.h"
#include "network/common/errors/error_record.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nldsh;
struct nldtcx;
struct nlemcx;
struct nlercx;
struct nlpatab;
struct ltmctx;

// The network global context. Slots are null until their owner fills them;
// slots no layer of this library fills yet are kept, in order, for the
// layers they name.
typedef struct nlstdgd {
  int32_t nlsgdctl;              // use count: +1 per nlstdini, -1 per nlstdtrm
  void *nlsgdnt;                 // transport global
  void *nlsgdns;                 // session-layer global
  void *nlsgdncs;                // reserved
  void *nlsgdnr;                 // routing global
  void *nlsgdnltm;               // network timer context (nltmctx)
  void *nlsgdsnmp;               // reserved
  void *nlsgdpyvt;               // names-server adapter global
  void *nlsgdgyt;                // network-interface record (its own use count)
  nlepe *nlsgdnpe;               // the process error record, zero-filled
  struct nldsh *nlsgdnls;        // log stream
  struct nldtcx *nlsgdntc;       // trace context
  struct nlemcx *nlsgdnec;       // message context
  struct nlercx *nlsgdnsc;       // error stack
  struct nlpatab *nlsgdnpc;      // parameter table
  void *nlsgdker;                // reserved
  void *ncrs_nlstdgd;            // remote-call slot
  void *ncrf_nlstdgd;            // host data representation table
  void *nmf_nlstdgd;             // reserved
  void *nmc_nlstdgd;             // reserved
  void *nlda_nlstdgd;            // diagnostic date service
  void *ntl_nlstdgd;             // reserved
  void *nttst_nlstdgd;           // reserved
  void *nnfg_nlstdgd;            // names-lookup global
  void *na_nlstdgd;              // security-services global
  void *ncro_nlstdgd;            // reserved
  void *nlseaud_nlstdgd;         // reserved
  void *nlrn_nlstdgd;            // reserved
  sltsctx *nlctx_nlstdgd;        // thread-service context (thread-safe mode only)
  sltsmx nlmutex_nlstdgd;        // the common library's mutex
  sltsmx gytmutex_nlstdgd;       // the two-task driver records' mutex
  sltsmx nrmutex_nlstdgd;        // the routing layer's mutex
  void *qrmapi_nlstdgd;          // network programming-interface context
  sltsmx qrmapimutex_nlstdgd;    // its mutex
  void *nz_nlstdgd;              // security-toolkit global
  sltsmx nzmutex_nlstdgd;        // its mutex (left alone by nlstdini)
  sltsmx nnmutex_nlstdgd;        // the names layer's mutex
  struct ltmctx *ltmctx_nlstdgd; // timer context of the session timers
  void *nsgi_nlstdgd;            // registration slot
  sltsmx nsgimutex_nlstdgd;      // its mutex
} nlstdgd;

// The process's one global context. Never freed; a record whose use count
// has fallen to 0 is zeroed again by the next nlstdini.
extern nlstdgd nlstdgbl;

// Process-wide: 1 once the standard start was asked for thread safety;
// never reset.
extern int32_t nlthreadsafe;

// Takes a reference for the caller's pointer: increments the count of the
// record it already points to, or points it at nlstdgbl (starting the record
// afresh when nobody holds it). Under the global context's lock, like
// nlstdtrm, so that threads starting and stopping at once count right.
void nlstdini(nlstdgd **gd);
// Drops the caller's reference; the last one frees the host data table
// (when one was built), ends the thread services and sets the caller's
// pointer to null. A null pointer is ignored.
void nlstdtrm(nlstdgd **gd);

// Status texts of nlbamsg, by index.
enum {
  NLBAMSG_PRODUCTION = 0,
  NLBAMSG_DEVREL = 1,
  NLBAMSG_BETA = 2,
  NLBAMSG_ALPHA = 3,
  NLBAMSG_DEVELOPMENT = 4,
};

// The version line "<name> for Linux: Version a.b.c.d.e - <status>" into buf
// when size exceeds the name length by more than 60, else nothing; *outlen
// is the length written (0 when nothing). The version's bits 31-24, 23-20,
// 19-12, 11-8 and 7-0 are the five numbers.
void nlbamsg(const char *name, size_t namelen, uint32_t version, uint32_t status, char *buf,
             size_t size, size_t *outlen);

// Whether this is the remote-call system: never.
int32_t isncrsystem(void);

// A caller's buffer for returned texts.
typedef struct nlstrret {
  char *buffer_nlstrret;        // the caller's buffer
  uint32_t buflen_nlstrret;     // its size
  uint32_t strlen_nlstrret;     // bytes stored by nlstreturn
  int32_t truncated_nlstrret;   // 1 when the text was cut to the buffer
} nlstrret;

// Copies text into the caller's buffer, cut to its size (no terminator).
void nlstreturn(const char *text, uint32_t len, nlstrret *ret);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_GLOBAL_CONTEXT_H
