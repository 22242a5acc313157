// Attributes: the common rules, and the attributes of every type with their
// own rules (copies owned by the handle, fixed buffers, the transaction id,
// the non-blocking switch, the statement's column count and row id).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "core/child_check.h"
#include "nls/boot/nls_objects.h"
#include "objects/datatypes/datatypes.h"

namespace {

using callif::Env;
using callif::gh;

// Two kinds of refusal are told apart. A bad error handle, or a handle that is not of the named
// type, gives KPU_INVALID_HANDLE as the return value alone; a bad attribute or value gives
// KPU_ERROR and leaves a code in the error handle.
TEST(AttributeRules, ErrorHandleTypeAndNumber) {
  Env e;
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  uint32_t v = 0;
  // An invalid error handle: -2 at once, nothing recorded anywhere.
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &v, nullptr, 9, nullptr), KPU_INVALID_HANDLE);
  // The statement stands in for the error handle here: it is a live handle of the wrong type, so a
  // test for null alone would not catch it.
  EXPECT_EQ(kpusattr(stm, KPU_HTYPE_STMT, &v, 4, 11, reinterpret_cast<kpdErr *>(stm)), KPU_INVALID_HANDLE);
  // The handle must be of the type named.
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_SERVER, &v, nullptr, 1, e.err), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpugattr(nullptr, KPU_HTYPE_STMT, &v, nullptr, 1, e.err), KPU_INVALID_HANDLE);
  // This has to come before the table below, whose cases record codes in e.err. -77 is what
  // e.error() answers while the wrong-handle calls have recorded nothing.
  EXPECT_EQ(e.error(), -77);

  // 24315 answers for a handle type that has attributes, but not this one or not in this
  // direction. 24316 answers for a type without any, whichever number is asked for.
  const struct {
    const char *what;
    void *h;
    uint32_t type;
    uint32_t attr;
    bool set;
    int32_t code;
  } cases[] = {
      {"unknown statement attribute", stm, KPU_HTYPE_STMT, 2, false, 24315},
      {"statement attribute not writable", stm, KPU_HTYPE_STMT, 9, true, 24315},
      {"environment attribute 1 not writable", e.env, KPU_HTYPE_ENV, 1, true, 24315},
      {"error handle has none", e.err, KPU_HTYPE_ERROR, 1, false, 24316},
      {"error handle has none to set", e.err, KPU_HTYPE_ERROR, 1, true, 24316},
  };
  for (const auto &c : cases) {
    const int32_t rc = c.set ? kpusattr(c.h, c.type, &v, 4, c.attr, e.err)
                             : kpugattr(c.h, c.type, &v, nullptr, c.attr, e.err);
    EXPECT_EQ(rc, KPU_ERROR) << c.what;
    EXPECT_EQ(e.error(), c.code) << c.what;
  }
  // A null value on a write, and nowhere to read into.
  EXPECT_EQ(kpusattr(stm, KPU_HTYPE_STMT, nullptr, 4, 11, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  // Resets the record between checks that expect the same 24315. Without this a call that recorded
  // nothing would still pass on the code left by the one before.
  kpuseb(e.err, 1, "", 0);
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, nullptr, nullptr, 9, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  kpdGH *dsc = e.alloc(KPU_HTYPE_DESCRIBE);
  kpuseb(e.err, 1, "", 0);
  // Attribute 124 succeeds on a describe handle when there is somewhere to put the result, so the
  // null target is what fails here.
  EXPECT_EQ(kpugattr(dsc, KPU_HTYPE_DESCRIBE, nullptr, nullptr, 124, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
}

// Refusals that depend on the descriptor type: no attributes at all, no writable ones, or a type
// that does not match the descriptor passed.
TEST(AttributeRules, DescriptorsWithoutAttributes) {
  Env e;
  uint32_t v = 0;
  const uint32_t types[] = {KPU_DTYPE_SNAP, KPU_DTYPE_ROWID, KPU_DTYPE_FILE};
  for (uint32_t t : types) {
    void *d = e.desc<void>(t);
    EXPECT_EQ(kpugattr(d, t, &v, nullptr, 1, e.err), KPU_ERROR) << t;
    EXPECT_EQ(e.error(), 24316) << t;
    EXPECT_EQ(kpusattr(d, t, &v, 4, 1, e.err), KPU_ERROR) << t;
    EXPECT_EQ(e.error(), 24316) << t;
  }
  kpdGH *rs = e.desc<kpdGH>(KPU_DTYPE_RSET);
  // Attribute 9 is readable on a statement handle, but the same number on a result set descriptor
  // is refused, so the named type decides and not the number.
  EXPECT_EQ(kpugattr(rs, KPU_DTYPE_RSET, &v, nullptr, 9, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24316);
  // Parameter descriptors are only read.
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  void *prm = e.desc<void>(KPU_DTYPE_PARAM, stm);
  EXPECT_EQ(kpusattr(prm, KPU_DTYPE_PARAM, &v, 4, 1, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24316);
  // A queue descriptor is known by its type byte.
  auto *enq = e.desc<kpdEnqOpt>(KPU_DTYPE_AQENQ_OPTIONS);
  // Attribute 47 exists for both enqueue and dequeue options, so only the mismatch between the
  // descriptor and the named type can make this call fail.
  EXPECT_EQ(kpugattr(enq, KPU_DTYPE_AQDEQ_OPTIONS, &v, nullptr, 47, e.err), KPU_INVALID_HANDLE);
}

TEST(EnvironmentAttributes, ModeHeapAndLanguage) {
  Env e;
  // 77 marks the variable: the first read must leave it alone, the second must replace it with 0.
  uint32_t v = 77;
  EXPECT_EQ(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 2, e.err), 0);
  EXPECT_EQ(v, 77u);  // no object mode: left as it was
  EXPECT_EQ(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 1, e.err), 0);
  EXPECT_EQ(v, 0u);
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  EXPECT_GT(before, 0u);
  void *p = kpuhhalo(gh(e.env), 1000, "more");
  // At least 1000 more, not exactly, because the heap may add its own overhead to a block. After
  // the free the figure must return to the exact starting value.
  EXPECT_GE(callif::env_heap_bytes(e.env, e.err), before + 1000);
  kpuhhfre(gh(e.env), p, "more");
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
  lx_langid lang = nullptr;
  EXPECT_EQ(kpugattr(e.env, KPU_HTYPE_ENV, &lang, nullptr, 46, e.err), 0);
  EXPECT_EQ(lang, e.env->lxd_kpdEnv);
  EXPECT_NE(lang, nullptr);
  // The object settings need an object environment.
  for (uint32_t attr = 34; attr <= 38; attr++) {
    EXPECT_EQ(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, attr, e.err), KPU_ERROR);
    EXPECT_EQ(e.error(), 21301);
    EXPECT_EQ(kpusattr(e.env, KPU_HTYPE_ENV, &v, 4, attr, e.err), KPU_ERROR);
    EXPECT_EQ(e.error(), 21301);
  }
}

// Every block the program's callbacks hand out and take back, so that a
// test sees whether object memory comes from them and goes back.
struct ProgramMemory {
  long live = 0;
  struct Block {
    char *at;
    size_t size;
  } blocks[4096];
  size_t count = 0;
  void note(void *p, size_t n) {
    // Null results are not entered, and once the table is full further blocks are left out of it.
    // The live count goes on regardless, so the leak check does not depend on the table's size.
    if (p != nullptr && count < sizeof blocks / sizeof blocks[0]) blocks[count++] = {static_cast<char *>(p), n};
  }
  // 1 when p lies in a block handed out (and maybe since returned).
  bool handed_out(const void *p) const {
    const char *c = static_cast<const char *>(p);
    // The range is half open: for a block of 16 bytes the offsets 0 to 15 match and 16 does not.
    // Pointers into the middle of a block count too, as a heap may carve objects out of a larger
    // piece.
    for (size_t i = 0; i < count; i++)
      if (c >= blocks[i].at && c < blocks[i].at + blocks[i].size) return true;
    return false;
  }
};
void *program_alloc(void *ctx, size_t n) {
  auto *m = static_cast<ProgramMemory *>(ctx);
  void *p = malloc(n);
  m->live++;
  m->note(p, n);
  return p;
}
void *program_realloc(void *ctx, void *p, size_t n) {
  auto *m = static_cast<ProgramMemory *>(ctx);
  // Growing from null is a new block and counts as one. Resizing an existing block leaves the
  // count as it is, since one block replaces another.
  if (p == nullptr) m->live++;
  void *q = realloc(p, n);
  m->note(q, n);
  return q;
}
void program_free(void *ctx, void *p) {
  // Freeing null is allowed and must not lower the count, or a real leak could be balanced out by
  // it.
  if (p != nullptr) static_cast<ProgramMemory *>(ctx)->live--;
  free(p);
}

TEST(EnvironmentAttributes, ObjectModeMakesAndEndsTheObjectEnvironment) {
  // kpupin sets the mode and the memory callbacks for environments made later in the process, so
  // the test runs in a child to keep them away from the other tests.
  expect_in_child([] {
    // Static, so that the address handed to kpupin stays valid for the rest of the child, and so
    // that the table of 4096 blocks is not on the stack.
    static ProgramMemory mem;
    CHILD_CHECK(kpupin(KPUMM_OBJECT, &mem, program_alloc, program_realloc, program_free) == 0);
    {
      // The inner scope ends this environment before the live count is checked; inside it blocks
      // are still rightly out.
      Env e;
      CHILD_CHECK(e.env->objenv_kpdEnv != nullptr);
      CHILD_CHECK(e.env->osc_kpdEnv == kpuobjsv());
      // The object environment's memory comes through the program's
      // callbacks with its context.
      CHILD_CHECK(mem.handed_out(e.env->objenv_kpdEnv));
      // The same read leaves 77 in place without object mode; here it has to store 1.
      uint32_t v = 77;
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 2, e.err) == 0 && v == 1);

      // Each setting is written alone and reads back; the others stay.
      uint32_t n = 300000;
      CHILD_CHECK(kpusattr(e.env, KPU_HTYPE_ENV, &n, 4, 34, e.err) == 0);
      n = 20;
      CHILD_CHECK(kpusattr(e.env, KPU_HTYPE_ENV, &n, 4, 35, e.err) == 0);
      // Both values are read only after both were written, so a write of 35 that landed on 34
      // would show up as 20 in place of 300000.
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 34, e.err) == 0 && v == 300000);
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 35, e.err) == 0 && v == 20);
      n = 4;  // latest-but-one pin option
      CHILD_CHECK(kpusattr(e.env, KPU_HTYPE_ENV, &n, 4, 36, e.err) == 0);
      // The durations, 37 and 38, are passed with length 2 and read back into a 16-bit variable,
      // unlike the 4-byte settings 34 to 36.
      uint16_t d = 10;  // session
      CHILD_CHECK(kpusattr(e.env, KPU_HTYPE_ENV, &d, 2, 37, e.err) == 0);
      d = 12;  // call
      CHILD_CHECK(kpusattr(e.env, KPU_HTYPE_ENV, &d, 2, 38, e.err) == 0);
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 36, e.err) == 0 && v == 4);
      uint16_t got = 0;
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &got, nullptr, 37, e.err) == 0 && got == 10);
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &got, nullptr, 38, e.err) == 0 && got == 12);

      // A duration the object layer refuses fails the call with its error
      // and changes nothing.
      d = 99;
      CHILD_CHECK(kpusattr(e.env, KPU_HTYPE_ENV, &d, 2, 37, e.err) == KPU_ERROR);
      // Excluding 21301 matters: that code would mean the object environment was not found, while
      // the refusal has to come from the duration itself.
      CHILD_CHECK(e.error() != 0 && e.error() != 21301);
      CHILD_CHECK(kpugattr(e.env, KPU_HTYPE_ENV, &got, nullptr, 37, e.err) == 0 && got == 10);
    }
    // Releasing the environment ended the object environment: nothing the
    // program's callbacks gave is still out.
    CHILD_CHECK(mem.live == 0);

    // An environment told to skip the set-up has the vector but no object
    // environment: the settings answer 21301.
    kpdEnv *skipped = nullptr;
    CHILD_CHECK(kpuinit(&skipped, 0, 0, nullptr, 1) == 0);
    CHILD_CHECK(skipped->osc_kpdEnv == kpuobjsv() && skipped->objenv_kpdEnv == nullptr);
    kpdGH *eh = nullptr;
    // The error handle must come from the skipped environment itself, because the fixture's
    // environment and its error handle are already gone.
    CHILD_CHECK(kpughndl(gh(skipped), &eh, KPU_HTYPE_ERROR, 0, nullptr) == 0);
    uint32_t v = 0;
    CHILD_CHECK(kpugattr(skipped, KPU_HTYPE_ENV, &v, nullptr, 34, reinterpret_cast<kpdErr *>(eh)) == KPU_ERROR);
    CHILD_CHECK(callif::handle_error(reinterpret_cast<kpdErr *>(eh)) == 21301);
    CHILD_CHECK(kpufhndl(gh(skipped), KPU_HTYPE_ENV) == 0);
  });
}

// Covers how the server, session and transaction handles are stored and read back, then the rules
// for replacing a server, and last the flag that closes the context to writes.
TEST(ServiceContextAttributes, HandlesAndFlags) {
  Env e;
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  auto *txn = e.alloc<kpdTxn>(KPU_HTYPE_TRANS);
  kpdGH *sg = gh(svc);
  // For a handle attribute the value argument is the handle itself and the length is 0. Reading
  // goes the other way round, through the address of a pointer that receives it.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err), 0);
  EXPECT_EQ(sg->Flags_kpdGH, KPU_SVC_SERVERSET);
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, usr, 0, 7, e.err), 0);
  // Exact equality, not a bit test: setting the session adds two flags at once and must leave the
  // server's flag in place.
  EXPECT_EQ(sg->Flags_kpdGH, KPU_SVC_SERVERSET | KPU_SVC_SESSWITCH | KPU_SVC_SESSIONSET);
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, txn, 0, 8, e.err), 0);
  void *p = nullptr;
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &p, nullptr, 6, e.err), 0);
  EXPECT_EQ(p, srv);
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &p, nullptr, 7, e.err), 0);
  EXPECT_EQ(p, usr);
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &p, nullptr, 8, e.err), 0);
  EXPECT_EQ(p, txn);
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &p, nullptr, 5, e.err), 0);
  EXPECT_EQ(p, e.env);
  // The outputs start at 9, which neither expected answer equals, so a call that returned 0
  // without storing anything would be noticed.
  uint8_t b = 9;
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &b, nullptr, 44, e.err), 0);
  EXPECT_EQ(b, 1);
  uint16_t code = 9;
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &code, nullptr, 4, e.err), 0);
  EXPECT_EQ(code, 0);
  // A handle of the wrong type is not stored.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, usr, 0, 6, e.err), KPU_INVALID_HANDLE);
  EXPECT_EQ(svc->Server_kpdSvc, srv);

  // Another server in place of one that was never attached.
  auto *srv2 = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  // A server can be replaced only once it has been attached. Until then the write fails with 24325
  // and the old pointer stays.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, srv2, 0, 6, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24325);
  EXPECT_EQ(svc->Server_kpdSvc, srv);
  // There is no connection in this test, so the attached state is set by hand. The same write that
  // failed above now goes through.
  gh(srv)->Flags_kpdGH |= KPU_SRV_ATTACHED;
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, srv2, 0, 6, e.err), 0);
  EXPECT_EQ(svc->Server_kpdSvc, srv2);

  // A service context of the one-call logon takes no attribute at all.
  sg->Flags_kpdGH |= KPU_SVC_LOGON;
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24336);
  // Attribute 3 with a null value is otherwise accepted once a server is set, so 24336 here shows
  // that the logon flag blocks more than the handle attributes.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, nullptr, 0, 3, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24336);
  // The flag was set by hand with no logon behind it, so it is taken off again before the handle
  // is released.
  sg->Flags_kpdGH &= ~KPU_SVC_LOGON;
}

// Writing attribute 3 toggles the server's non-blocking mode whatever the
// value; two writes restore it. The server records the service context.
TEST(ServiceContextAttributes, NonBlockingToggles) {
  Env e;
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  uint8_t on = 5;
  // The mode belongs to the server, so without one in the service context there is nothing to
  // switch and the write is refused.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, nullptr, 0, 3, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  ASSERT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err), 0);
  // The value is null with length 0, which would be an error for most statement attributes but is
  // fine here because the value is not read. The mode goes from 0 to 1.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, nullptr, 0, 3, e.err), 0);
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &on, nullptr, 3, e.err), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(srv->Hst_kpdSrv.hstv8Svc, svc);
  uint8_t zero = 0;
  // The second write brings the mode back to 0. That it is the toggle at work and not the zero
  // passed in is shown by the null writes, which move the mode both ways on the server below.
  EXPECT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, &zero, 1, 3, e.err), 0);
  EXPECT_EQ(kpugattr(svc, KPU_HTYPE_SVCCTX, &on, nullptr, 3, e.err), 0);
  EXPECT_EQ(on, 0);
  // On the server itself.
  EXPECT_EQ(kpusattr(srv, KPU_HTYPE_SERVER, nullptr, 0, 3, e.err), 0);
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &on, nullptr, 3, e.err), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(kpusattr(srv, KPU_HTYPE_SERVER, nullptr, 0, 3, e.err), 0);
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &on, nullptr, 3, e.err), 0);
  EXPECT_EQ(on, 0);
  // The connection, never opened, kept its mode.
  EXPECT_EQ(srv->Hst_kpdSrv.hstflg & 0x8000u, 0u);
}

TEST(StatementAttributes, PrefetchAndCounters) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  // Pairs each prefetch attribute with the field it must land in.
  const struct {
    uint32_t attr;
    uint32_t *field;
  } limits[] = {{11, &stm->TopRowCountPreFch_kpdStm},
                {12, &stm->NstdRowCountPreFch_kpdStm},
                {13, &stm->TopSzPreFch_kpdStm},
                {14, &stm->NstdSzPreFch_kpdStm}};
  for (const auto &l : limits) {
    // Each attribute gets a value of its own, 1011 to 1014, so two attributes that shared or
    // swapped a field would be noticed.
    const uint32_t v = 1000 + l.attr;
    EXPECT_EQ(kpusattr(stm, KPU_HTYPE_STMT, const_cast<uint32_t *>(&v), 4, l.attr, e.err), 0);
    EXPECT_EQ(*l.field, v);
  }
  // Nothing is executed here, so the fields that an execution would fill are set directly and the
  // test covers only the reading side.
  stm->rowCount_kpdStm = 42;
  stm->SQLFnCode_kpdStm = 4;
  stm->StmtType_kpdStm = 2;
  stm->oerepo_kpdStm = 17;
  uint32_t n = 0;
  // The row count is 32 bits wide and is read into n; the function code, the statement type and
  // attribute 128 are read as 16-bit values into s.
  uint16_t s = 0;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &n, nullptr, 9, e.err), 0);
  EXPECT_EQ(n, 42u);
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &s, nullptr, 10, e.err), 0);
  EXPECT_EQ(s, 4);
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &s, nullptr, 24, e.err), 0);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &s, nullptr, 128, e.err), 0);
  EXPECT_EQ(s, 17);
  void *p = nullptr;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &p, nullptr, 5, e.err), 0);
  EXPECT_EQ(p, e.env);
}

// The column count and row id exist once the statement was executed (or,
// for the count, described).
TEST(StatementAttributes, ColumnCountAndRowId) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  kpdGH *g = gh(stm);
  auto *rdd = e.desc<kpdRdd>(KPU_DTYPE_ROWID);
  uint32_t n = 99, size = 0;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &n, &size, 18, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24338);
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, rdd, &size, 19, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24338);

  stm->numCols_kpdStm = 6;
  // The described flag is set by hand along with the count, since the count alone does not make
  // the attribute readable.
  g->Flags_kpdGH |= KPU_STM_DESCRIBED;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &n, &size, 18, e.err), 0);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(size, 4u);
  // Repeated after the describe on purpose: the flag that opened the column count must not open
  // the row id too.
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, rdd, &size, 19, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24338);

  g->Flags_kpdGH |= KPU_STM_EXECUTED;
  stm->rid_kpdStm.ridrba = 0x01020304;
  stm->rid_kpdStm.ridsqn = 7;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, rdd, &size, 19, e.err), 0);
  EXPECT_EQ(memcmp(&rdd->rid_kpdRdd, &stm->rid_kpdStm, sizeof(riddef)), 0);
  // The size reported is that of the whole descriptor, not of the riddef inside it that was
  // compared above.
  EXPECT_EQ(size, sizeof(kpdRdd));
  // Only a row id descriptor receives it.
  uint8_t junk[sizeof(kpdRdd)] = {0};
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, junk, &size, 19, e.err), KPU_INVALID_HANDLE);
}

// On a protocol-4 connection a statement without column descriptions is
// described first; one without a text has nothing to describe, which the
// count reports as 1459.
TEST(StatementAttributes, ColumnCountOnProtocol4WaitsForTheDescribeCalls) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  // The protocol is found through a chain: the statement points to the service context, which
  // points to the server, whose host record holds the number. The test builds that chain by hand.
  ASSERT_EQ(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err), 0);
  srv->Hst_kpdSrv.hstpro = 4;
  stm->SvcCtx_kpdStm = svc;
  gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  uint32_t n = 0;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &n, nullptr, 18, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 1459);
  // With protocol 5 the same executed statement answers straight from numCols_kpdStm, without a
  // describe.
  srv->Hst_kpdSrv.hstpro = 5;
  stm->numCols_kpdStm = 3;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &n, nullptr, 18, e.err), 0);
  EXPECT_EQ(n, 3u);
  // The link was made directly and not by a call, so it is cut before the handles are released.
  stm->SvcCtx_kpdStm = nullptr;
}

// The form (32), the set id (31) and the character count (15) depend on one another, so the order
// of the writes matters: each step relies on what the previous one stored in the handle.
TEST(BindAndDefineAttributes, CharacterSets) {
  Env e;
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  auto *bnd = e.alloc<kpdBnd>(KPU_HTYPE_BIND, stm);
  auto *dfn = e.alloc<kpdDfn>(KPU_HTYPE_DEFINE, stm);
  uint32_t count = 10;
  uint8_t form = 3;
  // Form 3 cannot be written by the caller, although a bind takes it on by itself when a set id
  // arrives first, as seen further down. The refusal must leave the field at 0.
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, &form, 1, 32, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24328);
  EXPECT_EQ(bnd->chrsetForm_kpdBnd, 0);
  // A character count needs the national form.
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, &count, 4, 15, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  form = 1;
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, &form, 1, 32, e.err), 0);
  EXPECT_EQ(bnd->chrsetForm_kpdBnd, 1);
  // The id is taken from the environment's language.
  EXPECT_EQ(bnd->chrsetId_kpdBnd, lxhcsn(e.env->lxh_kpdEnv, &e.env->glo_kpdEnv));
  EXPECT_NE(bnd->chrsetId_kpdBnd, 0);
  form = 2;
  EXPECT_EQ(kpusattr(dfn, KPU_HTYPE_DEFINE, &form, 1, 32, e.err), 0);
  EXPECT_EQ(kpusattr(dfn, KPU_HTYPE_DEFINE, &count, 4, 15, e.err), 0);
  EXPECT_EQ(dfn->ChrCnt_kpdDfn, 10u);
  // A set id fixes the form when none is set: 3 on binds, 1 on defines.
  auto *bnd2 = e.alloc<kpdBnd>(KPU_HTYPE_BIND, stm);
  auto *dfn2 = e.alloc<kpdDfn>(KPU_HTYPE_DEFINE, stm);
  uint16_t id = 871;
  EXPECT_EQ(kpusattr(bnd2, KPU_HTYPE_BIND, &id, 2, 31, e.err), 0);
  EXPECT_EQ(bnd2->chrsetForm_kpdBnd, 3);
  EXPECT_EQ(kpusattr(dfn2, KPU_HTYPE_DEFINE, &id, 2, 31, e.err), 0);
  EXPECT_EQ(dfn2->chrsetForm_kpdDfn, 1);
  uint16_t got = 0;
  // The set id and the form that followed from it are also read back through the call, on the
  // define and the bind in turn.
  EXPECT_EQ(kpugattr(dfn2, KPU_HTYPE_DEFINE, &got, nullptr, 31, e.err), 0);
  EXPECT_EQ(got, 871);
  EXPECT_EQ(kpugattr(bnd2, KPU_HTYPE_BIND, &form, nullptr, 32, e.err), 0);
  EXPECT_EQ(form, 3);
}

// Sets apart the attributes that keep the caller's pointer from the format descriptor, whose bytes
// are copied.
TEST(BindAndDefineAttributes, PlainFieldsAndTheFormatDescriptor) {
  Env e;
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  auto *bnd = e.alloc<kpdBnd>(KPU_HTYPE_BIND, stm);
  uint16_t scale = 3;
  int32_t maxd = 4000;
  char fmt[] = "fmt";
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, &scale, 2, 16, e.err), 0);
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, fmt, 3, 17, e.err), 0);
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, &maxd, 4, 33, e.err), 0);
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, fmt, 0, 40, e.err), 0);
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, &maxd, 0, 41, e.err), 0);
  EXPECT_EQ(bnd->pdscl_kpdBnd, 3);
  // These checks compare addresses, not contents: the bind keeps the caller's own pointers, so the
  // memory behind them has to stay valid as long as the bind uses it.
  EXPECT_EQ(bnd->pdfmt_kpdBnd, reinterpret_cast<uint8_t *>(fmt));
  EXPECT_EQ(bnd->ocbfp2_kpdBnd, fmt);
  EXPECT_EQ(bnd->octxp2_kpdBnd, &maxd);
  int32_t got = 0;
  EXPECT_EQ(kpugattr(bnd, KPU_HTYPE_BIND, &got, nullptr, 33, e.err), 0);
  EXPECT_EQ(got, 4000);
  // Set directly, since no execution takes place that would return rows.
  bnd->retrows_kpdBnd = 12;
  uint32_t rows = 0;
  EXPECT_EQ(kpugattr(bnd, KPU_HTYPE_BIND, &rows, nullptr, 42, e.err), 0);
  EXPECT_EQ(rows, 12u);

  // The format descriptor: 100 bytes copied into the bind's object context.
  uint8_t fdo[100];
  // Bytes 0 to 99 all differ, so a copy that was short or shifted would fail the comparison.
  for (int i = 0; i < 100; i++) fdo[i] = static_cast<uint8_t>(i);
  uint8_t *p = nullptr;
  EXPECT_EQ(kpugattr(bnd, KPU_HTYPE_BIND, &p, nullptr, 39, e.err), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, fdo, 100, 39, e.err), 0);
  EXPECT_EQ(kpugattr(bnd, KPU_HTYPE_BIND, &p, nullptr, 39, e.err), 0);
  ASSERT_NE(p, nullptr);
  // A different address with equal bytes shows a copy, in contrast to the pointers kept above.
  EXPECT_NE(p, fdo);
  EXPECT_EQ(memcmp(p, fdo, 100), 0);
  // Writing null takes the descriptor away again, and reading then gives null as it did before the
  // first write.
  EXPECT_EQ(kpusattr(bnd, KPU_HTYPE_BIND, nullptr, 0, 39, e.err), 0);
  EXPECT_EQ(kpugattr(bnd, KPU_HTYPE_BIND, &p, nullptr, 39, e.err), 0);
  EXPECT_EQ(p, nullptr);
  // Defines know fewer attributes.
  auto *dfn = e.alloc<kpdDfn>(KPU_HTYPE_DEFINE, stm);
  // Attribute 33 was accepted on the bind above with the same value, so the refusal comes from the
  // handle type.
  EXPECT_EQ(kpusattr(dfn, KPU_HTYPE_DEFINE, &maxd, 4, 33, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
}

TEST(DescribeAttributes, ParameterOfTheHandleAndTheFlag) {
  Env e;
  auto *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
  void *prm = nullptr;
  // The read makes a new parameter descriptor that belongs to the caller, who releases it below.
  // It has the describe handle as its parent and refers to the handle's own node.
  EXPECT_EQ(kpugattr(dsc, KPU_HTYPE_DESCRIBE, &prm, nullptr, 124, e.err), 0);
  ASSERT_NE(prm, nullptr);
  auto *p = static_cast<kpdPrm *>(prm);
  EXPECT_EQ(p->Parent_kpdPrm, gh(dsc));
  EXPECT_EQ(p->descType_kpdPrm, 2);
  EXPECT_EQ(p->uni_kpdPrm, dsc->kpcds_kpdDsc);
  EXPECT_EQ(kpufdesc(prm, KPU_DTYPE_PARAM), 0);
  // The value passed is the address of the local variable, not the descriptor released just
  // before. With a non-null value the write raises the flag.
  EXPECT_EQ(kpusattr(dsc, KPU_HTYPE_DESCRIBE, &prm, 0, 250, e.err), 0);
  EXPECT_EQ(gh(dsc)->Flags_kpdGH & KPU_DSC_FLAG250, KPU_DSC_FLAG250);
  // Any other attribute is one of the describe handle's node; a handle
  // that has described nothing has none.
  uint32_t v = 0;
  // The answer is KPU_INVALID_HANDLE and not a recorded 24315, because it is the node that is
  // absent and not the attribute.
  EXPECT_EQ(kpugattr(dsc, KPU_HTYPE_DESCRIBE, &v, nullptr, 1, e.err), KPU_INVALID_HANDLE);
}

TEST(ServerAttributes, NamesAndConnection) {
  Env e;
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  // The address 0x1 is only a marker and is never followed. The read must replace it with null,
  // and the length 9 with 0, when no name is set.
  char *name = reinterpret_cast<char *>(0x1);
  uint32_t len = 9;
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &name, &len, 25, e.err), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(len, 0u);
  char first[] = "first";
  // The lengths given are wrong on purpose: 99 for a 5-byte name and 1 for a 20-byte one. The name
  // is taken up to its terminator, so the second one reads back whole with length 20.
  EXPECT_EQ(kpusattr(srv, KPU_HTYPE_SERVER, first, 99, 25, e.err), 0);
  char second[] = "a longer second name";
  EXPECT_EQ(kpusattr(srv, KPU_HTYPE_SERVER, second, 1, 25, e.err), 0);
  char other[] = "cxnm";
  EXPECT_EQ(kpusattr(srv, KPU_HTYPE_SERVER, other, 4, 26, e.err), 0);
  // Read after attribute 26 was written, so the two names are shown to have separate storage.
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &name, &len, 25, e.err), 0);
  EXPECT_STREQ(name, second);
  EXPECT_NE(name, second);
  EXPECT_EQ(len, strlen(second));
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &name, &len, 26, e.err), 0);
  EXPECT_STREQ(name, "cxnm");

  uint8_t b = 9;
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &b, nullptr, 44, e.err), 0);
  EXPECT_EQ(b, 0);
  // Attribute 44 follows this bit of the host record: 0 before it is set, 1 after.
  srv->Hst_kpdSrv.hstflg |= KPU_HST_ATTACHED;
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &b, nullptr, 44, e.err), 0);
  EXPECT_EQ(b, 1);
  uint16_t cs = 9;
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &cs, nullptr, 31, e.err), 0);
  EXPECT_EQ(cs, 0);  // no host extension yet
  uint8_t fdo[4];
  srv->Hst_kpdSrv.hstfdo = fdo;
  uint8_t *p = nullptr;
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &p, nullptr, 39, e.err), 0);
  EXPECT_EQ(p, fdo);
  // The pointer led to a local array, so it is cleared before the server is released.
  srv->Hst_kpdSrv.hstfdo = nullptr;
  // The failover callback lives in the failover context that attach
  // makes: a server without one keeps none and gives none.
  kpufocbk cb = {reinterpret_cast<void *>(0x10), reinterpret_cast<void *>(0x20)};
  EXPECT_EQ(kpusattr(srv, KPU_HTYPE_SERVER, &cb, sizeof cb, 43, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  kpufocbk out = {nullptr, nullptr};
  // Writing fails without a failover context, but reading succeeds and gives a null callback.
  EXPECT_EQ(kpugattr(srv, KPU_HTYPE_SERVER, &out, nullptr, 43, e.err), 0);
  EXPECT_EQ(out.callback_kpufocbk, nullptr);
  // The names go with the server's heap.
  EXPECT_EQ(kpufhndl(gh(srv), KPU_HTYPE_SERVER), 0);
}

// The user name and password are the session's own copies: a 0-length
// value frees the copy, and more than 255 bytes are refused.
TEST(SessionAttributes, UserNameAndPassword) {
  Env e;
  // The error handle's record exists before the heap is measured.
  ASSERT_EQ(kpusebf(e.err, 1, 0), 0);
  // The starting point for the comparison at the end of the test. It is taken before the session
  // exists, so the handle and both copies have to be gone for the figures to match.
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  kpdGH *g = gh(usr);
  char user[] = "scott";
  EXPECT_EQ(kpusattr(usr, KPU_HTYPE_SESSION, user, 5, 22, e.err), 0);
  EXPECT_EQ(g->Flags_kpdGH & KPU_USR_OWNUSER, KPU_USR_OWNUSER);
  EXPECT_EQ(usr->UserLen_kpdUsr, 5);
  EXPECT_NE(usr->Username_kpdUsr, reinterpret_cast<uint8_t *>(user));
  EXPECT_EQ(memcmp(usr->Username_kpdUsr, "scott", 5), 0);
  // Changing the caller's buffer after the call must not reach the stored name.
  user[0] = 'X';
  EXPECT_EQ(memcmp(usr->Username_kpdUsr, "scott", 5), 0);
  char pass[] = "tiger";
  EXPECT_EQ(kpusattr(usr, KPU_HTYPE_SESSION, pass, 5, 23, e.err), 0);
  EXPECT_EQ(g->Flags_kpdGH & KPU_USR_OWNPASS, KPU_USR_OWNPASS);

  const std::string long_name(256, 'u');
  // 256 bytes is one more than is accepted, and the refused write must leave the 5-byte name and
  // its length as they were. The next write, of 255 bytes, just fits.
  EXPECT_EQ(kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>(long_name.data()), 256, 22, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24326);
  EXPECT_EQ(usr->UserLen_kpdUsr, 5);
  EXPECT_EQ(memcmp(usr->Username_kpdUsr, "scott", 5), 0);
  const std::string most(255, 'u');
  EXPECT_EQ(kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>(most.data()), 255, 22, e.err), 0);
  EXPECT_EQ(usr->UserLen_kpdUsr, 255);

  // Length 0 counts as no value even though the pointer is valid. Pointer, length and ownership
  // flag all have to be cleared, or a later release would treat the freed copy as still owned.
  EXPECT_EQ(kpusattr(usr, KPU_HTYPE_SESSION, user, 0, 22, e.err), 0);
  EXPECT_EQ(usr->Username_kpdUsr, nullptr);
  EXPECT_EQ(usr->UserLen_kpdUsr, 0);
  EXPECT_EQ(g->Flags_kpdGH & KPU_USR_OWNUSER, 0u);

  // Marks the session as begun without a logon. In that state the password can no longer be
  // written; the flag is removed afterwards so that the release sees an ordinary session.
  g->Flags_kpdGH |= KPU_USR_BEGUN;
  EXPECT_EQ(kpusattr(usr, KPU_HTYPE_SESSION, pass, 5, 23, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  g->Flags_kpdGH &= ~KPU_USR_BEGUN;
  lx_langid lang = nullptr;
  EXPECT_EQ(kpugattr(usr, KPU_HTYPE_SESSION, &lang, nullptr, 46, e.err), 0);
  EXPECT_EQ(lang, e.env->lxd_kpdEnv);
  // The password copy goes with the session.
  EXPECT_EQ(kpufhndl(g, KPU_HTYPE_SESSION), 0);
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
}

TEST(TransactionAttributes, TransactionId) {
  Env e;
  auto *txn = e.alloc<kpdTxn>(KPU_HTYPE_TRANS);
  char *data = reinterpret_cast<char *>(0x1);
  uint32_t len = 9;
  // Without an id the read succeeds and clears both the marker pointer and the length.
  EXPECT_EQ(kpugattr(txn, KPU_HTYPE_TRANS, &data, &len, 29, e.err), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u);
  // A 200-byte name keeps its first 128 bytes.
  std::vector<char> name(200);
  for (size_t i = 0; i < name.size(); i++) name[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(kpusattr(txn, KPU_HTYPE_TRANS, name.data(), 200, 29, e.err), 0);
  EXPECT_EQ(kpugattr(txn, KPU_HTYPE_TRANS, &data, &len, 29, e.err), 0);
  EXPECT_EQ(len, 128u);
  EXPECT_EQ(memcmp(data, name.data(), 128), 0);
  // The name is kept as the global part of a transaction id, so its length there must be the
  // shortened 128 and not 200.
  EXPECT_EQ(txn->XID_kpdTxn->gtrid_length, 128);

  // A whole id is 140 bytes: three words and 128 data bytes.
  unsigned char xid[140];
  memset(xid, 0, sizeof xid);
  // Only the lowest byte of each 4-byte word is set, which gives the values 1, 3 and 2 in
  // little-endian order. The data starts at offset 12, so 12 + 128 makes the 140 bytes.
  xid[0] = 1;    // format id 1
  xid[4] = 3;    // global id length 3
  xid[8] = 2;    // branch length 2
  // With the lengths 3 and 2 the global id is "gtr" and the branch is "bq", one directly after the
  // other.
  memcpy(xid + 12, "gtrbq", 5);
  // One byte short is refused with 24750 and not cut or filled up, unlike the name above.
  EXPECT_EQ(kpusattr(txn, KPU_HTYPE_TRANS, xid, 139, 27, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24750);
  EXPECT_EQ(kpusattr(txn, KPU_HTYPE_TRANS, xid, 140, 27, e.err), 0);
  xid_t *got = nullptr;
  EXPECT_EQ(kpugattr(txn, KPU_HTYPE_TRANS, &got, &len, 27, e.err), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(len, 140u);
  EXPECT_EQ(memcmp(got, xid, 140), 0);
  EXPECT_EQ(got->formatID, 1);
  EXPECT_EQ(got->gtrid_length, 3);
  EXPECT_EQ(got->bqual_length, 2);
  uint32_t app = 77;
  EXPECT_EQ(kpusattr(txn, KPU_HTYPE_TRANS, &app, 4, 28, e.err), 0);
  // Cleared first, so that the 77 read back can only come from the handle.
  app = 0;
  EXPECT_EQ(kpugattr(txn, KPU_HTYPE_TRANS, &app, &len, 28, e.err), 0);
  EXPECT_EQ(app, 77u);
}

TEST(ComplexObjectAttributes, LevelAndFlag) {
  Env e;
  auto *coh = e.alloc<kpdCoh>(KPU_HTYPE_COMPLEXOBJ);
  uint32_t lvl = 2;
  EXPECT_EQ(kpusattr(coh, KPU_HTYPE_COMPLEXOBJ, &lvl, 4, 52, e.err), 0);
  lvl = 0;
  uint32_t size = 0;
  EXPECT_EQ(kpugattr(coh, KPU_HTYPE_COMPLEXOBJ, &lvl, &size, 52, e.err), 0);
  EXPECT_EQ(lvl, 2u);
  EXPECT_EQ(size, 4u);
  // Here the value counts: 1 raises the flag and 0 lowers it, where attribute 3 of a server
  // toggles on every write.
  uint8_t on = 1;
  EXPECT_EQ(kpusattr(coh, KPU_HTYPE_COMPLEXOBJ, &on, 1, 53, e.err), 0);
  EXPECT_EQ(gh(coh)->Flags_kpdGH & KPU_COH_FLAG53, KPU_COH_FLAG53);
  on = 0;
  EXPECT_EQ(kpusattr(coh, KPU_HTYPE_COMPLEXOBJ, &on, 1, 53, e.err), 0);
  EXPECT_EQ(gh(coh)->Flags_kpdGH & KPU_COH_FLAG53, 0u);
  // Once components exist the level stays.
  auto *cod = e.desc<kpdCod>(KPU_DTYPE_COMPLEXOBJCOMP);
  // The component is hung into the list by hand, and the count with it, to reach the state in
  // which the level is fixed.
  coh->CodList_kpdCoh = cod;
  coh->CodCnt_kpdCoh = 1;
  lvl = 5;
  // The level 5 is refused and the 2 written at the start must still be there.
  EXPECT_EQ(kpusattr(coh, KPU_HTYPE_COMPLEXOBJ, &lvl, 4, 52, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  EXPECT_EQ(coh->CorLvl_kpdCoh, 2u);
  uint32_t cnt = 0;
  EXPECT_EQ(kpugattr(coh, KPU_HTYPE_COMPLEXOBJ, &cnt, &size, 18, e.err), 0);
  EXPECT_EQ(cnt, 1u);
  // The component was allocated on its own and linked by hand, so the link is cut before the
  // handles are released.
  coh->CodList_kpdCoh = nullptr;
  // A component's level, its type reference, and the reference's set,
  // which needs the object layer.
  uint32_t level = 4;
  EXPECT_EQ(kpusattr(cod, KPU_DTYPE_COMPLEXOBJCOMP, &level, 4, 51, e.err), 0);
  EXPECT_EQ(cod->level_kpdCod, 4u);
  uint8_t *ref = nullptr;
  EXPECT_EQ(kpugattr(cod, KPU_DTYPE_COMPLEXOBJCOMP, &ref, nullptr, 50, e.err), 0);
  // Reading gives the address the component itself holds, not a copy of the reference.
  EXPECT_EQ(ref, cod->typref_kpdCod);
  EXPECT_EQ(kpusattr(cod, KPU_DTYPE_COMPLEXOBJCOMP, &level, 4, 50, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 21301);
}

TEST(LocatorAttributes, EmptyAndInitialised) {
  Env e;
  auto *loc = e.desc<uint8_t>(KPU_DTYPE_LOB);
  // Fills everything after the first two bytes, so that the comparison shows which bytes the call
  // writes.
  memset(loc + 2, 0xee, 86);
  EXPECT_EQ(kpusattr(loc, KPU_DTYPE_LOB, nullptr, 0, 45, e.err), 0);
  uint8_t expect[88];
  memset(expect, 0, sizeof expect);
  expect[5] = 0x18;
  // Bytes 86 and 87 must keep the fill: the call sets bytes 0 to 85, all zero except byte 5, and
  // must not go further.
  memset(expect + 86, 0xee, 2);
  EXPECT_EQ(memcmp(loc, expect, 88), 0);
  EXPECT_EQ(kpusattr(loc, KPU_DTYPE_LOB, nullptr, 0, 3, e.err), 0);
  // Against the 0x18 just stored, only the bit 0x10 is gone. Attribute 3 can be written on a
  // locator but not read, as the next call shows.
  EXPECT_EQ(loc[5], 0x08);
  uint32_t v = 0;
  EXPECT_EQ(kpugattr(loc, KPU_DTYPE_LOB, &v, nullptr, 3, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
}

// The fixed buffers of the queue descriptors hold 31, 129, 62 and 1025
// bytes and 1024 recipients: a longer value is refused with 24326 and the
// previous value stays.
TEST(QueueAttributes, FixedBuffersRefuseLongerValues) {
  Env e;
  auto *deq = e.desc<kpdDeqOpt>(KPU_DTYPE_AQDEQ_OPTIONS);
  auto *msg = e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  auto *agt = e.desc<kpdAgent>(KPU_DTYPE_AQAGENT);
  // room is the longest value that each buffer accepts, so every case tries exactly that length
  // and then one byte more.
  const struct {
    const char *what;
    void *d;
    uint32_t type;
    uint32_t attr;
    uint32_t room;
  } cases[] = {
      {"consumer", deq, KPU_DTYPE_AQDEQ_OPTIONS, 50, 31},
      {"dequeue correlation", deq, KPU_DTYPE_AQDEQ_OPTIONS, 58, 129},
      {"message correlation", msg, KPU_DTYPE_AQMSG_PROPERTIES, 58, 129},
      {"exception queue", msg, KPU_DTYPE_AQMSG_PROPERTIES, 61, 62},
      {"agent name", agt, KPU_DTYPE_AQAGENT, 64, 31},
      {"agent address", agt, KPU_DTYPE_AQAGENT, 65, 1025},
  };
  std::vector<char> text(2000);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('A' + i % 26);
  for (const auto &c : cases) {
    char *p = reinterpret_cast<char *>(0x1);
    uint32_t len = 7;
    EXPECT_EQ(kpugattr(c.d, c.type, &p, &len, c.attr, e.err), 0) << c.what;
    EXPECT_EQ(p, nullptr) << c.what;
    EXPECT_EQ(len, 0u) << c.what;
    EXPECT_EQ(kpusattr(c.d, c.type, text.data(), c.room, c.attr, e.err), 0) << c.what;
    // The refused value starts one character later, with B instead of A, so even a partial copy
    // would change the bytes compared below.
    EXPECT_EQ(kpusattr(c.d, c.type, text.data() + 1, c.room + 1, c.attr, e.err), KPU_ERROR) << c.what;
    EXPECT_EQ(e.error(), 24326) << c.what;
    EXPECT_EQ(kpugattr(c.d, c.type, &p, &len, c.attr, e.err), 0) << c.what;
    EXPECT_EQ(len, c.room) << c.what;
    EXPECT_EQ(memcmp(p, text.data(), c.room), 0) << c.what;
  }
  // One agent repeated 1025 times is enough, as the limit is on the number of entries. The refusal
  // must leave the list empty and not keep the first 1024.
  std::vector<kpdAgent *> many(1025, agt);
  EXPECT_EQ(kpusattr(msg, KPU_DTYPE_AQMSG_PROPERTIES, many.data(), 1025, 60, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24326);
  EXPECT_EQ(msg->NumRecipients_kpdMsgProp, 0u);
  kpdAgent **list = nullptr;
  uint32_t n = 9;
  EXPECT_EQ(kpusattr(msg, KPU_DTYPE_AQMSG_PROPERTIES, many.data(), 1024, 60, e.err), 0);
  EXPECT_EQ(kpugattr(msg, KPU_DTYPE_AQMSG_PROPERTIES, &list, &n, 60, e.err), 0);
  EXPECT_EQ(n, 1024u);
  EXPECT_EQ(list[1023], agt);
  // Releasing the message frees the agent once; its slots held one agent.
  EXPECT_EQ(kpufdesc(msg, KPU_DTYPE_AQMSG_PROPERTIES), 0);
}

TEST(QueueAttributes, NumbersAndRawIds) {
  Env e;
  auto *enq = e.desc<kpdEnqOpt>(KPU_DTYPE_AQENQ_OPTIONS);
  auto *deq = e.desc<kpdDeqOpt>(KPU_DTYPE_AQDEQ_OPTIONS);
  auto *msg = e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  auto *agt = e.desc<kpdAgent>(KPU_DTYPE_AQAGENT);
  const struct {
    void *d;
    uint32_t type;
    uint32_t attr;
    int32_t *field;
  } numbers[] = {
      {enq, 57, 47, &enq->Visibility_kpdEnqOpt}, {enq, 57, 49, &enq->Seqdevn_kpdEnqOpt},
      {deq, 58, 47, &deq->Visibility_kpdDeqOpt}, {deq, 58, 51, &deq->DeqMode_kpdDeqOpt},
      {deq, 58, 52, &deq->Navigation_kpdDeqOpt}, {deq, 58, 53, &deq->Wait_kpdDeqOpt},
      {msg, 59, 55, &msg->Priority_kpdMsgProp},  {msg, 59, 56, &msg->Delay_kpdMsgProp},
      {msg, 59, 57, &msg->Expiration_kpdMsgProp},
  };
  for (const auto &c : numbers) {
    // Attribute 47 gets -1047, 49 gets -1049 and so on. The values differ within each descriptor,
    // and being negative they also show that the sign survives both ways.
    int32_t v = -1000 - static_cast<int32_t>(c.attr);
    EXPECT_EQ(kpusattr(c.d, c.type, &v, 4, c.attr, e.err), 0) << c.attr;
    EXPECT_EQ(*c.field, v) << c.attr;
    int32_t got = 0;
    EXPECT_EQ(kpugattr(c.d, c.type, &got, nullptr, c.attr, e.err), 0) << c.attr;
    EXPECT_EQ(got, v) << c.attr;
  }
  // The attempts and the state are set directly because a caller can only read the first of them:
  // writing attribute 59 is refused below.
  msg->Attempts_kpdMsgProp = 3;
  msg->State_kpdMsgProp = 2;
  int32_t got = 0;
  EXPECT_EQ(kpugattr(msg, 59, &got, nullptr, 59, e.err), 0);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(kpugattr(msg, 59, &got, nullptr, 63, e.err), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(kpusattr(msg, 59, &got, 4, 59, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 24315);
  // The enqueue time converts into the object layer's date form.
  uint8_t date[8];
  // The call needs the object layer for the conversion, which this environment lacks, so it fails
  // with 21301 whatever the message holds.
  EXPECT_EQ(kpugattr(msg, 59, date, nullptr, 62, e.err), KPU_ERROR);
  EXPECT_EQ(e.error(), 21301);
  uint8_t proto = 2;
  EXPECT_EQ(kpusattr(agt, 60, &proto, 1, 66, e.err), 0);
  proto = 0;
  EXPECT_EQ(kpugattr(agt, 60, &proto, nullptr, 66, e.err), 0);
  EXPECT_EQ(proto, 2);

  // Raw message ids: the pointer is kept, its length read back; length 0
  // stores none.
  alignas(4) unsigned char rawbuf[4 + 16];
  const uint32_t rawlen = 16;
  memcpy(rawbuf, &rawlen, 4);
  auto *raw = reinterpret_cast<kolraw *>(rawbuf);
  const struct {
    void *d;
    uint32_t type;
    uint32_t attr;
  } raws[] = {{enq, 57, 48}, {deq, 58, 54}};
  for (const auto &c : raws) {
    EXPECT_EQ(kpusattr(c.d, c.type, raw, 16, c.attr, e.err), 0);
    kolraw *out = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(kpugattr(c.d, c.type, &out, &len, c.attr, e.err), 0);
    // The same address comes back, so the descriptor refers to the caller's buffer, which has to
    // outlive that use.
    EXPECT_EQ(out, raw);
    EXPECT_EQ(len, 16u);
    // The pointer is still valid here; the length 0 alone makes the descriptor drop it.
    EXPECT_EQ(kpusattr(c.d, c.type, raw, 0, c.attr, e.err), 0);
    EXPECT_EQ(kpugattr(c.d, c.type, &out, &len, c.attr, e.err), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
  }
}

}  // namespace
