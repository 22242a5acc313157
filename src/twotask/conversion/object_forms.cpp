// The conversion routines of objects: ttca2p for named types (element 108,
// an instance the object layer pickles and unpickles) and images (109, an
// image as bytes), and ttcr2i for REFs (110, a REF record; 111, REF bytes).
// The value of each is the column's object transfer record (kpcoc); its
// current element is the one moved.
//
// An object travels as its header and a long raw value (kpctos, kpctor).
// While ttca2p runs, the connection allocates from the service context's
// handle heap, else from the two-task heap of the object environment's
// context, and gets its own callbacks back on every return.
#include <string.h>

#include "callif/heaps/heaps.h"
#include "kernel/errors/kernel_errors.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/callbacks/twotask_heap.h"
#include "twotask/conversion/byte_moves.h"

namespace {

constexpr uint8_t kNamedType = 108;
constexpr uint8_t kImage = 109;
constexpr uint8_t kRefRecord = 110;
constexpr uint8_t kRefBytes = 111;
// The length both routines describe: a REF or image of up to 2000 bytes.
constexpr int32_t kDescribedLength = 2000;
// The local area of a REF image.
constexpr uint32_t kRefArea = 2000;
// The largest image array.
constexpr uint32_t kImageArrayMax = 0x4000000;
// A send word that carries the escape of an absent value on.
constexpr int32_t kEscapeWord = -4;
// The word of a received image: 8 when an image came.
constexpr int32_t kImageWord = 8;

int32_t describe(uint8_t answer, bool byte1, void *value, int32_t length, int32_t *lind) {
  auto *area = static_cast<uint8_t *>(value);
  area[0] = answer;
  if (lind != nullptr) {
    *lind = length > 0 ? kDescribedLength : -kDescribedLength;
  } else if (byte1) {
    area[1] = 1;
  }
  return 0;
}

// Errors after which a run goes on with the same call.
bool resumes(int32_t e) { return e == 3107 || e == 3109 || e == TTC_ERR_WOULDBLOCK; }

// ---------------------------------------------------------------------------
// Where ttca2p's memory comes from.

struct a2p_source {
  kpdGH *svc;         // the service context, or null
  kpcchrec *heap;     // else the two-task heap, or null
};

void *handle_alc(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}
void handle_fre(void *ctx, void *mem, const char *comment) {
  kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment);
}
void *heap_alc(void *ctx, size_t size, const char *) {
  return kpcchalo(static_cast<kpcchrec *>(ctx), size);
}
void heap_fre(void *ctx, void *mem, const char *) { kpcchfre(static_cast<kpcchrec *>(ctx), mem); }

a2p_source source_of(const hstdef *hst) {
  a2p_source s = {static_cast<kpdGH *>(hst->hstv8Svc), nullptr};
  if (s.svc == nullptr) {
    const auto *env = static_cast<const vtuenv *>(hst->hstoenv);
    s.heap = env != nullptr ? kpcchof(env->pga_vtuenv) : nullptr;
  }
  return s;
}

kgsmp *source_ctx(const a2p_source &s) {
  if (s.svc != nullptr) return s.svc->Env_kpdGH->pga_kpdEnv;
  return s.heap != nullptr ? s.heap->ctx_kpcch : nullptr;
}

kghsseg *source_array(const a2p_source &s, const char *comment) {
  if (s.svc != nullptr) return kpuhhasa(s.svc, kImageArrayMax, comment);
  return s.heap != nullptr ? kpcchasa(s.heap, kImageArrayMax, comment) : nullptr;
}

void source_free_array(const a2p_source &s, kghsseg *arr, const char *comment) {
  if (arr == nullptr) return;
  if (s.svc != nullptr) {
    kpuhhfsa(s.svc, arr, comment);
  } else if (s.heap != nullptr) {
    kpcchfsa(s.heap, arr, comment);
  }
}

// The connection's allocation callbacks, swapped for the source's while a
// run of ttca2p lasts and put back by the destructor-free restore below.
struct a2p_saved {
  hstmalcf malc;
  hstmfref mfre;
  void *mctx;
};

a2p_saved swap_in(hstdef *hst, const a2p_source &s) {
  const a2p_saved old = {hst->hstmalc, hst->hstmfre, hst->hstmctx};
  if (s.svc != nullptr) {
    hst->hstmalc = handle_alc;
    hst->hstmfre = handle_fre;
    hst->hstmctx = s.svc;
  } else if (s.heap != nullptr) {
    hst->hstmalc = heap_alc;
    hst->hstmfre = heap_fre;
    hst->hstmctx = s.heap;
  }
  return old;
}

void swap_out(hstdef *hst, const a2p_saved &old) {
  hst->hstmalc = old.malc;
  hst->hstmfre = old.mfre;
  hst->hstmctx = old.mctx;
}

// What a received image hands the caller: its stream and handle, which
// point at the image array (released with ttca2pifree).
struct a2p_image {
  kghsstream strm;
  koxsihdl hdl;
};

struct a2p_frame {
  int32_t state;
  kghsseg *arr;        // the call's image array
  ttcfrm_hold hold;    // gives back what the frame holds when it is dropped
  kghsstream strm;     // a stream over it
  koxsihdl hdl;        // and its handle
  kpctoss ss;          // the image stream over the handle
  kpctold ld;          // or the object layer's load callbacks
  kpctoh hdr;          // the header sent or received
};

enum { A_START = 0, A_MOVE = 1 };

void frame_stream(a2p_frame *fr, kgsmp *ctx) {
  fr->strm = {&kghssaproc, fr->arr};
  fr->hdl = {ctx, 0, &fr->strm, nullptr};
  fr->ss = {&fr->hdl, 0};
}

// Element 108 sent: pickled into the call's array, then sent from it.
int32_t send_named(hstdef *hst, const a2p_source &src, a2p_frame *fr, kpcoc *k) {
  if (fr->state == A_START) {
    fr->arr = source_array(src, "ttca2p() image");
    if (fr->arr == nullptr) return TTC_ERR_NOMEM;
    frame_stream(fr, source_ctx(src));
    void *const image = k->imgOid_kpcoc;
    const uint32_t size = k->imageSize_kpcoc;
    k->imgOid_kpcoc = &fr->hdl;
    k->imageSize_kpcoc = 0;
    const int32_t e = kpcocapc(hst, k);
    const uint32_t pickled = k->imageSize_kpcoc;
    k->imgOid_kpcoc = image;
    k->imageSize_kpcoc = size;
    if (e != 0) return e;
    memset(&fr->hdr, 0, sizeof fr->hdr);
    fr->hdr.flgs_kpctoh = 1;
    fr->hdr.len_kpctoh = pickled;
    fr->state = A_MOVE;
  }
  return kpctos(hst, &fr->hdr, &fr->ss, &kpctosscb);
}

// Element 109 sent with a format descriptor: the image, in another
// client's format, is unpickled into a temporary instance, which then goes
// as element 108 in this connection's form. The temporary is gone before
// the first piece leaves; a resumed run only moves the pickled image.
int32_t send_foreign_image(hstdef *hst, const a2p_source &src, a2p_frame *fr, kpcoc *k) {
  if (fr->state != A_START) return send_named(hst, src, fr, k);
  kgsmp *ctx = static_cast<vtuenv *>(hst->hstoenv)->pga_vtuenv;
  void *inst = nullptr;
  void *nulls = nullptr;
  uint32_t len = 0;
  kpcoc t = *k;
  // The element's buffer read as a stream, unless a ready image is given.
  kghsstream buffer = {&kghscaproc, nullptr};
  koxsihdl wrapped = {ctx, 0, &buffer, nullptr};
  if (k->flags_kpcoc != 1) {
    buffer.data_kghsstream = *kpcocinst(k, k->fac_kpcoc);
    t.imgOid_kpcoc = buffer.data_kghsstream != nullptr ? &wrapped : nullptr;
    t.imageSize_kpcoc = buffer.data_kghsstream != nullptr ? kpcoclen(k, k->fac_kpcoc) : 0;
  }
  t.pgvpp_kpcoc = &inst;
  t.pgvsp_kpcoc = &len;
  t.indpp_kpcoc = &nulls;
  t.pvs_kpcoc = 0;
  t.lens_kpcoc = 0;
  t.inds_kpcoc = 0;
  t.fac_kpcoc = 0;
  t.flags_kpcoc = 0;
  int32_t e = kpcocaup(hst, &t);
  if (e == 0) {
    t.imgOid_kpcoc = nullptr;
    t.imageSize_kpcoc = 0;
    t.imgfdo_kpcoc = nullptr;
    e = send_named(hst, src, fr, &t);
  }
  // A null structure of its own goes first; one the instance's header
  // holds goes with the instance.
  const bool held = inst != nullptr && (kohmtof(inst)->kohmttyp & KOHMT_KINDMASK) == KOHMT_KOBJECT &&
                    kohohof(inst)->kohohnul == nulls;
  const int32_t f = kgeframed(ctx, [&] {
    if (nulls != nullptr && !held) kohfrm(ctx, nulls, "free image to image null", nullptr, nullptr);
    if (inst != nullptr) koiofre(ctx, inst, "free image to image object", KOIOFRE_FORCE);
  });
  if (f != 0) kgeres(ctx);
  return e != 0 ? e : f;
}

// Element 109 sent without a format descriptor: the caller's ready image,
// or the element's buffer in one piece.
int32_t send_image(hstdef *hst, a2p_frame *fr, kpcoc *k, int32_t *lind) {
  if (fr->state == A_START) {
    memset(&fr->hdr, 0, sizeof fr->hdr);
    fr->hdr.flgs_kpctoh = 1;
    if (k->flags_kpcoc == 1) {
      fr->hdr.len_kpctoh = k->imgOid_kpcoc != nullptr ? k->imageSize_kpcoc : 0;
      fr->ss = {static_cast<koxsihdl *>(k->imgOid_kpcoc), 0};
    } else {
      const bool escape = lind != nullptr && *lind == kEscapeWord;
      fr->hdr.len_kpctoh = escape ? 0 : kpcoclen(k, k->fac_kpcoc);
    }
    fr->state = A_MOVE;
  }
  if (k->flags_kpcoc == 1) return kpctos(hst, &fr->hdr, &fr->ss, &kpctosscb);
  return kpctos(hst, &fr->hdr, *kpcocinst(k, k->fac_kpcoc), &kpctobufcb);
}

// Element 108 received: built by the object layer's load callbacks, then
// unpickled into the element.
int32_t receive_named(hstdef *hst, a2p_frame *fr, kpcoc *k, int32_t *lind) {
  const auto *v = static_cast<const kooosc *>(hst->hstosc);
  auto *env = static_cast<vtuenv *>(hst->hstoenv);
  if (fr->state == A_START) {
    memset(&fr->hdr, 0, sizeof fr->hdr);
    fr->ld = {v, nullptr, {}};
    const int32_t e = v->kokoacx(env, hst->hstv8Svc, &fr->ld.tc_kpctold);
    if (e != 0) return e;
    fr->state = A_MOVE;
  }
  int32_t e = kpctor(hst, &fr->hdr, &fr->ld, &kpctoldcb);
  if (resumes(e)) return e;
  if (e == 0) {
    // The first object the transfer made is the image to unpickle.
    auto *holder = static_cast<kghsstream *>(v->kokotim(fr->ld.tc_kpctold));
    koxsihdl h = {env->pga_vtuenv, 0, holder, nullptr};
    void *const image = k->imgOid_kpcoc;
    const uint32_t size = k->imageSize_kpcoc;
    k->imgOid_kpcoc = holder != nullptr ? &h : nullptr;
    k->imageSize_kpcoc = holder != nullptr ? fr->hdr.len_kpctoh : 0;
    e = kpcocaup(hst, k);
    k->imgOid_kpcoc = image;
    k->imageSize_kpcoc = size;
    if (lind != nullptr) *lind = 0;
  }
  const int32_t f = v->kokofcx(fr->ld.tc_kpctold);
  fr->ld.tc_kpctold = nullptr;
  kpctohfree(hst, &fr->hdr);
  return e != 0 ? e : f;
}

// Element 109 received: into a segmented array that becomes the element's
// image stream; freed again when no image came.
int32_t receive_image(hstdef *hst, const a2p_source &src, a2p_frame *fr, kpcoc *k, int32_t *lind) {
  if (fr->state == A_START) {
    memset(&fr->hdr, 0, sizeof fr->hdr);
    fr->arr = source_array(src, "ttca2p image");
    if (fr->arr == nullptr) return TTC_ERR_NOMEM;
    frame_stream(fr, source_ctx(src));
    fr->state = A_MOVE;
  }
  int32_t e = kpctor(hst, &fr->hdr, &fr->ss, &kpctosscb);
  if (resumes(e)) return e;
  if (e == 0 && fr->hdr.len_kpctoh != 0) {
    auto *img = static_cast<a2p_image *>(hst->hstmalc(hst->hstmctx, sizeof(a2p_image), "ttca2p image"));
    if (img == nullptr) {
      e = TTC_ERR_NOMEM;
    } else {
      img->strm = fr->strm;
      img->hdl = {fr->hdl.ctx_koxsihdl, 0, &img->strm, nullptr};
      k->imgOid_kpcoc = &img->hdl;
      k->imageSize_kpcoc = fr->hdr.len_kpctoh;
      fr->arr = nullptr;  // the element's now
      if (lind != nullptr) *lind = kImageWord;
    }
  } else if (e == 0) {
    k->imgOid_kpcoc = nullptr;
    k->imageSize_kpcoc = 0;
    if (lind != nullptr) *lind = 0;
  }
  kpctohfree(hst, &fr->hdr);
  return e;
}

// A transfer dropped before it completed: what its frame holds goes back as
// the routine's own end gives it back, through the same source of memory.
// The image array (unless the element took it), the arrays a received
// header holds and the object layer's transfer context.
void drop_transfer(hstdef *hst, ttcfrm_hold *hold) {
  auto *fr = ttcfrm_holder<a2p_frame>(hold);
  const a2p_source src = source_of(hst);
  const a2p_saved saved = swap_in(hst, src);
  if (fr->ld.tc_kpctold != nullptr && fr->ld.vec_kpctold != nullptr) fr->ld.vec_kpctold->kokofcx(fr->ld.tc_kpctold);
  fr->ld.tc_kpctold = nullptr;
  kpctohfree(hst, &fr->hdr);
  source_free_array(src, fr->arr, "ttca2p image");
  fr->arr = nullptr;
  swap_out(hst, saved);
}

}  // namespace

extern "C" int32_t ttca2p(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != kNamedType && type != kImage) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) return describe(kImage, false, value, length, lind);
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  auto *k = static_cast<kpcoc *>(value);
  if (k == nullptr) return TTC_ERR_WORD;
  // A named type is pickled and unpickled by the object layer: a
  // connection outside object mode has none to hand it to.
  if (type == kNamedType && (hst->hstosc == nullptr || hst->hstoenv == nullptr)) return TTC_ERR_UNSUPPORTED;
  // An image in another client's format goes through an instance of
  // this client's: the object layer must be there to make it.
  const bool foreign = mode == TTC_SEND && type == kImage && k->imgfdo_kpcoc != nullptr &&
                       !(lind != nullptr && *lind == kEscapeWord);
  if (foreign && (hst->hstosc == nullptr || hst->hstoenv == nullptr)) return TTC_ERR_UNSUPPORTED;
  int32_t e = 0;
  auto *fr = static_cast<a2p_frame *>(ttcfrm_take(hst, sizeof(a2p_frame), &e));
  if (fr == nullptr) return e;
  // What a run the transport stops leaves in the frame (the image array, a
  // received header, a transfer context) is the frame's until the transfer
  // ends or is dropped.
  ttcfrm_keep(&fr->hold, drop_transfer);
  const a2p_source src = source_of(hst);
  const a2p_saved saved = swap_in(hst, src);
  if (mode == TTC_SEND) {
    e = type == kNamedType ? send_named(hst, src, fr, k)
        : foreign          ? send_foreign_image(hst, src, fr, k)
                           : send_image(hst, fr, k, lind);
  } else {
    e = type == kNamedType ? receive_named(hst, fr, k, lind) : receive_image(hst, src, fr, k, lind);
  }
  if (!resumes(e)) {
    source_free_array(src, fr->arr, "ttca2p image");
    fr->arr = nullptr;
  }
  swap_out(hst, saved);
  if (!resumes(e)) ttcfrm_done(hst, fr, sizeof(a2p_frame));
  return e;
}

extern "C" void ttca2pifree(hstdef *hst, kpcoc *k) {
  if (k->imgOid_kpcoc == nullptr) return;
  auto *img = reinterpret_cast<a2p_image *>(static_cast<uint8_t *>(k->imgOid_kpcoc) -
                                            offsetof(a2p_image, hdl));
  const a2p_source src = source_of(hst);
  const a2p_saved saved = swap_in(hst, src);
  source_free_array(src, static_cast<kghsseg *>(img->strm.data_kghsstream), "ttca2p image");
  hst->hstmfre(hst->hstmctx, img, "ttca2p image");
  swap_out(hst, saved);
  k->imgOid_kpcoc = nullptr;
  k->imageSize_kpcoc = 0;
}

// ---------------------------------------------------------------------------
// REFs.

namespace {

struct r2i_frame {
  int32_t state;
  int32_t word;       // the word when the caller gives none
  uint8_t *area;      // the REF image being received
  ttcfrm_hold hold;   // gives the area back when the frame is dropped
};

// A REF receive dropped before it completed: its area goes back as its
// completion would have given it back.
void drop_ref(hstdef *hst, ttcfrm_hold *hold) {
  auto *fr = ttcfrm_holder<r2i_frame>(hold);
  if (fr->area != nullptr && hst->hstmfre != nullptr) hst->hstmfre(hst->hstmctx, fr->area, "ttcr2i REF image");
  fr->area = nullptr;
}

int32_t receive_ref(hstdef *hst, kpcoc *k, int32_t *lind) {
  int32_t e = 0;
  auto *fr = static_cast<r2i_frame *>(ttcfrm_take(hst, sizeof(r2i_frame), &e));
  if (fr == nullptr) return e;
  auto finish = [&](int32_t result) {
    if (fr->area != nullptr) hst->hstmfre(hst->hstmctx, fr->area, "ttcr2i REF image");
    ttcfrm_done(hst, fr, sizeof(r2i_frame));
    return result;
  };
  // The area outlives a run the transport stops: the bytes received so far
  // stay in it, and the frame holds it until the receive completes or is
  // dropped.
  if (fr->area == nullptr) {
    fr->area = static_cast<uint8_t *>(hst->hstmalc(hst->hstmctx, kRefArea, "ttcr2i REF image"));
    if (fr->area == nullptr) return finish(TTC_ERR_NOMEM);
    ttcfrm_keep(&fr->hold, drop_ref);
  }
  int32_t *w = lind != nullptr ? lind : &fr->word;
  e = ttcmove(hst, fr->area, static_cast<int32_t>(kRefArea), TTC_T_BIN, TTC_RECEIVE, w);
  if (e != 0) return ttcfinal(e) ? finish(e) : e;
  // A REF longer than the area does not fit: refused, never cut.
  if (*w < 0) return finish(KPCOC_E_ROOM);
  const uint32_t n = static_cast<uint32_t>(*w);
  // The image must be the whole REF body its length field names.
  if (n == 1 || (n >= 2 && korfplen(fr->area) > n)) return finish(TTC_ERR_PROTOCOL);
  void *const image = k->imgOid_kpcoc;
  const uint32_t size = k->imageSize_kpcoc;
  k->imgOid_kpcoc = n != 0 ? fr->area : nullptr;
  k->imageSize_kpcoc = n;
  e = kpcocrup(hst, k);
  k->imgOid_kpcoc = image;
  k->imageSize_kpcoc = size;
  return finish(e);
}

int32_t send_ref(hstdef *hst, kpcoc *k, int32_t *lind) {
  uint8_t area[kRefArea];
  if (lind != nullptr && *lind == kEscapeWord) return ttcmove(hst, area, 0, TTC_T_BIN, TTC_SEND, lind);
  void *const image = k->imgOid_kpcoc;
  const uint32_t size = k->imageSize_kpcoc;
  k->imgOid_kpcoc = area;
  k->imageSize_kpcoc = kRefArea;
  int32_t e = kpcocrpc(hst, k);
  const uint32_t n = k->imageSize_kpcoc;
  k->imgOid_kpcoc = image;
  k->imageSize_kpcoc = size;
  if (e != 0) return e;
  // A run the transport stopped copies the same image again and goes on.
  return ttcmove(hst, area, static_cast<int32_t>(n), TTC_T_BIN, TTC_SEND, lind);
}

}  // namespace

extern "C" int32_t ttcr2i(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != kRefRecord && type != kRefBytes) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) return describe(kRefBytes, true, value, length, lind);
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  auto *k = static_cast<kpcoc *>(value);
  if (k == nullptr) return TTC_ERR_WORD;
  if (type == kRefRecord) return mode == TTC_SEND ? send_ref(hst, k, lind) : receive_ref(hst, k, lind);
  // REF bytes: the element's own buffer and length.
  auto *bytes = static_cast<uint8_t *>(*kpcocinst(k, k->fac_kpcoc));
  const uint32_t n = kpcoclen(k, k->fac_kpcoc);
  // No buffer: nothing to send from, and nowhere to receive into.
  if (bytes == nullptr && (n != 0 || mode == TTC_RECEIVE)) return TTC_ERR_WORD;
  if (n > INT32_MAX) return TTC_ERR_WORD;
  return ttcmove(hst, bytes, static_cast<int32_t>(n), TTC_T_BIN, mode, lind);
}
