// The two kinds of crypto service: their parameters and tables, the calls
// into their drivers, and the small helpers both services share.
#include <stdlib.h>
#include <string.h>

#include "network/security/crypto/crypto_internal.h"

extern "C" {

// Lets one set of negotiation and hook code serve both encryption and checksumming. The
// dispatchers read a kind's checksum flag to pick naecta or naeeta, then call the entry at the
// context's driver index. That index must come from a successful naeindx, since the placeholder
// entry's calls are null.
const uint8_t naekeymat[NAE_KEYMAT_LEN] = {'k', 'n', 'o', 'w', 'n', '-', 'a', 'n', 's', 'w',
                                           'e', 'r', ' ', 'm', 'a', 't', 'e', 'r', 'i', 'a'};

// Linear search, first match wins; *index stays untouched on failure. The index is narrowed to 8
// bits, so at most 256 names can be told apart. With a count of 0 even id 0 yields 12649, because
// the placeholder is not searched.
int32_t naeindx(uint8_t id, uint8_t *index, const naename *names, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (names[i].id_naename == id) {
      *index = static_cast<uint8_t>(i);
      return 0;
    }
  }
  return NAE_UNKNOWN_ALGORITHM;
}

}  // extern "C"

const naekind naekenc = {
    NA_SVC_ENCRYPTION,
    "encryption",
    {"WIRLEX.ENCRYPTION_CLIENT", "WIRLEX.ENCRYPTION_SERVER"},
    {"WIRLEX.ENCRYPTION_TYPES_CLIENT", "WIRLEX.ENCRYPTION_TYPES_SERVER"},
    naeetn,
    &naeetc,
    naeeti,
    0,
};

const naekind naekck = {
    NA_SVC_CHECKSUM,
    "crypto-checksumming",
    {"WIRLEX.CRYPTO_CHECKSUM_CLIENT", "WIRLEX.CRYPTO_CHECKSUM_SERVER"},
    {"WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT", "WIRLEX.CRYPTO_CHECKSUM_TYPES_SERVER"},
    naectn,
    &naectc,
    naecti,
    1,
};

// Returns the slot's address rather than its content, so a caller can store or clear the context
// through it.
naescx **naeslot(const naekind *k, nactx *ctx) {
  void **slot = k->checksum_naekind ? &ctx->cksum_nactx : &ctx->encr_nactx;
  return reinterpret_cast<naescx **>(slot);
}

int32_t naedinit(const naekind *k, naescx *cx) {
  if (!k->checksum_naekind) return naeeta[cx->index_naescx].init(cx);
  const naecdrv &d = naecta[cx->index_naescx];
  int32_t err = d.init(cx);
  // Taken only after a successful init; the hooks use this length to place the checksum behind the
  // data and to strip it again.
  if (err == 0) cx->cklen_naescx = d.length();
  return err;
}

void naedterm(const naekind *k, naescx *cx) {
  if (k->checksum_naekind)
    naecta[cx->index_naescx].term(cx);
  else
    naeeta[cx->index_naescx].term(cx);
}

int32_t naedsetkey(const naekind *k, naescx *cx) {
  return k->checksum_naekind ? naecta[cx->index_naescx].setkey(cx)
                             : naeeta[cx->index_naescx].setkey(cx);
}

void naedrekey(const naekind *k, naescx *cx) {
  if (k->checksum_naekind)
    naecta[cx->index_naescx].rekey(cx);
  else
    naeeta[cx->index_naescx].rekey(cx);
}

void naedinfo(const naekind *k, naescx *cx, naversion *out) {
  if (k->checksum_naekind)
    naecta[cx->index_naescx].info(cx, out);
  else
    naeeta[cx->index_naescx].info(cx, out);
}

void naefree(void *p) { free(p); }

void naefreeshared(naeshared *sh) {
  if (sh == nullptr) return;
  // Both sides hold heap copies of everything the record points to.
  naefree(sh->keymat_naeshared);
  // The two values are reached through the parameter block, so they must be freed before it.
  if (sh->dh_naeshared != nullptr) {
    naefree(sh->dh_naeshared->first_naedhparm);
    naefree(sh->dh_naeshared->second_naedhparm);
    naefree(sh->dh_naeshared);
  }
  naefree(sh->pubval_naeshared);
  naefree(sh->key_naeshared);
  memset(sh, 0, sizeof *sh);
  naefree(sh);
}

