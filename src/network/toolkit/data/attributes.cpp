// Attribute records: building, storing, retrieving and freeing them.
#include "network/toolkit/data/attributes.h"

#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"

namespace {

// Frees what a description owns and clears it; the first failure is kept.
nzerror nzda_free_desc(nzctx *ctx, nzattdesc *d) {
  nzerror first = NZERROR_OK;
  auto keep = [&first](nzerror st) {
    if (first == NZERROR_OK) first = st;
  };
  for (uint32_t i = 0; d->subs_nzattdesc != nullptr && i < d->nsubs_nzattdesc; ++i) {
    keep(nzumfree(ctx, &d->subs_nzattdesc[i].first_nzattsub));
    keep(nzumfree(ctx, &d->subs_nzattdesc[i].second_nzattsub));
  }
  keep(nzumfree(ctx, &d->block_nzattdesc));
  keep(nzumfree(ctx, reinterpret_cast<void **>(&d->subs_nzattdesc)));
  d->nsubs_nzattdesc = 0;
  return first;
}

}  // namespace

extern "C" {

nzerror nzdafat_free_att(nzctx *ctx, nzattrec *record) {
  nzutr_entry(ctx, NZFN_DAFAT_FREE_ATT);
  if (ctx == nullptr || record == nullptr)
    return nzutr_exit(ctx, NZFN_DAFAT_FREE_ATT, NZERROR_MEMORY_FREE_FAILED);
  nzerror first = NZERROR_OK;
  for (uint32_t i = 0; record->entries_nzattrec != nullptr && i < record->nentries_nzattrec; ++i) {
    const nzerror st = nzda_free_desc(ctx, &record->entries_nzattrec[i].desc_nzattent);
    if (first == NZERROR_OK) first = st;
  }
  const nzerror st = nzumfree(ctx, reinterpret_cast<void **>(&record->entries_nzattrec));
  if (first == NZERROR_OK) first = st;
  record->nentries_nzattrec = 0;
  return nzutr_exit(ctx, NZFN_DAFAT_FREE_ATT, first);
}

}  // extern "C"
