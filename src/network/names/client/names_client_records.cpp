// The record helpers of the exchange and the names client interface: RR
// type entries made from type names, client records made from message
// records, the search for a requested type in an answer object, and the
// canonical name of a response.
#include <string.h>
#include <strings.h>

#include "network/names/client/names_client.h"

extern "C" {

int32_t nncpnty_new_rrtype(nncpctx *ctx, const char *name, size_t len, nngrrtyp *type) {
  // The entry's name buffer, when it has one from an earlier use, stays
  // with it: the message frees it with the entry, and a named type reuses it.
  type->code_nngrrtyp = 0;
  if (name == nullptr) return 1;
  if (len == 0) len = strlen(name);
  if (len == 0) return 1;
  if (!nngxvdt_validate_dtext(ctx, name, len)) return 0;
  size_t n = len;
  type->code_nngrrtyp = nngrtn2c_type_name2code(name, &n);
  // The named rows of the built-in table share code 7 with every other
  // name: only the name tells them apart, so they keep it too.
  if (type->code_nngrrtyp != NNGR_CODE_NAMED) return 1;
  return nngxidn_init_dname(ctx, name, len, &type->name_nngrrtyp) ? 1 : 0;
}

void nncpcpr_copy_rr(nncirr *out, const nngrr *record) {
  const nngrrtyp &t = record->type_nngrr;
  const char *name = "";
  if (t.code_nngrrtyp == NNGR_CODE_NAMED) {
    if (t.name_nngrrtyp != nullptr) name = t.name_nngrrtyp->text_nngxdn;
  } else if (t.code_nngrrtyp < NNGR_CODE_NAMED) {
    name = nngrsmd[t.code_nngrrtyp].name_nngrsmd;
  }
  out->type_nncirr = const_cast<char *>(name);
  out->typesize_nncirr = static_cast<uint32_t>(strlen(name));
  out->data_nncirr = record->data_nngrr;
}

int32_t nncprio_rr_in_objp(nncpctx *, const nngtobj *object, const nngrrtyp *type) {
  for (int32_t i = 0; i < object->rrcnt_nngtobj; ++i) {
    const nngrr &rr = object->rrs_nngtobj[i];
    if ((rr.flags_nngrr & NNGRR_NACK) != 0 || rr.type_nngrr.code_nngrrtyp != type->code_nngrrtyp)
      continue;
    if (type->code_nngrrtyp != NNGR_CODE_NAMED) return 1;
    const nngxdn *a = rr.type_nngrr.name_nngrrtyp;
    const nngxdn *b = type->name_nngrrtyp;
    if (a != nullptr && b != nullptr && a->len_nngxdn == b->len_nngxdn &&
        strncasecmp(a->text_nngxdn, b->text_nngxdn, a->len_nngxdn) == 0)
      return 1;
  }
  return 0;
}

void nncpccn_maybe_copy_cname(nncpctx *, const nngtms *rsp, char *cname, size_t cnamesize,
                              size_t *cnamelen) {
  if (cname == nullptr || cnamesize == 0) return;
  const nngxdn *name = rsp->name_nngtms;
  if (rsp->type_nngtms == NNGT_QUERY || rsp->type_nngtms == NNGT_SCAN) {
    const nngtoa &ans = rsp->body_nngtms.qry_nngtms.ans_nngtqry;
    if (ans.count_nngtoa > 0) name = ans.objs_nngtoa[0].name_nngtobj;
  }
  size_t n = name != nullptr ? name->len_nngxdn : 0;
  if (n > cnamesize - 1) n = cnamesize - 1;
  if (n > 0) memcpy(cname, name->text_nngxdn, n);
  cname[n] = '\0';
  if (cnamelen != nullptr) *cnamelen = n;
}

}  // extern "C"
