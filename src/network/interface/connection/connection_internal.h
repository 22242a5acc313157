// What the connection's files share: trace function numbers, the error
// numbers of the lower layers the interface reads, and the steps of the
// open that live in files of their own.
#ifndef MORVEX_NETWORK_INTERFACE_CONNECTION_CONNECTION_INTERNAL_H
#define MORVEX_NETWORK_INTERFACE_CONNECTION_CONNECTION_INTERNAL_H

#include <stdint.h>

#include "network/common/nvtree/nvtree.h"
#include "network/common/trace/trace.h"
#include "network/interface/connection/ni_connection.h"
#include "network/transport/framework/transport_internal.h"

// Function names of the interface's trace lines (facility 37, "nlt").
enum {
  NIFN_QRM = 3740,   // nioqrm
  NIFN_QDS = 3741,   // nioqds
  NIFN_QER = 3742,   // nioqer
  NIFN_QME = 3743,   // niqme
  NIFN_QPER = 3744,  // nioqper
  NIFN_QLCE = 3745,  // niqlce
};

// Trace levels of the interface's lines.
enum { NI_LEVEL_ERR = NLDT_LEVEL_ERR, NI_LEVEL_INFO = NLDT_LEVEL_ADMIN, NI_LEVEL_DETAIL = NLDT_LEVEL_DEV };

// Session errors the interface tells apart.
enum {
  NI_NS_REFUSED = 12564,   // the listener refused: its refuse data names why
  NI_NS_CHECKSUM = 12599,  // cryptographic checksum mismatch
  NI_NR_NOTFOUND = 12206,  // the routing layer's "no translation" passes on as a session error
};

// Longest description list the open takes.
#define NI_DESCRIPTIONS_MAX 10
// Connect data the listener hands a server, and the routing layer's
// refuse data.
#define NI_LISTENER_DATA 2048
#define NI_ERROR_DATA 512

// What one call of the open holds between its steps. Plain storage only:
// nothing here needs a destructor.
typedef struct niopen {
  nictx *ctx;
  niconi *ci;
  uint32_t flags;
  const char *text;
  uint32_t length;
  nibrkf brk;
  void *brkctx;
  int resumed;           // a pending non-blocking connect is carried on
  int made_global;       // the session global was made by this open
  int holds_block;       // this open holds one use of the interface block
  int use_cman;          // USE_CMAN: only source-routed descriptions
  int result;            // 0, or the failure so far
  int pending;           // a non-blocking connect is still under way
  int connected;
  nscnd cdata;           // connect data: the text, or the chosen description
  nscnd errdata;         // the routing layer's refuse data
  uint8_t errbuf[NI_ERROR_DATA];
  nscnd *errp;           // where it goes: errdata, or a pending connect's own record
  nsinf inf;             // open parameters
  nlnvb *tree;           // the parsed connect text
  int has_list;          // the text is a description list
  uint16_t count;        // its descriptions
  uint8_t tried[NI_DESCRIPTIONS_MAX];
  char *dtext;           // text of the chosen description
  int rng_started;
} niopen;

// The refuse data record of a non-blocking connect: the session layer
// writes into it when the connect completes, which may be a later call of
// the open, so it lives with the pending connect (in cxdv_niconi).
typedef struct nipend {
  nscnd rec;
  uint8_t buf[NI_ERROR_DATA];
} nipend;

// Releases a non-blocking connect's refuse data record, if any.
void nipendfree(niconi *ci);

// Client side: connects, trying the descriptions of a list. Sets
// op->connected, op->pending or op->result.
void nioqcl(niopen *op);
// Server side: takes a connection over from a listener or a parent.
void nioqsv(niopen *op);
// The connection is made: marks it and takes the out-of-band choice from
// the parameters the session runs with.
void nioqmk(niopen *op, const nsinf *inf);

// The network global of a context, for trace lines; null-safe.
inline nlstdgd *nigd(const nictx *ctx) { return ctx != nullptr ? ctx->nictxgh : nullptr; }

// A boolean parameter of the network global's table: 1 on, 0 off or absent.
int niparbool(nlstdgd *gd, const char *key);
// A decimal parameter; *out untouched when the key is absent. 1 when found.
int niparint(nlstdgd *gd, const char *key, int32_t *out);
// DESCRIPTION/SDU of a parsed connect text (decimal) into the open
// parameters, when present.
void nisdu(nlnvb *tree, nsinf *inf);

#endif  // MORVEX_NETWORK_INTERFACE_CONNECTION_CONNECTION_INTERNAL_H
