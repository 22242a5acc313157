// The object callbacks of the two-task layer: each hands the current
// element of an object transfer record to the object layer through the
// object kernel operation vector the connection points at (hstosc), with
// the connection's object environment and service context, and keeps the
// text of an error the object layer reports in the connection's error
// buffer.
#include <string.h>

#include "twotask/callbacks/image_transfer.h"
#include "twotask/conversion/conversion_table.h"

namespace {

const kooosc *vector_of(const hstdef *hst) { return static_cast<const kooosc *>(hst->hstosc); }
vtuenv *env_of(const hstdef *hst) { return static_cast<vtuenv *>(hst->hstoenv); }

// A connection outside object mode has no object layer to hand an object
// value to: the peer's value is refused, as an unsupported type.
bool no_objects(const hstdef *hst) { return hst->hstosc == nullptr || hst->hstoenv == nullptr; }

// The room the object layer may write its error text into.
uint32_t error_room(const hstdef *hst) { return (hst->hstflg & HST_GAVEUP) != 0 ? 0 : hst->hstebfs; }

// The duration of new instances: 0 stands for 8 (the call's duration in
// the object heap's numbering), and is written back.
uint16_t duration_of(kpcoc *k) {
  if (k->dur_kpcoc == 0) k->dur_kpcoc = 8;
  return k->dur_kpcoc;
}

// Unpickling: bit 0x4000 of hstflg asks for an atomically null instance
// when no image came.
constexpr uint32_t kNullWithoutImage = 0x4000u;

// The element length of a REF record.
constexpr uint32_t kRefRecordLength = 16;

}  // namespace

extern "C" void **kpcocinst(const kpcoc *k, int32_t i) {
  return reinterpret_cast<void **>(static_cast<uint8_t *>(k->pgvpp_kpcoc) +
                                   static_cast<size_t>(i) * k->pvs_kpcoc);
}

extern "C" void **kpcocnull(const kpcoc *k, int32_t i) {
  if (k->indpp_kpcoc == nullptr) return nullptr;
  return reinterpret_cast<void **>(static_cast<uint8_t *>(k->indpp_kpcoc) +
                                   static_cast<size_t>(i) * k->inds_kpcoc);
}

// The lengths are the caller's 4-byte words.
extern "C" uint32_t kpcoclen(const kpcoc *k, int32_t i) {
  if (k->pgvsp_kpcoc == nullptr) return 0;
  uint32_t v = 0;
  memcpy(&v, static_cast<uint8_t *>(k->pgvsp_kpcoc) + static_cast<size_t>(i) * k->lens_kpcoc,
         sizeof v);
  return v;
}

extern "C" void kpcocsetlen(const kpcoc *k, int32_t i, uint32_t len) {
  if (k->pgvsp_kpcoc == nullptr) return;
  memcpy(static_cast<uint8_t *>(k->pgvsp_kpcoc) + static_cast<size_t>(i) * k->lens_kpcoc, &len,
         sizeof len);
}

extern "C" void *kpcocial(hstdef *hst, size_t size, const char *comment) {
  return hst->hstmalc(hst->hstmctx, size, comment);
}

extern "C" void kpcocifr(hstdef *hst, void *memory) {
  hst->hstmfre(hst->hstmctx, memory, "KPCOC Image");
}

extern "C" int32_t kpcocapc(hstdef *hst, kpcoc *k) {
  if (no_objects(hst)) return TTC_ERR_UNSUPPORTED;
  const kooosc *v = vector_of(hst);
  const int32_t i = k->fac_kpcoc;
  void **nslot = kpcocnull(k, i);
  kpcocac ac = {hst, kpcocial, kpcocifr};
  auto *image = static_cast<koxsihdl *>(k->imgOid_kpcoc);
  uint32_t errlen = error_room(hst);
  const int32_t e = v->kokopkl(env_of(hst), hst->hstv8Svc, *kpcocinst(k, i),
                               nslot != nullptr ? *nslot : nullptr, k->tdo_kpcoc, &ac, nullptr,
                               &image, &k->imageSize_kpcoc, nullptr, nullptr,
                               reinterpret_cast<char *>(hst->hstebuf), &errlen);
  hst->hstebfl = errlen;
  if (k->imgOid_kpcoc == nullptr) k->imgOid_kpcoc = image;
  return e;
}

extern "C" int32_t kpcocaup(hstdef *hst, kpcoc *k) {
  if (no_objects(hst)) return TTC_ERR_UNSUPPORTED;
  const kooosc *v = vector_of(hst);
  const int32_t i = k->fac_kpcoc;
  koxsihdl *image = k->imageSize_kpcoc != 0 ? static_cast<koxsihdl *>(k->imgOid_kpcoc) : nullptr;
  uint32_t errlen = error_room(hst);
  const int32_t e = v->kokoupkl(env_of(hst), hst->hstv8Svc, image,
                                reinterpret_cast<const kopfdo *>(k->imgfdo_kpcoc), k->tdo_kpcoc,
                                duration_of(k), kpcocinst(k, i), kpcocnull(k, i),
                                (hst->hstflg & kNullWithoutImage) != 0 ? 1 : 0, nullptr,
                                reinterpret_cast<char *>(hst->hstebuf), &errlen);
  hst->hstebfl = errlen;
  return e;
}

extern "C" int32_t kpcocrup(hstdef *hst, kpcoc *k) {
  if (no_objects(hst)) return TTC_ERR_UNSUPPORTED;
  const kooosc *v = vector_of(hst);
  const int32_t i = k->fac_kpcoc;
  hst->hstebfl = 0;
  const int32_t e = v->kokocrf(env_of(hst), hst->hstv8Svc, static_cast<const korfp *>(k->imgOid_kpcoc),
                               reinterpret_cast<korfc **>(kpcocinst(k, i)), duration_of(k));
  if (e == 0) kpcocsetlen(k, i, kRefRecordLength);
  return e;
}

extern "C" int32_t kpcocrpc(hstdef *hst, kpcoc *k) {
  if (no_objects(hst)) return TTC_ERR_UNSUPPORTED;
  const kooosc *v = vector_of(hst);
  const uint32_t room = k->imageSize_kpcoc;
  hst->hstebfl = 0;
  auto *rec = static_cast<korfc *>(*kpcocinst(k, k->fac_kpcoc));
  const korfp *ref = rec != nullptr ? v->kokogpr(rec) : nullptr;
  if (ref == nullptr) {
    k->imageSize_kpcoc = 0;
    return 0;
  }
  // The image's first two bytes are its big-endian length n; n + 2 bytes
  // go, and only into the room the caller gave.
  const uint32_t n = korfplen(ref);
  if (n > room || k->imgOid_kpcoc == nullptr) return KPCOC_E_ROOM;
  memcpy(k->imgOid_kpcoc, ref, n);
  k->imageSize_kpcoc = n;
  return 0;
}
