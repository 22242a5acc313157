/*
 * Tests the data manager's connection table and the calls it forwards to the manager behind a
 * connection, with a fake manager in place of a server. A test connects a FakeStore, gets a
 * one-byte index back and passes that index to the forwarding calls. The store's counters and maps
 * then show what reached the manager and how often. Calls that may raise run inside protect, which
 * returns the error code or 0, or inside internal_code, which returns the code of an internal
 * error.
 */
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::FakeStore;
using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

class DataManager : public ObjectEnv {
 protected:
  // The connection context is the store's own address, so the store has to outlive the use of its
  // connection.
  FakeStore store;
};

TEST_F(DataManager, PartsAndTheClientsRow) {
  ASSERT_NE(kodopp(ctx), nullptr);
  EXPECT_EQ(kodopp(ctx)->kodoptab, kodmsu);
  EXPECT_STREQ(kodmsu[0].kodmsnam, "TUMBIX");
  EXPECT_EQ(kodmsu[1].kodmsnam, nullptr) << "ended by an all-zero row";
  ASSERT_NE(kodoup(ctx), nullptr);
  EXPECT_EQ(kodoup(ctx)->kodouhnt, 0);
  EXPECT_NE(ctx->kgsmsp->kodosa, nullptr);
  EXPECT_EQ(kodpgcf(ctx), kodpgof(ctx));

  // The client's own row connects without a server call and disconnects.
  int dummy = 0;
  // Starts at 7 so that the 0 expected below can only have been written by kodmcon.
  uint8_t index = 7;
  // The name's length counts its terminating zero: 7 for the six letters of TUMBIX, 6 for OTHER
  // below.
  ASSERT_EQ(protect(ctx, [&] { kodmcon(ctx, &dummy, "TUMBIX", 7, &index); }), 0);
  EXPECT_EQ(index, 0);
  EXPECT_NE(kodmgcc(ctx, 0), nullptr) << "its connection context";
  ASSERT_EQ(protect(ctx, [&] { kodmtrm(ctx, 0); }), 0);
  EXPECT_EQ(kodmgcc(ctx, 0), nullptr);
  EXPECT_EQ(kodoup(ctx)->kodouhnt, 0);
  EXPECT_EQ(protect(ctx, [&] { kodmcon(ctx, &dummy, "OTHER", 6, &index); }), KOD_E_NOMANAGER);
}

TEST_F(DataManager, ConnectionTableFillsAndReusesIndices) {
  // One more than the table takes: stores 0 to 254 fill it and stores[255] is the one refused.
  std::vector<FakeStore> stores(256);
  for (uint32_t i = 0; i < 255; i++) {
    uint8_t index = 0;
    ASSERT_EQ(protect(ctx, [&] { index = objtest::connect_fake(ctx, &stores[i]); }), 0) << i;
    ASSERT_EQ(index, i);
    EXPECT_EQ(stores[i].connects, 1);
  }
  EXPECT_NE(koccngt(ctx, 254, 0), nullptr) << "the cache is told of each connection";
  EXPECT_EQ(protect(ctx, [&] { objtest::connect_fake(ctx, &stores[255]); }), KOD_E_TABLEFULL);
  // The full table is noticed before the manager's connect callback runs, so a refused store has
  // nothing to undo.
  EXPECT_EQ(stores[255].connects, 0);
  // kodmgcn is the reverse of kodmgcc: it finds the index from the context, and answers
  // KODM_NOCONNECTION for a context that is not connected.
  EXPECT_EQ(kodmgcn(ctx, &stores[9]), 9);
  EXPECT_EQ(kodmgcc(ctx, 9), &stores[9]);
  EXPECT_EQ(kodmgcn(ctx, &stores[255]), KODM_NOCONNECTION);

  // Freeing an index in the middle of a full table leaves 7 as the only one the next connect can
  // take.
  ASSERT_EQ(protect(ctx, [&] { kodmtrm(ctx, 7); }), 0);
  EXPECT_EQ(stores[7].disconnects, 1);
  EXPECT_EQ(kodmgcc(ctx, 7), nullptr);
  EXPECT_EQ(koccngt(ctx, 7, 0), nullptr) << "the cache lets go of the connection";
  // The hint moves to the freed index, and the connect below gets 7.
  EXPECT_EQ(kodoup(ctx)->kodouhnt, 7);
  uint8_t again = 0;
  ASSERT_EQ(protect(ctx, [&] { again = objtest::connect_fake(ctx, &stores[255]); }), 0);
  EXPECT_EQ(again, 7);
  EXPECT_EQ(kodmgcc(ctx, 7), &stores[255]);
  EXPECT_EQ(protect(ctx, [&] { kodmtrm(ctx, 7); }), 0);
  EXPECT_EQ(protect(ctx, [&] { kodmtrm(ctx, 7); }), KOD_E_NOCONNECTION);
}

TEST_F(DataManager, AnIndexNeverMadeAnswersNone) {
  // One live connection shows that index 200 is refused for itself, not because the table is
  // empty.
  objtest::connect_fake(ctx, &store);
  EXPECT_EQ(kodmgcc(ctx, 200), nullptr) << "its block was never made";
  EXPECT_EQ(kodmgcc(ctx, KODM_NOCONNECTION), nullptr);
  uint8_t ref[KORFP_BUFFER] = {};
  korfc table = {};
  kocls load_req = {};
  char text[40];
  uint32_t len = 0;
  const char* msg = nullptr;
  uint32_t pos = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> forwarders = {
      {"kodiini", [&] { kodiini(ctx, 200, ref, &table); }},
      {"kodinwp", [&] { kodinwp(ctx, 200, nullptr, ref, ref, 0); }},
      {"kodin2p", [&] { kodin2p(ctx, 200, &load_req, 1); }},
      {"kodclod", [&] { kodclod(ctx, 200, &load_req, 1); }},
      {"kodcfls", [&] { kodcfls(ctx, 200, nullptr, nullptr); }},
      {"kodcgep", [&] { kodcgep(ctx, 200, ref, ref); }},
      {"kodtint", [&] { kodtint(ctx, 200); }},
      {"kodtgei", [&] { kodtgei(ctx, 200, 0, ref); }},
      {"kodtbgt", [&] { kodtbgt(ctx, 200); }},
      {"kodtedt", [&] { kodtedt(ctx, 200, 1); }},
      {"kodpgsf", [&] { kodpgsf(ctx, 200); }},
      {"kodossh", [&] { kodossh(ctx, 200, "S", 1); }},
      {"kodosch", [&] { kodosch(ctx, 200, text, &len); }},
      {"kodoepn", [&] { kodoepn(ctx, 200, &msg, &len, &pos); }},
      {"kodmtrm", [&] { kodmtrm(ctx, 200); }},
  };
  // The arguments are mostly null or zeroed, so the index has to be refused before they are used.
  for (const auto& [name, call] : forwarders) {
    EXPECT_EQ(protect(ctx, call), KOD_E_NOCONNECTION) << name;
  }
  // Kept out of the table above because its error has to be read with internal_code.
  EXPECT_EQ(internal_code(ctx, [&] { kodipvl(ctx, 200, ref, 4, 1); }), KOD_E_NOCONNECTION)
      << "raised as an internal error";
}

TEST_F(DataManager, ForwardersReachTheRowAndMissingSlotsAreInternalErrors) {
  const uint8_t i = objtest::connect_fake(ctx, &store);
  uint8_t ref[KORFP_BUFFER] = {};
  // The value passed last comes back as the result, which shows the call reached the fake's row.
  EXPECT_EQ(kodipvl(ctx, i, ref, 4, 0x5A), 0x5A);
  kocls load_req = {};
  // The fake has no table, instance or transaction callbacks.
  EXPECT_EQ(internal_code(ctx, [&] { kodcgep(ctx, i, ref, ref); }), KOD_E_NOCALLBACK);
  EXPECT_EQ(internal_code(ctx, [&] { kodiini(ctx, i, ref, nullptr); }), KOD_E_NOCALLBACK);
  EXPECT_EQ(internal_code(ctx, [&] { kodtedt(ctx, i, 1); }), KOD_E_NOCALLBACK);
  EXPECT_EQ(internal_code(ctx, [&] { kodinwp(ctx, i, nullptr, ref, ref, 0); }), KOD_E_NOCALLBACK);
  // The REF is written before the missing callback is noticed, so a caller cannot count on it
  // being unchanged after the error.
  EXPECT_EQ(std::vector<uint8_t>(ref, ref + 4), (std::vector<uint8_t>{0, 2, 0, 0})) << "made the null REF first";

  // A REF from the server: a request kind past 5 or a reply that sets no
  // REF is an internal error.
  ASSERT_EQ(protect(ctx, [&] { kodtgei(ctx, i, 0, ref); }), 0);
  EXPECT_EQ(korfpequ(ref, objtest::object_ref(0x80).data()), 1);
  EXPECT_EQ(internal_code(ctx, [&] { kodtgei(ctx, i, 6, ref); }), KOD_E_REQUEST);
  EXPECT_EQ(internal_code(ctx, [&] { kodtgei(ctx, i, 5, ref); }), KOD_E_REQUEST);
  // Two requests were counted: kind 0, which gave a REF, and kind 5, which the fake left
  // unanswered. Kind 6 was stopped before the manager.
  EXPECT_EQ(store.newids, 2) << "a bad kind never reaches the manager";

  // The manager's process context is made once; its error information.
  kodcx cx = {ctx, i, nullptr, nullptr, nullptr};
  EXPECT_EQ(koddgpdc(&cx), &store);
  EXPECT_EQ(koddgpdc(&cx), &store);
  // Two calls to koddgpdc, one process callback: the second answer is the kept context.
  EXPECT_EQ(store.process, 1);
  store.failing_entry = 3;
  const char* text = nullptr;
  uint32_t len = 0, pos = 0;
  kodoepn(ctx, i, &text, &len, &pos);
  // The text is taken by its length, not up to a terminating zero.
  EXPECT_EQ(std::string(text, len), store.server_text);
  EXPECT_EQ(pos, 3u);

  // The schema name reads as empty until set, and holds 30 bytes at most.
  char schema[KODM_SCHEMA] = {};
  kodosch(ctx, i, schema, &len);
  EXPECT_EQ(len, 0u);
  // The 38 bytes given are cut to the first 30, ending in THIR, and no error is raised.
  kodossh(ctx, i, "A_SCHEMA_NAME_LONGER_THAN_THIRTY_BYTES", 38);
  kodosch(ctx, i, schema, &len);
  EXPECT_EQ(std::string(schema, len), "A_SCHEMA_NAME_LONGER_THAN_THIR");
  (void)load_req;
}

TEST_F(DataManager, LoadListAndNamesFilledByTheManager) {
  const uint8_t i = objtest::connect_fake(ctx, &store);
  store.names["EMP"] = objtest::object_ref(5);
  store.names["DEPT"] = objtest::object_ref(6);
  konam emp = {};
  emp.konamnsp = 1;
  memcpy(emp.konamtxt, "EMP", 3);
  emp.konamlen = 3;
  // Copying emp carries over its namespace, so only the text and length need changing.
  konam dept = emp;
  memcpy(dept.konamtxt, "DEPT", 4);
  dept.konamlen = 4;
  konam none = emp;
  memcpy(none.konamtxt, "NONE", 4);
  none.konamlen = 4;
  uint8_t bufs[3][KORFP_BUFFER] = {{0, 2, 0, 0}, {0, 2, 0, 0}, {0, 2, 0, 0}};
  kocls specs[3] = {};
  specs[0].koclsnam = &emp;
  specs[1].koclsnam = &none;
  specs[2].koclsnam = &dept;
  // The specs only point at the names and REF buffers; the lookup writes its answers straight into
  // bufs.
  for (int k = 0; k < 3; k++) specs[k].koclsprf = bufs[k];
  ASSERT_EQ(protect(ctx, [&] { kodin2p(ctx, i, specs, 3); }), 0);
  // Three names went to the manager in a single lookup.
  EXPECT_EQ(store.lookups, 1);
  EXPECT_EQ(korfpequ(bufs[0], objtest::object_ref(5).data()), 1);
  EXPECT_EQ(bufs[1][2], 0) << "a name not found leaves its REF empty";
  EXPECT_EQ(korfpequ(bufs[2], objtest::object_ref(6).data()), 1);

  // The list is handed out in order, the last one flagged.
  kodll list = {specs, 3, 0};
  kodcx cx = {ctx, i, &list, nullptr, nullptr};
  std::vector<std::pair<kocls*, int32_t>> seen;
  kocls* s = nullptr;
  int32_t last = 0;
  while (koddgld(&cx, &s, &last) != 0) seen.emplace_back(s, last);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(&specs[0], 0));
  EXPECT_EQ(seen[2], std::make_pair(&specs[2], 1));

  // A name the list does not hold, or one whose REF is already set, is an
  // internal error; so is a REF that is no REF.
  const auto ref = objtest::object_ref(9);
  // The lookup already set the REF for emp, so a second one is refused.
  EXPECT_EQ(protect(ctx, [&] { koddpnp(&cx, &emp, ref.data()); }), objtest::kInternalError);
  uint8_t junk[8] = {0, 60, 2, 0};
  // The list holds this name and its REF is still empty, so the junk bytes alone cause the
  // refusal.
  EXPECT_EQ(protect(ctx, [&] { koddpnp(&cx, &none, junk); }), objtest::kInternalError);
  EXPECT_EQ(bufs[1][2], 0);
}

TEST_F(DataManager, ServerFormatIsFetchedOnceAndChecked) {
  const uint8_t i = objtest::connect_fake(ctx, &store);
  store.bad_format = true;
  EXPECT_EQ(protect(ctx, [&] { kodpgsf(ctx, i); }), KOD_E_PICKLE);
  // The error's argument is the result of the format check, here a wrong length.
  EXPECT_EQ(objtest::last_argument(), static_cast<uintptr_t>(KOPFCHK_LENGTH));
  store.bad_format = false;
  const kopfdo* fdo = nullptr;
  ASSERT_EQ(protect(ctx, [&] { fdo = kodpgsf(ctx, i); }), 0);
  EXPECT_EQ(kopfchk(fdo), KOPFCHK_OK);
  EXPECT_EQ(kodpgsf(ctx, i), fdo);
  // Three calls, two fetches: the refused one, the good one, and none for the third, which
  // returned the same pointer.
  EXPECT_EQ(store.formats, 2) << "a refused descriptor is not kept; a good one is asked for once";
  EXPECT_EQ(protect(ctx, [&] { kodmtrm(ctx, i); }), 0);
}

}  // namespace
