// The type descriptors of the registry's packed records.
#ifndef MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_DESCRIPTORS_H
#define MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_DESCRIPTORS_H

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/registry/registry_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// An instance handle; an interface handle with its procedure chain.
extern const ncrftypc ncrreihd_t_ctx[];
extern const ncrftypc ncrritf_t_ctx[];
// Their parts: a procedure handle, an argument, an object, the one-element
// tables of argument and object pointers, a text, bytes, the globalization
// record.
extern const ncrftypc ncrrphd_t_ctx[];
extern const ncrftypc ncrrarg_t_ctx[];
extern const ncrftypc ncrrodsc_t_ctx[];
extern const ncrftypc ncrr_t2_ctx[];
extern const ncrftypc ncrr_t3_ctx[];
extern const ncrftypc ncrr_text_ctx[];
extern const ncrftypc ncrr_ub1_ctx[];
extern const ncrftypc ncrr_lxgar_ctx[];

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_REGISTRY_REGISTRY_DESCRIPTORS_H
