// File objects: the objects of the three standard streams, made when the
// file manager starts and released when it ends.
#include <cstdio>
#include <cstring>

#include "core/files/file_objects.h"

namespace {

// Fields of the standard-stream objects by stream number 1..3.
struct lfistdrow {
  uint16_t opty;
  uint16_t rf;
  const char *tag;
};

constexpr lfistdrow kStdRows[] = {
    {LFIOPTY_INPUT, LFILRF_STD, "LFISTDIN"},
    {LFIOPTY_OUTPUT, LFILRF_STD | LFILRF_WR_ASIS, "LFISTDOUT"},
    {LFIOPTY_OUTPUT, LFILRF_STD | LFILRF_WR_ASIS, "LFISTDERR"},
};

}  // namespace

extern "C" lfil *lfiostd(lfictx *ctx, int32_t stream, uint8_t *mark) {
  if (stream < 1 || stream > 3) return nullptr;
  const lfistdrow &row = kStdRows[stream - 1];
  auto *obj = static_cast<lfil *>(lfipmalloc(ctx, sizeof(lfil), mark));
  if (obj == nullptr) return nullptr;
  std::memset(obj, 0, sizeof(lfil));
  obj->hr_lfil = slfigf(ctx, stream, mark);
  if (obj->hr_lfil == nullptr) {
    lfipnfr(ctx, obj);
    return nullptr;
  }
  lfillik(&obj->lnk_lfil);
  obj->state_lfil = LFIL_OPEN | LFIL_STD;
  obj->name_lfil = nullptr;
  obj->buf_lfil = nullptr;
  obj->opty_lfil = row.opty;
  obj->acc_lfil = LFIACC_SEQUENTIAL;
  obj->rf_lfil = row.rf;
  obj->recl_lfil = LFIL_STDRECL;
  std::snprintf(obj->tag_lfil, sizeof(obj->tag_lfil), "%s", row.tag);
  obj->szcl_lfil = LFILSZ_UNKNOWN;
  obj->tmpname_lfil = nullptr;
  obj->grd_lfil = sltsmx{};
  return obj;
}

extern "C" int32_t lficstd(lfictx *ctx, lfil *obj, uint8_t *mark) {
  if (obj == nullptr) return -2;
  int32_t rc = 0;
  if (obj->buf_lfil != nullptr &&
      obj->buf_lfil->fr_lfib(ctx, obj->buf_lfil, mark) != 0)
    rc = -2;
  obj->buf_lfil = nullptr;
  if (slfiff(ctx, obj->hr_lfil, mark) != 0) rc = -2;
  obj->hr_lfil = nullptr;
  if (lfipfree(ctx, obj, mark) != 0) rc = -2;
  return rc;
}
