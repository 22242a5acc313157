// The type descriptors the registry packs its handles with for the names
// service: an instance handle with its address, globalization record,
// context bytes and their descriptor; an interface handle with its chain
// of procedures, their call records, arguments and objects. Links and the
// pointers that only mean something in the registering process (global
// context, interface, packing context, procedure function, access lists)
// travel as pointers that are not followed.
#include <stddef.h>

#include "network/rpc/registry/registry_descriptors.h"

#define NCRR_END {0, 0, nullptr, nullptr, 0}
// Field offsets count from the start of the whole value, nested records
// included: where the nested records of the handles begin.
constexpr uint32_t kPds = offsetof(ncrrphd, pds);
constexpr uint32_t kPid = kPds + offsetof(ncrrpdsc, pid);
constexpr uint32_t kDfd = kPid + offsetof(ncropid, dfd);
constexpr uint32_t kAds = offsetof(ncrrihd, ads);
constexpr uint32_t kIds = offsetof(ncrrihd, ids);
#define NCRR_NF(rec, field) {NCRF_K_PTR, 1, nullptr, nullptr, offsetof(rec, field)}

extern "C" {

const ncrftypc ncrr_text_ctx[] = {{NCRF_K_TEXT, 1, nullptr, nullptr, 1}, NCRR_END};
const ncrftypc ncrr_ub1_ctx[] = {{NCRF_K_B1, 1, nullptr, nullptr, 1}, NCRR_END};

const ncrftypc ncrr_lxgar_ctx[] = {
    {NCRF_K_RECORD, 1, nullptr, nullptr, NCRR_LXGAR},
    {NCRF_K_B1, NCRR_LXGAR, nullptr, nullptr, 0},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    NCRR_END,
};

const ncrftypc ncrrarg_t_ctx[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(ncrrarg)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrarg, siz)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrarg, cnt)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrarg, typ)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrarg, ctxsiz)},
    {NCRF_K_PTR, 0, ctx_ctx, nullptr, offsetof(ncrrarg, ctx)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    NCRR_END,
};

const ncrftypc ncrrodsc_t_ctx[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(ncrrodsc)},
    NCRR_NF(ncrrodsc, acl),
    {NCRF_K_B1, NCRR_OID, nullptr, nullptr, offsetof(ncrrodsc, oid)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrodsc, len)},
    {NCRF_K_PTR, -1, ncrr_ub1_ctx, nullptr, offsetof(ncrrodsc, obj)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    NCRR_END,
};

// One-element tables: an array of pointers to arguments, and to objects.
const ncrftypc ncrr_t2_ctx[] = {
    {NCRF_K_PTR | NCRF_T_POINTERS, 1, ncrrarg_t_ctx, nullptr, sizeof(void *)}, NCRR_END};
const ncrftypc ncrr_t3_ctx[] = {
    {NCRF_K_PTR | NCRF_T_POINTERS, 1, ncrrodsc_t_ctx, nullptr, sizeof(void *)}, NCRR_END};

// The interface identity, inline in a handle.
#define NCRR_II(base)                                                             \
  {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrrii)},                           \
      {NCRF_K_B4, 1, nullptr, nullptr, (base) + offsetof(ncrrii, vsn)},           \
      {NCRF_K_B1, NCRR_IID, nullptr, nullptr, (base) + offsetof(ncrrii, iid)},    \
      {NCRF_K_TEXT, NCRR_INTNAM, nullptr, nullptr, (base) + offsetof(ncrrii, int_)}, \
      {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0}

// A list link, first in a handle.
#define NCRR_LNK                                                      \
  {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrolnk)}, NCRR_NF(ncrolnk, fwd), \
      NCRR_NF(ncrolnk, bwd), {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrolnk, hdr)}, \
      {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0}

const ncrftypc ncrrphd_t_ctx[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(ncrrphd)},
    {NCRF_K_PTR, 1, ncrrphd_t_ctx, nullptr, offsetof(ncrrphd, fwd)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrphd, hdr)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncrrphd, ref)},
    NCRR_NF(ncrrphd, itf),
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrrpdsc)},
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncropid)},
    {NCRF_K_PTR, 0, ncrr_text_ctx, nullptr, kPid + offsetof(ncropid, uid)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPid + offsetof(ncropid, ver)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPid + offsetof(ncropid, prn)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPid + offsetof(ncropid, flg)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPid + offsetof(ncropid, nin)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPid + offsetof(ncropid, nou)},
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrodes)},
    {NCRF_K_B4, 1, nullptr, nullptr, kDfd + offsetof(ncrodes, size)},
    {NCRF_K_PTR, -1, ncrr_ub1_ctx, nullptr, kDfd + offsetof(ncrodes, addr)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {NCRF_K_PTR, 1, nullptr, nullptr, kPds + offsetof(ncrrpdsc, proc)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPds + offsetof(ncrrpdsc, nin)},
    {NCRF_K_B2, 1, nullptr, nullptr, kPds + offsetof(ncrrpdsc, nou)},
    {NCRF_K_PTR, -2, ncrr_t2_ctx, nullptr, kPds + offsetof(ncrrpdsc, inarg)},
    {NCRF_K_PTR, -2, ncrr_t2_ctx, nullptr, kPds + offsetof(ncrrpdsc, outarg)},
    {NCRF_K_PTR, 0, ncrr_text_ctx, nullptr, kPds + offsetof(ncrrpdsc, pnam)},
    {NCRF_K_PTR, 1, nullptr, nullptr, kPds + offsetof(ncrrpdsc, acl)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(ncrrphd, nobj)},
    {NCRF_K_PTR, -1, ncrr_t3_ctx, nullptr, offsetof(ncrrphd, obj)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    NCRR_END,
};

const ncrftypc ncrritf_t_ctx[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(ncrritf)},
    NCRR_LNK,
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncrritf, ref)},
    {NCRF_K_B2, 1, nullptr, nullptr, offsetof(ncrritf, npr)},
    {NCRF_K_PTR, 1, ncrrphd_t_ctx, nullptr, offsetof(ncrritf, pro)},
    NCRR_NF(ncrritf, fmt),
    NCRR_II(offsetof(ncrritf, tpi)),
    NCRR_NF(ncrritf, gbl),
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    NCRR_END,
};

const ncrftypc ncrreihd_t_ctx[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(ncrrihd)},
    NCRR_LNK,
    {NCRF_K_PTR, 0, ncrr_text_ctx, nullptr, offsetof(ncrrihd, instnam)},
    NCRR_NF(ncrrihd, gbl),
    NCRR_NF(ncrrihd, itf),
    NCRR_NF(ncrrihd, fmt),
    {NCRF_K_B1, NCRF_IDN_MAX + 1, nullptr, nullptr, offsetof(ncrrihd, nfid)},
    // The address: a union on its type, a text or a socket address.
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrradsc)},
    {NCRF_K_B2, 1, nullptr, nullptr, kAds + offsetof(ncrradsc, typ)},
    {NCRF_K_B2, 1, nullptr, nullptr, kAds + offsetof(ncrradsc, aln)},
    {NCRF_K_UNION, -2, nullptr, nullptr, kAds + offsetof(ncrradsc, addr)},
    {NCRF_K_PTR, 0, ncrr_text_ctx, nullptr, kAds + offsetof(ncrradsc, addr)},
    {NCRF_K_B1, NCRR_SOCADDR, nullptr, nullptr, kAds + offsetof(ncrradsc, addr)},
    {NCRF_K_UNION_END, 1, nullptr, nullptr, 0},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    // The instance descriptor. The context bytes travel as bytes counted by
    // their length, beside their descriptor.
    {NCRF_K_RECORD, 1, nullptr, nullptr, sizeof(ncrridsc)},
    {NCRF_K_PTR, 1, ncrr_lxgar_ctx, nullptr, kIds + offsetof(ncrridsc, graph)},
    {NCRF_K_PTR, 1, nullptr, nullptr, kIds + offsetof(ncrridsc, acl)},
    {NCRF_K_PTR, 0, ncrr_text_ctx, nullptr, kIds + offsetof(ncrridsc, ht)},
    {NCRF_K_B4, 1, nullptr, nullptr, kIds + offsetof(ncrridsc, aiclen)},
    {NCRF_K_PTR, -1, ncrr_ub1_ctx, nullptr, kIds + offsetof(ncrridsc, aic)},
    {NCRF_K_B4, 1, nullptr, nullptr, kIds + offsetof(ncrridsc, tcxlen)},
    {NCRF_K_PTR, 0, ctx_ctx, nullptr, kIds + offsetof(ncrridsc, tcx)},
    NCRR_II(kIds + offsetof(ncrridsc, tpi)),
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    NCRR_END,
};

}  // extern "C"
