// Row id descriptor conversions. The packed buffer is the descriptor's own,
// taken from the environment's heap on first use and freed with the
// descriptor, so that a caller may hold the bytes until the next call.
#include "callif/rowids/rowid_conversions.h"

#include <string.h>

#include "callif/heaps/heaps.h"

extern "C" int32_t kpurid2ub1(kpdRdd *rdd, uint8_t **bytes, uint32_t *length) {
  if (rdd->extrid_p == nullptr) {
    // The heap allocation takes the environment's heap lock itself.
    rdd->extrid_p = static_cast<char *>(kpuhhalo(
        &rdd->Parent_kpdRdd->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM, KGRD_PACKED_LEN, "riddef store"));
    if (rdd->extrid_p == nullptr) return -1;
  }
  auto *out = reinterpret_cast<uint8_t *>(rdd->extrid_p);
  const kgrdrid rid = kpurid_to_kgrd(rdd->rid_kpdRdd);
  kgrdr2oc(&rid, out, KGRD_PACKED_LEN);
  rdd->len = KGRD_PACKED_LEN;
  rdd->version = out[0];
  *bytes = out;
  *length = KGRD_PACKED_LEN;
  return 0;
}

extern "C" int32_t kpuub12rid(const uint8_t *bytes, uint32_t, kpdRdd *rdd) {
  kgrdrid rid;
  uint32_t length = 0;
  uint8_t kind = 0;
  size_t position = 0;
  const int ok = kgrdo2r(bytes, &rid, &length, &kind, &position);
  kpurid_from_kgrd(rid, &rdd->rid_kpdRdd);
  rdd->len = static_cast<uint16_t>(length);
  rdd->version = kind;
  return ok != 0 ? 0 : -1;
}

extern "C" int32_t kpuv7ub12rid(const char *text, kpdRdd *rdd) {
  memset(&rdd->rid_kpdRdd, 0, sizeof rdd->rid_kpdRdd);
  kgrdrid rid{};
  size_t position = 0;
  if (kgrdrc2r(text, KGRD_TEXT_LEN, &rid, &position) == 0) return -1;
  kpurid_from_kgrd(rid, &rdd->rid_kpdRdd);
  return 0;
}
