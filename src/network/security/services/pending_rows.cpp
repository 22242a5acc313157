// The encryption and checksum rows' operations until the services are
// wired into the table.
#include "network/security/services/pending_rows.h"

#include "network/security/services/services.h"

int32_t na_pending_init(nactx *, uint32_t *wanted, uint32_t *required) {
  *wanted = 0;
  *required = 0;
  return 0;
}

int32_t na_pending_info(nactx *, naversion *ver) {
  ver->release_naversion = 0;
  ver->status_naversion = 0;
  return 0;
}

int32_t na_pending_connect(nactx *, uint32_t *done) {
  *done = 0;
  return NAE_NOT_SUPPORTED;
}

int32_t na_pending_control(nactx *, int32_t, va_list) { return NAE_NOT_SUPPORTED; }

int32_t na_pending_disconnect(nactx *) { return 0; }
