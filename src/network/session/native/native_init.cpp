// Starting native services on a new connection: whether the connection
// wants them, the connection information the security layer needs, the
// security context itself, and the flag byte this side offers in the
// connect handshake.
#include <stdlib.h>
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/native/native_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"

namespace {

// Builds a new connection's security context and the flag byte this side offers in the handshake.
// nsnainit resets the handle's service words, then uses the local options and the request bits to
// decide whether to go on. nsnadct and nsnasvnainfo fill one naconinfo, which goes to nainit, and
// the resulting context is kept in the handle. What nagetctxinfo then reports about that context
// decides the flag bits, which are written to the open parameters and the session context for
// nsnaconn to act on after the handshake.
const char *kind_name(int kind) {
  switch (kind) {
    case NSNA_CALL: return "call";
    case NSNA_ANSWER: return "answer";
    default: return "inherit";
  }
}

// The transport's protocol name: the adapter of the connection's own
// addresses, else of the address it was opened with (an answer: the
// listener's).
const char *adapter_of(const ntaddr *addr) {
  return addr != nullptr && addr->ntadddrv != nullptr ? addr->ntadddrv->ntpades : nullptr;
}

const char *adapter_name(const nscxd *h) {
  const nsctx *ctx = h != nullptr ? static_cast<const nsctx *>(h->nscxdptr[NSCXD_CTX]) : nullptr;
  const nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  return ntx != nullptr ? adapter_of(&ntx->addr_nsntx) : nullptr;
}

const char *transport_name(const nscxd *cxd, const ntinfo *tinfo, bool answer) {
  const char *name = nullptr;
  if (tinfo != nullptr) name = adapter_of(&tinfo->ntinfsad);
  if (name == nullptr && tinfo != nullptr) name = adapter_of(&tinfo->ntinfdad);
  if (name == nullptr) name = adapter_name(cxd);
  if (name == nullptr && answer) name = adapter_name(static_cast<const nscxd *>(cxd->nscxdptr[NSCXD_FROM]));
  return name;
}

// A user-information buffer for the security context, which frees it
// with free(): a copy of a (buffer, length) pair.
void copy_pair(void *const pair[2], void **buf, uint32_t *len) {
  *buf = nullptr;
  *len = 0;
  const size_t n = reinterpret_cast<uintptr_t>(pair[1]);
  // The length field is 32 bits wide, so a longer pair is treated like an absent one: null buffer,
  // length 0.
  if (pair[0] == nullptr || n == 0 || n > UINT32_MAX) return;
  void *copy = malloc(n);
  if (copy == nullptr) return;
  memcpy(copy, pair[0], n);
  *buf = copy;
  *len = static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

nsctx *nsnactx(nscxd *cxd) {
  return cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
}

nactx *nsnasec(nscxd *cxd) {
  if (cxd == nullptr) return nullptr;
  if (cxd->nscxdnap[NSNA_CONTEXT] != nullptr) return static_cast<nactx *>(cxd->nscxdnap[NSNA_CONTEXT]);
  // nsnadisc clears both places; if it cleared only the handle's word, this fallback would return
  // a context that has already been ended.
  const nsctx *ctx = nsnactx(cxd);
  return ctx != nullptr ? static_cast<nactx *>(ctx->naparray_nsctx[NSNA_CONTEXT]) : nullptr;
}

int nsnadct(nscxd *cxd, const nsinf *inf, naconinfo *info, uint32_t *kind, nsres *res) {
  // The incoming bit is tested first, so a request with both bits (0x03) is kind 1.
  const uint32_t flags = inf->nainf_nsinf.naflags_nsnainf;
  *kind = (flags & NSNAI_PROXY_INCOMING) != 0 ? 1 : (flags & NSNAI_PROXY_OTHER) != 0 ? 2 : 0;
  if (*kind == 0) return 0;
  info->srvsrv_naconinfo++;
  const nscxd *in = static_cast<const nscxd *>(cxd->nscxdnap[NSNA_INCOMING]);
  if (*kind == 1) {
    // The proxy rides on the incoming connection's own security context.
    if (in == nullptr) return nserrbr(res, NSOP_OPEN, NSE_NA_NOPROXY, 0, &cxd->nscxdgbd);
    info->inbound_naconinfo = in->nscxdnap[NSNA_CONTEXT];
    info->proxy_kind_naconinfo = 0;
    return 0;
  }
  info->proxy_kind_naconinfo = 1;
  // Kind 2 passes another word of the incoming handle than kind 1 does, and unlike kind 1 it also
  // goes on without an incoming handle.
  if (in != nullptr) info->inbound_naconinfo = in->nscxdptr[2];
  return 0;
}

// info must already be initialised by nainfoini: several fields are set only when their source is
// present and otherwise keep their initial value.
void nsnasvnainfo(nscxd *cxd, const nsinf *inf, uint16_t lcl, int answer, const ntinfo *tinfo,
                  const void *cha, naconinfo *info) {
  const nsnainf &na = inf->nainf_nsinf;
  if (const char *name = transport_name(cxd, tinfo, answer != 0)) {
    // The name is borrowed from the adapter record, not copied.
    info->protocol_naconinfo = const_cast<char *>(name);
    info->protocol_len_naconinfo = static_cast<uint32_t>(strlen(name));
  }
  // The characteristics record wins over tinfo, and with neither no capability is assumed. A word
  // of 0x2800 sets both protauth (0x0800) and tflags2 (1).
  uint16_t word = 0;
  if (cha != nullptr) word = *static_cast<const uint16_t *>(cha);
  else if (tinfo != nullptr) word = tinfo->ntinfser[0];
  // A transport that authenticates its peer (capability 0x800, or a name
  // of the "dce" kind) lets the authentication service take its word.
  const char *name = info->protocol_naconinfo;
  if ((word & 0x0800) != 0 || (name != nullptr && strstr(name, "dce") != nullptr))
    info->protauth_naconinfo = 0x0800;
  info->tflags2_naconinfo = (word & 0x2000) != 0 ? 1 : 0;
  info->wanted_naconinfo =
      (na.naflags_nsnainf & NSNAI_PROXY) != 0 || (cxd->nscxdnaf & NSNA_F_WANTED) != 0 ? 1 : 0;
  info->tflags_naconinfo = (inf->nsinfflg[0] & NSNAF_CMAN) != 0 ? 1 : 0;
  info->disabled_naconinfo = (na.naflags_nsnainf & NSNAI_DISABLED) != 0 ? 1 : 0;
  info->adtab_naconinfo = static_cast<const nauthtab *>(na.nautab_nsnainf);
  // The table's companion word carries its number of rows.
  info->adcount_naconinfo = static_cast<int32_t>(reinterpret_cast<intptr_t>(na.nautabnm_nsnainf));
  // Asynchronous mode is what lets nsnaconn recognise a later pass and continue the exchange
  // without initialising again.
  info->mode_naconinfo = (lcl & NSLCL_ASYNC) != 0 ? NA_MODE_ASYNC : NA_MODE_SYNC;
  copy_pair(na.username_nsnainf, &info->userinfo1_naconinfo, &info->userinfo1_len_naconinfo);
  copy_pair(na.password_nsnainf, &info->userinfo2_naconinfo, &info->userinfo2_len_naconinfo);
  // Unlike the user information above, this buffer is passed on by pointer.
  if (na.ptr1_nsnainf != nullptr && na.numbers_nsnainf > 0) {
    info->condata_naconinfo = static_cast<char *>(na.ptr1_nsnainf);
    info->condata_len_naconinfo = static_cast<uint32_t>(na.numbers_nsnainf);
  }
}

int nsnainit(nscxd *cxd, int kind, nsinf *inf, ntinfo *tinfo, void *cha, nsres *res) {
  if (cxd == nullptr) return -1;
  nsgbd *gbd = &cxd->nscxdgbd;
  if (res == nullptr) res = &cxd->nscxdres;
  // With inf null, a call or inherit finds no wanted bit and stops early. An answer can still go
  // on, since its request comes from the context, and then only nsctxinf keeps the flag byte.
  nsinf zero{};
  if (inf == nullptr) inf = &zero;
  nsctx *ctx = nsnactx(cxd);
  naconinfo info;
  if (int32_t e = nainfoini(&info)) return nserrbr(res, kind, e, 0, gbd);
  // The words are cleared before any early return, and nothing is freed here, so an earlier
  // context has to be ended first.
  cxd->nscxdnap[NSNA_CONTEXT] = nullptr;
  cxd->nscxdnap[NSNA_AUTHDONE] = nullptr;
  cxd->nscxdnap[NSNA_SPARE] = nullptr;
  cxd->nscxdnaf = 0;
  // A proxy's incoming handle was stored by nsnaosvinfo before this call, and nsnadct still needs
  // it.
  if ((inf->nainf_nsinf.naflags_nsnainf & NSNAI_PROXY) == 0) cxd->nscxdnap[NSNA_INCOMING] = nullptr;

  const bool answer = kind == NSNA_ANSWER && ctx != nullptr;
  const uint16_t lcl = answer ? ctx->nsctxlcl[1] : inf->nsinflcl[1];
  if ((lcl & NSLCL_NONA) != 0) return 0;
  const uint32_t naflags =
      answer ? ctx->nainfo_nsctx.naflags_nsnainf : inf->nainf_nsinf.naflags_nsnainf;
  if ((naflags & NSNAI_WANTED) == 0) {
    // Marking the options makes nsnainconn skip the exchange later. With the unused option set,
    // the caller's options stay untouched.
    if ((lcl & NSNA_LCL_UNUSED) == 0) {
      inf->nsinflcl[1] |= NSLCL_NONA;
      if (ctx != nullptr) nsptrc(ctx, NSNA_FN_INIT, 6, "NA not wanted - disabling and returning\n");
    }
    return 0;
  }
  const uint32_t server = kind == NSNA_CALL ? NA_ROLE_CLIENT : NA_ROLE_SERVER;
  if (ctx != nullptr) nsptrc(ctx, NSNA_FN_INIT, 6, "initializing NA for %s\n", kind_name(kind));

  // The answer's request is the one the listener was opened with.
  nsinf req = *inf;
  // Only the copy gets the listener's request; inf keeps the caller's values and receives the flag
  // byte below.
  if (answer) req.nainf_nsinf = ctx->nainfo_nsctx;
  uint32_t proxy = 0;
  if (nsnadct(cxd, &req, &info, &proxy, res) != 0) return -1;
  nsnasvnainfo(cxd, &req, lcl, answer, tinfo, cha, &info);
  nactx *sec = nullptr;
  const int32_t e = nainit(server, proxy, cxd, nsnasend, nsnareceive, &info, &sec);
  // Stored before the error check, so that a context returned along with an error can still be
  // found and ended by nsnadisc.
  cxd->nscxdnap[NSNA_CONTEXT] = sec;
  if (e != 0) return nserrbr(res, kind, e, 0, gbd);
  naconinfo got;
  nainfoini(&got);
  if (sec != nullptr) {
    if (int32_t ge = nagetctxinfo(sec, &got)) return nserrbr(res, 0, ge, 0, gbd);
  } else {
    // Without a context, the disabled mark still comes from the request.
    got = info;
  }

  if ((inf->nsinflcl[1] & NSNA_LCL_UNUSED) == 0) {
    const bool asks = sec != nullptr && (got.required_naconinfo != 0 || got.wanted_naconinfo != 0);
    const uint16_t vsn = ctx != nullptr ? ctx->nsctxvsn[0] : 0;
    uint8_t byte = inf->nsinfflg[0];
    // WANTED is added only when the count is exactly 1. Starting from byte 0, a client whose
    // context requires services counts 1 and offers 0x11. If it is also disabled, it counts 2 and
    // offers 0x14, without WANTED. An answer to a version 308 peer that asks for nothing counts 0
    // and offers 0x08.
    int counted = 0;
    if (server == NA_ROLE_CLIENT || vsn <= NSNA_VSN_OLD || asks) counted = 1;
    if (sec != nullptr && got.required_naconinfo != 0) byte |= NSNAF_REQUIRED;
    if (got.disabled_naconinfo != 0) {
      ++counted;
      byte |= NSNAF_DISABLED;
    }
    if (!asks) byte |= NSNAF_UNAVAIL;
    if (counted == 1) byte |= NSNAF_WANTED;
    // Both bytes start equal; they can differ only once the peer's offer is combined in, by OR in
    // the first and AND in the second.
    inf->nsinfflg[0] = inf->nsinfflg[1] = byte;
    if (ctx != nullptr) ctx->nsctxinf[0] = ctx->nsctxinf[1] = byte;
    nsnatraceinfo("nsinfflg", NSNA_FN_INIT, nullptr, cxd, inf);
  }
  return 0;
}

}  // extern "C"
