// The object transfer callbacks. Every record goes as one value of its
// element type through ttcmove (copied raw when its routine is the plain
// copy, else through the record routine). The lists come from the data
// manager's iterators at their current position; the callbacks keep no
// frame of their own, and the driver's next run calls them again.
#include "twotask/callbacks/object_transfer.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "objects/datamgr/client_data_manager.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/image_handle.h"
#include "twotask/conversion/byte_moves.h"

namespace {

constexpr uint32_t kLockType = 137;   // kokolh
constexpr uint32_t kChildType = 141;  // kokoch
constexpr uint32_t kNameType = 149;   // kokonp

// What ttcrkoud reads first.
enum { RK_OBJECTS = 1, RK_NAME = 2, RK_LOCK = 3 };

// The errors after which the driver runs the call again.
bool resumable(int32_t e) { return e == TTC_ERR_WOULDBLOCK || e == TTC_ERR_PIECE_IN || e == TTC_ERR_PIECE_OUT; }

int32_t send_record(hstdef *hst, void *rec, size_t size, uint32_t type) {
  return ttcmove(hst, rec, static_cast<int32_t>(size), type, TTC_SEND, nullptr);
}

// The wire record of a name header.
kokonp name_record(const koudnh &n) {
  kokonp r = {};
  r.nsp_kokonp = static_cast<int32_t>(n.koudnhnsp);
  r.sch_kokonp = const_cast<char *>(reinterpret_cast<const char *>(n.koudnhsch));
  r.scl_kokonp = n.koudnhscl;
  r.scp_kokonp = const_cast<ttcbyte *>(n.koudnhscp);
  r.scpl_kokonp = n.koudnhscp != nullptr ? n.koudnhssz : 0;
  r.txt_kokonp = const_cast<char *>(reinterpret_cast<const char *>(n.koudnhtxt));
  r.txtl_kokonp = n.koudnhlen;
  r.nmfl_kokonp = n.koudnhnfl;
  r.rfp_kokonp = const_cast<ttcbyte *>(n.koudnhref);
  r.rfpl_kokonp = n.koudnhref != nullptr ? static_cast<uint16_t>(korfplen(n.koudnhref)) : 0;
  r.flag_kokonp = n.koudnhflg;
  return r;
}

int32_t send_names(hstdef *hst, const kpcokrq *rq) {
  koudnh n;
  bool any = false;
  while (koudsnp(rq->holder_kpcokrq, &n) != 0) {
    any = true;
    kokonp r = name_record(n);
    const int32_t e = send_record(hst, &r, sizeof r, kNameType);
    if (e != 0) return e;
  }
  if (any) return 0;
  kokonp none = {};
  none.flag_kokonp = KPCOK_NP_EMPTY;
  return send_record(hst, &none, sizeof none, kNameType);
}

// The type references of a lock, each with the last flagged.
int32_t send_children(hstdef *hst, const kpcokrq *rq, const void *cor) {
  if (cor == nullptr || rq->corref_kpcokrq == nullptr) return 0;
  const uint8_t *tref = nullptr;
  uint32_t level = 0;
  if (rq->corref_kpcokrq(cor, 0, &tref, &level) == 0) return 0;
  for (uint32_t i = 0;; ++i) {
    const uint8_t *next_ref = nullptr;
    uint32_t next_level = 0;
    const bool more = rq->corref_kpcokrq(cor, i + 1, &next_ref, &next_level) != 0;
    kokoch c = {};
    c.tprf_kokoch = const_cast<ttcbyte *>(tref);
    c.tprfl_kokoch = KPCOK_TPRF_LEN;
    c.lvl_kokoch = level;
    c.flag_kokoch = more ? 0 : KPCOK_CH_LAST;
    const int32_t e = send_record(hst, &c, sizeof c, kChildType);
    if (e != 0 || !more) return e;
    tref = next_ref;
    level = next_level;
  }
}

int32_t send_locks(hstdef *hst, const kpcokrq *rq) {
  koudlh h;
  const void *cor = nullptr;
  bool any = false;
  while (koudslh(rq->holder_kpcokrq, &h, &cor) != 0) {
    any = true;
    kokolh r = {};
    r.oid_kokolh = const_cast<ttcbyte *>(h.koudlhref);
    r.oidl_kokolh = h.koudlhref != nullptr ? h.koudlhrsz : 0;
    r.snp_kokolh = const_cast<ttcbyte *>(h.koudlhsnp);
    r.snpl_kokolh = h.koudlhsnp != nullptr ? h.koudlhssz : 0;
    r.lvl_kokolh = h.koudlhlvl;
    r.flag_kokolh = h.koudlhflg;
    int32_t e = send_record(hst, &r, sizeof r, kLockType);
    if (e == 0) e = send_children(hst, rq, cor);
    if (e != 0) return e;
  }
  if (any) return 0;
  kokolh none = {};
  none.flag_kokolh = KPCOK_LH_EMPTY;
  return send_record(hst, &none, sizeof none, kLockType);
}

kodcx *call_context(const kpcokrq *rq) {
  return rq->holder_kpcokrq != nullptr ? *static_cast<kodcx **>(rq->holder_kpcokrq) : nullptr;
}

// The header flags of an object by its operation: 9, plus 64 for a
// delete (exactly 2 in the low two bits), else 16 for a new object, else
// 32 for an update; 0 for an object with none of these, which is passed
// over.
uint16_t object_flags(uint32_t op) {
  constexpr uint16_t kBase = 9;
  if ((op & 3u) == KOC_FLUSH_DELETE) return kBase | 64u;
  if ((op & KOC_FLUSH_INSERT) != 0) return kBase | 16u;
  if ((op & KOC_FLUSH_UPDATE) != 0) return kBase | 32u;
  return 0;
}

// Sends one object of a flush: its header and, unless it is deleted, its
// whole image; the image is released whatever happens.
int32_t send_object(hstdef *hst, kgsmp *ctx, uint32_t op, const kodoh &oh, koxsihdl *image, uint32_t len) {
  int32_t e = 0;
  const uint16_t flags = object_flags(op);
  if (flags != 0) {
    kpctoh h = {};
    if (oh.kodohtyp != nullptr) {
      h.toid_kpctoh = const_cast<ttcbyte *>(oh.kodohtyp);
      h.toidl_kpctoh = static_cast<uint16_t>(korfplen(oh.kodohtyp));
    }
    h.oid_kpctoh = const_cast<ttcbyte *>(oh.kodohref);
    h.oidl_kpctoh = static_cast<uint16_t>(korfplen(oh.kodohref));
    h.len_kpctoh = image != nullptr ? len : 0;
    h.flgs_kpctoh = flags;
    kpctoss ss = {image, 0};
    e = kpctos(hst, &h, &ss, &kpctosscb);
  }
  if (image != nullptr && kgeframed(ctx, [&] { kodpfih(ctx, image); }) != 0) kgeres(ctx);
  return e;
}

// The objects a flush writes, one at a time from the data manager, each
// pickled whole before it goes.
int32_t send_flush(hstdef *hst, kodcx *cx, bool *sent) {
  kgsmp *ctx = cx->kodcxctx;
  for (;;) {
    uint32_t op = 0;
    kodoh oh = {};
    void *image = nullptr;
    uint32_t len = 0;
    int32_t last = 0;
    int32_t error = 0;
    int32_t got = 0;
    if (kgeframed(ctx, [&] { got = koddgow(cx, &op, &oh, &image, &len, &last, &error); }) != 0) {
      const int32_t e = kgegec(ctx, 1);
      kgeres(ctx);
      return e;
    }
    if (got == 0) return error;
    const int32_t e = send_object(hst, ctx, op, oh, static_cast<koxsihdl *>(image), len);
    if (e != 0) return e;
    *sent = *sent || object_flags(op) != 0;
    if (last != 0) return 0;
  }
}

int32_t send_objects(hstdef *hst, const kpcokrq *rq) {
  kodcx *cx = call_context(rq);
  bool sent = false;
  if (cx != nullptr && cx->kodcxnxt != nullptr) {
    const int32_t e = send_flush(hst, cx, &sent);
    if (e != 0 || sent) return e;
  }
  // Nothing was written: one final header whose image is the request's object.
  kpctoh h = {};
  h.flgs_kpctoh = KPCOK_OH_FINAL;
  koxsihdl *obj = rq->obj_kpcokrq;
  if (obj != nullptr) {
    kgsmp *ctx = obj->ctx_koxsihdl;
    uint32_t len = 0;
    if (kgeframed(ctx, [&] { len = koxsisz(ctx, obj->strm_koxsihdl); }) != 0) {
      const int32_t e = kgegec(ctx, 1);
      kgeres(ctx);
      return e;
    }
    h.len_kpctoh = len;
  }
  kpctoss ss = {obj, 0};
  return kpctos(hst, &h, &ss, &kpctosscb);
}

// A name record from the server files the REF it answers with.
int32_t receive_name(hstdef *hst, kpcokrq *rq) {
  kokonp &r = rq->name_kpcokrq;
  int32_t e = ttcmove(hst, &r, sizeof r, kNameType, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  // The REF body must be whole within what arrived.
  const bool ref_ok = r.rfp_kokonp != nullptr && r.rfpl_kokonp >= 2 && korfplen(r.rfp_kokonp) <= r.rfpl_kokonp;
  kodcx *cx = call_context(rq);
  if (!ref_ok || cx == nullptr) {
    e = TTC_ERR_PROTOCOL;
  } else {
    koudnh n = {};
    n.koudnhnsp = static_cast<uint32_t>(r.nsp_kokonp);
    n.koudnhsch = reinterpret_cast<const uint8_t *>(r.sch_kokonp);
    n.koudnhscl = r.scl_kokonp;
    n.koudnhscp = r.scp_kokonp;
    n.koudnhssz = r.scpl_kokonp;
    n.koudnhtxt = reinterpret_cast<const uint8_t *>(r.txt_kokonp);
    n.koudnhlen = r.txtl_kokonp;
    n.koudnhnfl = r.nmfl_kokonp;
    n.koudnhref = r.rfp_kokonp;
    n.koudnhflg = r.flag_kokonp;
    kgsmp *ctx = cx->kodcxctx;
    if (kgeframed(ctx, [&] { koudpnp(rq->holder_kpcokrq, &n); }) != 0) {
      e = kgegec(ctx, 1);
      kgeres(ctx);
    }
  }
  ttcburfree(hst, &r, sizeof r, kNameType);
  r = {};
  return e;
}

// A lock record from the server: its snapshot is filed with the data
// manager under the object it names.
int32_t receive_lock(hstdef *hst, kpcokrq *rq) {
  kokolh &r = rq->lock_kpcokrq;
  int32_t e = ttcmove(hst, &r, sizeof r, kLockType, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  kodcx *cx = call_context(rq);
  if (cx == nullptr || (r.snpl_kokolh != 0 && r.snpl_kokolh != KOC_SNAPSHOT)) {
    e = TTC_ERR_PROTOCOL;
  } else {
    kgsmp *ctx = cx->kodcxctx;
    if (kgeframed(ctx, [&] {
          koddpsn(cx, reinterpret_cast<uintptr_t>(r.oid_kokolh), r.snpl_kokolh != 0 ? r.snp_kokolh : nullptr);
        }) != 0) {
      e = kgegec(ctx, 1);
      kgeres(ctx);
    }
  }
  ttcburfree(hst, &r, sizeof r, kLockType);
  r = {};
  return e;
}

// Ends a receive of objects: its header's buffers and its transfer
// context go back; the context's own answer.
int32_t finish_objects(hstdef *hst, kpcokrq *rq) {
  kpctold &ld = rq->objects_kpcokrq;
  kpctohfree(hst, &rq->header_kpcokrq);
  rq->header_kpcokrq = {};
  if (ld.tc_kpctold == nullptr) return 0;
  const int32_t f = ld.vec_kpctold->kokofcx(ld.tc_kpctold);
  ld.tc_kpctold = nullptr;
  return f;
}

// Objects from the server: built by the object layer's load callbacks.
// The transfer context and the header live in the request from the run
// that starts the list to the one that ends it.
int32_t receive_objects(hstdef *hst, kpcokrq *rq) {
  kpctold &ld = rq->objects_kpcokrq;
  const auto *v = static_cast<const kooosc *>(hst->hstosc);
  if (ld.tc_kpctold == nullptr) {
    ld = {v, nullptr, {}};
    rq->header_kpcokrq = {};
    const int32_t e = v->kokoacx(static_cast<vtuenv *>(hst->hstoenv), hst->hstv8Svc, &ld.tc_kpctold);
    if (e != 0) {
      ld.tc_kpctold = nullptr;
      return e;
    }
  }
  const int32_t e = kpctor(hst, &rq->header_kpcokrq, &ld, &kpctoldcb);
  if (resumable(e)) return e;
  if (e == 0) ld.vec_kpctold->kokouim(ld.tc_kpctold);
  const int32_t f = finish_objects(hst, rq);
  return e != 0 ? e : f;
}

}  // namespace

extern "C" int32_t ttcskoud(hstdef *hst, void *request) {
  const auto *rq = static_cast<const kpcokrq *>(request);
  switch (rq->okooper_kpcokrq) {
    case KPCOK_NAMES:
      return send_names(hst, rq);
    case KPCOK_LOCKS:
      return send_locks(hst, rq);
    case KPCOK_OBJECTS:
      return send_objects(hst, rq);
    default:
      return 0;
  }
}

extern "C" int32_t ttcrkoud(hstdef *hst, ucadef *, void *request) {
  auto *rq = static_cast<kpcokrq *>(request);
  uint8_t what = rq->what_kpcokrq;
  rq->what_kpcokrq = 0;
  if (what == 0) {
    const int32_t e = ttcrcvb(hst, &what, 1);
    if (e != 0) return e;
    rq->name_kpcokrq = {};
    rq->lock_kpcokrq = {};
  }
  int32_t e = 0;
  switch (what) {
    case RK_OBJECTS:
      e = receive_objects(hst, rq);
      break;
    case RK_NAME:
      e = receive_name(hst, rq);
      break;
    case RK_LOCK:
      e = receive_lock(hst, rq);
      break;
    default:
      break;
  }
  if (resumable(e)) rq->what_kpcokrq = what;
  return e;
}

extern "C" void ttcrkoud_drop(hstdef *hst, kpcokrq *rq) {
  if (rq->objects_kpcokrq.tc_kpctold == nullptr) return;
  (void)finish_objects(hst, rq);
  rq->what_kpcokrq = 0;
}
