// Saving, freeing and re-attaching a connection's authentication context
// belong to the requests on a negotiated connection, which are not built
// yet: nothing is saved, and setting user information or type is not
// supported.
#include "network/security/authentication/authentication.h"

#include "network/security/services/services.h"

extern "C" {

int32_t nau_scx(nactx *, naallocf, nafreef, void *, nactx *, uint32_t *out_saved) {
  *out_saved = 0;
  return 0;
}

int32_t nau_fcx(nactx *, nafreef, void *, nactx *) { return 0; }

int32_t nau_sui(nactx *) { return NAE_NOT_SUPPORTED; }

int32_t nau_sut(nactx *) { return NAE_NOT_SUPPORTED; }

}  // extern "C"
