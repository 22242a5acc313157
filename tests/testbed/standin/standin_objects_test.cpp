// Objects against the stand-in server over TCP: a program in object mode
// defines its types in its session, makes persistent objects in its cache,
// flushes them and commits; a later session pins them by REF and reads
// them back as they were written. Every client runs in a child process
// under an alarm, against a server the client bequeaths itself.
#include <gtest/gtest.h>
#include <string.h>

#include "callif/handles/handles.h"
#include "callif/standin_session.h"
#include "callif/transactions/transactions.h"
#include "kernel/errors/kernel_errors.h"
#include "morvex/object_calls.h"
#include "objects/cache/object_cache.h"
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

namespace standinobjects {
namespace {

using callif::StandinSession;
using standintest::in_child;
using StandinObjects = standintest::StandinSuite;

constexpr uint16_t kNumber = 2, kText = 9;

// The ids the program gives its type and its objects, the same in every
// session; the table's id goes into each object's REF.
const uint8_t kTypeId[KOIDF_SIZE] = {'T', 'Y', 'P', 'E', 'P', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const uint8_t kTableId[KOIDF_SIZE] = {'T', 'A', 'B', 'L', 'E', 'P', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 1};

// A table object as the data manager reads it.
struct TableObject {
  uint8_t id[KOIDF_SIZE];
  uint8_t type[KOIDF_SIZE];
  const uint8_t *schema;
  const uint8_t *name;
};

// The local layout of the type PT(N NUMBER, T VARCHAR2(40)).
struct Pt {
  JQVNumber n;
  JQVString *t;
};
struct PtNulls {
  int16_t self, n, t;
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
  Ref(uint8_t con, const uint8_t *id, const uint8_t *table) {
    kokrfpini(body, id, 0, 0, table, nullptr, 0);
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
  int open() {
    if (const int rc = s.open(0); rc != 0) return rc;
    auto *oenv = static_cast<vtuenv *>(s.e.env->objenv_kpdEnv);
    if (oenv == nullptr) return 5;
    ctx = oenv->pga_vtuenv;
    con = kodmgcn(ctx, s.svc);
    return con == KODM_NOCONNECTION ? 6 : 0;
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
  // commit, which writes what is marked, must not find them marked.
  void keep_local(void *tdo, std::initializer_list<void *> attributes) {
    for (void *a : attributes) kocumd(ctx, a);
    void *tb = kocpin(ctx, static_cast<kottd *>(tdo)->kottdtb, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION,
                      KOC_LOCK_NONE, 0);
    kocumd(ctx, tb);
    kocunp(ctx, tb, 0);
    kocumd(ctx, tdo);
  }
  // Defines PT in the session under its fixed id: every session knows the
  // type the same way.
  int32_t define() {
    kotts ts = {};
    const int32_t e = guarded(ctx, [&] {
      void *tdo = nullptr;
      void *n = nullptr;
      void *t = nullptr;
      kotbeg(ctx, con);
      system_tables();
      kotpcty(ctx, "SCOTT", 5, "PT", 2, 0, kTypeId);
      kotcty(ctx, con, "PT", 2, "SCOTT", 5, KOTTC_OBJECT, 0, nullptr, 0, &tdo);
      kotsnum(ctx, kNumber, 10, 0, &ts);
      kotaat(ctx, tdo, "N", 1, &ts, 1, &n);
      kotsstr(ctx, kText, 40, 1, 0, &ts);
      kotaat(ctx, tdo, "T", 1, &ts, 1, &t);
      kotend(ctx, con, 1, nullptr);
      keep_local(tdo, {n, t});
    });
    kotftyi(ctx, &ts);
    return e;
  }
};

int32_t set_number(kpdErr *err, JQVNumber *n, int32_t v) { return JQVNumberFromInt(err, &v, sizeof v, JQV_NUMBER_SIGNED, n); }

int32_t get_number(kpdErr *err, const JQVNumber *n) {
  int32_t v = -1;
  return JQVNumberToInt(err, n, sizeof v, JQV_NUMBER_SIGNED, &v) == 0 ? v : -1;
}

bool text_is(kpdEnv *env, const JQVString *s, const char *want) {
  return s != nullptr && JQVStringSize(env, s) == strlen(want) && memcmp(JQVStringPtr(env, s), want, strlen(want)) == 0;
}

TEST_F(StandinObjects, AnObjectFlushedAndCommittedIsPinnedByRefInTheNextSession) {
  EXPECT_EQ(0, in_child(*home, [] {
              SI_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0, 90);
              const uint8_t oid[KOIDF_SIZE] = {'O', 'B', 'J', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
              {
                ObjectSession one;
                if (const int rc = one.open(); rc != 0) return rc;
                SI_CHECK(one.define() == 0, 10);
                Ref type(one.con, kTypeId, nullptr);
                Ref table(one.con, kTableId, nullptr);
                Ref ref(one.con, oid, kTableId);
                void *obj = nullptr;
                void *nulls = nullptr;
                kgsmp *ctx = one.ctx;
                SI_CHECK(guarded(ctx, [&] {
                           obj = koionew(ctx, one.con, nullptr, &type.rec, nullptr, nullptr, nullptr, nullptr, 0,
                                         &table.rec, KOHD_SESSION, KOHD_TRANSACTION, "pt", 0, &ref.rec, &nulls, 0);
                         }) == 0,
                         11);
                auto *pt = static_cast<Pt *>(obj);
                SI_CHECK(set_number(one.s.e.err, &pt->n, 4711) == 0, 12);
                SI_CHECK(JQVStringAssignText(one.s.e.env, one.s.e.err, "first", 5, &pt->t) == 0, 13);
                SI_CHECK(guarded(ctx, [&] { kocfls(ctx, obj); }) == 0, 14);
SI_CHECK(kputxcmt(one.s.svc, one.s.e.err, 0) == 0, 15);
              }
              ObjectSession two;
              if (const int rc = two.open(); rc != 0) return 20 + rc;
              SI_CHECK(two.define() == 0, 30);
              Ref ref(two.con, oid, kTableId);
              void *obj = nullptr;
              kgsmp *ctx = two.ctx;
              SI_CHECK(guarded(ctx, [&] {
                         obj = kocpin(ctx, &ref.rec, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION, KOC_LOCK_NONE, 0);
                       }) == 0,
                       31);
              const auto *pt = static_cast<const Pt *>(obj);
              SI_CHECK(get_number(two.s.e.err, &pt->n) == 4711, 32);
              SI_CHECK(text_is(two.s.e.env, pt->t, "first"), 33);
              return 0;
            }));
}

}  // namespace
}  // namespace standinobjects
