// The type manager's session state: its record made with the session, the
// ordered trees, the name/OID stack and the user version table.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"

namespace {

using objtest::internal_code;
using objtest::protect;

class TypeManager : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    con = objtest::connect_fake(ctx, &store);
    kodossh(ctx, con, "SCOTT", 5);
    kotugp(ctx)->kotugcon = con;
  }
  // Keys of a tree in order.
  static void keys(const kottn* node, std::vector<std::string>* out) {
    if (node == nullptr) return;
    keys(node->kottnlft, out);
    out->emplace_back(node->kottnkey->data_kolvstr, node->kottnkey->len_kolvstr);
    keys(node->kottnrgt, out);
  }
  std::vector<std::string> keys(const kottn* root) {
    std::vector<std::string> out;
    keys(root, &out);
    return out;
  }
  void insert(kottn** root, const std::string& key) {
    void* value = kohalm(ctx, 8, KOHD_SESSION, "test value", nullptr, nullptr);
    kottins(ctx, root, key.data(), static_cast<uint32_t>(key.size()), value);
  }
  objtest::FakeStore store;
  uint8_t con = 0;
};

TEST_F(TypeManager, SessionRecordStartsEmpty) {
  const kotug* ug = kotugp(ctx);
  ASSERT_NE(ug, nullptr);
  EXPECT_EQ(ug->kotugflg & KOTUG_PREREFS, 0);
  EXPECT_EQ(ug->kotugdep, 0);
  EXPECT_EQ(ug->kotugvrt, nullptr);
  EXPECT_NE(ctx->kotpga, nullptr);
  // kotvini keeps the record the session has.
  kotvini(ctx);
  EXPECT_EQ(kotugp(ctx), ug);
}

TEST_F(TypeManager, KeysUseTheGivenOrTheCurrentSchema) {
  char key[KOTKEY_SIZE];
  uint32_t len = 0;
  kottsnm(ctx, con, "HR", 2, "EMP_T", 5, key, &len);
  EXPECT_EQ(std::string(key, len), "HR$EMP_T");
  EXPECT_EQ(key[len], '\0');
  kottsnm(ctx, con, nullptr, 0, "EMP_T", 5, key, &len);
  EXPECT_EQ(len, 11u) << "the current schema's real length";
  EXPECT_EQ(std::string(key, len), "SCOTT$EMP_T");

  // Names as long as a schema may be fit; longer ones name no type.
  const std::string thirty(30, 'A');
  kottsnm(ctx, con, thirty.data(), 30, thirty.data(), 30, key, &len);
  EXPECT_EQ(len, 61u);
  const std::string longer(31, 'B');
  EXPECT_EQ(protect(ctx, [&] { kottsnm(ctx, con, longer.data(), 31, "T", 1, key, &len); }), KOT_E_NOTYPE);
  EXPECT_EQ(protect(ctx, [&] { kottsnm(ctx, con, "S", 1, longer.data(), 31, key, &len); }), KOT_E_NOTYPE);
  // A connection that does not exist.
  EXPECT_EQ(protect(ctx, [&] { kottsnm(ctx, 200, nullptr, 0, "T", 1, key, &len); }), 21522);
}

TEST_F(TypeManager, TreeInsertSelectDeleteKeepOrder) {
  kottn* root = nullptr;
  for (const char* k : {"M", "F", "T", "C", "H", "D", "G", "K", "R", "W"}) insert(&root, k);
  EXPECT_EQ(keys(root), (std::vector<std::string>{"C", "D", "F", "G", "H", "K", "M", "R", "T", "W"}));
  EXPECT_EQ(internal_code(ctx, [&] { insert(&root, "H"); }), KOT_E_DUPKEY);
  ASSERT_NE(kottsel(ctx, root, "K", 1), nullptr);
  EXPECT_EQ(kottsel(ctx, root, "J", 1), nullptr);

  // A missing key changes nothing.
  kottdel(ctx, &root, "J", 1);
  EXPECT_EQ(keys(root).size(), 10u);
  // A node with two children (F: C, whose right subtree D must be hung
  // again below H's, and H), a leaf, the root; each leaves the others in
  // order and findable.
  const struct {
    const char* key;
    std::vector<std::string> left;
  } steps[] = {
      {"F", {"C", "D", "G", "H", "K", "M", "R", "T", "W"}},
      {"W", {"C", "D", "G", "H", "K", "M", "R", "T"}},
      {"M", {"C", "D", "G", "H", "K", "R", "T"}},
  };
  for (const auto& s : steps) {
    kottdel(ctx, &root, s.key, 1);
    EXPECT_EQ(keys(root), s.left) << "after deleting " << s.key;
    for (const std::string& k : s.left) EXPECT_NE(kottsel(ctx, root, k.data(), 1), nullptr) << k;
    EXPECT_EQ(kottsel(ctx, root, s.key, 1), nullptr);
  }
  // The reinserted subtree sits below G, the least key of H's subtree.
  const kottn* g = kottsel(ctx, root, "G", 1);
  ASSERT_NE(g->kottnlft, nullptr);
  EXPECT_EQ(g->kottnlft->kottnkey->data_kolvstr[0], 'D');
  kottdtree(ctx, &root);
  EXPECT_EQ(root, nullptr);
}

TEST_F(TypeManager, NameOidStack) {
  kotug* ug = kotugp(ctx);
  EXPECT_EQ(internal_code(ctx, [&] { kotnopop(ctx); }), KOT_E_EMPTYSTACK);
  EXPECT_EQ(internal_code(ctx, [&] { kotnoins(ctx, nullptr, 0, "T", 1, 0, nullptr); }), KOT_E_EMPTYSTACK);
  EXPECT_EQ(internal_code(ctx, [&] { kotnodel(ctx, nullptr, 0, "T", 1); }), KOT_E_EMPTYSTACK);
  EXPECT_EQ(internal_code(ctx, [&] { kotnoproc(ctx, nullptr, 0, nullptr, nullptr); }), KOT_E_EMPTYSTACK);
  EXPECT_EQ(kotnosel(ctx, nullptr, 0, "T", 1), nullptr);

  // Eight levels fit the first array; the ninth grows it once.
  for (int i = 0; i < 8; ++i) kotnopsh(ctx);
  EXPECT_EQ(ug->kotugcap, 8);
  uint8_t oid[KOIDF_SIZE];
  for (int i = 0; i < KOIDF_SIZE; ++i) oid[i] = static_cast<uint8_t>(i);
  kotnoins(ctx, nullptr, 0, "LOW", 3, 0, nullptr);
  kotnopsh(ctx);
  EXPECT_EQ(ug->kotugcap, 16);
  EXPECT_EQ(ug->kotugdep, 9);
  EXPECT_EQ(kotnosel(ctx, nullptr, 0, "LOW", 3), nullptr) << "a new level starts empty";

  kotnoins(ctx, nullptr, 0, "B_T", 3, KOTNO_TRANSIENT, oid);
  kotnoins(ctx, "HR", 2, "A_T", 3, KOTNO_REPLACE, nullptr);
  EXPECT_EQ(internal_code(ctx, [&] { kotnoins(ctx, "SCOTT", 5, "B_T", 3, 0, nullptr); }), KOT_E_DUPKEY);
  const kotno* b = kotnosel(ctx, "SCOTT", 5, "B_T", 3);
  ASSERT_NE(b, nullptr) << "a key without schema is filed under the current one";
  EXPECT_EQ(b->kotnoflg, KOTNO_TRANSIENT);
  EXPECT_EQ(memcmp(b->kotnooid, oid, KOIDF_SIZE), 0);

  // Entries are visited in key order.
  std::vector<uint8_t> seen;
  auto visit = [](kgsmp*, uint8_t, kotno* e, void* arg, void*) {
    static_cast<std::vector<uint8_t>*>(arg)->push_back(e->kotnoflg);
  };
  kotnoproc(ctx, visit, con, &seen, nullptr);
  EXPECT_EQ(seen, (std::vector<uint8_t>{KOTNO_REPLACE, KOTNO_TRANSIENT}));

  kotnodel(ctx, nullptr, 0, "B_T", 3);
  EXPECT_EQ(kotnosel(ctx, nullptr, 0, "B_T", 3), nullptr);
  kotnopop(ctx);
  EXPECT_NE(kotnosel(ctx, nullptr, 0, "LOW", 3), nullptr) << "the level below is back";
  for (int i = 0; i < 8; ++i) kotnopop(ctx);
  EXPECT_EQ(ug->kotugdep, 0);
}

TEST_F(TypeManager, VersionTable) {
  EXPECT_EQ(kotvsel(ctx, nullptr, 0, "EMP_T", 5), nullptr);
  kotvins(ctx, nullptr, 0, "EMP_T", 5, "V1", 2);
  kotvins(ctx, "SCOTT", 5, "EMP_T", 5, "V1", 2);  // the same text again is accepted
  const kotvr* vr = kotvsel(ctx, nullptr, 0, "EMP_T", 5);
  ASSERT_NE(vr, nullptr);
  EXPECT_EQ(std::string(vr->kotvrnam->data_kolvstr, vr->kotvrnam->len_kolvstr), "V1");
  EXPECT_EQ(vr->kotvrivn, 1);
  EXPECT_EQ(protect(ctx, [&] { kotvins(ctx, nullptr, 0, "EMP_T", 5, "V2", 2); }), KOT_E_VERSION);
  EXPECT_EQ(std::string(vr->kotvrnam->data_kolvstr, vr->kotvrnam->len_kolvstr), "V1") << "unchanged";
  // Another schema is another type.
  kotvins(ctx, "HR", 2, "EMP_T", 5, "V2", 2);
  EXPECT_NE(kotvsel(ctx, "HR", 2, "EMP_T", 5), vr);
}

// A fake manager that also completes new REFs: it records each REF it is
// handed with the table REF it came with.
struct IniSeen {
  std::vector<std::vector<uint8_t>> refs;
  std::vector<std::vector<uint8_t>> tables;
};
IniSeen* ini_seen = nullptr;
void record_ini(kodcx*, void*, void*, korfp* ref, const korfc* table) {
  ini_seen->refs.push_back(objtest::bytes_of(ref, korfplen(ref)));
  ini_seen->tables.push_back(objtest::bytes_of(table->korfcrfp, korfplen(table->korfcrfp)));
}
kodmsu_row with_ini() {
  kodmsu_row row = objtest::fake_row;
  row.koudini = record_ini;
  return row;
}
const kodmsu_row ini_table[2] = {with_ini(), {}};

class PredefinedRefs : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ini_seen = &seen;
    kodopgi(ctx, ini_table);
    kodmcon(ctx, &store, "FAKE", 5, &con);
  }
  void TearDown() override {
    ini_seen = nullptr;
    ObjectEnv::TearDown();
  }
  objtest::FakeStore store;
  IniSeen seen;
  uint8_t con = 0;
};

TEST_F(PredefinedRefs, SessionRefsAreMadeOnceInTheFirstTable) {
  kotug* ug = kotugp(ctx);
  kotugri(ctx, ug);
  ASSERT_NE(ug->kotugflg & KOTUG_PREREFS, 0);
  EXPECT_EQ(store.newids, 1) << "the type table's REF is asked for once";
  const std::vector<uint8_t> table = objtest::bytes_of(ug->kotugttr.kotugrb, korfplen(ug->kotugttr.kotugrb));
  EXPECT_EQ(table, objtest::object_ref(store.next_id - 1));
  ASSERT_EQ(seen.refs.size(), 5u);
  const uint16_t indexes[] = {1, 2, 3, 5, 4};
  for (size_t i = 0; i < 5; ++i) {
    uint8_t expected[KORFP_BUFFER];
    kotoini(nullptr, expected, indexes[i]);
    EXPECT_EQ(seen.refs[i], objtest::bytes_of(expected, korfplen(expected))) << i;
    EXPECT_EQ(seen.tables[i], table) << i;
    EXPECT_EQ(ug->kotugpre[i].kotugrc.korfcrfp, ug->kotugpre[i].kotugrb) << "each REF in its own buffer";
  }
  // Filled once: a second call asks nothing more.
  kotugri(ctx, ug);
  EXPECT_EQ(seen.refs.size(), 5u);

  // A REF record without a buffer gets one; the type table stays the first.
  korfc rec = {};
  rec.korfccon = con;
  kotrini(ctx, con, &rec, KOTPRE_PTR);
  ASSERT_NE(rec.korfcrfp, nullptr);
  const uint8_t* id = nullptr;
  ASSERT_EQ(korfpoid(rec.korfcrfp, &id), KOIDF_SIZE);
  EXPECT_EQ(id[15], KOTPRE_PTR);
  EXPECT_EQ(store.newids, 1);
  EXPECT_EQ(seen.tables.back(), table);
}

}  // namespace
