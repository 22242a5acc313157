// The remote-call form of names messages between the names client and a
// fake names server in a child process that answers with the remote-call
// runtime's own server calls. The server decodes each request without the
// names callback, so that it sees the type and syntax bytes as they
// travelled, and notes them in a file the test reads once it has ended.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/common/params/params.h"
#include "network/names/client/names_client.h"
#include "network/names/message/message_rpc.h"
#include "network/names/stream/stream_fixture.h"
#include "network/rpc/calls/call_phases.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/wire/wire_format.h"

namespace names_rpc_test {

using streamtest::note;
using streamtest::tcp;

// What the server's raw decoding keeps.
struct Raw {
  nngcxfr x{};
};

// Every syntax byte of a message as it travelled: the data of each used
// record of the object arrays and answers, then the Update's two buffers.
std::string syntax_bytes(const nngtms *m, uint8_t type) {
  std::string s;
  auto add = [&](const nncidbuf *b) {
    if (b != nullptr) s += " " + std::to_string(b->stx_nncidbuf);
  };
  auto arr = [&](const nngtoa &oa) {
    for (int32_t i = 0; i < oa.count_nngtoa; i++)
      for (int32_t r = 0; r < oa.objs_nngtoa[i].rrcnt_nngtobj; r++) add(oa.objs_nngtoa[i].rrs_nngtobj[r].data_nngrr);
  };
  for (const nngtoa &oa : m->oa_nngtms) arr(oa);
  if (type == NNGT_QUERY) arr(m->body_nngtms.qry_nngtms.ans_nngtqry);
  if (type == NNGT_UPDATE) {
    add(m->body_nngtms.upd_nngtms.rr_nngtupd.data_nngrr);
    add(m->body_nngtms.upd_nngtms.new_nngtupd);
  }
  return s;
}

// The request as it travelled: the transfer record's fields, then the
// message under the long-form descriptors, with no byte mapped back.
uint32_t raw_in(ncrfctx *cx, void *arg) {
  auto *r = static_cast<Raw *>(arg);
  if (cx->channel->mode == NCRS_FREE) return ncrfintn(cx, nullptr, 0, x_nngtms_ctx);
  if (uint32_t rc = ncrfsb2(cx, &r->x.op_nngcxfr)) return rc;
  if (uint32_t rc = ncrfub1(cx, &r->x.type_nngcxfr)) return rc;
  if (uint32_t rc = ncrfub1(cx, &r->x.flag_nngcxfr)) return rc;
  return ncrfintn(cx, &r->x.msg_nngcxfr, 0, x_nngtms_ctx);
}

nncidbuf *text(nncpctx *ctx, const char *t) {
  nncidbuf *b = nullptr;
  nngxitx_init_text(ctx, NNCI_STX_TEXT, t, 0, &b);
  return b;
}

// The response the server sends to a request: the same id and type, the
// result code given; a Query's gets one answer object with a text record.
nngtms *response(nncpctx *ctx, const nngtms *req, uint8_t type, uint8_t rc) {
  nngtms *m = nngtnms_new_msg(ctx, req->id_nngtms, type, rc, 0);
  nngxidn_init_dname(ctx, "svc.acme.com", 0, &m->name_nngtms);
  if (type == NNGT_QUERY) {
    nngtobj *o = nngtnob_next_obj(ctx, &m->body_nngtms.qry_nngtms.ans_nngtqry);
    nngxidn_init_dname(ctx, "svc.acme.com", 0, &o->name_nngtobj);
    o->ttl_nngtobj = 3600;
    nngrr *rr = nngtnrd_new_rr(ctx, o);
    rr->type_nngrr.code_nngrrtyp = 1;
    rr->data_nngrr = text(ctx, "answer text");
  }
  return m;
}

// Answers `codes.size()` calls on one connection, the i-th with result
// code codes[i]. The responses go out in the long form, or as fixed-size
// records, or as fixed-size records whose object name claims more than its
// 255 characters of room, or with a Rename transfer type over a Query body.
enum Form { LONG, FIXED, FIXED_OVERLONG, WRONG_TYPE };

// A Query's body sent as if it were a Rename's.
uint32_t wrong_type_out(ncrfctx *cx, void *arg) {
  auto *x = static_cast<nngcxfr *>(arg);
  uint8_t type = NNGT_RENAME;
  x->msg_nngcxfr->type_nngtms = NNGC_ARM_QUERY;
  if (uint32_t rc = ncrfsb2(cx, &x->op_nngcxfr)) return rc;
  if (uint32_t rc = ncrfub1(cx, &type)) return rc;
  if (uint32_t rc = ncrfub1(cx, &x->flag_nngcxfr)) return rc;
  return ncrfintn(cx, x->msg_nngcxfr, sizeof(nngtms), x_nngtms_ctx);
}
[[noreturn]] void rpc_server(nlstdgd *gd, nncpctx *ctx, int portfd, const std::string &log,
                             const std::vector<uint8_t> &codes, Form form) {
  alarm(10);
  const int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (logfd < 0) _exit(100);
  nsgbu *sg = nullptr;
  if (nsgblini(gd, &sg, nullptr) == nullptr) _exit(101);
  std::string where_text = tcp(0);
  nscnd where{static_cast<uint32_t>(where_text.size()), static_cast<uint32_t>(where_text.size()),
              reinterpret_cast<uint8_t *>(where_text.data())};
  nscxd lsn{};
  if (nslisten(sg, &lsn, &where, nullptr, nullptr) != 0) _exit(102);
  auto *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
  const uint16_t port = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  if (write(portfd, &port, sizeof port) != sizeof port) _exit(103);
  close(portfd);
  nscxd ans{};
  nsinf info{};
  if (nsanswer(sg, &ans, nullptr, &info, nullptr, &lsn) != 0 || nsaccept(&ans, nullptr) != 0) _exit(104);
  ncrogcx *gcx = nullptr;
  if (ncroini(nullptr, &gcx, nullptr, gd) != 0) _exit(105);
  ncrobcx b{};
  b.typ = "BNS";
  b.xpt = &ans;
  b.flg = NCROB_AGREED;
  ncroscx *scx = nullptr;
  if (ncrocsc(gcx, &scx, nullptr, &b) != 0) _exit(106);
  for (uint8_t code : codes) {
    uint8_t kind = 0;
    ncroccx *none = nullptr;
    if (ncrowht(scx, &kind, &none) != 0) _exit(107);
    ncroccx *c = nullptr;
    ncropid pid{};
    if (kind != NCROM_CALL || ncrorpi(scx, &c, &pid) != 0) _exit(108);
    Raw r;
    if (ncrorin(c, raw_in, &r) != 0 || r.x.msg_nngcxfr == nullptr) _exit(109);
    const nngtms *q = r.x.msg_nngcxfr;
    note(logfd, "call " + std::to_string(pid.prn) + " " + std::to_string(pid.ver) + " " + std::to_string(pid.flg) +
                    " type " + std::to_string(r.x.type_nngcxfr) + " arm " + std::to_string(q->type_nngtms) +
                    " flag " + std::to_string(r.x.flag_nngcxfr) + " id " + std::to_string(q->id_nngtms) +
                    " name " + std::string(q->name_nngtms->text_nngxdn, q->name_nngtms->len_nngxdn) +
                    " syntaxes" + syntax_bytes(q, r.x.type_nngcxfr));
    nngtms *m = response(ctx, q, r.x.type_nngcxfr, code);
    if (ncrorls(c, raw_in, &r) != 0) _exit(110);
    if (form == FIXED_OVERLONG) {
      auto *n = static_cast<nngxdn *>(calloc(1, NNGC_DN_SIZE));
      free(m->name_nngtms);
      m->name_nngtms = n;
      n->len_nngxdn = 300;
    }
    nngcxfr x{0, m->type_nngtms, static_cast<uint8_t>(form == LONG ? 1 : 0), m};
    if (ncrosou(c, form == WRONG_TYPE ? wrong_type_out : nngcxtms_xfr_mesg, &x) != 0 || ncrofls(scx) != 0)
      _exit(111);
    note(logfd, "sent type " + std::to_string(m->type_nngtms) + " syntaxes" + syntax_bytes(m, m->type_nngtms));
    ncrodcc(c);
  }
  // Waits for the client to close.
  uint8_t kind = 0;
  ncroccx *none = nullptr;
  ncrowht(scx, &kind, &none);
  note(logfd, "end");
  _exit(0);
}

class NamesRpc : public streamtest::StreamTest {
 protected:
  // Starts the remote-call server and returns a ready stream to it, marked
  // for the remote-call form (null when either failed).
  nngsstrm *rpc_stream(const std::vector<uint8_t> &codes, Form form = LONG) {
    const uint16_t port = start_server(codes, form);
    if (port == 0) return nullptr;
    nngsini_init_streams(&ctx, 3);
    addr_ = std::make_unique<streamtest::Addr>(tcp(port));
    nngsstrm *s = nullptr;
    EXPECT_EQ(0, get(*addr_, &s));
    if (s == nullptr) return nullptr;
    nngs_mark_rpc(s);
    return s;
  }
  // Starts the remote-call server: the port it listens on, 0 when it
  // could not be started.
  uint16_t start_server(const std::vector<uint8_t> &codes, Form form) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    log_ = dir_ / "rpc_server.log";
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      rpc_server(gd, &ctx, fds[1], log_, codes, form);
    }
    close(fds[1]);
    server_ = pid;
    uint16_t port = 0;
    struct pollfd p = {fds[0], POLLIN, 0};
    if (pid < 0 || poll(&p, 1, 5000) != 1 || read(fds[0], &port, sizeof port) != sizeof port) port = 0;
    close(fds[0]);
    EXPECT_NE(0, port);
    return port;
  }
  // Ends the names client's streams and waits for the server: its notes.
  std::vector<std::string> server_notes() {
    nngsdei_deinit_streams(&ctx);
    EXPECT_EQ(0, testsupport::wait_child_for(server_, 5));
    std::vector<std::string> lines;
    std::string t = testsupport::slurp(log_);
    for (size_t at = 0, nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(t.substr(at, nl - at));
    return lines;
  }
  // Sends a request: 0, or the error raised.
  int send(nngsstrm *s, nngtms *m) {
    return ertest::guarded(cx_, [&] { nngtpmr_put_msg_rpc(&ctx, s, m); });
  }
  // Waits up to three seconds and reads the response (null when none).
  nngtms *receive(nngsstrm *s) {
    int32_t readable = 0;
    if (ertest::guarded(cx_, [&] { readable = snngscv_client_event_wait(&ctx, s, 300); }) != 0 || readable == 0)
      return nullptr;
    rflags_ = rid_ = 0;
    error_ = -1;
    return nngtgmr_get_msg_rpc(&ctx, s, &error_, &rflags_, &rid_);
  }
  int list_length() {
    int n = 0;
    for (auto *node = static_cast<nngtrpc *>(ctx.rpclist_nncpctx); node != nullptr; node = node->next_nngtrpc) n++;
    return n;
  }

  std::string log_;
  pid_t server_ = 0;
  std::unique_ptr<streamtest::Addr> addr_;
  int32_t error_ = 0;
  uint16_t rflags_ = 0, rid_ = 0;
};

TEST_F(NamesRpc, QueryRenameAndUpdateTravelAsCallsAndTheirResponsesReadBack) {
  run([&] {
    nngsstrm *s = rpc_stream({0, 0, 0});
    ASSERT_NE(nullptr, s);
    struct Case {
      uint8_t type;
      const char *travelled;  // the server's note of the request
    } cases[] = {
        {NNGT_QUERY, "call 101 1 128 type 100 arm 1 flag 1 id 300 name svc.acme.com syntaxes"},
        {NNGT_RENAME, "call 101 1 128 type 101 arm 13 flag 1 id 301 name svc.acme.com syntaxes"},
        {NNGT_UPDATE, "call 101 1 128 type 103 arm 17 flag 1 id 302 name svc.acme.com syntaxes 5 25"},
    };
    uint16_t id = 300;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.type);
      nngtms *q = nngtnms_new_msg(&ctx, id, c.type, 0, NNGTF_REQUEST);
      ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
      if (c.type == NNGT_QUERY) nngtnty_new_type(&ctx, &q->body_nngtms.qry_nngtms.types_nngtqry)->code_nngrrtyp = 1;
      if (c.type == NNGT_RENAME) {
        nngxidn_init_dname(&ctx, "new.acme.com", 0, &q->body_nngtms.ren_nngtms.newname_nngtren);
        q->body_nngtms.ren_nngtms.ttl_nngtren = 60;
      }
      if (c.type == NNGT_UPDATE) {
        nngtupd &u = q->body_nngtms.upd_nngtms;
        u.kind_nngtupd = NNGTU_REPLACE;
        u.rr_nngtupd.type_nngrr.code_nngrrtyp = 1;
        u.rr_nngtupd.data_nngrr = text(&ctx, "old");
        nngxiad_init_addr(&ctx, "(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))", 0, &u.new_nngtupd);
        ASSERT_NE(nullptr, u.new_nngtupd);
      }
      ASSERT_EQ(0, send(s, q));
      // The type and syntax bytes are the message's own again.
      EXPECT_EQ(c.type, q->type_nngtms);
      EXPECT_EQ(c.type == NNGT_UPDATE ? " 1 4" : "", syntax_bytes(q, c.type));
      nngtrms_release_msg(&ctx, q);

      nngtms *r = receive(s);
      ASSERT_NE(nullptr, r) << error_;
      EXPECT_EQ(0, error_);
      EXPECT_EQ(id, rid_);
      EXPECT_EQ(0, rflags_);
      EXPECT_EQ(c.type, r->type_nngtms);
      EXPECT_EQ(id, r->id_nngtms);
      EXPECT_EQ(NNGTP_INUSE | NNGTP_INITED, r->pflags_nngtms);
      EXPECT_EQ("svc.acme.com", std::string(r->name_nngtms->text_nngxdn, r->name_nngtms->len_nngxdn));
      // Its 4-byte length and 12 characters end at the record's alignment,
      // where no byte of the value is left for a terminator: the name still
      // reads as a terminated text.
      EXPECT_EQ(0u, (NNGXDN_HEAD + r->name_nngtms->len_nngxdn) % alignof(nngxdn));
      EXPECT_STREQ("svc.acme.com", r->name_nngtms->text_nngxdn);
      if (c.type == NNGT_QUERY) {
        const nngtoa &a = r->body_nngtms.qry_nngtms.ans_nngtqry;
        ASSERT_EQ(1, a.count_nngtoa);
        EXPECT_EQ(3600u, a.objs_nngtoa[0].ttl_nngtobj);
        ASSERT_EQ(1, a.objs_nngtoa[0].rrcnt_nngtobj);
        const nncidbuf *d = a.objs_nngtoa[0].rrs_nngtobj[0].data_nngrr;
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(NNCI_STX_TEXT, d->stx_nncidbuf);
        EXPECT_EQ("answer text", std::string(d->un_nncidbuf.tb_nncidbuf.data_nncitxt,
                                             d->un_nncidbuf.tb_nncidbuf.size_nncitxt));
      }
      // The list holds the response's call until the response goes back.
      ASSERT_EQ(1, list_length());
      auto *node = static_cast<nngtrpc *>(ctx.rpclist_nncpctx);
      EXPECT_EQ(r, node->msg_nngtrpc);
      EXPECT_EQ(id, node->id_nngtrpc);
      EXPECT_EQ(s->rpc_nngsstrm, node->conn_nngtrpc);
      auto *call = static_cast<ncroccx *>(node->call_nngtrpc);
      EXPECT_NE(0, call->flg & NCROCC_IN_USE);
      nngtrms_release_msg(&ctx, r);
      EXPECT_EQ(0, list_length());
      EXPECT_EQ(0, call->flg & NCROCC_IN_USE);
      EXPECT_EQ(0, r->pflags_nngtms);
      EXPECT_EQ(nullptr, r->name_nngtms);
      id++;
    }
    EXPECT_EQ(6, s->msgcnt_nngsstrm);
    const std::vector<std::string> notes = server_notes();
    ASSERT_EQ(7u, notes.size());
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(cases[i].travelled, notes[2 * i]);
    // The server's own response went out under the names callback, which
    // gave its bytes back afterwards.
    EXPECT_EQ("sent type 100 syntaxes 1", notes[1]);
    EXPECT_EQ("sent type 101 syntaxes", notes[3]);
    EXPECT_EQ("sent type 103 syntaxes", notes[5]);
    EXPECT_EQ("end", notes[6]);
    EXPECT_EQ(nullptr, ctx.rpcctx_nncpctx);
  });
}

// A names client whose parameters choose the remote-call form runs its
// whole exchange in it: the request goes out as a call, the server's
// response comes back as its out-results and answers the request.
TEST_F(NamesRpc, AClientChoosingTheRemoteCallFormRunsItsExchangeInIt) {
  run([&] {
    const uint16_t port = start_server({0}, LONG);
    ASSERT_NE(0, port);
    const std::string path = dir_ / "names.zel";
    testsupport::spit(path, "names.preferred_servers = (ADDRESS_LIST=" + tcp(port) +
                                ")\nnames.message_form = RPC\nnames.initial_retry_timeout = 3\n");
    nlpatab *tab = nullptr;
    nlfn fn{};
    fn.nlfnsname = path.c_str();
    fn.nlfnssize = static_cast<uint32_t>(path.size());
    nlepe pe{};
    ASSERT_EQ(0, nlpains(&pe, &tab, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr));
    gd->nlsgdnpc = tab;
    nncpctx *client = nullptr;
    ASSERT_EQ(0, nncpcin_maybe_init(gd, &client, 0));
    nncpsrvblk *st = client->srvblk_nncpctx;
    nngtms *q = nngtnms_new_msg(client, ++st->msgid_nncpsrvblk, NNGT_QUERY, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(client, "svc.acme.com", 0, &q->name_nngtms));
    nngtnty_new_type(client, &q->body_nngtms.qry_nngtms.types_nngtqry)->code_nngrrtyp = 1;
    st->anscount_nncpsrvblk = 0;
    char cname[64] = {};
    size_t cnamelen = 0;
    uint8_t flags = 0;
    EXPECT_EQ(0, nncpsrq_send_request(client, q, cname, sizeof cname, &cnamelen, &flags));
    nngtrms_release_msg(client, q);
    EXPECT_EQ(1, st->anscount_nncpsrvblk);
    // The stream it used is a remote-call stream with its connection.
    const nngsgbl *pool = static_cast<nngsgbl *>(client->strpool_nncpctx);
    ASSERT_NE(nullptr, pool);
    EXPECT_NE(0u, pool->slots_nngsgbl[0].flags_nngsstrm & NNGS_RPC);
    EXPECT_NE(nullptr, pool->slots_nngsgbl[0].rpc_nngsstrm);
    nncidei(gd);
    gd->nlsgdnpc = nullptr;
    nlpatrm(nullptr, &tab);
    const std::vector<std::string> notes = server_notes();
    ASSERT_EQ(3u, notes.size());
    EXPECT_EQ(0u, notes[0].find("call 101 1 128 type 100 arm 1 flag 1 id ")) << notes[0];
    EXPECT_EQ("sent type 100 syntaxes 1", notes[1]);
    EXPECT_EQ("end", notes[2]);
  });
}

TEST_F(NamesRpc, AResponseOfFixedSizeRecordsReadsBack) {
  run([&] {
    nngsstrm *s = rpc_stream({0}, FIXED);
    ASSERT_NE(nullptr, s);
    nngtms *q = nngtnms_new_msg(&ctx, 5, NNGT_QUERY, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    ASSERT_EQ(0, send(s, q));
    nngtrms_release_msg(&ctx, q);
    nngtms *r = receive(s);
    ASSERT_NE(nullptr, r) << error_;
    EXPECT_EQ(NNGT_QUERY, r->type_nngtms);
    EXPECT_STREQ("svc.acme.com", r->name_nngtms->text_nngxdn);
    const nngtoa &a = r->body_nngtms.qry_nngtms.ans_nngtqry;
    ASSERT_EQ(1, a.count_nngtoa);
    ASSERT_EQ(1, a.objs_nngtoa[0].rrcnt_nngtobj);
    const nncidbuf *d = a.objs_nngtoa[0].rrs_nngtobj[0].data_nngrr;
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(NNCI_STX_TEXT, d->stx_nncidbuf);
    EXPECT_STREQ("answer text", d->un_nncidbuf.tb_nncidbuf.data_nncitxt);
    EXPECT_EQ(0, static_cast<nngtrpc *>(ctx.rpclist_nncpctx)->flag_nngtrpc);
    nngtrms_release_msg(&ctx, r);
    EXPECT_EQ(0, list_length());
    const std::vector<std::string> notes = server_notes();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ("sent type 100 syntaxes 1", notes[1]);
  });
}

// The union selectors are the distances of their arms from the union
// element, in both descriptor sets.
TEST(NamesRpcDescriptors, ArmsLieAtTheirSelectors) {
  for (const ncrftypc *m : {x_nngtms_ctx, nngctmsctx}) {
    ASSERT_EQ(static_cast<uint32_t>(NCRF_K_UNION), m[30].type);
    EXPECT_EQ(offsetof(nngtms, type_nngtms), m[30 + m[30].count].siz);
    for (int arm : {NNGC_ARM_QUERY, NNGC_ARM_RENAME, NNGC_ARM_OTHER})
      EXPECT_EQ(static_cast<uint32_t>(NCRF_K_RECORD), m[30 + arm].type) << arm;
    EXPECT_EQ(static_cast<uint32_t>(NCRF_K_RECORD_END), m[30 + NNGC_ARM_RENAME - 1].type);
    EXPECT_EQ(static_cast<uint32_t>(NCRF_K_RECORD_END), m[30 + NNGC_ARM_OTHER - 1].type);
  }
  for (const ncrftypc *b : {x_nngxdbuf_ctx, nngcxbufctx}) {
    ASSERT_EQ(static_cast<uint32_t>(NCRF_K_UNION), b[3].type);
    EXPECT_EQ(offsetof(nncidbuf, stx_nncidbuf), b[3 + b[3].count].siz);
    for (int arm : {1, 5, 9, 13, 17, 21, 25, 31})
      EXPECT_EQ(static_cast<uint32_t>(NCRF_K_RECORD), b[3 + arm].type) << arm;
    EXPECT_EQ(static_cast<uint32_t>(NCRF_K_UNION_END), b[3 + 35].type);
  }
  // The fixed-size records and their fixed strings.
  EXPECT_EQ(260u, nngcxdnctx[0].siz);
  EXPECT_EQ(255, nngcxdnctx[2].count);
  EXPECT_EQ(532u, nngcxbufctx[0].siz);
  EXPECT_EQ(512, nngcxbufctx[3 + 25 + 4].count);
  EXPECT_EQ(-3, x_nngxdbuf_ctx[3 + 25 + 4].count);
}

TEST_F(NamesRpc, AFixedSizeNameLongerThanItsRoomIsRefused) {
  run([&] {
    nngsstrm *s = rpc_stream({0}, FIXED_OVERLONG);
    ASSERT_NE(nullptr, s);
    nngtms *q = nngtnms_new_msg(&ctx, 6, NNGT_DELETE, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    ASSERT_EQ(0, send(s, q));
    nngtrms_release_msg(&ctx, q);
    EXPECT_EQ(nullptr, receive(s));
    EXPECT_EQ(NNCE_WIRE, error_);
    EXPECT_EQ(0, list_length());
    EXPECT_EQ(0u, s->flags_nngsstrm & NNGS_READY);
    EXPECT_EQ(0, static_cast<nngtpool *>(ctx.msgpool_nncpctx)->inuse_nngtpool);
    server_notes();
  });
}

TEST_F(NamesRpc, ABodyThatIsNotTheArmOfItsTransferTypeIsRefused) {
  run([&] {
    nngsstrm *s = rpc_stream({0}, WRONG_TYPE);
    ASSERT_NE(nullptr, s);
    nngtms *q = nngtnms_new_msg(&ctx, 12, NNGT_QUERY, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    ASSERT_EQ(0, send(s, q));
    nngtrms_release_msg(&ctx, q);
    EXPECT_EQ(nullptr, receive(s));
    EXPECT_EQ(NNCE_WIRE, error_);
    EXPECT_EQ(0, list_length());
    EXPECT_EQ(0, static_cast<nngtpool *>(ctx.msgpool_nncpctx)->inuse_nngtpool);
    server_notes();
  });
}

TEST_F(NamesRpc, AResponseWithResultCode13IsRefusedAndItsStreamClosed) {
  run([&] {
    nngsstrm *s = rpc_stream({13});
    ASSERT_NE(nullptr, s);
    nngtms *q = nngtnms_new_msg(&ctx, 7, NNGT_DELETE, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    ASSERT_EQ(0, send(s, q));
    nngtrms_release_msg(&ctx, q);
    EXPECT_EQ(nullptr, receive(s));
    EXPECT_EQ(NNCE_CHECK, error_);
    EXPECT_EQ(7, rid_);
    EXPECT_EQ(0, list_length());
    EXPECT_EQ(0u, s->flags_nngsstrm & NNGS_READY);
    EXPECT_EQ(nullptr, s->rpc_nngsstrm);
    EXPECT_EQ(0, static_cast<nngtpool *>(ctx.msgpool_nncpctx)->inuse_nngtpool);
    const std::vector<std::string> notes = server_notes();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ("call 101 1 128 type 102 arm 17 flag 1 id 7 name svc.acme.com syntaxes", notes[0]);
  });
}

TEST_F(NamesRpc, ClosingAStreamEndsTheCallsOfTheResponsesItStillHolds) {
  run([&] {
    nngsstrm *s = rpc_stream({0});
    ASSERT_NE(nullptr, s);
    nngtms *q = nngtnms_new_msg(&ctx, 9, NNGT_QUERY, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    ASSERT_EQ(0, send(s, q));
    nngtrms_release_msg(&ctx, q);
    nngtms *r = receive(s);
    ASSERT_NE(nullptr, r) << error_;
    ASSERT_EQ(1, list_length());
    // The message stays in use but no longer holds the call's decoding;
    // giving it back later touches nothing of it.
    nngscls_close_stream(&ctx, s, NNGS_CLOSE_FAILED);
    EXPECT_EQ(0, list_length());
    EXPECT_EQ(nullptr, r->name_nngtms);
    EXPECT_EQ(NNGTP_INUSE, r->pflags_nngtms);
    nngtrms_release_msg(&ctx, r);
    EXPECT_EQ(0, static_cast<nngtpool *>(ctx.msgpool_nncpctx)->inuse_nngtpool);
    server_notes();
  });
}

TEST_F(NamesRpc, FreeingTheMessagePoolFirstEndsTheCallsOfMessagesStillHeld) {
  run([&] {
    nngsstrm *s = rpc_stream({0});
    ASSERT_NE(nullptr, s);
    nngtms *q = nngtnms_new_msg(&ctx, 11, NNGT_QUERY, 0, NNGTF_REQUEST);
    ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    ASSERT_EQ(0, send(s, q));
    nngtrms_release_msg(&ctx, q);
    ASSERT_NE(nullptr, receive(s)) << error_;
    ASSERT_EQ(1, list_length());
    // The pool goes before the streams, with a response still in use: the
    // decoding goes back with its call, not to free().
    nngtdei_deinit_msg(&ctx);
    EXPECT_EQ(0, list_length());
    EXPECT_EQ(nullptr, ctx.msgpool_nncpctx);
    server_notes();
  });
}

}  // namespace names_rpc_test
