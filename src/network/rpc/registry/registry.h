// The interface registry and packed records: instances, interfaces and
// procedures registered in a global context and exported to, withdrawn from
// and queried in the names service; values packed into and unpacked from
// buffers with the packer's representation in front.
//
// What is here is the registry's place in the global context and the calls
// of the public vector. Handles are untyped here.
#ifndef MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_H
#define MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_H

#include <stdint.h>

#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// The heads of the circular lists of registered instances and interfaces.
typedef struct ncroreg {
  void *ihd_hdr;
  void *itf_hdr;
} ncroreg;

// Ends what the registry holds in a global context being destroyed.
void ncrr_teardown(ncrogcx *gcx);

uint32_t ncropkl(ncrogcx *gcx, ncroscx *scx, const void *in, uint32_t inlen, const void *desc,
                 uint32_t pack, uint32_t flags, void *out, uint32_t outsize, uint32_t *outlen,
                 void **outctx);
uint32_t ncropkf(void **ctx);
uint32_t ncrrri(ncrogcx *gcx, void *idesc, void **ihdl, uint32_t flags);
uint32_t ncrrrp(void *ihdl, void *pdesc, void **phdl, void *objs, uint32_t nobj, uint32_t flags);
uint32_t ncrrrui(void *ihdl);
uint32_t ncrrrup(void *ihdl, void *phdl);
uint32_t ncrrlni(void *ihdl, void **next);
uint32_t ncrrlpl(void *itf, void ***out, uint32_t *count);
uint32_t ncrrlbo(void *phdl, void ***out, uint32_t *count);
uint32_t ncrrlih(ncrogcx *gcx, const char *name, void **ihdl);
uint32_t ncrrlal(void *ihdl, char **text);
uint32_t ncrrei(void *ihdl, const char *name, void *addr);
uint32_t ncrrxi(void *ihdl);
uint32_t ncrrxa(ncrogcx *gcx);
uint32_t ncrrqi(ncrogcx *gcx, const char *name, void **first, uint32_t *count, uint32_t flags);
uint32_t ncrrqa(ncrogcx *gcx, const char *name, void ***out, uint32_t *count, uint32_t flags);
uint32_t ncrrqai(ncrogcx *gcx, const char *name, void ***out, uint32_t *count, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_H
