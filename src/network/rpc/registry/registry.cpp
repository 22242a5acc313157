// The interface registry and packing, until they land: nothing can be
// registered, so a global context has nothing of the registry to end, and
// every call of the vector answers NCRO_E_NOTAVAIL.
#include "network/rpc/registry/registry.h"

extern "C" {

void ncrr_teardown(ncrogcx *) {}

uint32_t ncropkl(ncrogcx *, ncroscx *, const void *, uint32_t, const void *, uint32_t, uint32_t,
                 void *, uint32_t, uint32_t *, void **) {
  return NCRO_E_NOTAVAIL;
}
uint32_t ncropkf(void **) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrri(ncrogcx *, void *, void **, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrrp(void *, void *, void **, void *, uint32_t, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrrui(void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrrup(void *, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrlni(void *, void **) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrlpl(void *, void ***, uint32_t *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrlbo(void *, void ***, uint32_t *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrlih(ncrogcx *, const char *, void **) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrlal(void *, char **) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrei(void *, const char *, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrxi(void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrxa(ncrogcx *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrqi(ncrogcx *, const char *, void **, uint32_t *, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrqa(ncrogcx *, const char *, void ***, uint32_t *, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrrqai(ncrogcx *, const char *, void ***, uint32_t *, uint32_t) {
  return NCRO_E_NOTAVAIL;
}

}  // extern "C"
