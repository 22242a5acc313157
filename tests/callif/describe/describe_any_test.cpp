// Describing by name and the select-list describe of a version-7 server,
// against the two-task peer, which answers the describe calls from the
// object the test gives it: the select list in batches (code 43, or 62
// with the parse) and the tree of a describe by name (code 119).
#include "callif/describe/describe_any.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "callif/attributes/attributes.h"
#include "callif/callif_fixture.h"
#include "callif/describe/describe_attributes.h"
#include "callif/describe/describe_reader.h"
#include "callif/describe/describe_trees.h"
#include "callif/describe/parameter_get.h"
#include "callif/objects/type_calls_fixture.h"
#include "callif/peer_link_fixture.h"
#include "callif/statements/statements.h"
#include "twotask/host/upi.h"

namespace describeany {
namespace {

using callif::Env;
using callif::gh;

int32_t prepare(kpdStm *stm, kpdErr *err, const char *sql) {
  return kpureq(stm, err, sql, static_cast<uint32_t>(strlen(sql)), 1, 0);
}

// A connection to the peer at a level, which answers the describe calls
// and gives a statement's cursor number 5.
struct Peer : callif::PeerLink, describetest::Reader {
  ttcpeer_describe server;
  kpdDsc *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);

  explicit Peer(int level, std::vector<ttcpeer_column> columns) : PeerLink(level) {
    server.columns = std::move(columns);
    host()->hstflg |= UPI_HST_LOGGED_ON;
    reader_err = e.err;
    reader_dsc = dsc;
    start(&Peer::serve, this);
  }
  ~Peer() { stop(); }
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    if (call->fcn == 2) {
      auto *r = static_cast<opedef *>(call->record);
      if (r->opec != nullptr) *r->opec = 5;
      return 0;
    }
    return ttcpeer_describe_serve(call, &static_cast<Peer *>(ctx)->server);
  }
  std::vector<std::pair<uint8_t, int32_t>> seen() {
    std::lock_guard<std::mutex> l(server.mu);
    return server.seen;
  }
  int32_t describe(const char *name, uint8_t kind, uint8_t type) {
    return kpudsany(svc, name, static_cast<uint32_t>(strlen(name)), 0, dsc, e.err, kind, type);
  }

  uint16_t slots(void *list) { return list_of(list)->num_kpcdsl; }
};

std::vector<ttcpeer_column> numbered(int n) {
  std::vector<ttcpeer_column> cols;
  for (int i = 1; i <= n; ++i) {
    ttcpeer_column c;
    c.name = "COLUMN_" + std::to_string(i);
    c.dty = i % 2 == 0 ? 2 : 1;
    c.size = static_cast<uint32_t>(i);
    cols.push_back(c);
  }
  return cols;
}

// ---------------------------------------------------------------------------
// The select-list describe of a version-7 server.

// A select list longer than a batch arrives in two: the first with the
// parse (62), the rest from position 33 (43); every column keeps its own
// name though the batch's name buffer is used again.
TEST(DescribeStatement, ColumnsArriveInBatchesOf32) {
  Peer p(4, numbered(40));
  auto *stm = p.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(stm, p.e.err, "SELECT * FROM wide"), 0);
  stm->SvcCtx_kpdStm = p.svc;
  ASSERT_EQ(kpuds_DescStmt(stm, p.e.err), 0);
  EXPECT_EQ(p.seen(), (std::vector<std::pair<uint8_t, int32_t>>{{62, 1}, {43, 33}}));
  ASSERT_EQ(stm->numCols_kpdStm, 40u);
  EXPECT_NE(gh(stm)->Flags_kpdGH & KPU_STM_DESCRIBED, 0u);
  for (uint32_t i : {0u, 31u, 32u, 39u}) {
    const udsdef &u = stm->uds_kpdStm[i];
    EXPECT_EQ(std::string(u.udscolnm, u.udscolnl), "COLUMN_" + std::to_string(i + 1));
    EXPECT_EQ(u.udsoac.oacmxl, i + 1);
  }
  // The column count reads the descriptions.
  uint32_t n = 0;
  EXPECT_EQ(kpugattr(stm, KPU_HTYPE_STMT, &n, nullptr, 18, p.e.err), 0);
  EXPECT_EQ(n, 40u);
}

// A statement executed on a version-7 server has no column descriptions
// until a parameter get asks for one: then it is described, and position 0
// is refused.
TEST(DescribeStatement, ParameterGetDescribesAnExecutedStatementFirst) {
  std::vector<ttcpeer_column> cols = numbered(2);
  cols.push_back({"RID", 11, 10, 0, 0, 1});
  cols.push_back({"CUR", 102, 0, 0, 0, 1});
  Peer p(4, cols);
  auto *stm = p.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(stm, p.e.err, "SELECT * FROM four"), 0);
  stm->SvcCtx_kpdStm = p.svc;
  gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  void *prm = nullptr;
  EXPECT_EQ(kpugparm(stm, KPU_HTYPE_STMT, p.e.err, &prm, 0), KPU_ERROR);
  EXPECT_EQ(p.e.error(), 24334);
  EXPECT_EQ(prm, nullptr);
  ASSERT_EQ(stm->numCols_kpdStm, 4u);
  ASSERT_EQ(kpugparm(stm, KPU_HTYPE_STMT, p.e.err, &prm, 1), 0);
  EXPECT_EQ(p.name(prm, 4), "COLUMN_1");
  // The display size of a 1-byte text column.
  EXPECT_EQ(p.attr<uint32_t>(prm, 3), 1u);
  struct Case {
    uint32_t pos;
    uint16_t type;
  } cases[] = {{3, 104}, {4, 116}};
  for (const Case &c : cases) {
    void *col = nullptr;
    ASSERT_EQ(kpugparm(stm, KPU_HTYPE_STMT, p.e.err, &col, c.pos), 0);
    EXPECT_EQ(p.attr<uint16_t>(col, 2), c.type);
  }
  // A statement column has no describe node: no timestamp, and its type's
  // REF comes from the object layer, which a program outside object mode
  // does not have.
  uint8_t ref[16];
  EXPECT_EQ(kpugattr(prm, KPU_DTYPE_PARAM, ref, nullptr, 119, p.e.err), KPU_ERROR);
  EXPECT_EQ(p.e.error(), 24316);
  EXPECT_EQ(kpugattr(prm, KPU_DTYPE_PARAM, ref, nullptr, 110, p.e.err), KPU_ERROR);
  EXPECT_EQ(p.e.error(), 21301);
  // Described once: the next get makes no round trip.
  const size_t calls = p.seen().size();
  ASSERT_EQ(kpugparm(stm, KPU_HTYPE_STMT, p.e.err, &prm, 2), 0);
  EXPECT_EQ(p.seen().size(), calls);
}

// A statement of a version-8 server takes its descriptions from the
// execute: the parameter get describes nothing.
TEST(DescribeStatement, Version8StatementsAreNotDescribedByTheParameterGet) {
  Peer p(5, numbered(2));
  auto *stm = p.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_EQ(prepare(stm, p.e.err, "SELECT * FROM two"), 0);
  stm->SvcCtx_kpdStm = p.svc;
  gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  void *prm = nullptr;
  EXPECT_EQ(kpugparm(stm, KPU_HTYPE_STMT, p.e.err, &prm, 1), KPU_ERROR);
  EXPECT_EQ(p.e.error(), 24334);
  EXPECT_TRUE(p.seen().empty());
}

// ---------------------------------------------------------------------------
// Describe by name.

TEST(DescribeAny, KindsAndTypesOutsideTheirRanges) {
  Peer p(4, numbered(1));
  for (uint8_t kind : {0, 4}) {
    EXPECT_EQ(p.describe("T", kind, 1), KPU_ERROR);
    EXPECT_EQ(p.e.error(), 24332);
  }
  // A version-7 server describes tables, views, procedures and functions.
  EXPECT_EQ(p.describe("S", KPUDS_OBJ_NAME, 7), KPU_ERROR);
  EXPECT_EQ(p.e.error(), 12663);
  EXPECT_TRUE(p.seen().empty());
  EXPECT_EQ(kpudsany(p.svc, "T", 1, 0, reinterpret_cast<kpdDsc *>(p.svc), p.e.err, 1, 1), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpudsany(p.svc, "T", 1, 0, p.dsc, nullptr, 1, 1), KPU_INVALID_HANDLE);
}

// Version 7: a table is the select-list describe of all its columns, and a
// view the same with its own kind.
TEST(DescribeAny, Version7TableAndViewFromTheirSelectList) {
  for (uint8_t type : {KPCDS_TABLE, KPCDS_VIEW}) {
    SCOPED_TRACE(type);
    Peer p(4, numbered(3));
    ASSERT_EQ(p.describe("EMP", KPUDS_OBJ_NAME, type), 0);
    void *r = p.root();
    EXPECT_EQ(p.attr<uint8_t>(r, 123), type);
    EXPECT_EQ(p.attr<uint16_t>(r, 102), 3);
    void *list = p.attr<void *>(r, 103);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(p.slots(list), 4);
    EXPECT_EQ(p.attr<uint16_t>(list, 121), 3);
    EXPECT_EQ(p.name(p.slot(list, 3), 4), "COLUMN_3");
    // Every node of the list belongs to the describe handle.
    const kpcdsl *l = Peer::list_of(list);
    for (uint16_t i = 1; i < 4; ++i) EXPECT_EQ(l->array_kpcdsl[i].env_kpcds, reinterpret_cast<uint32_t *>(p.dsc));
    void *none = nullptr;
    EXPECT_EQ(kpugparm(list, KPU_DTYPE_PARAM, p.e.err, &none, 0), KPU_ERROR);
    EXPECT_EQ(p.e.error(), 24334);
  }
}

// Version 8: one call of code 119 whose reply is the tree. The name, the
// type and (with attribute 250 set on the handle) flag 0x2 reach the
// server.
TEST(DescribeAny, Version8TableIsTheRepliedTree) {
  Peer p(5, numbered(3));
  uint8_t on = 1;
  ASSERT_EQ(kpusattr(p.dsc, KPU_HTYPE_DESCRIBE, &on, 0, 250, p.e.err), 0);
  ASSERT_EQ(p.describe("EMP", KPUDS_OBJ_NAME, KPCDS_TABLE), 0);
  EXPECT_EQ(p.seen(), (std::vector<std::pair<uint8_t, int32_t>>{{119, 0}}));
  {
    std::lock_guard<std::mutex> l(p.server.mu);
    EXPECT_EQ(p.server.name, "EMP");
    EXPECT_EQ(p.server.type, 1);
    EXPECT_EQ(p.server.flag, 0x2u);
  }
  void *r = p.root();
  EXPECT_EQ(p.attr<uint8_t>(r, 123), KPCDS_TABLE);
  EXPECT_EQ(p.attr<uint32_t>(r, 122), 4711u);
  void *list = p.attr<void *>(r, 103);
  EXPECT_EQ(p.slots(list), 4);
  void *c2 = p.slot(list, 2);
  EXPECT_EQ(p.name(c2, 4), "COLUMN_2");
  EXPECT_EQ(p.attr<uint16_t>(c2, 2), 2);
}

// A function of two arguments: its list is of kind 3 with three slots, the
// unnamed return value in slot 0; a procedure's of kind 2, slot 0 unused.
TEST(DescribeAny, Version8FunctionAndProcedureArgumentLists) {
  struct Case {
    uint8_t type, list_kind;
    uint16_t slots, elements;
    uint32_t first;
  } cases[] = {{KPCDS_FUNC, 3, 3, 3, 0}, {KPCDS_PROC, 2, 3, 2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<ttcpeer_column> args = {{"A", 1, 10, 0, 0, 1}, {"B", 2, 22, 0, 0, 1}};
    if (c.type == KPCDS_FUNC) args.insert(args.begin(), ttcpeer_column{"", 2, 22, 0, 0, 1});
    Peer p(5, args);
    ASSERT_EQ(p.describe("TAX", KPUDS_OBJ_NAME, c.type), 0);
    void *r = p.root();
    EXPECT_EQ(p.attr<uint8_t>(r, 123), c.type);
    EXPECT_EQ(p.name(r, 4), "TAX");
    void *list = p.attr<void *>(r, 108);
    EXPECT_EQ(Peer::list_of(list)->type_kpcdsl, c.list_kind);
    EXPECT_EQ(p.slots(list), c.slots);
    EXPECT_EQ(p.attr<uint16_t>(list, 121), c.elements);
    void *a = p.slot(list, c.first);
    EXPECT_EQ(p.name(a, 4), c.type == KPCDS_FUNC ? "" : "A");
    EXPECT_EQ(p.name(p.slot(list, 2), 4), "B");
  }
}

// A server error of the describe is recorded with the connection's text.
TEST(DescribeAny, Version8ErrorIsRecorded) {
  Peer p(5, numbered(1));
  EXPECT_EQ(p.describe("NOPE", KPUDS_OBJ_NAME, 9), KPU_ERROR);
  EXPECT_EQ(p.e.error(), 4043);
  EXPECT_EQ(p.dsc->kpcds_kpdDsc, nullptr);
}

// Types are read from the object cache: without an object environment a
// REF or a cached object is refused with 21301 before any round trip.
TEST(DescribeAny, TypesByRefOrCachedObjectNeedTheObjectLayer) {
  Peer p(5, numbered(1));
  uint8_t ref[16] = {};
  for (uint8_t kind : {KPUDS_OBJ_REF, KPUDS_OBJ_CACHED}) {
    EXPECT_EQ(kpudsany(p.svc, ref, sizeof ref, 0, p.dsc, p.e.err, kind, KPCDS_TYPE), KPU_ERROR);
    EXPECT_EQ(p.e.error(), 21301);
  }
  EXPECT_TRUE(p.seen().empty());
}

// A type described by name on a version-8 server: the reply is the type's
// root holding its descriptor's REF, the root names the service context's
// connection in the object cache, and its descriptor is pinned for the
// session; the type's properties and lists are read from the cache.
class DescribeTypeByName : public callif::TypeCalls {};

TEST_F(DescribeTypeByName, RootOfTheRepliedRefReadFromTheCache) {
  JQVType *tdo = create("EMP_T");
  attribute(tdo, "A");
  method(tdo, "M", 0, false);
  korfc ref = {};
  ASSERT_EQ(callif::protect(ctx, [&] { kocgor(ctx, tdo, &ref, 0); }), 0);
  ASSERT_NE(ref.korfcrfp, nullptr);
  kpdDsc *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
  const uint16_t pins = kocdsof(tdo)->kocdspin;
  {
    Peer p(5, {});
    {
      std::lock_guard<std::mutex> l(p.server.mu);
      p.server.type_ref.assign(ref.korfcrfp, ref.korfcrfp + korfplen(ref.korfcrfp));
    }
    // The service context the object cache knows, on the peer's server.
    svc->Server_kpdSvc = p.srv;
    svc->User_kpdSvc = p.usr;
    p.reader_dsc = dsc;
    p.reader_err = e.err;
    EXPECT_EQ(kpudsany(svc, "EMP_T", 5, 0, dsc, e.err, KPUDS_OBJ_NAME, KPCDS_TYPE), 0) << e.error();
    EXPECT_EQ(p.seen(), (std::vector<std::pair<uint8_t, int32_t>>{{119, 0}}));
    void *r = p.root();
    EXPECT_EQ(p.attr<uint8_t>(r, 123), KPCDS_TYPE);
    const kpcds *root = dsc->kpcds_kpdDsc;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->con_kpcds, con);
    EXPECT_EQ(root->env_kpcds, reinterpret_cast<uint32_t *>(dsc));
    EXPECT_EQ(kocdsof(tdo)->kocdspin, pins + 1) << "pinned for the session";
    uint32_t size = 0;
    EXPECT_STREQ(p.attr<const char *>(r, 4, &size), "EMP_T");
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(p.attr<uint16_t>(r, 228), 1);
    void *methods = p.attr<void *>(r, 231);
    EXPECT_STREQ(p.attr<const char *>(p.slot(methods, 1), 4), "M");
    korfc *back = p.attr<korfc *>(r, 110);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(korfpequ(back->korfcrfp, ref.korfcrfp), 1);
    // A name the server knows no type of.
    {
      std::lock_guard<std::mutex> l(p.server.mu);
      p.server.type_ref.clear();
    }
    EXPECT_EQ(kpudsany(svc, "NOPE", 4, 0, dsc, e.err, KPUDS_OBJ_NAME, KPCDS_TYPE), KPU_ERROR);
    EXPECT_EQ(e.error(), 4043);
    svc->Server_kpdSvc = nullptr;
    svc->User_kpdSvc = nullptr;
  }
  kocunp(ctx, tdo, 0);
}

}  // namespace
}  // namespace describeany
