// The records of the interface registry: what a server describes (an
// instance, a procedure, its arguments and objects, an address) and the
// handles the registry keeps in the global context's two lists (instances
// and interfaces, each interface with its chain of procedures).
#ifndef MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_RECORDS_H
#define MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_RECORDS_H

#include <stdint.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/registry/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NCRR_IID = 16,     // bytes of an interface's unique id
  NCRR_INTNAM = 128, // characters of an interface name (with its NUL)
  NCRR_OID = 16,     // bytes of an object id
  NCRR_LXGAR = 16,   // bytes of the globalization record
  NCRR_SOCADDR = 16, // bytes of a socket address
};

// An interface's identity.
typedef struct ncrrii {
  uint32_t vsn;                 // interface version
  uint8_t iid[NCRR_IID];        // unique id
  char int_[NCRR_INTNAM];       // interface name
} ncrrii;

// An instance as the server describes it.
typedef struct ncrridsc {
  void *graph;       // the 16-byte globalization record, or null
  void *acl;         // opaque
  char *ht;          // host text, or null
  uint32_t aiclen;   // bytes of the instance's context
  void *aic;         // the context bytes
  uint32_t tcxlen;   // bytes of their descriptor
  ncrftypc *tcx;     // their descriptor (elements ending with type 0)
  ncrrii tpi;        // the interface it implements
} ncrridsc;

// An argument of a procedure.
typedef struct ncrrarg {
  uint32_t siz;
  uint32_t cnt;
  uint32_t typ;
  uint32_t ctxsiz;   // bytes of its descriptor
  ncrftypc *ctx;     // its descriptor, or null
} ncrrarg;

// A procedure as the server describes it.
typedef struct ncrrpdsc {
  ncropid pid;       // the call record
  void *proc;        // the server's procedure function
  uint16_t nin;      // in-arguments
  uint16_t nou;      // out-results
  ncrrarg **inarg;   // nin argument descriptors
  ncrrarg **outarg;  // nou argument descriptors
  char *pnam;        // procedure name
  void *acl;
} ncrrpdsc;

// An object of a procedure.
typedef struct ncrrodsc {
  void *acl;
  uint8_t oid[NCRR_OID];
  uint32_t len;
  void *obj;         // len bytes
} ncrrodsc;

// An address under which an instance is reached.
enum { NCRR_ADDR_TEXT = 0x1, NCRR_ADDR_SOCKET = 0x2 };
typedef struct ncrradsc {
  uint16_t typ;      // NCRR_ADDR_*
  uint16_t aln;      // its length
  union {
    char *qrmaddr;                 // a connect-descriptor text
    uint8_t socaddr[NCRR_SOCADDR]; // a socket address
  } addr;
} ncrradsc;

// A list link; hdr 1 marks a list's head record.
typedef struct ncrolnk {
  struct ncrolnk *fwd;
  struct ncrolnk *bwd;
  uint32_t hdr;
} ncrolnk;

struct ncrritf;

// A registered instance.
typedef struct ncrrihd {
  ncrolnk lnk;             // first: the instance list links through it
  char *instnam;           // exported name, or null
  ncrogcx *gbl;
  struct ncrritf *itf;     // its interface
  ncrfctx *fmt;            // holds the memory of an unpacked handle; null when local
  ncrfidn nfid;            // the registering process's representation descriptor
  ncrradsc ads;
  ncrridsc ids;
} ncrrihd;

struct ncrrphd;

// A registered interface.
typedef struct ncrritf {
  ncrolnk lnk;             // first: the interface list links through it
  uint16_t ref;            // instances using it
  uint16_t npr;            // procedures
  struct ncrrphd *pro;     // head of the procedure chain
  ncrfctx *fmt;            // as for instances
  ncrrii tpi;
  ncrogcx *gbl;            // the global context whose hooks its arrays come from (not packed)
} ncrritf;

// A registered procedure; the chain's head is one with hdr 1.
typedef struct ncrrphd {
  struct ncrrphd *fwd;     // next in the chain
  uint32_t hdr;
  uint16_t ref;
  ncrritf *itf;
  ncrrpdsc pds;            // a copy of the descriptor
  uint32_t nobj;
  ncrrodsc **obj;
} ncrrphd;

// The registry's list operations: append at the tail, unlink, put one
// record in another's place, the next record (null at the head).
void ncrrrlin(ncrolnk *head);
void ncrrrlst(ncrolnk *head, ncrolnk *rec);
void ncrrrlrm(ncrolnk *rec);
void ncrrrlpl(ncrolnk *old, ncrolnk *rec);
ncrolnk *ncrrrlnx(ncrolnk *head, ncrolnk *rec);

// Helpers the registry's parts share: 1 when the handle is in its global
// context's instance list; makes the list heads (0 when memory runs out);
// the registered interface of an identity, or null; frees an interface or
// an instance handle with what it holds (unpacked ones through their
// packing context).
int ncrr_registered(const ncrrihd *h);
int ncrr_heads(ncrogcx *gcx);
ncrritf *ncrr_find_itf(ncrogcx *gcx, const ncrrii *tpi);
void ncrrr_free_itf(const ncrmctx *m, ncrritf *itf);
void ncrrr_free_ihdl(const ncrmctx *m, ncrrihd *h);
void ncrrr_free_phdl(const ncrmctx *m, ncrrphd *p);

// Registry flags of the registering calls.
enum { NCRR_REPLACE = 0x1, NCRR_KEEP_BOTH = 0x2 };

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_RECORDS_H
