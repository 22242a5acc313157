// regid.dat: chains of heads and details per facility, storing, finding,
// iterating and deleting registration ids; the public registration calls
// and the process block they start.
#include <algorithm>
#include <map>

#include "trace/files/collection_files.h"
#include "trace/process/process_block.h"
#include "trace/regid/registration_ids.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_word;
using tracetest::first_of;
using tracetest::in_child;
using tracetest::slots_of;

constexpr uint32_t H = EPCIO_HDRSIZE;
constexpr uint32_t R = EPCRID_RECSIZE;
constexpr uint32_t kFac = H + 3 * EPCFAC_RECSIZE;  // a facility handle
constexpr uint32_t kProd = 192216243;

class RegId : public tracetest::AdminHome {
 protected:
  void SetUp() override {
    AdminHome::SetUp();
    ASSERT_EQ(nullptr, epcrid_create(&ctx_, 4));
  }
  void TearDown() override {
    epcstat_free(epcrid_close(&ctx_));
    AdminHome::TearDown();
  }
  // Stores text for fac: the detail's offset, or the status.
  int64_t store(const std::string &text, uint32_t fac = kFac, uint32_t item = 0, uint32_t value = 0) {
    uint32_t &head = heads_[fac];
    uint32_t off = 0;
    uint8_t *det = nullptr;
    epcstatvec *sv = epcrid_add_regid(&ctx_, fac, &head, item, value, kProd, 115, text.c_str(), &off, &det);
    if (sv != nullptr) return epcstat_take(sv);
    EXPECT_EQ(ctx_.reg.addr + off, det);
    return off;
  }
  uint32_t word(uint32_t off) { return file_word(admin("regid.dat"), off); }
  // The texts the iteration over fac (0: all) returns.
  std::vector<std::string> texts(uint32_t fac, int32_t *end = nullptr) {
    std::vector<std::string> out;
    uint8_t *det = nullptr;
    for (int i = 0; i < 1000; ++i) {
      epcstatvec *sv = epcrid_get_regid(&ctx_, fac, fac == 0 ? 0 : heads_[fac], &det);
      if (sv != nullptr) {
        if (end != nullptr) *end = epcstat_first(sv);
        epcstat_free(sv);
        break;
      }
      out.emplace_back(reinterpret_cast<const char *>(reinterpret_cast<epcriddet *>(det)->text));
    }
    return out;
  }

  epcridctx ctx_{};
  std::map<uint32_t, uint32_t> heads_;
};

TEST_F(RegId, ADetailHoldsTheIdAndItsHeadNamesIt) {
  const int64_t det = store("0123456789ABCDEF", kFac, 3, 0x55);
  ASSERT_GT(det, 0);
  const uint32_t head = heads_[kFac];
  EXPECT_EQ(H, head);
  EXPECT_EQ(H + R, det);
  const uint32_t want_head[] = {1, head, kFac, 0, 0, 1, static_cast<uint32_t>(det)};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(want_head[i], word(head + 4 * i)) << i;
  const uint32_t want_det[] = {2, static_cast<uint32_t>(det), kFac, 16, 3, 0x55, kProd, 115};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(want_det[i], word(det + 4 * i)) << i;
  const std::vector<uint8_t> bytes = tracetest::file_bytes(admin("regid.dat"));
  EXPECT_EQ("0123456789ABCDEF", std::string(reinterpret_cast<const char *>(&bytes[det + 32])));
}

TEST_F(RegId, TheThirtyThirdIdStartsASecondHeadThatPointsBack) {
  for (int i = 0; i < 33; ++i) ASSERT_GT(store("id" + std::to_string(i)), 0) << i;
  const uint32_t first = heads_[kFac];
  const uint32_t second = word(first + 12);
  ASSERT_NE(0u, second);
  EXPECT_EQ(0xFFFFFFFFu, word(first + 20));
  EXPECT_EQ(1u, word(second));           // a head
  EXPECT_EQ(kFac, word(second + 8));
  EXPECT_EQ(0u, word(second + 12));      // last of the chain
  EXPECT_EQ(first, word(second + 16));   // pointing back
  EXPECT_EQ(1u, word(second + 20));      // slot 0 used
  EXPECT_EQ(33u, texts(kFac).size());
  // Only the chain's first head is a first head.
  uint8_t *rec = nullptr;
  ASSERT_EQ(nullptr, epcrid_next_used(&ctx_, &rec));
  EXPECT_EQ(first, epcreg_offset_of(&ctx_.reg, rec));
  EXPECT_EQ(EPC_ST_END, first_of(epcrid_next_used(&ctx_, &rec)));
}

TEST_F(RegId, AnEqualIdIsRefusedWhateverItsCase) {
  ASSERT_GT(store("abc"), 0);
  EXPECT_EQ(EPCRID_ST_DUPLICATE, store("abc"));
  EXPECT_EQ(EPCRID_ST_DUPLICATE, store("ABC"));
  EXPECT_GT(store("ABC", kFac, 3, 0), 0);       // another item
  EXPECT_GT(store("ABC", kFac, 3, 9), 0);       // another value
  EXPECT_GT(store("ABC", kFac + EPCFAC_RECSIZE), 0);  // another facility
  EXPECT_GT(store("abcd"), 0);
}

TEST_F(RegId, TextsOfOneTo255CharactersAreStored) {
  const int64_t det = store(std::string(255, 't'));
  ASSERT_GT(det, 0);
  EXPECT_EQ(255u, word(det + 12));
  EXPECT_EQ(0u, tracetest::file_bytes(admin("regid.dat"))[det + 32 + 255]);
  EXPECT_EQ(EPCRID_ST_TEXT, store(std::string(256, 't')));
  EXPECT_EQ(EPCRID_ST_TEXT, store(""));
  uint32_t head = 0, off = 0;
  uint8_t *d = nullptr;
  EXPECT_EQ(EPCRID_ST_TEXT, first_of(epcrid_add_regid(&ctx_, kFac, &head, 0, 0, 1, 1, nullptr, &off, &d)));
  EXPECT_EQ(EPCRID_ST_NOCTX, first_of(epcrid_add_regid(nullptr, kFac, &head, 0, 0, 1, 1, "x", &off, &d)));
}

TEST_F(RegId, DeletingATextNeverStoredChangesNothing) {
  ASSERT_GT(store("kept"), 0);
  const std::vector<uint8_t> before = tracetest::file_bytes(admin("regid.dat"));
  uint32_t removed = 1;
  EXPECT_EQ((std::vector<int32_t>{EPC_ST_END, EPCRID_ST_DELETE}),
            slots_of(epcrid_del_regid(&ctx_, kFac, heads_[kFac], kProd, 115, "other", &removed)));
  EXPECT_EQ(0u, removed);
  EXPECT_EQ(before, tracetest::file_bytes(admin("regid.dat")));
  // A facility without ids.
  EXPECT_EQ(EPC_ST_END, first_of(epcrid_del_regid(&ctx_, kFac + 1, 0, kProd, 115, "kept", &removed)));
}

TEST_F(RegId, DeletingOneTextKeepsAHeadAloneInItsChain) {
  const int64_t a = store("one"), b = store("two");
  uint32_t removed = 0;
  ASSERT_EQ(nullptr, epcrid_del_regid(&ctx_, kFac, heads_[kFac], kProd, 115, "ONE", &removed));
  EXPECT_EQ(a, removed);
  EXPECT_EQ(0u, word(a));
  ASSERT_EQ(nullptr, epcrid_del_regid(&ctx_, kFac, heads_[kFac], kProd, 115, "two", &removed));
  EXPECT_EQ(b, removed);
  const uint32_t head = heads_[kFac];
  EXPECT_EQ(1u, word(head));       // kept
  EXPECT_EQ(0u, word(head + 20));  // empty
  // Another product or facility number does not match.
  ASSERT_GT(store("three"), 0);
  EXPECT_EQ(EPC_ST_END, first_of(epcrid_del_regid(&ctx_, kFac, head, kProd + 1, 115, "three", &removed)));
}

TEST_F(RegId, DeletingAllIdsOfAFacilityWithOneHead) {
  const int64_t a = store("a"), b = store("b");
  const int64_t other = store("a", kFac + EPCFAC_RECSIZE);
  uint32_t head = heads_[kFac];
  ASSERT_EQ(nullptr, epcrid_del_all_regid(&ctx_, kFac, &head));
  EXPECT_EQ(0u, head);
  EXPECT_EQ(0u, word(a));
  EXPECT_EQ(0u, word(b));
  EXPECT_EQ(0u, word(heads_[kFac]));  // the head too
  EXPECT_EQ(2u, word(other));         // another facility's id stays
  EXPECT_EQ((std::vector<std::string>{"a"}), texts(kFac + EPCFAC_RECSIZE));
}

// All ids of a facility with two heads: every detail goes, and the walk
// over the details ends at the second head, which is freed; the first head
// stays in the file, empty, and the facility forgets it.
TEST_F(RegId, DeletingAllIdsOfAFacilityWithTwoHeads) {
  std::vector<int64_t> dets;
  for (int i = 0; i < 33; ++i) dets.push_back(store("id" + std::to_string(i)));
  const uint32_t first = heads_[kFac];
  const uint32_t second = word(first + 12);
  uint32_t head = first;
  ASSERT_EQ(nullptr, epcrid_del_all_regid(&ctx_, kFac, &head));
  EXPECT_EQ(0u, head);
  for (int64_t d : dets) EXPECT_EQ(0u, word(static_cast<uint32_t>(d))) << d;
  EXPECT_EQ(0u, word(second));
  EXPECT_EQ(1u, word(first));
  EXPECT_EQ(0u, word(first + 20));
  EXPECT_EQ(0u, word(first + 12));  // no longer linked to the freed head
  EXPECT_TRUE(texts(kFac).empty());
}

TEST_F(RegId, IteratingOverOneFacilityOrAll) {
  const uint32_t other = kFac + EPCFAC_RECSIZE;
  ASSERT_GT(store("a1"), 0);
  ASSERT_GT(store("b1", other), 0);
  ASSERT_GT(store("a2"), 0);
  int32_t end = 0;
  EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), texts(kFac, &end));
  EXPECT_EQ(EPC_ST_END, end);
  EXPECT_EQ((std::vector<std::string>{"a1", "a2", "b1"}), texts(0, &end));
  EXPECT_EQ(EPC_ST_END, end);
  EXPECT_TRUE(texts(kFac + 7).empty());
  // After the end, a call that goes on from the last detail stays at the end.
  uint8_t *det = reinterpret_cast<uint8_t *>(&end);
  EXPECT_EQ(EPC_ST_END, first_of(epcrid_get_regid(&ctx_, kFac, heads_[kFac], &det)));
}

// Chains come from a file other processes write: a chain that loops, or a
// slot naming another facility's detail, is reported inconsistent instead
// of being followed.
TEST_F(RegId, DamagedChainsAreReportedNotFollowed) {
  for (int i = 0; i < 32; ++i) ASSERT_GT(store("id" + std::to_string(i)), 0);
  const uint32_t head = heads_[kFac];
  uint8_t *h = ctx_.reg.addr + head;
  epcput32(h + 12, head);  // the full head names itself as the next
  EXPECT_EQ(EPCRID_ST_CHAIN, store("new"));
  int32_t end = 0;
  EXPECT_LE(texts(kFac, &end).size(), 64u);
  EXPECT_EQ(EPCRID_ST_CHAIN, end);
  uint32_t removed = 0;
  EXPECT_EQ(EPCRID_ST_CHAIN, first_of(epcrid_del_regid(&ctx_, kFac, head, kProd, 115, "none", &removed)));
  epcput32(h + 12, 0);
  // A slot naming a detail of another facility.
  const int64_t foreign = store("x", kFac + EPCFAC_RECSIZE);
  epcput32(h + 24, static_cast<uint32_t>(foreign));
  EXPECT_EQ(EPCRID_ST_CHAIN, store("new"));
  // A slot naming no record at all.
  epcput32(h + 24, H + 3);
  EXPECT_EQ(EPCRID_ST_CHAIN, store("new"));
  epcput32(h + 24, H + 90 * R);
  EXPECT_EQ(EPCRID_ST_CHAIN, store("new"));
}

TEST_F(RegId, ARememberedHeadIsCheckedBeforeUse) {
  ASSERT_GT(store("a"), 0);
  const uint32_t head = heads_[kFac];
  uint32_t found = 0;
  for (uint32_t remembered : {0u, head, H + 1, H + 7 * R, head + R}) {
    uint32_t r = remembered;
    ASSERT_EQ(nullptr, epcrid_find_fac(&ctx_, kFac, &r, &found)) << remembered;
    EXPECT_EQ(head, found);
    EXPECT_EQ(head, r);
  }
  uint32_t r = head;
  EXPECT_EQ(EPC_ST_END, first_of(epcrid_find_fac(&ctx_, kFac + 1, &r, &found)));
}

// A facility deletes one of its ids through its own record's chain; a
// failure carries the facility registry's number.
TEST_F(RegId, AFacilityDeletesOneOfItsIdsThroughItsRecord) {
  const int64_t a = store("first"), b = store("second");
  epcfacrec f{};
  epcput32(f.offset, kFac);
  epcput32(f.head, heads_[kFac]);
  epcput32(f.prodid, kProd);
  epcput32(f.facnum, 115);
  epcusrprc prc{};
  prc.rid = &ctx_;
  ASSERT_EQ(nullptr, epcfac_del_regid(reinterpret_cast<uint8_t *>(&f), "FIRST", &prc));
  EXPECT_EQ(0u, word(static_cast<uint32_t>(a)));
  EXPECT_EQ(2u, word(static_cast<uint32_t>(b)));
  EXPECT_EQ((std::vector<std::string>{"second"}), texts(kFac));
  EXPECT_EQ((std::vector<int32_t>{EPC_ST_END, EPCRID_ST_DELETE, EPCFAC_ST_DELREGID}),
            slots_of(epcfac_del_regid(reinterpret_cast<uint8_t *>(&f), "first", &prc)));
  EXPECT_EQ((std::vector<int32_t>{EPCRID_ST_NOCTX, EPCFAC_ST_DELREGID}),
            slots_of(epcfac_del_regid(reinterpret_cast<uint8_t *>(&f), "second", nullptr)));
  EXPECT_EQ(2u, word(static_cast<uint32_t>(b)));
}

// The public calls. They start the process block, so each case runs in a
// child of its own.
class RegIdCalls : public tracetest::AdminHome {
 protected:
  // In the child: the three registries created, and a facility record of
  // this process taken through the process's own context.
  static uint32_t registered_facility(uint32_t col = 0) {
    epcregctx c{};
    epcridctx r{};
    CHILD_CHECK(epccol_create(&c, 2) == nullptr && epcfac_create(&c, 2) == nullptr);
    CHILD_CHECK(epcrid_create(&r, 2) == nullptr);
    uint8_t *rec = nullptr;
    CHILD_CHECK(epcfac_add(&epcgfac, &rec) == nullptr);
    epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
    epcput32(f->prodid, kProd);
    epcput32(f->facnum, 115);
    epcput32(f->cols[0], col);
    return epcreg_offset_of(&epcgfac, rec);
  }
};

TEST_F(RegIdCalls, AnIdForAFacilityInNoCollectionWritesNothing) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = registered_facility();
    const std::vector<uint8_t> regid = tracetest::file_bytes(admin("regid.dat"));
    const std::vector<uint8_t> col = tracetest::file_bytes(admin("collect.dat"));
    CHILD_CHECK(epc__usrprc_ptr == nullptr);
    CHILD_CHECK(epc_add_reg_id(EPC_VERSION, kProd, 115, "V3.0", "0123456789ABCDEF", 3, &handle) == 0);
    CHILD_CHECK(epc__usrprc_ptr != nullptr && epc__usrprc_ptr->pid == static_cast<uint32_t>(getpid()));
    CHILD_CHECK(regid == tracetest::file_bytes(admin("regid.dat")));
    CHILD_CHECK(col == tracetest::file_bytes(admin("collect.dat")));
    return 0;
  }));
}

// An id of a facility in a collection is written to the collection's
// definition file; the process's first write there is its process record.
TEST_F(RegIdCalls, AnIdForAFacilityInACollectionIsWrittenToItsDefinitionFile) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = registered_facility(H);
    uint8_t *rec = nullptr;
    CHILD_CHECK(epccol_read(&epcgcol, H, &rec) == nullptr);
    epccolrec *c = reinterpret_cast<epccolrec *>(rec);
    epcput32(c->marker, EPCCOL_ACTIVE);
    const std::string cdf = path("r.cdf"), dat = path("r.dat");
    memcpy(c->cdf, cdf.data(), cdf.size());
    memcpy(c->dat, dat.data(), dat.size());
    sepcfile *fh = nullptr;
    CHILD_CHECK(epccdfcreate(cdf.c_str(), &fh) == 0);
    sepcffclose(fh);
    CHILD_CHECK(epc_add_reg_id(EPC_VERSION, kProd, 115, "V3.0", "ABCD", 0, &handle) == 0);
    CHILD_CHECK((tracetest::definition_types(cdf) ==
                 std::vector<uint32_t>{EPC_VERSION_REC, CDF_PROCESS, CDF_FAC_REGID}));
    // The registration record carries the text, after the process record.
    const std::vector<uint8_t> bytes = tracetest::file_bytes(cdf);
    CHILD_CHECK(std::search(bytes.begin(), bytes.end(), std::begin("ABCD"), std::end("ABCD") - 1) !=
                bytes.end());
    return 0;
  }));
}

TEST_F(RegIdCalls, ArgumentsAreCheckedInTheirOrder) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = registered_facility();
    uint32_t zero = 0;
    const std::string t255(255, 'r'), t256(256, 'r'), t257(257, 'r');
    struct Case {
      const char *label;
      uint32_t version, facnum;
      const char *factext, *regtext;
      uint32_t item;
      uint32_t *handle;
      int32_t add, remove;
    } cases[] = {
        {"version 1", 1, 0, nullptr, nullptr, 99, nullptr, 356, 356},
        {"version 3", 3, 115, "V3.0", "x", 0, &handle, 356, 356},
        {"no handle", 2, 115, "V3.0", "x", 0, nullptr, 183, 183},
        {"handle 0", 2, 115, "V3.0", "x", 0, &zero, 183, 183},
        {"facility 0", 2, 0, "V3.0", "x", 0, &handle, 2, 2},
        {"facility too big", 2, 10000000, "V3.0", "x", 0, &handle, 2, 2},
        {"no facility text", 2, 115, nullptr, "x", 0, &handle, 7, 7},
        {"empty facility text", 2, 115, "", "x", 0, &handle, 7, 7},
        {"facility text of 12", 2, 115, "123456789012", "x", 0, &handle, 3, 3},
        {"facility text of 11", 2, 115, "12345678901", "x", 0, &handle, 0, 0},
        {"no text, item 0", 2, 115, "V3.0", nullptr, 0, &handle, 4, 4},
        {"no text, item 3", 2, 115, "V3.0", nullptr, 3, &handle, 4, 0},
        {"no text, item 15", 2, 115, "V3.0", nullptr, 15, &handle, 4, 0},
        {"text of 255", 2, 115, "V3.0", t255.c_str(), 0, &handle, 0, 0},
        {"text of 256", 2, 115, "V3.0", t256.c_str(), 0, &handle, 4, 0},
        {"text of 257", 2, 115, "V3.0", t257.c_str(), 0, &handle, 4, 4},
        {"item 14", 2, 115, "V3.0", "x", 14, &handle, 0, 0},
        {"item 15", 2, 115, "V3.0", "x", 15, &handle, 57, 57},
    };
    for (const Case &c : cases) {
      CHILD_CHECK_CASE(epc_add_reg_id(c.version, kProd, c.facnum, c.factext, c.regtext, c.item, c.handle) == c.add,
                    c.label);
      CHILD_CHECK_CASE(epc_remove_reg_id(c.version, kProd, c.facnum, c.factext, c.regtext, c.item, c.handle) ==
                        c.remove,
                    c.label);
    }
    // A handle that names no facility record.
    uint32_t bad = H + 1;
    CHILD_CHECK(epc_add_reg_id(2, kProd, 115, "V3.0", "x", 0, &bad) == EPC_ST_END);
    // Switched off.
    epcset_disabled();
    CHILD_CHECK(epc_add_reg_id(2, kProd, 115, "V3.0", "x", 0, &handle) == EPC_ST_DISABLED);
    CHILD_CHECK(epc_remove_reg_id(2, kProd, 115, "V3.0", nullptr, 3, &handle) == EPC_ST_DISABLED);
    CHILD_CHECK(epc_remove_reg_id(1, kProd, 115, "V3.0", nullptr, 3, &handle) == EPC_ST_VERSION);
    return 0;
  }));
}

TEST_F(RegIdCalls, TheProcessBlockKnowsTheProcessAndLeavesAtExit) {
  EXPECT_EQ(0, in_child([&] {
    sepcfailnth(SEPCFT_HOST, 1);
    CHILD_CHECK(epcinit_process_block() == EPC_ST_HOST);
    CHILD_CHECK(epc__usrprc_ptr != nullptr && epc__usrprc_ptr->pid == 0);
    uint32_t handle = registered_facility();
    // A block exists: these calls do not initialise it again.
    CHILD_CHECK(epc_remove_reg_id(2, kProd, 115, "V3.0", nullptr, 3, &handle) == 0);
    CHILD_CHECK(epc__usrprc_ptr->pid == 0);
    CHILD_CHECK(epcinit_process_block() == 0);
    epcusrprc *prc = epc__usrprc_ptr;
    CHILD_CHECK(prc->pid == static_cast<uint32_t>(getpid()));
    char host[SEPC_HOST_SIZE + 1] = {};
    gethostname(host, SEPC_HOST_SIZE);
    CHILD_CHECK(strncmp(prc->host, host, SEPC_HOST_SIZE) == 0);
    char login[SEPC_LOGIN_SIZE];
    sepcoget_login(login);
    CHILD_CHECK(memcmp(prc->login, login, SEPC_LOGIN_SIZE) == 0);
    CHILD_CHECK(prc->col == &epcgcol && prc->fac == &epcgfac && prc->rid == &epcgrid);
    // A facility this process registered, with an id: the exit handler
    // frees its id and its record, and closes the registries.
    uint8_t *rec = nullptr;
    CHILD_CHECK(epcfac_read(&epcgfac, handle, &rec) == nullptr);
    epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
    epcput32(f->pid, prc->pid);
    uint32_t head = 0, det = 0;
    uint8_t *d = nullptr;
    CHILD_CHECK(epcrid_add_regid(&epcgrid, handle, &head, 0, 0, kProd, 115, "trace", &det, &d) == nullptr);
    epcput32(f->head, head);
    epcput32(f->detail, det);
    epcinitnode *node = static_cast<epcinitnode *>(epcmem_alloc(sizeof(epcinitnode)));
    node->handle = handle;
    node->buftype = 2;
    node->evbuf = static_cast<uint32_t *>(epcmem_alloc(129 * sizeof(uint32_t)));
    prc->initlist = node;
    epc_exit_handler();
    CHILD_CHECK(epc__usrprc_ptr == nullptr);
    CHILD_CHECK(epcgfac.fh == nullptr && epcgrid.reg.fh == nullptr && epcgcol.fh == nullptr);
    CHILD_CHECK(file_word(admin("facility.dat"), handle) == 0);
    CHILD_CHECK(file_word(admin("regid.dat"), det) == 0);
    CHILD_CHECK(file_word(admin("regid.dat"), head) == 0);
    epc_exit_handler();  // nothing left to do
    return 0;
  }));
}

}  // namespace
