// Attribute records: building, storing, retrieving and freeing them.
#include "network/toolkit/data/attributes.h"

#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/storage/security_file.h"

namespace {

// Frees what a description owns and clears it; the first failure is kept.
nzerror nzda_free_desc(nzctx *ctx, nzattdesc *d) {
  nzerror first = NZERROR_OK;
  // Every free is still tried after a failure, so one bad block does not keep the others from
  // being released; with results 0, 28758, 0 the caller gets 28758.
  auto keep = [&first](nzerror st) {
    if (first == NZERROR_OK) first = st;
  };
  // The blocks are reachable only through the sub-entry array, so they are freed before it. A null
  // array skips the loop whatever the count says. The name text is not freed here.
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
  // Descriptions go first because they lie inside the entry array. A record with a null array and
  // count 0, as nzdacat_create_att has when its allocation fails, passes through without an entry
  // being touched.
  for (uint32_t i = 0; record->entries_nzattrec != nullptr && i < record->nentries_nzattrec; ++i) {
    const nzerror st = nzda_free_desc(ctx, &record->entries_nzattrec[i].desc_nzattent);
    if (first == NZERROR_OK) first = st;
  }
  const nzerror st = nzumfree(ctx, reinterpret_cast<void **>(&record->entries_nzattrec));
  if (first == NZERROR_OK) first = st;
  record->nentries_nzattrec = 0;
  return nzutr_exit(ctx, NZFN_DAFAT_FREE_ATT, first);
}

nzerror nzdagsa_get_sub_att(nzctx *ctx, const lxstp *subject, const lxstp *subname,
                            nzattrec *out) {
  nzutr_entry(ctx, NZFN_DAGSA_GET_SUB_ATT);
  if (ctx == nullptr || out == nullptr)
    return nzutr_exit(ctx, NZFN_DAGSA_GET_SUB_ATT, NZERROR_ATTRIBUTE_FINISH_FAILED);
  nzdsctx *ds = ctx->ds_nzctx;
  if (ds == nullptr) return nzutr_exit(ctx, NZFN_DAGSA_GET_SUB_ATT, NZERROR_OK);
  nzerror st = nzihiad_init_ad(ctx, &ds->attrstore_nzdsctx, NZDCP_ID_ATTRIBUTES, NZIR_ATTRIBUTES,
                               NZDF_READ_ONLY, 1);
  nzikcd *key = nullptr;
  if (st == NZERROR_OK) {
    // The keys present, in this order: the subject, then the sub-attribute.
    nzikin fields[2];
    // n counts only the keys supplied, so they are packed from index 0: an empty subject with a
    // sub-attribute gives n = 1 and the sub-attribute in fields[0].
    uint32_t n = 0;
    if (subject != nullptr && subject->lxstpsiz != 0)
      fields[n++] = {NZIK_ATT_SUBJECT, subject->lxstpbeg.lxstpcon, subject->lxstpsiz};
    if (subname != nullptr && subname->lxstpsiz != 0)
      fields[n++] = {NZIK_SUB_ATTRIBUTE, subname->lxstpbeg.lxstpcon, subname->lxstpsiz};
    st = nzikcnb_create_bind(ctx, &key, n, fields);
  }
  if (st == NZERROR_OK) {
    nzirrecl list = {1, out};
    st = nzirretrieve(ctx, ds->attrstore_nzdsctx, key, &list);
  }
  // Cleanup runs after a failed open, bind or retrieval too; st keeps that first outcome, and the
  // results of closing and destroying are not reported.
  if (ds->attrstore_nzdsctx != nullptr) nzirclose(ctx, &ds->attrstore_nzdsctx);
  nzikdestroy(ctx, &key);
  return nzutr_exit(ctx, NZFN_DAGSA_GET_SUB_ATT, st);
}

nzerror nzdacat_create_att(nzctx *ctx, nzattdesc *description) {
  nzutr_entry(ctx, NZFN_DACAT_CREATE_ATT);
  if (ctx == nullptr || description == nullptr)
    return nzutr_exit(ctx, NZFN_DACAT_CREATE_ATT, NZERROR_ATTRIBUTE_FINISH_FAILED);
  nzdsctx *ds = ctx->ds_nzctx;
  // Nothing has been taken over yet, so on this return the description's blocks are still the
  // caller's.
  if (ds == nullptr) return nzutr_exit(ctx, NZFN_DACAT_CREATE_ATT, NZERROR_RIO_STORE);
  // The record's one entry takes over what the description owns; the
  // caller's copy is cleared so that nothing of it is freed twice.
  nzattrec rec{};
  nzerror st = NZERROR_OK;
  rec.entries_nzattrec = static_cast<nzattent *>(nzumalloc(ctx, sizeof(nzattent), &st));
  if (rec.entries_nzattrec != nullptr) {
    memset(rec.entries_nzattrec, 0, sizeof(nzattent));
    // A shallow copy: entry and description point to the same blocks until the caller's pointers
    // are cleared below, so no return may be added in between.
    rec.entries_nzattrec[0].desc_nzattent = *description;
    rec.nentries_nzattrec = 1;
  } else {
    // With no entry to hold them, the blocks are freed at once, because the caller gives them up
    // whatever the outcome.
    nzda_free_desc(ctx, description);
  }
  description->block_nzattdesc = nullptr;
  description->subs_nzattdesc = nullptr;
  description->nsubs_nzattdesc = 0;
  if (st == NZERROR_OK)
    st = nzihiad_init_ad(ctx, &ds->attrstore_nzdsctx, NZDCP_ID_ATTRIBUTES, NZIR_ATTRIBUTES,
                         NZDF_WRITE_ONLY, 1);
  if (st == NZERROR_OK) {
    nzirrecl list = {1, &rec};
    st = nzirstore(ctx, ds->attrstore_nzdsctx, &list);
  }
  // Runs whether or not the store succeeded; its result is dropped so that st still tells how the
  // store went.
  nzdafat_free_att(ctx, &rec);
  return nzutr_exit(ctx, NZFN_DACAT_CREATE_ATT, st);
}

}  // extern "C"
