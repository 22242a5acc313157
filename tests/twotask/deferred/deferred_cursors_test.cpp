// Deferred cursor contexts on a host as the connect leaves it: the table by
// cursor and session, the free chain, nested cursors, the deferred parse
// and its bind records, the finders, stored descriptions with their change
// marks and value copies, object and character-set settings, allocation
// failures and the corruption message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "callif/heaps/heaps.h"
#include "nls/language_data_fixture.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/deferred/deferred_host.h"
#include "twotask/host/upi.h"

namespace {

using deferredtest::Host;

// The bind records of a context as "NAME:kindbits".
std::vector<std::string> binds(const kpucx *cx) {
  std::vector<std::string> out;
  for (const kpuuc *r = cx->kpucxbnd; r != nullptr; r = r->kpuucnxt) {
    char kind[8];
    snprintf(kind, sizeof kind, "%02x", r->kpuuctyp);
    out.push_back(std::string(r->kpuucnam, r->kpuuclen) + ":" + kind);
  }
  return out;
}

kpucx *parsed(Host &host, int32_t cursor, const char *text, int32_t *type = nullptr) {
  EXPECT_EQ(0, kpuic(host.h, cursor));
  kpucx *cx = kpugc(host.h, cursor);
  EXPECT_NE(nullptr, cx);
  int32_t t = -1;
  EXPECT_EQ(0, kpulsc(host.h, cx, text, static_cast<int32_t>(strlen(text)), &t));
  if (type != nullptr) *type = t;
  return cx;
}

TEST(DeferredParse, MakesOneRecordPerPlaceholder) {
  Host host;
  struct {
    const char *text;
    int32_t type;
    uint8_t cls;
    std::vector<std::string> records;
  } cases[] = {
      {"select :a, :b, :a from d", 1, KPUCX_T_SQL, {"A:06", "B:06", "A:46"}},
      {"begin :a := :a + :b; end;", 8, KPUCX_T_BLOCK, {"A:06", "B:06"}},
      {"insert into t values (:1, :x :xi, :1)", 4, KPUCX_T_SQL, {"1:05", "X:26", "1:45"}},
      {"select :\"a\", :a from d", 1, KPUCX_T_SQL, {"a:06", "A:06"}},
      {"select :abcdefghi from d", 1, KPUCX_T_SQL, {"ABCDEFGHI:06"}},
      {"create table t (a number default :x)", 5, KPUCX_T_SQL, {}},
      {"explain plan for select :a from d", 14, KPUCX_T_OTHER, {}},
      {"", 0, KPUCX_T_OTHER, {}},
      {":x := 1", 0, KPUCX_T_OTHER, {}},
      // A quoted name is one name in a block only with its own case.
      {"begin :\"a\" := :\"a\" + :a; end;", 8, KPUCX_T_BLOCK, {"a:06", "A:06"}},
      // A number past what a record holds is a name, never a smaller number.
      {"select :65537, :1 from d", 1, KPUCX_T_SQL, {"65537:06", "1:05"}},
  };
  for (const auto &c : cases) {
    int32_t type = -1;
    kpucx *cx = parsed(host, 3, c.text, &type);
    EXPECT_EQ(c.type, type) << c.text;
    EXPECT_EQ(c.cls, cx->kpucxtyp) << c.text;
    EXPECT_EQ(c.records, binds(cx)) << c.text;
    EXPECT_EQ(static_cast<int32_t>(c.records.size()), cx->kpucxnbnd) << c.text;
    EXPECT_EQ(0, host.status());
  }
}

TEST(DeferredParse, LargePlaceholderNumbersDoNotStandForSmallerOnes) {
  Host host;
  kpucx *cx = parsed(host, 3, "select :65537, :1 from d");
  EXPECT_EQ(cx->kpucxbnd->kpuucnxt, kpugbncx(cx, 1));
  EXPECT_EQ(nullptr, kpugbncx(cx, 65537));
  EXPECT_EQ(cx->kpucxbnd, kpugbccx(cx, "65537", -1, host.ext()));
}

TEST(DeferredParse, ReparsingDropsTheEarlierRecordsAndLexerErrorsPassThrough) {
  Host host;
  kpucx *cx = parsed(host, 5, "select :a, :b from d");
  ASSERT_EQ(2, cx->kpucxnbnd);
  EXPECT_EQ(0, kpulsc(host.h, cx, "select :c from d", 16, nullptr));
  EXPECT_EQ(std::vector<std::string>{"C:06"}, binds(cx));
  // The placeholders reported before the error keep their records.
  EXPECT_EQ(1756, kpulsc(host.h, cx, "select :d, 'x", 13, nullptr));
  EXPECT_EQ(1756, host.status());
  EXPECT_EQ(std::vector<std::string>{"D:06"}, binds(cx));
}

TEST(DeferredParse, NeedsTheHostExtension) {
  Host host;
  kpucx *cx = parsed(host, 1, "select 1 from d");
  kpucx copy = *cx;
  uint8_t area[MORVEX_HDA_SIZE];
  hstdef *bare = upiinh(area);
  EXPECT_EQ(606, kpulsc(bare, &copy, "select :a from d", 16, nullptr));
  EXPECT_EQ(606, bare->hstoer.oerrcd);
}

TEST(BindFinders, ByNumberByNameAndQuotedNamesExactly) {
  Host host;
  kpucx *cx = parsed(host, 2, "select :1, :abc, :\"MiXed\" from d");
  hstex1 *ext = host.ext();
  kpuuc *one = kpugbncx(cx, 1);
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(one, kpugbccx(cx, "1", 1, ext));
  EXPECT_EQ(one, kpugbccx(cx, ":1", -1, ext));
  EXPECT_EQ(nullptr, kpugbncx(cx, 2));
  kpuuc *abc = kpugbccx(cx, "abc", 3, ext);
  ASSERT_NE(nullptr, abc);
  EXPECT_EQ(abc, kpugbccx(cx, "&AbC", -1, ext));
  EXPECT_EQ(nullptr, kpugbncx(cx, 0)) << "a named placeholder has no number";
  kpuuc *mixed = kpugbccx(cx, "\"MiXed\"", -1, ext);
  ASSERT_NE(nullptr, mixed);
  EXPECT_EQ(mixed, kpugbccx(cx, ":\"MiXed\"", -1, ext));
  EXPECT_EQ(nullptr, kpugbccx(cx, "\"mixed\"", -1, ext));
  EXPECT_EQ(nullptr, kpugbccx(cx, "MiXed", -1, ext)) << "unquoted names are upper-cased";
  EXPECT_EQ(nullptr, kpugbccx(cx, "\"MiXed", -1, ext)) << "the closing quote is required";
  EXPECT_EQ(nullptr, kpugbccx(cx, std::string(32, 'a').c_str(), -1, ext));
}

// The bind finder upper-cases an unquoted name in the connection's set: a
// name of ASCII characters in a multi-byte set from the set's tables, any
// other through the cursor, which must give the same bytes for every name
// (ASCII, other letters, trailing bytes that look like ASCII, shift bytes,
// a broken character, 31 bytes and 32 once upper-cased) in every kind of set.
class BindNameCase : public nlsdata::LanguageData,
                     public ::testing::WithParamInterface<const char *> {};

TEST_P(BindNameCase, TheShortcutAnswersAsTheCursor) {
  const lxhnd h = handle(GetParam());
  const std::string names[] = {
      "abc", "a_1#$", "MiXed", "rc__", std::string(31, 'a'), std::string(30, 'a') + "\xC3\xA9",
      "n\xC3\xA9", "\xC3\xA9", "a\x83\x7C\x83\x40", "b\x81\x5C", "\x8E\xA1x", "a\x0E\x42\x42\x0Fb",
      "a\xC3", "", "z{|}~", "\x7F\x01a",
  };
  for (const std::string &name : names) {
    char fast[KPU_LONG_NAME + 1] = {}, slow[KPU_LONG_NAME + 1] = {};
    const int32_t nf = kpu_upper_name(name.data(), name.size(), &h, &ctx, fast, true);
    const int32_t ns = kpu_upper_name(name.data(), name.size(), &h, &ctx, slow, false);
    EXPECT_EQ(ns, nf) << GetParam() << " " << name;
    if (ns > 0 && nf == ns)
      EXPECT_EQ(std::string(slow, static_cast<size_t>(ns)), std::string(fast, static_cast<size_t>(nf)))
          << GetParam() << " " << name;
  }
  if (strcmp(GetParam(), "AMERICAN_AMERICA.JA16DBCS") == 0) return;
  char out[KPU_LONG_NAME + 1] = {};
  ASSERT_EQ(5, kpu_upper_name("a_1#$", 5, &h, &ctx, out, true));
  EXPECT_EQ("A_1#$", std::string(out, 5));
}

INSTANTIATE_TEST_SUITE_P(Sets, BindNameCase,
                         ::testing::Values("AMERICAN_AMERICA.UTF8", "AMERICAN_AMERICA.JA16SJIS",
                                           "AMERICAN_AMERICA.JA16EUC", "AMERICAN_AMERICA.ZHT32EUC",
                                           "AMERICAN_AMERICA.JA16DBCS", "AMERICAN_AMERICA.US7ASCII",
                                           "AMERICAN_AMERICA.WE8ISO8859P1"));

TEST(DefineRecords, AreMadeOnceAndKeptSortedByPosition) {
  Host host;
  kpucx *cx = parsed(host, 4, "select a, b, c from d");
  kpuuc *three = kpugdcx(cx, 3);
  kpuuc *one = kpugdcx(cx, 1);
  kpuuc *two = kpugdcx(cx, 2);
  ASSERT_TRUE(three && one && two);
  EXPECT_EQ(one, kpugdcx(cx, 1));
  EXPECT_EQ(3, cx->kpucxndfn);
  EXPECT_EQ(one, cx->kpucxdfn);
  EXPECT_EQ(two, one->kpuucnxt);
  EXPECT_EQ(three, two->kpuucnxt);
  EXPECT_EQ(KPUUC_DEFINE, three->kpuuctyp);
  EXPECT_EQ(KPUUC_CWD, two->kpuuccwd);
}

// One bind's description through kpusvar.
int32_t bind(Host &host, kpucx *cx, kpuuc *rec, int32_t kind, void *value, int32_t length,
             int32_t type = 1) {
  return kpusvar(host.h, cx, rec, kind, value, length, type, nullptr, nullptr, nullptr, length, 2,
                 2, 2, nullptr, 0, nullptr, 0);
}

TEST(StoredDescriptions, OnlyAChangedShapeMarksTheContext) {
  Host host;
  kpucx *cx = parsed(host, 6, "select :a from d");
  kpuuc *a = kpugbccx(cx, "a", 1, host.ext());
  static char value[100];
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND, value, 10));
  EXPECT_EQ(KPUCX_F_BINDS, cx->kpucxflg & (KPUCX_F_BINDS | KPUCX_F_DEFINES));
  EXPECT_NE(0, a->kpuuctyp & KPUUC_DESCRIBED);
  EXPECT_EQ(static_cast<void *>(value), a->kpuucmem.uacbfp);
  cx->kpucxflg = 0;
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND, value + 1, 10));
  EXPECT_EQ(0u, cx->kpucxflg) << "the same shape sends no new description";
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND, value, 11));
  EXPECT_EQ(KPUCX_F_BINDS, cx->kpucxflg);
  // Long values sent apart: descriptions are not compared.
  cx->kpucxflg = 0;
  cx->kpucxlfl |= KPUCX_L_LONGAPART;
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND, value, 11));
  EXPECT_EQ(KPUCX_F_BINDS, cx->kpucxflg);
  // A define marks the define bit.
  kpuuc *d = kpugdcx(cx, 1);
  cx->kpucxflg = 0;
  ASSERT_EQ(0, bind(host, cx, d, UPIACP_DEFINE, value, 20));
  EXPECT_EQ(KPUCX_F_DEFINES, cx->kpucxflg);
  // A negative skip, and a refused description that leaves the old one.
  EXPECT_EQ(1084, kpusvar(host.h, cx, a, 1, value, 11, 1, nullptr, nullptr, nullptr, -1, 2, 2, 2,
                          nullptr, 0, nullptr, 0));
  EXPECT_EQ(1084, host.status());
  EXPECT_EQ(2005, kpusvar(host.h, cx, a, 1, value, -5, 1, nullptr, nullptr, nullptr, 5, 2, 2, 2,
                          nullptr, 0, nullptr, 0));
  EXPECT_EQ(11u, a->kpuucoac.oacmxl);
}

TEST(StoredDescriptions, SmallValuesBoundByValueAreCopied) {
  for (int level : {4, 5}) {
    Host host(level);
    kpucx *cx = parsed(host, 7, "select :a from d");
    kpuuc *a = kpugbccx(cx, "a", 1, host.ext());
    static char value[5000];
    memset(value, 'v', sizeof value);
    const int32_t limit = level == 4 ? 2000 : 4000;
    ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND_VALUE, value, limit));
    ASSERT_NE(nullptr, a->kpuucbvp);
    EXPECT_EQ(a->kpuucbvp, a->kpuucmem.uacbfp);
    EXPECT_EQ(0, memcmp(a->kpuucbvp, value, static_cast<size_t>(limit)));
    EXPECT_NE(0, a->kpuucuac.uacflg & UAC_SAME);
    // The caller may reuse its variable at once.
    value[0] = 'w';
    EXPECT_EQ('v', static_cast<char *>(a->kpuucbvp)[0]);
    void *block = a->kpuucbvp;
    ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND_VALUE, value, 3));
    EXPECT_EQ(block, a->kpuucbvp) << "the block is made once and reused";
    // One byte more is read from the caller's buffer at execute.
    ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND_VALUE, value, limit + 1));
    EXPECT_EQ(nullptr, a->kpuucbvp);
    EXPECT_EQ(static_cast<void *>(value), a->kpuucmem.uacbfp);
    // A bind by reference drops a copy made before.
    ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND_VALUE, value, 10));
    ASSERT_NE(nullptr, a->kpuucbvp);
    ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND, value, 10));
    EXPECT_EQ(nullptr, a->kpuucbvp);
    EXPECT_EQ(0, a->kpuucuac.uacflg & UAC_SAME);
  }
}

// A conversion routine whose wire form of type 1 is one byte whatever the
// value's length.
int32_t one_byte_wire(hstdef *, void *value, int32_t, uint8_t type, uint8_t mode, int32_t *lind) {
  if (mode != TTC_DESCRIBE) return TTC_ERR_MODE;
  if (lind == nullptr) static_cast<uint8_t *>(value)[0] = type;
  else *lind = 1;
  return 0;
}

TEST(StoredDescriptions, AValueLongerThanTheCopyBlockIsNeverCopied) {
  // The wire size says the value fits the copy; its own length says the
  // 4004-byte block would overflow: it stays in the caller's buffer.
  Host host;
  ttcrtn table[GYTTTC_COUNT + 1];
  memcpy(table, gytttc, sizeof table);
  table[host.h->hsttti[1]] = one_byte_wire;
  host.h->hstttc = table;
  kpucx *cx = parsed(host, 8, "select :a from d");
  kpuuc *a = kpugbccx(cx, "a", 1, host.ext());
  static char value[5000];
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND_VALUE, value, 4004));
  EXPECT_NE(nullptr, a->kpuucbvp);
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND_VALUE, value, 4005));
  EXPECT_EQ(nullptr, a->kpuucbvp);
  EXPECT_EQ(static_cast<void *>(value), a->kpuucmem.uacbfp);
  host.h->hstttc = gytttc;
}

TEST(CursorContexts, EachSessionFindsOnlyItsOwnContexts) {
  Host host;
  hstex1 *ext = host.ext();
  ext->hx1ses = {1, 1};
  ASSERT_EQ(0, kpuic(host.h, 1));
  kpucx *first = kpugc(host.h, 1);
  ext->hx1ses = {2, 1};
  EXPECT_EQ(nullptr, kpugc(host.h, 1));
  ASSERT_EQ(0, kpuic(host.h, 1));
  kpucx *second = kpugc(host.h, 1);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(1042, kpusdt(host.h));
  ext->hx1ses = {1, 1};
  EXPECT_EQ(first, kpugc(host.h, 1));
  // Both sit in the bucket of 1 mod 7, newest first, counted as they came.
  EXPECT_EQ(2u, ext->hx1bkt[1].hx1bktc);
  EXPECT_EQ(second, ext->hx1bkt[1].hx1bktp);
  // Dropping this session's contexts leaves the other's.
  EXPECT_EQ(0, kpusdl(host.h, 0));
  EXPECT_EQ(nullptr, kpugc(host.h, 1));
  EXPECT_EQ(0, kpusdt(host.h));
  ext->hx1ses = {2, 1};
  EXPECT_EQ(second, kpugc(host.h, 1));
  EXPECT_EQ(1001, kpudc(host.h, 8));
  EXPECT_EQ(1001, kpuic(host.h, 0)) << "cursor numbers start at 1";
  EXPECT_EQ(nullptr, kpugc(host.h, -7));
  EXPECT_EQ(1001, host.status());
  EXPECT_EQ(0, kpudc(host.h, 1));
  EXPECT_EQ(nullptr, kpugc(host.h, 1));
}

TEST(CursorContexts, ClosedContextsWaitOnTheFreeChainUntilParsedAgain) {
  Host host;
  kpucx *cx = parsed(host, 9, "select :a, :b from d");
  cx->kpucxflg |= KPUCX_F_PARSE;
  EXPECT_EQ(0, kpumcf(host.h, 9));
  EXPECT_EQ(nullptr, kpugc(host.h, 9));
  EXPECT_EQ(cx, host.ext()->hx1flst);
  EXPECT_EQ(KPUCX_F_CLOSED, cx->kpucxflg);
  EXPECT_EQ(nullptr, cx->kpucxbnd);
  EXPECT_EQ(0, cx->kpucxnbnd);
  EXPECT_EQ(KPUCX_CWD, cx->kpucxcwd);
  EXPECT_EQ(9, cx->kpucxcno);
  EXPECT_EQ(1001, kpumcf(host.h, 9));
  // Taken from the chain for a new cursor and parsed again.
  host.ext()->hx1flst = cx->kpucxnxt;
  cx->kpucxcno = 16;
  EXPECT_EQ(0, kpuicx(host.h, cx));
  EXPECT_EQ(cx, kpugc(host.h, 16));
  EXPECT_EQ(0, kpulsc(host.h, cx, "select :c from d", 16, nullptr));
  EXPECT_EQ(0u, cx->kpucxflg & KPUCX_F_CLOSED);
  // A context of the same number is replaced by kpuic.
  EXPECT_EQ(0, kpuic(host.h, 16));
  EXPECT_NE(nullptr, kpugc(host.h, 16));
  EXPECT_EQ(0, kpugc(host.h, 16)->kpucxnbnd);
}

TEST(CursorContexts, NestedCursorsGoWithTheirParent) {
  Host host;
  for (int32_t c : {10, 11, 12, 13}) ASSERT_EQ(0, kpuic(host.h, c));
  kpucx *parent = kpugc(host.h, 10);
  kpucx *a = kpugc(host.h, 11), *b = kpugc(host.h, 12), *grand = kpugc(host.h, 13);
  EXPECT_EQ(0, kpuach(host.h, parent, a));
  EXPECT_EQ(0, kpuach(host.h, parent, b));
  EXPECT_EQ(0, kpuach(host.h, b, grand));
  EXPECT_EQ(1, kpuach(host.h, nullptr, a));
  EXPECT_EQ(1019, kpuach(host.h, parent, a)) << "a child with links already";
  const kpucc *pl = static_cast<const kpucc *>(parent->kpucxnst);
  EXPECT_EQ(b, pl->kpuccchl);
  EXPECT_EQ(a, static_cast<const kpucc *>(b->kpucxnst)->kpuccnxt);
  // Deleting a nested cursor takes it out of its parent's list.
  EXPECT_EQ(0, kpudc(host.h, 12));
  EXPECT_EQ(nullptr, kpugc(host.h, 13)) << "with its own child";
  EXPECT_EQ(a, pl->kpuccchl);
  EXPECT_EQ(nullptr, static_cast<const kpucc *>(a->kpucxnst)->kpuccprv);
  // Deleting the parent deletes the rest.
  EXPECT_EQ(0, kpudc(host.h, 10));
  EXPECT_EQ(nullptr, kpugc(host.h, 11));
}

TEST(CursorContexts, DetachTearsEverythingDown) {
  Host host;
  kpucx *cx = parsed(host, 14, "select :a from d");
  ASSERT_EQ(0, kpuic(host.h, 15));
  ASSERT_EQ(0, kpuach(host.h, cx, kpugc(host.h, 15)));
  ASSERT_EQ(0, kpumcf(host.h, 15));
  host.ext()->hx1dx.kpudxcx = cx;
  EXPECT_EQ(0, kpudex(host.h));
  EXPECT_EQ(nullptr, host.ext());
  EXPECT_EQ(1058, kpudex(host.h));
}

TEST(ObjectSettings, ChecksTheRecordAndAttachesAConversionContext) {
  Host host;
  kpucx *cx = parsed(host, 20, "select :a, :b from d");
  EXPECT_EQ(1023, kpuasav(host.h, 21, 1, KPU_KIND_BIND, nullptr, nullptr, nullptr, nullptr,
                          nullptr));
  EXPECT_EQ(24308, kpuasav(host.h, 20, 3, KPU_KIND_BIND, nullptr, nullptr, nullptr, nullptr,
                           nullptr));
  EXPECT_EQ(24308, kpuasav(host.h, 20, 1, KPU_KIND_DEFINE, nullptr, nullptr, nullptr, nullptr,
                           nullptr));
  kpuuc *a = cx->kpucxbnd;
  static char value[100];
  ASSERT_EQ(0, bind(host, cx, a, UPIACP_BIND, value, 10));
  EXPECT_EQ(24318, kpuasav(host.h, 20, 1, KPU_KIND_BIND, nullptr, nullptr, nullptr, nullptr,
                           nullptr));
  a->kpuucoac.oacdty = 108;
  EXPECT_EQ(24323, kpuasav(host.h, 20, 1, KPU_KIND_BIND, nullptr, nullptr, nullptr, nullptr,
                           nullptr));
  // Without an object environment nothing can be a type descriptor; the
  // record stays as it was.
  int tdo = 0;
  EXPECT_EQ(21710, kpuasav(host.h, 20, 1, KPU_KIND_BIND, &tdo, nullptr, nullptr, nullptr,
                           nullptr));
  EXPECT_EQ(21710, host.status());
  EXPECT_EQ(nullptr, a->kpuucocx);
  // A REF bound without a type descriptor works.
  a->kpuucoac.oacdty = 110;
  a->kpuucpvs = 8;
  a->kpuucinds = 2;
  a->kpuuclens = 4;
  void *objs[1];
  uint32_t sizes[1];
  ASSERT_EQ(0, kpuasav(host.h, 20, 1, KPU_KIND_BIND, nullptr, objs, sizes, nullptr, nullptr));
  const kpcoc *oc = static_cast<const kpcoc *>(a->kpuucocx);
  ASSERT_NE(nullptr, oc);
  EXPECT_EQ(oc, a->kpuucmem.uacbfp);
  EXPECT_EQ(objs, oc->pgvpp_kpcoc);
  EXPECT_EQ(8u, oc->pvs_kpcoc);
  EXPECT_EQ(0u, oc->inds_kpcoc) << "indicator skips only for named types";
  EXPECT_EQ(4u, oc->lens_kpcoc);
  EXPECT_EQ(0, a->kpuucpvs);
  EXPECT_EQ(0, a->kpuuclens);
  EXPECT_EQ(2000u, a->kpuucoac.oacmxl);
  EXPECT_EQ(2000u, a->kpuucuac.uacbfl);
  EXPECT_NE(0, a->kpuucuac.uacflg & UAC_OBJECT);
  // A second setting replaces the context (the record frees it).
  ASSERT_EQ(0, kpuasav(host.h, 20, 1, KPU_KIND_BIND, nullptr, objs, sizes, nullptr, nullptr));
}

TEST(CharacterSets, SetTheRecordsCharacterSetAndLength) {
  Host host;
  kpucx *cx = parsed(host, 22, "select :a, :b from d");
  static char value[100];
  ASSERT_EQ(0, bind(host, cx, cx->kpucxbnd, UPIACP_BIND, value, 40));
  EXPECT_EQ(1023, kpusnchr(host.h, 23, 1, KPU_KIND_BIND, 0, 1, 0, 0));
  EXPECT_EQ(24308, kpusnchr(host.h, 22, 3, KPU_KIND_BIND, 0, 1, 0, 0));
  EXPECT_EQ(24362, kpusnchr(host.h, 22, 1, KPU_KIND_BIND, 0, 1, 0, 1));
  ASSERT_EQ(0, kpusnchr(host.h, 22, 1, KPU_KIND_BIND, 0, 2, 10, 1));
  const kpuuc *a = cx->kpucxbnd;
  EXPECT_EQ(2, a->kpuucoac.oaccsfrm);
  EXPECT_EQ(2, a->kpuucccsfrm);
  EXPECT_EQ(0x08u, a->kpuucoac.oacfl2);
  // Ten characters of the connection's own set, at its widest.
  EXPECT_GE(a->kpuucoac.oacmxl, 10u);
  EXPECT_EQ(0u, a->kpuucoac.oacmxl % 10u);
  ASSERT_EQ(0, kpusnchr(host.h, 22, 1, KPU_KIND_BIND, 0, 1, 25, 0));
  EXPECT_EQ(25u, a->kpuucoac.oacmxl);
  EXPECT_NE(0u, a->kpuucoac.oacfl2 & 0x10u);
  EXPECT_EQ(24363, kpusnchr(host.h, 22, 1, KPU_KIND_BIND, 65000, 1, 10, 1));
}

TEST(CorruptionMessage, Formats1043WithTheFourValues) {
  Host host;
  hstex1 *ext = host.ext();
  ext->hx1acvl = 0x1f0;
  ext->hx1crvl = 0xdead;
  ext->hx1addr = reinterpret_cast<void *>(0x1234abcdUL);
  ext->hx1typ = 1;
  EXPECT_EQ(1043, kpucer(host.h));
  EXPECT_EQ(1043, host.status());
  const std::string text(host.ebuf, host.h->hstebfl);
  EXPECT_EQ(0u, text.find("ZEL-01043: ")) << text;
  for (const char *v : {"[1f0]", "[dead]", "[1234abcd]", "[1]"})
    EXPECT_NE(std::string::npos, text.find(v)) << text << " " << v;
}

// Allocation failures: each operation that allocates fails with 1019 and
// leaves no partly made record behind. The failure hook is the process's:
// each case runs in a child.
void allocation_failures() {
  Host host;
  bool ok = true;
  // The context itself.
  kpumgsfail(1);
  ok = ok && kpuic(host.h, 30) == 1019 && kpugc(host.h, 30) == nullptr;
  kpucx *cx = parsed(host, 31, "select :a, :bbbbbbbbbbbb, :c from d");
  // The second placeholder's record, then its long name block: the
  // parse fails, the first record stays whole and nothing follows.
  for (uint32_t n : {3u, 4u}) {
    kpumgsfail(n);
    const int32_t rc = kpulsc(host.h, cx, "select :a, :bbbbbbbbbbbb, :c from d", 35, nullptr);
    ok = ok && rc == 1019 && host.status() == 1019 && cx->kpucxnbnd == 1 &&
         cx->kpucxbnd != nullptr && cx->kpucxbnd->kpuucnxt == nullptr &&
         cx->kpucxbnd->kpuucnam != nullptr && cx->kpucxbnd->kpuuclen == 1;
  }
  kpumgsfail(0);
  // The value copy of a bind by value: never a silent bind by reference.
  ok = ok && kpulsc(host.h, cx, "select :a from d", 16, nullptr) == 0;
  static char value[10];
  kpumgsfail(1);
  ok = ok && bind(host, cx, cx->kpucxbnd, UPIACP_BIND_VALUE, value, 10) == 1019 &&
       cx->kpucxbnd->kpuucbvp == nullptr && (cx->kpucxbnd->kpuuctyp & KPUUC_DESCRIBED) == 0;
  // A nested link block, a define record and an object context.
  ok = ok && kpuic(host.h, 32) == 0;
  kpumgsfail(1);
  ok = ok && kpuach(host.h, cx, kpugc(host.h, 32)) == 1019 &&
       kpugc(host.h, 32)->kpucxnst == nullptr;
  kpumgsfail(1);
  ok = ok && kpugdcx(cx, 1) == nullptr && cx->kpucxdfn == nullptr;
  cx->kpucxbnd->kpuucoac.oacdty = 110;
  kpumgsfail(1);
  ok = ok && kpuasav(host.h, 31, 1, KPU_KIND_BIND, nullptr, nullptr, nullptr, nullptr,
                     nullptr) == 1019 &&
       cx->kpucxbnd->kpuucocx == nullptr;
  kpumgsfail(0);
  exit(ok ? 0 : 1);
}

TEST(AllocationFailures, ReachTheCallerWithoutPartialRecords) {
  EXPECT_EXIT(allocation_failures(), ::testing::ExitedWithCode(0), "");
}

// A frame of a routine that the transport stopped in the middle of a value
// (a non-blocking call would block), holding memory the routine gives back
// when it completes, as the receive of a REF image holds its area.
struct StoppedFrame {
  uint32_t state;
  void *area;
  ttcfrm_hold hold;
};
int g_released = 0;

void release_area(hstdef *, ttcfrm_hold *hold) {
  StoppedFrame *fr = ttcfrm_holder<StoppedFrame>(hold);
  free(fr->area);
  fr->area = nullptr;
  ++g_released;
}

// Leaves a stopped call's frame, holding 600 bytes, on the extension's
// state stack: false when the memory could not be had.
bool stop_a_call(hstex1 *ext) {
  uint8_t *stack = ext->hx1nblk.hstnbuca.ucacsv.savcsv;
  static_assert(2 * TTC_FRAME_ALIGN + sizeof(StoppedFrame) <= sizeof(savdef::savcsv), "fits the stack");
  auto *fr = reinterpret_cast<StoppedFrame *>(stack + 2 * TTC_FRAME_ALIGN);
  fr->state = 3;
  fr->area = malloc(600);
  if (fr->area == nullptr) return false;
  ttcfrm_keep(&fr->hold, release_area);
  return true;
}

// The connection is torn down with the call still stopped: its state stack
// goes with the host extension, and what the stack's frames hold goes back
// then, once (left behind, the area would be unreachable: a leak).
TEST(HostExtension, TeardownGivesBackWhatAStoppedCallsFramesHold) {
  const struct {
    const char *label;
    bool through_detach;  // the cursor interface's detach, else the extension's own teardown
  } cases[] = {{"detach", true}, {"extension teardown", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    g_released = 0;
    Host host;
    hstex1 *ext = host.ext();
    ASSERT_NE(nullptr, ext);
    ASSERT_TRUE(stop_a_call(ext));
    if (c.through_detach) {
      EXPECT_EQ(0, upidhs(host.h));
    } else {
      EXPECT_EQ(0, kpudex(host.h));
    }
    EXPECT_EQ(nullptr, host.ext());
    EXPECT_EQ(1, g_released);
  }
}

// A call the transport stopped has its state set aside while other calls
// run first (as the failover's session begin runs before a call on a
// session that must be begun again), and one of those stops too. Whatever
// ends it, the memory both calls' frames hold goes back exactly once: the
// teardown of the extension gives back the set-aside call's too, and
// putting the copy back gives back the other call's, leaving the set-aside
// call's to its own end.
TEST(HostExtension, ASetAsideCallsFramesGoBackOnceWhateverEndsThem) {
  const struct {
    const char *label;
    bool take_back;       // the copy is put back before the teardown
    int after_take_back;  // releases by then
  } cases[] = {{"torn down while set aside", false, 0}, {"put back, then torn down", true, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    g_released = 0;
    Host host;
    hstex1 *ext = host.ext();
    ASSERT_NE(nullptr, ext);
    const uint8_t *stack = ext->hx1nblk.hstnbuca.ucacsv.savcsv;
    ASSERT_TRUE(stop_a_call(ext));
    auto copy = std::make_unique<hstex1>();
    upi_ext_set_aside(ext, copy.get());
    // The calls that run first start on a blank stack.
    EXPECT_EQ(std::vector<uint8_t>(sizeof ext->hx1nblk.hstnbuca.ucacsv.savcsv, 0),
              std::vector<uint8_t>(stack, stack + sizeof ext->hx1nblk.hstnbuca.ucacsv.savcsv));
    ASSERT_TRUE(stop_a_call(ext));
    if (c.take_back) {
      upi_ext_take_back(host.h, ext, copy.get());
      EXPECT_EQ(c.after_take_back, g_released);
      EXPECT_EQ(nullptr, ext->hx1aside);
    }
    EXPECT_EQ(0, kpudex(host.h));
    EXPECT_EQ(nullptr, host.ext());
    EXPECT_EQ(2, g_released);
    // The copy holds nothing any more: putting it back gives nothing twice.
    ttcfrm_clear(nullptr, copy->hx1nblk.hstnbuca.ucacsv.savcsv, sizeof copy->hx1nblk.hstnbuca.ucacsv.savcsv);
    EXPECT_EQ(2, g_released);
  }
}

}  // namespace
