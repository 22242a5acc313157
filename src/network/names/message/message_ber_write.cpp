// Writing a names message in its BER form: the message is one outermost
// constructed element [APPLICATION type] that the BER writer sends once it
// is complete.
#include "network/names/message/message_ber.h"

extern "C" {

// A null name goes out as an empty string, so the reader still finds the name element it requires
// and gets a name of length 0.
int32_t nngxpdp_put_dname(nncpctx *, nplctx *ber, uint32_t, const nngxdn *name) {
  nplattr a = nngtb_attr(NPL_APPLICATION, NNGTB_DNAME);
  if (name == nullptr) return nplipos_put_octetstr(ber, &a, nullptr, 0);
  return nplipos_put_octetstr(ber, &a, reinterpret_cast<const uint8_t *>(name->text_nngxdn),
                              name->len_nngxdn);
}

int32_t nngxppc_put_datbuf(nncpctx *ctx, nplctx *ber, uint32_t version, const nncidbuf *buf) {
  // A missing buffer is written as syntax 0; the syntax doubles as the application tag by which
  // the reader picks the layout.
  uint32_t stx = buf != nullptr ? static_cast<uint32_t>(buf->stx_nncidbuf) : 0u;
  nplattr a = nngtb_attr(NPL_APPLICATION, stx);
  int32_t rc;
  switch (stx) {
    case NNCI_STX_NULL:
      // A zero-length string under this tag has the same bytes as a BER null under it, which is
      // how the reader takes it.
      return nplipos_put_octetstr(ber, &a, nullptr, 0);
    case NNCI_STX_TEXT:
    case NNCI_STX_NVSTR:
    case NNCI_STX_CTEXT:
    case NNCI_STX_DOMAIN: {
      // The length comes from the stored size, so the terminator is not sent; the reader adds its
      // own.
      const nncitxt &t = buf->un_nncidbuf.tb_nncidbuf;
      return nplipos_put_octetstr(ber, &a, reinterpret_cast<const uint8_t *>(t.data_nncitxt), t.size_nncitxt);
    }
    case NNCI_STX_OCTET: {
      const nnciub &u = buf->un_nncidbuf.ub_nncidbuf;
      return nplipos_put_octetstr(ber, &a, u.data_nnciub, u.size_nnciub);
    }
    case NNCI_STX_ADDR: {
      const nnciadr &ad = buf->un_nncidbuf.ad_nncidbuf;
      // A version 4 peer knows the address text only.
      if (version <= 4) return nplipos_put_octetstr(ber, &a, reinterpret_cast<const uint8_t *>(ad.buf_nnciadr), ad.size_nnciadr);
      // The chain stops at the first error and leaves the element open. That is acceptable because
      // the error travels up to nngtpma_put_msg_asn, which gives up the whole message.
      if ((rc = nplipuc_put_push_construct(ber, &a)) != 0 ||
          (rc = nplips5_put_ia5str(ber, nullptr, ad.buf_nnciadr, ad.size_nnciadr)) != 0 ||
          (rc = nplipun_put_unum(ber, nullptr, ad.cost_nnciadr)) != 0 ||
          (rc = nplipun_put_unum(ber, nullptr, ad.rsptime_nnciadr)) != 0)
        return rc;
      return nplippc_put_pop_construct(ber, &a);
    }
    case NNCI_STX_META: {
      // The syntax goes before the flags, the order in which the reader takes them.
      const nncimeta &m = buf->un_nncidbuf.mt_nncidbuf;
      if ((rc = nplipuc_put_push_construct(ber, &a)) != 0 ||
          (rc = nplipun_put_unum(ber, nullptr, m.stx_nncimeta)) != 0 ||
          (rc = nplipun_put_unum(ber, nullptr, m.flags_nncimeta)) != 0)
        return rc;
      return nplippc_put_pop_construct(ber, &a);
    }
    default:
      nplpfail(ber, 0);  // the message stays incomplete; see abandon()
      // The writer has been failed first because this call may raise, in which case control would
      // not get back to the caller that abandons the message.
      nngtinternal(ctx, NNCI_BADSYNTAX_PUT);
      return NNCI_BADSYNTAX_PUT;
  }
}

// With no attribute the code goes out under its universal INTEGER tag. The name follows for the
// named code alone, the same condition under which the reader expects one.
int32_t nngtprt_put_rrtype(nncpctx *ctx, nplctx *ber, uint32_t version, const nngrrtyp *type) {
  int32_t rc = nplipun_put_unum(ber, nullptr, type->code_nngrrtyp);
  if (rc == 0 && type->code_nngrrtyp == NNGR_CODE_NAMED)
    rc = nngxpdp_put_dname(ctx, ber, version, type->name_nngrrtyp);
  return rc;
}

// Type, flags and data go inside one record element, in the order nngtgrr_get_rr reads them; a
// change here needs the same change there.
int32_t nngtprr_put_rr(nncpctx *ctx, nplctx *ber, uint32_t version, const nngrr *record) {
  nplattr a = nngtb_attr(NPL_APPLICATION, NNGTB_RECORD);
  nplattr f = nngtb_attr(NPL_CONTEXT, 0);
  int32_t rc;
  if ((rc = nplipuc_put_push_construct(ber, &a)) != 0 ||
      (rc = nngtprt_put_rrtype(ctx, ber, version, &record->type_nngrr)) != 0 ||
      (rc = nplipun_put_unum(ber, &f, record->flags_nngrr)) != 0 ||
      (rc = nngxppc_put_datbuf(ctx, ber, version, record->data_nngrr)) != 0)
    return rc;
  return nplippc_put_pop_construct(ber, &a);
}

// Writes one object: name, TTL, flags, then a nested element with the records. The flags use the
// signed call because the reader fetches them as a signed number.
static int32_t put_object(nncpctx *ctx, nplctx *ber, uint32_t version, const nngtobj *o) {
  nplattr a = nngtb_attr(NPL_CONTEXT, NNGTB_OBJECT);
  nplattr ttl = nngtb_attr(NPL_APPLICATION, NNGTB_TTL);
  nplattr fl = nngtb_attr(NPL_CONTEXT, 0);
  nplattr rrs = nngtb_attr(NPL_CONTEXT, NNGTB_RRS);
  int32_t rc;
  if ((rc = nplipuc_put_push_construct(ber, &a)) != 0 ||
      (rc = nngxpdp_put_dname(ctx, ber, version, o->name_nngtobj)) != 0 ||
      (rc = nplipun_put_unum(ber, &ttl, o->ttl_nngtobj)) != 0 ||
      (rc = nplipnm_put_num(ber, &fl, o->flags_nngtobj)) != 0 ||
      (rc = nplipuc_put_push_construct(ber, &rrs)) != 0)
    return rc;
  // No record count is written; closing the nested element is what tells the reader to stop.
  for (int32_t i = 0; i < o->rrcnt_nngtobj; i++)
    if ((rc = nngtprr_put_rr(ctx, ber, version, &o->rrs_nngtobj[i])) != 0) return rc;
  if ((rc = nplippc_put_pop_construct(ber, &rrs)) != 0) return rc;
  return nplippc_put_pop_construct(ber, &a);
}

// An empty array is still written, as an element without contents, because the reader enters one
// for each array it expects.
int32_t nngtpoa_put_objarr(nncpctx *ctx, nplctx *ber, uint32_t version, const nngtoa *array) {
  nplattr a = nngtb_attr(NPL_CONTEXT, NNGTB_OBJARR);
  int32_t rc = nplipuc_put_push_construct(ber, &a);
  for (int32_t i = 0; rc == 0 && i < array->count_nngtoa; i++)
    rc = put_object(ctx, ber, version, &array->objs_nngtoa[i]);
  return rc != 0 ? rc : nplippc_put_pop_construct(ber, &a);
}

// The body; 0 or the BER error.
static int32_t put_body(nncpctx *ctx, nplctx *ber, uint32_t version, const nngtms *msg) {
  // The type picks the layout, and get_body must read the same fields in the same order. Types
  // without a case add nothing and succeed.
  const auto &body = msg->body_nngtms;
  nplattr ttl = nngtb_attr(NPL_APPLICATION, NNGTB_TTL);
  int32_t rc = 0;
  switch (msg->type_nngtms) {
    case NNGT_QUERY:
    case NNGT_SCAN: {
      nplattr a = nngtb_attr(NPL_CONTEXT, NNGTB_TYPES);
      const nngtrta &t = body.qry_nngtms.types_nngtqry;
      if ((rc = nplipuc_put_push_construct(ber, &a)) != 0) return rc;
      for (int32_t i = 0; i < t.count_nngtrta; i++)
        if ((rc = nngtprt_put_rrtype(ctx, ber, version, &t.types_nngtrta[i])) != 0) return rc;
      if ((rc = nplippc_put_pop_construct(ber, &a)) != 0) return rc;
      return nngtpoa_put_objarr(ctx, ber, version, &body.qry_nngtms.ans_nngtqry);
    }
    case NNGT_RENAME:
      if ((rc = nngxpdp_put_dname(ctx, ber, version, body.ren_nngtms.newname_nngtren)) != 0) return rc;
      return nplipun_put_unum(ber, &ttl, body.ren_nngtms.ttl_nngtren);
    case NNGT_UPDATE: {
      const nngtupd &u = body.upd_nngtms;
      nplattr kind = nngtb_attr(NPL_CONTEXT, 0);
      if ((rc = nplipnm_put_num(ber, nullptr, u.opts_nngtupd)) != 0 ||
          (rc = nplipun_put_unum(ber, &ttl, u.ttl_nngtupd)) != 0 ||
          (rc = nplipnm_put_num(ber, &kind, u.kind_nngtupd)) != 0 ||
          (rc = nngtprr_put_rr(ctx, ber, version, &u.rr_nngtupd)) != 0)
        return rc;
      return nngxppc_put_datbuf(ctx, ber, version, u.new_nngtupd);
    }
    default:
      return 0;
  }
}

// A message abandoned half-way leaves open elements in the writer's tree;
// the context then refuses everything, as after a failed write, so that
// no later message is written inside the broken one.
static void abandon(nplctx *ber) { nplpfail(ber, 0); }

// Writes the message under one outer element: five header numbers, the name, the body and the
// object arrays, then a flush. Nothing is returned; failures are reported through the error calls.
void nngtpma_put_msg_asn(nncpctx *ctx, nngsstrm *stream, nngtms *msg) {
  if (!(msg->pflags_nngtms & NNGTP_INUSE)) {
    nngtinternal(ctx, NNCI_NOTINUSE);
    return;
  }
  if (stream == nullptr || !(stream->flags_nngsstrm & NNGS_READY) || stream->ber_nngsstrm == nullptr) {
    nngtraise(ctx, NNCE_STREAMFAIL);
    return;
  }
  // The type becomes the outer tag. It is checked before the first element is opened, so a refusal
  // here leaves the writer untouched.
  if (msg->type_nngtms < NNGT_QUERY || msg->type_nngtms > NNGT_SCAN) {
    nngtinternal(ctx, NNCI_BADTYPE_PUT);
    return;
  }
  nplctx *ber = stream->ber_nngsstrm;
  // The peer's version, which the reader records from each message it parses, decides the layout,
  // for instance whether addresses carry cost and response time.
  uint32_t version = stream->peerver_nngsstrm;
  msg->ver_nngtms = static_cast<uint8_t>(version);
  msg->lowver_nngtms = NNGT_VERSION_LOW;
  nplattr outer = nngtb_attr(NPL_APPLICATION, msg->type_nngtms);
  // The position in this array is the context tag: the id at index 2 goes out as [2], the result
  // code as [3]. Reordering the entries would change what the reader gets.
  const uint32_t head[5] = {msg->ver_nngtms, msg->lowver_nngtms, msg->id_nngtms, msg->rc_nngtms,
                            msg->flags_nngtms};
  if (nplipuc_put_push_construct(ber, &outer) != 0) {
    nngtinternal(ctx, NNCI_PUTFAIL);
    return;
  }
  for (uint32_t i = 0; i < 5; i++) {
    nplattr a = nngtb_attr(NPL_CONTEXT, i);
    if (nplipun_put_unum(ber, &a, head[i]) != 0) {
      abandon(ber);
      nngtinternal(ctx, NNCI_PUTFAIL);
      return;
    }
  }
  int32_t rc = nngxpdp_put_dname(ctx, ber, version, msg->name_nngtms);
  if (rc == 0) rc = put_body(ctx, ber, version, msg);
  // An empty-type message ends after its name, and the reader skips the arrays for that type too.
  if (msg->type_nngtms != NNGT_EMPTY)
    for (uint32_t i = 0; rc == 0 && i < 4; i++) rc = nngtpoa_put_objarr(ctx, ber, version, &msg->oa_nngtms[i]);
  if (rc != 0) {
    // This has to come before the raise, which would leave the function with the elements still
    // open.
    abandon(ber);
    nngtraise(ctx, NNCE_WIRE);
    return;
  }
  // Closing the outer element completes the message, and the flush then pushes it out.
  if (nplippc_put_pop_construct(ber, &outer) != 0 || nplifls_flushpc(ber) != 0) {
    nngtraise(ctx, NNCE_STREAMFAIL);
    return;
  }
  // Reached only after a successful flush, so failed writes are neither stamped nor counted.
  stream->stamp_nngsstrm = ctx->stamp_nncpctx;
  stream->msgcnt_nngsstrm++;
}

}  // extern "C"
