// The in-memory certificate database the kit looks certificates and private
// keys up in while it signs.
#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/kitcb/kit_callbacks.h"

namespace {

// Keeps certificates and key pairs in fixed arrays of slots and finds them again by a linear
// search for equal bytes. nzduckd_initdb fills the callback record and allocates the database; the
// callbacks get that database as their handle, while the toolkit-side functions reach the same one
// through the context with nzduck_db. Names, serial numbers and keys are copied in, but
// certificate objects are held by pointer only. Entries are only appended, so where a search takes
// one match it is the oldest. nzduckt_deinitdb releases the copies and then the database.
bool nzduck_equal(const uint8_t *a, uint32_t alen, const uint8_t *b, uint32_t blen) {
  // Two empty items are equal whatever their pointers, because nzduck_copy stores an empty item as
  // null; a search with length 0 therefore finds slots whose item is empty.
  return alen == blen && (alen == 0 || (a != nullptr && b != nullptr && memcmp(a, b, alen) == 0));
}

// A copy of len bytes in the database's context; an empty item is null.
bool nzduck_copy(nzctx *ctx, const uint8_t *src, uint32_t len, uint8_t **out) {
  *out = nullptr;
  // Success with a null result, so callers must go by the return value and not by the pointer.
  if (len == 0) return true;
  if (src == nullptr) return false;
  nzerror st = NZERROR_OK;
  *out = static_cast<uint8_t *>(nzumalloc(ctx, len, &st));
  if (*out == nullptr) return false;
  memcpy(*out, src, len);
  return true;
}

void nzduck_free_key(nzctx *ctx, nzduckkey *k) {
  // The wipe has to come before the free and needs the stored length. When nzduck_store_key fails,
  // that length is still 0, but the private copy is then null as well, as it is the last one made.
  if (k->priv_nzduckkey != nullptr) nzk_wipe(k->priv_nzduckkey, k->privlen_nzduckkey);
  nzumfree(ctx, reinterpret_cast<void **>(&k->pub_nzduckkey));
  nzumfree(ctx, reinterpret_cast<void **>(&k->priv_nzduckkey));
  // Clearing the slot leaves no stale pointer or length behind, so the next insert can use it
  // after a failed one.
  memset(k, 0, sizeof *k);
}

void nzduck_free_cert(nzctx *ctx, nzduckcert *c) {
  nzumfree(ctx, reinterpret_cast<void **>(&c->issuer_nzduckcert));
  nzumfree(ctx, reinterpret_cast<void **>(&c->serial_nzduckcert));
  nzumfree(ctx, reinterpret_cast<void **>(&c->subject_nzduckcert));
  // The certificate object is not freed, only forgotten with the rest of the slot.
  memset(c, 0, sizeof *c);
}

// Copies a key pair into the next slot; NZDUCK_NOMEM when the database is
// full or a copy fails (nothing kept then).
int32_t nzduck_store_key(nzduckdb *db, const uint8_t *pub, uint32_t publen, const uint8_t *priv,
                         uint32_t privlen) {
  // The count is also the index of the next free slot: with 4 keys stored the new one goes to slot
  // 4, and with 5 the database is full. Duplicates are not looked for; a second pair with the same
  // public key takes a slot but is not reached by the searches.
  if (db->nkeys_nzduckdb >= NZDUCK_SLOTS) return NZDUCK_NOMEM;
  nzduckkey *k = &db->keys_nzduckdb[db->nkeys_nzduckdb];
  if (!nzduck_copy(db->ctx_nzduckdb, pub, publen, &k->pub_nzduckkey) ||
      !nzduck_copy(db->ctx_nzduckdb, priv, privlen, &k->priv_nzduckkey)) {
    nzduck_free_key(db->ctx_nzduckdb, k);
    return NZDUCK_NOMEM;
  }
  k->publen_nzduckkey = publen;
  k->privlen_nzduckkey = privlen;
  // Counting comes last, so searches and nzduckt_deinitdb, which stop at the count, never see a
  // partly filled slot.
  ++db->nkeys_nzduckdb;
  return 0;
}

nzduckdb *nzduck_db(nzctx *ctx) {
  nzduckops *ops = nzddrtd_dbctx(ctx);
  return ops != nullptr ? ops->db_nzduckops : nullptr;
}

}  // namespace

extern "C" {

// Stores a certificate under its issuer, serial number and subject. The object itself comes from
// the first entry of the list and is not copied, so it must outlive its use through the database.
int32_t nzduck3_insertcert(const uint8_t *issuer, uint32_t issuerlen, const uint8_t *serial,
                           uint32_t seriallen, const uint8_t *subject, uint32_t subjectlen,
                           const nzklist *entry, void *handle) {
  auto *db = static_cast<nzduckdb *>(handle);
  if (db == nullptr) return NZDUCK_NOMEM;
  nzctx *ctx = db->ctx_nzduckdb;
  nzutr_entry(ctx, NZFN_DUCK3_INSERTCERT);
  void *cert = nullptr;
  uint32_t flags = 0;
  int32_t rc = nzk_list_get(entry, 0, &cert, &flags);
  // Two cases share this exit: a list error goes back to the kit as it is, while a hidden
  // certificate is skipped and reported as success, since rc is NZK_OK then.
  if (rc != NZK_OK || (flags & NZDUCK_HIDDEN) != 0) {
    nzutr_exit(ctx, NZFN_DUCK3_INSERTCERT, NZERROR_OK);
    return rc;
  }
  if (db->ncerts_nzduckdb >= NZDUCK_SLOTS) {
    nzutr_exit(ctx, NZFN_DUCK3_INSERTCERT, NZERROR_GENERIC);
    return NZDUCK_NOMEM;
  }
  nzduckcert *c = &db->certs_nzduckdb[db->ncerts_nzduckdb];
  if (!nzduck_copy(ctx, issuer, issuerlen, &c->issuer_nzduckcert) ||
      !nzduck_copy(ctx, serial, seriallen, &c->serial_nzduckcert) ||
      !nzduck_copy(ctx, subject, subjectlen, &c->subject_nzduckcert)) {
    // Frees whichever of the three copies were made; the others are still null.
    nzduck_free_cert(ctx, c);
    nzutr_exit(ctx, NZFN_DUCK3_INSERTCERT, NZERROR_NO_MEMORY);
    return NZDUCK_NOMEM;
  }
  c->issuerlen_nzduckcert = issuerlen;
  c->seriallen_nzduckcert = seriallen;
  c->subjectlen_nzduckcert = subjectlen;
  c->flags_nzduckcert = 0;
  c->cert_nzduckcert = cert;
  ++db->ncerts_nzduckdb;
  nzutr_exit(ctx, NZFN_DUCK3_INSERTCERT, NZERROR_OK);
  return 0;
}

// No revocation list is stored. The answer is only the status of fetching the first list entry.
int32_t nzduck4_insertcrl(const uint8_t *, uint32_t, const nzklist *entry, void *) {
  return nzk_list_get(entry, 0, nullptr, nullptr);
}

int32_t nzduck5_insertvkey(const uint8_t *pub, uint32_t publen, const uint8_t *priv,
                           uint32_t privlen, void *handle) {
  auto *db = static_cast<nzduckdb *>(handle);
  return db != nullptr ? nzduck_store_key(db, pub, publen, priv, privlen) : NZDUCK_NOMEM;
}

// Adds at most one certificate, the first whose issuer and serial number both match. Finding none
// is not an error: the result is 0 and the list stays as it was, so the caller has to look at the
// list.
int32_t nzduck6_certbyserial(nzklist *result, const uint8_t *issuer, uint32_t issuerlen,
                             const uint8_t *serial, uint32_t seriallen, void *handle) {
  auto *db = static_cast<nzduckdb *>(handle);
  if (db == nullptr) return 0;
  nzutr_entry(db->ctx_nzduckdb, NZFN_DUCK6_CERTBYSERIAL);
  int32_t rc = 0;
  for (uint32_t i = 0; i < db->ncerts_nzduckdb; ++i) {
    const nzduckcert &c = db->certs_nzduckdb[i];
    if (nzduck_equal(c.issuer_nzduckcert, c.issuerlen_nzduckcert, issuer, issuerlen) &&
        nzduck_equal(c.serial_nzduckcert, c.seriallen_nzduckcert, serial, seriallen)) {
      rc = nzk_list_add(result, c.cert_nzduckcert, c.flags_nzduckcert, NZK_LIST_REFERENCE);
      break;
    }
  }
  nzutr_exit(db->ctx_nzduckdb, NZFN_DUCK6_CERTBYSERIAL, rc == 0 ? NZERROR_OK : NZERROR_GENERIC);
  return rc;
}

int32_t nzduck7_certsbysubject(nzklist *result, const uint8_t *subject, uint32_t subjectlen,
                               void *handle) {
  auto *db = static_cast<nzduckdb *>(handle);
  if (db == nullptr) return 0;
  nzutr_entry(db->ctx_nzduckdb, NZFN_DUCK7_CERTSBYSUBJECT);
  int32_t rc = 0;
  // Different certificates can share a subject, so the search goes on after a match and ends early
  // only when adding to the list fails. Entries added before that stay in the list.
  for (uint32_t i = 0; i < db->ncerts_nzduckdb && rc == 0; ++i) {
    const nzduckcert &c = db->certs_nzduckdb[i];
    if (nzduck_equal(c.subject_nzduckcert, c.subjectlen_nzduckcert, subject, subjectlen))
      rc = nzk_list_add(result, c.cert_nzduckcert, c.flags_nzduckcert, NZK_LIST_REFERENCE);
  }
  nzutr_exit(db->ctx_nzduckdb, NZFN_DUCK7_CERTSBYSUBJECT, rc == 0 ? NZERROR_OK : NZERROR_GENERIC);
  return rc;
}

// Reports success without adding anything, which fits nzduck4_insertcrl keeping nothing.
int32_t nzduck8_crlbytime(nzklist *, const uint8_t *, uint32_t, uint32_t, void *) { return 0; }

int32_t nzduck9_selectvkey(uint8_t *buf, uint32_t size, uint32_t *len, const uint8_t *pub,
                           uint32_t publen, void *handle) {
  auto *db = static_cast<nzduckdb *>(handle);
  if (db == nullptr || len == nullptr) return NZDUCK_NOKEY;
  nzutr_entry(db->ctx_nzduckdb, NZFN_DUCK9_SELECTVKEY);
  int32_t rc = NZDUCK_NOKEY;
  for (uint32_t i = 0; i < db->nkeys_nzduckdb; ++i) {
    const nzduckkey &k = db->keys_nzduckdb[i];
    if (!nzduck_equal(k.pub_nzduckkey, k.publen_nzduckkey, pub, publen)) continue;
    // The length is left unset when the key does not fit, so the caller does not learn the size
    // needed. A 1200-byte key with size 1000 gives NZDUCK_NOMEM and nothing is written to buf.
    if (k.privlen_nzduckkey > size || (buf == nullptr && k.privlen_nzduckkey != 0)) {
      rc = NZDUCK_NOMEM;
    } else {
      if (k.privlen_nzduckkey != 0) memcpy(buf, k.priv_nzduckkey, k.privlen_nzduckkey);
      *len = k.privlen_nzduckkey;
      rc = 0;
    }
    break;
  }
  nzutr_exit(db->ctx_nzduckdb, NZFN_DUCK9_SELECTVKEY, rc == 0 ? NZERROR_OK : NZERROR_NO_ELEMENT);
  return rc;
}

nzerror nzduckd_initdb(nzctx *ctx, nzduckops *ops) {
  nzutr_entry(ctx, NZFN_DUCKD_INITDB);
  if (ops == nullptr) return nzutr_exit(ctx, NZFN_DUCKD_INITDB, NZERROR_GENERIC);
  // The callbacks are set before the allocation, so if that fails they are in place with a null
  // database, which each of them that uses the handle checks for.
  memset(ops, 0, sizeof *ops);
  ops->insertcert_nzduckops = nzduck3_insertcert;
  ops->insertcrl_nzduckops = nzduck4_insertcrl;
  ops->insertvkey_nzduckops = nzduck5_insertvkey;
  ops->certbyserial_nzduckops = nzduck6_certbyserial;
  ops->certsbysubject_nzduckops = nzduck7_certsbysubject;
  ops->crlbytime_nzduckops = nzduck8_crlbytime;
  ops->selectvkey_nzduckops = nzduck9_selectvkey;
  nzerror st = NZERROR_OK;
  auto *db = static_cast<nzduckdb *>(nzumalloc(ctx, sizeof(nzduckdb), &st));
  if (db != nullptr) {
    memset(db, 0, sizeof *db);
    db->ctx_nzduckdb = ctx;
    ops->db_nzduckops = db;
  }
  return nzutr_exit(ctx, NZFN_DUCKD_INITDB, st);
}

nzerror nzduckt_deinitdb(nzctx *ctx, nzduckops *ops) {
  if (ops == nullptr) return NZERROR_GENERIC;
  nzduckdb *db = ops->db_nzduckops;
  if (db == nullptr) return NZERROR_OK;
  // The kit's certificate objects are the kit's; only the copies go.
  for (uint32_t i = 0; i < db->nkeys_nzduckdb; ++i) nzduck_free_key(ctx, &db->keys_nzduckdb[i]);
  // The slots must be released before the database, since their pointers live inside it.
  for (uint32_t i = 0; i < db->ncerts_nzduckdb; ++i) nzduck_free_cert(ctx, &db->certs_nzduckdb[i]);
  return nzumfree(ctx, reinterpret_cast<void **>(&ops->db_nzduckops));
}

nzerror nzducka_addkey(nzctx *ctx, const nzpubkey *pub, const nzprivkey *priv) {
  nzutr_entry(ctx, NZFN_DUCKA_ADDKEY);
  nzduckdb *db = nzduck_db(ctx);
  nzerror st = NZERROR_GENERIC;
  if (db != nullptr && pub != nullptr && priv != nullptr &&
      nzduck_store_key(db, pub->der_nzpubkey, pub->derlen_nzpubkey, priv->der_nzprivkey,
                       priv->derlen_nzprivkey) == 0)
    st = NZERROR_OK;
  return nzutr_exit(ctx, NZFN_DUCKA_ADDKEY, st);
}

nzerror nzduck_find_privatekey(nzctx *ctx, const uint8_t *pub, uint32_t publen, nzprivkey *priv) {
  nzduckdb *db = nzduck_db(ctx);
  if (db == nullptr || priv == nullptr) return NZERROR_NO_ELEMENT;
  for (uint32_t i = 0; i < db->nkeys_nzduckdb; ++i) {
    const nzduckkey &k = db->keys_nzduckdb[i];
    if (!nzduck_equal(k.pub_nzduckkey, k.publen_nzduckkey, pub, publen)) continue;
    uint8_t *copy = nullptr;
    // The copy is made before the old key in the record is released, so running out of memory
    // leaves the record unchanged. The record's pointer must be null or come from the toolkit's
    // allocator, because it is freed next.
    if (!nzduck_copy(ctx, k.priv_nzduckkey, k.privlen_nzduckkey, &copy)) return NZERROR_NO_MEMORY;
    nzumfree(ctx, reinterpret_cast<void **>(&priv->der_nzprivkey));
    priv->der_nzprivkey = copy;
    priv->derlen_nzprivkey = k.privlen_nzduckkey;
    return NZERROR_OK;
  }
  return NZERROR_NO_ELEMENT;
}

// Reads the public key out of the certificate and uses its DER as the search key, so a match needs
// the same encoding as the one stored, byte for byte.
nzerror nzduckb_getvkey(nzctx *ctx, nzcertctx *cert, nzprivkey *priv) {
  nzpubkey pub = {};
  nzerror st = nzddrgu_getukey(ctx, cert, &pub);
  if (st == NZERROR_OK) st = nzduck_find_privatekey(ctx, pub.der_nzpubkey, pub.derlen_nzpubkey, priv);
  // Runs on failure too; pub starts zeroed, so the pointer is null if nothing was read.
  nzumfree(ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
  // A certificate whose key cannot be read has no key stored either.
  return st == NZERROR_GENERIC ? NZERROR_NO_ELEMENT : st;
}

nzerror nzduckv_get_privatekey(nzctx *ctx, uint8_t **out, uint32_t *len) {
  nzutr_entry(ctx, NZFN_DUCK9_SELECTVKEY);
  if (out == nullptr || len == nullptr)
    return nzutr_exit(ctx, NZFN_DUCK9_SELECTVKEY, NZERROR_INVALID_INPUT);
  *out = nullptr;
  nzduckdb *db = nzduck_db(ctx);
  // Takes the oldest key without comparing any public key, so it suits a database that holds a
  // single pair.
  const nzduckkey *k = db != nullptr && db->nkeys_nzduckdb != 0 ? &db->keys_nzduckdb[0] : nullptr;
  *len = k != nullptr ? k->privlen_nzduckkey : 0;
  nzerror st = NZERROR_OK;
  auto *copy = static_cast<uint8_t *>(nzumalloc(ctx, *len, &st));
  if (copy != nullptr) {
    memcpy(copy, k->priv_nzduckkey, *len);
    *out = copy;
  }
  return nzutr_exit(ctx, NZFN_DUCK9_SELECTVKEY, st);
}

}  // extern "C"
