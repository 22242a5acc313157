// The remote-call form of a names message: a request goes out as the
// in-argument of a call to procedure 101, a response as that call's
// out-result, both marshalled by the remote-call runtime under the
// descriptor tables of message_rpc_descriptors.cpp. A message read in this
// form is the runtime's decoding; the remote-call list keeps its call until
// the message is given back or its stream is closed.
#include <stdlib.h>
#include <string.h>

#include "network/names/message/message_rpc.h"
#include "network/rpc/calls/call_phases.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/wire/wire_format.h"

namespace {

// A data buffer's syntax and the union arm it travels as.
const struct {
  uint8_t syntax;
  uint8_t arm;
} kArms[] = {
    {NNCI_STX_DOMAIN, 1}, {NNCI_STX_TEXT, 5},  {NNCI_STX_CTEXT, 9}, {NNCI_STX_NVSTR, 13},
    {NNCI_STX_NULL, 17},  {NNCI_STX_OCTET, 21}, {NNCI_STX_ADDR, 25}, {NNCI_STX_META, 31},
};

void to_arm(nncidbuf *b) {
  if (b == nullptr) return;
  for (const auto &a : kArms)
    if (a.syntax == b->stx_nncidbuf) {
      b->stx_nncidbuf = a.arm;
      return;
    }
}

void to_syntax(nncidbuf *b) {
  if (b == nullptr) return;
  for (const auto &a : kArms)
    if (a.arm == b->stx_nncidbuf) {
      b->stx_nncidbuf = a.syntax;
      return;
    }
}

bool is_query(uint8_t type) { return type == NNGT_QUERY || type == NNGT_SCAN; }

// Every data buffer of an object array: the runtime moves the whole
// capacity, so every allocated object and record is mapped.
void map_objarr(nngtoa *oa, void (*fn)(nncidbuf *)) {
  if (oa->objs_nngtoa == nullptr) return;
  for (int32_t i = 0; i < oa->cap_nngtoa; i++) {
    nngtobj *o = &oa->objs_nngtoa[i];
    if (o->rrs_nngtobj == nullptr) continue;
    for (int32_t r = 0; r < o->rrcap_nngtobj; r++) fn(o->rrs_nngtobj[r].data_nngrr);
  }
}

// Every data buffer of the message, the body's by its arm (type is the
// message's real type).
void map_message(nngtms *m, uint8_t type, void (*fn)(nncidbuf *)) {
  for (nngtoa &oa : m->oa_nngtms) map_objarr(&oa, fn);
  if (is_query(type)) {
    map_objarr(&m->body_nngtms.qry_nngtms.ans_nngtqry, fn);
  } else if (type != NNGT_RENAME) {
    nngtupd &u = m->body_nngtms.upd_nngtms;
    // The descriptors follow the record's next record, but not that one's:
    // a received next-of-next pointer is no address.
    fn(u.rr_nngtupd.data_nngrr);
    if (u.rr_nngtupd.next_nngrr != nullptr) fn(u.rr_nngtupd.next_nngrr->data_nngrr);
    fn(u.new_nngtupd);
  }
}

uint8_t arm_of(uint8_t type) {
  if (is_query(type)) return NNGC_ARM_QUERY;
  return type == NNGT_RENAME ? NNGC_ARM_RENAME : NNGC_ARM_OTHER;
}

// Grows a block to at least size bytes, zeroing what was added.
template <typename T>
bool grow(T **p, size_t size, size_t have) {
  if (*p == nullptr || have >= size) return true;
  void *n = realloc(*p, size);
  if (n == nullptr) return false;
  memset(static_cast<uint8_t *>(n) + have, 0, size - have);
  *p = static_cast<T *>(n);
  return true;
}

size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// The runtime reads a record of its descriptor's whole size, and a record
// whose text runs past that up to the end of the text rounded to the
// record's alignment. The names code allocates a name or a data buffer to
// its text alone, so before it goes out each is grown to what the runtime
// will read: the fixed-size record (fixed), else the rounded extent.
bool fit_dn(nngxdn **dn, bool fixed) {
  if (*dn == nullptr) return true;
  const size_t have = NNGXDN_HEAD + (*dn)->len_nngxdn + 1;
  size_t want = fixed ? NNGC_DN_SIZE : round8(NNGXDN_HEAD + (*dn)->len_nngxdn);
  if (want < sizeof(nngxdn)) want = sizeof(nngxdn);
  return grow(dn, want, have);
}

size_t dbuf_extent(const nncidbuf *b) {
  const size_t head = NNCIDBUF_HEAD;
  switch (b->stx_nncidbuf) {
    case NNCI_STX_TEXT: case NNCI_STX_NVSTR: case NNCI_STX_DOMAIN: case NNCI_STX_CTEXT:
      return head + NNCITXT_HEAD + b->un_nncidbuf.tb_nncidbuf.size_nncitxt;
    case NNCI_STX_NULL: case NNCI_STX_OCTET:
      return head + NNCIUB_HEAD + b->un_nncidbuf.ub_nncidbuf.size_nnciub;
    case NNCI_STX_ADDR:
      return head + NNCIADR_HEAD + b->un_nncidbuf.ad_nncidbuf.size_nnciadr;
    default:
      return sizeof(nncidbuf);
  }
}

bool fit_dbuf(nncidbuf **b, bool fixed) {
  if (*b == nullptr) return true;
  size_t want = fixed ? NNGC_DBUF_SIZE : round8(dbuf_extent(*b));
  if (want < sizeof(nncidbuf)) want = sizeof(nncidbuf);
  if (!grow(b, want, (*b)->unused_nncidbuf)) return false;
  if ((*b)->unused_nncidbuf < want) (*b)->unused_nncidbuf = static_cast<uint32_t>(want);
  return true;
}

bool fit_objarr(nngtoa *oa, bool fixed) {
  if (oa->objs_nngtoa == nullptr) return true;
  for (int32_t i = 0; i < oa->cap_nngtoa; i++) {
    nngtobj *o = &oa->objs_nngtoa[i];
    if (!fit_dn(&o->name_nngtobj, fixed)) return false;
    if (o->rrs_nngtobj == nullptr) continue;
    for (int32_t r = 0; r < o->rrcap_nngtobj; r++) {
      nngrr &rr = o->rrs_nngtobj[r];
      if (!fit_dn(&rr.type_nngrr.name_nngrrtyp, fixed) || !fit_dbuf(&rr.data_nngrr, fixed)) return false;
    }
  }
  return true;
}

bool fit_query(nngtqry *q, bool fixed) {
  nngtrta &t = q->types_nngtqry;
  if (t.types_nngtrta != nullptr)
    for (int32_t i = 0; i < t.cap_nngtrta; i++)
      if (!fit_dn(&t.types_nngtrta[i].name_nngrrtyp, fixed)) return false;
  return fit_objarr(&q->ans_nngtqry, fixed);
}

bool fit_message(nngtms *m, bool fixed) {
  if (!fit_dn(&m->name_nngtms, fixed)) return false;
  for (nngtoa &oa : m->oa_nngtms)
    if (!fit_objarr(&oa, fixed)) return false;
  if (is_query(m->type_nngtms)) return fit_query(&m->body_nngtms.qry_nngtms, fixed);
  if (m->type_nngtms == NNGT_RENAME) return fit_dn(&m->body_nngtms.ren_nngtms.newname_nngtren, fixed);
  if (m->type_nngtms == NNGT_UPDATE) {
    nngtupd &u = m->body_nngtms.upd_nngtms;
    return fit_dn(&u.rr_nngtupd.type_nngrr.name_nngrrtyp, fixed) && fit_dbuf(&u.rr_nngtupd.data_nngrr, fixed) &&
           fit_dbuf(&u.new_nngtupd, fixed);
  }
  return true;
}

// A message received as fixed-size records. Its arrays came
// zero-terminated: the runtime allocated the elements that arrived and one
// zeroed terminator, whatever the capacity fields say, so each capacity is
// brought down to the elements that arrived (a count above them refuses the
// message). Its strings are fixed: a length field above the string's room
// refuses it too.
template <typename T>
bool all_zero(const T &v) {
  const auto *b = reinterpret_cast<const uint8_t *>(&v);
  for (size_t i = 0; i < sizeof v; i++)
    if (b[i] != 0) return false;
  return true;
}

template <typename T>
bool fixed_array(T *items, int32_t *count, int32_t *cap) {
  int32_t n = 0;
  if (items != nullptr)
    while (n < *cap && !all_zero(items[n])) n++;
  if (*count < 0 || *count > n) return false;
  *cap = n;
  return true;
}

bool fixed_dn(const nngxdn *d) { return d == nullptr || d->len_nngxdn <= NNGC_FIXED_NAME; }

bool fixed_dbuf(const nncidbuf *b) {
  return b == nullptr || dbuf_extent(b) <= NNGC_DBUF_SIZE;
}

bool fixed_objarr(nngtoa *oa) {
  if (!fixed_array(oa->objs_nngtoa, &oa->count_nngtoa, &oa->cap_nngtoa)) return false;
  for (int32_t i = 0; i < oa->cap_nngtoa; i++) {
    nngtobj *o = &oa->objs_nngtoa[i];
    if (!fixed_dn(o->name_nngtobj) || !fixed_array(o->rrs_nngtobj, &o->rrcnt_nngtobj, &o->rrcap_nngtobj))
      return false;
    for (int32_t r = 0; r < o->rrcap_nngtobj; r++)
      if (!fixed_dn(o->rrs_nngtobj[r].type_nngrr.name_nngrrtyp) || !fixed_dbuf(o->rrs_nngtobj[r].data_nngrr))
        return false;
  }
  return true;
}

bool fixed_received(nngtms *m, uint8_t type) {
  if (!fixed_dn(m->name_nngtms)) return false;
  for (nngtoa &oa : m->oa_nngtms)
    if (!fixed_objarr(&oa)) return false;
  if (is_query(type)) {
    nngtrta &t = m->body_nngtms.qry_nngtms.types_nngtqry;
    if (!fixed_array(t.types_nngtrta, &t.count_nngtrta, &t.cap_nngtrta)) return false;
    for (int32_t i = 0; i < t.cap_nngtrta; i++)
      if (!fixed_dn(t.types_nngtrta[i].name_nngrrtyp)) return false;
    return fixed_objarr(&m->body_nngtms.qry_nngtms.ans_nngtqry);
  }
  if (type == NNGT_RENAME) return fixed_dn(m->body_nngtms.ren_nngtms.newname_nngtren);
  const nngtupd &u = m->body_nngtms.upd_nngtms;
  const nngrr *next = u.rr_nngtupd.next_nngrr;
  return fixed_dn(u.rr_nngtupd.type_nngrr.name_nngrrtyp) && fixed_dbuf(u.rr_nngtupd.data_nngrr) &&
         fixed_dbuf(u.new_nngtupd) &&
         (next == nullptr || (fixed_dn(next->type_nngrr.name_nngrrtyp) && fixed_dbuf(next->data_nngrr)));
}

uint32_t marshal(ncrfctx *cx, nngcxfr *x, uint32_t mode) {
  if (mode == NCRS_FREE) return ncrfintn(cx, nullptr, 0, x->flag_nngcxfr != 0 ? x_nngtms_ctx : nngctmsctx);
  if (uint32_t rc = ncrfsb2(cx, &x->op_nngcxfr)) return rc;
  if (uint32_t rc = ncrfub1(cx, &x->type_nngcxfr)) return rc;
  if (uint32_t rc = ncrfub1(cx, &x->flag_nngcxfr)) return rc;
  const ncrftypc *desc = x->flag_nngcxfr != 0 ? x_nngtms_ctx : nngctmsctx;
  if (mode == NCRS_WRITE) return ncrfintn(cx, x->msg_nngcxfr, sizeof(nngtms), desc);
  x->msg_nngcxfr = nullptr;
  return ncrfintn(cx, &x->msg_nngcxfr, 0, desc);
}

nngtrpc **list_of(nncpctx *ctx) { return reinterpret_cast<nngtrpc **>(&ctx->rpclist_nncpctx); }

// The call a node keeps: its decoding released and the call ended.
void end_call(ncroccx *c, uint8_t flag) {
  if (c == nullptr) return;
  nngcxfr x = {0, 0, flag, nullptr};
  ncrorls(c, nngcxtms_xfr_mesg, &x);
  ncrodcc(c);
}

// Takes the runtime's decoding out of a pooled message: its names, arrays
// and body were the call's and go with it.
void forget_content(nngtms *m) {
  m->name_nngtms = nullptr;
  memset(m->oa_nngtms, 0, sizeof m->oa_nngtms);
  memset(&m->body_nngtms, 0, sizeof m->body_nngtms);
  m->pflags_nngtms &= static_cast<uint16_t>(~NNGTP_INITED);
}

// Unlinks the node at *at, ends its call and frees it.
void drop_node(nngtrpc **at) {
  nngtrpc *n = *at;
  *at = n->next_nngtrpc;
  if (n->msg_nngtrpc != nullptr) forget_content(n->msg_nngtrpc);
  end_call(static_cast<ncroccx *>(n->call_nngtrpc), n->flag_nngtrpc);
  free(n);
}

void put_failed(nncpctx *ctx) { nngtinternal(ctx, NNCI_PUTFAIL); }

}  // namespace

extern "C" {

int32_t nngcrqr_realc_qry(nngtqry *q) { return fit_query(q, true) ? 0 : 1; }

int32_t nngcrmsg_realc_msg(nngtms *m) { return fit_message(m, true) ? 0 : 1; }

uint32_t nngcxtms_xfr_mesg(ncrfctx *cx, void *arg) {
  auto *x = static_cast<nngcxfr *>(arg);
  const uint32_t mode = cx->channel != nullptr ? cx->channel->mode : static_cast<uint32_t>(NCRS_FREE);
  if (mode == NCRS_WRITE) {
    nngtms *m = x->msg_nngcxfr;
    if (m == nullptr) return NCRF_E_SHORT;
    if (!fit_message(m, x->flag_nngcxfr == 0)) return NCRF_E_NOMEM;
    x->type_nngcxfr = m->type_nngtms;
    m->type_nngtms = arm_of(x->type_nngcxfr);
    map_message(m, x->type_nngcxfr, to_arm);
    const uint32_t rc = marshal(cx, x, mode);
    m->type_nngtms = x->type_nngcxfr;
    map_message(m, x->type_nngcxfr, to_syntax);
    return rc;
  }
  const uint32_t rc = marshal(cx, x, mode);
  if (mode == NCRS_READ && rc == 0 && x->msg_nngcxfr != nullptr) {
    // The body was decoded by the arm its type byte chose; a transfer type
    // of another arm, or no message type at all, would read it as another
    // body.
    if (x->type_nngcxfr < NNGT_QUERY || x->type_nngcxfr > NNGT_SCAN ||
        x->msg_nngcxfr->type_nngtms != arm_of(x->type_nngcxfr))
      return NCRF_E_DESC;
    if (x->flag_nngcxfr == 0 && !fixed_received(x->msg_nngcxfr, x->type_nngcxfr)) return NCRF_E_SHORT;
    x->msg_nngcxfr->type_nngtms = x->type_nngcxfr;
    map_message(x->msg_nngcxfr, x->type_nngcxfr, to_syntax);
  }
  return rc;
}

void nngtrlt_rpc_list_trace(nncpctx *ctx, nldsh *out) {
  nlepe *pe = ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
  int32_t n = 0;
  for (auto *node = *list_of(ctx); node != nullptr; node = node->next_nngtrpc)
    nldsfprintf(pe, out, "%7d%10d%10lx%10lx%10lx\n", ++n, node->id_nngtrpc,
                reinterpret_cast<unsigned long>(node->msg_nngtrpc), reinterpret_cast<unsigned long>(node->call_nngtrpc),
                reinterpret_cast<unsigned long>(node->conn_nngtrpc));
}

void nngtsrl_sweep_rpc_list(nncpctx *ctx, void *connection) {
  for (nngtrpc **at = list_of(ctx); *at != nullptr;) {
    if ((*at)->conn_nngtrpc == connection)
      drop_node(at);
    else
      at = &(*at)->next_nngtrpc;
  }
}

void nngt_rpc_drop_all(nncpctx *ctx) {
  while (*list_of(ctx) != nullptr) drop_node(list_of(ctx));
}

int32_t nngt_rpc_release(nncpctx *ctx, nngtms *msg) {
  if (msg->flags_nngtms & NNGTF_REQUEST) return 0;
  for (nngtrpc **at = list_of(ctx); *at != nullptr; at = &(*at)->next_nngtrpc)
    if ((*at)->msg_nngtrpc == msg && (*at)->id_nngtrpc == msg->id_nngtms) {
      drop_node(at);
      return 1;
    }
  return 0;
}

void nngtpmr_put_msg_rpc(nncpctx *ctx, nngsstrm *stream, nngtms *msg) {
  if (msg == nullptr || !(msg->pflags_nngtms & NNGTP_INUSE)) return nngtinternal(ctx, NNCI_NOTINUSE);
  if (stream == nullptr) return put_failed(ctx);
  if ((ctx->rpcctx_nncpctx == nullptr && nngshdi_init_ncro(ctx) != 0) ||
      (stream->rpc_nngsstrm == nullptr && nngshdx_create_ctx(ctx, stream) != 0))
    return put_failed(ctx);
  auto *scx = static_cast<ncroscx *>(stream->rpc_nngsstrm);
  msg->ver_nngtms = stream->peerver_nngsstrm;
  msg->lowver_nngtms = NNGT_VERSION_LOW;
  if (msg->flags_nngtms & NNGTF_REQUEST) {
    ncropid pid = {nullptr, NNGC_PROC_VERSION, NNGC_PROC, NNGC_PROC_FLAGS, 1, 1, {}};
    ncroccx *c = nullptr;
    if (ncrospi(scx, &c, &pid) != 0 || ncrofls(scx) != 0) return put_failed(ctx);
    nngcxfr x = {0, msg->type_nngtms, 1, msg};
    if (ncrosin(c, nngcxtms_xfr_mesg, &x) != 0 || ncrofls(scx) != 0) return put_failed(ctx);
  } else {
    nngtrpc *node = *list_of(ctx);
    while (node != nullptr && !(node->id_nngtrpc == msg->id_nngtms && node->conn_nngtrpc == scx))
      node = node->next_nngtrpc;
    if (node == nullptr) return put_failed(ctx);
    nngcxfr x = {0, msg->type_nngtms, node->flag_nngtrpc, msg};
    if (ncrosou(static_cast<ncroccx *>(node->call_nngtrpc), nngcxtms_xfr_mesg, &x) != 0 || ncrofls(scx) != 0)
      return put_failed(ctx);
  }
  stream->stamp_nngsstrm = ctx->stamp_nncpctx;
  stream->msgcnt_nngsstrm++;
}

}  // extern "C"

namespace {

// The reader's body (under the reader's error frame): nothing here has a
// destructor. A call taken is ended before any raise.
void read_rpc(nngtrdst *st) {
  nncpctx *ctx = st->ctx;
  auto *scx = static_cast<ncroscx *>(st->stream->rpc_nngsstrm);
  if (scx == nullptr) nngtraise(ctx, NNCE_WIRE);
  uint8_t kind = 0;
  ncroccx *c = nullptr;
  if (ncrowht(scx, &kind, &c) != 0) nngtraise(ctx, NNCE_WIRE);
  nngcxfr x = {0, 0, 1, nullptr};
  uint32_t rc = 0;
  if (kind == NCROM_CALL) {
    ncropid pid = {};
    c = nullptr;
    rc = ncrorpi(scx, &c, &pid);
    if (rc == 0) rc = ncrorin(c, nngcxtms_xfr_mesg, &x);
  } else {
    rc = c == nullptr ? NCRO_E_STATE : ncrorou(c, nngcxtms_xfr_mesg, &x);
  }
  nngtms *d = x.msg_nngcxfr;
  if (rc != 0 || d == nullptr) {
    end_call(c, x.flag_nngcxfr);
    nngtraise(ctx, NNCE_WIRE);
  }
  *st->id = d->id_nngtms;
  *st->flags = d->flags_nngtms;
  if (!(d->flags_nngtms & NNGTF_REQUEST) && d->rc_nngtms > NNGT_MAXRC) {
    end_call(c, x.flag_nngcxfr);
    nngtraise(ctx, NNCE_CHECK);
  }
  auto *node = static_cast<nngtrpc *>(calloc(1, sizeof(nngtrpc)));
  nngtms *m = node != nullptr ? nngtnms_new_msg(ctx, d->id_nngtms, d->type_nngtms, d->rc_nngtms, d->flags_nngtms)
                              : nullptr;
  if (m == nullptr) {
    free(node);
    end_call(c, x.flag_nngcxfr);
    nngtraise(ctx, NNCE_WIRE);
  }
  // The pooled message gives up what it held and takes the decoding.
  nngtfms_free_msg(ctx, m);
  nngtchunk *chunk = m->chunk_nngtms;
  *m = *d;
  m->chunk_nngtms = chunk;
  m->pflags_nngtms = NNGTP_INUSE | NNGTP_INITED;
  node->call_nngtrpc = c;
  node->conn_nngtrpc = scx;
  node->msg_nngtrpc = m;
  node->id_nngtrpc = m->id_nngtms;
  node->flag_nngtrpc = x.flag_nngcxfr;
  node->next_nngtrpc = *list_of(ctx);
  *list_of(ctx) = node;
  st->stream->stamp_nngsstrm = ctx->stamp_nncpctx;
  st->stream->msgcnt_nngsstrm++;
  st->msg = m;
}

}  // namespace

extern "C" nngtms *nngtgmr_get_msg_rpc(nncpctx *ctx, nngsstrm *stream, int32_t *error, uint16_t *flags,
                                       uint16_t *id) {
  *error = 0;
  *flags = 0;
  *id = 0;
  if (stream == nullptr || !(stream->flags_nngsstrm & NNGS_READY)) return nullptr;
  nngtrdst st = {ctx, stream, nullptr, error, flags, id};
  return nngtgrd_guarded_read(&st, read_rpc);
}
