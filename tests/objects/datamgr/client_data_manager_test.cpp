// The client data manager "TUMBIX" against a test server call that serves
// its requests from the fake store: new object ids in batches, loads and
// look-ups by name, server failures with and without the server's text,
// the local operations and the headers the two-task layer sends.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datamgr/client_data_manager.h"
#include "objects/datamgr/datamgr_internal.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"
#include "objects/types/type_records.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::FakeStore;
using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

// The service context: a server over the fake store.
struct Server {
  kgsmp* ctx = nullptr;
  FakeStore store;
  std::vector<uint32_t> ops;       // the operations asked, in order
  int32_t fail = 0;                // the next call returns this
  std::string text;                // with this host error text
  uint32_t pos = 0;
  uint32_t batch = KOUD_BATCH;     // ids a batch gives
  uint8_t next_base = 0x10;        // first byte of the next batch's base id
  int32_t inner = -2;              // what a nested call met (the busy test)
  bool nest = false;
};

// The handle interface's server call as a test gives it: serves the
// request and answers with a status, never unwinding into the caller.
int32_t test_kpukod(void* svc, koudrq* rq) {
  auto* s = static_cast<Server*>(svc);
  s->ops.push_back(rq->koudrqop);
  if (s->fail != 0) {
    const int32_t rc = s->fail;
    s->fail = 0;
    return rc;
  }
  s->text.clear();
  kgsmp* ctx = s->ctx;
  kodcx* cx = rq->koudrqcx;
  return protect(ctx, [&] {
    switch (rq->koudrqop) {
      case KOUD_OP_NEWIDS: {
        EXPECT_EQ(rq->koudrqarg.ids.count, uint32_t{KOUD_BATCH});
        uint8_t base[KOIDF_SIZE] = {};
        base[0] = s->next_base++;
        base[15] = 0xFE;  // the batch's increments carry into byte 14
        memcpy(rq->koudrqarg.ids.ref, base, sizeof base);
        rq->koudrqarg.ids.count = s->batch;
        break;
      }
      case KOUD_OP_NAMES:
        objtest::fake_names(cx, &s->store);
        break;
      case KOUD_OP_LOAD:
        if (s->nest) {
          s->nest = false;
          s->inner = static_cast<int32_t>(internal_code(ctx, [&] { kodclod(ctx, cx->kodcxcon, nullptr, 0); }));
        }
        objtest::fake_load(cx, &s->store);
        break;
      case KOUD_OP_GETREF: {
        uint8_t id[KOIDF_SIZE] = {0x77};
        id[15] = static_cast<uint8_t>(rq->koudrqarg.getref.kind);
        memcpy(rq->koudrqarg.getref.ref, id, sizeof id);
        break;
      }
      case KOUD_OP_FORMAT:
        objtest::fake_format(&s->store, rq->koudrqarg.format);
        break;
      default:
        break;
    }
  });
}

void test_error(void* svc, const char** text, uint32_t* len, uint32_t* pos) {
  auto* s = static_cast<Server*>(svc);
  *text = s->text.empty() ? nullptr : s->text.data();
  *len = static_cast<uint32_t>(s->text.size());
  *pos = s->pos;
}

// A retrieval handle as the test gives it: a depth level, flags and
// whether it has component descriptors.
struct Cor {
  uint32_t level;
  uint32_t flags;
  const void* descriptors;
};
void test_cor(const void* cor, uint32_t* level, uint32_t* flags, const void** descriptors) {
  const auto* c = static_cast<const Cor*>(cor);
  *level = c->level;
  *flags = c->flags;
  *descriptors = c->descriptors;
}

const koudhi kTestInterface = {test_kpukod, test_error, test_cor};

class ClientDataManager : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    koudhiset(&kTestInterface);
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    server.ctx = ctx;
    tds = objtest::int_type(ctx);
    server.store.tds = tds.data();
    ASSERT_EQ(kodopp(ctx)->kodoptab, kodmsu);
    ASSERT_EQ(protect(ctx, [&] { kodmcon(ctx, &server, "TUMBIX", 7, &con); }), 0);
  }
  void TearDown() override {
    koudhiset(nullptr);
    ObjectEnv::TearDown();
  }
  koudcc* cc() { return static_cast<koudcc*>(kod::slot_of(ctx, con)->kodmccc); }
  std::vector<uint8_t> new_ref() {
    uint8_t ref[KORFP_BUFFER] = {};
    const objtest::RefBytes type = objtest::object_ref(1);
    EXPECT_EQ(protect(ctx, [&] { kodinwp(ctx, con, nullptr, type.data(), ref, 0); }), 0);
    return std::vector<uint8_t>(ref, ref + korfplen(ref));
  }
  // A load entry for an object the store does not hold.
  kocls missing_entry() {
    const objtest::RefBytes r = objtest::object_ref(99);
    memcpy(missing_prf, r.data(), r.size());
    kocls e = {};
    e.koclsprf = missing_prf;
    return e;
  }
  uint32_t asked(uint32_t op) const {
    uint32_t n = 0;
    for (uint32_t o : server.ops) n += o == op ? 1 : 0;
    return n;
  }

  Server server;
  uint8_t missing_prf[KORFP_BUFFER] = {};
  std::vector<uint8_t> tds;
  uint8_t con = KODM_NOCONNECTION;
};

TEST_F(ClientDataManager, ConnectionAndProcessContexts) {
  ASSERT_NE(cc(), nullptr);
  EXPECT_EQ(cc()->koudccflg, 0);
  EXPECT_EQ(cc()->koudcccnt, 0u);
  EXPECT_TRUE(server.ops.empty()) << "connecting asks the server nothing";
  kodcx cx = {ctx, con, nullptr, nullptr, nullptr};
  auto* pc = static_cast<koudpc*>(koddgpdc(&cx));
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(koddgpdc(&cx), pc) << "made once";
  EXPECT_EQ(pc->koudpcgd, nullptr);
}

// Ids come from the server 50 at a time: the 51st new object asks again.
// Each REF is a short-id REF of bytes 8 to 15 of the batch's next id.
TEST_F(ClientDataManager, NewObjectsTakeIdsFromServerBatchesOfFifty) {
  std::vector<std::vector<uint8_t>> refs;
  for (int i = 0; i < 50; ++i) refs.push_back(new_ref());
  EXPECT_EQ(asked(KOUD_OP_NEWIDS), 1u);
  EXPECT_EQ(cc()->koudcccnt, 0u);
  refs.push_back(new_ref());
  EXPECT_EQ(asked(KOUD_OP_NEWIDS), 2u) << "the 51st asks the server again";
  EXPECT_EQ(cc()->koudcccnt, 49u);
  // 00 0C (12 bytes follow), set and short, no content flags, then the id.
  EXPECT_EQ(refs[0], (std::vector<uint8_t>{0, 10, KORFP_SET | KORFP_SHORT, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE}));
  EXPECT_EQ(refs[1], (std::vector<uint8_t>{0, 10, KORFP_SET | KORFP_SHORT, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
  EXPECT_EQ(refs[2], (std::vector<uint8_t>{0, 10, KORFP_SET | KORFP_SHORT, 0, 0, 0, 0, 0, 0, 0, 1, 0x00}))
      << "the id is incremented as one big-endian number";
  EXPECT_EQ(refs[50], refs[0]) << "the second batch's bytes 8 to 15 begin the same way";
  // A reply that gives no ids is refused rather than read.
  server.batch = 0;
  for (int i = 0; i < 49; ++i) new_ref();
  uint8_t ref[KORFP_BUFFER] = {};
  EXPECT_EQ(internal_code(ctx, [&] { kodinwp(ctx, con, nullptr, refs[0].data(), ref, 0); }), KOD_E_REQUEST);
}

// A local new object needs no server: its 16-byte id is generated here.
TEST_F(ClientDataManager, LocalNewObjectsGenerateTheirIds) {
  uint8_t a[KORFP_BUFFER] = {};
  uint8_t b[KORFP_BUFFER] = {};
  const objtest::RefBytes type = objtest::object_ref(1);
  ASSERT_EQ(protect(ctx, [&] { kodinwp(ctx, con, nullptr, type.data(), a, 1); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kodinwp(ctx, con, nullptr, type.data(), b, 1); }), 0);
  EXPECT_TRUE(server.ops.empty());
  EXPECT_EQ(korfplen(a), 20u);
  EXPECT_EQ(a[2], KORFP_SET);
  EXPECT_NE(memcmp(a, b, 20), 0);
}

// A table's id joins the REF and its type must be the table's type.
TEST_F(ClientDataManager, NewObjectOfATableCarriesItsIdAndChecksItsType) {
  struct {
    uint8_t id[KOIDF_SIZE];
    uint8_t type[KOIDF_SIZE];
    const uint8_t* schema;
    const uint8_t* name;
  } table = {{0xAA}, {}, nullptr, nullptr};
  const objtest::RefBytes type = objtest::object_ref(3);
  const uint8_t* tid = nullptr;
  korfpoid(type.data(), &tid);
  memcpy(table.type, tid, KOIDF_SIZE);
  uint8_t ref[KORFP_BUFFER] = {};
  ASSERT_EQ(protect(ctx, [&] { kodinwp(ctx, con, &table, type.data(), ref, 1); }), 0);
  EXPECT_NE(ref[3] & KORFP_TABLEID, 0);
  EXPECT_EQ(memcmp(ref + 4 + KOIDF_SIZE, table.id, KOIDF_SIZE), 0);
  const objtest::RefBytes other = objtest::object_ref(4);
  EXPECT_EQ(protect(ctx, [&] { kodinwp(ctx, con, &table, other.data(), ref, 1); }), KOUD_E_TABLETYPE);
}

// A failure with the server's text raises 19599 over the returned number
// and keeps the text for the error copy; an empty text raises the number.
TEST_F(ClientDataManager, ServerFailuresCarryTheServersText) {
  kocls entry = missing_entry();
  server.fail = 1403;
  server.text = "ZEL-01403: no data found";
  EXPECT_EQ(protect(ctx, [&] { kodclod(ctx, con, &entry, 1); }), KOD_E_SERVER);
  EXPECT_EQ(env->errmsglen_vtuenv, server.text.size());
  EXPECT_EQ(std::string(env->errormsg_vtuenv, env->errmsglen_vtuenv), server.text);
  EXPECT_EQ(cc()->koudccflg & KOUD_BUSY, 0) << "the busy bit is cleared on failure";
  env->errormsg_vtuenv = nullptr;
  env->errmsglen_vtuenv = 0;

  server.fail = 1403;
  server.text.clear();
  EXPECT_EQ(protect(ctx, [&] { kodclod(ctx, con, &entry, 1); }), 1403) << "no text: the number itself";
  EXPECT_EQ(env->errormsg_vtuenv, nullptr);
  EXPECT_EQ(asked(KOUD_OP_LOAD), 2u);
}

// The server call under way keeps a second one on the connection out.
TEST_F(ClientDataManager, ASecondCallWhileOneRunsIsAnInternalError) {
  server.nest = true;
  kocls entry = missing_entry();
  ASSERT_EQ(protect(ctx, [&] { kodclod(ctx, con, &entry, 1); }), 0);
  EXPECT_EQ(server.inner, KOUD_E_BUSY);
  EXPECT_EQ(cc()->koudccflg & KOUD_BUSY, 0);
}

// Loads and look-ups by name reach the store through the server call.
TEST_F(ClientDataManager, LoadsAndLookUpsReachTheStore) {
  const objtest::RefBytes r = objtest::object_ref(5);
  server.store.objects[r].value = 55;
  server.store.names["FIVE"] = r;
  uint8_t prf[KORFP_BUFFER] = {};
  memcpy(prf, r.data(), r.size());
  kocls load = {};
  load.koclsprf = prf;
  ASSERT_EQ(protect(ctx, [&] { kodclod(ctx, con, &load, 1); }), 0);
  EXPECT_EQ(server.store.loaded, 1);
  konam name = {};
  memcpy(name.konamtxt, "FIVE", 4);
  name.konamlen = 4;
  uint8_t found[KORFP_BUFFER] = {};
  kocls look = {};
  look.koclsnam = &name;
  look.koclsprf = found;
  ASSERT_EQ(protect(ctx, [&] { kodin2p(ctx, con, &look, 1); }), 0);
  EXPECT_EQ(std::vector<uint8_t>(found, found + r.size()), r);
  EXPECT_EQ(server.ops, (std::vector<uint32_t>{KOUD_OP_LOAD, KOUD_OP_NAMES}));
  // The server's format descriptor is fetched once.
  const kopfdo* f = nullptr;
  ASSERT_EQ(protect(ctx, [&] { f = kodpgsf(ctx, con); }), 0);
  ASSERT_EQ(protect(ctx, [&] { EXPECT_EQ(kodpgsf(ctx, con), f); }), 0);
  EXPECT_EQ(asked(KOUD_OP_FORMAT), 1u);
}

// A REF from the server is rebuilt as a 16-byte object-id REF of a table.
TEST_F(ClientDataManager, RefFromTheServerIsATableRef) {
  uint8_t ref[KORFP_BUFFER] = {};
  ASSERT_EQ(protect(ctx, [&] { kodtgei(ctx, con, 3, ref); }), 0);
  std::vector<uint8_t> want = {0, 18, KORFP_SET, KORFP_TABLEREF, 0x77};
  want.resize(19);
  want.push_back(3);
  EXPECT_EQ(std::vector<uint8_t>(ref, ref + korfplen(ref)), want);
  EXPECT_EQ(cc()->koudcccnt, 0u) << "the batch of new-object ids is not touched";
}

// The table REF of an object: from its table id where it has one; a REF
// without one leaves a null REF as it is and only marks a set one.
TEST_F(ClientDataManager, TableRefOfAnObject) {
  uint8_t tid[KOIDF_SIZE] = {0x31, 0x32};
  const uint8_t oid[KOIDF_SIZE] = {0x11};
  uint8_t with[KORFP_BUFFER] = {};
  kokrfpini(with, oid, 0, 0, tid, nullptr, 0);
  uint8_t out[KORFP_BUFFER] = {};
  ASSERT_EQ(protect(ctx, [&] { kodcgep(ctx, con, with, out); }), 0);
  std::vector<uint8_t> want = {0, 18, KORFP_SET, KORFP_TABLEREF};
  want.insert(want.end(), tid, tid + KOIDF_SIZE);
  EXPECT_EQ(std::vector<uint8_t>(out, out + korfplen(out)), want);

  // A primary-key REF: the table id begins its key.
  uint8_t key[KOIDF_SIZE + 3] = {};
  memcpy(key, tid, KOIDF_SIZE);
  uint8_t pkey[KORFP_BUFFER] = {};
  korfpini(pkey, KORFP_PKEY, key, sizeof key, 0, nullptr, 0);
  memset(out, 0, sizeof out);
  ASSERT_EQ(protect(ctx, [&] { kodcgep(ctx, con, pkey, out); }), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + korfplen(out)), want);

  uint8_t plain[KORFP_BUFFER] = {};
  kokrfpini(plain, oid, 0, 0, nullptr, nullptr, 0);
  uint8_t null_ref[KORFP_BUFFER] = {0, 2, 0, 0};
  ASSERT_EQ(protect(ctx, [&] { kodcgep(ctx, con, plain, null_ref); }), 0);
  EXPECT_EQ(std::vector<uint8_t>(null_ref, null_ref + 4), (std::vector<uint8_t>{0, 2, 0, 0})) << "untouched";
  uint8_t set[KORFP_BUFFER] = {};
  kokrfpini(set, oid, 0, 0, nullptr, nullptr, 0);
  ASSERT_EQ(protect(ctx, [&] { kodcgep(ctx, con, plain, set); }), 0);
  EXPECT_EQ(set[3], KORFP_TABLEREF);
}

// The headers of a load and of a look-up by name, one an entry, the last
// one flagged; a received name header files its REF.
TEST_F(ClientDataManager, HeadersForTheTwoTaskLayer) {
  const objtest::RefBytes r = objtest::object_ref(8);
  uint8_t prf[KORFP_BUFFER] = {};
  memcpy(prf, r.data(), r.size());
  const uint8_t snap[KOC_SNAPSHOT] = {1};
  const Cor cor = {3, KOUD_COR_FLAG, &cor};
  kocls entries[2] = {};
  entries[0].koclsprf = prf;
  entries[0].koclssnp = snap;
  entries[0].koclslck = KOC_LOCK_X;
  entries[0].koclscor = const_cast<Cor*>(&cor);
  kodll list = {entries, 2, 0};
  kodcx cx = {ctx, con, &list, nullptr, nullptr};
  kodcx* holder = &cx;
  koudlh h;
  const void* got = nullptr;
  ASSERT_EQ(koudslh(&holder, &h, &got), 1);
  EXPECT_EQ(h.koudlhref, prf);
  EXPECT_EQ(h.koudlhrsz, r.size());
  EXPECT_EQ(h.koudlhsnp, snap);
  EXPECT_EQ(h.koudlhssz, 24);
  EXPECT_EQ(h.koudlhlvl, 3u);
  EXPECT_EQ(h.koudlhflg, KOUD_LH_LOCK | KOUD_LH_COHFLAG | KOUD_LH_DESCRIBED);
  EXPECT_EQ(got, &cor);
  ASSERT_EQ(koudslh(&holder, &h, &got), 1);
  EXPECT_EQ(h.koudlhrsz, 0);
  EXPECT_EQ(h.koudlhflg, KOUD_LH_LAST);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(koudslh(&holder, &h, &got), 0);

  konam name = {};
  name.konamnsp = 1;
  memcpy(name.konamsch, "SCOTT", 5);
  name.konamscl = 5;
  memcpy(name.konamtxt, "EMP", 3);
  name.konamlen = 3;
  name.konamflg = 4;
  uint8_t found[KORFP_BUFFER] = {};
  kocls look[1] = {};
  look[0].koclsnam = &name;
  look[0].koclsprf = found;
  look[0].koclsgto = KOUD_TYPEGET_ALL;
  kodll names = {look, 1, 0};
  cx.kodcxlst = &names;
  koudnh n;
  ASSERT_EQ(koudsnp(&holder, &n), 1);
  EXPECT_EQ(n.koudnhnsp, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.koudnhsch), n.koudnhscl), "SCOTT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.koudnhtxt), n.koudnhlen), "EMP");
  EXPECT_EQ(n.koudnhnfl, 4);
  EXPECT_EQ(n.koudnhref, nullptr);
  EXPECT_EQ(n.koudnhflg, KOUD_NH_TYPES | KOUD_NH_LAST);
  koudnh answer = n;
  EXPECT_EQ(koudsnp(&holder, &n), 0);

  // The answer: a name longer than its field is refused, nothing filed.
  answer.koudnhref = r.data();
  const std::string longname(31, 'X');
  koudnh too_long = answer;
  too_long.koudnhtxt = reinterpret_cast<const uint8_t*>(longname.data());
  too_long.koudnhlen = 31;
  EXPECT_EQ(internal_code(ctx, [&] { koudpnp(&holder, &too_long); }), KOD_E_REQUEST);
  EXPECT_EQ(found[1], 0) << "nothing filed";
  ASSERT_EQ(protect(ctx, [&] { koudpnp(&holder, &answer); }), 0);
  EXPECT_EQ(std::vector<uint8_t>(found, found + r.size()), r);
}

// Without the handle interface's server call nothing reaches a server.
TEST_F(ClientDataManager, WithoutAServerCallOperationsFailCleanly) {
  koudhiset(nullptr);
  kocls entry = missing_entry();
  EXPECT_EQ(internal_code(ctx, [&] { kodclod(ctx, con, &entry, 1); }), KOD_E_NOCALLBACK);
  EXPECT_EQ(cc()->koudccflg & KOUD_BUSY, 0);
  EXPECT_TRUE(server.ops.empty());
}

}  // namespace

namespace {

// A table object as the client data manager reads it: its id, its type's
// id, then pointers to its schema and table names, each a u32 length
// followed by the bytes.
struct TableObject {
  uint8_t id[KOIDF_SIZE];
  uint8_t type[KOIDF_SIZE];
  const uint8_t* schema;
  const uint8_t* name;
};

std::vector<uint8_t> counted(const std::string& s) {
  std::vector<uint8_t> v(sizeof(uint32_t) + s.size());
  const uint32_t n = static_cast<uint32_t>(s.size());
  memcpy(v.data(), &n, sizeof n);
  memcpy(v.data() + sizeof n, s.data(), s.size());
  return v;
}

template <typename T>
std::vector<uint8_t> bytes_of(const T& t) {
  const auto* p = reinterpret_cast<const uint8_t*>(&t);
  return std::vector<uint8_t>(p, p + sizeof t);
}

}  // namespace

// The schema and table name of a persistent object: the table object is
// pinned by the REF made from the object's table id and its names read
// through the manager, cut to the room the caller gives; a table object
// whose type never changed is refused with 21523.
TEST_F(ClientDataManager, SchemaAndTableNameOfAPersistentObject) {
  const uint8_t tid[KOIDF_SIZE] = {0x51, 0x52};
  const uint8_t oid[KOIDF_SIZE] = {0x61};
  uint8_t oref[KORFP_BUFFER] = {};
  kokrfpini(oref, oid, 0, 0, tid, nullptr, 0);
  uint8_t tref[KORFP_BUFFER] = {};
  kokrfpini(tref, tid, 0, 0, nullptr, nullptr, KORFP_TABLEREF);
  const objtest::RefBytes type_ref = objtest::object_ref(0x71);

  const std::vector<uint8_t> schema = counted("SCOTT");
  const std::vector<uint8_t> table = counted("EMP_TAB");
  TableObject t = {};
  memcpy(t.id, tid, sizeof tid);
  t.schema = schema.data();
  t.name = table.data();
  auto& stored_table = server.store.objects[objtest::RefBytes(tref, tref + korfplen(tref))];
  stored_table.bytes = bytes_of(t);
  stored_table.type = type_ref;
  kottd td = {};
  td.kottdtc = KOH_TC_OBJECT;
  td.kottdivn = 2;
  server.store.objects[type_ref].bytes = bytes_of(td);
  server.store.objects[objtest::RefBytes(oref, oref + korfplen(oref))].value = 5;

  korfc rec = {};
  rec.korfccon = con;
  rec.korfcrfp = oref;
  void* inst = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              inst = kocgpn(ctx, &rec, nullptr, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION,
                            KOC_LOCK_NONE, 0);
            }),
            0);
  const struct {
    uint32_t prop;
    uint32_t room;
    std::string want;
  } cases[] = {{KOIOGPR_SCHEMA, 30, "SCOTT"}, {KOIOGPR_TABLE, 30, "EMP_TAB"}, {KOIOGPR_TABLE, 3, "EMP"}};
  for (const auto& c : cases) {
    char buf[64] = {};
    uint32_t size = c.room;
    ASSERT_EQ(protect(ctx, [&] { koiogpr(ctx, inst, c.prop, buf, &size); }), 0) << c.prop;
    EXPECT_EQ(std::string(buf, size), c.want) << c.prop;
  }

  // The same table object of a type at its first version.
  korfc trec = {};
  trec.korfccon = con;
  trec.korfcrfp = const_cast<uint8_t*>(type_ref.data());
  void* type = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              type = kocpin(ctx, &trec, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION, KOC_LOCK_NONE, 0);
            }),
            0);
  static_cast<kottd*>(type)->kottdivn = 1;
  char buf[64] = {};
  uint32_t size = sizeof buf;
  EXPECT_EQ(protect(ctx, [&] { koiogpr(ctx, inst, KOIOGPR_SCHEMA, buf, &size); }), 21523);
  kocunp(ctx, type, 0);
  kocunp(ctx, inst, 0);
}
