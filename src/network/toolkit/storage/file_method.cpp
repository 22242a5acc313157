// The file storage method: what each row writes to and reads from its
// security file.
//
// Files are outside input: every count read from one is checked against
// what the file can hold before anything is allocated for it, and every
// field is read into a buffer of fixed capacity.
#include "network/toolkit/storage/file_method.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/storage/security_file.h"

namespace {

// The open state of a source.
struct nzifstate {
  FILE *fh;                            // the security-file stream
  bool replace;                        // writing a new file that replaces target at close
  // Once set it stays set until the close: a later store that succeeds does not clear it.
  bool failed;                         // a store failed: the new file is dropped
  char target[NZDF_PATH_SIZE];         // the file the new one replaces
  // Eight bytes longer than target for the seven characters of ".XXXXXX", so the longest accepted
  // name still fits with its terminator.
  char temp[NZDF_PATH_SIZE + 8];       // the new file
};

// The state hangs on the source between open and close. Null stands both for no source and for a
// source that is not open, so callers that must tell them apart test m themselves.
nzifstate *nzif_state(nzdpmctx *m) {
  return m != nullptr ? static_cast<nzifstate *>(m->mctx_nzdpmctx) : nullptr;
}

// Gives the address of the stream, because the security-file calls take a FILE **.
FILE **nzif_stream(nzdpmctx *m) {
  nzifstate *s = nzif_state(m);
  return s != nullptr && s->fh != nullptr ? &s->fh : nullptr;
}

// Marks a store's outcome: a failed store keeps the target as it was.
nzerror nzif_stored(nzdpmctx *m, nzerror st) {
  // The status passes through, so a store can end with this call. Without an open source there is
  // nowhere to note the failure and only the status is returned. The mark takes effect only for a
  // replacing open; in the other modes, bytes already written stay in the file.
  nzifstate *s = nzif_state(m);
  if (st != NZERROR_OK && s != nullptr) s->failed = true;
  return st;
}

// Opens a new file beside the target for a truncating open: the target is
// replaced only when the source closes after stores that all succeeded.
nzerror nzif_open_replacement(nzifstate *s, const nzstring &name) {
  // The name comes with a length, so it is checked before it becomes a C string. An embedded NUL
  // would cut it short, and a different file would be replaced.
  if (name.text_nzstring == nullptr || name.len_nzstring == 0 ||
      name.len_nzstring >= NZDF_PATH_SIZE ||
      memchr(name.text_nzstring, '\0', name.len_nzstring) != nullptr)
    return NZERROR_FILE_OPEN_FAILED;
  memcpy(s->target, name.text_nzstring, name.len_nzstring);
  s->target[name.len_nzstring] = '\0';
  // The suffix is added to the full path, so the new file lies in the target's directory. rename
  // works only within one file system, and there it replaces the target in one step.
  snprintf(s->temp, sizeof s->temp, "%s.XXXXXX", s->target);
  // mkostemp creates the file 0600: it will hold keys.
  const int fd = mkostemp(s->temp, O_CLOEXEC);
  if (fd < 0) return NZERROR_FILE_OPEN_FAILED;
  s->fh = fdopen(fd, "wb");
  if (s->fh == nullptr) {
    // fdopen did not take over the descriptor, so it is closed here, and the file mkostemp already
    // created is removed.
    close(fd);
    unlink(s->temp);
    return NZERROR_FILE_OPEN_FAILED;
  }
  // Set last, so that nzif_open unlinks the new file only when this function has not already done
  // it.
  s->replace = true;
  return NZERROR_OK;
}

// The open of every row; rows 0 to 6 start a written file with the header
// of their file kind (kind 0: none).
nzerror nzif_open(nzctx *ctx, nzdpmctx *m, uint32_t filekind) {
  if (m == nullptr) return NZERROR_RIO_OPEN;
  nzerror st = NZERROR_OK;
  auto *s = static_cast<nzifstate *>(nzumalloc(ctx, sizeof(nzifstate), &st));
  if (s == nullptr) return st;
  // The zeroed state lets the failure path below test fh and replace, whichever step failed.
  memset(s, 0, sizeof *s);
  const nzstring &name = m->keys_nzdpmctx[0];
  // Only a truncating open goes through a new file; the other modes work on the named file itself.
  if (m->mode_nzdpmctx == NZDF_TRUNCATE)
    st = nzif_open_replacement(s, name);
  else
    st = nzdfo_open(ctx, &s->fh, name.text_nzstring, name.len_nzstring, m->mode_nzdpmctx);
  // The header is written at the open, so the stores add nothing but their own entries. When a
  // file is read, nzif_rewind checks the header instead.
  if (st == NZERROR_OK && filekind != 0 &&
      (m->mode_nzdpmctx == NZDF_TRUNCATE || m->mode_nzdpmctx == NZDF_WRITE_ONLY))
    st = nzdfwmv_write_magic_version(ctx, &s->fh, filekind);
  if (st != NZERROR_OK) {
    if (s->fh != nullptr) (void)nzdfc_close(ctx, &s->fh);
    if (s->replace) unlink(s->temp);
    nzumfree(ctx, reinterpret_cast<void **>(&s));
    return st;
  }
  // The source gets its state only after every step has succeeded, so a failed open leaves m as it
  // was.
  m->mctx_nzdpmctx = s;
  return NZERROR_OK;
}

// The checks before a store of rows 1, 2 and 7, in their order: a list is
// required (an empty one stores nothing), then a source and its stream.
nzerror nzif_list_store_checks(nzdpmctx *m, const nzirrecl *records, FILE ***fh) {
  if (records == nullptr) return nzif_stored(m, NZERROR_RIO_RECORD);
  if (m == nullptr) return NZERROR_RIO_STORE;
  *fh = nzif_stream(m);
  if (*fh == nullptr) return nzif_stored(m, NZERROR_FILE_CLOSE_FAILED);
  // A null array is accepted only with a count of 0; the loops of the callers then do not run.
  if (records->count_nzirrecl != 0 && records->records_nzirrecl == nullptr)
    return nzif_stored(m, NZERROR_RIO_RECORD);
  return NZERROR_OK;
}

// Clears a retrieve's list; 28812 without one.
nzerror nzif_clear(nzirrecl *records) {
  // Done before anything is read, so a retrieve that fails or finds nothing leaves an empty list
  // and not the caller's old pointer. What the list held before is not freed.
  if (records == nullptr) return NZERROR_RIO_RECORD;
  records->count_nzirrecl = 0;
  records->records_nzirrecl = nullptr;
  return NZERROR_OK;
}

// Positions the stream at the start and checks the header of the kind;
// 28805 for each failure.
nzerror nzif_rewind(nzctx *ctx, nzdpmctx *m, uint32_t filekind) {
  // Going back to the start makes each retrieve independent of the ones before it. Reading the
  // header also moves the stream past it, so the next read begins at the first entry or count.
  FILE **fh = nzif_stream(m);
  if (fh == nullptr || nzdfr_reset(ctx, fh, SEEK_SET, 0) != NZERROR_OK)
    return NZERROR_RIO_RETRIEVE;
  if (filekind != 0 && nzdfrmv_read_magic_version(ctx, fh, filekind) != NZERROR_OK)
    return NZERROR_RIO_RETRIEVE;
  return NZERROR_OK;
}

// Bytes left from the stream's position to the end of the file.
uint64_t nzif_remaining(FILE *fh) {
  struct stat st {};
  const long at = ftell(fh);
  // A failure gives 0, which makes nzif_trust_retrieve refuse any count other than 0. A position
  // past the end is treated the same way, since the subtraction would turn into a huge unsigned
  // number.
  if (at < 0 || fstat(fileno(fh), &st) != 0 || st.st_size < at) return 0;
  return static_cast<uint64_t>(st.st_size - at);
}

// Most significant byte first, whatever the host's order: 0x01020304 becomes 01 02 03 04.
// nzif_list_retrieve puts a tag together in the same order.
void nzif_put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The certificate type code stored with a certificate: 1 "X.509v1",
// 2 "X.509v3".
uint32_t nzif_cert_code(const nzcertctx *cert) {
  return cert->type_nzcertctx == 1 ? NZDC_X509V1 : NZDC_X509V3;
}

// Writes a certificate as an entry of subject name, type code and DER.
nzerror nzif_write_cert(nzctx *ctx, FILE **fh, nzcertctx *cert, const uint8_t *der, uint32_t len) {
  const nzuserinfo *subject = cert->subject_nzcertctx;
  // A certificate without a subject is still stored, with an empty name, so that the entry keeps
  // the three fields its reader expects.
  const uint32_t namelen = subject != nullptr ? subject->name_nzuserinfo.len_nzstring : 0;
  const char *name = subject != nullptr ? subject->name_nzuserinfo.text_nzstring : "";
  uint8_t code[4];
  nzif_put32(code, nzif_cert_code(cert));
  // The number before the fields counts the arguments that follow, two for each field: a length
  // and its bytes. Three fields give 6. The reading call takes a capacity, a buffer and a length
  // for each field, so the same entry is read with 9.
  return nzdfwe_write_entry(ctx, fh, 6, namelen, name, uint32_t{4}, code, len, der) == NZERROR_OK
             ? NZERROR_OK
             : NZERROR_OBJECT_STORE_FAILED;
}

// Rows 3 and 5: one private-key record.
nzerror nzif_key_store(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  if (records == nullptr || records->count_nzirrecl == 0 || records->records_nzirrecl == nullptr)
    return nzif_stored(m, NZERROR_RIO_RECORD);
  if (m == nullptr) return NZERROR_RIO_RETRIEVE;
  FILE **fh = nzif_stream(m);
  if (fh == nullptr) return nzif_stored(m, NZERROR_FILE_CLOSE_FAILED);
  // Just the first record is stored, whatever the count says.
  const auto *key = static_cast<const nzprivkey *>(records->records_nzirrecl);
  return nzif_stored(m, nzdfwe_write_entry(ctx, fh, 4, key->owner_nzprivkey.len_nzstring,
                                            key->owner_nzprivkey.text_nzstring,
                                            key->derlen_nzprivkey, key->der_nzprivkey));
}

nzerror nzif_key_retrieve(nzctx *ctx, nzdpmctx *m, nzirrecl *records, uint32_t filekind) {
  nzerror st = nzif_clear(records);
  if (st != NZERROR_OK) return st;
  st = nzif_rewind(ctx, m, filekind);
  if (st != NZERROR_OK) return st;
  // Both buffers are on the heap: the key bytes are wiped before they go.
  auto *owner = static_cast<char *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  auto *der = owner != nullptr ? static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st))
                               : nullptr;
  uint32_t ownerlen = 0, derlen = 0;
  nzprivkey *key = nullptr;
  // The capacities passed here are the sizes of the two buffers, so they must change together with
  // the allocations above.
  if (st == NZERROR_OK &&
      nzdfre_read_entry(ctx, nzif_stream(m), 6, NZIF_FIELD_MAX, owner, &ownerlen, NZIF_FIELD_MAX,
                        der, &derlen) != NZERROR_OK)
    st = NZERROR_OBJECT_GET_FAILED;
  if (st == NZERROR_OK) st = nzdkcvk_create_privatekey(ctx, &key);
  // An empty field is not an error: the key is then returned without that value set.
  if (st == NZERROR_OK && derlen != 0) st = nzdksvber_set_privatekey_BER(ctx, key, der, derlen);
  if (st == NZERROR_OK && ownerlen != 0) st = nzstr_alloc(ctx, &key->owner_nzprivkey, owner, ownerlen);
  // The whole buffer is wiped and not just derlen bytes, because a read that failed part way may
  // have left key bytes without a usable length.
  if (der != nullptr) nzk_wipe(der, NZIF_FIELD_MAX);
  nzumfree(ctx, reinterpret_cast<void **>(&der));
  nzumfree(ctx, reinterpret_cast<void **>(&owner));
  // A key that was created but not completely filled is destroyed, so the caller gets a whole key
  // or an empty list.
  if (st != NZERROR_OK) {
    (void)nzdkdvk_destroy_privatekey(ctx, &key);
    return st;
  }
  records->count_nzirrecl = 1;
  records->records_nzirrecl = key;
  return NZERROR_OK;
}

// Rows 4 and 6: a bare count, then one entry per certificate.
nzerror nzif_trust_store(nzctx *ctx, nzdpmctx *m, nzirrecl *records, bool encrypted) {
  if (records == nullptr || records->count_nzirrecl == 0 || records->records_nzirrecl == nullptr)
    return nzif_stored(m, NZERROR_RIO_RECORD);
  if (m == nullptr) return NZERROR_RIO_STORE;
  FILE **fh = nzif_stream(m);
  if (fh == nullptr) return nzif_stored(m, NZERROR_FILE_CLOSE_FAILED);
  const auto *list = static_cast<const nzdttlst *>(records->records_nzirrecl);
  if (list->count_nzdttlst != 0 && list->certs_nzdttlst == nullptr)
    return nzif_stored(m, NZERROR_RIO_RECORD);
  // The count goes first so that the reader can size its list. If a later certificate fails, the
  // file promises more entries than it holds; the mark set by nzif_stored is what keeps a
  // replacing open from putting such a file in place.
  if (nzdfwc_write_count(ctx, fh, list->count_nzdttlst) != NZERROR_OK)
    return nzif_stored(m, NZERROR_OBJECT_STORE_FAILED);
  nzerror st = NZERROR_OK;
  // The encrypted row writes bytes the certificate already holds and needs no buffer. The clear
  // row encodes every certificate into this one.
  auto *der = encrypted ? nullptr : static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  for (uint32_t i = 0; i < list->count_nzdttlst && st == NZERROR_OK; ++i) {
    nzcertctx *cert = list->certs_nzdttlst[i];
    if (cert == nullptr) {
      st = NZERROR_RIO_RECORD;
    } else if (encrypted) {
      if (nzdfwe_write_entry(ctx, fh, 2, cert->encderlen_nzcertctx, cert->encder_nzcertctx) !=
          NZERROR_OK)
        st = NZERROR_OBJECT_STORE_FAILED;
    } else {
      uint32_t len = 0;
      st = nzdcgb_get_ber(ctx, cert, der, NZIF_FIELD_MAX, &len);
      // A reader takes trust points into buffers of this size only.
      if (st == NZERROR_OK && len > NZIF_TRUST_DER_MAX) st = NZERROR_RIO_RETRIEVE;
      if (st == NZERROR_OK) st = nzif_write_cert(ctx, fh, cert, der, len);
    }
  }
  nzumfree(ctx, reinterpret_cast<void **>(&der));
  return nzif_stored(m, st);
}

nzerror nzif_trust_retrieve(nzctx *ctx, nzdpmctx *m, nzirrecl *records, bool encrypted) {
  nzerror st = nzif_clear(records);
  if (st != NZERROR_OK) return st;
  st = nzif_rewind(ctx, m, encrypted ? NZDF_KIND_ETRUST : NZDF_KIND_TRUST);
  if (st != NZERROR_OK) return st;
  FILE **fh = nzif_stream(m);
  uint32_t count = 0;
  if (nzdfrc_read_count(ctx, fh, &count) != NZERROR_OK) return NZERROR_RIO_RETRIEVE;
  // Every entry takes at least its word count and one length per field: a
  // count the rest of the file cannot hold is refused before any list.
  const uint64_t least = encrypted ? 8 : 16;
  // Multiplied in 64 bits, so that no 32-bit count can wrap. An encrypted entry takes at least 4 +
  // 4 = 8 bytes and a clear one 4 + 3 * 4 = 16. Three clear certificates thus need 48 bytes, and
  // with 40 left the count is refused.
  if (uint64_t{count} * least > nzif_remaining(*fh)) return NZERROR_RIO_RETRIEVE;
  nzdttlst *list = nullptr;
  st = nzdttct_create_trustpts(ctx, &list, count);
  auto *name = st == NZERROR_OK ? static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st))
                                : nullptr;
  for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i) {
    nzcertctx *cert = list->certs_nzdttlst[i];
    // Allocated anew for each entry, because the encrypted row gives the buffer away to its
    // certificate.
    auto *der = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_TRUST_DER_MAX, &st));
    if (der == nullptr) break;
    uint32_t len = 0, namelen = 0, codelen = 0;
    uint8_t code[4];
    const nzerror rd =
        encrypted ? nzdfre_read_entry(ctx, fh, 3, NZIF_TRUST_DER_MAX, der, &len)
                  : nzdfre_read_entry(ctx, fh, 9, NZIF_FIELD_MAX, name, &namelen, uint32_t{4},
                                      code, &codelen, NZIF_TRUST_DER_MAX, der, &len);
    if (rd != NZERROR_OK) {
      st = NZERROR_RIO_RETRIEVE;
    } else if (encrypted) {
      // The encrypted DER stays with its certificate until a password opens it.
      cert->encder_nzcertctx = der;
      cert->encderlen_nzcertctx = len;
      // The certificate owns the bytes now; clearing the local keeps the free below from releasing
      // them.
      der = nullptr;
    } else {
      // The certificate is rebuilt from its DER alone. The name and type code were read only
      // because they stand before it in the entry.
      st = nzddrdc_DER_to_cert(ctx, der, len, cert);
    }
    nzumfree(ctx, reinterpret_cast<void **>(&der));
  }
  nzumfree(ctx, reinterpret_cast<void **>(&name));
  // One bad entry fails the whole retrieve, and the certificates already read go with the list.
  if (st != NZERROR_OK) {
    (void)nzdttft_free_trustpts(ctx, &list);
    return st;
  }
  // The whole list counts as one record, however many certificates it has, which is the form
  // nzif_trust_store takes.
  records->count_nzirrecl = 1;
  records->records_nzirrecl = list;
  return NZERROR_OK;
}

// Rows 1 and 2: entries read until one fails, at most NZIF_LIST_MAX kept.
nzerror nzif_list_retrieve(nzctx *ctx, nzdpmctx *m, const nzikcd *key, nzirrecl *records,
                           bool wallet) {
  nzerror st = nzif_clear(records);
  if (st != NZERROR_OK) return st;
  // Wallet entries are selected by tag, so a key descriptor is required; certificate requests are
  // read without one.
  if (wallet && key == nullptr) return NZERROR_RIO_RETRIEVE;
  st = nzif_rewind(ctx, m, wallet ? NZDF_KIND_WALLET : NZDF_KIND_CERTREQ);
  if (st != NZERROR_OK) return st;
  FILE **fh = nzif_stream(m);
  const size_t recsize = wallet ? sizeof(nzifwent) : sizeof(nzdccertreq);
  // These files hold no count, so room for the longest list is taken at once. The records lie in
  // one block, and each has its own allocation for its bytes.
  auto *recs = static_cast<uint8_t *>(nzumalloc(ctx, recsize * NZIF_LIST_MAX, &st));
  auto *buf = recs != nullptr ? static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st))
                              : nullptr;
  if (st != NZERROR_OK) {
    nzumfree(ctx, reinterpret_cast<void **>(&recs));
    return st;
  }
  // The loop sets only some fields of a record; the rest must read as zero or null for whoever
  // uses the list.
  memset(recs, 0, recsize * NZIF_LIST_MAX);
  uint32_t kept = 0;
  while (kept < NZIF_LIST_MAX) {
    uint8_t tagbytes[4];
    uint32_t taglen = 0, len = 0;
    const nzerror rd =
        wallet ? nzdfre_read_entry(ctx, fh, 6, uint32_t{4}, tagbytes, &taglen, NZIF_FIELD_MAX,
                                   buf, &len)
               : nzdfre_read_entry(ctx, fh, 3, NZIF_FIELD_MAX, buf, &len);
    // The end of the file and an unreadable entry look the same here: either one ends the list,
    // and the entries read before it are still returned.
    if (rd != NZERROR_OK) break;
    uint32_t tag = 0;
    if (wallet) {
      // A tag of another length would leave part of tagbytes unset. The stream has already moved
      // past the entry, so continue goes on to the next one without using up a place in the list.
      if (taglen != 4) continue;
      tag = static_cast<uint32_t>(tagbytes[0]) << 24 | static_cast<uint32_t>(tagbytes[1]) << 16 |
            static_cast<uint32_t>(tagbytes[2]) << 8 | tagbytes[3];
      if (!nzifwcmk_check_match_kd(ctx, key, tag)) continue;
    }
    // At least one byte is requested, so an empty entry still gets a pointer of its own and null
    // means only that the allocation failed.
    uint8_t *copy = static_cast<uint8_t *>(nzumalloc(ctx, len != 0 ? len : 1, &st));
    if (copy == nullptr) break;
    if (len != 0) memcpy(copy, buf, len);
    if (wallet) {
      auto &e = reinterpret_cast<nzifwent *>(recs)[kept];
      e.tag_nzifwent = tag;
      e.len_nzifwent = len;
      e.bytes_nzifwent = copy;
    } else {
      auto &r = reinterpret_cast<nzdccertreq *>(recs)[kept];
      r.der_nzdccertreq = copy;
      r.derlen_nzdccertreq = len;
    }
    // Raised only after the record is complete, so the cleanup below walks records that all own
    // their bytes.
    ++kept;
  }
  // The buffer still holds bytes from wallet entries, possibly ones whose tag did not match, so it
  // is wiped before it is freed.
  if (wallet) nzk_wipe(buf, NZIF_FIELD_MAX);
  nzumfree(ctx, reinterpret_cast<void **>(&buf));
  // Finding nothing is not an error: st is still NZERROR_OK then, and the list stays empty as
  // nzif_clear left it.
  if (st != NZERROR_OK || kept == 0) {
    for (uint32_t i = 0; i < kept; ++i) {
      // The array has one of two record types, so the address of the bytes must be taken through
      // the right one.
      void **bytes = wallet ? reinterpret_cast<void **>(
                                  &reinterpret_cast<nzifwent *>(recs)[i].bytes_nzifwent)
                            : reinterpret_cast<void **>(
                                  &reinterpret_cast<nzdccertreq *>(recs)[i].der_nzdccertreq);
      nzumfree(ctx, bytes);
    }
    nzumfree(ctx, reinterpret_cast<void **>(&recs));
    return st;
  }
  records->count_nzirrecl = kept;
  records->records_nzirrecl = recs;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

nzerror nzifcopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_CERT); }
nzerror nzifwopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_WALLET); }
nzerror nzifropen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_CERTREQ); }
nzerror nzifkeopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_ENCKEY); }
nzerror nziftopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_TRUST); }
nzerror nzifkcopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_CLEARKEY); }
nzerror nzifteopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, NZDF_KIND_ETRUST); }
// Kind 0 writes no header, so this row's file holds only the stored bytes.
nzerror nzifgopen(nzctx *ctx, nzdpmctx *m) { return nzif_open(ctx, m, 0); }

nzerror nzifcclose(nzctx *ctx, nzdpmctx *m) {
  nzifstate *s = nzif_state(m);
  if (s == nullptr || s->fh == nullptr) return NZERROR_FILE_CLOSE_FAILED;
  // A new file reaches the disk before it replaces the old one.
  const bool flushed = !s->replace || (fflush(s->fh) == 0 && fsync(fileno(s->fh)) == 0);
  // The stream is closed even when the flush failed, and before the rename, so that a late write
  // error reported by the close still keeps the old file in place.
  nzerror st = nzdfc_close(ctx, &s->fh);
  if (s->replace) {
    if (st == NZERROR_OK && flushed && !s->failed) {
      if (rename(s->temp, s->target) != 0) st = NZERROR_FILE_CLOSE_FAILED;
    } else if (st == NZERROR_OK && !flushed) {
      st = NZERROR_FILE_CLOSE_FAILED;
    }
    // After a failed store the close itself can still return NZERROR_OK: the store has already
    // reported the error, and here the new file is only dropped while the target stays as it was.
    if (st != NZERROR_OK || s->failed) unlink(s->temp);
  }
  nzumfree(ctx, &m->mctx_nzdpmctx);
  return st;
}

// Stores write to the stream directly, so there is nothing left for an update to do.
nzerror nzifcupdate(nzctx *, nzdpmctx *) { return NZERROR_OK; }

nzerror nzifcstore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  if (records == nullptr || records->count_nzirrecl == 0 || records->records_nzirrecl == nullptr)
    return nzif_stored(m, NZERROR_RIO_RECORD);
  auto *cert = static_cast<nzcertctx *>(records->records_nzirrecl);
  nzerror st = NZERROR_OK;
  auto *der = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  if (der == nullptr) return nzif_stored(m, st);
  uint32_t len = 0;
  // The certificate is encoded before the source is looked at, so an encoding error is reported
  // ahead of a missing source or stream.
  st = nzdcgb_get_ber(ctx, cert, der, NZIF_FIELD_MAX, &len);
  if (st == NZERROR_OK && m == nullptr) st = NZERROR_RIO_STORE;
  if (st == NZERROR_OK && nzif_stream(m) == nullptr) st = NZERROR_FILE_CLOSE_FAILED;
  if (st == NZERROR_OK) st = nzif_write_cert(ctx, nzif_stream(m), cert, der, len);
  nzumfree(ctx, reinterpret_cast<void **>(&der));
  return nzif_stored(m, st);
}

nzerror nzifcretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *, nzirrecl *records) {
  nzerror st = nzif_clear(records);
  if (st != NZERROR_OK) return st;
  st = nzif_rewind(ctx, m, NZDF_KIND_CERT);
  if (st != NZERROR_OK) return st;
  auto *name = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  auto *der = name != nullptr ? static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st))
                              : nullptr;
  uint8_t code[4];
  uint32_t namelen = 0, codelen = 0, len = 0;
  nzcertctx *cert = nullptr;
  // The nine arguments match the three fields nzif_write_cert wrote. Name and type code are
  // dropped afterwards, as the DER carries the certificate.
  if (st == NZERROR_OK &&
      nzdfre_read_entry(ctx, nzif_stream(m), 9, NZIF_FIELD_MAX, name, &namelen, uint32_t{4}, code,
                        &codelen, NZIF_FIELD_MAX, der, &len) != NZERROR_OK)
    st = NZERROR_RIO_RETRIEVE;
  if (st == NZERROR_OK) st = nzdcccx_create_certctx(ctx, &cert);
  if (st == NZERROR_OK) st = nzddrdc_DER_to_cert(ctx, der, len, cert);
  nzumfree(ctx, reinterpret_cast<void **>(&der));
  nzumfree(ctx, reinterpret_cast<void **>(&name));
  if (st != NZERROR_OK) {
    (void)nzdcfcx_free_cert_ctx(ctx, &cert);
    return st;
  }
  records->count_nzirrecl = 1;
  records->records_nzirrecl = cert;
  return NZERROR_OK;
}

nzerror nzifwstore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  FILE **fh = nullptr;
  const nzerror pre = nzif_list_store_checks(m, records, &fh);
  if (pre != NZERROR_OK) return pre;
  const auto *e = static_cast<const nzifwent *>(records->records_nzirrecl);
  nzerror st = NZERROR_OK;
  // Stops at the first entry that fails. An empty list passes the checks above, writes nothing and
  // returns NZERROR_OK.
  for (uint32_t i = 0; i < records->count_nzirrecl && st == NZERROR_OK; ++i) {
    uint8_t tag[4];
    // The tag is stored in a fixed byte order, so a wallet file reads the same on any host.
    nzif_put32(tag, e[i].tag_nzifwent);
    st = nzdfwe_write_entry(ctx, fh, 4, uint32_t{4}, tag, e[i].len_nzifwent, e[i].bytes_nzifwent);
  }
  return nzif_stored(m, st);
}

nzerror nzifwretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *key, nzirrecl *records) {
  return nzif_list_retrieve(ctx, m, key, records, true);
}

nzerror nzifrstore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  FILE **fh = nullptr;
  const nzerror pre = nzif_list_store_checks(m, records, &fh);
  if (pre != NZERROR_OK) return pre;
  const auto *r = static_cast<const nzdccertreq *>(records->records_nzirrecl);
  nzerror st = NZERROR_OK;
  for (uint32_t i = 0; i < records->count_nzirrecl && st == NZERROR_OK; ++i)
    st = nzdfwe_write_entry(ctx, fh, 2, r[i].derlen_nzdccertreq, r[i].der_nzdccertreq);
  return nzif_stored(m, st);
}

nzerror nzifrretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *key, nzirrecl *records) {
  return nzif_list_retrieve(ctx, m, key, records, false);
}

nzerror nzifkestore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  return nzif_key_store(ctx, m, records);
}
nzerror nzifkeretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *, nzirrecl *records) {
  // Both key rows share one entry layout; the file kind in the header is what tells an
  // encrypted-key file from a clear one.
  return nzif_key_retrieve(ctx, m, records, NZDF_KIND_ENCKEY);
}
nzerror nzifkcstore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  return nzif_key_store(ctx, m, records);
}
nzerror nzifkcretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *, nzirrecl *records) {
  return nzif_key_retrieve(ctx, m, records, NZDF_KIND_CLEARKEY);
}
nzerror nziftstore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  return nzif_trust_store(ctx, m, records, false);
}
nzerror nziftretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *, nzirrecl *records) {
  return nzif_trust_retrieve(ctx, m, records, false);
}
nzerror nziftestore(nzctx *ctx, nzdpmctx *m, nzirrecl *records) {
  // True selects entries of one field, the encrypted DER; false, as in nziftstore, selects name,
  // type code and DER. The retrieve must pass the same value as the store.
  return nzif_trust_store(ctx, m, records, true);
}
nzerror nzifteretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *, nzirrecl *records) {
  return nzif_trust_retrieve(ctx, m, records, true);
}

// Writes the items one after another without lengths, so their boundaries are lost: items of 3 and
// 5 bytes come back from nzifgretrieve as one item of 8.
nzerror nzifgstore(nzctx *, nzdpmctx *m, nzirrecl *records) {
  FILE **fh = nullptr;
  const nzerror pre = nzif_list_store_checks(m, records, &fh);
  if (pre != NZERROR_OK) return pre;
  const auto *b = static_cast<const nzifbytes *>(records->records_nzirrecl);
  for (uint32_t i = 0; i < records->count_nzirrecl; ++i) {
    // Skipped before the pointer is tested, so an empty item may have a null pointer.
    if (b[i].len_nzifbytes == 0) continue;
    // A failing write ends the store and is reported as the other rows do.
    if (b[i].bytes_nzifbytes == nullptr ||
        fwrite(b[i].bytes_nzifbytes, 1, b[i].len_nzifbytes, *fh) != b[i].len_nzifbytes)
      return nzif_stored(m, NZERROR_OBJECT_STORE_FAILED);
  }
  return NZERROR_OK;
}

nzerror nzifgretrieve(nzctx *ctx, nzdpmctx *m, nzikcd *, nzirrecl *records) {
  nzerror st = nzif_clear(records);
  if (st != NZERROR_OK) return st;
  st = nzif_rewind(ctx, m, 0);
  if (st != NZERROR_OK) return st;
  auto *buf = static_cast<uint8_t *>(nzumalloc(ctx, NZIF_FIELD_MAX, &st));
  if (buf == nullptr) return st;
  // A single read of at most NZIF_FIELD_MAX bytes; what a longer file holds beyond that is not
  // returned.
  const size_t n = fread(buf, 1, NZIF_FIELD_MAX, *nzif_stream(m));
  // Zero bytes mean an empty file or a read error, and ferror tells them apart. An empty file is a
  // success with an empty list.
  if (n == 0) {
    nzumfree(ctx, reinterpret_cast<void **>(&buf));
    return ferror(*nzif_stream(m)) ? NZERROR_RIO_RETRIEVE : NZERROR_OK;
  }
  auto *rec = static_cast<nzifbytes *>(nzumalloc(ctx, sizeof(nzifbytes), &st));
  if (rec == nullptr) {
    nzumfree(ctx, reinterpret_cast<void **>(&buf));
    return st;
  }
  // The read buffer itself becomes the record's bytes, so it is not freed here. Only the first n
  // bytes of it are meaningful.
  rec->bytes_nzifbytes = buf;
  rec->len_nzifbytes = static_cast<uint32_t>(n);
  records->count_nzirrecl = 1;
  records->records_nzirrecl = rec;
  return NZERROR_OK;
}

int32_t nzifwcmk_check_match_kd(nzctx *, const nzikcd *key, uint32_t tag) {
  if (key == nullptr) return 0;
  // Every field has to be a wallet tag equal to the entry's, and a single field of another kind
  // rejects it. A descriptor without fields matches every tag.
  for (uint32_t i = 0; i < key->count_nzikcd; ++i) {
    const nzikfld &f = key->fields_nzikcd[i];
    if (f.kind_nzikfld != NZIK_WALLET_TAG || f.len_nzikfld < 4 || f.bytes_nzikfld == nullptr)
      return 0;
    uint32_t want = 0;
    // Copied with memcpy because the bytes need not be aligned. The field holds the tag in the
    // host's byte order, unlike the file, where the most significant byte comes first.
    memcpy(&want, f.bytes_nzikfld, sizeof want);
    if (want != tag) return 0;
  }
  return 1;
}

// Every certificate request matches, in line with nzif_list_retrieve, which keeps requests without
// asking for a match.
int32_t nzifrcmk_check_match_kd(nzctx *, const nzikcd *) { return 1; }

}  // extern "C"
