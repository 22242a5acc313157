// What the data engine's files share.
#ifndef MORVEX_NETWORK_SESSION_DATA_DATA_ENGINE_INTERNAL_H
#define MORVEX_NETWORK_SESSION_DATA_DATA_ENGINE_INTERNAL_H

#include "network/session/data/data_engine.h"

// Trace function numbers (message texts in nltus.msg).
enum {
  NSDF_FN_DO = 3250,
  NSDF_FN_FLS = 3251,
  NSDF_FN_ACTS = 3252,
  NSDF_FN_WT4 = 3253,
  NSDF_FN_RDR = 3254,
  NSDF_FN_LISTEN = 3255,
  NSDF_FN_ANSWER = 3256,
  NSDF_FN_RCVREQ = 3257,
  NSDF_FN_SNDRSP = 3258,
  NSDF_FN_CLIADDR = 3259,
};

// Data-engine states.
enum {
  NSDS_BROKEN = 1,
  NSDS_HANDSHAKE = 2,
  NSDS_CLOSED = 3,
  NSDS_DISCONNECTED = 5,
  NSDS_EOD = 6,
  NSDS_CREATED = 7,
  NSDS_DATA = 8,
  NSDS_DISCCONF = 10,
  NSDS_PENDING = 14,
  NSDS_WAITCONF = 18,
  NSDS_GOTCONF = 22,
  NSDS_URGENT = 26,
  NSDS_ATTN = 30,
  NSDS_TOSEND = 100,
  NSDS_MAYSEND = 104,
  NSDS_HANDOVER = 108,
  NSDS_RECEIVING = 112,
  NSDS_ASKED = 116,
  NSDS_MUSTCONF = 120,
  NSDS_HDX124 = 124,
  NSDS_HDXINIT = 128,
};

// Kinds nsrdr returns.
enum { NSRDR_ERROR = 0, NSRDR_CONNECT = 1, NSRDR_DATA = 6, NSRDR_NOTHING = 7, NSRDR_MARKER = 12,
       NSRDR_ATTN = 13 };

// Global option bits of the engine.
enum { NSDG_FDX = 0x0004, NSDG_SENDATTN = 0x0200, NSDG_NOMARKER = 0x0800 };
// Transport characteristics.
enum { NSDC_MOREDATA = 0x8, NSDC_CNFMRLS = 0x40, NSDC_FDX = 0x200 };
// Local option bits.
enum { NSDL_ASYNC = 0x2, NSDL_RAW = 0x4, NSDL_NONA = 0x10, NSDL_NOHANDSHAKE = 0x4000 };

extern "C" {

// All received data consumed (nothing buffered in the context's buffer).
int nsdo_consumed(const nsctx *ctx);
// Whether the context runs half duplex.
int nsdo_hdx(const nsctx *ctx);
int nsdo_send(nscxd *cxd, nsctx *ctx, int op, uint8_t *buf, size_t *len, uint8_t *what, int flags,
              int mode);
int nsdo_recv(nscxd *cxd, nsctx *ctx, int op, uint8_t *buf, size_t *len, uint8_t *what, int flags,
              int mode);
int nsdo_disc(nscxd *cxd, nsctx *ctx, int op, int flags);

}  // extern "C"

#endif  // MORVEX_NETWORK_SESSION_DATA_DATA_ENGINE_INTERNAL_H
