// Prepare of a statement handle: the statement type and class, the
// placeholder records in order with their repeat marks, lookup by name,
// the reset for reuse and every error path.
#include <string.h>

#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/statements/statements.h"
#include "core/child_check.h"
#include "twotask/deferred/deferred_cursors.h"

namespace {

using callif::Env;
using callif::gh;

// One placeholder record copied into plain values, used both for what a test expects and for what
// it reads back. The copies stay valid after a later prepare has discarded the records. Positions
// count from 1, and `ind` is empty when the placeholder has no indicator.
struct Placeholder {
  std::string name;
  uint32_t pos;
  bool repeat;
  std::string ind;
};

// Follows the statement's list from its head, so the result keeps the list's order. Names are
// taken by pointer and length, so a terminating zero is not relied on.
std::vector<Placeholder> placeholders(const kpdStm *stm) {
  std::vector<Placeholder> out;
  for (const kpdNmPsn *r = stm->HeadNmPsnList_kpdStm; r != nullptr; r = r->Next_kpdNmPsn) {
    out.push_back({std::string(r->BndCtx_kpdNmPsn.kpuucnam, r->BndCtx_kpdNmPsn.kpuuclen), r->Posn_kpdNmPsn,
                   (r->Flags_kpdNmPsn & KPU_NMPSN_REPEAT) != 0,
                   std::string(r->NameIndVar_kpdNmPsn, r->LenIndVar_kpdNmPsn)});
  }
  return out;
}

// Hands over the text with its explicit byte count, so an empty string reaches the call as length
// 0. The tests pass `language` 0 to provoke an error.
int32_t prepare(Env &e, kpdStm *stm, const std::string &text, uint32_t language = 1) {
  return kpureq(stm, e.err, text.data(), static_cast<uint32_t>(text.size()), language, 0);
}

// Looks the name up with the environment's own language, which kpummgnls fetches first, and with
// -1 as the length of a zero-terminated name. The result points into the statement's list, so
// callers can compare it with a record by address, until the next prepare replaces the list.
kpdNmPsn *lookup(Env &e, kpdStm *stm, const char *name) {
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  kpummgnls(gh(e.env), &glo, &lang, 0);
  return kpurdup(stm->HeadNmPsnList_kpdStm, name, -1, glo, &lang);
}

// The type, the class sent with the call and the placeholders, for each
// kind of statement.
TEST(StatementPrepare, TypeClassAndPlaceholders) {
  // Plain SQL gets a record for each occurrence: `:a, :b, :a` gives A at 1, B at 2 and A at 3
  // marked as a repeat. In a block the occurrences of one name share a record, so `:a := :a + 1;
  // :b := :a` gives just A and B. The CREATE, DROP and EXPLAIN texts get no records even though
  // they contain `:x` or `:z`. An indicator takes no position of its own: after `:v:vi` the next
  // placeholder is at 2.
  struct Case {
    const char *text;
    uint32_t type;
    uint8_t cls;
    bool returning;
    std::vector<Placeholder> expect;
  } cases[] = {
      {"INSERT INTO t VALUES (:a, :b, :a)", 4, KPUCX_T_SQL, false,
       {{"A", 1, false, ""}, {"B", 2, false, ""}, {"A", 3, true, ""}}},
      {"insert into t values (:a, :a)", 4, KPUCX_T_SQL, false, {{"A", 1, false, ""}, {"A", 2, true, ""}}},
      {"BEGIN :a := :a + 1; :b := :a; END;", 8, KPUCX_T_BLOCK, false, {{"A", 1, false, ""}, {"B", 2, false, ""}}},
      {"DECLARE x NUMBER; BEGIN :v := 1; END;", 9, KPUCX_T_BLOCK, false, {{"V", 1, false, ""}}},
      {"SELECT c FROM t WHERE c = :x", 1, KPUCX_T_SQL, false, {{"X", 1, false, ""}}},
      {"DROP TABLE t ':x' :x", 6, KPUCX_T_SQL, false, {}},
      {"CREATE TABLE t (c NUMBER DEFAULT :x)", 5, KPUCX_T_SQL, false, {}},
      {"ALTER TABLE t ADD (c NUMBER)", 7, KPUCX_T_SQL, false, {}},
      {"WITH q AS (SELECT :y FROM dual) SELECT * FROM q", 0, KPUCX_T_OTHER, false, {{"Y", 1, false, ""}}},
      {"EXPLAIN PLAN FOR SELECT :z FROM dual", 14, KPUCX_T_OTHER, false, {}},
      {"UPDATE t SET c = :v RETURNING c INTO :r", 2, KPUCX_T_SQL, true,
       {{"V", 1, false, ""}, {"R", 2, false, ""}}},
      {"DELETE FROM t WHERE c = :v RETURN c INTO :r", 3, KPUCX_T_SQL, true,
       {{"V", 1, false, ""}, {"R", 2, false, ""}}},
      {"SELECT c FROM t WHERE c = :v:vi AND d = :1", 1, KPUCX_T_SQL, false,
       {{"V", 1, false, "VI"}, {"1", 2, false, ""}}},
      {"INSERT INTO t VALUES (:\"MixEd\", :\"MixEd\")", 4, KPUCX_T_SQL, false,
       {{"MixEd", 1, false, ""}, {"MixEd", 2, true, ""}}},
  };
  Env e;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    // A fresh handle carries the unprepared mark; the successful prepare below has to clear it.
    EXPECT_NE(gh(stm)->Flags_kpdGH & KPU_STM_UNPREPARED, 0u);
    ASSERT_EQ(prepare(e, stm, c.text), KPU_SUCCESS);
    EXPECT_EQ(stm->StmtType_kpdStm, c.type);
    const kpucx &cx = stm->V7StmtHndl_kpdStm;
    EXPECT_EQ(cx.kpucxtyp, c.cls);
    // Masking with the flag and comparing with either the flag or 0 checks both directions:
    // RETURNING and RETURN set it, the other texts must leave it clear.
    EXPECT_EQ(gh(stm)->Flags_kpdGH & KPU_STM_RETURNING, c.returning ? KPU_STM_RETURNING : 0u);
    EXPECT_EQ(gh(stm)->Flags_kpdGH & KPU_STM_UNPREPARED, 0u);
    EXPECT_NE(cx.kpucxflg & KPUCX_F_PARSE, 0u);
    // The string given to the call was a temporary that is gone by now, so reading the text here
    // already depends on the statement holding its own copy.
    EXPECT_EQ(std::string(cx.kpucxstm, static_cast<size_t>(cx.kpucxstl)), c.text);
    EXPECT_NE(cx.kpucxstm, c.text) << "the text is copied";
    EXPECT_EQ(cx.kpucxsty, 1u);
    const auto got = placeholders(stm);
    // Stops the test on a wrong count, since the loop below indexes both lists with the same `i`.
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expect[i].name) << i;
      EXPECT_EQ(got[i].pos, c.expect[i].pos) << i;
      EXPECT_EQ(got[i].repeat, c.expect[i].repeat) << i;
      EXPECT_EQ(got[i].ind, c.expect[i].ind) << i;
    }
    // Repeats count too: the first case has two names but a count of 3.
    EXPECT_EQ(cx.kpucxnbnd, static_cast<int32_t>(c.expect.size()));
    EXPECT_EQ(stm->TailNmPsnList_kpdStm == nullptr, c.expect.empty());
    EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
  }
}

// A quoted name that a block uses twice is one placeholder: the lexer
// delivers it without its quotes, and it is compared as delivered, not
// upper-cased again.
TEST(StatementPrepare, QuotedNameRepeatedInABlockIsOnePlaceholder) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(e, stm, "BEGIN :\"ab\" := :\"ab\" || :\"AB\"; END;"), 0);
  const auto got = placeholders(stm);
  // Three occurrences make two records: the second `:"ab"` joins the first, while `:"AB"` differs
  // in case and stays separate.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "ab");
  EXPECT_EQ(got[1].name, "AB");
  // The quotes decide which record is found. With them the name is taken as written and finds
  // `ab`, the head; without them it is upper-cased to `AB` and finds the tail.
  EXPECT_EQ(lookup(e, stm, "\"ab\""), stm->HeadNmPsnList_kpdStm);
  EXPECT_EQ(lookup(e, stm, "ab"), stm->TailNmPsnList_kpdStm);
}

TEST(StatementPrepare, LookupByName) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(e, stm, "SELECT :x, :\"Quoted\", :y FROM dual WHERE :x = 1"), 0);
  // The first three records, in text order. The second `:x` adds a repeat record at the end, so
  // finding `x` below also shows that a lookup returns the first record of a name.
  kpdNmPsn *x = stm->HeadNmPsnList_kpdStm;
  kpdNmPsn *quoted = x->Next_kpdNmPsn;
  kpdNmPsn *y = quoted->Next_kpdNmPsn;
  // A leading `:` or `&` is skipped, an unquoted name is upper-cased and a quoted one must match
  // exactly. So `"X"` finds the record of `:x` but `"x"` does not, and `Quoted` fails because it
  // is looked up as `QUOTED`. An unclosed quote or a name with nothing in it finds no record.
  struct {
    const char *name;
    kpdNmPsn *found;
  } cases[] = {
      {"X", x},           {"x", x},          {":x", x},          {"&X", x},        {"\"X\"", x},
      {"\"x\"", nullptr}, {"Y", y},          {"\"Quoted\"", quoted}, {":\"Quoted\"", quoted},
      {"Quoted", nullptr}, {"QUOTED", nullptr}, {"\"Quoted", nullptr}, {"\"", nullptr}, {"Z", nullptr},
      {"", nullptr},      {":", nullptr},
  };
  for (const auto &c : cases) EXPECT_EQ(lookup(e, stm, c.name), c.found) << c.name;
  // A given length counts bytes and ignores what follows.
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  kpummgnls(gh(e.env), &glo, &lang, 0);
  // Two bytes of `:yes` are `:y`, which becomes `Y`.
  EXPECT_EQ(kpurdup(stm->HeadNmPsnList_kpdStm, ":yes", 2, glo, &lang), y);
  EXPECT_EQ(kpurdup(stm->HeadNmPsnList_kpdStm, nullptr, -1, glo, &lang), nullptr);
  // Without a language the name is upper-cased byte by byte.
  EXPECT_EQ(kpurdup(stm->HeadNmPsnList_kpdStm, "y", 1, nullptr, nullptr), y);
  // A name longer than the normalisation room names nothing.
  const std::string huge(KPU_NMPSN_NORMROOM + 1, 'X');
  EXPECT_EQ(lookup(e, stm, huge.c_str()), nullptr);
}

// Names of 30 bytes are kept and matched whole; longer ones too, so two
// names that share their first 30 bytes stay two placeholders.
TEST(StatementPrepare, LongNamesAreKeptWhole) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  const std::string n30(30, 'N');
  const std::string n31a = n30 + "A";
  const std::string n31b = n30 + "B";
  ASSERT_EQ(prepare(e, stm, "INSERT INTO t VALUES (:" + n30 + ", :" + n31a + ", :" + n31b + ", :" + n31a + ")"),
            0);
  const auto got = placeholders(stm);
  // This is plain SQL, so the second use of the 31-byte name keeps a record of its own, marked as
  // a repeat below.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].name, n30);
  EXPECT_EQ(got[1].name, n31a);
  EXPECT_EQ(got[2].name, n31b);
  EXPECT_EQ(got[3].name, n31a);
  EXPECT_FALSE(got[0].repeat);
  EXPECT_FALSE(got[1].repeat);
  EXPECT_FALSE(got[2].repeat);
  EXPECT_TRUE(got[3].repeat);
  // Each name's block is exactly its length.
  EXPECT_EQ(stm->HeadNmPsnList_kpdStm->BndCtx_kpdNmPsn.kpuuclen, 30);
  kpdNmPsn *r = stm->HeadNmPsnList_kpdStm;
  EXPECT_EQ(lookup(e, stm, (":" + n30).c_str()), r);
  EXPECT_EQ(lookup(e, stm, n31a.c_str()), r->Next_kpdNmPsn);
  EXPECT_EQ(lookup(e, stm, n31b.c_str()), r->Next_kpdNmPsn->Next_kpdNmPsn);
  // A different 31st byte and a name one byte short both miss, so a lookup neither cuts names to
  // 30 bytes nor accepts a prefix.
  EXPECT_EQ(lookup(e, stm, (n30 + "C").c_str()), nullptr);
  EXPECT_EQ(lookup(e, stm, n30.substr(0, 29).c_str()), nullptr);
  // The same in a block: one placeholder per whole name.
  ASSERT_EQ(prepare(e, stm, "BEGIN :" + n31a + " := :" + n31b + "; :" + n31a + " := 0; END;"), 0);
  // The block has three occurrences, but the repeated name adds no record.
  EXPECT_EQ(placeholders(stm).size(), 2u);
}

TEST(StatementPrepare, SecondPrepareKeepsOnlyItsOwnText) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(e, stm, "INSERT INTO t VALUES (:a, :b, :c)"), 0);
  kwfcstm *first_failover = stm->Failover_kpdStm;
  ASSERT_NE(first_failover, nullptr);
  // Set by hand, with the column count below, to make the statement look executed and described,
  // so the second prepare has state to clear.
  gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED | KPU_STM_DESCRIBED;
  stm->numCols_kpdStm = 3;
  ASSERT_EQ(prepare(e, stm, "SELECT :z FROM dual"), 0);
  const auto got = placeholders(stm);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Z");
  EXPECT_EQ(got[0].pos, 1u);
  EXPECT_EQ(stm->V7StmtHndl_kpdStm.kpucxnbnd, 1);
  EXPECT_EQ(std::string(stm->V7StmtHndl_kpdStm.kpucxstm, stm->V7StmtHndl_kpdStm.kpucxstl), "SELECT :z FROM dual");
  EXPECT_EQ(stm->StmtType_kpdStm, 1u);
  EXPECT_EQ(stm->numCols_kpdStm, 0u);
  EXPECT_EQ(gh(stm)->Flags_kpdGH & (KPU_STM_EXECUTED | KPU_STM_DESCRIBED), 0u);
  ASSERT_NE(stm->Failover_kpdStm, nullptr);
  EXPECT_EQ(stm->Failover_kpdStm->chk_kwfcstm, KWFCSTM_CHECK);
  EXPECT_EQ(stm->V7StmtHndl_kpdStm.kpucxcwd, KPUCX_CWD);
  EXPECT_EQ(stm->V7StmtHndl_kpdStm.kpucxsth, stm);
  EXPECT_NE(stm->hndlDurMrk_kpdStm, nullptr);
  EXPECT_NE(stm->reqDurMrk_kpdStm, nullptr);
  // Preparing again and again reuses the statement's heap.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(prepare(e, stm, "SELECT :z FROM dual WHERE :q = 1"), 0);
  // Two records after 200 prepares: the lists are replaced, not added to.
  EXPECT_EQ(placeholders(stm).size(), 2u);
  EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
}

TEST(StatementPrepare, Errors) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  // Bad handles.
  EXPECT_EQ(kpureq(nullptr, e.err, "SELECT 1 FROM dual", 18, 1, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpureq(stm, nullptr, "SELECT 1 FROM dual", 18, 1, 0), KPU_INVALID_HANDLE);
  // Live handles of the wrong kind are refused as well, here an error handle passed as a statement
  // and, below, a statement passed as an error handle.
  EXPECT_EQ(kpureq(reinterpret_cast<kpdStm *>(e.err), e.err, "SELECT 1 FROM dual", 18, 1, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpureq(stm, reinterpret_cast<kpdErr *>(stm), "SELECT 1 FROM dual", 18, 1, 0), KPU_INVALID_HANDLE);

  // `reset` tells on which side of the statement's reset the error is found. A bad language or a
  // call in progress is refused first, so the earlier text survives. An empty text or an error
  // inside the text is found afterwards, so the earlier text is already lost.
  struct Case {
    const char *label;
    std::string text;
    uint32_t language;
    bool busy;
    int32_t code;
    bool reset;  // the earlier text is gone
  } cases[] = {
      {"language 0", "SELECT :a FROM dual", 0, false, 24375, false},
      {"call in progress", "SELECT :a FROM dual", 1, true, 3127, false},
      {"empty text", "", 1, false, 24373, true},
      {"unclosed quote", "SELECT :\"abc FROM dual", 1, false, 1740, true},
      {"unclosed literal", "SELECT 'abc FROM dual WHERE c = :a", 1, false, 1756, true},
      {"empty quoted name", "SELECT :\"\" FROM dual", 1, false, 1741, true},
      {"name too long", "SELECT :" + std::string(40, 'L') + " FROM dual", 1, false, 972, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(prepare(e, stm, "INSERT INTO t VALUES (:old)"), 0);
    // A call in progress takes both links: the statement names its service context, and that
    // context names the statement as the one it is working for.
    stm->SvcCtx_kpdStm = c.busy ? svc : nullptr;
    svc->stmhp_kpdSvc = c.busy ? stm : nullptr;
    EXPECT_EQ(prepare(e, stm, c.text, c.language), KPU_ERROR);
    EXPECT_EQ(e.error(), c.code);
    if (c.reset) {
      EXPECT_EQ(stm->HeadNmPsnList_kpdStm, nullptr);
      EXPECT_EQ(stm->V7StmtHndl_kpdStm.kpucxstm, nullptr);
      EXPECT_EQ(stm->V7StmtHndl_kpdStm.kpucxnbnd, 0);
    } else {
      ASSERT_NE(stm->HeadNmPsnList_kpdStm, nullptr);
      EXPECT_EQ(placeholders(stm)[0].name, "OLD");
    }
    // Undoes just the context's side. In the busy round the statement still points at `svc`, which
    // is the situation the next prepare has to accept.
    svc->stmhp_kpdSvc = nullptr;
    // A service context that is not busy does not stand in the way.
    EXPECT_EQ(prepare(e, stm, "SELECT :a FROM dual"), 0);
    stm->SvcCtx_kpdStm = nullptr;
  }
  // A null text with a length is no text.
  EXPECT_EQ(kpureq(stm, e.err, nullptr, 5, 1, 0), KPU_ERROR);
  // The same code as for an empty text.
  EXPECT_EQ(e.error(), 24373);
}

// kpurclr with 1 keeps the prepared text and binds but drops what an execute left behind; with 0
// it drops the text and the describe as well. The fields are first filled with values other than
// their defaults, so that both keeping and clearing show.
TEST(StatementReset, KeepHoldsTextAndBinds) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(e, stm, "UPDATE t SET c = :v RETURNING c INTO :r", 3), 0);
  kpucx &cx = stm->V7StmtHndl_kpdStm;
  const char *text = cx.kpucxstm;
  kpuuc bind{};
  cx.kpucxbnd = &bind;
  cx.kpucxflg |= 0x10u;
  cx.kpucxcno = 9;
  cx.kpucxnit = 4;
  stm->Crsr_kpdStm = 9;
  stm->numCols_kpdStm = 2;
  stm->prefRows_kpdStm = 5;
  gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED | KPU_STM_DESCRIBED | 0x8000u | 0x40000u;
  kwfcstm *before = stm->Failover_kpdStm;
  before->rows_kwfcstm = 7;
  ASSERT_EQ(kpurclr(stm, 1), 0);
  EXPECT_EQ(stm->Crsr_kpdStm, 0);
  EXPECT_EQ(cx.kpucxstm, text);
  // The text's length without a terminating zero: `UPDATE t SET c = :v RETURNING c INTO :r` has 39
  // characters.
  EXPECT_EQ(cx.kpucxstl, 39);
  EXPECT_EQ(cx.kpucxtyp, KPUCX_T_SQL);
  EXPECT_EQ(cx.kpucxbnd, &bind);
  EXPECT_EQ(cx.kpucxnbnd, 2);
  // Compared whole rather than masked: the 0x10 planted above must be gone and the parse mark must
  // be there.
  EXPECT_EQ(cx.kpucxflg, KPUCX_F_PARSE);
  EXPECT_EQ(cx.kpucxcno, 0);
  EXPECT_EQ(cx.kpucxnit, 0u);
  EXPECT_EQ(cx.kpucxcwd, KPUCX_CWD);
  EXPECT_EQ(cx.kpucxsth, stm);
  EXPECT_EQ(placeholders(stm).size(), 2u);
  EXPECT_EQ(stm->numCols_kpdStm, 2u) << "kept: only a full reset forgets the describe";
  EXPECT_EQ(stm->prefRows_kpdStm, 0u);
  // The returning mark goes even though the text with its RETURNING clause is kept, while the
  // described mark survives, as checked next.
  EXPECT_EQ(gh(stm)->Flags_kpdGH & (KPU_STM_EXECUTED | KPU_STM_RETURNING | KPU_STM_MARKS), 0u);
  EXPECT_NE(gh(stm)->Flags_kpdGH & KPU_STM_DESCRIBED, 0u);
  ASSERT_NE(stm->Failover_kpdStm, nullptr);
  EXPECT_EQ(stm->Failover_kpdStm->chk_kwfcstm, KWFCSTM_CHECK);
  EXPECT_EQ(stm->Failover_kpdStm->rows_kwfcstm, 0u);
  // `bind` is a local of this test, so its address is taken out before the statement is reset in
  // full and freed.
  cx.kpucxbnd = nullptr;

  // A full reset forgets everything and makes the heap empty again.
  ASSERT_EQ(kpurclr(stm, 0), 0);
  EXPECT_EQ(cx.kpucxstm, nullptr);
  EXPECT_EQ(cx.kpucxnbnd, 0);
  // Even the parse mark is gone, unlike after the keeping reset, as there is no text left.
  EXPECT_EQ(cx.kpucxflg, 0u);
  EXPECT_EQ(stm->HeadNmPsnList_kpdStm, nullptr);
  EXPECT_EQ(stm->TailNmPsnList_kpdStm, nullptr);
  EXPECT_EQ(stm->numCols_kpdStm, 0u);
  EXPECT_EQ(gh(stm)->Flags_kpdGH & KPU_STM_DESCRIBED, 0u);
  ASSERT_NE(stm->Failover_kpdStm, nullptr);
  EXPECT_EQ(stm->Failover_kpdStm->chk_kwfcstm, KWFCSTM_CHECK);
  EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
}

// Binds and defines live in the statement's heap: after a new prepare a
// stale one is an invalid handle, not freed memory.
TEST(StatementReset, ChildrenBecomeInvalid) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(e, stm, "SELECT c FROM t WHERE c = :a"), 0);
  // Both children are allocated with the statement as parent and then linked by hand, the define
  // into the statement and the bind into its placeholder record.
  auto *dfn = e.alloc<kpdDfn>(KPU_HTYPE_DEFINE, gh(stm));
  auto *bnd = e.alloc<kpdBnd>(KPU_HTYPE_BIND, gh(stm));
  stm->DfnList_kpdStm = dfn;
  stm->HeadNmPsnList_kpdStm->BndHndl_kpdNmPsn = bnd;
  ASSERT_EQ(prepare(e, stm, "SELECT 1 FROM dual"), 0);
  EXPECT_EQ(kpufhndl(gh(dfn), KPU_HTYPE_DEFINE), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufhndl(gh(bnd), KPU_HTYPE_BIND), KPU_INVALID_HANDLE);
  // The statement itself outlives its children and can still be freed normally.
  EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
}

// In a threaded environment the statement's lock is held for the call and
// released on every exit.
TEST(StatementPrepare, ThreadedLockIsReleasedOnEveryExit) {
  // The threaded mode is set for the whole process and before the environment is made, so the body
  // runs in a child and leaves the other tests unaffected.
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_THREADED, nullptr, nullptr, nullptr, nullptr) == 0);
    Env e;
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    // Without this mark on the environment, the lock checks below would prove nothing.
    CHILD_CHECK((gh(e.env)->Flags_kpdGH & KPU_ENV_THREADED) != 0);
    CHILD_CHECK(prepare(e, stm, "SELECT :a FROM dual") == 0);
    CHILD_CHECK(callif::handle_unlocked(gh(stm)));
    // Three ways out are covered: success, a refusal before the statement is reset (language 0),
    // and an error found in the text after the reset (the unclosed quote).
    CHILD_CHECK(prepare(e, stm, "SELECT :a FROM dual", 0) == KPU_ERROR);
    CHILD_CHECK(callif::handle_unlocked(gh(stm)));
    CHILD_CHECK(prepare(e, stm, "SELECT :\"a FROM dual") == KPU_ERROR);
    CHILD_CHECK(callif::handle_unlocked(gh(stm)));
  });
}

}  // namespace
