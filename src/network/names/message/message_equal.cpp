// Whether two names messages ask the same thing.
#include <strings.h>

#include "network/names/message/names_message.h"

namespace {

// Null and empty names are equal here, both having length 0. The lengths are compared first
// because strncasecmp, bounded by la, would otherwise match "ab" with "abc".
bool same_name(const nngxdn *a, const nngxdn *b) {
  uint32_t la = a != nullptr ? a->len_nngxdn : 0;
  uint32_t lb = b != nullptr ? b->len_nngxdn : 0;
  if (la != lb) return false;
  return la == 0 || strncasecmp(a->text_nngxdn, b->text_nngxdn, la) == 0;
}

// The name is compared only under NNGR_CODE_NAMED; with another code, two types holding different
// names are still equal.
bool same_type(const nngrrtyp &a, const nngrrtyp &b) {
  if (a.code_nngrrtyp != b.code_nngrrtyp) return false;
  return a.code_nngrrtyp != NNGR_CODE_NAMED || same_name(a.name_nngrrtyp, b.name_nngrrtyp);
}

// Two absent buffers are equal and one absent buffer differs from a present one; a nonzero
// comparison result is taken as equality.
bool same_data(nncpctx *ctx, const nncidbuf *a, const nncidbuf *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return nngxcmp_compare_datbuf(ctx, a, b) != 0;
}

}  // namespace

// Both messages must be non-null. Equal types are settled first, so the switch on a's type picks
// the same body of the union for both.
extern "C" int32_t nngtmeq_msg_equalp(nncpctx *ctx, const nngtms *a, const nngtms *b) {
  if (a->type_nngtms != b->type_nngtms || !same_name(a->name_nngtms, b->name_nngtms)) return 0;
  switch (a->type_nngtms) {
    case NNGT_QUERY:
    case NNGT_SCAN: {
      if ((a->flags_nngtms & NNGTF_AUTHREQUIRED) != (b->flags_nngtms & NNGTF_AUTHREQUIRED)) return 0;
      const nngtrta &ta = a->body_nngtms.qry_nngtms.types_nngtqry;
      const nngtrta &tb = b->body_nngtms.qry_nngtms.types_nngtqry;
      if (ta.count_nngtrta == 0) return 1;
      return ta.count_nngtrta == 1 && tb.count_nngtrta == 1 &&
                     same_type(ta.types_nngtrta[0], tb.types_nngtrta[0])
                 ? 1
                 : 0;
    }
    case NNGT_RENAME: {
      const nngtren &ra = a->body_nngtms.ren_nngtms, &rb = b->body_nngtms.ren_nngtms;
      return same_name(ra.newname_nngtren, rb.newname_nngtren) && ra.ttl_nngtren == rb.ttl_nngtren;
    }
    case NNGT_UPDATE: {
      const nngtupd &ua = a->body_nngtms.upd_nngtms, &ub = b->body_nngtms.upd_nngtms;
      if (ua.kind_nngtupd != ub.kind_nngtupd || ua.opts_nngtupd != ub.opts_nngtupd) return 0;
      // An Update with a zero ttl matches nothing, not even itself.
      if (ua.ttl_nngtupd == 0 || ub.ttl_nngtupd == 0) return 0;
      if (!same_type(ua.rr_nngtupd.type_nngrr, ub.rr_nngtupd.type_nngrr) ||
          !same_data(ctx, ua.rr_nngtupd.data_nngrr, ub.rr_nngtupd.data_nngrr))
        return 0;
      // The second data buffer counts only for these two kinds; for others it is ignored.
      if (ua.kind_nngtupd == NNGTU_REPLACE || ua.kind_nngtupd == NNGTU_INSREPLACE)
        return same_data(ctx, ua.new_nngtupd, ub.new_nngtupd) ? 1 : 0;
      return 1;
    }
    case NNGT_DELETE:
    case NNGT_EMPTY:
      return 1;
    default:
      nngtinternal(ctx, NNCI_BADTYPE_EQ);
      return 0;
  }
}
