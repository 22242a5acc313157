// A new toolkit record, cleared: the allocation every create function of
// the toolkit's records makes.
#ifndef MORVEX_NETWORK_TOOLKIT_NEW_RECORD_H
#define MORVEX_NETWORK_TOOLKIT_NEW_RECORD_H

#include <string.h>

#include "network/toolkit/common/toolkit.h"

// *out receives a cleared record of the type, or null: 28788 for a null
// output, 28751 without a context, the memory status when the allocation
// fails.
template <typename T>
nzerror nzu_new_record(nzctx *ctx, T **out) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  nzerror st = NZERROR_OK;
  auto *rec = static_cast<T *>(nzumalloc(ctx, sizeof(T), &st));
  if (rec == nullptr) return st;
  memset(rec, 0, sizeof *rec);
  *out = rec;
  return NZERROR_OK;
}

#endif  // MORVEX_NETWORK_TOOLKIT_NEW_RECORD_H
