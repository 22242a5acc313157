// Trace writers of names messages: the message's head and its object
// arrays, in the trace's own texts.
#include "network/common/diag/diag_line.h"
#include "network/names/common/names_params.h"
#include "network/names/message/names_message.h"

namespace {

// Indexed by the type minus NNGT_QUERY, so the order must follow the message type values: Update,
// 103, is entry 3.
const char *const type_names[] = {"Query", "Rename", "Delete", "Update", "Empty", "Scan"};
// Indexed directly by the result code, so the texts stand in code order: 0 is "OK" and 11 is
// "Version Skew".
const char *const rc_names[] = {"OK",          "No Such Name",   "Content Error", "CNAME Loop",
                                "Server Failure", "Name Exists", "Not Authority", "Not A Leaf",
                                "Not Allowed", "Unknown Type",   "Metadata Violation", "Version Skew"};

struct flag_name {
  uint16_t bit;
  const char *name;
};
// The order here is the order of the printed words, and each text ends in its own separating
// blank. NNGTF_REQUEST is left out because the message writer prints it as Request or Response.
const flag_name flag_names[] = {
    {NNGTF_FWDAVAIL, "ForwardingAvailable "},  {NNGTF_FWDDESIRED, "ForwardingDesired "},
    {NNGTF_AUTHANSWER, "AuthoritativeAnswer "}, {NNGTF_AUTHREQUIRED, "AuthorityRequired "},
    {NNGTF_TRACE, "TraceDesired "},
};

// Gives null when the context or its global is missing, so the trace writers can be called without
// either.
nlepe *pe_of(nncpctx *ctx) {
  return ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
}

// The array's text, added to a dump's line.
void objarr_text(nldsline &line, const nngtoa *array) {
  line.add("object array of %d objects max, %d used\n", array->cap_nngtoa, array->count_nngtoa);
  for (int32_t i = 0; i < array->count_nngtoa; i++) {
    const nngtobj *o = &array->objs_nngtoa[i];
    line.add("%s\n", nngxodn_dname_text(o->name_nngtobj));
    line.add("    TTL: ");
    nngmotm_time_text(line, o->ttl_nngtobj);
    // An object with only NNGTO_NACK set prints "< NACK NonAuthoritative >", and one with only
    // NNGTO_AUTH prints "< Authoritative >".
    line.add("\n\tFlags: < ");
    if (o->flags_nngtobj & NNGTO_NACK) line.add("NACK ");
    line.add("%sAuthoritative ", (o->flags_nngtobj & NNGTO_AUTH) ? "" : "Non");
    line.add(">\n    Array of %d RRs max, %d used\n", o->rrcap_nngtobj, o->rrcnt_nngtobj);
    for (int32_t j = 0; j < o->rrcnt_nngtobj; j++) nngrord_rr_text(line, &o->rrs_nngtobj[j]);
  }
}

}  // namespace

extern "C" {

const char *nngtmt_type_name(uint32_t type) {
  // The range test comes before the subtraction, which is unsigned and would wrap for a type below
  // 100.
  return type >= NNGT_QUERY && type <= NNGT_SCAN ? type_names[type - NNGT_QUERY] : "[unknown]";
}

const char *nngtrc_rc_name(uint32_t rc) {
  // The code is unsigned, so the upper bound alone keeps the index inside the table.
  return rc < sizeof rc_names / sizeof rc_names[0] ? rc_names[rc] : "[unknown]";
}

// Collects the whole head in one line object and writes it once at the end. The stream may be
// null, but the message is read unchecked and must not be.
void nngtoms_output_msg_trace(nncpctx *ctx, const nngsstrm *stream, const nngtms *msg, int32_t sent,
                              nldsh *out) {
  // A closed stream's slot is zeroed, so the address copy can be null even when the stream is not.
  const char *addr = stream != nullptr && stream->addr_nngsstrm.copy_nngsaddr != nullptr
                         ? stream->addr_nngsstrm.copy_nngsaddr
                         : "[unknown]";
  nldsline line;
  line.add("----- Name Server Message Begins -----\n");
  line.add("%s %s\n", sent ? "SENT to:" : "RECEIVED from:", addr);
  line.add("Message type:\t%s (%u)\n", nngtmt_type_name(msg->type_nngtms),
           static_cast<unsigned>(msg->type_nngtms));
  line.add("Object name:\t%s\n", nngxodn_dname_text(msg->name_nngtms));
  line.add("Return code:\t%s (%u)\n", nngtrc_rc_name(msg->rc_nngtms),
           static_cast<unsigned>(msg->rc_nngtms));
  // One of the two words is always printed: flags of 0x0005 give "< Request ForwardingDesired >",
  // and flags of 0 give "< Response >".
  line.add("Flags:\t\t< %s", (msg->flags_nngtms & NNGTF_REQUEST) ? "Request " : "Response ");
  for (const flag_name &f : flag_names)
    if (msg->flags_nngtms & f.bit) line.add("%s", f.name);
  line.add(">\n");
  line.write(pe_of(ctx), out);
}

void nngtooa_output_objarr_trace(nncpctx *ctx, const nngtoa *array, nldsh *out) {
  // A record whose data the trace cannot write raises before any of the
  // dump is built.
  for (int32_t i = 0; i < array->count_nngtoa; i++) {
    const nngtobj *o = &array->objs_nngtoa[i];
    for (int32_t j = 0; j < o->rrcnt_nngtobj; j++) nngrord_check(ctx, &o->rrs_nngtobj[j]);
  }
  nldswritebuilt(pe_of(ctx), out, [array](nldsline &line) { objarr_text(line, array); });
}

}  // extern "C"
