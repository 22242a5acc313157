// Objects against the stand-in server over TCP: a program in object mode
// defines its types in its session, makes persistent objects in its cache,
// flushes them and commits; a later session pins them by REF and reads
// them back as they were written. Every client runs in a child process
// under an alarm and reaches the server through the suite's listener over
// loopback TCP.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "callif/defines/defines.h"
#include "callif/describe/describe_any.h"
#include "callif/describe/describe_trees.h"
#include "callif/attributes/attributes.h"
#include "callif/describe/parameter_get.h"
#include "callif/handles/handles.h"
#include "callif/objects/object_data_transfer.h"
#include "callif/standin_session.h"
#include "callif/transactions/transactions.h"
#include "twotask/host/bind_calls.h"
#include "twotask/host/upi.h"
#include "kernel/errors/kernel_errors.h"
#include "morvex/cache_calls.h"
#include "morvex/object_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/client_data_manager.h"
#include "objects/datamgr/data_manager.h"
#include "objects/environment/object_environment.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/refs/object_refs.h"
#include "objects/typedef/type_definition.h"
#include "objects/typedef/type_setting.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_records.h"
#include "objects/datatypes/varrays.h"

namespace standinobjects {
namespace {

using callif::StandinSession;
using standintest::in_child;
using StandinObjects = standintest::StandinSuite;
// Servers whose changes wait a second for another session's transaction.
class StandinObjectLocks : public standintest::StandinSuite {
 protected:
  static void SetUpTestSuite() { start({}, "--lock-wait 1"); }
};
// Servers of protocol level 5, at which types can be described.
class StandinTypes : public standintest::StandinSuite {
 protected:
  static void SetUpTestSuite() { start({}, "--level 5"); }
};

constexpr uint16_t kNumber = 2, kText = 9, kDate = 12;

// The ids the program gives its types and its objects, the same in every
// session; the table's id goes into each object's REF.
constexpr uint8_t kPtType = 1, kInnerType = 2, kNumsType = 3, kNumTabType = 4, kTableType = 5;
struct Id {
  uint8_t b[KOIDF_SIZE] = {};
  Id(char kind, uint8_t n) {
    b[0] = static_cast<uint8_t>(kind);
    b[15] = n;
  }
};
const Id kTableId('T', 1);

// A table object as the data manager reads it.
struct TableObject {
  uint8_t id[KOIDF_SIZE];
  uint8_t type[KOIDF_SIZE];
  const uint8_t *schema;
  const uint8_t *name;
};

// The local layouts of the types
//   INNER(A NUMBER)
//   NUMS VARRAY(5) OF NUMBER, NUMTAB TABLE OF NUMBER
//   PT(N NUMBER, T VARCHAR2(40), D DATE, O INNER, V NUMS, NT NUMTAB,
//      R REF PT, Z NUMBER)
// and of their null structures.
struct Inner {
  JQVNumber a;
};
struct Pt {
  JQVNumber n;
  JQVString *t;
  JQVDate d;
  Inner o;
  JQVColl *v;
  JQVTable *nt;
  JQVRef *r;
  JQVNumber z;
};
struct PtNulls {
  int16_t self, n, t, d;
  struct {
    int16_t self, a;
  } o;
  int16_t v, nt, r, z;
};

// Runs fn under an error frame: 0, or the error it raised (the frame's
// error is cleared). fn keeps no object with a destructor.
template <typename F>
int32_t guarded(kgsmp *ctx, F fn) {
  const int32_t e = kgeframed(ctx, fn);
  if (e != 0) {
    const int32_t n = kgegec(ctx, 1);
    kgeres(ctx);
    return n != 0 ? n : e;
  }
  return 0;
}

// A REF of an id, in a REF record of the connection.
struct Ref {
  uint8_t body[KORFP_BUFFER] = {};
  korfc rec = {};
  Ref(uint8_t con, const Id &id, const uint8_t *table) {
    kokrfpini(body, id.b, 0, 0, table, nullptr, 0);
    rec.korfcrfp = body;
    rec.korfccon = con;
  }
};

// One session of the program: logged on in object mode, its connection in
// the object cache.
struct ObjectSession {
  StandinSession s{""};
  kgsmp *ctx = nullptr;
  uint8_t con = KODM_NOCONNECTION;
  // Logs on through the suite's listener, over loopback TCP.
  int open() {
    if (kpulon(s.e.env, s.e.err, &s.svc, "scott", 5, "tiger", 5, "standin", 7) != 0) return 1;
    s.stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
    auto *oenv = static_cast<vtuenv *>(s.e.env->objenv_kpdEnv);
    if (oenv == nullptr) return 5;
    ctx = oenv->pga_vtuenv;
    con = kodmgcn(ctx, s.svc);
    if (con == KODM_NOCONNECTION) return 6;
    return define() == 0 ? 0 : 7;
  }
  // The connection's system tables, as objects of this session's cache: a
  // table object holds its own id and the id of its objects' type. The
  // type descriptors the session defines go into them.
  void system_tables() {
    // kodtgei's table kinds, and the session's type each holds.
    static const uint32_t kinds[4][2] = {{1, 0}, {2, 2}, {3, 3}, {4, 1}};
    kotug *ug = kotugp(ctx);
    for (const auto &k : kinds) {
      Table &t = tables[k[0] - 1];
      t.rec.korfccon = con;
      t.rec.korfcrfp = t.ref;
      kodtgei(ctx, con, k[0], t.ref);
      const uint8_t *id = nullptr;
      korfpoid(t.ref, &id);
      const uint8_t *type = nullptr;
      korfpoid(ug->kotugpre[k[1]].kotugrc.korfcrfp, &type);
      auto *obj = static_cast<TableObject *>(koionew(ctx, con, nullptr, &ug->kotugpre[k[1]].kotugrc, nullptr, nullptr,
                                                     nullptr, nullptr, sizeof(TableObject), &t.rec, KOHD_SESSION,
                                                     KOHD_SESSION, "system table", 0, &t.rec, nullptr, 0));
      memcpy(obj->id, id, KOIDF_SIZE);
      memcpy(obj->type, type, KOIDF_SIZE);
      kocumd(ctx, obj);
    }
  }
  struct Table {
    uint8_t ref[KORFP_BUFFER] = {};
    korfc rec = {};
  } tables[4];
  // The session's type descriptors stay in its cache: the server keeps
  // no type descriptors (the library has no pickled form of them), so a
  // commit, which writes what is marked, must not find them marked, and
  // the cache must never let them go: the end of a transaction unpins
  // what was defined in it, and memory pressure frees unpinned objects to
  // be loaded again when needed, which these cannot be. They stay pinned
  // for the session.
  void keep_local(void *tdo) {
    korfc own = {};
    kocgor(ctx, tdo, &own, 0);
    (void)kocpin(ctx, &own, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_SESSION, KOC_LOCK_NONE, 0);
    void *tb = kocpin(ctx, static_cast<kottd *>(tdo)->kottdtb, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_SESSION,
                      KOC_LOCK_NONE, 0);
    korfc **attrs = static_cast<kottb *>(tb)->kottbatt;
    const uint32_t n = attrs != nullptr ? kolasiz(ctx, attrs) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      kocumd(ctx, kocpin(ctx, attrs[i], KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_SESSION, KOC_LOCK_NONE, 0));
    }
    kocumd(ctx, tb);
    kocumd(ctx, tdo);
  }
  void *create(const char *name, uint8_t which) {
    void *tdo = nullptr;
    const Id id('Y', which);
    kotpcty(ctx, "SCOTT", 5, name, static_cast<uint32_t>(strlen(name)), 0, id.b);
    kotcty(ctx, con, name, static_cast<uint32_t>(strlen(name)), "SCOTT", 5, KOTTC_OBJECT, 0, nullptr, 0, &tdo);
    return tdo;
  }
  void attribute(void *tdo, const char *name, kotts *ts) {
    kotaat(ctx, tdo, name, static_cast<uint32_t>(strlen(name)), ts, 1, nullptr);
  }
  void *collection(const char *name, uint8_t which, uint16_t kind, uint32_t bound, kotts *ts) {
    void *tdo = create(name, which);
    kotsnum(ctx, kNumber, 10, 0, ts);
    kotspa(ctx, tdo, 1, kind, bound, ts);
    kotadom(ctx, tdo, ts);
    return tdo;
  }
  // Defines the types in the session under their fixed ids: every
  // session knows them the same way.
  int32_t define() {
    kotts ts = {};
    const int32_t e = guarded(ctx, [&] {
      kotbeg(ctx, con);
      system_tables();
      void *inner = create("INNER", kInnerType);
      kotsnum(ctx, kNumber, 10, 0, &ts);
      attribute(inner, "A", &ts);
      void *nums = collection("NUMS", kNumsType, KOTTC_VARRAY, 5, &ts);
      void *numtab = collection("NUMTAB", kNumTabType, KOTTC_NTABLE, 0, &ts);
      void *pt = create("PT", kPtType);
      kotsnum(ctx, kNumber, 10, 0, &ts);
      attribute(pt, "N", &ts);
      kotsstr(ctx, kText, 40, 1, 0, &ts);
      attribute(pt, "T", &ts);
      kotssc(ctx, kDate, &ts);
      attribute(pt, "D", &ts);
      kotsab(ctx, inner, &ts);
      attribute(pt, "O", &ts);
      kotsab(ctx, nums, &ts);
      attribute(pt, "V", &ts);
      kotsab(ctx, numtab, &ts);
      attribute(pt, "NT", &ts);
      kotspa(ctx, pt, 0, KOTTC_REF, 0, &ts);
      attribute(pt, "R", &ts);
      kotsnum(ctx, kNumber, 10, 0, &ts);
      attribute(pt, "Z", &ts);
      void *tabtype = create("PT_TABLE$", kTableType);
      kotsnum(ctx, kNumber, 10, 0, &ts);
      attribute(tabtype, "X", &ts);
      kotend(ctx, con, 1, nullptr);
      for (void *tdo : {inner, nums, numtab, pt, tabtype}) keep_local(tdo);
      pt_type = pt;
      // A table's type has evolved past its first version: the data
      // manager reads a table's names only from such a type.
      static_cast<kottd *>(tabtype)->kottdivn = 2;
      table_object();
    });
    kotftyi(ctx, &ts);
    return e;
  }
  // A new PT in the table, under its own id.
  Pt *make(uint8_t which, PtNulls **nulls) { return make(Id('O', which), nulls); }
  Pt *make(const Id &id, PtNulls **nulls) {
    Ref type(con, Id('Y', kPtType), nullptr);
    Ref table(con, kTableId, nullptr);
    Ref ref(con, id, kTableId.b);
    void *obj = nullptr;
    void *ind = nullptr;
    if (guarded(ctx, [&] {
          obj = koionew(ctx, con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 0, &table.rec, KOHD_SESSION,
                        KOHD_TRANSACTION, "pt", 0, &ref.rec, &ind, 0);
        }) != 0)
      return nullptr;
    *nulls = static_cast<PtNulls *>(ind);
    return static_cast<Pt *>(obj);
  }
  // Pins a PT by its REF; null when the pin fails.
  Pt *pin(uint8_t which, uint32_t lock = KOC_LOCK_NONE) {
    Ref ref(con, Id('O', which), kTableId.b);
    void *obj = nullptr;
    if (JQVObjectPin(s.e.env, s.e.err, &ref.rec, nullptr, JQV_PIN_LATEST, KOHD_TRANSACTION, lock, &obj) != 0)
      return nullptr;
    return static_cast<Pt *>(obj);
  }
  void *pt_type = nullptr;  // PT's descriptor, pinned for the session
  // The table of the PT objects, SCOTT.PT_TAB, an object of this
  // session's cache like the system tables.
  void table_object() {
    Ref type(con, Id('Y', kTableType), nullptr);
    Ref table(con, kTableId, nullptr);
    auto *obj = static_cast<TableObject *>(koionew(ctx, con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr,
                                                   sizeof(TableObject), &table.rec, KOHD_SESSION, KOHD_SESSION,
                                                   "table", 0, &table.rec, nullptr, 0));
    memcpy(obj->id, kTableId.b, KOIDF_SIZE);
    memcpy(obj->type, Id('Y', kPtType).b, KOIDF_SIZE);
    obj->schema = schema_attr;
    obj->name = name_attr;
    kocumd(ctx, obj);
  }
  // The table's name attributes: a 4-byte length and the text.
  uint8_t schema_attr[9] = {5, 0, 0, 0, 'S', 'C', 'O', 'T', 'T'};
  uint8_t name_attr[10] = {6, 0, 0, 0, 'P', 'T', '_', 'T', 'A', 'B'};
};

int32_t set_number(kpdErr *err, JQVNumber *n, int32_t v) {
  return JQVNumberFromInt(err, &v, sizeof v, JQV_NUMBER_SIGNED, n);
}

int32_t get_number(kpdErr *err, const JQVNumber *n) {
  int32_t v = -1;
  return JQVNumberToInt(err, n, sizeof v, JQV_NUMBER_SIGNED, &v) == 0 ? v : -1;
}

bool text_is(kpdEnv *env, const JQVString *s, const char *want) {
  return s != nullptr && JQVStringSize(env, s) == strlen(want) && memcmp(JQVStringPtr(env, s), want, strlen(want)) == 0;
}

// Fills a PT: number, text, date, the embedded object, two collections of
// numbers, a REF (to itself) and Z left null.
int fill(ObjectSession &o, Pt *p, PtNulls *nulls, uint8_t which, int32_t base) {
  kpdEnv *env = o.s.e.env;
  kpdErr *err = o.s.e.err;
  SI_CHECK(set_number(err, &p->n, base) == 0, 101);
  SI_CHECK(JQVStringAssignText(env, err, "object text", 11, &p->t) == 0, 102);
  p->d = JQVDate{2026, 12, 17, {22, 30, 15}};
  SI_CHECK(set_number(err, &p->o.a, base + 1) == 0, 103);
  for (int32_t i = 0; i < 3; ++i) {
    JQVNumber v{};
    const int16_t ind = 0;
    SI_CHECK(set_number(err, &v, base + 10 + i) == 0, 104);
    SI_CHECK(JQVCollAppend(env, err, &v, &ind, p->v) == 0, 105);
    SI_CHECK(set_number(err, &v, base + 20 + i) == 0, 106);
    SI_CHECK(JQVCollAppend(env, err, &v, &ind, p->nt) == 0, 107);
  }
  Ref self(o.con, Id('O', which), kTableId.b);
  SI_CHECK(JQVRefAssign(env, err, &self.rec, &p->r) == 0, 108);
  nulls->self = nulls->n = nulls->t = nulls->d = nulls->o.self = nulls->o.a = nulls->v = nulls->nt = nulls->r = 0;
  nulls->z = -1;
  return 0;
}

// Checks a PT read back against what fill wrote.
int same(ObjectSession &o, Pt *p, uint8_t which, int32_t base) {
  kpdEnv *env = o.s.e.env;
  kpdErr *err = o.s.e.err;
  SI_CHECK(p != nullptr, 200);
  SI_CHECK(get_number(err, &p->n) == base, 201);
  SI_CHECK(text_is(env, p->t, "object text"), 202);
  SI_CHECK(p->d.JQVDateYYYY == 2026 && p->d.JQVDateMM == 12 && p->d.JQVDateDD == 17, 203);
  SI_CHECK(p->d.JQVDateTime.JQVTimeHH == 22 && p->d.JQVDateTime.JQVTimeMI == 30 && p->d.JQVDateTime.JQVTimeSS == 15,
           204);
  SI_CHECK(get_number(err, &p->o.a) == base + 1, 205);
  JQVColl *colls[2] = {p->v, p->nt};
  for (int c = 0; c < 2; ++c) {
    int32_t size = -1;
    SI_CHECK(JQVCollSize(env, err, colls[c], &size) == 0 && size == 3, 206 + c);
    for (int32_t i = 0; i < 3; ++i) {
      int32_t exists = 0;
      void *elem = nullptr;
      void *ind = nullptr;
      SI_CHECK(JQVCollGetElem(env, err, colls[c], i, &exists, &elem, &ind) == 0 && exists != 0, 208 + c);
      SI_CHECK(get_number(err, static_cast<JQVNumber *>(elem)) == base + 10 * (c + 1) + i, 210 + c);
    }
  }
  Ref self(o.con, Id('O', which), kTableId.b);
  SI_CHECK(p->r != nullptr && JQVRefIsEqual(env, p->r, &self.rec) != 0, 212);
  void *ind = nullptr;
  SI_CHECK(JQVObjectGetInd(env, err, p, &ind) == 0 && ind != nullptr, 213);
  const auto *nulls = static_cast<const PtNulls *>(ind);
  SI_CHECK(nulls->self == 0 && nulls->n == 0 && nulls->t == 0 && nulls->o.a == 0 && nulls->r == 0, 214);
  SI_CHECK(nulls->z == -1, 215);
  return 0;
}

// Makes, fills, marks and flushes objects first to last, then commits: 0
// or the check that failed.
int seed(ObjectSession &o, uint8_t first, uint8_t last) {
  for (uint8_t which = first; which <= last; ++which) {
    PtNulls *nulls = nullptr;
    Pt *p = o.make(which, &nulls);
    SI_CHECK(p != nullptr && nulls != nullptr, 10);
    if (const int rc = fill(o, p, nulls, which, 1000 * which); rc != 0) return rc;
    SI_CHECK(JQVObjectMarkUpdate(o.s.e.env, o.s.e.err, p) == 0, 11);
    SI_CHECK(JQVObjectFlush(o.s.e.env, o.s.e.err, p) == 0, 12);
  }
  SI_CHECK(kputxcmt(o.s.svc, o.s.e.err, 0) == 0, 15);
  return 0;
}

TEST_F(StandinObjects, ObjectsFlushedAndCommittedArePinnedByRefInTheNextSession) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              {
                ObjectSession one;
                if (const int rc = one.open(); rc != 0) return rc;
                if (const int rc = seed(one, 1, 3); rc != 0) return rc;
              }
              ObjectSession two;
              if (const int rc = two.open(); rc != 0) return 20 + rc;
              for (uint8_t which = 1; which <= 3; ++which) {
                if (const int rc = same(two, two.pin(which), which, 1000 * which); rc != 0) return rc;
              }
              return 0;
            }));
}

// A session goes on making objects of its types after a commit and after
// a cache flush. The cache is kept as small as it goes, so every object
// not pinned is let go at the next allocation (from the first commit on):
// the types the session defined must still be there (the server never
// had them), and the objects it let go are loaded again from the server.
TEST_F(StandinObjects, ASessionMakesObjectsAgainAfterACommitAndACacheFlush) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              {
                ObjectSession one;
                if (const int rc = one.open(); rc != 0) return rc;
                kpdEnv *env = one.s.e.env;
                kpdErr *err = one.s.e.err;
                if (const int rc = seed(one, 51, 52); rc != 0) return rc;
                uint32_t smallest = 1;
                SI_CHECK(kpusattr(env, KPU_HTYPE_ENV, &smallest, sizeof smallest, 34, err) == 0, 91);
                // Marked only: the cache flush writes them.
                for (uint8_t which = 53; which <= 54; ++which) {
                  PtNulls *nulls = nullptr;
                  Pt *p = one.make(which, &nulls);
                  SI_CHECK(p != nullptr && nulls != nullptr, 92);
                  if (const int rc = fill(one, p, nulls, which, 1000 * which); rc != 0) return 100 + rc;
                  SI_CHECK(JQVObjectMarkUpdate(env, err, p) == 0, 93);
                }
                SI_CHECK(JQVCacheFlush(env, err, one.s.svc, nullptr, nullptr, nullptr) == 0, 94);
                SI_CHECK(kputxcmt(one.s.svc, err, 0) == 0, 95);
                if (const int rc = seed(one, 55, 56); rc != 0) return 200 + rc;
                // What the session wrote before is loaded again within it.
                if (const int rc = same(one, one.pin(51), 51, 51000); rc != 0) return 300 + rc;
              }
              ObjectSession two;
              if (const int rc = two.open(); rc != 0) return 20 + rc;
              for (uint8_t which = 51; which <= 56; ++which) {
                if (const int rc = same(two, two.pin(which), which, 1000 * which); rc != 0) return 400 + rc;
              }
              return 0;
            }));
}

// The flushed objects' list has no end mark, and a packet of the call may
// end exactly where an object ends with more objects behind it. At the
// default session data unit (2048 bytes, 2038 of data a packet) the end of
// the first packet falls, as the first object's text grows a byte at a
// time, on the end of the second object (at length 1146) and of the first
// (at 1582); the windows hold a few lengths to each side. At length 711
// the message itself ends with its first packet, which the server tells
// apart only by waiting a moment for more. Each flush is one commit of
// three objects, in a session of its own. Every object arrives, and each
// session goes on answering.
TEST_F(StandinObjects, AFlushWhosePacketEndsWhereAnObjectEndsArrivesWhole) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              constexpr int kPerFlush = 3;
              constexpr uint32_t kWindows[][2] = {{711, 711}, {1143, 1149}, {1579, 1585}};
              int32_t flushed = 0;
              for (const auto &w : kWindows) {
                for (uint32_t length = w[0]; length <= w[1]; ++length) {
                  ObjectSession o;
                  if (const int rc = o.open(); rc != 0) return rc;
                  kpdEnv *env = o.s.e.env;
                  kpdErr *err = o.s.e.err;
                  const std::string text(length, 'x');
                  for (int k = 0; k < kPerFlush; ++k) {
                    Id id('S', static_cast<uint8_t>(k));
                    id.b[13] = static_cast<uint8_t>(length >> 8);
                    id.b[14] = static_cast<uint8_t>(length);
                    PtNulls *nulls = nullptr;
                    Pt *p = o.make(id, &nulls);
                    SI_CHECK(p != nullptr && nulls != nullptr, 10);
                    if (const int rc = fill(o, p, nulls, 1, 1000); rc != 0) return rc;
                    const uint32_t n = k == 0 ? length : 1;
                    SI_CHECK(JQVStringAssignText(env, err, text.data(), n, &p->t) == 0, 11);
                    SI_CHECK(JQVObjectMarkUpdate(env, err, p) == 0, 12);
                  }
                  // The commit writes the marked objects in one call.
                  SI_CHECK(kputxcmt(o.s.svc, err, 0) == 0, 13);
                  // A server that read the rest of the list as a call of
                  // its own would answer this one out of step.
                  SI_CHECK(kputxcmt(o.s.svc, err, 0) == 0, 14);
                  flushed += kPerFlush;
                }
              }
              ObjectSession o;
              if (const int rc = o.open(); rc != 0) return 20 + rc;
              kpdErr *err = o.s.e.err;
              int32_t count = -1;
              SI_CHECK(callif::prepare(o.s.stm, err,
                                       "SELECT count(*) FROM standin_objects WHERE oid >= x'53' AND oid < x'54'") == 0,
                       30);
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(o.s.stm, &d, err, 1, &count, sizeof count, 3, nullptr, nullptr, nullptr, 0) == 0, 31);
              SI_CHECK(kpuexec(o.s.svc, o.s.stm, err, 1, 0, nullptr, nullptr, 0) == 0, 32);
              SI_CHECK(count == flushed, 33);
              return 0;
            }));
}

// A later session locks one object, changes one and deletes one and
// commits; a change it rolls back is gone. The session after it sees the
// committed state.
TEST_F(StandinObjects, UpdatesDeletesAndLocksOfALaterSessionReachTheNextOne) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              {
                ObjectSession one;
                if (const int rc = one.open(); rc != 0) return rc;
                if (const int rc = seed(one, 11, 14); rc != 0) return rc;
              }
              {
                ObjectSession two;
                if (const int rc = two.open(); rc != 0) return 20 + rc;
                kpdEnv *env = two.s.e.env;
                kpdErr *err = two.s.e.err;
                Pt *locked = two.pin(11, KOC_LOCK_X);
                SI_CHECK(locked != nullptr, 30);
                int32_t is = 0;
                SI_CHECK(JQVObjectIsLocked(env, err, locked, &is) == 0 && is == 1, 31);
                Pt *changed = two.pin(12);
                SI_CHECK(changed != nullptr, 32);
                SI_CHECK(set_number(err, &changed->n, 7777) == 0, 33);
                SI_CHECK(JQVStringAssignText(env, err, "changed", 7, &changed->t) == 0, 34);
                SI_CHECK(JQVObjectMarkUpdate(env, err, changed) == 0 && JQVObjectFlush(env, err, changed) == 0, 35);
                Pt *gone = two.pin(13);
                SI_CHECK(gone != nullptr, 36);
                SI_CHECK(JQVObjectMarkDelete(env, err, gone) == 0 && JQVObjectFlush(env, err, gone) == 0, 37);
                SI_CHECK(kputxcmt(two.s.svc, err, 0) == 0, 38);
                Pt *undone = two.pin(14);
                SI_CHECK(undone != nullptr && set_number(err, &undone->n, 1) == 0, 39);
                SI_CHECK(JQVObjectMarkUpdate(env, err, undone) == 0 && JQVObjectFlush(env, err, undone) == 0, 40);
                SI_CHECK(kputxabt(two.s.svc, err) == 0, 41);
              }
              ObjectSession three;
              if (const int rc = three.open(); rc != 0) return 50 + rc;
              if (const int rc = same(three, three.pin(11), 11, 11000); rc != 0) return rc;
              if (const int rc = same(three, three.pin(14), 14, 14000); rc != 0) return rc;
              // The schema and table name of a persistent object loaded
              // from the server.
              char name[40] = {};
              uint32_t size = sizeof name;
              SI_CHECK(JQVObjectGetProperty(three.s.e.env, three.s.e.err, three.pin(11), 2, name, &size) == 0, 66);
              SI_CHECK(std::string(name, size) == "SCOTT", 67);
              size = sizeof name;
              SI_CHECK(JQVObjectGetProperty(three.s.e.env, three.s.e.err, three.pin(11), 3, name, &size) == 0, 68);
              SI_CHECK(std::string(name, size) == "PT_TAB", 69);
              Pt *changed = three.pin(12);
              SI_CHECK(changed != nullptr && get_number(three.s.e.err, &changed->n) == 7777, 60);
              SI_CHECK(text_is(three.s.e.env, changed->t, "changed"), 61);
              SI_CHECK(get_number(three.s.e.err, &changed->o.a) == 12001, 62);
              SI_CHECK(three.pin(13) == nullptr, 63);
              // The server's failure reaches the program with the server's
              // text under the data manager's number.
              std::string text;
              SI_CHECK(callif::handle_error(three.s.e.err, &text) == 19599, 64);
              SI_CHECK(text.find("JQV-21700") != std::string::npos, 65);
              return 0;
            }));
}

// A lock on an object lasts until the end of the transaction that took
// it: another session that locks the same object, or changes anything of
// the file, waits for that end as for a locked row and, still locked after
// the lock wait, fails with 54 having changed nothing. Once the holder
// commits, the other session locks it. A rollback ends a lock too.
TEST_F(StandinObjectLocks, AnObjectLockHoldsOtherSessionsOffUntilItsTransactionEnds) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              {
                ObjectSession seeder;
                if (const int rc = seeder.open(); rc != 0) return rc;
                if (const int rc = seed(seeder, 61, 62); rc != 0) return rc;
              }
              ObjectSession one, two;
              if (const int rc = one.open(); rc != 0) return 10 + rc;
              if (const int rc = two.open(); rc != 0) return 20 + rc;
              kpdEnv *env = one.s.e.env;
              SI_CHECK(one.pin(61, KOC_LOCK_X) != nullptr, 30);
              // The other session: the same object waits, then 54.
              const time_t before = time(nullptr);
              SI_CHECK(two.pin(61, KOC_LOCK_X) == nullptr, 31);
              std::string text;
              const int32_t code = callif::handle_error(two.s.e.err, &text);
              if (text.find("00054") == std::string::npos) {
                fprintf(stderr, "second lock: %d %s\n", code, text.c_str());
                return 32;
              }
              SI_CHECK(time(nullptr) - before >= 1, 33);
              // A change of its own waits for the same transaction.
              SI_CHECK(two.s.run("UPDATE standin_objects SET image = image WHERE 0 = 1") != 0, 34);
              // The holder reads on, and its commit ends the lock.
              SI_CHECK(one.pin(62) != nullptr, 35);
              SI_CHECK(kputxcmt(one.s.svc, one.s.e.err, 0) == 0, 36);
              Pt *mine = two.pin(61, KOC_LOCK_X);
              SI_CHECK(mine != nullptr, 37);
              int32_t is = 0;
              SI_CHECK(JQVObjectIsLocked(two.s.e.env, two.s.e.err, mine, &is) == 0 && is == 1, 38);
              // Now the first session waits; the second's rollback frees it.
              SI_CHECK(one.pin(62, KOC_LOCK_X) == nullptr, 39);
              SI_CHECK(kputxabt(two.s.svc, two.s.e.err) == 0, 40);
              SI_CHECK(one.pin(62, KOC_LOCK_X) != nullptr, 41);
              SI_CHECK(kputxcmt(one.s.svc, one.s.e.err, 0) == 0, 42);
              (void)env;
              return 0;
            }));
}

// A request of the data manager to the server, on a load list.
struct Request {
  kocls entry = {};
  kodll list = {};
  kodcx cx = {};
  koudrq rq = {};
  Request(kgsmp *ctx, uint8_t con, uint32_t op) {
    list = {&entry, 1, 0};
    cx.kodcxctx = ctx;
    cx.kodcxcon = con;
    cx.kodcxlst = &list;
    rq.koudrqcx = &cx;
    rq.koudrqop = op;
  }
};

std::string hex(const uint8_t *b, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

// The server's answers to the data manager's other requests: batches of
// new ids that never repeat, the REFs of the system tables by kind, its
// format descriptor, and the REFs of the names its file holds.
TEST_F(StandinObjects, TheServerAnswersIdsSystemTablesFormatAndNames) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              ObjectSession o;
              if (const int rc = o.open(); rc != 0) return rc;
              uint8_t first[2][KORFP_BUFFER] = {};
              for (int i = 0; i < 2; ++i) {
                Request r(o.ctx, o.con, KOUD_OP_NEWIDS);
                r.rq.koudrqarg.ids.count = KOUD_BATCH;
                r.rq.koudrqarg.ids.ref = first[i];
                SI_CHECK(kpukod(o.s.svc, &r.rq) == 0, 10 + i);
                SI_CHECK(r.rq.koudrqarg.ids.count == KOUD_BATCH, 12 + i);
              }
              // The second batch starts where the first ends.
              uint64_t low[2] = {};
              for (int i = 0; i < 2; ++i)
                for (int b = 8; b < 16; ++b) low[i] = low[i] << 8 | first[i][b];
              SI_CHECK(memcmp(first[0], first[1], 8) == 0 && low[1] == low[0] + KOUD_BATCH, 14);
              for (uint16_t kind = 1; kind <= 4; ++kind) {
                uint8_t ref[KORFP_BUFFER] = {};
                Request r(o.ctx, o.con, KOUD_OP_GETREF);
                r.rq.koudrqarg.getref.kind = kind;
                r.rq.koudrqarg.getref.ref = ref;
                SI_CHECK(kpukod(o.s.svc, &r.rq) == 0 && ref[15] == kind, 20 + kind);
              }
              {
                uint8_t ref[KORFP_BUFFER] = {};
                Request r(o.ctx, o.con, KOUD_OP_GETREF);
                r.rq.koudrqarg.getref.kind = 9;
                r.rq.koudrqarg.getref.ref = ref;
                SI_CHECK(kpukod(o.s.svc, &r.rq) != 0, 25);
              }
              kopfdo fdo[KOPF_LEN] = {};
              Request f(o.ctx, o.con, KOUD_OP_FORMAT);
              f.rq.koudrqarg.format = fdo;
              SI_CHECK(kpukod(o.s.svc, &f.rq) == 0 && memcmp(fdo, ttcpeer_fdo, KOPF_LEN) == 0, 30);
              // A name the file holds gives its REF; another none.
              Ref table(o.con, kTableId, nullptr);
              const std::string insert = "INSERT INTO standin_object_names VALUES (1, 'SCOTT', 'PT_TAB', x'" +
                                         hex(table.body, korfplen(table.body)) + "')";
              SI_CHECK(o.s.run(insert.c_str()) == 0, 31);
              const char *names[2] = {"PT_TAB", "NOT_THERE"};
              for (int i = 0; i < 2; ++i) {
                konam n = {};
                n.konamnsp = 1;
                n.konamscl = 5;
                memcpy(n.konamsch, "SCOTT", 5);
                n.konamlen = static_cast<uint8_t>(strlen(names[i]));
                memcpy(n.konamtxt, names[i], n.konamlen);
                uint8_t found[KORFP_BUFFER] = {};
                Request r(o.ctx, o.con, KOUD_OP_NAMES);
                r.entry.koclsnam = &n;
                r.entry.koclsprf = found;
                SI_CHECK(kpukod(o.s.svc, &r.rq) == 0, 32 + i);
                const bool same_ref = memcmp(found, table.body, korfplen(table.body)) == 0;
                SI_CHECK(i == 0 ? same_ref : found[0] == 0 && found[1] == 0, 34 + i);
              }
              return 0;
            }));
}

// A query of the object table defines its image column as an object of
// the type's descriptor: the row arrives as a PT, whole.
TEST_F(StandinObjects, AQueryDefinesAnObjectColumnWithItsTypeDescriptor) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              {
                ObjectSession one;
                if (const int rc = one.open(); rc != 0) return rc;
                if (const int rc = seed(one, 31, 31); rc != 0) return rc;
              }
              ObjectSession o;
              if (const int rc = o.open(); rc != 0) return 20 + rc;
              kpdErr *err = o.s.e.err;
              const std::string sql = "SELECT image FROM standin_objects WHERE oid = x'" + hex(Id('O', 31).b, KOIDF_SIZE) + "'";
              SI_CHECK(callif::prepare(o.s.stm, err, sql.c_str()) == 0, 30);
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(o.s.stm, &d, err, 1, nullptr, 0, 108, nullptr, nullptr, nullptr, 0) == 0, 31);
              void *obj = nullptr;
              void *ind = nullptr;
              uint32_t size = 0, indsize = 0;
              SI_CHECK(kpudndt(d, err, o.pt_type, &obj, &size, &ind, &indsize) == 0, 32);
              SI_CHECK(kpuexec(o.s.svc, o.s.stm, err, 1, 0, nullptr, nullptr, 0) == 0, 33);
              SI_CHECK(obj != nullptr && ind != nullptr, 34);
              return same(o, static_cast<Pt *>(obj), 31, 31000);
            }));
}

// An object bound with its type descriptor (through the cursor calls on
// the session's connection) goes into a column as its image; defined the
// same way in a query, it comes back whole.
TEST_F(StandinObjects, AnObjectBoundWithItsTypeDescriptorIsQueriedBack) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              ObjectSession o;
              if (const int rc = o.open(); rc != 0) return rc;
              kpdErr *err = o.s.e.err;
              SI_CHECK(o.s.run("CREATE TABLE pt_values(id INTEGER, o BLOB)") == 0, 10);
              PtNulls *nulls = nullptr;
              Pt *p = o.make(41, &nulls);
              SI_CHECK(p != nullptr, 11);
              if (const int rc = fill(o, p, nulls, 41, 41000); rc != 0) return rc;
              hstdef *hst = &o.s.svc->Server_kpdSvc->Hst_kpdSrv;
              int32_t c = 0;
              SI_CHECK(upiopn(hst, &c, -1) == 0, 12);
              const char insert[] = "INSERT INTO pt_values VALUES (1, :1)";
              SI_CHECK(upiosd(hst, c, insert, -1, 2, 1) == 0, 13);
              SI_CHECK(upibrn(hst, c, 1, nullptr, 0, 108, nullptr, nullptr, 0, 0) == 0, 14);
              void *obj = p;
              void *ind = nulls;
              uint32_t size = 0, indsize = 0;
              SI_CHECK(upibadt(hst, c, 1, o.pt_type, &obj, &size, &ind, &indsize) == 0, 15);
              SI_CHECK(upiexe(hst, c) == 0, 16);
              SI_CHECK(upicls(hst, c) == 0, 17);
              SI_CHECK(callif::prepare(o.s.stm, err, "SELECT o FROM pt_values WHERE id = 1") == 0, 30);
              kpdDfn *d = nullptr;
              SI_CHECK(kpudfn(o.s.stm, &d, err, 1, nullptr, 0, 108, nullptr, nullptr, nullptr, 0) == 0, 31);
              void *back = nullptr;
              void *back_ind = nullptr;
              SI_CHECK(kpudndt(d, err, o.pt_type, &back, &size, &back_ind, &indsize) == 0, 32);
              SI_CHECK(kpuexec(o.s.svc, o.s.stm, err, 1, 0, nullptr, nullptr, 0) == 0, 33);
              return same(o, static_cast<Pt *>(back), 41, 41000);
            }));
}

// Reads a describe attribute (0 when the read fails).
template <typename T>
T attribute_of(void *prm, uint32_t a, kpdErr *err) {
  T v{};
  if (kpugattr(prm, KPU_DTYPE_PARAM, &v, nullptr, a, err) != 0) return T{};
  return v;
}

// The name of the attribute at a position of a type's attribute list.
std::string attribute_name(void *list, uint32_t pos, kpdErr *err) {
  void *a = nullptr;
  if (kpugparm(list, KPU_DTYPE_PARAM, err, &a, pos) != 0) return "";
  const char *name = nullptr;
  uint32_t len = 0;
  if (kpugattr(a, KPU_DTYPE_PARAM, &name, &len, 4, err) != 0 || name == nullptr) return "";
  // A type's names come with their terminating zero, counted in the size.
  return std::string(name, len > 0 && name[len - 1] == '\0' ? len - 1 : len);
}

// A type the server knows by name is described by name: its root holds the
// type's REF, and its attributes are read from the session's type. A type
// is described by its REF the same way; a name the server does not know
// is refused.
TEST_F(StandinTypes, ATypeIsDescribedByNameAndByRef) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              ObjectSession o;
              if (const int rc = o.open(); rc != 0) return rc;
              kpdErr *err = o.s.e.err;
              Ref type(o.con, Id('Y', kPtType), nullptr);
              const std::string insert = "INSERT INTO standin_object_names VALUES (1, 'SCOTT', 'PT', x'" +
                                         hex(type.body, korfplen(type.body)) + "')";
              // The session's first object call (a system table's REF, as
              // the types were defined) made the server's names table.
              SI_CHECK(o.s.run(insert.c_str()) == 0, 10);
              auto *dsc = o.s.e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
              const struct {
                const void *what;
                uint32_t len;
                uint32_t how;
              } ways[] = {{"PT", 2, KPUDS_OBJ_NAME}, {"SCOTT.PT", 8, KPUDS_OBJ_NAME}, {&type.rec, 0, KPUDS_OBJ_REF}};
              int code = 20;
              for (const auto &w : ways) {
                SI_CHECK(kpudsany(o.s.svc, w.what, w.len, 0, dsc, err, w.how, KPCDS_TYPE) == 0, code + 1);
                void *root = nullptr;
                SI_CHECK(kpugattr(dsc, KPU_HTYPE_DESCRIBE, &root, nullptr, 124, err) == 0, code + 2);
                SI_CHECK(attribute_of<uint16_t>(root, 228, err) == 8, code + 3);
                void *list = attribute_of<void *>(root, 229, err);
                SI_CHECK(list != nullptr, code + 4);
                SI_CHECK(attribute_name(list, 1, err) == "N" && attribute_name(list, 8, err) == "Z", code + 5);
                code += 10;
              }
              SI_CHECK(kpudsany(o.s.svc, "NOT_A_TYPE", 10, 0, dsc, err, KPUDS_OBJ_NAME, KPCDS_TYPE) != 0, 60);
              SI_CHECK(callif::handle_error(err) == 4043, 61);
              return 0;
            }));
}

}  // namespace
}  // namespace standinobjects
