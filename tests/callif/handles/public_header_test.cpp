// The public header of the handle interface against the library's own
// declarations: included together, every entry point it declares must be
// the same function (a C function declared twice with different types does
// not compile), and every number it gives a program must be the library's:
// compared with the library's named constants where it has them, and
// through the calls where the library takes the number as it stands (the
// attribute numbers of each handle and describe node, modes, data types,
// the date layout). The unary plus compares numbers rather than two
// unrelated enumerations.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "callif/attributes/attributes.h"
#include "callif/callif_fixture.h"
#include "callif/defines/defines.h"
#include "callif/describe/describe_any.h"
#include "callif/describe/describe_attributes.h"
#include "callif/describe/describe_trees.h"
#include "callif/describe/parameter_get.h"
#include "callif/describe/type_describe.h"
#include "callif/errors/error_handles.h"
#include "callif/execute/statement_execute.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handles.h"
#include "callif/handles/public_header_layout.h"
#include "callif/heaps/heaps.h"
#include "callif/lobs/lob_buffer_services.h"
#include "callif/lobs/lob_calls.h"
#include "callif/lobs/lob_transfer.h"
#include "callif/queues/queues.h"
#include "callif/rowids/rowid_conversions.h"
#include "callif/security/security_calls.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "callif/statements/statements.h"
#include "callif/transactions/transactions.h"
#include "datatypes/dates/date_type.h"
#include "twotask/column/define_conversion.h"
#include "twotask/failover/failover_context.h"
// The library's own transaction id stands for the header's here; their
// layouts are compared apart (public_header_layout.cpp).
#define MORVEX_XID_T_DEFINED
#include <morvex/handle.h>

namespace publichandle {
namespace {

using callif::Env;
using callif::gh;

static_assert(+MORVEX_HTYPE_ENV == +KPU_HTYPE_ENV && +MORVEX_HTYPE_ERROR == +KPU_HTYPE_ERROR &&
              +MORVEX_HTYPE_SVCCTX == +KPU_HTYPE_SVCCTX && +MORVEX_HTYPE_STMT == +KPU_HTYPE_STMT &&
              +MORVEX_HTYPE_BIND == +KPU_HTYPE_BIND && +MORVEX_HTYPE_DEFINE == +KPU_HTYPE_DEFINE &&
              +MORVEX_HTYPE_DESCRIBE == +KPU_HTYPE_DESCRIBE && +MORVEX_HTYPE_SERVER == +KPU_HTYPE_SERVER &&
              +MORVEX_HTYPE_SESSION == +KPU_HTYPE_SESSION && +MORVEX_HTYPE_TRANS == +KPU_HTYPE_TRANS &&
              +MORVEX_HTYPE_COMPLEXOBJ == +KPU_HTYPE_COMPLEXOBJ &&
              +MORVEX_HTYPE_SECURITY == +KPU_HTYPE_SECURITY);
static_assert(+MORVEX_DTYPE_LOB == +KPU_DTYPE_LOB && +MORVEX_DTYPE_SNAP == +KPU_DTYPE_SNAP &&
              +MORVEX_DTYPE_RSET == +KPU_DTYPE_RSET && +MORVEX_DTYPE_PARAM == +KPU_DTYPE_PARAM &&
              +MORVEX_DTYPE_ROWID == +KPU_DTYPE_ROWID &&
              +MORVEX_DTYPE_COMPLEXOBJCOMP == +KPU_DTYPE_COMPLEXOBJCOMP &&
              +MORVEX_DTYPE_FILE == +KPU_DTYPE_FILE && +MORVEX_DTYPE_AQENQ_OPTIONS == +KPU_DTYPE_AQENQ_OPTIONS &&
              +MORVEX_DTYPE_AQDEQ_OPTIONS == +KPU_DTYPE_AQDEQ_OPTIONS &&
              +MORVEX_DTYPE_AQMSG_PROPERTIES == +KPU_DTYPE_AQMSG_PROPERTIES &&
              +MORVEX_DTYPE_AQAGENT == +KPU_DTYPE_AQAGENT);
static_assert(+MORVEX_SUCCESS == +KPU_SUCCESS && +MORVEX_SUCCESS_WITH_INFO == +KPU_SUCCESS_WITH_INFO &&
              +MORVEX_NEED_DATA == +KPU_NEED_DATA && +MORVEX_NEED_DATA == +KPUL_NEED_DATA &&
              +MORVEX_NO_DATA == +KPU_NO_DATA && +MORVEX_ERROR == +KPU_ERROR &&
              +MORVEX_INVALID_HANDLE == +KPU_INVALID_HANDLE &&
              +MORVEX_STILL_EXECUTING == +KPU_STILL_EXECUTING);
static_assert(+MORVEX_CONTINUE == +KPU_CALLBACK_DONE && +MORVEX_CONTINUE == +KPUL_CONTINUE);
static_assert(+MORVEX_ONE_PIECE == +KPUL_ONE_PIECE && +MORVEX_FIRST_PIECE == +KPUL_FIRST_PIECE &&
              +MORVEX_NEXT_PIECE == +KPUL_NEXT_PIECE && +MORVEX_LAST_PIECE == +KPUL_LAST_PIECE &&
              +MORVEX_ONE_PIECE == +KPCX_WHOLE && +MORVEX_FIRST_PIECE == +KPCX_FIRST &&
              +MORVEX_NEXT_PIECE == +KPCX_NEXT && +MORVEX_LAST_PIECE == +KPCX_LAST);
static_assert(+MORVEX_PROCESS_THREADED == +KPUMM_THREADED && +MORVEX_PROCESS_OBJECT == +KPUMM_OBJECT &&
              +MORVEX_ENV_NOMUTEX == +KPU_ENV_NOMUTEX && +MORVEX_DEFINE_DYNAMIC == +KPUD_MODE_DYNAMIC &&
              +MORVEX_EXEC_DESCRIBE_ONLY == +KPUEX_MODE_DESCRIBE && +MORVEX_CRED_RDBMS == +KPU_CRED_RDBMS &&
              +MORVEX_CRED_EXT == +KPU_CRED_EXT && +MORVEX_TRANS_TWOPHASE == +KPUTX_TWOPHASE &&
              +MORVEX_FILE_READONLY == +KPUL_FILE_READONLY && +MORVEX_LOB_BUFFER_FREE == +KPUL_FLUSH_FREE);
static_assert(+MORVEX_OTYPE_NAME == +KPUDS_OBJ_NAME && +MORVEX_OTYPE_REF == +KPUDS_OBJ_REF &&
              +MORVEX_OTYPE_PTR == +KPUDS_OBJ_CACHED);
static_assert(+MORVEX_PTYPE_TABLE == +KPCDS_TABLE && +MORVEX_PTYPE_VIEW == +KPCDS_VIEW &&
              +MORVEX_PTYPE_PROC == +KPCDS_PROC && +MORVEX_PTYPE_FUNC == +KPCDS_FUNC &&
              +MORVEX_PTYPE_PKG == +KPCDS_PKG && +MORVEX_PTYPE_TYPE == +KPCDS_TYPE &&
              +MORVEX_PTYPE_SYN == +KPCDS_SYN && +MORVEX_PTYPE_SEQ == +KPCDS_SEQ &&
              +MORVEX_PTYPE_COL == +KPCDS_COL && +MORVEX_PTYPE_ARG == +KPCDS_ARG &&
              +MORVEX_PTYPE_LIST == +KPCDS_LIST && +MORVEX_PTYPE_TYPE_ATTR == +KPCDS_TYPE_ATTR &&
              +MORVEX_PTYPE_TYPE_COLL == +KPCDS_COLL_ELEM && +MORVEX_PTYPE_TYPE_METHOD == +KPCDS_METHOD &&
              +MORVEX_PTYPE_TYPE_ARG == +KPCDS_METHOD_ARG &&
              +MORVEX_PTYPE_TYPE_RESULT == +KPCDS_METHOD_RES && +MORVEX_PTYPE_TYPE_RESULT == +KPCDS_LAST);
static_assert(MORVEX_DATE_SIZE == LDX_STORED_SIZE);

// The transaction id a program lays out is the one the library reads.
TEST(PublicHandleHeader, TheTransactionIdIsTheLibrarys) {
  const PublicLayout p = public_layout();
  EXPECT_EQ(p.xid_size, sizeof(xid_t));
  EXPECT_EQ(p.xid_size, 140u);
  EXPECT_EQ(p.xid_format, offsetof(xid_t, formatID));
  EXPECT_EQ(p.xid_gtrid, offsetof(xid_t, gtrid_length));
  EXPECT_EQ(p.xid_bqual, offsetof(xid_t, bqual_length));
  EXPECT_EQ(p.xid_data, offsetof(xid_t, data));
  EXPECT_EQ(p.xid_data_size, static_cast<size_t>(KPU_XID_DATA));
}

// A program with nothing but the public names: an environment, an error
// handle under it, an attribute read back, the empty diagnostic, and the
// refusals a caller meets.
TEST(PublicHandleHeader, AProgramUsesOnlyItsNames) {
  kpdEnv *env = nullptr;
  ASSERT_EQ(kpuinit(&env, 0, 0, nullptr, 0), MORVEX_SUCCESS);
  kpdGH *h = nullptr;
  ASSERT_EQ(kpughndl(reinterpret_cast<kpdGH *>(env), &h, MORVEX_HTYPE_ERROR, 0, nullptr),
            MORVEX_SUCCESS);
  kpdErr *err = reinterpret_cast<kpdErr *>(h);

  // Nothing recorded yet: no data.
  int32_t number = -7;
  char text[64] = "";
  EXPECT_EQ(kpugdr(h, 1, nullptr, &number, text, sizeof text, MORVEX_HTYPE_ERROR), MORVEX_NO_DATA);

  // A statement names its environment; an attribute it does not have
  // fails with 24315 recorded.
  ASSERT_EQ(kpughndl(reinterpret_cast<kpdGH *>(env), &h, MORVEX_HTYPE_STMT, 0, nullptr),
            MORVEX_SUCCESS);
  kpdEnv *owner = nullptr;
  EXPECT_EQ(kpugattr(h, MORVEX_HTYPE_STMT, &owner, nullptr, MORVEX_ATTR_ENV, err), MORVEX_SUCCESS);
  EXPECT_EQ(owner, env);
  uint32_t value = 0;
  EXPECT_EQ(kpugattr(h, MORVEX_HTYPE_STMT, &value, nullptr, 9999, err), MORVEX_ERROR);
  EXPECT_EQ(kpugdr(reinterpret_cast<kpdGH *>(err), 1, nullptr, &number, text, sizeof text,
                   MORVEX_HTYPE_ERROR),
            MORVEX_SUCCESS);
  EXPECT_EQ(number, 24315);

  // A statement is no error handle.
  EXPECT_EQ(kpugdr(h, 1, nullptr, &number, text, sizeof text, MORVEX_HTYPE_ERROR),
            MORVEX_INVALID_HANDLE);
  EXPECT_EQ(kpufhndl(reinterpret_cast<kpdGH *>(env), MORVEX_HTYPE_ENV), MORVEX_SUCCESS);
}

// ---------------------------------------------------------------------------
// Attribute numbers of handles and descriptors.

// What the header says a type has: the attributes a program may read, and
// those it may write, each with the width the header gives a read value
// (0: a text, a record or a value the test does not measure).
struct Readable {
  uint32_t attr;
  size_t width;
};
struct TypeAttrs {
  const char *name;
  uint32_t type;
  std::vector<Readable> get;
  std::vector<uint32_t> set;
};

constexpr size_t kPtr = sizeof(void *);

std::vector<TypeAttrs> header_attrs() {
  return {
      {"environment", MORVEX_HTYPE_ENV,
       {{MORVEX_ATTR_FNCODE, 4}, {MORVEX_ATTR_OBJECT, 0}, {MORVEX_ATTR_HEAPALLOC, 4},
        {MORVEX_ATTR_CACHE_OPT_SIZE, 0}, {MORVEX_ATTR_CACHE_MAX_SIZE, 0}, {MORVEX_ATTR_PINOPTION, 0},
        {MORVEX_ATTR_ALLOC_DURATION, 0}, {MORVEX_ATTR_PIN_DURATION, 0}, {MORVEX_ATTR_NLS_LANGUAGE_ID, kPtr}},
       {MORVEX_ATTR_CACHE_OPT_SIZE, MORVEX_ATTR_CACHE_MAX_SIZE, MORVEX_ATTR_PINOPTION, MORVEX_ATTR_ALLOC_DURATION,
        MORVEX_ATTR_PIN_DURATION}},
      {"service context", MORVEX_HTYPE_SVCCTX,
       {{MORVEX_ATTR_NONBLOCKING, 1}, {MORVEX_ATTR_SQLCODE, 2}, {MORVEX_ATTR_ENV, kPtr},
        {MORVEX_ATTR_SERVER, kPtr}, {MORVEX_ATTR_SESSION, kPtr}, {MORVEX_ATTR_TRANS, kPtr},
        {MORVEX_ATTR_SERVER_STATUS, 1}},
       {MORVEX_ATTR_NONBLOCKING, MORVEX_ATTR_SERVER, MORVEX_ATTR_SESSION, MORVEX_ATTR_TRANS}},
      {"statement", MORVEX_HTYPE_STMT,
       {{MORVEX_ATTR_FNCODE, 4}, {MORVEX_ATTR_ENV, kPtr}, {MORVEX_ATTR_ROW_COUNT, 4}, {MORVEX_ATTR_SQLFNCODE, 2},
        {MORVEX_ATTR_PARAM_COUNT, 0}, {MORVEX_ATTR_ROWID, 0}, {MORVEX_ATTR_STMT_TYPE, 2},
        {MORVEX_ATTR_PARSE_ERROR_OFFSET, 2}},
       {MORVEX_ATTR_PREFETCH_ROWS, MORVEX_ATTR_NESTED_PREFETCH_ROWS, MORVEX_ATTR_PREFETCH_MEMORY,
        MORVEX_ATTR_NESTED_PREFETCH_MEMORY}},
      {"bind", MORVEX_HTYPE_BIND,
       {{MORVEX_ATTR_FNCODE, 4}, {MORVEX_ATTR_CHARSET_ID, 2}, {MORVEX_ATTR_CHARSET_FORM, 1},
        {MORVEX_ATTR_MAXDATA_SIZE, 4}, {MORVEX_ATTR_FDO, kPtr}, {MORVEX_ATTR_ROWS_RETURNED, 4}},
       {MORVEX_ATTR_CHARSET_FORM, MORVEX_ATTR_CHAR_COUNT, MORVEX_ATTR_PDSCL, MORVEX_ATTR_PDFMT,
        MORVEX_ATTR_CHARSET_ID, MORVEX_ATTR_MAXDATA_SIZE, MORVEX_ATTR_FDO, MORVEX_ATTR_OUT_CALLBACK,
        MORVEX_ATTR_OUT_CALLBACK_CTX}},
      {"define", MORVEX_HTYPE_DEFINE,
       {{MORVEX_ATTR_FNCODE, 4}, {MORVEX_ATTR_CHARSET_ID, 2}, {MORVEX_ATTR_CHARSET_FORM, 1}},
       {MORVEX_ATTR_CHARSET_FORM, MORVEX_ATTR_CHAR_COUNT, MORVEX_ATTR_PDSCL, MORVEX_ATTR_PDFMT,
        MORVEX_ATTR_CHARSET_ID}},
      {"server", MORVEX_HTYPE_SERVER,
       {{MORVEX_ATTR_FNCODE, 4}, {MORVEX_ATTR_NONBLOCKING, 1}, {MORVEX_ATTR_ENV, kPtr},
        {MORVEX_ATTR_INTERNAL_NAME, kPtr}, {MORVEX_ATTR_EXTERNAL_NAME, kPtr}, {MORVEX_ATTR_CHARSET_ID, 2},
        {MORVEX_ATTR_FDO, kPtr}, {MORVEX_ATTR_FOCBK, 0}, {MORVEX_ATTR_SERVER_STATUS, 1}},
       {MORVEX_ATTR_NONBLOCKING, MORVEX_ATTR_INTERNAL_NAME, MORVEX_ATTR_EXTERNAL_NAME, MORVEX_ATTR_FOCBK}},
      {"session", MORVEX_HTYPE_SESSION, {{MORVEX_ATTR_NLS_LANGUAGE_ID, kPtr}},
       {MORVEX_ATTR_USERNAME, MORVEX_ATTR_PASSWORD}},
      {"transaction", MORVEX_HTYPE_TRANS,
       {{MORVEX_ATTR_XID, 0}, {MORVEX_ATTR_TRANS_APPVAL, 4}, {MORVEX_ATTR_TRANS_NAME, kPtr}},
       {MORVEX_ATTR_XID, MORVEX_ATTR_TRANS_APPVAL, MORVEX_ATTR_TRANS_NAME}},
      {"complex object", MORVEX_HTYPE_COMPLEXOBJ,
       {{MORVEX_ATTR_PARAM_COUNT, 4}, {MORVEX_ATTR_COMPLEXOBJ_LEVEL, 4}, {MORVEX_ATTR_COMPLEXOBJ_COLL_OUTOFLINE, 1}},
       {MORVEX_ATTR_COMPLEXOBJ_LEVEL, MORVEX_ATTR_COMPLEXOBJ_COLL_OUTOFLINE}},
      {"LOB locator", MORVEX_DTYPE_LOB, {}, {MORVEX_ATTR_NONBLOCKING, MORVEX_ATTR_LOBEMPTY}},
      {"complex object component", MORVEX_DTYPE_COMPLEXOBJCOMP,
       {{MORVEX_ATTR_COMPLEXOBJCOMP_TYPE, kPtr}, {MORVEX_ATTR_COMPLEXOBJCOMP_TYPE_LEVEL, 4}},
       {MORVEX_ATTR_COMPLEXOBJCOMP_TYPE, MORVEX_ATTR_COMPLEXOBJCOMP_TYPE_LEVEL}},
      {"enqueue options", MORVEX_DTYPE_AQENQ_OPTIONS,
       {{MORVEX_ATTR_VISIBILITY, 4}, {MORVEX_ATTR_RELATIVE_MSGID, kPtr}, {MORVEX_ATTR_SEQUENCE_DEVIATION, 4}},
       {MORVEX_ATTR_VISIBILITY, MORVEX_ATTR_RELATIVE_MSGID, MORVEX_ATTR_SEQUENCE_DEVIATION}},
      {"dequeue options", MORVEX_DTYPE_AQDEQ_OPTIONS,
       {{MORVEX_ATTR_VISIBILITY, 4}, {MORVEX_ATTR_CONSUMER_NAME, kPtr}, {MORVEX_ATTR_DEQ_MODE, 4},
        {MORVEX_ATTR_NAVIGATION, 4}, {MORVEX_ATTR_WAIT, 4}, {MORVEX_ATTR_DEQ_MSGID, kPtr},
        {MORVEX_ATTR_CORRELATION, kPtr}},
       {MORVEX_ATTR_VISIBILITY, MORVEX_ATTR_CONSUMER_NAME, MORVEX_ATTR_DEQ_MODE, MORVEX_ATTR_NAVIGATION,
        MORVEX_ATTR_WAIT, MORVEX_ATTR_DEQ_MSGID, MORVEX_ATTR_CORRELATION}},
      {"message properties", MORVEX_DTYPE_AQMSG_PROPERTIES,
       {{MORVEX_ATTR_PRIORITY, 4}, {MORVEX_ATTR_DELAY, 4}, {MORVEX_ATTR_EXPIRATION, 4},
        {MORVEX_ATTR_CORRELATION, kPtr}, {MORVEX_ATTR_ATTEMPTS, 4}, {MORVEX_ATTR_RECIPIENT_LIST, kPtr},
        {MORVEX_ATTR_EXCEPTION_QUEUE, kPtr}, {MORVEX_ATTR_ENQ_TIME, 0}, {MORVEX_ATTR_MSG_STATE, 4}},
       {MORVEX_ATTR_PRIORITY, MORVEX_ATTR_DELAY, MORVEX_ATTR_EXPIRATION, MORVEX_ATTR_CORRELATION,
        MORVEX_ATTR_RECIPIENT_LIST, MORVEX_ATTR_EXCEPTION_QUEUE}},
      {"agent", MORVEX_DTYPE_AQAGENT,
       {{MORVEX_ATTR_AGENT_NAME, kPtr}, {MORVEX_ATTR_AGENT_ADDRESS, kPtr}, {MORVEX_ATTR_AGENT_PROTOCOL, 1}},
       {MORVEX_ATTR_AGENT_NAME, MORVEX_ATTR_AGENT_ADDRESS, MORVEX_ATTR_AGENT_PROTOCOL}},
      {"error", MORVEX_HTYPE_ERROR, {}, {}},
      {"security", MORVEX_HTYPE_SECURITY, {}, {}},
      {"snapshot", MORVEX_DTYPE_SNAP, {}, {}},
      {"row id", MORVEX_DTYPE_ROWID, {}, {}},
      {"file locator", MORVEX_DTYPE_FILE, {}, {}},
  };
}

// Every attribute number up to this is tried on every type.
constexpr uint32_t kHighestAttr = 260;
// Room for whatever a setter copies from the value (a bind's format
// descriptor, the most) and a getter writes.
constexpr size_t kValueRoom = 2048;
// The length every text is written with.
constexpr uint32_t kTextLength = 4;

// A handle or descriptor of each type, and what some attributes need set
// before them: a service context with a server, a server whose failover
// context (made at attach) takes a callback, binds and defines in the
// national form that a character count needs.
struct Handles {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kwfcsch failover{};
  std::vector<std::pair<void *, uint32_t>> descs;

  kpdGH *sec = nullptr;

  Handles() { srv->Failover_kpdSrv = &failover; }
  ~Handles() {
    srv->Failover_kpdSrv = nullptr;
    for (auto &[d, t] : descs) kpufdesc(d, t);
    // A security handle's toolkit ends with the handle, not the environment.
    if (sec != nullptr) kpufhndl(sec, KPU_HTYPE_SECURITY);
  }

  void *make(uint32_t type) {
    if (type >= KPU_DTYPE_FIRST) {
      void *d = e.desc(type);
      descs.emplace_back(d, type);
      return d;
    }
    switch (type) {
      case KPU_HTYPE_ENV: return e.env;
      case KPU_HTYPE_ERROR: return e.err;
      case KPU_HTYPE_SERVER: return srv;
      case KPU_HTYPE_BIND:
      case KPU_HTYPE_DEFINE: {
        kpdGH *h = e.alloc(type, gh(stm));
        uint8_t national = 2;
        EXPECT_EQ(kpusattr(h, type, &national, 1, MORVEX_ATTR_CHARSET_FORM, e.err), 0);
        return h;
      }
      case KPU_HTYPE_SVCCTX: {
        kpdGH *svc = e.alloc(type);
        EXPECT_EQ(kpusattr(svc, type, srv, 0, MORVEX_ATTR_SERVER, e.err), 0);
        return svc;
      }
      case KPU_HTYPE_SECURITY:
        return sec = e.alloc(type);
      default:
        return e.alloc(type);
    }
  }
};

// Whether the library has attribute attr of the type: any answer but the
// refusal of an attribute the type does not have (24315, or 24316 for a
// type without attributes).
bool library_has(kpdErr *err, int32_t rc) {
  if (rc != KPU_ERROR) return true;
  const int32_t e = callif::handle_error(err);
  return e != 24315 && e != 24316;
}

TEST(PublicHandleHeader, EveryTypeHasTheAttributesTheHeaderGivesIt) {
  for (const TypeAttrs &t : header_attrs()) {
    SCOPED_TRACE(t.name);
    // What is written: a value the handle may keep pointing at (a message
    // id, a recipient list) outlives the handle.
    alignas(16) static uint8_t written_value[kValueRoom];
    memset(written_value, 0, sizeof written_value);
    Handles hs;
    void *h = hs.make(t.type);
    ASSERT_NE(h, nullptr);
    std::set<uint32_t> get, set(t.set.begin(), t.set.end());
    for (const Readable &r : t.get) get.insert(r.attr);
    // Writes first, in the header's order (the form before the character
    // count), then the reads.
    for (uint32_t attr : t.set) {
      EXPECT_TRUE(library_has(hs.e.err, kpusattr(h, t.type, written_value, kTextLength, attr, hs.e.err)))
          << "writing attribute " << attr;
    }
    for (const Readable &r : t.get) {
      alignas(16) uint8_t value[kValueRoom];
      memset(value, 0xA5, sizeof value);
      uint32_t size = 0;
      const int32_t rc = kpugattr(h, t.type, value, &size, r.attr, hs.e.err);
      EXPECT_TRUE(library_has(hs.e.err, rc)) << "reading attribute " << r.attr;
      if (rc != KPU_SUCCESS || r.width == 0) continue;
      // The width the library writes: the bytes it changed.
      size_t written = 0;
      for (size_t i = 0; i < 16; ++i)
        if (value[i] != 0xA5) written = i + 1;
      EXPECT_EQ(written, r.width) << "reading attribute " << r.attr;
    }
    // And no number beyond them.
    for (uint32_t attr = 0; attr <= kHighestAttr; ++attr) {
      alignas(16) uint8_t value[kValueRoom] = {};
      if (get.count(attr) == 0) {
        EXPECT_FALSE(library_has(hs.e.err, kpugattr(h, t.type, value, nullptr, attr, hs.e.err)))
            << "the library reads attribute " << attr << ", which the header does not give";
      }
      if (set.count(attr) == 0) {
        EXPECT_FALSE(library_has(hs.e.err, kpusattr(h, t.type, written_value, kTextLength, attr, hs.e.err)))
            << "the library writes attribute " << attr << ", which the header does not give";
      }
    }
  }
}

// The describe handle: its root through MORVEX_ATTR_PARAM, and the one
// flag it takes.
TEST(PublicHandleHeader, TheDescribeHandleGivesItsRoot) {
  Env e;
  kpdDsc *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
  kpcdsh header{MORVEX_PTYPE_LIST, nullptr, 0};
  kpcdsl list{};
  kpcds root{};
  root.header_kpcds = &header;
  root.list_kpcds = &list;
  dsc->kpcds_kpdDsc = &root;
  void *prm = nullptr;
  ASSERT_EQ(kpugattr(dsc, MORVEX_HTYPE_DESCRIBE, &prm, nullptr, MORVEX_ATTR_PARAM, e.err), 0);
  ASSERT_NE(prm, nullptr);
  EXPECT_EQ(static_cast<kpdPrm *>(prm)->uni_kpdPrm, &root);
  uint8_t kind = 0;
  ASSERT_EQ(kpugattr(prm, MORVEX_DTYPE_PARAM, &kind, nullptr, MORVEX_ATTR_PTYPE, e.err), 0);
  EXPECT_EQ(kind, MORVEX_PTYPE_LIST);
  EXPECT_EQ(kpusattr(dsc, MORVEX_HTYPE_DESCRIBE, nullptr, 0, MORVEX_ATTR_DESC_PUBLIC, e.err), -1)
      << "a null value";
  uint8_t none = 0;
  EXPECT_EQ(kpusattr(dsc, MORVEX_HTYPE_DESCRIBE, &none, 0, MORVEX_ATTR_DESC_PUBLIC, e.err), 0);
  EXPECT_NE(gh(dsc)->Flags_kpdGH & KPU_DSC_FLAG250, 0u);
  EXPECT_EQ(kpusattr(dsc, MORVEX_HTYPE_DESCRIBE, &none, 0, MORVEX_ATTR_PARAM, e.err), -1);
  EXPECT_EQ(e.error(), 24315);
  kpufdesc(prm, MORVEX_DTYPE_PARAM);
  dsc->kpcds_kpdDsc = nullptr;
}

// ---------------------------------------------------------------------------
// Attributes of describe nodes.

struct NodeAttrs {
  const char *name;
  uint8_t kind;  // 0: a statement's select-list column
  std::vector<uint32_t> attrs;
};

std::vector<NodeAttrs> header_node_attrs() {
  // Every node of a tree has its timestamp and kind.
  const uint32_t any1 = MORVEX_ATTR_TIMESTAMP, any2 = MORVEX_ATTR_PTYPE;
  const std::vector<uint32_t> sub = {any1, any2, MORVEX_ATTR_DATA_TYPE, MORVEX_ATTR_TYPE_NAME,
                                     MORVEX_ATTR_SCHEMA_NAME, MORVEX_ATTR_CHARSET_ID, MORVEX_ATTR_CHARSET_FORM,
                                     MORVEX_ATTR_REF_TDO, MORVEX_ATTR_TYPECODE};
  auto plus = [](std::vector<uint32_t> v, std::initializer_list<uint32_t> more) {
    v.insert(v.end(), more);
    return v;
  };
  std::vector<uint32_t> method = {any1, any2, MORVEX_ATTR_NAME, MORVEX_ATTR_LIST_ARGUMENTS, MORVEX_ATTR_OVERLOAD_ID,
                                  MORVEX_ATTR_NUM_ARGS, MORVEX_ATTR_ENCAPSULATION};
  for (uint32_t a = MORVEX_ATTR_IS_SELFISH; a <= MORVEX_ATTR_IS_WNPS; ++a) method.push_back(a);
  std::vector<uint32_t> type = {any1, any2, MORVEX_ATTR_NAME, MORVEX_ATTR_SCHEMA_NAME, MORVEX_ATTR_REF_TDO,
                                MORVEX_ATTR_TDO};
  for (uint32_t a = MORVEX_ATTR_TYPECODE; a <= MORVEX_ATTR_ORDER_METHOD; ++a) type.push_back(a);
  return {
      {"select-list column", 0,
       {MORVEX_ATTR_PTYPE, MORVEX_ATTR_DATA_SIZE, MORVEX_ATTR_DATA_TYPE, MORVEX_ATTR_DISP_SIZE, MORVEX_ATTR_NAME,
        MORVEX_ATTR_PRECISION, MORVEX_ATTR_SCALE, MORVEX_ATTR_IS_NULL, MORVEX_ATTR_TYPE_NAME,
        MORVEX_ATTR_SCHEMA_NAME, MORVEX_ATTR_CHARSET_ID, MORVEX_ATTR_CHARSET_FORM, MORVEX_ATTR_REF_TDO}},
      {"table", MORVEX_PTYPE_TABLE,
       {any1, any2, MORVEX_ATTR_NUM_COLS, MORVEX_ATTR_LIST_COLUMNS, MORVEX_ATTR_RDBA, MORVEX_ATTR_CLUSTERED,
        MORVEX_ATTR_PARTITIONED, MORVEX_ATTR_INDEX_ONLY, MORVEX_ATTR_OBJID, MORVEX_ATTR_TABLESPACE}},
      {"view", MORVEX_PTYPE_VIEW,
       {any1, any2, MORVEX_ATTR_NUM_COLS, MORVEX_ATTR_LIST_COLUMNS, MORVEX_ATTR_OBJID}},
      {"procedure", MORVEX_PTYPE_PROC,
       {any1, any2, MORVEX_ATTR_NAME, MORVEX_ATTR_LIST_ARGUMENTS, MORVEX_ATTR_OVERLOAD_ID}},
      {"function", MORVEX_PTYPE_FUNC,
       {any1, any2, MORVEX_ATTR_NAME, MORVEX_ATTR_LIST_ARGUMENTS, MORVEX_ATTR_OVERLOAD_ID}},
      {"package", MORVEX_PTYPE_PKG, {any1, any2, MORVEX_ATTR_LIST_SUBPROGRAMS}},
      {"type", MORVEX_PTYPE_TYPE, type},
      {"synonym", MORVEX_PTYPE_SYN,
       {any1, any2, MORVEX_ATTR_NAME, MORVEX_ATTR_SCHEMA_NAME, MORVEX_ATTR_LINK, MORVEX_ATTR_OBJID}},
      {"sequence", MORVEX_PTYPE_SEQ,
       {any1, any2, MORVEX_ATTR_MIN, MORVEX_ATTR_MAX, MORVEX_ATTR_INCR, MORVEX_ATTR_CACHE, MORVEX_ATTR_ORDER,
        MORVEX_ATTR_HW_MARK, MORVEX_ATTR_OBJID}},
      {"column", MORVEX_PTYPE_COL,
       {any1, any2, MORVEX_ATTR_DATA_SIZE, MORVEX_ATTR_DATA_TYPE, MORVEX_ATTR_NAME, MORVEX_ATTR_PRECISION,
        MORVEX_ATTR_SCALE, MORVEX_ATTR_IS_NULL, MORVEX_ATTR_TYPE_NAME, MORVEX_ATTR_SCHEMA_NAME,
        MORVEX_ATTR_CHARSET_ID, MORVEX_ATTR_CHARSET_FORM, MORVEX_ATTR_REF_TDO}},
      {"argument", MORVEX_PTYPE_ARG,
       {any1, any2, MORVEX_ATTR_DATA_SIZE, MORVEX_ATTR_DATA_TYPE, MORVEX_ATTR_NAME, MORVEX_ATTR_PRECISION,
        MORVEX_ATTR_SCALE, MORVEX_ATTR_IS_NULL, MORVEX_ATTR_TYPE_NAME, MORVEX_ATTR_SCHEMA_NAME,
        MORVEX_ATTR_SUB_NAME, MORVEX_ATTR_POSITION, MORVEX_ATTR_CHARSET_ID, MORVEX_ATTR_CHARSET_FORM,
        MORVEX_ATTR_LIST_ARGUMENTS, MORVEX_ATTR_REF_TDO, MORVEX_ATTR_LINK, MORVEX_ATTR_LEVEL,
        MORVEX_ATTR_HAS_DEFAULT, MORVEX_ATTR_IOMODE, MORVEX_ATTR_RADIX}},
      {"list", MORVEX_PTYPE_LIST, {any1, any2, MORVEX_ATTR_NUM_PARAMS}},
      {"type attribute", MORVEX_PTYPE_TYPE_ATTR,
       plus(sub, {MORVEX_ATTR_DATA_SIZE, MORVEX_ATTR_NAME, MORVEX_ATTR_PRECISION, MORVEX_ATTR_SCALE})},
      {"collection element", MORVEX_PTYPE_TYPE_COLL,
       plus(sub, {MORVEX_ATTR_DATA_SIZE, MORVEX_ATTR_PRECISION, MORVEX_ATTR_SCALE, MORVEX_ATTR_NUM_ELEMS})},
      {"method", MORVEX_PTYPE_TYPE_METHOD, method},
      {"method argument", MORVEX_PTYPE_TYPE_ARG,
       plus(sub, {MORVEX_ATTR_NAME, MORVEX_ATTR_POSITION, MORVEX_ATTR_LEVEL, MORVEX_ATTR_HAS_DEFAULT,
                  MORVEX_ATTR_IOMODE})},
      {"method result", MORVEX_PTYPE_TYPE_RESULT,
       plus(sub, {MORVEX_ATTR_DATA_SIZE, MORVEX_ATTR_PRECISION, MORVEX_ATTR_SCALE, MORVEX_ATTR_POSITION,
                  MORVEX_ATTR_LEVEL, MORVEX_ATTR_HAS_DEFAULT, MORVEX_ATTR_IOMODE})},
  };
}

// One node of each kind, with the record its kind reads from (all zero).
struct Node {
  kpcdsh header{};
  kpcds node{};
  kpcdsl list{};
  kpcdst table{};
  kpcdsv view{};
  kpcdsp proc{};
  kpcdsf func{};
  kpcdsk pkg{};
  kpcdsy syn{};
  kpcdsq seq{};
  kpcdsc col{};
  kpcdsa arg{};
  kpcdsty type{};
  kpcdsca sub{};
  kpcdscm method{};

  explicit Node(uint8_t kind) {
    header.type_kpcdsh = kind;
    node.header_kpcds = &header;
    node.list_kpcds = &list;
    node.table_kpcds = &table;
    node.view_kpcds = &view;
    node.proc_kpcds = &proc;
    node.func_kpcds = &func;
    node.pkg_kpcds = &pkg;
    node.synonym_kpcds = &syn;
    node.seq_kpcds = &seq;
    node.column_kpcds = &col;
    node.argument_kpcds = &arg;
    // The nodes below a type keep their own records where a type keeps its.
    if (kind == KPCDS_METHOD) node.type_kpcds = reinterpret_cast<kpcdsty *>(&method);
    else if (kind > KPCDS_LIST) node.type_kpcds = reinterpret_cast<kpcdsty *>(&sub);
    else node.type_kpcds = &type;
  }
};

// Whether a describe node answers the attribute: anything but the refusal
// of an attribute its kind has not (24328; 24316 for a select-list column).
bool node_has(kpdErr *err, int32_t rc) {
  if (rc != KPU_ERROR) return true;
  const int32_t e = callif::handle_error(err);
  return e != 24328 && e != 24316;
}

TEST(PublicHandleHeader, EveryDescribeNodeHasTheAttributesTheHeaderGivesIt) {
  for (const NodeAttrs &k : header_node_attrs()) {
    SCOPED_TRACE(k.name);
    Env e;
    kpdDsc *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
    kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    Node n(k.kind == 0 ? KPCDS_COL : k.kind);
    udsdef column{};
    column.udsoac.oacdty = 2;
    kpdPrm prm{gh(dsc), nullptr, 2, &n.node};
    if (k.kind == 0) prm = kpdPrm{gh(stm), nullptr, 1, &column};
    const std::set<uint32_t> given(k.attrs.begin(), k.attrs.end());
    for (uint32_t attr = 0; attr <= kHighestAttr; ++attr) {
      alignas(16) uint8_t value[kValueRoom] = {};
      uint32_t size = 0;
      const int32_t rc = kpugattr(&prm, MORVEX_DTYPE_PARAM, value, &size, attr, e.err);
      EXPECT_EQ(node_has(e.err, rc), given.count(attr) == 1) << "attribute " << attr;
      // A list value is a new descriptor of the list, the caller's to free.
      void *given_node = nullptr;
      memcpy(&given_node, value, sizeof given_node);
      if (rc == KPU_SUCCESS && given_node != nullptr && k.kind != 0 &&
          (attr == MORVEX_ATTR_LIST_COLUMNS || attr == MORVEX_ATTR_LIST_ARGUMENTS ||
           attr == MORVEX_ATTR_LIST_SUBPROGRAMS))
        kpufdesc(given_node, MORVEX_DTYPE_PARAM);
    }
  }
}

// The widths the header gives a select-list column's values, as a program
// reads its name, type, size, precision and scale.
TEST(PublicHandleHeader, ASelectListColumnReadsAtTheHeadersWidths) {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  udsdef column{};
  column.udsoac.oacdty = MORVEX_TYPE_NUMBER;
  column.udsoac.oacmxl = 22;
  column.udsoac.oacpre = 38;
  column.udsoac.oacscl = -2;
  column.udsnul = 1;
  char name[] = "PRICE";
  column.udscolnm = name;
  column.udscolnl = 5;
  kpdPrm prm{gh(stm), nullptr, 1, &column};
  struct {
    uint32_t attr;
    size_t width;
    int64_t value;
  } cases[] = {
      {MORVEX_ATTR_DATA_SIZE, 2, 22},   {MORVEX_ATTR_DATA_TYPE, 2, MORVEX_TYPE_NUMBER},
      {MORVEX_ATTR_PRECISION, 2, 38},   {MORVEX_ATTR_SCALE, 1, -2},
      {MORVEX_ATTR_IS_NULL, 1, 1},      {MORVEX_ATTR_PTYPE, 1, MORVEX_PTYPE_COL},
      {MORVEX_ATTR_DISP_SIZE, 4, -1},   {MORVEX_ATTR_CHARSET_FORM, 1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attr);
    uint8_t value[16];
    memset(value, 0xA5, sizeof value);
    ASSERT_EQ(kpugattr(&prm, MORVEX_DTYPE_PARAM, value, nullptr, c.attr, e.err), 0);
    size_t written = 0;
    for (size_t i = 0; i < sizeof value; ++i)
      if (value[i] != 0xA5) written = i + 1;
    EXPECT_EQ(written, c.width);
    if (c.value == -1) continue;
    int64_t v = 0;
    if (c.width == 1) v = c.value < 0 ? static_cast<int8_t>(value[0]) : value[0];
    if (c.width == 2) {
      uint16_t u;
      memcpy(&u, value, 2);
      v = u;
    }
    EXPECT_EQ(v, c.value);
  }
  const char *got = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(kpugattr(&prm, MORVEX_DTYPE_PARAM, &got, &len, MORVEX_ATTR_NAME, e.err), 0);
  EXPECT_EQ(std::string(got, len), "PRICE");
}

// ---------------------------------------------------------------------------
// Modes, kinds, data types and the date.

// The session begin's modes and credentials: what the library takes gets
// as far as the missing server (24314); any other number is refused first.
TEST(PublicHandleHeader, SessionBeginTakesTheHeadersModesAndCredentials) {
  Env e;
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  char user[] = "scott", pw[] = "tiger";
  ASSERT_EQ(kpusattr(usr, MORVEX_HTYPE_SESSION, user, 5, MORVEX_ATTR_USERNAME, e.err), 0);
  ASSERT_EQ(kpusattr(usr, MORVEX_HTYPE_SESSION, pw, 5, MORVEX_ATTR_PASSWORD, e.err), 0);
  const std::set<uint32_t> modes = {MORVEX_AUTH_DEFAULT, MORVEX_AUTH_MIGRATE, 2, 4, 10, 12};
  for (uint32_t mode = 0; mode <= 16; ++mode) {
    EXPECT_EQ(kpuauth(svc, e.err, usr, MORVEX_CRED_RDBMS, mode, 0), -1);
    EXPECT_EQ(e.error(), modes.count(mode) == 1 ? 24314 : 24300) << "mode " << mode;
  }
  EXPECT_EQ(kpuauth(svc, e.err, usr, MORVEX_CRED_EXT, MORVEX_AUTH_DEFAULT, 0), -1);
  EXPECT_EQ(e.error(), 24314);
  EXPECT_EQ(kpuauth(svc, e.err, usr, MORVEX_CRED_EXT + 1, MORVEX_AUTH_DEFAULT, 0), -1);
  EXPECT_EQ(e.error(), 1017);
}

// The kinds of statement a prepare finds.
TEST(PublicHandleHeader, StatementKindsAreThePrepares) {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  const struct {
    const char *text;
    uint16_t kind;
  } cases[] = {{"SELECT 1 FROM t", MORVEX_STMT_SELECT}, {"update t set a = 1", MORVEX_STMT_UPDATE},
               {"DELETE FROM t", MORVEX_STMT_DELETE},   {"INSERT INTO t VALUES (1)", MORVEX_STMT_INSERT},
               {"CREATE TABLE t (a NUMBER)", MORVEX_STMT_CREATE}, {"DROP TABLE t", MORVEX_STMT_DROP},
               {"ALTER TABLE t ADD (b DATE)", MORVEX_STMT_ALTER}, {"BEGIN NULL; END;", MORVEX_STMT_BEGIN},
               {"DECLARE x NUMBER; BEGIN NULL; END;", MORVEX_STMT_DECLARE},
               {"WITH q AS (SELECT 1 FROM t) SELECT * FROM q", MORVEX_STMT_UNKNOWN}};
  for (const auto &c : cases) {
    ASSERT_EQ(kpureq(stm, e.err, c.text, static_cast<uint32_t>(strlen(c.text)), 1, 0), 0) << c.text;
    uint16_t kind = 99;
    ASSERT_EQ(kpugattr(stm, MORVEX_HTYPE_STMT, &kind, nullptr, MORVEX_ATTR_STMT_TYPE, e.err), 0);
    EXPECT_EQ(kind, c.kind) << c.text;
  }
}

// Every data type the header names is one a define takes; the locator,
// row id and result set types take their descriptor's size.
TEST(PublicHandleHeader, EveryDataTypeIsADefineType) {
  const uint16_t types[] = {
      MORVEX_TYPE_VARCHAR2, MORVEX_TYPE_NUMBER,   MORVEX_TYPE_INTEGER,      MORVEX_TYPE_FLOAT,
      MORVEX_TYPE_STRING,   MORVEX_TYPE_VARNUM,   MORVEX_TYPE_LONG,         MORVEX_TYPE_VARCHAR,
      MORVEX_TYPE_ROWID,    MORVEX_TYPE_DATE,     MORVEX_TYPE_VARRAW,       MORVEX_TYPE_RAW,
      MORVEX_TYPE_LONG_RAW, MORVEX_TYPE_UNSIGNED, MORVEX_TYPE_LONG_VARCHAR, MORVEX_TYPE_LONG_VARRAW,
      MORVEX_TYPE_CHAR,     MORVEX_TYPE_CHARZ,    MORVEX_TYPE_ROWID_DESC,   MORVEX_TYPE_NAMED,
      MORVEX_TYPE_REF,      MORVEX_TYPE_CLOB,     MORVEX_TYPE_BLOB,         MORVEX_TYPE_BFILE,
      MORVEX_TYPE_CFILE,    MORVEX_TYPE_RSET};
  for (uint16_t t : types) {
    uint16_t wire = 0;
    int32_t wlen = 0;
    EXPECT_EQ(kpcxkti(t, 8, &wire, &wlen), 0) << "type " << t;
  }
  EXPECT_EQ(kpudDescriptorSize(MORVEX_TYPE_ROWID_DESC, 1), 16);
  EXPECT_EQ(kpudDescriptorSize(MORVEX_TYPE_CLOB, 1), 86);
  EXPECT_EQ(kpudDescriptorSize(MORVEX_TYPE_BLOB, 1), 86);
  EXPECT_EQ(kpudDescriptorSize(MORVEX_TYPE_BFILE, 1), 530);
  EXPECT_EQ(kpudDescriptorSize(MORVEX_TYPE_CFILE, 1), 530);
  EXPECT_EQ(kpudDescriptorSize(MORVEX_TYPE_RSET, 1), 4);
  // A number the header does not name is none.
  uint16_t wire = 0;
  int32_t wlen = 0;
  EXPECT_NE(kpcxkti(7, 8, &wire, &wlen), 0);
}

// The date a define returns, read the header's way, is the date the
// library wrote.
TEST(PublicHandleHeader, TheDateLayoutIsTheLibrarys) {
  const struct {
    int16_t year;
    uint8_t month, day, hour, minute, second;
  } dates[] = {{2024, 2, 29, 23, 59, 58}, {1999, 12, 31, 0, 0, 0}, {1, 1, 1, 12, 30, 0},
               {-1, 6, 15, 1, 2, 3},      {-4712, 1, 1, 0, 0, 0},  {-101, 3, 4, 5, 6, 7},
               {9999, 12, 31, 23, 59, 59}, {2000, 1, 1, 0, 0, 0}};
  for (const auto &d : dates) {
    SCOPED_TRACE(d.year);
    ldxg in{};
    in.ldxgye = d.year;
    in.ldxgmo = d.month;
    in.ldxgda = d.day;
    in.ldxgtim = {d.hour, d.minute, d.second};
    uint8_t b[MORVEX_DATE_SIZE] = {};
    ldxite(nullptr, &in, b);
    const int year = (b[MORVEX_DATE_CENTURY] - MORVEX_DATE_BIAS) * 100 + (b[MORVEX_DATE_YEAR] - MORVEX_DATE_BIAS);
    EXPECT_EQ(year, d.year);
    EXPECT_EQ(b[MORVEX_DATE_MONTH], d.month);
    EXPECT_EQ(b[MORVEX_DATE_DAY], d.day);
    EXPECT_EQ(b[MORVEX_DATE_HOUR] - MORVEX_TIME_BIAS, d.hour);
    EXPECT_EQ(b[MORVEX_DATE_MINUTE] - MORVEX_TIME_BIAS, d.minute);
    EXPECT_EQ(b[MORVEX_DATE_SECOND] - MORVEX_TIME_BIAS, d.second);
  }
}

// The session's language items: 0 to MORVEX_NLS_LANGUAGE set an item of
// the session's own language; a number above is no item and changes
// nothing.
TEST(PublicHandleHeader, LanguageItemsEndWithTheLanguage) {
  Env e;
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  EXPECT_EQ(kpussi(usr, MORVEX_NLS_LANGUAGE + 1, "GERMAN", 6), 0);
  EXPECT_EQ(usr->lxhp_kpdUsr, nullptr);
  const char *value = "AMERICAN";
  EXPECT_EQ(kpussi(usr, MORVEX_NLS_LANGUAGE, value, static_cast<uint32_t>(strlen(value))), 0);
  EXPECT_NE(usr->lxhp_kpdUsr, nullptr);
}

}  // namespace
}  // namespace publichandle
