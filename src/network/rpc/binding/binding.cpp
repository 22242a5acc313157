// Bindings, until the binding code lands: "RSLV" and "LIST" bindings are
// refused, nothing is resolved, and there is nothing of a resolution to
// release.
#include "network/rpc/binding/binding.h"

extern "C" {

uint32_t ncro_list_services(ncrogcx *, ncroscx **, const void *, ncrobcx *) {
  return NCRO_E_RESOLVE;
}

int32_t ncrorn(ncrogcx *, const void *, const ncrobcx *, ncrobcx *) { return -1; }

void ncrorr(ncrogcx *, ncroscx *) {}

uint32_t ncromlc(ncrogcx *, const char *, void *, void *, void *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
