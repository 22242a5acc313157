// Trace writers of names messages: the message's head and its object
// arrays, in the trace's own texts.
#include "network/names/common/names_params.h"
#include "network/names/message/names_message.h"

namespace {

const char *const type_names[] = {"Query", "Rename", "Delete", "Update", "Empty", "Scan"};
const char *const rc_names[] = {"OK",          "No Such Name",   "Content Error", "CNAME Loop",
                                "Server Failure", "Name Exists", "Not Authority", "Not A Leaf",
                                "Not Allowed", "Unknown Type",   "Metadata Violation", "Version Skew"};

struct flag_name {
  uint16_t bit;
  const char *name;
};
const flag_name flag_names[] = {
    {NNGTF_FWDAVAIL, "ForwardingAvailable "},  {NNGTF_FWDDESIRED, "ForwardingDesired "},
    {NNGTF_AUTHANSWER, "AuthoritativeAnswer "}, {NNGTF_AUTHREQUIRED, "AuthorityRequired "},
    {NNGTF_TRACE, "TraceDesired "},
};

nlepe *pe_of(nncpctx *ctx) {
  return ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
}

}  // namespace

extern "C" {

const char *nngtmt_type_name(uint32_t type) {
  return type >= NNGT_QUERY && type <= NNGT_SCAN ? type_names[type - NNGT_QUERY] : "[unknown]";
}

const char *nngtrc_rc_name(uint32_t rc) {
  return rc < sizeof rc_names / sizeof rc_names[0] ? rc_names[rc] : "[unknown]";
}

void nngtoms_output_msg_trace(nncpctx *ctx, const nngsstrm *stream, const nngtms *msg, int32_t sent,
                              nldsh *out) {
  nlepe *pe = pe_of(ctx);
  const char *addr = stream != nullptr && stream->addr_nngsstrm.copy_nngsaddr != nullptr
                         ? stream->addr_nngsstrm.copy_nngsaddr
                         : "[unknown]";
  nldsfprintf(pe, out, "----- Name Server Message Begins -----\n");
  nldsfprintf(pe, out, "%s %s\n", sent ? "SENT to:" : "RECEIVED from:", addr);
  nldsfprintf(pe, out, "Message type:\t%s (%u)\n", nngtmt_type_name(msg->type_nngtms),
              static_cast<unsigned>(msg->type_nngtms));
  nldsfprintf(pe, out, "Object name:\t%s\n", nngxodn_dname_text(msg->name_nngtms));
  nldsfprintf(pe, out, "Return code:\t%s (%u)\n", nngtrc_rc_name(msg->rc_nngtms),
              static_cast<unsigned>(msg->rc_nngtms));
  nldsfprintf(pe, out, "Flags:\t\t< %s", (msg->flags_nngtms & NNGTF_REQUEST) ? "Request " : "Response ");
  for (const flag_name &f : flag_names)
    if (msg->flags_nngtms & f.bit) nldsfprintf(pe, out, "%s", f.name);
  nldsfprintf(pe, out, ">\n");
}

void nngtooa_output_objarr_trace(nncpctx *ctx, const nngtoa *array, nldsh *out) {
  nlepe *pe = pe_of(ctx);
  nldsfprintf(pe, out, "object array of %d objects max, %d used\n", array->cap_nngtoa, array->count_nngtoa);
  for (int32_t i = 0; i < array->count_nngtoa; i++) {
    const nngtobj *o = &array->objs_nngtoa[i];
    nldsfprintf(pe, out, "%s\n", nngxodn_dname_text(o->name_nngtobj));
    nldsfprintf(pe, out, "    TTL: ");
    nngmotm_output_time_trace(ctx, o->ttl_nngtobj, out);
    nldsfprintf(pe, out, "\n\tFlags: < ");
    if (o->flags_nngtobj & NNGTO_NACK) nldsfprintf(pe, out, "NACK ");
    nldsfprintf(pe, out, "%sAuthoritative ", (o->flags_nngtobj & NNGTO_AUTH) ? "" : "Non");
    nldsfprintf(pe, out, ">\n    Array of %d RRs max, %d used\n", o->rrcap_nngtobj, o->rrcnt_nngtobj);
    for (int32_t j = 0; j < o->rrcnt_nngtobj; j++) nngrord_output_rr_trace(ctx, &o->rrs_nngtobj[j], out);
  }
}

}  // extern "C"
