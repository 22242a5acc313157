// The storage repository: handles over sources, key descriptors, and
// handles opened over the sources the security parameters locate.
#include "network/toolkit/storage/repository.h"

#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/storage/security_file.h"

namespace {

// The data layer's list head, or null.
nzdpmctx **nzir_list(nzctx *ctx) {
  // Both links are tested first, so a null context or one without a data layer gives null instead
  // of a read through a null pointer.
  return ctx != nullptr && ctx->ds_nzctx != nullptr ? ctx->ds_nzctx->mclist_nzdsctx : nullptr;
}

// Releases source i of a handle: the last user of its method context runs
// the close operation and removes the context; others only leave it.
void nzir_release(nzctx *ctx, nzirhdl *h, uint32_t i) {
  // A null slot marks a source that never finished opening, which lets nzirclose run over a handle
  // that nziropen filled only in part.
  nzdpmctx *m = h->mctx_nzirhdl[i];
  if (m == nullptr) return;
  // The count belongs to the context, which several handles may share. With two users the first
  // release lowers it to 1 and leaves the source open; the second finds 1 and closes it. The close
  // operation needs the context, so it must run before the element is removed.
  if (m->usecnt_nzdpmctx <= 1) {
    // A close that fails is not reported: the handle goes all the same.
    (void)h->rows_nzirhdl[i]->close_nzitrow(ctx, m);
    (void)nzdpldl_element(ctx, nzir_list(ctx), &h->mctx_nzirhdl[i]);
  } else {
    --m->usecnt_nzdpmctx;
  }
  h->mctx_nzirhdl[i] = nullptr;
}

// Frees a handle's arrays and the handle and clears the caller's pointer.
void nzir_free(nzctx *ctx, nzirhdl **h) {
  // The arrays go first because their pointers are read through the handle. Either may still be
  // null here when an allocation in nziropen failed.
  nzumfree(ctx, reinterpret_cast<void **>(&(*h)->mctx_nzirhdl));
  nzumfree(ctx, reinterpret_cast<void **>(&(*h)->rows_nzirhdl));
  nzumfree(ctx, reinterpret_cast<void **>(h));
}

// The key texts of a descriptor's method data, in the order the method
// context keeps them.
void nzir_keys(const nzirad *ad, nzstring keys[NZDP_KEYS]) {
  // Only the file name identifies a file source, so the other two keys are set empty rather than
  // left undefined. The keys share the descriptor's texts; no bytes are copied here.
  if (ad->method_nzirad == NZ_METHOD_FILE) {
    keys[0] = ad->file_nzirad;
    keys[1] = keys[2] = nzstring{nullptr, 0};
  } else {
    keys[0] = ad->user_nzirad;
    keys[1] = ad->password_nzirad;
    keys[2] = ad->address_nzirad;
  }
}

// Opens one source of a handle; the handle holds the context only once
// its open state is made.
nzerror nzir_open_source(nzctx *ctx, nzirhdl *h, uint32_t i, uint32_t mode, nzirad *ad) {
  // The row is looked up before a context is taken, so an unsupported pair leaves no use count to
  // undo. NZIR_WALLET with the database method, for example, is not in nzitooi and ends here.
  const nzitrow *row = nzitindx(ctx, ad->method_nzirad, h->kind_nzirhdl);
  if (row == nullptr) {
    nzutr_textval(ctx, NZFN_IROPEN, "nzitindx", NZERROR_RIO_IO);
    return NZERROR_RIO_IO;
  }
  nzstring keys[NZDP_KEYS];
  nzir_keys(ad, keys);
  nzdpmctx *m = nullptr;
  if (nzdpgmc_get_method_ctx(ctx, ad->method_nzirad, keys, &m) != NZERROR_OK)
    return NZERROR_RIO_IO;
  // A count of 1 after the lookup means this handle is the sole user, so the source still has to
  // be opened. With a higher count the open operation is skipped.
  if (m->usecnt_nzdpmctx == 1) {
    // The first opener's mode and open state serve every later handle.
    ad->mode_nzirad = mode;
    m->mode_nzdpmctx = mode;
    const nzerror st = row->open_nzitrow(ctx, m);
    // A context whose open failed is removed without its close operation. The handle's slot is
    // still null, so the nzirclose that follows in nziropen passes over it.
    if (st != NZERROR_OK) {
      nzutr_textval(ctx, NZFN_IROPEN, "rio open failed", st);
      (void)nzdpldl_element(ctx, nzir_list(ctx), &m);
      return st;
    }
  }
  // Row and context are set together, since nzir_release calls through the row whenever the
  // context is not null.
  h->rows_nzirhdl[i] = row;
  h->mctx_nzirhdl[i] = m;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

// A kind's position in the kind list is also its row in the table, so the two must be reordered
// together. NZIR_TRUST_POINTS is at index 4 of nzitfoi and takes nzitfil[4], but at index 3 of
// nzitooi and takes nzitzel[3].
const nzitrow *nzitindx(nzctx *, uint32_t method, uint32_t kind) {
  const uint32_t *kinds = nullptr;
  const nzitrow *table = nullptr;
  uint32_t count = 0;
  if (method == NZ_METHOD_FILE) {
    kinds = nzitfoi;
    table = nzitfil;
    count = nzitfc;
  } else if (method == NZ_METHOD_DATABASE) {
    kinds = nzitooi;
    table = nzitzel;
    count = nzitoc;
  } else {
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (kinds[i] == kind) return &table[i];
  return nullptr;
}

// Opens all the sources or none: the handle reaches the caller only after the last one opened, and
// on failure the caller's pointer stays null. The descriptors are not const because the first
// opener of a source writes its mode into them.
nzerror nziropen(nzctx *ctx, nzirhdl **out, uint32_t kind, uint32_t mode, uint32_t count,
                 nzirad *descriptors) {
  nzutr_entry(ctx, NZFN_IROPEN);
  if (out == nullptr) return nzutr_exit(ctx, NZFN_IROPEN, NZERROR_RIO_OPEN);
  *out = nullptr;
  if (descriptors == nullptr && count != 0)
    return nzutr_exit(ctx, NZFN_IROPEN, NZERROR_RIO_ACCESS_DESCRIPTOR);
  nzerror st = NZERROR_OK;
  auto *h = static_cast<nzirhdl *>(nzumalloc(ctx, sizeof(nzirhdl), &st));
  if (h == nullptr) return nzutr_exit(ctx, NZFN_IROPEN, st);
  // Cleared before the arrays are allocated, so that nzir_free finds null pointers and not stray
  // values if an allocation fails.
  memset(h, 0, sizeof *h);
  h->kind_nzirhdl = kind;
  h->mctx_nzirhdl =
      static_cast<nzdpmctx **>(nzumalloc(ctx, size_t{count} * sizeof(nzdpmctx *), &st));
  if (st == NZERROR_OK)
    h->rows_nzirhdl =
        static_cast<const nzitrow **>(nzumalloc(ctx, size_t{count} * sizeof(nzitrow *), &st));
  if (st != NZERROR_OK) {
    nzir_free(ctx, &h);
    return nzutr_exit(ctx, NZFN_IROPEN, st);
  }
  memset(h->mctx_nzirhdl, 0, size_t{count} * sizeof(nzdpmctx *));
  memset(h->rows_nzirhdl, 0, size_t{count} * sizeof(nzitrow *));
  // Set only once both arrays are zeroed, because nzirclose visits this many slots and relies on
  // null in those not yet opened.
  h->count_nzirhdl = count;
  for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i)
    st = nzir_open_source(ctx, h, i, mode, &descriptors[i]);
  // With three descriptors and a failure on the second, slot 0 is released here while slots 1 and
  // 2 are null and skipped.
  if (st != NZERROR_OK) {
    nzirclose(ctx, &h);
    return nzutr_exit(ctx, NZFN_IROPEN, st);
  }
  *out = h;
  return nzutr_exit(ctx, NZFN_IROPEN, NZERROR_OK);
}

// Gives up this handle's use of each source; a source shared with another handle stays open. A
// null handle is an error, so closing twice through the same cleared pointer returns
// NZERROR_RIO_CLOSE.
nzerror nzirclose(nzctx *ctx, nzirhdl **handle) {
  nzutr_entry(ctx, NZFN_IRCLOSE);
  if (handle == nullptr || *handle == nullptr)
    return nzutr_exit(ctx, NZFN_IRCLOSE, NZERROR_RIO_CLOSE);
  nzirhdl *h = *handle;
  for (uint32_t i = 0; i < h->count_nzirhdl; ++i) nzir_release(ctx, h, i);
  nzir_free(ctx, handle);
  return nzutr_exit(ctx, NZFN_IRCLOSE, NZERROR_OK);
}

nzerror nzirstore(nzctx *ctx, nzirhdl *handle, nzirrecl *records) {
  nzutr_entry(ctx, NZFN_IRSTORE);
  if (handle == nullptr) return nzutr_exit(ctx, NZFN_IRSTORE, NZERROR_RIO_STORE);
  nzerror st = NZERROR_OK;
  // Every source gets the same records, in order, until one fails. Sources before the failing one
  // have already been handed the records, and nothing here takes them back. A handle of no sources
  // succeeds.
  for (uint32_t i = 0; i < handle->count_nzirhdl && st == NZERROR_OK; ++i)
    st = handle->rows_nzirhdl[i]->store_nzitrow(ctx, handle->mctx_nzirhdl[i], records);
  return nzutr_exit(ctx, NZFN_IRSTORE, st);
}

nzerror nzirretrieve(nzctx *ctx, nzirhdl *handle, nzikcd *key, nzirrecl *records) {
  nzutr_entry(ctx, NZFN_IRRETRIEVE);
  if (handle == nullptr) return nzutr_exit(ctx, NZFN_IRRETRIEVE, NZERROR_RIO_RETRIEVE);
  // A handle of no sources finds nothing.
  nzerror st = NZERROR_RIO_RETRIEVE;
  // Unlike a store, a failure moves on to the next source and the first success ends the search.
  // If all fail, the caller sees the status of the last one only.
  for (uint32_t i = 0; i < handle->count_nzirhdl; ++i) {
    st = handle->rows_nzirhdl[i]->retrieve_nzitrow(ctx, handle->mctx_nzirhdl[i], key, records);
    if (st == NZERROR_OK) break;
  }
  return nzutr_exit(ctx, NZFN_IRRETRIEVE, st);
}

// Checks the handle only; the update operations of the rows are not called from here.
nzerror nzirupdate(nzctx *ctx, nzirhdl *handle) {
  nzutr_entry(ctx, NZFN_IRUPDATE);
  return nzutr_exit(ctx, NZFN_IRUPDATE, handle != nullptr ? NZERROR_OK : NZERROR_RIO_UPDATE);
}

nzerror nzirdelete(nzctx *ctx, nzirhdl *handle) {
  nzutr_entry(ctx, NZFN_IRDELETE);
  return nzutr_exit(ctx, NZFN_IRDELETE, handle != nullptr ? NZERROR_OK : NZERROR_RIO_UPDATE);
}

nzerror nzirinfo(nzctx *ctx, nzirhdl *handle) {
  nzutr_entry(ctx, NZFN_IRINFO);
  return nzutr_exit(ctx, NZFN_IRINFO, handle != nullptr ? NZERROR_OK : NZERROR_RIO_UPDATE);
}

// The key gets its own copy of every field's bytes, so the caller may release its fields
// afterwards. The caller frees the key with nzikdestroy.
nzerror nzikcnb_create_bind(nzctx *ctx, nzikcd **out, uint32_t count, const nzikin *fields) {
  if (ctx == nullptr || out == nullptr) return NZERROR_KD_CREATE;
  *out = nullptr;
  if (fields == nullptr && count != 0) return NZERROR_KD_CREATE;
  nzerror st = NZERROR_OK;
  auto *kd = static_cast<nzikcd *>(nzumalloc(ctx, sizeof(nzikcd), &st));
  if (kd == nullptr) return st;
  memset(kd, 0, sizeof *kd);
  kd->fields_nzikcd = static_cast<nzikfld *>(nzumalloc(ctx, size_t{count} * sizeof(nzikfld), &st));
  if (kd->fields_nzikcd != nullptr) {
    memset(kd->fields_nzikcd, 0, size_t{count} * sizeof(nzikfld));
    // The count is set after the zeroing and before the fields are filled, so nzikdestroy can walk
    // the whole array after a failure midway and meet null in the fields not reached.
    kd->count_nzikcd = count;
    for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i) {
      nzikfld &f = kd->fields_nzikcd[i];
      f.kind_nzikfld = fields[i].kind_nzikin;
      f.bytes_nzikfld = static_cast<uint8_t *>(nzumalloc(ctx, fields[i].len_nzikin, &st));
      if (f.bytes_nzikfld == nullptr) break;
      // The new buffer already hangs on the key, so the nzikdestroy below frees it when the field
      // has no source bytes.
      if (fields[i].bytes_nzikin == nullptr) {
        st = NZERROR_KD_CREATE;
        break;
      }
      memcpy(f.bytes_nzikfld, fields[i].bytes_nzikin, fields[i].len_nzikin);
      f.len_nzikfld = fields[i].len_nzikin;
    }
  }
  if (st != NZERROR_OK) {
    nzikdestroy(ctx, &kd);
    return st;
  }
  *out = kd;
  return NZERROR_OK;
}

nzerror nzikdestroy(nzctx *ctx, nzikcd **key) {
  if (key == nullptr || *key == nullptr) return NZERROR_OK;
  nzikcd *kd = *key;
  // The fields' bytes must go before the array that holds their pointers. The array itself is null
  // when its allocation failed in nzikcnb_create_bind.
  for (uint32_t i = 0; kd->fields_nzikcd != nullptr && i < kd->count_nzikcd; ++i)
    nzumfree(ctx, reinterpret_cast<void **>(&kd->fields_nzikcd[i].bytes_nzikfld));
  nzumfree(ctx, reinterpret_cast<void **>(&kd->fields_nzikcd));
  nzumfree(ctx, reinterpret_cast<void **>(key));
  return NZERROR_OK;
}

nzerror nzikbind(nzctx *) { return NZERROR_OK; }

// Uses up the handle: it is closed whether the retrieve succeeds or fails, and even when the key
// could not be made. With a count of 0 the retrieve gets a null key. The status returned is that
// of the key or the retrieve, not of the cleanup.
nzerror nzirlookup(nzctx *ctx, nzirhdl **handle, uint32_t count, const nzikin *fields,
                   nzirrecl *records) {
  nzikcd *key = nullptr;
  nzerror st = count != 0 ? nzikcnb_create_bind(ctx, &key, count, fields) : NZERROR_OK;
  if (st == NZERROR_OK) st = nzirretrieve(ctx, handle != nullptr ? *handle : nullptr, key, records);
  if (handle != nullptr && *handle != nullptr) (void)nzirclose(ctx, handle);
  if (key != nullptr) (void)nzikdestroy(ctx, &key);
  return st;
}

// Opens the source for id unless the caller's handle is already open; either way nzirlookup closes
// it. Both out and keytext must be non-null.
nzerror nzirlookup_one(nzctx *ctx, nzirhdl **handle, uint32_t id, uint32_t kind,
                       uint32_t keykind, const nzstring *keytext, void **out) {
  *out = nullptr;
  nzerror st = nzihiad_init_ad(ctx, handle, id, kind, NZDF_READ_ONLY, 1);
  if (st != NZERROR_OK) return st;
  const nzikin field{keykind, keytext->text_nzstring, keytext->len_nzstring};
  nzirrecl records{};
  st = nzirlookup(ctx, handle, 1, &field, &records);
  // A retrieve may succeed with no records, so callers must test the result for null as well as
  // the status.
  if (st == NZERROR_OK && records.count_nzirrecl != 0) *out = records.records_nzirrecl;
  return st;
}

nzerror nzihiad_init_ad(nzctx *ctx, nzirhdl **handle, uint32_t id, uint32_t kind, uint32_t mode,
                        uint32_t) {
  nzutr_entry(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR);
  if (handle == nullptr) return nzutr_exit(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR, NZERROR_RIO_OPEN);
  // A handle that is already open is kept as it is; id, kind and mode are then not looked at.
  if (*handle != nullptr) return nzutr_exit(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR, NZERROR_OK);
  nzdcpsrc src{};
  nzerror st = nzdcpgp_get_parameter(ctx, id, &src);
  if (st == NZERROR_OK) {
    nzirad ad{};
    ad.method_nzirad = src.method_nzdcpsrc;
    if (src.method_nzdcpsrc == NZ_METHOD_FILE) {
      ad.file_nzirad = src.file_nzdcpsrc;
    } else if (src.method_nzdcpsrc == NZ_METHOD_DATABASE) {
      ad.user_nzirad = src.user_nzdcpsrc;
      ad.password_nzirad = src.password_nzdcpsrc;
      ad.address_nzirad = src.address_nzdcpsrc;
    } else {
      st = NZERROR_METHOD_NOT_FOUND;
    }
    // One parameter locates one source, whatever count the caller names.
    if (st == NZERROR_OK) st = nziropen(ctx, handle, kind, mode, 1, &ad);
  }
  // Runs on failing paths too, and must come after nziropen, because the descriptor shares the
  // texts held in src.
  nzdcpfp_free_parameter(ctx, &src);
  return nzutr_exit(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR, st);
}

// The counterpart of nzihiad_init_ad for a database source whose user, password and address come
// from the caller instead of a parameter. All three are required even when the handle is already
// open, as they are checked first.
nzerror nzihpad_provide_ad(nzctx *ctx, nzirhdl **handle, const nzstring *user,
                           const nzstring *password, const nzstring *address, void *,
                           uint32_t kind, uint32_t mode, uint32_t) {
  nzutr_entry(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR);
  if (handle == nullptr || user == nullptr || password == nullptr || address == nullptr)
    return nzutr_exit(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR, NZERROR_RIO_ACCESS_DESCRIPTOR);
  if (*handle != nullptr) return nzutr_exit(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR, NZERROR_OK);
  nzirad ad{};
  ad.method_nzirad = NZ_METHOD_DATABASE;
  ad.user_nzirad = *user;
  ad.password_nzirad = *password;
  ad.address_nzirad = *address;
  return nzutr_exit(ctx, NZFN_IHAD_ACCESS_DESCRIPTOR, nziropen(ctx, handle, kind, mode, 1, &ad));
}

}  // extern "C"
