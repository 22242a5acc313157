// The requests of the names client interface: Query, Delete, Rename and
// Update. Each takes a message from the pool with the next message id,
// fills it inside an error frame, hands it to the exchange and gives it
// back. The answers stay in the request state until the next response.
#include <stdlib.h>
#include <string.h>

#include "network/names/interface/interface_internal.h"
#include "network/names/message/names_message.h"

namespace {

// What a request carries besides its type and name.
struct request {
  // The entry points fill this struct by position, so the field order must match their initializer
  // lists.
  uint8_t kind;
  const char *name;
  size_t len;
  uint16_t options;
  // Query
  const char *const *types;
  // With a count of 0 the query names no types; a null array with a larger count yields null type
  // names.
  uint32_t ntypes;
  // Rename
  const char *newname;
  size_t newlen;
  // Rename and Update
  uint32_t ttl;
  // Update
  const nncimd *mod;
  // Update: the record type while it is being filled in; the builder frees
  // its name also after a raise.
  nngrrtyp *type;
};

// A length of 0 means NUL-terminated text; null text keeps length 0.
size_t text_len(const char *text, size_t len) {
  return len == 0 && text != nullptr ? strlen(text) : len;
}

// The message flags the options ask for.
uint16_t message_flags(uint8_t type, uint16_t options) {
  uint16_t flags = NNGTF_REQUEST;
  if (options & NNCI_OPT_AUTHREQUIRED) flags |= NNGTF_AUTHREQUIRED;
  // This option works in reverse: forwarding is asked for unless the caller sets the bit. Options
  // 0 on a Delete thus give the request, forwarding and change flags.
  if (!(options & NNCI_OPT_NOFORWARD)) flags |= NNGTF_FWDDESIRED;
  if (options & NNCI_OPT_TRACE) flags |= NNGTF_TRACE;
  if (type != NNGT_QUERY) flags |= NNCI_MSGF_CHANGE;
  if (type == NNGT_RENAME && (options & NNCI_OPT_RENFLAG)) flags |= NNCI_MSGF_RENAME;
  return flags;
}

// Records error with one text argument and returns it.
int32_t refuse(nlstdgd *gbl, int32_t error, const char *text, size_t len) {
  // Null text is recorded as an empty string, so the error entry always has a valid text argument.
  if (text == nullptr) {
    text = "";
    len = 0;
  }
  len = text_len(text, len);
  nlerrec(gbl->nlsgdnsc, NNC_FACILITY, error, 1, NLER_PTEXT, static_cast<unsigned>(len), text);
  return error;
}

int32_t fill_query(nncpctx *ctx, nngtms *msg, const request &r) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nngtqry *q = &msg->body_nngtms.qry_nngtms;
  for (uint32_t i = 0; i < r.ntypes; i++) {
    const char *t = r.types != nullptr ? r.types[i] : nullptr;
    // The entry joins the message's own type list before its name is parsed, so a refused name
    // leaves it there until build releases the message.
    nngrrtyp *entry = nngtnty_new_type(ctx, &q->types_nngtqry);
    if (entry == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
    if (!nncpnty_new_rrtype(ctx, t, text_len(t, 0), entry))
      return refuse(gbl, NNCIE_BADRRTYPE, t, 0);
  }
  // Clears what the previous answer left in the request state, because send reads the count and
  // TTL from there after the exchange.
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  st->anscount_nncpsrvblk = 0;
  st->handed_nncpsrvblk = 0;
  st->ttl_nncpsrvblk = 0;
  return 0;
}

int32_t fill_rename(nncpctx *ctx, nngtms *msg, const request &r) {
  nngtren *ren = &msg->body_nngtms.ren_nngtms;
  size_t n = text_len(r.newname, r.newlen);
  // The null test comes first, so a missing new name is refused without being parsed.
  if (r.newname == nullptr || !nngxidn_init_dname(ctx, r.newname, n, &ren->newname_nngtren))
    return refuse(ctx->gbl_nncpctx, NNCE_BADNAME, r.newname, n);
  ren->ttl_nngtren = r.ttl;
  return 0;
}

// Missing new data counts as data of the null syntax.
nncistx new_syntax(const nncimd *m) {
  return m->newdata_nncimd != nullptr ? m->newdata_nncimd->stx_nncidbuf
                                      : static_cast<nncistx>(NNCI_STX_NULL);
}

// The kinds that replace data need current and new data of one syntax.
bool syntax_mismatch(const nncimd *m) {
  // Only Replace and Insert-replace are compared. With no current data, or current data of the
  // null syntax, there is nothing to compare and they pass; current data of another syntax with
  // null new data is a mismatch.
  if (m->type_nncimd != NNGTU_REPLACE && m->type_nncimd != NNGTU_INSREPLACE) return false;
  const nncidbuf *cur = m->currdata_nncimd;
  if (cur == nullptr || cur->stx_nncidbuf == NNCI_STX_NULL) return false;
  nncistx fresh = new_syntax(m);
  return cur->stx_nncidbuf != fresh;
}

int32_t fill_update(nncpctx *ctx, nngtms *msg, const request &r) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  const nncimd *m = r.mod;
  // Kind 0 passes this test. Kind 6 is refused with the arguments 6 and 5, and a null descriptor
  // is reported as kind 0.
  if (m == nullptr || m->type_nncimd > NNCI_MAXKIND) {
    nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCIE_BADUPDATE, 2, NLER_PNUM,
            m != nullptr ? static_cast<unsigned>(m->type_nncimd) : 0u, NLER_PNUM,
            static_cast<unsigned>(NNCI_MAXKIND));
    return NNCIE_BADUPDATE;
  }
  nngtupd *u = &msg->body_nngtms.upd_nngtms;
  u->opts_nngtupd = 0;
  // The bits are remapped, not shifted: option 0x0008 becomes bit 0 and 0x0004 becomes bit 1, so
  // 0x000C gives 3.
  if (r.options & NNCI_OPT_UPDCREATE) u->opts_nngtupd |= 0x1;
  if (r.options & NNCI_OPT_UPDDEREF) u->opts_nngtupd |= 0x2;
  u->ttl_nngtupd = r.ttl;
  // This points at a local of build, which frees the name on every path, so nothing here frees it
  // before returning.
  nngrrtyp *type = r.type;
  if (!nncpnty_new_rrtype(ctx, m->rrtype_nncimd, text_len(m->rrtype_nncimd, m->rrtypesize_nncimd),
                          type))
    return refuse(gbl, NNCIE_BADRRTYPE, m->rrtype_nncimd, m->rrtypesize_nncimd);
  if (syntax_mismatch(m)) {
    // The two arguments are the current and the new syntax. The current data cannot be null here,
    // since a mismatch is only reported when it is present.
    nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCIE_BADUPDATE, 2, NLER_PNUM,
            static_cast<unsigned>(m->currdata_nncimd->stx_nncidbuf), NLER_PNUM,
            static_cast<unsigned>(new_syntax(m)));
    return NNCIE_BADUPDATE;
  }
  // The body takes its own copy of the type's name.
  nngturin_init_moddir(ctx, static_cast<int32_t>(m->type_nncimd), type, m->currdata_nncimd,
                       m->newdata_nncimd, msg);
  return 0;
}

int32_t fill(nncpctx *ctx, nngtms *msg, const request &r) {
  // The name is set for each kind before the kind's own body; a Delete needs nothing more and
  // takes the default branch.
  if (r.name == nullptr || !nngxidn_init_dname(ctx, r.name, r.len, &msg->name_nngtms))
    return refuse(ctx->gbl_nncpctx, NNCE_BADNAME, r.name, r.len);
  switch (r.kind) {
    case NNGT_QUERY: return fill_query(ctx, msg, r);
    case NNGT_RENAME: return fill_rename(ctx, msg, r);
    case NNGT_UPDATE: return fill_update(ctx, msg, r);
    default: return 0;
  }
}

// Takes and fills the request's message inside a frame: 0 with the
// message, or an NNC error (the message then went back to the pool).
int32_t build(nncpctx *ctx, request &r, nngtms **out) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  nlercx *cx = gbl->nlsgdnsc;
  // The id advances before anything can fail, so a failed build uses one up.
  const uint16_t id = ++st->msgid_nncpsrvblk;
  nngrrtyp type{};
  r.type = &type;
  // Volatile because it is assigned after slgset and read again when a raise returns there;
  // otherwise the release below could see a stale pointer.
  nngtms *volatile msg = nullptr;
  nlerfc fr;
  int32_t rc = 0;
  if (slgset(&fr.nlerfcofr) == 0) {
    // Links this frame in front of the caller's, so a raise while the message is taken or filled
    // comes back to the else branch.
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    msg = nngtnms_new_msg(ctx, id, r.kind, 0, message_flags(r.kind, r.options));
    rc = msg != nullptr ? fill(ctx, msg, r) : nncpper_push_err(gbl, NNCE_NOMEM);
    // The frame lives on this stack, so it is unlinked before build returns, also when fill
    // returned an error.
    cx->nlercxtfr = fr.nlerfcprv;
  } else {
    // After a raise the error is already on the stack and only its number is fetched. A number
    // outside the client's range gives 0, and NNCE_NOMEM is pushed so that the caller still sees a
    // failure.
    rc = nncierr_top_nnc(gbl);
    if (rc == 0) rc = nncpper_push_err(gbl, NNCE_NOMEM);
  }
  free(type.name_nngrrtyp);
  r.type = nullptr;
  // The message can still be null here, if the pool gave none or the raise came before it was
  // assigned.
  if (rc != 0) {
    if (msg != nullptr) nngtrms_release_msg(ctx, msg);
    return rc;
  }
  *out = msg;
  return 0;
}

// Builds, sends and gives back one request.
int32_t send(nlstdgd *gbl, request &r, uint16_t *status, char *cname, size_t csize,
             size_t *clen, uint32_t *count, uint32_t *ttl) {
  // The outputs are cleared first, so a failure in the setup or the build leaves zeros; the
  // canonical name's length is not touched here.
  if (status != nullptr) *status = 0;
  if (count != nullptr) *count = 0;
  if (ttl != nullptr) *ttl = 0;
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  nngtms *msg = nullptr;
  rc = build(ctx, r, &msg);
  if (rc != 0) return rc;
  uint8_t answered = 0;
  size_t namelen = 0;
  // Without a name buffer the size is passed as 0, and a local takes the length when the caller
  // wants none.
  rc = nncpsrq_send_request(ctx, msg, cname, cname != nullptr ? csize : 0,
                            clen != nullptr ? clen : &namelen, &answered);
  // The message goes back whether or not the exchange succeeded; the result code is kept for the
  // end.
  nngtrms_release_msg(ctx, msg);
  // Status, count and TTL are filled in even when the exchange returned an error.
  if (status != nullptr) {
    if (answered & NNCP_ANS_AUTH) *status |= NNCI_ST_AUTH;
    if (answered & NNCP_ANS_THIRD) *status |= NNCI_ST_THIRD;
  }
  if (r.kind == NNGT_QUERY) {
    nncpsrvblk *st = ctx->srvblk_nncpctx;
    if (count != nullptr) *count = static_cast<uint32_t>(st->anscount_nncpsrvblk);
    if (ttl != nullptr) *ttl = st->ttl_nncpsrvblk;
  }
  return rc;
}

}  // namespace

extern "C" {

int32_t nncierr_top_nnc(nlstdgd *gbl) {
  nlercx *cx = gbl->nlsgdnsc;
  // An empty error stack gives 0, as does a top entry of another facility.
  if (cx == nullptr || cx->nlercxcd == 0) return 0;
  if (nlergmfi(cx, 1) != NNC_FACILITY) return 0;
  int32_t error = nlergoc(cx, 1);
  // The range is half-open: NNCE_NOMEM is accepted, NNCE_PARAMRANGE is not.
  return error >= NNCE_NOMEM && error < NNCE_PARAMRANGE ? error : 0;
}

int32_t nnciqnm(nlstdgd *gbl, const char *name, size_t len, const char *const *types,
                uint32_t ntypes, uint16_t options, uint16_t *status, uint32_t *count,
                uint32_t *ttl, char *cname, size_t csize, size_t *clen) {
  return nlu_trace_call(gbl, NNTR_CIQNM, [&] {
    request r{NNGT_QUERY, name, len, options, types, ntypes, nullptr, 0, 0, nullptr, nullptr};
    return send(gbl, r, status, cname, csize, clen, count, ttl);
  });
}

int32_t nncidnm(nlstdgd *gbl, const char *name, size_t len, uint16_t options, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_CIDNM, [&] {
    // Delete carries only a name and options, and its caller gets back no canonical name, count or
    // TTL.
    request r{NNGT_DELETE, name, len, options, nullptr, 0, nullptr, 0, 0, nullptr, nullptr};
    return send(gbl, r, status, nullptr, 0, nullptr, nullptr, nullptr);
  });
}

int32_t nnciunm(nlstdgd *gbl, const char *name, size_t len, const char *newname, size_t newlen,
                uint32_t ttl, uint16_t options, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_CIUNM, [&] {
    // The TTL travels in the Rename body along with the new name.
    request r{NNGT_RENAME, name, len, options, nullptr, 0, newname, newlen, ttl, nullptr, nullptr};
    return send(gbl, r, status, nullptr, 0, nullptr, nullptr, nullptr);
  });
}

int32_t nnciurr(nlstdgd *gbl, const char *name, size_t len, uint32_t ttl, const nncimd *mod,
                uint16_t options, uint16_t *status, char *cname, size_t csize, size_t *clen) {
  return nlu_trace_call(gbl, NNTR_CIURR, [&] {
    // Update is the one change request that can return a canonical name.
    request r{NNGT_UPDATE, name, len, options, nullptr, 0, nullptr, 0, ttl, mod, nullptr};
    return send(gbl, r, status, cname, csize, clen, nullptr, nullptr);
  });
}

}  // extern "C"
