// What the names stream files share: the pool of a names client context,
// the error helpers and the trace lines.
#ifndef MORVEX_NETWORK_NAMES_STREAM_INTERNAL_H
#define MORVEX_NETWORK_NAMES_STREAM_INTERNAL_H

#include <string.h>

#include "network/common/errors/error_stack.h"
#include "network/common/trace/trace.h"
#include "network/common/utils/utils_trace.h"
#include "network/names/common/names_errors.h"
#include "network/names/message/names_message.h"
#include "network/names/stream/names_stream.h"

// Trace texts of the streams (facility 37, "nlt").
enum {
  NNTR_SGET = 3660,     // nngsget_get_stream
  NNTR_SGET2 = 3661,    // nngsget2_get_stream_phase2
  NNTR_SGTS = 3662,     // nngsgts_get_stream_cache
  NNTR_SCLS = 3663,     // nngscls_close_stream
  NNTR_SCV = 3664,      // snngscv_client_event_wait
  NNTR_SADDR = 3665,    // "stream to %s"
  NNTR_SOPEN = 3666,    // "stream %u to %s was open"
  NNTR_SEVICT = 3667,   // "evicting stream %u"
  NNTR_SNOSLOT = 3668,  // "no stream slot free"
  NNTR_SCLOSE = 3669,   // "closing stream %u, mode %d"
  NNTR_SNOTOPEN = 3670, // "stream not open, nothing to close"
  NNTR_SCONNF = 3671,   // "connect to %s failed with error %d"
  NNTR_SFREE = 3672,    // "freeing stream address %s"
  NNTR_SWAIT = 3673,    // "waiting %d s on stream %u"
  NNTR_SREADY = 3674,   // "stream %u ready, peer version %u"
};

inline nngsgbl *nngs_pool(nncpctx *ctx) {
  return ctx != nullptr ? static_cast<nngsgbl *>(ctx->strpool_nncpctx) : nullptr;
}

inline nlstdgd *nngs_gbl(nncpctx *ctx) { return ctx != nullptr ? ctx->gbl_nncpctx : nullptr; }

inline nlercx *nngs_cx(nncpctx *ctx) {
  nlstdgd *gbl = nngs_gbl(ctx);
  return gbl != nullptr ? gbl->nlsgdnsc : nullptr;
}

// Records an internal error of facility 8 and raises it.
inline void nngs_internal(nncpctx *ctx, int32_t code) {
  nlercx *cx = nngs_cx(ctx);
  if (cx != nullptr) nlersic(cx, NNC_FACILITY, code, 0);
}

// A trace line of function fn at the administrator's level: message msg
// over the format and arguments. Nothing when the trace is off.
template <typename... Args>
inline void nngs_trace(nncpctx *ctx, uint32_t fn, uint32_t line, uint32_t msg, const char *format,
                       Args... args) {
  nlu_tracef(nngs_gbl(ctx), fn, line, NLDT_LEVEL_ADMIN, msg, format, args...);
}

// The address text for a trace line.
inline const char *nngs_text(const nngsaddr *a) {
  return a != nullptr && a->copy_nngsaddr != nullptr ? a->copy_nngsaddr : "[none]";
}

// Where the session layer left the handle's last failure.
inline nsres *nngs_result(nscxd *cxd) {
  nsctx *sctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  return sctx != nullptr && sctx->nsctxres != nullptr ? sctx->nsctxres : &cxd->nscxdres;
}

// The stream whose connection a session handle is.
inline nngsstrm *nngs_of(void *usr) { return static_cast<nngsstrm *>(usr); }

#endif  // MORVEX_NETWORK_NAMES_STREAM_INTERNAL_H
