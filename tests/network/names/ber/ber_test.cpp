// The BER encoder and decoder: exact bytes of the writer, values read
// back, and the reader's refusal of malformed or oversized input.
#include "network/names/ber/ber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/names/names_fixture.h"
#include "network/names/ber/ber_memory.h"

namespace {

using bertest::Mem;
using namestest::E;
using Bytes = std::vector<uint8_t>;

// The mask names the fields that count: class and tag are set, while the other fields stay zero
// and unmasked. Tests that want more from the reader add bits to the mask themselves, as
// ReadsBackWhatItWrote does.
nplattr A(uint32_t cls, uint32_t tag) { return nplattr{NPLA_CLASS | NPLA_TAG, cls, 0, tag, 0, 0}; }

// Writer w and reader r sit on the same Mem. What w writes collects in m.out, and feed(m.out)
// turns it into the input r takes from m.in at m.pos. A round trip therefore needs no second
// buffer.
class Ber : public namestest::NamesTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because both contexts are made from gd.
    NamesTest::SetUp();
    ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &m, &w));
    ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &m, &r));
  }
  // Tests that replace r must leave a live context or null in it, since it is released here. Both
  // contexts go before the base fixture takes gd down.
  void TearDown() override {
    nplidei_deinitpc(w);
    nplidei_deinitpc(r);
    NamesTest::TearDown();
  }
  // Starts reading the given bytes.
  void feed(const Bytes &b) {
    // The bytes are copied, so m.out or a temporary may be passed. The state of r is not touched:
    // a reader that has failed stays failed after a feed and has to be made anew.
    m.in = b;
    m.pos = 0;
  }
  // Both contexts hold the address of this object, so it has to outlive them.
  Mem m;
  // Null until SetUp fills them. nplidei_deinitpc accepts null, as ContextChecks shows, so
  // TearDown can still run when SetUp stops at its first ASSERT.
  nplctx *w = nullptr;
  nplctx *r = nullptr;
};

TEST_F(Ber, WritesIntegersAndTagsAsTheirExactBytes) {
  struct Case {
    const char *what;
    // A plain function pointer, so a lambda fits here only without captures. The second argument
    // is passed as nullptr and the lambdas ignore it.
    int32_t (*put)(nplctx *, nplattr *);
    Bytes want;
  };
  // Each case writes one outermost element; the lambdas carry the value.
  static nplattr a121, c3, a127;
  // These are static so that the captureless lambdas below can name them.
  a121 = A(NPL_APPLICATION, 121);
  c3 = A(NPL_CONTEXT, 3);
  a127 = A(NPL_APPLICATION, 127);
  // The top bit of an integer's first content octet is its sign. Hence 127 fits in 7F, but 128
  // needs 00 80 and 4294967295 needs a fifth octet. Negative values are expected as sign bit plus
  // magnitude: -1 is 81, and -128 is 80 80 because 128 leaves no room for the sign in one octet.
  const Case cases[] = {
      {"unsigned 4294967295", [](nplctx *c, nplattr *) { return nplipun_put_unum(c, nullptr, 4294967295u); },
       {0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"signed -1", [](nplctx *c, nplattr *) { return nplipnm_put_num(c, nullptr, -1); }, {0x02, 0x01, 0x81}},
      {"unsigned 128", [](nplctx *c, nplattr *) { return nplipun_put_unum(c, nullptr, 128); }, {0x02, 0x02, 0x00, 0x80}},
      {"unsigned 0", [](nplctx *c, nplattr *) { return nplipun_put_unum(c, nullptr, 0); }, {0x02, 0x01, 0x00}},
      {"unsigned 127", [](nplctx *c, nplattr *) { return nplipun_put_unum(c, nullptr, 127); }, {0x02, 0x01, 0x7F}},
      {"signed -128", [](nplctx *c, nplattr *) { return nplipnm_put_num(c, nullptr, -128); }, {0x02, 0x02, 0x80, 0x80}},
      {"signed 5", [](nplctx *c, nplattr *) { return nplipnm_put_num(c, nullptr, 5); }, {0x02, 0x01, 0x05}},
      {"NULL", [](nplctx *c, nplattr *) { return nplipnl_put_null(c, nullptr); }, {0x05, 0x00}},
      {"octet string, no attributes: tag 22",
       [](nplctx *c, nplattr *) { return nplipos_put_octetstr(c, nullptr, reinterpret_cast<const uint8_t *>("ab"), 2); },
       {0x16, 0x02, 'a', 'b'}},
      {"IA5 string, no attributes: tag 4", [](nplctx *c, nplattr *) { return nplips5_put_ia5str(c, nullptr, "ab", 2); },
       {0x04, 0x02, 'a', 'b'}},
      {"[APPLICATION 121] primitive", [](nplctx *c, nplattr *) { return nplipun_put_unum(c, &a121, 1); },
       {0x5F, 0x79, 0x01, 0x01}},
      {"[CONTEXT 3] primitive", [](nplctx *c, nplattr *) { return nplipun_put_unum(c, &c3, 1); }, {0x83, 0x01, 0x01}},
      {"[APPLICATION 127] takes two tag octets",
       [](nplctx *c, nplattr *) { return nplipos_put_octetstr(c, &a127, nullptr, 0); }, {0x5F, 0x80, 0x7F, 0x00}},
      {"[APPLICATION 100] constructed",
       [](nplctx *c, nplattr *) {
         // The first octet 7F is 40 for the application class, 20 for constructed and 1F for a tag
         // number that follows; 64 is 100. The primitive cases lack the 20 and so begin with 5F.
         // Tag 3 is small enough to sit in the first octet itself, giving 83.
         nplattr a = A(NPL_APPLICATION, 100);
         int32_t rc = nplipuc_put_push_construct(c, &a);
         return rc != 0 ? rc : nplippc_put_pop_construct(c, &a);
       },
       {0x7F, 0x64, 0x00}},
  };
  for (const Case &c : cases) {
    // One writer serves all the cases, so the output is emptied to compare a single element at a
    // time.
    m.out.clear();
    EXPECT_EQ(0, c.put(w, nullptr)) << c.what;
    EXPECT_EQ(c.want, m.out) << c.what;
  }
}

TEST_F(Ber, ReadsBackWhatItWrote) {
  nplattr t = A(NPL_APPLICATION, 121);
  ASSERT_EQ(0, nplipun_put_unum(w, nullptr, 4294967295u));
  ASSERT_EQ(0, nplipun_put_unum(w, &t, 128));
  // The signs and sizes are mixed so that a sign lost on either side shows up as a different
  // value.
  const int32_t nums[] = {-1, -128, 5, 0, 2147483647, -2147483647};
  for (int32_t v : nums) ASSERT_EQ(0, nplipnm_put_num(w, nullptr, v));
  ASSERT_EQ(0, nplipnl_put_null(w, nullptr));
  feed(m.out);
  uint32_t u = 0;
  ASSERT_EQ(0, npligun_get_unum(r, nullptr, &u));
  EXPECT_EQ(4294967295u, u);
  nplattr want = A(NPL_APPLICATION, 121);
  // These two bits ask the reader to fill in the lengths, while class and tag are still compared
  // with the element. The header is two tag octets and one length octet; the content is 00 80.
  want.mask_nplattr |= NPLA_HDRLEN | NPLA_CONLEN;
  ASSERT_EQ(0, npligun_get_unum(r, &want, &u));
  EXPECT_EQ(128u, u);
  EXPECT_EQ(3u, want.hdrlen_nplattr);  // 5F 79 02
  EXPECT_EQ(2u, want.conlen_nplattr);
  for (int32_t v : nums) {
    int32_t got = 0;
    ASSERT_EQ(0, nplignm_get_num(r, nullptr, &got));
    EXPECT_EQ(v, got);
  }
  EXPECT_EQ(0, nplignl_get_null(r, nullptr));
  // The reader has taken the last byte and stopped there, so no element was read short.
  EXPECT_EQ(m.in.size(), m.pos);
}

TEST_F(Ber, WritesLongLengthsInTheFewestOctets) {
  struct {
    size_t n;
    // Up to 127 the length is a single octet. Above that, the first octet is 80 plus the number of
    // length octets that follow, high octet first: 70000 is hex 011170, so the header carries 83
    // 01 11 70.
    Bytes head;
  } cases[] = {{127, {0x16, 0x7F}}, {128, {0x16, 0x81, 0x80}}, {200, {0x16, 0x81, 0xC8}},
               {256, {0x16, 0x82, 0x01, 0x00}}, {70000, {0x16, 0x83, 0x01, 0x11, 0x70}}};
  for (auto &c : cases) {
    std::vector<uint8_t> content(c.n, 'x');
    // A last byte unlike the rest makes a shifted or shortened copy visible in the comparison
    // below.
    content[c.n - 1] = 'z';
    m.out.clear();
    ASSERT_EQ(0, nplipos_put_octetstr(w, nullptr, content.data(), c.n));
    ASSERT_EQ(c.head.size() + c.n, m.out.size());
    EXPECT_EQ(c.head, Bytes(m.out.begin(), m.out.begin() + static_cast<long>(c.head.size()))) << c.n;
    feed(m.out);
    uint8_t *buf = nullptr;
    uint32_t size = 0, n = 0;
    // Two bytes of room in front, one behind.
    ASSERT_EQ(0, npligof_get_octetstr_offset(r, nullptr, 3, 2, &size, &buf, &n));
    EXPECT_EQ(c.n, n);
    // The size covers the content and the three extra bytes. For 127 octets it is 130: content at
    // offsets 2 to 128, and a zero byte at 129.
    EXPECT_EQ(c.n + 3, size);
    EXPECT_EQ(0, memcmp(buf + 2, content.data(), c.n));
    EXPECT_EQ(0, buf[c.n + 2]);
    // The buffer belongs to the caller once the read has returned.
    free(buf);
  }
}

TEST_F(Ber, NestsElementsWithDefiniteLengths) {
  nplattr outer = A(NPL_APPLICATION, 100), inner = A(NPL_CONTEXT, 6);
  ASSERT_EQ(0, nplipuc_put_push_construct(w, &outer));
  ASSERT_EQ(0, nplipuc_put_push_construct(w, &inner));
  for (uint32_t i = 0; i < 7; i++) ASSERT_EQ(0, nplipun_put_unum(w, nullptr, i));  // grows the child list past 5
  ASSERT_EQ(0, nplippc_put_pop_construct(w, &inner));
  // A definite length stands in front of its content, so the outer header cannot be written until
  // the last child is known.
  EXPECT_TRUE(m.out.empty()) << "nothing goes out before the outermost element is complete";
  ASSERT_EQ(0, nplippc_put_pop_construct(w, &outer));
  // Seven integers of three octets make 21, hex 15. The inner header A6 15 adds two, so the outer
  // length is 23, hex 17.
  Bytes want = {0x7F, 0x64, 0x17, 0xA6, 0x15};
  for (uint8_t i = 0; i < 7; i++) want.insert(want.end(), {0x02, 0x01, i});
  EXPECT_EQ(want, m.out);
  EXPECT_EQ(0, nplifls_flushpc(w));
  // The count is 1 after the explicit flush, so completing the outermost element did not flush by
  // itself.
  EXPECT_EQ(1, m.flushes);

  feed(m.out);
  ASSERT_EQ(0, npligbc_get_begin_construct(r, &outer));
  EXPECT_EQ(4, m.reads) << "three header octets one by one, then the content in one read";
  ASSERT_EQ(0, npligbc_get_begin_construct(r, &inner));
  // Taken after both elements are entered, so that the check after the loop shows whether the
  // integers caused further reads.
  int reads = m.reads;
  for (uint32_t i = 0; i < 7; i++) {
    EXPECT_EQ(0, nplignd_enc_end_p(r));
    uint32_t v = 99;
    ASSERT_EQ(0, npligun_get_unum(r, nullptr, &v));
    EXPECT_EQ(i, v);
  }
  EXPECT_EQ(reads, m.reads) << "nested elements come from the buffer";
  EXPECT_EQ(1, nplignd_enc_end_p(r));
  // The inner element ends exactly where the outer one does, so both can be closed in a row.
  // Outside any element nplignd_enc_end_p gives 0 again, the same answer as for an element with
  // content left.
  EXPECT_EQ(0, npligec_get_end_construct(r));
  EXPECT_EQ(0, npligec_get_end_construct(r));
  EXPECT_EQ(0, nplignd_enc_end_p(r));

  // The kept tree is reused for the next message.
  m.out.clear();
  ASSERT_EQ(0, nplipuc_put_push_construct(w, &outer));
  ASSERT_EQ(0, nplipnl_put_null(w, nullptr));
  ASSERT_EQ(0, nplippc_put_pop_construct(w, &outer));
  EXPECT_EQ((Bytes{0x7F, 0x64, 0x02, 0x05, 0x00}), m.out);
}

TEST_F(Ber, PeekLeavesTheElementUnread) {
  nplattr t = A(NPL_CONTEXT, 3);
  ASSERT_EQ(0, nplipun_put_unum(w, &t, 7));
  feed(m.out);
  // For a peek the mask selects what is filled in, not what is compared: the class and tag start
  // at zero here and the call still succeeds on a [CONTEXT 3] element.
  nplattr seen{NPLA_CLASS | NPLA_TAG | NPLA_CONS | NPLA_CONLEN, 0, 0, 0, 0, 0};
  ASSERT_EQ(0, npligpk_get_peek(r, &seen));
  EXPECT_EQ(uint32_t{NPL_CONTEXT}, seen.class_nplattr);
  EXPECT_EQ(3u, seen.tag_nplattr);
  EXPECT_EQ(0u, seen.cons_nplattr);
  EXPECT_EQ(1u, seen.conlen_nplattr);
  // A second peek must find the same element, and the ordinary read after it still gets the value
  // 7.
  ASSERT_EQ(0, npligpk_get_peek(r, &seen));
  uint32_t v = 0;
  EXPECT_EQ(0, npligun_get_unum(r, &t, &v));
  EXPECT_EQ(7u, v);
}

TEST_F(Ber, IndefiniteLengthIsRefusedAndTheContextBecomesUnusable) {
  // A length octet of 80 announces content of unstated length that ends at the pair 00 00.
  feed({0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00});
  EXPECT_EQ(NPLE_INDEF, npligbc_get_begin_construct(r, nullptr));
  EXPECT_EQ(E(NPL_FACILITY, NPLE_INDEF), err());
  uint32_t v;
  EXPECT_EQ(NPLE_UNUSABLE, npligun_get_unum(r, nullptr, &v));
  EXPECT_EQ(E(NPL_FACILITY, NPLE_UNUSABLE), err());
  // A failed context never reports the end, so a loop that runs until this returns 1 must also
  // stop when a read fails.
  EXPECT_EQ(0, nplignd_enc_end_p(r));
}

TEST_F(Ber, ElevenNestedElementsAreRefused) {
  for (int i = 0; i < NPL_MAXDEPTH; i++) ASSERT_EQ(0, nplipuc_put_push_construct(w, nullptr));
  // The refused push leaves the writer usable: the ten open elements can still be closed, and only
  // the pop after them finds nothing open.
  EXPECT_EQ(NPLE_TOODEEP, nplipuc_put_push_construct(w, nullptr));
  EXPECT_EQ("10", arg1());
  for (int i = 0; i < NPL_MAXDEPTH; i++) ASSERT_EQ(0, nplippc_put_pop_construct(w, nullptr));
  EXPECT_EQ(NPLE_NOTOPEN, nplippc_put_pop_construct(w, nullptr));

  // Eleven nested elements from a peer.
  Bytes in;
  // An element's content is the headers still to come, two octets apiece. The first is 30 14, for
  // ten more headers, and the eleventh is 30 00.
  for (int i = 0; i < 11; i++) in.insert(in.end(), {0x30, static_cast<uint8_t>(2 * (10 - i))});
  feed(in);
  for (int i = 0; i < NPL_MAXDEPTH; i++) ASSERT_EQ(0, npligbc_get_begin_construct(r, nullptr)) << i;
  EXPECT_EQ(NPLE_TOODEEP, npligbc_get_begin_construct(r, nullptr));
  // Unlike the writer, the reader does not recover from excess depth; even closing an element it
  // had entered is refused.
  EXPECT_EQ(NPLE_UNUSABLE, npligec_get_end_construct(r));
}

TEST_F(Ber, LeavingEarlyGives311AndStaysOpen) {
  ASSERT_EQ(0, nplipuc_put_push_construct(w, nullptr));
  ASSERT_EQ(0, nplipun_put_unum(w, nullptr, 1));
  ASSERT_EQ(0, nplipun_put_unum(w, nullptr, 2));
  ASSERT_EQ(0, nplippc_put_pop_construct(w, nullptr));
  feed(m.out);
  ASSERT_EQ(0, npligbc_get_begin_construct(r, nullptr));
  uint32_t v = 0;
  ASSERT_EQ(0, npligun_get_unum(r, nullptr, &v));
  // The content is two integers of three octets. After the first, three octets remain, which is
  // the argument of the message. The element stays entered, so the caller can read on and close it
  // later.
  EXPECT_EQ(NPLE_LEFTOVER, npligec_get_end_construct(r));
  EXPECT_EQ("3", arg1());
  ASSERT_EQ(0, npligun_get_unum(r, nullptr, &v));
  EXPECT_EQ(2u, v);
  EXPECT_EQ(0, npligec_get_end_construct(r));
  EXPECT_EQ(NPLE_NOTENTERED, npligec_get_end_construct(r));
}

TEST_F(Ber, AttributeChecks) {
  struct {
    nplattr a;
    // The largest accepted tag is 16383, which is what two octets of seven bits can hold. Whether
    // class and tag are given is decided by the mask, not by their values: the row without
    // NPLA_CLASS is refused although its class field is filled. Tag 7 is refused for an octet
    // string in the universal class but accepted in the private class.
    int32_t want;
  } cases[] = {
      {{NPLA_TAG, 0, 0, 22, 0, 0}, NPLE_NOCLASS},
      {{NPLA_CLASS, 0, 0, 22, 0, 0}, NPLE_NOTAG},
      {{NPLA_CLASS | NPLA_TAG, NPL_APPLICATION, 0, 16384, 0, 0}, NPLE_TAGRANGE},
      {{NPLA_CLASS | NPLA_TAG, NPL_APPLICATION, 0, 16383, 0, 0}, 0},
      {{NPLA_CLASS | NPLA_TAG, NPL_UNIVERSAL, 0, 7, 0, 0}, NPLE_BADUNIV},
      {{NPLA_CLASS | NPLA_TAG, NPL_UNIVERSAL, 0, 27, 0, 0}, 0},
      {{NPLA_CLASS | NPLA_TAG, NPL_PRIVATE, 0, 7, 0, 0}, 0},
  };
  // The same writer goes through all rows, so a refused attribute must not spoil it for the
  // accepted rows that follow.
  for (auto &c : cases) {
    nplattr a = c.a;
    EXPECT_EQ(c.want, nplipos_put_octetstr(w, &a, nullptr, 0)) << a.tag_nplattr;
  }
  // An integer under another universal tag.
  nplattr a = A(NPL_UNIVERSAL, 5);
  EXPECT_EQ(NPLE_UNIVTYPE, nplipun_put_unum(w, &a, 1));
  a = A(NPL_UNIVERSAL, 2);
  EXPECT_EQ(NPLE_UNIVTYPE, nplipnl_put_null(w, &a));
}

TEST_F(Ber, ReaderCompareErrors) {
  nplattr t = A(NPL_CONTEXT, 3);
  // Three equal elements, so that each of the three refused calls below has one in front of it
  // whether or not a refusal consumes the element.
  ASSERT_EQ(0, nplipun_put_unum(w, &t, 1));
  ASSERT_EQ(0, nplipun_put_unum(w, &t, 1));
  ASSERT_EQ(0, nplipun_put_unum(w, &t, 1));
  feed(m.out);
  uint32_t v;
  nplattr other = A(NPL_APPLICATION, 3);
  EXPECT_EQ(NPLE_CLASS, npligun_get_unum(r, &other, &v));
  other = A(NPL_CONTEXT, 4);
  EXPECT_EQ(NPLE_TAG, npligun_get_unum(r, &other, &v));
  other = A(NPL_CONTEXT, 3);
  // Class and tag match here, which leaves the primitive form of the element as the difference.
  EXPECT_EQ(NPLE_CONS, npligbc_get_begin_construct(r, &other));
}

TEST_F(Ber, MalformedInputFromThePeer) {
  struct {
    const char *what;
    Bytes in;
    int32_t want;
    // Tells whether the error also sets NPLF_FAILED. In the two integer rows the header is sound
    // and just the value is refused, so the reader can go on. In the other rows the header cannot
    // be used or the bytes run out, and where the next element starts is lost.
    bool unusable;
  } cases[] = {
      {"integer of six octets", {0x02, 0x06, 0, 0, 0, 0, 0, 1}, NPLE_INTLEN, false},
      {"five octets without a leading zero", {0x02, 0x05, 1, 0, 0, 0, 0}, NPLE_INTLEN, false},
      {"tag of three octets", {0x1F, 0x81, 0x81, 0x01, 0x00}, NPLE_LONGTAG, true},
      {"length octet 0xFF", {0x02, 0xFF}, NPLE_LEN_FF, true},
      {"length of five octets", {0x02, 0x85, 0, 0, 0, 0, 1}, NPLE_LONGLEN, true},
      {"truncated content", {0x02, 0x04, 0x01}, bertest::kStreamError, true},
      {"truncated header", {0x02}, bertest::kStreamError, true},
  };
  for (auto &c : cases) {
    // A reader that failed in one row would answer the next with NPLE_UNUSABLE, so each row gets a
    // new one. The old context is released first because the call below overwrites the pointer.
    nplidei_deinitpc(r);
    ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &m, &r));
    feed(c.in);
    uint32_t v;
    EXPECT_EQ(c.want, npligun_get_unum(r, nullptr, &v)) << c.what;
    EXPECT_EQ(c.unusable, (r->flags_nplctx & NPLF_FAILED) != 0) << c.what;
  }
  nplidei_deinitpc(r);
  ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &m, &r));
  feed({0x05, 0x01, 0x00});
  EXPECT_EQ(NPLE_NULLLEN, nplignl_get_null(r, nullptr));
}

TEST_F(Ber, LengthsBeyondTheEnclosingElementOrTheCapAreRefused) {
  // An outermost element above the cap: only its header is read, nothing
  // of the size the peer claims is allocated.
  feed({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  uint8_t *buf = nullptr;
  uint32_t size = 0, n = 0;
  EXPECT_EQ(NPLE_TOOBIG, npligsf_get_ia5str_offset(r, nullptr, 0, 0, &size, &buf, &n));
  // The tag octet, the octet 84 and four length octets make six; the 'x' after them is not read.
  EXPECT_EQ(6u, m.pos);
  EXPECT_EQ(nullptr, r->rbuf_nplctx);
  EXPECT_EQ(NPLE_UNUSABLE, npligsf_get_ia5str_offset(r, nullptr, 0, 0, &size, &buf, &n));
  EXPECT_EQ(nullptr, buf);

  // The cap itself is accepted.
  nplidei_deinitpc(r);
  ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &m, &r));
  // The length 10 00 00 is 1048576 and has to equal NPL_MAXELT. If the cap changes, these header
  // bytes must change with it.
  Bytes big = {0x04, 0x83, 0x10, 0x00, 0x00};
  big.resize(big.size() + NPL_MAXELT, 'a');
  feed(big);
  ASSERT_EQ(0, npligsf_get_ia5str_offset(r, nullptr, 0, 0, &size, &buf, &n));
  EXPECT_EQ(NPL_MAXELT, n);
  free(buf);

  // A nested element longer than what is left of its enclosing one.
  struct {
    // In the first row the header takes two of three octets, leaving one for a claimed five. In
    // the second the tag alone fills the element. In the last, just two of the four length octets
    // lie inside.
    const char *what;
    Bytes in;
  } cases[] = {
      {"content past the end", {0x30, 0x03, 0x04, 0x05, 'a'}},
      {"header past the end", {0x30, 0x01, 0x04, 0x00}},
      {"second element past the end", {0x30, 0x04, 0x04, 0x00, 0x04, 0x01}},
      {"long length past the end", {0x30, 0x04, 0x04, 0x84, 0x7F, 0xFF}},
  };
  for (auto &c : cases) {
    nplidei_deinitpc(r);
    ASSERT_EQ(0, npliini_initpc(&gd, Mem::rd, Mem::wr, Mem::fl, &m, &r));
    Bytes in = c.in;
    in.resize(in.size() + 8, 0);  // bytes beyond the element must not be reached
    feed(in);
    ASSERT_EQ(0, npligbc_get_begin_construct(r, nullptr)) << c.what;
    // The buffer was freed earlier, so the stale pointer and its size must not be handed to the
    // reader again.
    buf = nullptr;
    size = 0;
    int32_t rc = 0;
    // The third row needs both reads, because its first element is a valid empty string; the
    // others stop at the first.
    for (int i = 0; i < 2 && rc == 0; i++) rc = npligsf_get_ia5str_offset(r, nullptr, 0, 0, &size, &buf, &n);
    free(buf);
    EXPECT_EQ(NPLE_OVERRUN, rc) << c.what;
    EXPECT_EQ(E(NPL_FACILITY, NPLE_OVERRUN), err()) << c.what;
    EXPECT_NE(0u, r->flags_nplctx & NPLF_FAILED) << c.what;
  }
}

TEST_F(Ber, FailedWriteMakesTheContextUnusable) {
  m.writes_left = 1;  // the header goes out, the content does not
  EXPECT_EQ(bertest::kStreamError, nplipos_put_octetstr(w, nullptr, reinterpret_cast<const uint8_t *>("abcdef"), 6));
  EXPECT_EQ(NPLE_UNUSABLE, nplipnl_put_null(w, nullptr));
  // The flush is refused before the callback is reached, so the count stays at zero.
  EXPECT_EQ(NPLE_UNUSABLE, nplifls_flushpc(w));
  EXPECT_EQ(0, m.flushes);
}

TEST_F(Ber, ContextChecks) {
  nplctx *c = nullptr;
  EXPECT_EQ(NPLE_NOCALLBACK, npliini_initpc(&gd, Mem::rd, nullptr, Mem::fl, &m, &c));
  // The output pointer stays null when no context could be made, so a caller may pass it to
  // nplidei_deinitpc regardless.
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(E(NPL_FACILITY, NPLE_NOCALLBACK), err());
  EXPECT_EQ(NPLE_NOCTX, nplipnl_put_null(nullptr, nullptr));
  EXPECT_EQ(NPLE_NOCTX, npligec_get_end_construct(nullptr));
  EXPECT_EQ(0, nplignd_enc_end_p(nullptr));
  nplidei_deinitpc(nullptr);
  // Without a message registry the facility cannot be registered.
  nlstdgd bare{};
  bare.nlsgdnsc = gd.nlsgdnsc;
  EXPECT_EQ(NPLE_REGISTER, npliini_initpc(&bare, Mem::rd, Mem::wr, Mem::fl, &m, &c));
  EXPECT_EQ(nullptr, c);
}

TEST_F(Ber, MessageTextsOfTheFacility) {
  feed({0x30, 0x80});
  EXPECT_EQ(NPLE_INDEF, npligbc_get_begin_construct(r, nullptr));
  char buf[200];
  size_t len = 0;
  ASSERT_EQ(0, nlerbem(cx_, 0, buf, sizeof buf, &len));
  // Searching for a part of the text keeps the test independent of whatever stands around it in
  // the message.
  EXPECT_NE(std::string::npos, std::string(buf, len).find("indefinite length")) << std::string(buf, len);
}

}  // namespace
