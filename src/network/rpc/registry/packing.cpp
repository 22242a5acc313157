// Packed records: a value marshalled into a self-contained buffer that
// begins with the packer's representation descriptor, and unpacked again
// under that representation.
#include "network/rpc/registry/registry.h"

extern "C" {

uint32_t ncropkl(ncrogcx *, ncroscx *, const void *, uint32_t, const void *, uint32_t, uint32_t,
                 void *, uint32_t, uint32_t *, void **) {
  return NCRO_E_NOTAVAIL;
}
uint32_t ncropkf(void **) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
