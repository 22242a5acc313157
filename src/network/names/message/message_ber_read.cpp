// Reading a names message in its BER form. The pieces raise on the first
// failure (53 for a BER error, 50 for an unexpected class or tag), and the
// reader's error frame turns every raise into a null message.
#include <string.h>

#include "network/names/common/names_errors.h"
#include "network/names/message/message_ber.h"

namespace {

// Turns a BER library status into a raise. Since the raise leaves through the reader's frame, the
// callers below carry on without testing anything.
void ok(nncpctx *ctx, int32_t rc) {
  if (rc != 0) nngtraise(ctx, NNCE_WIRE);
}

// The element must have exactly this class and tag; a different one is a BER failure (53), not the
// 50 of the explicit checks.
uint32_t get_unum(nncpctx *ctx, nplctx *ber, uint32_t cls, uint32_t tag) {
  nplattr a = nngtb_attr(cls, tag);
  uint32_t v = 0;
  ok(ctx, npligun_get_unum(ber, &a, &v));
  return v;
}

int32_t get_num(nncpctx *ctx, nplctx *ber, uint32_t cls, uint32_t tag) {
  nplattr a = nngtb_attr(cls, tag);
  int32_t v = 0;
  ok(ctx, nplignm_get_num(ber, &a, &v));
  return v;
}

// Opens a constructed element. Each call must be paired with npligec_get_end_construct once the
// contents are read, or the following reads would still be inside it.
void enter(nncpctx *ctx, nplctx *ber, uint32_t cls, uint32_t tag) {
  nplattr a = nngtb_attr(cls, tag);
  ok(ctx, npligbc_get_begin_construct(ber, &a));
}

// Peeks at the next element: its class and tag.
nplattr peek(nncpctx *ctx, nplctx *ber) {
  nplattr a = {NPLA_CLASS | NPLA_TAG | NPLA_CONS, 0, 0, 0, 0, 0};
  ok(ctx, npligpk_get_peek(ber, &a));
  return a;
}

// Reads a string element of the peeked class and tag into a data buffer
// whose content starts at head; the buffer gets its syntax, size and
// length (the caller stores the length where its syntax keeps it).
nncidbuf *get_text(nncpctx *ctx, nplctx *ber, nplattr *a, uint32_t head, uint32_t tail, nncidbuf **buf,
                   uint32_t *n) {
  // An existing buffer is offered for reuse, with the size remembered in its unused field; with no
  // buffer the size is 0. That field is written again afterwards, because the next read depends on
  // it.
  auto *p = reinterpret_cast<uint8_t *>(*buf);
  uint32_t size = p != nullptr ? (*buf)->unused_nncidbuf : 0;
  // The content lands at offset head, and tail bytes are reserved behind it: text passes 1 for its
  // terminator, octets pass 0. The pointer may come back changed, so it is stored in *buf before
  // use.
  ok(ctx, npligof_get_octetstr_offset(ber, a, head + tail, head, &size, &p, n));
  *buf = reinterpret_cast<nncidbuf *>(p);
  (*buf)->unused_nncidbuf = size;
  return *buf;
}

}  // namespace

extern "C" {

void nngxgdp_get_dname(nncpctx *ctx, nplctx *ber, uint32_t, nngxdn **name) {
  // The peek leaves the element in place. Checking it here gives a wrong tag the code 50, where
  // the read below would report 53.
  nplattr a = peek(ctx, ber);
  if (a.class_nplattr != NPL_APPLICATION || a.tag_nplattr != NNGTB_DNAME) nngtraise(ctx, NNCE_CLASSTAG);
  auto *p = reinterpret_cast<uint8_t *>(*name);
  // A name does not record its capacity, so the size is worked out from its present length: a
  // 10-character name counts as the head plus 11 bytes. A slot emptied by nngtnob_next_obj has
  // length 0 and claims just the head plus 1, which understates its memory but does not overstate
  // it.
  uint32_t size = *name != nullptr ? static_cast<uint32_t>(NNGXDN_HEAD) + (*name)->len_nngxdn + 1 : 0;
  uint32_t n = 0;
  nplattr want = nngtb_attr(NPL_APPLICATION, NNGTB_DNAME);
  ok(ctx, npligof_get_octetstr_offset(ber, &want, NNGXDN_HEAD + 1, NNGXDN_HEAD, &size, &p, &n));
  *name = reinterpret_cast<nngxdn *>(p);
  (*name)->len_nngxdn = n;
  (*name)->text_nngxdn[n] = '\0';
}

// The application tag is the data's syntax, so the peeked tag selects both the layout to read and
// the union member to fill. The cases must match those of nngxppc_put_datbuf.
void nngxgpc_get_datbuf(nncpctx *ctx, nplctx *ber, uint32_t version, nncidbuf **buf) {
  nplattr a = peek(ctx, ber);
  if (a.class_nplattr != NPL_APPLICATION) nngtraise(ctx, NNCE_CLASSTAG);
  uint32_t stx = a.tag_nplattr;
  nplattr want = nngtb_attr(NPL_APPLICATION, stx);
  uint32_t n = 0;
  switch (stx) {
    case NNCI_STX_NULL:
      ok(ctx, nplignl_get_null(ber, &want));
      nngxian_init_any(ctx, buf);
      return;
    case NNCI_STX_TEXT:
    case NNCI_STX_NVSTR:
    case NNCI_STX_DOMAIN:
    case NNCI_STX_CTEXT: {
      nncidbuf *b = get_text(ctx, ber, &want, NNCIDBUF_HEAD + NNCITXT_HEAD, 1, buf, &n);
      b->stx_nncidbuf = static_cast<nncistx>(stx);
      b->un_nncidbuf.tb_nncidbuf.size_nncitxt = n;
      b->un_nncidbuf.tb_nncidbuf.data_nncitxt[n] = '\0';
      return;
    }
    case NNCI_STX_OCTET: {
      // Octet data is counted and gets no terminator, hence the tail of 0.
      nncidbuf *b = get_text(ctx, ber, &want, NNCIDBUF_HEAD + NNCIUB_HEAD, 0, buf, &n);
      b->stx_nncidbuf = NNCI_STX_OCTET;
      b->un_nncidbuf.ub_nncidbuf.size_nnciub = n;
      return;
    }
    case NNCI_STX_ADDR: {
      uint32_t cost = 0, rsptime = 0;
      nncidbuf *b;
      // Below version 5 an address is a bare string and its cost and response time stay 0. From 5
      // on it is a constructed element holding the string and both numbers; the writer splits at
      // the same version.
      if (version < 5) {
        b = get_text(ctx, ber, &want, NNCIDBUF_HEAD + NNCIADR_HEAD, 1, buf, &n);
      } else {
        enter(ctx, ber, NPL_APPLICATION, NNCI_STX_ADDR);
        b = nullptr;
        // The same reuse of the old buffer as in get_text, written out because the string inside
        // the element is an IA5String and needs another call.
        auto *p = reinterpret_cast<uint8_t *>(*buf);
        uint32_t size = p != nullptr ? (*buf)->unused_nncidbuf : 0;
        ok(ctx, npligsf_get_ia5str_offset(ber, nullptr, NNCIDBUF_HEAD + NNCIADR_HEAD + 1,
                                          NNCIDBUF_HEAD + NNCIADR_HEAD, &size, &p, &n));
        *buf = b = reinterpret_cast<nncidbuf *>(p);
        b->unused_nncidbuf = size;
        cost = get_unum(ctx, ber, NPL_UNIVERSAL, NPLU_INTEGER);
        rsptime = get_unum(ctx, ber, NPL_UNIVERSAL, NPLU_INTEGER);
        ok(ctx, npligec_get_end_construct(ber));
      }
      b->stx_nncidbuf = NNCI_STX_ADDR;
      nnciadr &ad = b->un_nncidbuf.ad_nncidbuf;
      ad.size_nnciadr = n;
      ad.cost_nnciadr = cost;
      ad.rsptime_nnciadr = rsptime;
      ad.buf_nnciadr[n] = '\0';
      return;
    }
    case NNCI_STX_META: {
      enter(ctx, ber, NPL_APPLICATION, NNCI_STX_META);
      uint32_t code = get_unum(ctx, ber, NPL_UNIVERSAL, NPLU_INTEGER);
      uint32_t flags = get_unum(ctx, ber, NPL_UNIVERSAL, NPLU_INTEGER);
      ok(ctx, npligec_get_end_construct(ber));
      // The code names another syntax, so it has to lie from 1 to NNCI_STX_MAX before
      // nngximt_init_meta receives it.
      if (code < 1 || code > NNCI_STX_MAX) nngtraise(ctx, NNCE_CLASSTAG);
      nngximt_init_meta(ctx, code, static_cast<uint16_t>(flags), buf);
      return;
    }
    default:
      nngtinternal(ctx, NNCI_BADSYNTAX_GET);
      return;
  }
}

void nngtgrt_get_rrtype(nncpctx *ctx, nplctx *ber, uint32_t version, nngrrtyp *type) {
  type->code_nngrrtyp = static_cast<uint8_t>(get_unum(ctx, ber, NPL_UNIVERSAL, NPLU_INTEGER));
  // Only the named code is followed by a domain name; reading one after any other code would
  // consume the element that comes next.
  if (type->code_nngrrtyp == NNGR_CODE_NAMED) nngxgdp_get_dname(ctx, ber, version, &type->name_nngrrtyp);
}

void nngtgrr_get_rr(nncpctx *ctx, nplctx *ber, uint32_t version, nngrr *record) {
  enter(ctx, ber, NPL_APPLICATION, NNGTB_RECORD);
  nngtgrt_get_rrtype(ctx, ber, version, &record->type_nngrr);
  record->flags_nngrr = static_cast<uint16_t>(get_unum(ctx, ber, NPL_CONTEXT, 0));
  nngxgpc_get_datbuf(ctx, ber, version, &record->data_nngrr);
  ok(ctx, npligec_get_end_construct(ber));
}

// Arrays carry no count: objects, and records within an object, are read until the enclosing
// element ends. New entries are appended, so the array should be empty beforehand.
void nngtgoa_get_objarr(nncpctx *ctx, nplctx *ber, uint32_t version, nngtoa *array) {
  enter(ctx, ber, NPL_CONTEXT, NNGTB_OBJARR);
  while (!nplignd_enc_end_p(ber)) {
    nngtobj *o = nngtnob_next_obj(ctx, array);
    enter(ctx, ber, NPL_CONTEXT, NNGTB_OBJECT);
    nngxgdp_get_dname(ctx, ber, version, &o->name_nngtobj);
    o->ttl_nngtobj = get_unum(ctx, ber, NPL_APPLICATION, NNGTB_TTL);
    o->flags_nngtobj = get_num(ctx, ber, NPL_CONTEXT, 0);
    enter(ctx, ber, NPL_CONTEXT, NNGTB_RRS);
    while (!nplignd_enc_end_p(ber)) nngtgrr_get_rr(ctx, ber, version, nngtnrd_new_rr(ctx, o));
    // The first end closes the record list, the second the object around it.
    ok(ctx, npligec_get_end_construct(ber));
    ok(ctx, npligec_get_end_construct(ber));
  }
  ok(ctx, npligec_get_end_construct(ber));
}

}  // extern "C"

namespace {

// Reads the part that depends on the message type, which must already be set in msg. The order of
// the fields is the one put_body writes; types without a case have no body.
void get_body(nncpctx *ctx, nplctx *ber, uint32_t version, nngtms *msg) {
  auto &body = msg->body_nngtms;
  switch (msg->type_nngtms) {
    case NNGT_QUERY:
    case NNGT_SCAN:
      enter(ctx, ber, NPL_CONTEXT, NNGTB_TYPES);
      while (!nplignd_enc_end_p(ber))
        nngtgrt_get_rrtype(ctx, ber, version, nngtnty_new_type(ctx, &body.qry_nngtms.types_nngtqry));
      ok(ctx, npligec_get_end_construct(ber));
      nngtgoa_get_objarr(ctx, ber, version, &body.qry_nngtms.ans_nngtqry);
      return;
    case NNGT_RENAME:
      nngxgdp_get_dname(ctx, ber, version, &body.ren_nngtms.newname_nngtren);
      body.ren_nngtms.ttl_nngtren = get_unum(ctx, ber, NPL_APPLICATION, NNGTB_TTL);
      return;
    case NNGT_UPDATE: {
      nngtupd &u = body.upd_nngtms;
      u.opts_nngtupd = get_num(ctx, ber, NPL_UNIVERSAL, NPLU_INTEGER);
      u.ttl_nngtupd = get_unum(ctx, ber, NPL_APPLICATION, NNGTB_TTL);
      u.kind_nngtupd = get_num(ctx, ber, NPL_CONTEXT, 0);
      nngtgrr_get_rr(ctx, ber, version, &u.rr_nngtupd);
      nngxgpc_get_datbuf(ctx, ber, version, &u.new_nngtupd);
      return;
    }
    default:
      return;
  }
}

// The checks of a received message's content; raises 51.
void check_content(nncpctx *ctx, const nngtms *msg, uint32_t rc) {
  bool query = msg->type_nngtms == NNGT_QUERY || msg->type_nngtms == NNGT_SCAN;
  const auto &body = msg->body_nngtms;
  bool good = true;
  // A request must have result code 0, nothing in its first three object arrays and, for a Query
  // or Scan, no answers. The fourth array is not examined.
  if (msg->flags_nngtms & NNGTF_REQUEST) {
    good = rc == 0 && msg->oa_nngtms[0].count_nngtoa == 0 && msg->oa_nngtms[1].count_nngtoa == 0 &&
           msg->oa_nngtms[2].count_nngtoa == 0 &&
           (!query || body.qry_nngtms.ans_nngtqry.count_nngtoa == 0);
  } else {
    // The rc argument is the number as received; the message holds it clipped to 255, so the limit
    // is tested on the unclipped value.
    good = rc <= NNGT_MAXRC;
  }
  // Codes 0 and 2 are accepted as the sole type but not in a list: {0} passes, while {0, 1} is
  // refused.
  if (good && query && body.qry_nngtms.types_nngtqry.count_nngtrta >= 2) {
    const nngtrta &t = body.qry_nngtms.types_nngtqry;
    for (int32_t i = 0; i < t.count_nngtrta; i++)
      if (t.types_nngtrta[i].code_nngrrtyp == 0 || t.types_nngtrta[i].code_nngrrtyp == 2) good = false;
  }
  if (good && msg->type_nngtms == NNGT_UPDATE) {
    const nngtupd &u = body.upd_nngtms;
    // A negative kind is as meaningless as one above the last.
    if (u.kind_nngtupd < 0 || u.kind_nngtupd > NNGTU_NOOP) good = false;
    const nncidbuf *cur = u.rr_nngtupd.data_nngrr;
    // Both replacing kinds need new data of the same syntax as the current data. Current text with
    // new octets is refused; a missing or null-syntax current value puts no demand on the new one.
    if (good && (u.kind_nngtupd == NNGTU_REPLACE || u.kind_nngtupd == NNGTU_INSREPLACE) && cur != nullptr &&
        cur->stx_nncidbuf != NNCI_STX_NULL &&
        (u.new_nngtupd == nullptr || u.new_nngtupd->stx_nncidbuf != cur->stx_nncidbuf))
      good = false;
  }
  if (!good) nngtraise(ctx, NNCE_CHECK);
}

// Reads one message, recording progress in *st so that read_failed can clean up after a raise at
// any point.
void read_message(nngtrdst *st) {
  nncpctx *ctx = st->ctx;
  nngsstrm *stream = st->stream;
  nplctx *ber = stream->ber_nngsstrm;
  nplattr a = peek(ctx, ber);
  if (a.class_nplattr != NPL_APPLICATION) nngtraise(ctx, NNCE_WIRE);
  if (a.tag_nplattr < NNGT_QUERY || a.tag_nplattr > NNGT_SCAN) nngtraise(ctx, NNCE_CLASSTAG);
  uint8_t type = static_cast<uint8_t>(a.tag_nplattr);
  enter(ctx, ber, NPL_APPLICATION, type);
  uint32_t ver = get_unum(ctx, ber, NPL_CONTEXT, 0);
  // Clipping keeps a large number from wrapping into a valid one: 260 becomes 255, not 4. The
  // writer later uses this field as the version it writes in.
  stream->peerver_nngsstrm = static_cast<uint8_t>(ver > 255 ? 255 : ver);
  uint32_t lowver = get_unum(ctx, ber, NPL_CONTEXT, 1);
  uint32_t id = get_unum(ctx, ber, NPL_CONTEXT, 2);
  uint32_t rc = get_unum(ctx, ber, NPL_CONTEXT, 3);
  // The id and flags go to the caller as soon as they are known, so they survive a later failure
  // that releases the message.
  uint32_t flags = get_unum(ctx, ber, NPL_CONTEXT, 4);
  *st->id = static_cast<uint16_t>(id);
  *st->flags = static_cast<uint16_t>(flags);
  nngtms *msg = nngtnms_new_msg(ctx, static_cast<uint16_t>(id), type, static_cast<uint8_t>(rc > 255 ? 255 : rc),
                                static_cast<uint16_t>(flags));
  // Stored before anything else can raise, so that read_failed finds the message to release.
  st->msg = msg;
  if (msg == nullptr) nngtraise(ctx, NNCE_WIRE);
  msg->ver_nngtms = static_cast<uint8_t>(ver > 255 ? 255 : ver);
  msg->lowver_nngtms = static_cast<uint8_t>(lowver > 255 ? 255 : lowver);
  // This waits until the message exists because read_failed looks at its request flag, and it
  // precedes the name and body because their layout depends on the version.
  if (ver != NNGT_VERSION_LOW && ver != NNGT_VERSION) nngtraise(ctx, NNCE_VERSION);
  nngxgdp_get_dname(ctx, ber, ver, &msg->name_nngtms);
  get_body(ctx, ber, ver, msg);
  if (type != NNGT_EMPTY)
    for (nngtoa &oa : msg->oa_nngtms) nngtgoa_get_objarr(ctx, ber, ver, &oa);
  ok(ctx, npligec_get_end_construct(ber));
  // The content is checked only after the outer element has been read to its end.
  check_content(ctx, msg, rc);
  // The stamp and the count change only for a message that passed every check.
  stream->stamp_nngsstrm = ctx->stamp_nncpctx;
  stream->msgcnt_nngsstrm++;
}

}  // namespace

extern "C" {

// After a raise under the reader's frame.
static nngtms *read_failed(nngtrdst *st) {
  nlercx *cx = nngtcx(st->ctx);
  // Facility and code are taken before the error context is cleared below; from then on the caller
  // learns of the failure through *error and the null result alone.
  int32_t fac = nlergmfi(cx, 1);
  int32_t code = nlergoc(cx, 1);
  *st->error = code;
  cx->nlercxcd = 0;
  cx->nlercxsl = 0;
  // Only a request that failed the content or version check counts: a 51 on a request keeps the
  // stream, a 51 on a response closes it, and so does a failure before the message was made.
  bool refused_request = fac == NNC_FACILITY && (code == NNCE_CHECK || code == NNCE_VERSION) &&
                         st->msg != nullptr && (st->msg->flags_nngtms & NNGTF_REQUEST);
  // A refused request leaves the stream open for the next one; the rest of
  // the refused message (a version refusal comes before its content) must
  // not be taken for the start of the next.
  if (!refused_request)
    nngscls_close_stream(st->ctx, st->stream, 2);
  else
    nplpdro_drop_outer(st->stream->ber_nngsstrm);
  nngtrms_release_msg(st->ctx, st->msg);
  return nullptr;
}

// The frame's own function: it keeps nothing in locals across the frame;
// what a raise must not lose lives in *st, in the caller's memory.
nngtms *nngtgrd_guarded_read(nngtrdst *st, void (*body)(nngtrdst *st)) {
  nngtrdst *volatile vst = st;
  // Without an error context there is nowhere to link a frame, so the result is null with *error
  // still 0.
  if (nngtcx(st->ctx) == nullptr) return nullptr;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    nlercx *cx = nngtcx(vst->ctx);
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    body(vst);
    // The normal path must unlink the frame itself, since fr ceases to exist on return and a later
    // raise would jump into a dead stack frame.
    cx->nlercxtfr = fr.nlerfcprv;
    return vst->msg;
  }
  return read_failed(vst);
}

// A null result with *error at 0 means that no read was attempted, as with a stream that is not
// ready. The state lives on this function's stack, one level above the frame, and so outlasts a
// raise.
nngtms *nngtgma_get_msg_asn(nncpctx *ctx, nngsstrm *stream, int32_t *error, uint16_t *flags, uint16_t *id) {
  *error = 0;
  *flags = 0;
  *id = 0;
  if (stream == nullptr || !(stream->flags_nngsstrm & NNGS_READY) || stream->ber_nngsstrm == nullptr)
    return nullptr;
  nngtrdst st = {ctx, stream, nullptr, error, flags, id};
  return nngtgrd_guarded_read(&st, read_message);
}

}  // extern "C"
