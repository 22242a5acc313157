// Protection sets of personas: one operation-state slot per crypto
// function, made on first use and ended with the persona.
#include "network/toolkit/engine/engine.h"

namespace {

// The check both calls make: 0 for a function with a slot and a known
// format, 1 for public-key encryption (nothing to do), else the status.
nzerror nztps_check(uint32_t function, uint32_t format, bool *slot) {
  *slot = false;
  switch (function) {
    case NZTTCEF_DETACHEDSIGNATURE:
    case NZTTCEF_SIGNATURE:
    case NZTTCEF_HASH:
      if (format != NZTTTDUFMT_TUMBIXv1) return NZERROR_TK_TDU_FORMAT;
      *slot = true;
      return NZERROR_OK;
    case NZTTCEF_PKENCRYPTION:
      return NZERROR_OK;
    default:
      return NZERROR_TK_CE_FUNC;
  }
}

}  // namespace

extern "C" {

nzerror nztpsi_init(nzctx *ctx, uint32_t function, uint32_t format, nztpsrec **set) {
  bool slot = false;
  const nzerror st = nztps_check(function, format, &slot);
  if (st != NZERROR_OK || !slot || set == nullptr || set[function] != nullptr) return st;
  nzerror mst = NZERROR_OK;
  auto *rec = static_cast<nztpsrec *>(nzumalloc(ctx, sizeof(nztpsrec), &mst));
  if (rec == nullptr) return mst;
  auto **cell = static_cast<nztystate **>(nzumalloc(ctx, sizeof(nztystate *), &mst));
  if (cell == nullptr) {
    nzumfree(ctx, reinterpret_cast<void **>(&rec));
    return mst;
  }
  *cell = nullptr;
  rec->format_nztpsrec = format;
  rec->started_nztpsrec = 0;
  rec->holder_nztpsrec = cell;
  set[function] = rec;
  return NZERROR_OK;
}

nzerror nztpsd_deinit(nzctx *ctx, uint32_t function, uint32_t format, nztpsrec **set) {
  bool slot = false;
  const nzerror st = nztps_check(function, format, &slot);
  if (st != NZERROR_OK || !slot || set == nullptr || set[function] == nullptr) return st;
  nztpsrec *rec = set[function];
  if (rec->holder_nztpsrec != nullptr) {
    nzty2at_algterm(ctx, rec->holder_nztpsrec);
    nzumfree(ctx, reinterpret_cast<void **>(&rec->holder_nztpsrec));
  }
  set[function] = nullptr;
  return nzumfree(ctx, reinterpret_cast<void **>(&rec));
}

}  // extern "C"
