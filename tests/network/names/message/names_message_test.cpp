// Names messages: the pool, the arrays, and the BER form on the wire,
// written on one stream over memory and read back on another.
#include "network/names/message/names_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "network/names/ber/ber_memory.h"
#include "network/names/names_fixture.h"

namespace {

using bertest::Mem;
using namestest::E;
using Bytes = std::vector<uint8_t>;

// A ready names stream over memory.
struct Stream {
  // The BER context is given the address of this member as its callback argument, so a Stream has
  // to stay where it was built: a copy or a move would leave the context pointing at the old one.
  Mem m;
  nngsstrm s{};
  // Sets by hand what the reader and writer look at in a stream. Without NNGS_READY the writer
  // raises NNCE_STREAMFAIL and the reader returns null at once. The version decides the form in
  // which messages are written.
  Stream(nlstdgd *gd, uint8_t version) {
    EXPECT_EQ(0, npliini_initpc(gd, Mem::rd, Mem::wr, Mem::fl, &m, &s.ber_nngsstrm));
    s.flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
    s.addr_nngsstrm.kind_nngsaddr = NNGS_ADDR_KIND;
    s.peerver_nngsstrm = version;
  }
  // After a failed read the reader has already closed the stream and set this pointer to null, so
  // the call is then made with null.
  ~Stream() { nplidei_deinitpc(s.ber_nngsstrm); }
  bool ready() const { return (s.flags_nngsstrm & NNGS_READY) != 0; }
};

class NamesMessage : public namestest::NamesTest {
 public:
  // The base class fills gd first, since the stream and the message context both point at it. The
  // start size 2 matters to the pool test, which counts chunks from it, and the stamp 77 is what a
  // used stream must show afterwards.
  void SetUp() override {
    NamesTest::SetUp();
    ctx.gbl_nncpctx = &gd;
    ctx.stamp_nncpctx = 77;
    r = std::make_unique<Stream>(&gd, 5);
    nngtini_init_msg(&ctx, 2);
  }
  // Takes things down in reverse: the stream and the message pool still need gd and the error
  // stack, which the base class destroys last. Messages that a test did not release are left to
  // the pool's own teardown.
  void TearDown() override {
    r.reset();
    nngtdei_deinit_msg(&ctx);
    EXPECT_EQ(nullptr, ctx.msgpool_nncpctx);
    NamesTest::TearDown();
  }
  // Takes a message with id 41 from the pool. A null name leaves the name unset, which goes on the
  // wire as an empty element.
  nngtms *msg(uint8_t type, uint16_t flags, uint8_t rc = 0, const char *name = "svc.acme.com") {
    nngtms *m = nngtnms_new_msg(&ctx, 41, type, rc, flags);
    EXPECT_NE(nullptr, m);
    if (name != nullptr) {
      EXPECT_EQ(1, nngxidn_init_dname(&ctx, name, 0, &m->name_nngtms));
    }
    return m;
  }
  // Appends to the type array of the query body, so it fits only messages whose body is a query,
  // here NNGT_QUERY and NNGT_SCAN.
  void add_type(nngtms *m, uint8_t code, const char *name = nullptr) {
    nngrrtyp *t = nngtnty_new_type(&ctx, &m->body_nngtms.qry_nngtms.types_nngtqry);
    t->code_nngrrtyp = code;
    if (name != nullptr) nngxidn_init_dname(&ctx, name, 0, &t->name_nngrrtyp);
  }
  // Writes the message on a stream of the given peer version: the bytes.
  Bytes write(nngtms *m, uint8_t version = 5) {
    // A fresh stream for every message keeps the checks below exact: one flush, a message count of
    // 1, and the stamp copied from the context.
    Stream w(&gd, version);
    EXPECT_EQ(0, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &w.s, m); }));
    EXPECT_EQ(1, w.m.flushes);
    EXPECT_EQ(1, w.s.msgcnt_nngsstrm);
    EXPECT_EQ(77u, w.s.stamp_nngsstrm);
    return w.m.out;
  }
  // Reads one message from the bytes on the reader stream.
  nngtms *read(const Bytes &b) {
    // Replaces the whole input and starts at its first byte, so bytes left from an earlier read
    // are dropped. A test that reads two messages from one input must call the reader itself for
    // the second.
    r->m.in = b;
    r->m.pos = 0;
    // The reader has to set the error itself: a 0 seen afterwards was written by it and is not
    // left over from the call before.
    error = -1;
    return nngtgma_get_msg_asn(&ctx, &r->s, &error, &rflags, &rid);
  }
  nngtpool *pool() { return static_cast<nngtpool *>(ctx.msgpool_nncpctx); }

  nncpctx ctx{};
  std::unique_ptr<Stream> r;  // the reading stream, made once the global is
  int32_t error = 0;
  // Flags and id from the head of the last message read. The reader fills them in even when it
  // refuses the message, so the caller still knows which request it was.
  uint16_t rflags = 0, rid = 0;
};

TEST_F(NamesMessage, QueryTravelsAndReadsBack) {
  nngtms *q = msg(NNGT_QUERY, NNGTF_REQUEST | NNGTF_AUTHREQUIRED);
  add_type(q, 1);
  add_type(q, NNGR_CODE_NAMED, "v1addr.npd.jfw");
  nngtms *got = read(write(q));
  ASSERT_NE(nullptr, got) << error;
  EXPECT_EQ(0, error);
  EXPECT_NE(q, got);
  // The message takes its version from the peer version of the stream it was written on, here 5,
  // and carries 4 as the lowest version beside it.
  EXPECT_EQ(5, got->ver_nngtms);
  EXPECT_EQ(4, got->lowver_nngtms);
  EXPECT_EQ(NNGT_QUERY, got->type_nngtms);
  EXPECT_EQ(41, got->id_nngtms);
  EXPECT_EQ(41, rid);
  EXPECT_EQ(NNGTF_REQUEST | NNGTF_AUTHREQUIRED, got->flags_nngtms);
  EXPECT_EQ(got->flags_nngtms, rflags);
  EXPECT_STREQ("svc.acme.com", got->name_nngtms->text_nngxdn);
  const nngtrta &t = got->body_nngtms.qry_nngtms.types_nngtqry;
  ASSERT_EQ(2, t.count_nngtrta);
  EXPECT_EQ(1, t.types_nngtrta[0].code_nngrrtyp);
  EXPECT_STREQ("v1addr.npd.jfw", t.types_nngtrta[1].name_nngrrtyp->text_nngxdn);
  EXPECT_EQ(1, r->s.msgcnt_nngsstrm);
  EXPECT_EQ(77u, r->s.stamp_nngsstrm);
  EXPECT_TRUE(r->ready());
  // Same question, but only when one type is asked in both.
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, q, got));
  // Only the counts are cut, the second entries stay in their slots. With one type left on each
  // side, both of code 1, the two messages become equal.
  q->body_nngtms.qry_nngtms.types_nngtqry.count_nngtrta = 1;
  got->body_nngtms.qry_nngtms.types_nngtqry.count_nngtrta = 1;
  EXPECT_EQ(1, nngtmeq_msg_equalp(&ctx, q, got));
}

// A response carrying every data syntax in its answer and its arrays.
TEST_F(NamesMessage, EveryDataSyntaxReadsBack) {
  // The second pass gets released messages back from the pool with the buffers of the first pass
  // still in their record slots, and shows what a version 4 peer loses.
  for (uint8_t version : {uint8_t{5}, uint8_t{4}}) {
    nngtms *q = msg(NNGT_QUERY, 0);
    add_type(q, 1);
    nngtobj *o = nngtnob_next_obj(&ctx, &q->body_nngtms.qry_nngtms.ans_nngtqry);
    nngxidn_init_dname(&ctx, "obj.acme.com", 0, &o->name_nngtobj);
    o->ttl_nngtobj = 86400;
    o->flags_nngtobj = NNGTO_AUTH;
    // Borrowed pointers: the records own the buffers, so the list may be used only until q is
    // released at the end of the pass.
    std::vector<nncidbuf *> want;
    // Hands the buffer over to a new record of the answer object, and remembers it for the
    // comparison after the message has travelled.
    auto add = [&](nncidbuf *b) {
      nngrr *rr = nngtnrd_new_rr(&ctx, o);
      rr->type_nngrr.code_nngrrtyp = 1;
      rr->flags_nngrr = NNGRR_NACK;
      free(rr->data_nngrr);  // a reused record slot keeps its buffer
      rr->data_nngrr = b;
      want.push_back(b);
    };
    // Set back to null after each add, because the buffer then belongs to a record and the next
    // init call must not be given it again.
    nncidbuf *b = nullptr;
    nngxitx_init_text(&ctx, NNCI_STX_TEXT, "some text", 0, &b), add(b), b = nullptr;
    nngxitx_init_text(&ctx, NNCI_STX_CTEXT, "Case Text", 0, &b), add(b), b = nullptr;
    nngxitx_init_text(&ctx, NNCI_STX_NVSTR, "(A=B)", 0, &b), add(b), b = nullptr;
    nngxidb_init_dname_datbuf(&ctx, "d.acme.com", 0, &b), add(b), b = nullptr;
    // The data starts with a zero byte, so its length 3 has to be passed; taken as a text it would
    // be empty.
    nngxiub_init_ub(&ctx, "\x00\x01\xff", 3, &b), add(b), b = nullptr;
    nngximt_init_meta(&ctx, 4, 0x0102, &b), add(b), b = nullptr;
    nngxian_init_any(&ctx, &b), add(b), b = nullptr;
    // The address goes in last, so that the checks below find it at want.size() - 1.
    nngxcad_create_addr(&ctx, "(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))", 0, &b);
    b->un_nncidbuf.ad_nncidbuf.cost_nnciadr = 3;
    b->un_nncidbuf.ad_nncidbuf.rsptime_nnciadr = 250;
    add(b);
    // A second object in the fourth array, with the records again.
    nngtobj *o4 = nngtnob_next_obj(&ctx, &q->oa_nngtms[3]);
    nngxidn_init_dname(&ctx, "four.acme.com", 0, &o4->name_nngtobj);

    Bytes wire = write(q, version);
    nngtms *got = read(wire);
    ASSERT_NE(nullptr, got) << error;
    EXPECT_EQ(version, got->ver_nngtms);
    // The reading stream was made for version 5 and takes over the version of each message it
    // reads, so it stands at 4 after the second pass.
    EXPECT_EQ(version, r->s.peerver_nngsstrm);
    const nngtoa &ans = got->body_nngtms.qry_nngtms.ans_nngtqry;
    ASSERT_EQ(1, ans.count_nngtoa);
    const nngtobj &go = ans.objs_nngtoa[0];
    EXPECT_STREQ("obj.acme.com", go.name_nngtobj->text_nngxdn);
    EXPECT_EQ(86400u, go.ttl_nngtobj);
    EXPECT_EQ(NNGTO_AUTH, go.flags_nngtobj);
    ASSERT_EQ(static_cast<int32_t>(want.size()), go.rrcnt_nngtobj);
    for (size_t i = 0; i < want.size(); i++) {
      const nngrr &rr = go.rrs_nngtobj[i];
      EXPECT_EQ(NNGRR_NACK, rr.flags_nngrr);
      ASSERT_NE(nullptr, rr.data_nngrr);
      EXPECT_EQ(want[i]->stx_nncidbuf, rr.data_nngrr->stx_nncidbuf) << i;
      // This holds for version 4 too, where the address comes back without its cost and response
      // time, so the comparison does not count those two.
      EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, want[i], rr.data_nngrr)) << i;
    }
    const nnciadr &ad = go.rrs_nngtobj[want.size() - 1].data_nngrr->un_nncidbuf.ad_nncidbuf;
    EXPECT_STREQ("(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))", ad.buf_nnciadr);
    // A version 4 peer gets the address text only.
    EXPECT_EQ(version == 5 ? 3u : 0u, ad.cost_nnciadr) << int{version};
    EXPECT_EQ(version == 5 ? 250u : 0u, ad.rsptime_nnciadr) << int{version};
    ASSERT_EQ(1, got->oa_nngtms[3].count_nngtoa);
    EXPECT_STREQ("four.acme.com", got->oa_nngtms[3].objs_nngtoa[0].name_nngtobj->text_nngxdn);
    nngtrms_release_msg(&ctx, q);
    nngtrms_release_msg(&ctx, got);
  }
}

TEST_F(NamesMessage, AddressForVersion4IsPrimitiveOnTheWire) {
  nngtms *u = msg(NNGT_UPDATE, NNGTF_REQUEST);
  nncidbuf *a = nullptr;
  // The test keeps ownership of this buffer: the update is built from it, written twice, and the
  // buffer is freed here at the end.
  nngxcad_create_addr(&ctx, "(A=1)", 0, &a);
  a->un_nncidbuf.ad_nncidbuf.cost_nnciadr = 9;
  nngrrtyp t{1, nullptr};
  nngturin_init_moddir(&ctx, NNGTU_ADD, &t, nullptr, a, u);
  // 0x44 is [APPLICATION 4] in primitive form, followed by length 5 and the five characters of the
  // address; the cost 9 is not sent.
  const Bytes v4 = {0x44, 0x05, '(', 'A', '=', '1', ')'};
  // 0x64 is the same tag in constructed form. Its length 0x0D is 13: 7 bytes for the octet string
  // with the address, 3 for the integer 9 (cost) and 3 for the integer 0 (response time).
  const Bytes v5 = {0x64, 0x0D, 0x04, 0x05, '(', 'A', '=', '1', ')', 0x02, 0x01, 0x09, 0x02, 0x01, 0x00};
  Bytes w4 = write(u, 4), w5 = write(u, 5);
  EXPECT_TRUE(std::search(w4.begin(), w4.end(), v4.begin(), v4.end()) != w4.end());
  EXPECT_TRUE(std::search(w5.begin(), w5.end(), v5.begin(), v5.end()) != w5.end());
  free(a);
}

TEST_F(NamesMessage, EmptyHasNoObjectArraysAndDeleteFour) {
  nngtms *e = msg(NNGT_EMPTY, NNGTF_REQUEST, 0, nullptr);
  e->id_nngtms = 7;
  // 0x7F announces a tag number in the next byte, 0x68 or 104, the message type. The length 0x11
  // is 17: five integers of 3 bytes each (version 5, lowest version 4, id 7, return code 0,
  // request flag 1) and the empty name 47 00.
  EXPECT_EQ((Bytes{0x7F, 0x68, 0x11, 0x80, 0x01, 0x05, 0x81, 0x01, 0x04, 0x82, 0x01, 0x07, 0x83, 0x01, 0x00,
                   0x84, 0x01, 0x01, 0x47, 0x00}),
            write(e));
  nngtms *d = msg(NNGT_DELETE, NNGTF_REQUEST, 0, nullptr);
  d->id_nngtms = 7;
  // The same head under type 0x66, or 102. The length 0x19 is 25, the 17 bytes from before plus
  // four empty object arrays of two bytes each, which are written even when they hold nothing.
  EXPECT_EQ((Bytes{0x7F, 0x66, 0x19, 0x80, 0x01, 0x05, 0x81, 0x01, 0x04, 0x82, 0x01, 0x07, 0x83, 0x01, 0x00,
                   0x84, 0x01, 0x01, 0x47, 0x00, 0xA6, 0x00, 0xA6, 0x00, 0xA6, 0x00, 0xA6, 0x00}),
            write(d));
}

TEST_F(NamesMessage, RenameAndUpdateReadBack) {
  nngtms *n = msg(NNGT_RENAME, NNGTF_REQUEST);
  nngxidn_init_dname(&ctx, "new.acme.com", 0, &n->body_nngtms.ren_nngtms.newname_nngtren);
  n->body_nngtms.ren_nngtms.ttl_nngtren = 3600;
  nngtms *got = read(write(n));
  ASSERT_NE(nullptr, got) << error;
  EXPECT_STREQ("new.acme.com", got->body_nngtms.ren_nngtms.newname_nngtren->text_nngxdn);
  EXPECT_EQ(1, nngtmeq_msg_equalp(&ctx, n, got));
  // The time to live takes part in the comparison of two renames, so changing it in one copy makes
  // them differ.
  got->body_nngtms.ren_nngtms.ttl_nngtren = 1;
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, n, got));

  nngtms *u = msg(NNGT_UPDATE, NNGTF_REQUEST);
  nncidbuf *cur = nullptr, *neu = nullptr;
  nngxitx_init_text(&ctx, NNCI_STX_TEXT, "old", 0, &cur);
  nngxitx_init_text(&ctx, NNCI_STX_TEXT, "new", 0, &neu);
  nngrrtyp t{NNGR_CODE_NAMED, nullptr};
  nngxidn_init_dname(&ctx, "profile.jfw", 0, &t.name_nngrrtyp);
  // The current data ends up in the record of the update and the new data beside it, as the checks
  // on the message read back show.
  nngturin_init_moddir(&ctx, NNGTU_REPLACE, &t, cur, neu, u);
  // A negative value, to show that the options keep their sign on the wire.
  u->body_nngtms.upd_nngtms.opts_nngtupd = -3;
  u->body_nngtms.upd_nngtms.ttl_nngtupd = 60;
  nngtms *ug = read(write(u));
  ASSERT_NE(nullptr, ug) << error;
  const nngtupd &b = ug->body_nngtms.upd_nngtms;
  EXPECT_EQ(-3, b.opts_nngtupd);
  EXPECT_EQ(NNGTU_REPLACE, b.kind_nngtupd);
  EXPECT_EQ(60u, b.ttl_nngtupd);
  EXPECT_STREQ("profile.jfw", b.rr_nngtupd.type_nngrr.name_nngrrtyp->text_nngxdn);
  EXPECT_STREQ("old", b.rr_nngtupd.data_nngrr->un_nncidbuf.tb_nncidbuf.data_nncitxt);
  EXPECT_STREQ("new", b.new_nngtupd->un_nncidbuf.tb_nncidbuf.data_nncitxt);
  EXPECT_EQ(1, nngtmeq_msg_equalp(&ctx, u, ug));
  // Changes one letter in the copy that was read, so the new data alone makes the two updates
  // differ.
  ug->body_nngtms.upd_nngtms.new_nngtupd->un_nncidbuf.tb_nncidbuf.data_nncitxt[0] = 'N';
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, u, ug));
  // These buffers and the name inside t stay the test's own. If the update took them over, the
  // pool's teardown would free them a second time.
  free(cur);
  free(neu);
  free(t.name_nngrrtyp);
}

// Runs one message per case through the writer and then the reader. What was refused decides what
// becomes of the stream: a refused request leaves it ready for the next message, a refused
// response closes it.
TEST_F(NamesMessage, ReaderRefusesContent) {
  struct Case {
    const char *what;
    uint8_t type;
    uint16_t flags;
    uint8_t rc;
    uint8_t version;
    // Adds the content under test, or is null when the head alone makes the case. A plain function
    // pointer takes only lambdas without captures, so the fixture comes in as an argument, and the
    // members they use through it must be public.
    void (*fill)(NamesMessage *, nngtms *);
    int32_t want;
    bool stays_ready;
  };
  // Cases stand in pairs around a limit where there is one: result code 12 passes in a response
  // and 13 does not, and a request may carry an object in the fourth array but not in the first.
  const Case cases[] = {
      {"request for two types with [any]", NNGT_QUERY, NNGTF_REQUEST, 0, 5,
       [](NamesMessage *t, nngtms *m) { t->add_type(m, 1), t->add_type(m, 0); }, NNCE_CHECK, true},
      {"response for two types with cname.smd", NNGT_SCAN, 0, 0, 5,
       [](NamesMessage *t, nngtms *m) { t->add_type(m, 2), t->add_type(m, 1); }, NNCE_CHECK, false},
      {"response with result code 13", NNGT_DELETE, 0, 13, 5, nullptr, NNCE_CHECK, false},
      {"response with result code 12", NNGT_DELETE, 0, 12, 5, nullptr, 0, true},
      {"request with result code 1", NNGT_DELETE, NNGTF_REQUEST, 1, 5, nullptr, NNCE_CHECK, true},
      {"request with an object in the first array", NNGT_DELETE, NNGTF_REQUEST, 0, 5,
       [](NamesMessage *t, nngtms *m) { nngtnob_next_obj(&t->ctx, &m->oa_nngtms[0]); }, NNCE_CHECK, true},
      {"request with an answer", NNGT_QUERY, NNGTF_REQUEST, 0, 5,
       [](NamesMessage *t, nngtms *m) { nngtnob_next_obj(&t->ctx, &m->body_nngtms.qry_nngtms.ans_nngtqry); },
       NNCE_CHECK, true},
      {"request with an object in the fourth array", NNGT_DELETE, NNGTF_REQUEST, 0, 5,
       [](NamesMessage *t, nngtms *m) { nngtnob_next_obj(&t->ctx, &m->oa_nngtms[3]); }, 0, true},
      {"response of version 6", NNGT_DELETE, 0, 0, 6, nullptr, NNCE_VERSION, false},
      {"request of version 6", NNGT_DELETE, NNGTF_REQUEST, 0, 6, nullptr, NNCE_VERSION, true},
      {"update of kind 6", NNGT_UPDATE, NNGTF_REQUEST, 0, 5,
       [](NamesMessage *t, nngtms *m) {
         nngrrtyp ty{1, nullptr};
         nngturin_init_moddir(&t->ctx, 6, &ty, nullptr, nullptr, m);
       },
       NNCE_CHECK, true},
      {"replace with another syntax", NNGT_UPDATE, 0, 0, 5,
       [](NamesMessage *t, nngtms *m) {
         nngrrtyp ty{1, nullptr};
         nngturin_init_moddir(&t->ctx, NNGTU_REPLACE, &ty, nullptr, nullptr, m);
         // Only the current record gets a text. The new data stays as the null argument left it,
         // so the two syntaxes differ and the reader refuses the replace.
         nngxitx_init_text(&t->ctx, NNCI_STX_TEXT, "x", 0, &m->body_nngtms.upd_nngtms.rr_nngtupd.data_nngrr);
       },
       NNCE_CHECK, false},
      {"replace of NULL data", NNGT_UPDATE, 0, 0, 5,
       [](NamesMessage *t, nngtms *m) {
         nngrrtyp ty{1, nullptr};
         nngturin_init_moddir(&t->ctx, NNGTU_INSREPLACE, &ty, nullptr, nullptr, m);
         // The other way round from the case above: the current data stays as null left it and
         // only the new data is a text, which the reader accepts.
         nngxitx_init_text(&t->ctx, NNCI_STX_TEXT, "x", 0, &m->body_nngtms.upd_nngtms.new_nngtupd);
       },
       0, true},
  };
  for (const Case &c : cases) {
    nngtms *m = msg(c.type, c.flags, c.rc);
    if (c.fill != nullptr) c.fill(this, m);
    // The writer lets all of these through, version 6 included, so the refusals below come from
    // the reader.
    Bytes wire = write(m, c.version);
    // The reading stream is made ready again for every case.
    if (!r->ready()) {
      // The memory is reused under a new BER context, and the flags and address kind are set as in
      // the constructor. The peer version needs no setting, as the reader takes it from the
      // message.
      ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &r->m, &r->s.ber_nngsstrm));
      r->s.flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
      r->s.addr_nngsstrm.kind_nngsaddr = NNGS_ADDR_KIND;
    }
    // Counted after m was taken, so a refused message must bring the pool back to exactly this
    // number.
    int inuse = pool()->inuse_nngtpool;
    nngtms *got = read(wire);
    EXPECT_EQ(c.want, error) << c.what;
    EXPECT_EQ(c.want == 0, got != nullptr) << c.what;
    EXPECT_EQ(c.stays_ready, r->ready()) << c.what;
    // A closed stream gives up its slot, version and all.
    if (c.stays_ready) {
      EXPECT_EQ(c.version, r->s.peerver_nngsstrm) << c.what;
    }
    EXPECT_EQ(41, rid) << c.what;
    EXPECT_EQ(c.flags, rflags) << c.what;
    EXPECT_EQ(depth(), 0) << c.what << ": the error stack is cleared";
    if (got == nullptr) {
      EXPECT_EQ(inuse, pool()->inuse_nngtpool) << c.what << ": the message went back";
    }
    // In the refused cases got is null, so the release must accept null.
    nngtrms_release_msg(&ctx, got);
    nngtrms_release_msg(&ctx, m);
  }
}

// A refused request keeps its stream, which must then be at the start of
// the next message, however much of the refused one was read.
TEST_F(NamesMessage, RefusedRequestLeavesTheStreamAtTheNextMessage) {
  nngtms *v6 = msg(NNGT_DELETE, NNGTF_REQUEST);
  nngtobj *o = nngtnob_next_obj(&ctx, &v6->oa_nngtms[3]);
  nngxidn_init_dname(&ctx, "left.over.com", 0, &o->name_nngtobj);
  // The version stands at the front of the message and the object near its end, so a reader that
  // stopped at the bad version without skipping the rest would take the object's bytes for the
  // next message.
  Bytes wire = write(v6, 6);
  nngtms *ok = msg(NNGT_RENAME, NNGTF_REQUEST);
  ok->id_nngtms = 42;
  Bytes next = write(ok);
  wire.insert(wire.end(), next.begin(), next.end());
  EXPECT_EQ(nullptr, read(wire));
  EXPECT_EQ(NNCE_VERSION, error);
  EXPECT_TRUE(r->ready());
  // Calls the reader directly, since read() would load the input again and go back to its first
  // byte.
  nngtms *got = nngtgma_get_msg_asn(&ctx, &r->s, &error, &rflags, &rid);
  ASSERT_NE(nullptr, got) << error;
  EXPECT_EQ(NNGT_RENAME, got->type_nngtms);
  EXPECT_EQ(42, got->id_nngtms);
  // Both messages are used up to the last byte, with nothing skipped too far or left behind.
  EXPECT_EQ(wire.size(), r->m.pos);
}

TEST_F(NamesMessage, ReaderRefusesMalformedMessages) {
  nngtms *d = msg(NNGT_DELETE, 0);
  Bytes good = write(d);
  nngtms *meta = msg(NNGT_DELETE, 0);
  nngtobj *o = nngtnob_next_obj(&ctx, &meta->oa_nngtms[1]);
  nngrr *rr = nngtnrd_new_rr(&ctx, o);
  nngximt_init_meta(&ctx, 8, 0, &rr->data_nngrr);
  // Changed behind the back of the init call, which was given syntax 8. The writer passes 9 on,
  // and the reader raises the error.
  rr->data_nngrr->un_nncidbuf.mt_nncidbuf.stx_nncimeta = 9;
  Bytes badmeta = write(meta);
  Bytes wrongtag = good;
  // Byte 0 only says that the tag number follows, so this one byte changes the type and leaves the
  // rest of the message well formed.
  wrongtag[1] = 0x63;  // [APPLICATION 99]
  Bytes universal = {0x30, 0x00};
  // The length at the front still promises the three missing bytes, so the input ends in the
  // middle of the message.
  Bytes truncated(good.begin(), good.end() - 3);
  Bytes leftover = good;
  // Byte 2 is the length of the whole message. One more makes the content reach into the bytes
  // added below, past the last element the reader expects.
  leftover[2]++;
  leftover.push_back(0x05);
  leftover.push_back(0x00);
  struct {
    const char *what;
    Bytes in;
    int32_t want;
  } cases[] = {
      {"type 99", wrongtag, NNCE_CLASSTAG},
      {"universal class", universal, NNCE_WIRE},
      {"truncated", truncated, NNCE_WIRE},
      {"content left over", leftover, NNCE_WIRE},
      {"META of syntax 9", badmeta, NNCE_CLASSTAG},
  };
  for (auto &c : cases) {
    if (!r->ready()) {
      // Nothing has to be freed first: the failed read before this one left the BER context null,
      // as checked at the end of the loop.
      ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &r->m, &r->s.ber_nngsstrm));
      r->s.flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
      r->s.addr_nngsstrm.kind_nngsaddr = NNGS_ADDR_KIND;
    }
    EXPECT_EQ(nullptr, read(c.in)) << c.what;
    EXPECT_EQ(c.want, error) << c.what;
    EXPECT_FALSE(r->ready()) << c.what << ": a failed read closes the stream";
    EXPECT_EQ(nullptr, r->s.ber_nngsstrm) << c.what;
  }
  // A stream that is not ready gives nothing at once.
  EXPECT_EQ(nullptr, read(good));
  // The error went from -1 to 0, so null with error 0 means that there was no message to read, as
  // opposed to one that failed.
  EXPECT_EQ(0, error);
}

TEST_F(NamesMessage, WriterErrors) {
  nngtms *d = msg(NNGT_DELETE, NNGTF_REQUEST);
  Stream w(&gd, 5);
  // The slot still belongs to the pool, so the pointer can be used, but the message is no longer
  // marked as in use and the writer raises internal error 1002.
  nngtrms_release_msg(&ctx, d);
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &w.s, d); }));
  EXPECT_EQ("1002", arg1());
  d = msg(NNGT_DELETE, NNGTF_REQUEST);
  w.s.flags_nngsstrm = NNGS_CONNECTED;
  EXPECT_EQ(NNCE_STREAMFAIL, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &w.s, d); }));
  EXPECT_EQ(E(NNC_FACILITY, NNCE_STREAMFAIL), err());
  w.s.flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
  d->type_nngtms = 99;
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &w.s, d); }));
  EXPECT_EQ("1003", arg1());
  // The type goes back to a known one before the message is written again and later returned with
  // the pool.
  d->type_nngtms = NNGT_DELETE;
  // A record of a syntax without a wire form: the half-written message
  // leaves the BER context refusing everything after it.
  nngtobj *o = nngtnob_next_obj(&ctx, &d->oa_nngtms[0]);
  nngrr *rr = nngtnrd_new_rr(&ctx, o);
  nngxian_init_any(&ctx, &rr->data_nngrr);
  rr->data_nngrr->stx_nncidbuf = NNCI_STX_UNUSED1;
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &w.s, d); }));
  EXPECT_EQ("1132", arg1());
  // The writer had begun the message when it met the bad record, yet none of it has reached the
  // memory.
  EXPECT_TRUE(w.m.out.empty());
  // Takes the bad record out of the message, so error 1004 now comes from the state of the BER
  // context alone.
  o->rrcnt_nngtobj = 0;
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &w.s, d); }));
  EXPECT_EQ("1004", arg1());
  // A write that fails on the stream.
  Stream f(&gd, 5);
  f.m.writes_left = 2;
  EXPECT_EQ(NNCE_STREAMFAIL, namestest::guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, &f.s, d); }));
  // The count moves only for a message that was written whole; write() sees 1 where this sees 0.
  EXPECT_EQ(0, f.s.msgcnt_nngsstrm);
}

TEST_F(NamesMessage, ThirdMessageWithStartSizeTwoComesFromANewChunkOfTen) {
  nngtms *a = msg(NNGT_DELETE, 0), *b = msg(NNGT_DELETE, 0);
  EXPECT_EQ(a->chunk_nngtms, b->chunk_nngtms);
  EXPECT_EQ(2u, a->chunk_nngtms->size_nngtchunk);
  nngtms *c = msg(NNGT_DELETE, 0);
  EXPECT_NE(a->chunk_nngtms, c->chunk_nngtms);
  EXPECT_EQ(10u, c->chunk_nngtms->size_nngtchunk);
  // The first chunk of 2 and the new one of 10 make 12.
  EXPECT_EQ(12, pool()->cap_nngtpool);
  EXPECT_EQ(3, pool()->inuse_nngtpool);
  EXPECT_EQ(NNGTP_INUSE | NNGTP_INITED, c->pflags_nngtms);
  // A slot given back is the next one taken.
  nngtrms_release_msg(&ctx, b);
  nngtrms_release_msg(&ctx, b);  // twice is harmless
  EXPECT_EQ(2, pool()->inuse_nngtpool);
  // Taken from the free slot in the first chunk, so the second chunk still has only c in use.
  EXPECT_EQ(b, msg(NNGT_DELETE, 0));
  EXPECT_EQ(1u, c->chunk_nngtms->used_nngtchunk);
}

TEST_F(NamesMessage, GivenBackMessageKeepsItsMemoryForTheSameType) {
  nngtms *q = msg(NNGT_QUERY, 0);
  add_type(q, 1);
  add_type(q, 4);
  add_type(q, 6);
  nngrrtyp *types = q->body_nngtms.qry_nngtms.types_nngtqry.types_nngtrta;
  // Three types need a second growth of the array: it has room for 2 after the first entry and for
  // 4 after the third.
  EXPECT_EQ(4, q->body_nngtms.qry_nngtms.types_nngtqry.cap_nngtrta);
  nngtobj *o = nngtnob_next_obj(&ctx, &q->oa_nngtms[2]);
  nngtnrd_new_rr(&ctx, o);
  nngtnrd_new_rr(&ctx, o);
  nngtnrd_new_rr(&ctx, o);
  EXPECT_EQ(4, o->rrcap_nngtobj);
  nngtrms_release_msg(&ctx, q);
  nngtms *again = msg(NNGT_QUERY, 0);
  ASSERT_EQ(q, again);
  // The same pointer with a count of 0: release empties the arrays but keeps their memory. The
  // objects inside keep their record arrays in the same way.
  EXPECT_EQ(types, again->body_nngtms.qry_nngtms.types_nngtqry.types_nngtrta);
  EXPECT_EQ(0, again->body_nngtms.qry_nngtms.types_nngtqry.count_nngtrta);
  EXPECT_EQ(0, again->oa_nngtms[2].count_nngtoa);
  EXPECT_EQ(2, again->oa_nngtms[2].cap_nngtoa);
  EXPECT_EQ(0, again->oa_nngtms[2].objs_nngtoa[0].rrcnt_nngtobj);
  // Another type frees the body.
  nngtrms_release_msg(&ctx, again);
  nngtms *ren = msg(NNGT_RENAME, 0);
  ASSERT_EQ(q, ren);
  // The new body must start from zero, or remains of the query body could be taken for a name to
  // free.
  EXPECT_EQ(nullptr, ren->body_nngtms.ren_nngtms.newname_nngtren);
  EXPECT_EQ(0u, ren->body_nngtms.ren_nngtms.ttl_nngtren);
}

TEST_F(NamesMessage, Equality) {
  // Names that differ only in the case of their letters are equal.
  nngtms *a = msg(NNGT_DELETE, 0, 0, "X.acme.com"), *b = msg(NNGT_DELETE, 0, 0, "x.ACME.com");
  EXPECT_EQ(1, nngtmeq_msg_equalp(&ctx, a, b));
  nngxidn_init_dname(&ctx, "y.acme.com", 0, &b->name_nngtms);
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, a, b));
  nngtms *q1 = msg(NNGT_QUERY, 0), *q2 = msg(NNGT_QUERY, NNGTF_AUTHREQUIRED);
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, q1, q2));
  q2->flags_nngtms = 0;
  add_type(q2, 1);
  // The order of the arguments matters: q1 asks for no type and so matches q2 with type 1, but
  // once q1 asks for type 4 the two differ.
  EXPECT_EQ(1, nngtmeq_msg_equalp(&ctx, q1, q2)) << "no type in the first asks for any";
  add_type(q1, 4);
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, q1, q2));
  nngtms *e = msg(NNGT_EMPTY, 0, 0, "X.acme.com");
  EXPECT_EQ(0, nngtmeq_msg_equalp(&ctx, a, e));
  // Both get the same unknown type. With different types the comparison would answer 0 before it
  // reached the part that depends on the type, and error 1009 would not come up.
  a->type_nngtms = e->type_nngtms = 99;
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngtmeq_msg_equalp(&ctx, a, e); }));
  EXPECT_EQ("1009", arg1());
  a->type_nngtms = NNGT_DELETE;
  e->type_nngtms = NNGT_EMPTY;
}

TEST_F(NamesMessage, TraceWriters) {
  nngtms *q = msg(NNGT_QUERY, NNGTF_REQUEST | NNGTF_FWDDESIRED | NNGTF_TRACE, 3);
  nngtobj *o = nngtnob_next_obj(&ctx, &q->oa_nngtms[0]);
  nngxidn_init_dname(&ctx, "obj.acme.com", 0, &o->name_nngtobj);
  // 90061 seconds are 86400 + 3600 + 60 + 1, printed as 1 day, 01:01:01.
  o->ttl_nngtobj = 90061;
  o->flags_nngtobj = NNGTO_NACK;
  nngrr *rr = nngtnrd_new_rr(&ctx, o);
  rr->type_nngrr.code_nngrrtyp = 4;
  nngxian_init_any(&ctx, &rr->data_nngrr);
  // The 1 marks a message sent and a 0 one received. With no stream given, the address is printed
  // as [unknown].
  nngtoms_output_msg_trace(&ctx, nullptr, q, 1, trc_->h);
  nngtooa_output_objarr_trace(&ctx, &q->oa_nngtms[0], trc_->h);
  q->type_nngtms = 99;
  // The reader accepts result code 12, but the trace has no text for it. Flags of 0 print as
  // Response, since the request bit is missing.
  q->rc_nngtms = 12;
  q->flags_nngtms = 0;
  char addr[] = "(ADDRESS=(HOST=ns1))";
  Stream s(&gd, 5);
  // The stream only borrows this local array; the destructor of Stream frees the BER context and
  // nothing else.
  s.s.addr_nngsstrm.copy_nngsaddr = addr;
  nngtoms_output_msg_trace(&ctx, &s.s, q, 0, trc_->h);
  q->type_nngtms = NNGT_QUERY;
  nngtrlt_rpc_list_trace(&ctx, trc_->h);
  std::string t = trace_text();
  EXPECT_NE(std::string::npos,
            t.find("----- Name Server Message Begins -----\nSENT to: [unknown]\nMessage type:\tQuery (100)\n"
                   "Object name:\tsvc.acme.com\nReturn code:\tCNAME Loop (3)\n"
                   "Flags:\t\t< Request ForwardingDesired TraceDesired >\n"))
      << t;
  EXPECT_NE(std::string::npos, t.find("object array of 2 objects max, 1 used\nobj.acme.com\n    TTL: 1 day, 01:01:01"
                                      "\n\tFlags: < NACK NonAuthoritative >\n    Array of 2 RRs max, 1 used\n"
                                      "\tData type ns.smd, flags < >\n"))
      << t;
  EXPECT_NE(std::string::npos, t.find("RECEIVED from: (ADDRESS=(HOST=ns1))\nMessage type:\t[unknown] (99)\n"))
      << t;
  EXPECT_NE(std::string::npos, t.find("Return code:\t[unknown] (12)\nFlags:\t\t< Response >\n")) << t;
}

// The remote-call form needs a remote-call connection over the stream's
// session connection: a stream without one (this one runs over memory)
// cannot get it, so the writer ends in internal error 1004 and the reader
// raises 53 and closes the stream. Nothing is put on the remote-call list.
TEST_F(NamesMessage, RemoteCallFormNeedsASessionConnection) {
  nngtms *d = msg(NNGT_DELETE, NNGTF_REQUEST);
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngtpmr_put_msg_rpc(&ctx, &r->s, d); }));
  EXPECT_EQ("1004", arg1());
  EXPECT_EQ(nullptr, r->s.rpc_nngsstrm);
  // Removes what the writer raised, so that the depth of 0 further down shows that the reader
  // cleared its own errors.
  clear_errors();
  int32_t err53 = 0;
  EXPECT_EQ(nullptr, nngtgmr_get_msg_rpc(&ctx, &r->s, &err53, &rflags, &rid));
  EXPECT_EQ(NNCE_WIRE, err53);
  EXPECT_FALSE(r->ready());
  EXPECT_EQ(0, depth());
  EXPECT_EQ(nullptr, ctx.rpclist_nncpctx);
  // Sweeping the empty list and ending a remote-call context that was not made must both do no
  // harm.
  nngtsrl_sweep_rpc_list(&ctx, nullptr);
  EXPECT_EQ(nullptr, ctx.rpclist_nncpctx);
  EXPECT_EQ(0, nngshdd_dei_ncro(&ctx));
  EXPECT_EQ(nullptr, ctx.rpcctx_nncpctx);
}

TEST_F(NamesMessage, PoolStartSizeIsCapped) {
  // SetUp has already made a pool with start size 2, and a second init leaves an existing pool as
  // it is, so this one has to go first.
  nngtdei_deinit_msg(&ctx);
  nngtini_init_msg(&ctx, 1000);
  EXPECT_EQ(256u, pool()->start_nngtpool);
  nngtini_init_msg(&ctx, 3);  // made once
  EXPECT_EQ(256u, pool()->start_nngtpool);
}

}  // namespace
