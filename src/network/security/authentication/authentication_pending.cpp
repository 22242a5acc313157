// The authentication row before the service is built: no connection ever
// gets an authentication context, and what would need one fails with
// 12630 rather than pretending to authenticate.
#include "network/security/authentication/authentication.h"

#include "network/security/services/services.h"

extern "C" {

int32_t nau_gin(nagbl *) { return 0; }

int32_t nau_gtm(nagbl *) { return 0; }

int32_t nau_ini(nactx *, uint32_t *active, uint32_t *required) {
  *active = 0;
  *required = 0;
  return 0;
}

int32_t nau_info(nactx *, naversion *ver) {
  ver->release_naversion = 0;
  ver->status_naversion = 0;
  return 0;
}

int32_t nau_adi(nactx *, const char **name, uint32_t *namelen, naversion *ver) {
  *name = nullptr;
  *namelen = 0;
  ver->release_naversion = 0;
  ver->status_naversion = 0;
  return 0;
}

int32_t nau_ccn(nactx *, uint32_t *done) {
  *done = 0;
  return NAE_NOT_SUPPORTED;
}

int32_t nau_scn(nactx *, uint32_t *done) {
  *done = 0;
  return NAE_NOT_SUPPORTED;
}

int32_t nau_cco(nactx *) { return 0; }

int32_t nau_scx(nactx *, naallocf, nafreef, void *, nactx *, uint32_t *out_saved) {
  *out_saved = 0;
  return 0;
}

int32_t nau_fcx(nactx *, nafreef, void *, nactx *) { return 0; }

int32_t nau_sui(nactx *) { return NAE_NOT_SUPPORTED; }

int32_t nau_sut(nactx *) { return NAE_NOT_SUPPORTED; }

int32_t nau_dis(nactx *) { return 1; }

}  // extern "C"
