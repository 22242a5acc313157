// The call phases, until they land: every operation answers NCRO_E_NOTAVAIL
// and touches nothing.
#include "network/rpc/calls/call_phases.h"

extern "C" {

uint32_t ncrospi(ncroscx *, ncroccx **, ncropid *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrorpi(ncroscx *, ncroccx **, ncropid *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrosin(ncroccx *, ncrocbf, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrorin(ncroccx *, ncrocbf, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrosou(ncroccx *, ncrocbf, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrorou(ncroccx *, ncrocbf, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrosac(ncroccx *, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrorac(ncroccx *, uint32_t *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrowht(ncroscx *, uint8_t *, ncroccx **) { return NCRO_E_NOTAVAIL; }
uint32_t ncrofls(ncroscx *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrorls(ncroccx *, ncrocbf, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncroint(ncrogcx *, ncroscx *, ncropid *) { return NCRO_E_NOTAVAIL; }
uint32_t ncroxfr(ncroccx *, uint32_t, ncrocbf, void *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrores(ncroscx *, uint32_t) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
