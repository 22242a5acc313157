// Administration and certificate profiles: the issuer's identity and the
// settings of the certificates it issues.
#include <string.h>

#include "network/toolkit/names/user_identity.h"

namespace {

// The profile rows: the kit's signature-algorithm code and the version.
struct nzdu_profrow {
  uint32_t sigalg;
  uint32_t version;
};
constexpr nzdu_profrow kRows[NZDUUI_PROFILE_ROWS] = {
    {NZK_SIG_MD5_RSA, 0},  // MD5 with RSA
    {6, 0},
};

}  // namespace

extern "C" {

nzerror nzduuicp_create_prof(nzctx *ctx, nzdcprof **out, uint32_t row) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  // The row indexes kRows directly, so 2 and above must stop here.
  if (row >= NZDUUI_PROFILE_ROWS) return NZERROR_GENERIC;
  nzerror st = NZERROR_OK;
  auto *prof = static_cast<nzdcprof *>(nzumalloc(ctx, sizeof(nzdcprof), &st));
  if (prof == nullptr) return st;
  memset(prof, 0, sizeof *prof);
  prof->sigalg_nzdcprof = kRows[row].sigalg;
  prof->version_nzdcprof = kRows[row].version;
  *out = prof;
  return NZERROR_OK;
}

nzerror nzduuifp_free_prof(nzctx *ctx, nzdcprof **prof) {
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (prof == nullptr || *prof == nullptr) return NZERROR_OK;
  // The validity text is a separate allocation owned by the profile, so it goes first, while the
  // profile that points to it still exists.
  nzumfree(ctx, reinterpret_cast<void **>(&(*prof)->validity_nzdcprof.text_nzstring));
  return nzumfree(ctx, reinterpret_cast<void **>(prof));
}

nzerror nzduuica_create_adm(nzctx *ctx, nzduuiadm **out, uint32_t row) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (row >= NZDUUI_PROFILE_ROWS) return NZERROR_GENERIC;
  nzerror st = NZERROR_OK;
  auto *adm = static_cast<nzduuiadm *>(nzumalloc(ctx, sizeof(nzduuiadm), &st));
  if (adm == nullptr) return st;
  // The zeroing matters to the failure path below: when the identity cannot be made, the profile
  // pointer is still null and nzduuifp_free_prof passes over it.
  memset(adm, 0, sizeof *adm);
  st = nzduui1_create_ui(ctx, &adm->identity_nzduuiadm);
  if (st == NZERROR_OK) st = nzduuicp_create_prof(ctx, &adm->profile_nzduuiadm, row);
  if (st != NZERROR_OK) {
    // Frees whichever half was made and then the record; *out is still null at this point.
    nzduuifa_free_admprof(ctx, &adm);
    return st;
  }
  *out = adm;
  return NZERROR_OK;
}

// Takes the record apart from the inside out, since both halves are reached only through it.
// Destroying the identity also wipes a password stored in it.
nzerror nzduuifa_free_admprof(nzctx *ctx, nzduuiadm **rec) {
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (rec == nullptr || *rec == nullptr) return NZERROR_OK;
  nzduui2_destroy_ui(ctx, &(*rec)->identity_nzduuiadm);
  nzduuifp_free_prof(ctx, &(*rec)->profile_nzduuiadm);
  return nzumfree(ctx, reinterpret_cast<void **>(rec));
}

}  // extern "C"
