// The descriptors that describe descriptors themselves, used to send a
// value's descriptor ahead of a self-describing value, and the split form of
// 8-byte integers. They describe the element record as this machine lays it
// out.
#include <stddef.h>

#include "network/rpc/interp/type_descriptor.h"

extern "C" {

const ncrftypc ctx_ctx[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(ncrftypc)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrftypc, type)},
    {NCRF_K_WORD | NCRF_K_SIGNED, 1, nullptr, nullptr, offsetof(ncrftypc, count)},
    {NCRF_K_PTR, 0, ctx_ctx, nullptr, offsetof(ncrftypc, ptr)},
    {NCRF_K_PTR, 1, nullptr, nullptr, offsetof(ncrftypc, fxa)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrftypc, siz)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

const ncrftypc table_ctx[] = {
    {NCRF_K_PTR | NCRF_T_POINTERS, 0, ctx_ctx, nullptr, sizeof(ncrftypc *)},
    {0, 0, nullptr, nullptr, 0},
};

const ncrftypc xb8ctx[] = {
    {NCRF_K_RECORD, 1, nullptr, nullptr, 8},
    {NCRF_K_B4, 1, nullptr, nullptr, 0},
    {NCRF_K_B4, 1, nullptr, nullptr, 4},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

}  // extern "C"
