// The exchange of one request message with the names servers: every pass
// walks the server list in order, sends the message over the server's
// stream and waits for the answer. A server that fails, does not answer in
// time or is not the authority moves the exchange on to the next one; an
// answer on a connection that was already open and cannot be read is
// retried once over a fresh connection, since the server may simply have
// closed the idle connection. Code between an error frame and a raise holds
// no object with a destructor.
#include <string.h>

#include "network/names/client/names_client.h"
#include "network/names/client/names_client_trace.h"
#include "network/names/common/names_errors.h"

extern "C" {

const int32_t nncpm2a[NNGT_MAXRC + 1] = {
    0,                  // OK
    NNCE_NOSUCHNAME,    // No Such Name
    NNCE_CONTENT,       // Content Error
    NNCE_CNAMELOOP,     // CNAME Loop
    NNCE_SRVFAIL,       // Server Failure
    NNCE_NAMEEXISTS,    // Name Exists
    NNCE_NOTAUTH,       // Not Authority
    NNCE_NOTLEAF,       // Not A Leaf
    NNCE_NOTALLOWED,    // Not Allowed
    NNCE_UNKNOWNTYPE,   // Unknown Type
    NNCE_METAVIOL,      // Metadata Violation
    NNCE_VERSKEW,       // Version Skew
    NNCE_SRVOTHER,      // (no name)
};

}  // extern "C"

namespace {

// Stream and connection failures of the names streams lie in 1..49 of the
// names client's facility: they cost one server, never the request.
bool stream_failure(const nlercx *cx) {
  const int32_t n = nlergoc(cx, 1);
  return nlergmfi(cx, 1) == NNC_FACILITY && n >= 1 && n <= 49;
}

const char *object_name(const nngtms *msg) {
  return msg->name_nngtms != nullptr ? msg->name_nngtms->text_nngxdn : "";
}

// Records error with a name as its argument.
void record_name(nlercx *cx, int32_t error, const char *name) {
  nlerrec(cx, NNC_FACILITY, error, 1, NLER_PTEXT, static_cast<unsigned>(strlen(name)), name);
}

// What the caller of nncpsrq_send_request wants back from each attempt.
struct reply_to {
  char *cname;
  size_t cnamesize;
  size_t *cnamelen;
  uint8_t *ansflags;
};

// Sends the message to one server and waits for its answer: the result of
// the response, 409 when none came in time. Raises on stream failures.
int32_t attempt(nncpctx *ctx, nncpsrv *srv, uint32_t pass, nngtms *msg, const reply_to *to) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  if (nngsiso_stream_openp(ctx, &srv->addr_nncpsrv))
    srv->flags_nncpsrv |= NNCPSRV_WASOPEN;
  else
    srv->flags_nncpsrv &= static_cast<uint8_t>(~NNCPSRV_WASOPEN);
  nncptrace(gbl, NNCT_SRQ, NNCT_ATTEMPT, "%u%u%s%s", pass, srv->reserved_nncpsrv,
            srv->addr_nncpsrv.text_nngsaddr,
            (srv->flags_nncpsrv & NNCPSRV_WASOPEN) != 0 ? " (connection was open)" : "");
  nngsstrm *stream = nullptr;
  nngsget_get_stream(ctx, &srv->addr_nncpsrv, &stream, 0);
  srv->sent_nncpsrv = nncpclock();
  if ((stream->flags_nngsstrm & NNGS_RPC) != 0)
    nngtpmr_put_msg_rpc(ctx, stream, msg);
  else
    nngtpma_put_msg_asn(ctx, stream, msg);
  const uint32_t wait = nncpwait_response_wait(srv);
  for (;;) {
    // The stream is read again for a stale response, so the next wait is a
    // fresh one of the full length.
    if (snngscv_client_event_wait(ctx, stream, static_cast<int32_t>(wait)) == 0) {
      nncptrace(gbl, NNCT_SRQ, NNCT_NOANSWER, "%u", wait);
      return NNCE_SRVFAIL;
    }
    const int32_t rc = nncprsp_read_rsp(ctx, stream, msg, to->cname, to->cnamesize, to->cnamelen,
                                        to->ansflags);
    if (rc != NNCP_STALE) return rc;
  }
}

// One attempt inside an error frame. A stream failure becomes 409 (next
// server); any other raised error stops the exchange with 405 (*stop).
int32_t guarded_attempt(nncpctx *ctx, nncpsrv *srv, uint32_t pass, nngtms *msg,
                        const reply_to *to, bool *stop) {
  nlercx *cx = ctx->gbl_nncpctx->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) != 0) {
    if (stream_failure(cx)) {
      nncptrace(ctx->gbl_nncpctx, NNCT_SRQ, NNCT_STREAMFAIL, "%d", nlergoc(cx, 1));
      cx->nlercxcd = 0;
      cx->nlercxsl = 0;
      return NNCE_SRVFAIL;
    }
    *stop = true;
    return NNCE_NORESPONSE;
  }
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  const int32_t rc = attempt(ctx, srv, pass, msg, to);
  cx->nlercxtfr = fr.nlerfcprv;
  return rc;
}

// Records a final result the way the caller reads it: with the name
// concerned where one belongs to it.
int32_t record_result(nlercx *cx, const nngtms *msg, int32_t rc) {
  switch (rc) {
    case NNCE_NOSUCHNAME:
    case NNCE_NODATA:
    case NNCE_NOTLEAF:
      record_name(cx, rc, object_name(msg));
      break;
    case NNCE_NAMEEXISTS:
      if (msg->type_nngtms == NNGT_RENAME && msg->body_nngtms.ren_nngtms.newname_nngtren != nullptr)
        record_name(cx, rc, msg->body_nngtms.ren_nngtms.newname_nngtren->text_nngxdn);
      else
        record_name(cx, rc, object_name(msg));
      break;
    default:
      nlerrec(cx, NNC_FACILITY, rc, 0);
      break;
  }
  return rc;
}

}  // namespace

extern "C" {

uint32_t nncpwait_response_wait(const nncpsrv *server) {
  return server->wait_nncpsrv == 0 ? 1u : 2u * server->wait_nncpsrv;
}

int32_t nncpsrq_send_request(nncpctx *ctx, nngtms *msg, char *cname, size_t cnamesize,
                             size_t *cnamelen, uint8_t *ansflags) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nlercx *cx = gbl->nlsgdnsc;
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  return nlu_trace_call(gbl, NNCT_SRQ, [&]() -> int32_t {
    if (st->srvcount_nncpsrvblk == 0) return record_result(cx, msg, NNCE_NOSUCHNAME);
    const reply_to to = {cname, cnamesize, cnamelen, ansflags};
    int32_t rc = NNCE_SRVFAIL;
    for (uint32_t pass = 1; pass <= st->retries_nncpsrvblk; ++pass) {
      for (uint32_t i = 0; i < st->srvcount_nncpsrvblk; ++i) {
        nncpsrv *srv = &st->srv_nncpsrvblk[i];
        bool retried = false;
        for (;;) {
          bool stop = false;
          rc = guarded_attempt(ctx, srv, pass, msg, &to, &stop);
          if (stop) return nncpper_push_err(gbl, NNCE_NORESPONSE);
          // A cached connection the server had closed fails the read: one
          // more try, over a new connection, before the next server.
          if (rc == NNCE_NORESPONSE && (srv->flags_nncpsrv & NNCPSRV_WASOPEN) != 0 && !retried) {
            retried = true;
            nncptrace(gbl, NNCT_SRQ, NNCT_RETRY, "%s", srv->addr_nncpsrv.text_nngsaddr);
            continue;
          }
          break;
        }
        if (rc == 0) return 0;
        if (rc == NNCE_SRVFAIL || rc == NNCE_NOTAUTH || rc == NNCE_NORESPONSE) continue;
        return record_result(cx, msg, rc);
      }
    }
    return record_result(cx, msg, rc);
  });
}

int32_t nncprsp_read_rsp(nncpctx *ctx, nngsstrm *stream, nngtms *request, char *cname,
                         size_t cnamesize, size_t *cnamelen, uint8_t *ansflags) {
  nlstdgd *gbl = ctx->gbl_nncpctx;
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  if (st->lastrsp_nncpsrvblk != nullptr) nngtrms_release_msg(ctx, st->lastrsp_nncpsrvblk);
  st->lastrsp_nncpsrvblk = nullptr;
  int32_t error = 0;
  uint16_t flags = 0;
  uint16_t id = 0;
  nngtms *rsp = (stream->flags_nngsstrm & NNGS_RPC) != 0
                    ? nngtgmr_get_msg_rpc(ctx, stream, &error, &flags, &id)
                    : nngtgma_get_msg_asn(ctx, stream, &error, &flags, &id);
  if (rsp == nullptr) return NNCE_NORESPONSE;
  if (rsp->id_nngtms != st->msgid_nncpsrvblk) {
    nncptrace(gbl, NNCT_RSP, NNCT_STALE, "%u%u", static_cast<unsigned>(rsp->id_nngtms),
              static_cast<unsigned>(st->msgid_nncpsrvblk));
    nngtrms_release_msg(ctx, rsp);
    return NNCP_STALE;
  }
  st->lastrsp_nncpsrvblk = rsp;

  if (ansflags != nullptr) {
    *ansflags = static_cast<uint8_t>(*ansflags & ~(NNCP_ANS_AUTH | NNCP_ANS_THIRD));
    if ((rsp->flags_nngtms & NNGTF_AUTHANSWER) != 0) *ansflags |= NNCP_ANS_AUTH;
    if (rsp->oa_nngtms[2].count_nngtoa > 0) *ansflags |= NNCP_ANS_THIRD;
  }
  const uint8_t type = request->type_nngtms;
  const bool query = type == NNGT_QUERY || type == NNGT_SCAN;
  // Only a Query or Scan response carries an answer array.
  const nngtoa *answers = rsp->type_nngtms == NNGT_QUERY || rsp->type_nngtms == NNGT_SCAN
                              ? &rsp->body_nngtms.qry_nngtms.ans_nngtqry
                              : nullptr;
  const int32_t nanswers = answers != nullptr ? answers->count_nngtoa : 0;
  if (type == NNGT_QUERY && nanswers > 0) st->ttl_nncpsrvblk = answers->objs_nngtoa[0].ttl_nngtobj;
  if ((type == NNGT_QUERY || type == NNGT_UPDATE) && cname != nullptr)
    nncpccn_maybe_copy_cname(ctx, rsp, cname, cnamesize, cnamelen);

  if (rsp->rc_nngtms != 0)
    return rsp->rc_nngtms <= NNGT_MAXRC ? nncpm2a[rsp->rc_nngtms] : NNCE_SRVOTHER;
  if (!query) return 0;
  if (nanswers == 0) return NNCE_NODATA;
  int32_t records = 0;
  for (int32_t i = 0; i < nanswers; ++i) {
    const nngtobj &o = answers->objs_nngtoa[i];
    for (int32_t r = 0; r < o.rrcnt_nngtobj; ++r)
      if ((o.rrs_nngtobj[r].flags_nngrr & NNGRR_NACK) == 0) ++records;
  }
  st->anscount_nncpsrvblk += records;
  const nngtrta &types = request->body_nngtms.qry_nngtms.types_nngtqry;
  if (types.count_nngtrta == 0) return 0;
  if (types.types_nngtrta[0].code_nngrrtyp == 0 && records > 0) return 0;
  for (int32_t i = 0; i < nanswers; ++i)
    for (int32_t t = 0; t < types.count_nngtrta; ++t)
      if (nncprio_rr_in_objp(ctx, &answers->objs_nngtoa[i], &types.types_nngtrta[t])) return 0;
  nncptrace(gbl, NNCT_RSP, NNCT_NODATA, "%s", object_name(request));
  return NNCE_NODATA;
}

}  // extern "C"
