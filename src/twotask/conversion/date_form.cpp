// Object-layer dates (ttcod2d): the object layer's 8-byte host date travels
// as the database's 7-byte date, converted by the object datatype layer
// under an error frame of the connection's generic context so that a
// conversion that raises becomes this routine's error instead of unwinding
// through the two-task layer.
#include <string.h>

#include "callif/handles/handle_records.h"
#include "objects/datatypes/datatypes.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/object_context.h"

namespace {

constexpr uint8_t kObjectDate = 156;
constexpr uint32_t kStoredDate = 7;
// The word of a received date: the host date's size.
constexpr int32_t kHostDateWord = 8;
constexpr int32_t kEscapeWord = -4;
constexpr int32_t kSendFailed = 24351;
constexpr int32_t kReceiveFailed = 24357;

static_assert(sizeof(ldxg) == 8, "the object layer's host date is 8 bytes");

struct od2d_frame {
  int32_t state;                 // 0 at the start of a value, 1 moving its bytes
  uint8_t stored[kStoredDate];   // the date on the wire
};

}  // namespace

extern "C" kgsmp *ttcoctx(const hstdef *hst) {
  const auto *svc = static_cast<const kpdGH *>(hst->hstv8Svc);
  if (svc != nullptr && svc->Env_kpdGH != nullptr && svc->Env_kpdGH->pga_kpdEnv != nullptr)
    return svc->Env_kpdGH->pga_kpdEnv;
  const auto *env = static_cast<const vtuenv *>(hst->hstoenv);
  return env != nullptr ? env->pga_vtuenv : nullptr;
}

extern "C" int32_t ttcod2d(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                           int32_t *lind) {
  if (type != kObjectDate) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) {
    // The answers of the database date's routine.
    return ttcroutine(hst, TTC_T_DAT)(hst, value, length, TTC_T_DAT, TTC_DESCRIBE, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (lind == nullptr) return TTC_ERR_WORD;
  if (mode == TTC_SEND && *lind < 0 && *lind != kEscapeWord) return TTC_ERR_WORD;
  if (mode == TTC_RECEIVE && *lind < 0) return TTC_ERR_WORD;
  int32_t e = 0;
  auto *fr = static_cast<od2d_frame *>(ttcfrm_take(hst, sizeof(od2d_frame), &e));
  if (fr == nullptr) return e;
  if (mode == TTC_SEND) {
    // An escaped value sends no bytes of the date, so none are read.
    if (fr->state == 0 && *lind != kEscapeWord) {
      const auto *date = static_cast<const ldxg *>(value);
      kgsmp *const ctx = ttcoctx(hst);
      if (!ttcoguard(ctx, [&] { kold2i(ctx, date, fr->stored); })) {
        ttcfrm_done(hst, fr, sizeof *fr);
        return kSendFailed;
      }
    }
    fr->state = 1;
    e = ttcmove(hst, fr->stored, static_cast<int32_t>(kStoredDate), TTC_T_DAT, TTC_SEND, lind);
    if (e == 0 || ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
    return e;
  }
  fr->state = 1;
  e = ttcmove(hst, fr->stored, static_cast<int32_t>(kStoredDate), TTC_T_DAT, TTC_RECEIVE, lind);
  if (e != 0 && !ttcfinal(e)) return e;
  // A date of no bytes is null: the word says so and the host date stays.
  if (e == 0 && *lind > 0) {
    ldxg date;
    kgsmp *const ctx = ttcoctx(hst);
    if (*lind != static_cast<int32_t>(kStoredDate) ||
        !ttcoguard(ctx, [&] { koldi2d(ctx, fr->stored, &date); })) {
      e = kReceiveFailed;
    } else {
      memcpy(value, &date, sizeof date);
      *lind = kHostDateWord;
    }
  }
  ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}
