// The type descriptors of the record forms of the message header and the
// call header, over the records as this machine lays them out. Their
// pointers are not followed: nothing behind them travels.
#include <stddef.h>

#include "network/rpc/wire/wire_format.h"

extern "C" {

const ncrftypc ncroxmsg_t_ctx[] = {
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncromsg)},
    {NCRF_K_B1, 1, nullptr, nullptr, offsetof(ncromsg, typ)},
    {NCRF_K_B1, 1, nullptr, nullptr, offsetof(ncromsg, flg)},
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrotid)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncrotid, loc)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncrotid, rem)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {NCRF_K_PTR, 1, nullptr, nullptr, offsetof(ncromsg, ptr)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

const ncrftypc ncroxpid_t_ctx[] = {
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncropid)},
    {NCRF_K_PTR, 1, nullptr, nullptr, offsetof(ncropid, uid)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncropid, ver)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncropid, prn)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncropid, flg)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncropid, nin)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncropid, nou)},
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrodes)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrodes, size)},
    {NCRF_K_PTR, 1, nullptr, nullptr, offsetof(ncrodes, addr)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

}  // extern "C"
