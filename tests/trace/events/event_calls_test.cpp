// Events of a registered facility: the checks of the three event calls,
// the records they write into a collection's data file with the data and
// extra values the collection asks for, event ids, the cross-facility
// filter, and a failed write. The process block is process-wide: every
// case runs in a child.
#include "trace/events/event_calls.h"

#include <thread>

#include "core/child_check.h"
#include "trace/control/collection_control.h"
#include "trace/items/cross_items.h"
#include "trace/os/sepc.h"
#include "trace/output/output_windows.h"
#include "trace/process/facility_calls.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::in_child;

constexpr uint32_t kProd = 192216243;

// One event record of a data file, read from outside the library.
struct Record {
  std::vector<uint32_t> words;  // the whole record after its length, in words
};

// The event records of a data file: after the 35-byte version record, each
// a host-order length and that many bytes.
std::vector<Record> data_records(const std::string &path) {
  const std::vector<uint8_t> b = tracetest::file_bytes(path);
  std::vector<Record> out;
  for (size_t at = EPC_VERSION_SIZE; at + 4 <= b.size();) {
    uint32_t len = 0;
    memcpy(&len, &b[at], 4);
    at += 4;
    if (at + len > b.size()) break;
    Record r;
    r.words.resize(len / 4);
    memcpy(r.words.data(), &b[at], len / 4 * 4);
    out.push_back(r);
    at += len;
  }
  return out;
}

class EventCalls : public tracetest::AdminHome {
 protected:
  void SetUp() override {
    AdminHome::SetUp();
    tracetest::create_registries(4, 30, 4);
    fdf_ = path("net.fdf");
    // Facility 115 records events 1, 3, 5 and 7 (and 9 above nothing):
    // event 3 with its data and items 1 and 3, events 5 and 7 with their
    // data, event 1 with neither.
    sepcfile *fh = nullptr;
    ASSERT_EQ(0, epcfdfcreate(fdf_.c_str(), &fh));
    epccdfrec r{};
    r.type = FDF_FAC;
    r.fac.vendor = kProd;
    r.fac.fac_num = 115;
    memcpy(r.fac.fac_ver, "V3.0", 4);
    ASSERT_EQ(0, epccdfwrite(&r, fh));
    r = {};
    r.type = FDF_EVENTFLAGS;
    r.evflags.fac_num = 115;
    r.evflags.count = 14;
    for (uint32_t e : {1, 3, 5, 7, 9}) r.evflags.flags[e] = 1;
    ASSERT_EQ(0, epccdfwrite(&r, fh));
    r = {};
    r.type = FDF_ITEMFLAGS;
    r.itflags.fac_num = 115;
    r.itflags.ev[3] = {0, 0x5, 1};
    r.itflags.ev[5] = {0, 0, 1};
    r.itflags.ev[7] = {0, 0, 1};
    // Event 9 records the seven resource values and item 1.
    r.itflags.ev[9] = {0x7f, 0x1, 0};
    ASSERT_EQ(0, epccdfwrite(&r, fh));
    sepcffclose(fh);
  }
  // In the child: registers facility 115 (maximum event 14) and starts
  // collecting into name; the handle comes back.
  uint32_t start(const std::string &name, uint32_t maxsize = 0) {
    uint32_t handle = 0;
    uint32_t *buf = nullptr;
    CHILD_CHECK(epc_init(EPC_VERSION, kProd, 115, "V3.0", nullptr, nullptr, &buf, 14,
                         EPC_BUF_LIBRARY, 0, 0, 0, 0, &handle) == 0);
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, path(name).c_str(),
                            fdf_.c_str(), nullptr, maxsize, &handle) == 0);
    CHILD_CHECK(buf != nullptr && buf[3] == 1 && buf[2] == 0);
    return handle;
  }
  std::string fdf_;
};

TEST_F(EventCalls, ChecksComeInTheirOrder) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("checks");
    uint32_t id = 0, zero = 0;
    const uint32_t on2[16] = {0, 0, 1};
    struct Case {
      const char *label;
      uint32_t version, facnum, event;
      uint32_t *evid;
      int32_t thread;
      uint32_t *handle;
      const uint32_t *enable;
      int32_t start, end, point;
    } cases[] = {
        {"version", 3, 115, 3, &id, 0, &h, nullptr, 356, 356, 356},
        {"no handle", 2, 115, 3, &id, 0, nullptr, nullptr, 183, 183, 183},
        {"handle 0", 2, 115, 3, &id, 0, &zero, nullptr, 183, 183, 183},
        {"facility 0", 2, 0, 3, &id, 0, &h, nullptr, 14, 14, 14},
        {"facility too high", 2, 10000000, 3, &id, 0, &h, nullptr, 2, 2, 2},
        {"event 0", 2, 115, 0, &id, 0, &h, nullptr, 37, 37, 37},
        {"event 129", 2, 115, 129, &id, 0, &h, nullptr, 36, 36, 36},
        {"no event id", 2, 115, 3, nullptr, 0, &h, nullptr, 38, 38, 0},
        {"negative thread", 2, 115, 3, &id, -1, &h, nullptr, 47, 47, 47},
        {"thread 7 without a record", 2, 115, 3, &id, 7, &h, nullptr, 47, 47, 47},
        {"above the maximum 14", 2, 115, 15, &id, 0, &h, on2, 89, 23, 89},
        {"not enabled", 2, 115, 2, &id, 0, &h, nullptr, 39, 23, 39},
        {"enabled by the caller's array", 2, 115, 2, &id, 0, &h, on2, 0, 0, 0},
    };
    for (const Case &c : cases) {
      const uint8_t data[4] = {1, 2, 3, 4};
      CHILD_CHECK_CASE(epc_start_event(c.version, kProd, c.facnum, c.event, c.evid, c.thread, data,
                                       4, 0, nullptr, c.enable, c.handle) == c.start,
                       c.label);
      CHILD_CHECK_CASE(epc_end_event(c.version, kProd, c.facnum, c.event, c.evid, c.thread, data,
                                     4, 0, nullptr, c.enable, c.handle) == c.end,
                       c.label);
      CHILD_CHECK_CASE(epc_event(c.version, kProd, c.facnum, c.event, c.thread, data, 4, 0,
                                 nullptr, c.enable, c.handle) == c.point,
                       c.label);
    }
    // A thread record that is not the current thread's.
    int32_t t = 0;
    epcthdrec *rec = nullptr;
    CHILD_CHECK(epc__context_validate_thread_id(epc__usrprc_ptr, &t, &rec) == 0 && t == 1);
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 3, t, nullptr, 0, 0, nullptr, nullptr, &h) ==
                EPC_ST_NOT_CURRENT);
    // The enable test of a facility.
    CHILD_CHECK(epc_check_ef(0, 3, &h) == 1 && epc_check_ef(0, 2, &h) == 0);
    CHILD_CHECK(epc_check_ef(0, 129, &h) == 0 && epc_check_ef(0, 3, nullptr) == 0);
    CHILD_CHECK(epc_check_ef(0, 3, &zero) == 0);
    return 0;
  }));
}

// Each event that the collection enables becomes one record: the header,
// the data when the item flags ask for it, then items 1 and 3 in that
// order; an event the collection does not record writes nothing.
TEST_F(EventCalls, RecordsCarryTheirDataAndItems) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("rec");
    epcusrprc *prc = epc__usrprc_ptr;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 11, 0, nullptr) == 0);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 3, 33, 0, nullptr) == 0);
    const uint8_t data[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 7, 0, data, 8, 0, nullptr, nullptr, &h) == 0);
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 3, 0, data, 4, 0, nullptr, nullptr, &h) == 0);
    uint32_t vector[EPC_CF_ITEMS] = {101, 102, 103};
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 3, 0, data, 4, 0, vector, nullptr, &h) == 0);
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 1, 0, data, 8, 0, nullptr, nullptr, &h) == 0);
    uint32_t id = 0;
    CHILD_CHECK(epc_start_event(EPC_VERSION, kProd, 115, 5, &id, 0, data, 4, 0, nullptr, nullptr,
                                &h) == 0);
    CHILD_CHECK(id == (prc->pid & 0x7fffu) * 32768u + 1);
    CHILD_CHECK(epc_end_event(EPC_VERSION, kProd, 115, 5, &id, 0, data, 4, 0, nullptr, nullptr,
                              &h) == 0);
    // An event the facility enables through the caller's array alone
    // reaches no collection.
    const uint32_t on2[16] = {0, 0, 1};
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 2, 0, data, 4, 0, nullptr, on2, &h) == 0);
    CHILD_CHECK(tracetest::file_size(path("rec.dat")) == EPC_VERSION_SIZE);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    const std::vector<Record> recs = data_records(path("rec.dat"));
    CHILD_CHECK(recs.size() == 6);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    auto header_is = [&](const Record &r, uint32_t type, uint32_t event) {
      return r.words[0] == type && r.words[1] == pid && r.words[4] == kProd &&
             r.words[5] == 115 && r.words[6] == event && r.words[7] == 0;
    };
    uint32_t abcd, efgh;
    memcpy(&abcd, data, 4);
    memcpy(&efgh, data + 4, 4);
    CHILD_CHECK(header_is(recs[0], EPC_EV_POINT, 7));
    CHILD_CHECK((recs[0].words.size() == 11 && recs[0].words[8] == h && recs[0].words[9] == abcd &&
                 recs[0].words[10] == efgh));
    CHILD_CHECK(header_is(recs[1], EPC_EV_POINT, 3));
    CHILD_CHECK((std::vector<uint32_t>(recs[1].words.begin() + 9, recs[1].words.end()) ==
                 std::vector<uint32_t>{abcd, 11, 33}));
    CHILD_CHECK((std::vector<uint32_t>(recs[2].words.begin() + 9, recs[2].words.end()) ==
                 std::vector<uint32_t>{abcd, 101, 103}));
    CHILD_CHECK(header_is(recs[3], EPC_EV_POINT, 1) && recs[3].words.size() == 9);
    CHILD_CHECK(header_is(recs[4], EPC_EV_START, 5));
    CHILD_CHECK((recs[4].words.size() == 11 && recs[4].words[8] == id && recs[4].words[9] == h &&
                 recs[4].words[10] == abcd));
    CHILD_CHECK(header_is(recs[5], EPC_EV_END, 5) && recs[5].words[8] == id);
    return 0;
  }));
}

// A thread that asks for its id becomes the current thread: its events
// are logged in thread mode with its own items and the process's resource
// values; another thread's id is another record, and naming a thread that
// is not the current one is still refused.
TEST_F(EventCalls, AThreadWithItsIdLogsItsOwnEvents) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("thr");
    int32_t mine = 0, again = 0, other = 0;
    CHILD_CHECK(epc_thread_id(EPC_VERSION, &mine) == 0 && mine >= 1);
    CHILD_CHECK(epc_thread_id(EPC_VERSION, &again) == 0 && again == mine);
    CHILD_CHECK(epc_thread_id(1, &again) == EPC_ST_VERSION);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 41, mine, nullptr) == 0);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 40, 0, nullptr) == 0);
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 9, mine, nullptr, 0, 0, nullptr, nullptr, &h) == 0);
    std::thread([&] { other = epc_thread_id(EPC_VERSION, &other) == 0 ? other : -1; }).join();
    CHILD_CHECK(other >= 1 && other != mine);
    // The other thread asked last: it is the current one now.
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 9, mine, nullptr, 0, 0, nullptr, nullptr, &h) ==
                EPC_ST_NOT_CURRENT);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    const std::vector<Record> recs = data_records(path("thr.dat"));
    CHILD_CHECK(recs.size() == 1);
    const std::vector<uint32_t> &w = recs[0].words;
    CHILD_CHECK(w.size() == 9 + SEPC_STATS + 1);
    CHILD_CHECK(w[0] == EPC_EV_POINT && w[6] == 9 && w[7] == static_cast<uint32_t>(mine));
    CHILD_CHECK(w[9 + SEPC_STAT_MAXRSS_KB] > 0 && w[9 + SEPC_STAT_MINFLT] > 0);
    CHILD_CHECK(w[9 + SEPC_STATS] == 41);
    return 0;
  }));
}

// Start event ids run from the process's low id + 1 up to high − 1 and
// then start again at low: process 5's run 163841 … 196606, then 163840.
TEST_F(EventCalls, EventIdsRunThroughTheProcessRange) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("ids");
    epcusrprc *prc = epc__usrprc_ptr;
    prc->evid_low = prc->evid_cur = 5 * 32768;
    prc->evid_high = prc->evid_low + 32767;
    const uint32_t on2[16] = {0, 0, 1};  // enabled, recorded by no collection
    uint32_t id = 0;
    for (uint32_t want = 163841; want <= 196606; ++want) {
      CHILD_CHECK(epc_start_event(EPC_VERSION, kProd, 115, 2, &id, 0, nullptr, 0, 0, nullptr, on2,
                                  &h) == 0);
      if (id != want) return 2;
    }
    CHILD_CHECK(epc_start_event(EPC_VERSION, kProd, 115, 2, &id, 0, nullptr, 0, 0, nullptr, on2,
                                &h) == 0 &&
                id == 163840);
    CHILD_CHECK(epc_start_event(EPC_VERSION, kProd, 115, 2, &id, 0, nullptr, 0, 0, nullptr, on2,
                                &h) == 0 &&
                id == 163841);
    // Ids are made only for events that pass the enable test.
    CHILD_CHECK(epc_start_event(EPC_VERSION, kProd, 115, 4, &id, 0, nullptr, 0, 0, nullptr,
                                nullptr, &h) == EPC_ST_NOT_ENABLED);
    CHILD_CHECK(prc->evid_cur == 163841);
    return 0;
  }));
}

// The filter lets an event through when every item that the collection's
// registration ids name matches one of their values; ids of another
// facility do not count, and facility 5 of the network product passes
// item 7 when it is 0.
TEST(EventFilter, ItemsCombineByAlternatives) {
  epccdfregid ids[5] = {};
  ids[4].cf_num = 15, ids[4].cf_val = 1;  // from a file: names no item, ignored
  ids[0].cf_num = 1, ids[0].cf_val = 10;
  ids[1].cf_num = 1, ids[1].cf_val = 11;
  ids[2].cf_num = 2, ids[2].cf_val = 20, ids[2].facnum = 116, ids[2].vendor = kProd;
  ids[3].cf_num = 7, ids[3].cf_val = 9;
  epcactcol desc{};
  desc.filter = 1;
  desc.regids = reinterpret_cast<uint8_t *>(ids);
  desc.nregids = 5;
  epcfacrec fac{};
  epcput32(fac.prodid, kProd);
  struct Case {
    const char *label;
    uint32_t facnum, item1, item2, item7;
    int32_t want;
  } cases[] = {
      {"first alternative", 115, 10, 0, 9, 0},  {"second alternative", 115, 11, 5, 9, 0},
      {"no alternative", 115, 12, 0, 9, 39},     {"item 7 differs", 115, 10, 0, 8, 39},
      {"facility 5, item 7 of 0", 5, 10, 0, 0, 0}, {"facility 115, item 7 of 0", 115, 10, 0, 0, 39},
  };
  for (const Case &c : cases) {
    epcput32(fac.facnum, c.facnum);
    uint32_t vector[EPC_CF_ITEMS] = {c.item1, c.item2};
    vector[6] = c.item7;
    EXPECT_EQ(c.want, epcutcheck_cf_values(&desc, reinterpret_cast<uint8_t *>(&fac), vector))
        << c.label;
  }
  desc.filter = 0;
  uint32_t none[EPC_CF_ITEMS] = {};
  EXPECT_EQ(0, epcutcheck_cf_values(&desc, reinterpret_cast<uint8_t *>(&fac), none));
}

// A record that the data file's maximum size cannot take stops the
// process's part in the collection: the failure is the event's status when
// that was its last collection, and the definition file keeps it.
TEST_F(EventCalls, AFailedWriteStopsTheCollection) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("full", 100);
    std::vector<uint8_t> big(EPC_WINDOW_SIZE + 10, 'x');
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 7, 0, big.data(),
                          static_cast<uint32_t>(big.size()), 0, nullptr, nullptr,
                          &h) == EPCOUT_ST_TOOBIG);
    CHILD_CHECK(epc__usrprc_ptr->nactive == 0);
    const std::vector<uint8_t> cdf = tracetest::file_bytes(path("full.cdf"));
    CHILD_CHECK(cdf.size() > 43 && cdf[41] == 0 && cdf[42] == EPCOUT_ST_TOOBIG);
    CHILD_CHECK(tracetest::file_size(path("full.dat")) == EPC_VERSION_SIZE);
    return 0;
  }));
}

// After twenty idle flushes the descriptor is retired; the next event
// opens the files again without a second process record.
TEST_F(EventCalls, ARetiredCollectionReopensOnTheNextEvent) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("again");
    const std::vector<uint32_t> before = tracetest::definition_types(path("again.cdf"));
    for (int i = 0; i < 20; ++i) CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    CHILD_CHECK(epc__usrprc_ptr->nactive == 0);
    const uint8_t data[8] = {};
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 7, 0, data, 8, 0, nullptr, nullptr, &h) == 0);
    CHILD_CHECK(epc__usrprc_ptr->nactive == 1);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    CHILD_CHECK(data_records(path("again.dat")).size() == 1);
    CHILD_CHECK(tracetest::definition_types(path("again.cdf")) == before);
    return 0;
  }));
}

// A collection whose files cannot be opened again at its next event
// leaves no descriptor behind that would gather records it can never
// write; the event after that opens them.
TEST_F(EventCalls, AReopenThatFailsLeavesNoDescriptor) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t h = start("reopen");
    for (int i = 0; i < 20; ++i) CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    CHILD_CHECK(epc__usrprc_ptr->nactive == 0);
    const uint8_t data[8] = {};
    sepcfailnth(SEPCFT_OPEN, 1);
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 7, 0, data, 8, 0, nullptr, nullptr, &h) ==
                EPCF_ST_CDF_OPEN);
    CHILD_CHECK(epc__usrprc_ptr->nactive == 0 && epc__usrprc_ptr->actcol[0] == nullptr);
    // Data announced without bytes is written as none.
    CHILD_CHECK(epc_event(EPC_VERSION, kProd, 115, 7, 0, nullptr, 8, 0, nullptr, nullptr, &h) == 0);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    const std::vector<Record> recs = data_records(path("reopen.dat"));
    CHILD_CHECK(recs.size() == 1 && recs[0].words.size() == 9);
    return 0;
  }));
}

}  // namespace
