// Active collections: eviction of the idlest descriptor, retirement after
// idle flushes, a failed write-out recorded in the definition file, enable
// flags that follow a facility's collections, and the purge of the records
// of ended processes. The process block is process-wide: every case that
// uses it runs in a child.
#include "trace/active/active_collections.h"

#include "core/child_check.h"
#include "trace/control/collection_control.h"
#include "trace/output/output_windows.h"
#include "trace/process/facility_calls.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_word;
using tracetest::first_of;
using tracetest::in_child;

constexpr uint32_t kProd = 192216243;

class ActiveCollections : public tracetest::AdminHome {
 protected:
  void SetUp() override {
    AdminHome::SetUp();
    tracetest::create_registries(4, 30, 4);
  }
  // A collection record of kind with its files name.cdf and name.dat in
  // the test's directory; the definition file is made with its version and
  // collection records.
  uint32_t collection(const std::string &name, uint32_t kind = EPCCOL_KIND_PROGRAM) {
    epccolrec c{};
    epcput32(c.marker, EPCCOL_ACTIVE);
    epcput32(c.kind, kind);
    memcpy(c.name, name.data(), name.size());
    const std::string cdf = path(name + ".cdf"), dat = path(name + ".dat");
    memcpy(c.cdf, cdf.data(), cdf.size());
    memcpy(c.dat, dat.data(), dat.size());
    sepcfile *fh = nullptr;
    EXPECT_EQ(0, epccdfcreate(cdf.c_str(), &fh));
    epccdfrec r{};
    r.type = CDF_COL;
    memcpy(r.col.col_name, name.data(), name.size());
    EXPECT_EQ(0, epccdfwrite(&r, fh));
    sepcffclose(fh);
    uint32_t off = 0;
    epcstatvec *sv = epccol_add(col(), reinterpret_cast<uint8_t *>(&c), &off, EPCCOL_ACTIVE);
    EXPECT_EQ(nullptr, sv) << epcstat_first(sv);
    epcstat_free(sv);
    return off;
  }
  // An event flags record with the events given, set as the facility entry
  // of a collection for product kProd, facility 115.
  void entry(uint32_t colid, uint32_t index, std::vector<uint32_t> events) {
    epccolevf f{};
    epcput32(f.kind, EPCCOL_KIND_PROGRAM);
    for (uint32_t e : events) f.flags[e] = 1;
    uint32_t evoff = 0;
    epcstat_free(epccol_add(col(), reinterpret_cast<uint8_t *>(&f), &evoff, EPCCOL_EVFLAGS));
    uint8_t *rec = nullptr;
    ASSERT_EQ(nullptr, epccol_read(col(), colid, &rec));
    epccolfac &e = reinterpret_cast<epccolrec *>(rec)->facs[index];
    epcput32(e.prodid, kProd);
    epcput32(e.facnum, 115);
    epcput32(e.evflags, evoff);
  }
  // A facility record of facility 115 (maximum event 14) for process pid.
  uint32_t facility(uint32_t pid, std::vector<uint32_t> cols = {}) {
    uint8_t *rec = nullptr;
    EXPECT_EQ(nullptr, epcfac_add(fac(), &rec));
    if (rec == nullptr) return 0;
    epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
    epcput32(f->prodid, kProd);
    epcput32(f->facnum, 115);
    epcput16(f->maxevent, 14);
    epcput32(f->pid, pid);
    for (size_t i = 0; i < cols.size(); ++i) epcput32(f->cols[i], cols[i]);
    return epcget32(f->offset);
  }
  static epcregctx *col() { return &epcgcol; }
  static epcregctx *fac() { return &epcgfac; }
  // The process's descriptor for a collection, started.
  static epcactcol *descriptor(uint32_t colid, int32_t first) {
    uint32_t slot = 0;
    epcactcol *d = nullptr;
    int32_t existed = 0;
    epcusrprc *prc = epc__usrprc_ptr;
    epcstatvec *sv = epcccadd_col_to_pro(prc, colid, &slot, nullptr, &d, &existed);
    uint8_t *rec = nullptr;
    if (sv == nullptr) sv = epccol_read(prc->col, colid, &rec);
    if (sv == nullptr) sv = epcccpro_col_start(d, prc, first, rec);
    if (sv == nullptr) return d;
    fprintf(stderr, "descriptor of %u: %d\n", colid, epcstat_take(sv));
    return nullptr;
  }
};

// The sixth collection evicts the descriptor with the most idle rounds;
// among equals the slot evicted last time, slot 0 before any eviction. An
// evicted window is written out first.
TEST_F(ActiveCollections, ASixthCollectionEvictsTheIdlestDescriptor) {
  struct Case {
    const char *label;
    uint32_t idle[5];
    uint32_t cursor;  // slot evicted last
    uint32_t evicted;
  } cases[] = {{"all equal, first eviction", {0, 0, 0, 0, 0}, 0, 0},
               {"all equal, cursor 3", {4, 4, 4, 4, 4}, 3, 3},
               {"most idle wins", {2, 5, 5, 1, 0}, 0, 1},
               {"strictly greater than the cursor's", {1, 1, 7, 1, 7}, 4, 4},
               {"the cursor is only a start", {9, 0, 0, 0, 0}, 2, 0}};
  uint32_t round = 0;
  for (const Case &c : cases) {
    const std::string prefix = "r" + std::to_string(round++) + "c";
    EXPECT_EQ(0, in_child([&] {
      CHILD_CHECK(epcinit_process_block() == 0);
      epcusrprc *prc = epc__usrprc_ptr;
      uint32_t ids[6];
      for (uint32_t i = 0; i < 6; ++i) ids[i] = collection(prefix + std::to_string(i));
      for (uint32_t i = 0; i < 5; ++i) {
        epcactcol *d = descriptor(ids[i], 1);
        CHILD_CHECK(d != nullptr && d->slot == i);
        d->idle = c.idle[i];
      }
      CHILD_CHECK(prc->nactive == 5);
      prc->evict = c.cursor;
      // The evicted one holds an event record: it reaches its data file.
      epcactcol *victim = prc->actcol[c.evicted];
      const uint8_t ev[40] = {7};
      CHILD_CHECK(epc_write_datacapture_file(ev, 40, nullptr, 0, nullptr, 0, victim,
                                             victim->dat) == 0);
      const std::string vdat = path(prefix + std::to_string(c.evicted) + ".dat");
      CHILD_CHECK(tracetest::file_size(vdat) == 0);
      epcactcol *d = descriptor(ids[5], 1);
      CHILD_CHECK(d != nullptr && d->slot == c.evicted);
      CHILD_CHECK(prc->actid[c.evicted] == ids[5] && prc->evict == c.evicted);
      CHILD_CHECK(prc->nactive == 5);
      CHILD_CHECK(tracetest::file_size(vdat) == 44);
      return 0;
    })) << c.label;
  }
}

// Twenty flushes without records retire a descriptor; getting it again
// opens the files anew, and without the first-start flag no second process
// record is written.
TEST_F(ActiveCollections, TwentyIdleFlushesRetireADescriptor) {
  EXPECT_EQ(0, in_child([&] {
    CHILD_CHECK(epcinit_process_block() == 0);
    epcusrprc *prc = epc__usrprc_ptr;
    const uint32_t id = collection("idle");
    epcactcol *d = descriptor(id, 1);
    CHILD_CHECK(d != nullptr);
    CHILD_CHECK((tracetest::definition_types(path("idle.cdf")) == std::vector<uint32_t>{EPC_VERSION_REC, CDF_COL, CDF_PROCESS}));
    // The process record started the event ids of this process.
    CHILD_CHECK(prc->evid_low == (prc->pid & 0x7fff) * 32768u);
    CHILD_CHECK(prc->evid_high == prc->evid_low + 32767u && prc->evid_cur == prc->evid_low);
    for (int i = 0; i < 19; ++i) CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    CHILD_CHECK(prc->actcol[0] == d && d->idle == 19);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    CHILD_CHECK(prc->actcol[0] == nullptr && prc->actid[0] == 0 && prc->nactive == 0);
    d = descriptor(id, 0);
    CHILD_CHECK(d != nullptr && d->cdf != nullptr && d->dat != nullptr && d->idle == 0);
    CHILD_CHECK((tracetest::definition_types(path("idle.cdf")) == std::vector<uint32_t>{EPC_VERSION_REC, CDF_COL, CDF_PROCESS}));
    return 0;
  }));
}

// A write-out that cannot take the data file's lock stops the process's
// part: the definition file gets the process end record and the failure in
// its collection record's state word (big-endian, at byte 39).
TEST_F(ActiveCollections, AFailedWriteOutIsRecordedInTheDefinitionFile) {
  EXPECT_EQ(0, in_child([&] {
    CHILD_CHECK(epcinit_process_block() == 0);
    epcusrprc *prc = epc__usrprc_ptr;
    const uint32_t id = collection("fail");
    epcactcol *d = descriptor(id, 1);
    CHILD_CHECK(d != nullptr);
    const uint8_t ev[40] = {7};
    CHILD_CHECK(epc_write_datacapture_file(ev, 40, nullptr, 0, nullptr, 0, d, d->dat) == 0);
    tracetest::PeerLock peer(path("fail.dat"), 0, 1);
    CHILD_CHECK(peer.held());
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    CHILD_CHECK(peer.release() == 0);
    CHILD_CHECK(prc->actcol[0] == nullptr && prc->nactive == 0);
    const std::vector<uint8_t> cdf = tracetest::file_bytes(path("fail.cdf"));
    CHILD_CHECK(cdf.size() > 43);
    CHILD_CHECK(cdf[39] == 0 && cdf[40] == 0 && cdf[41] == 0 && cdf[42] == 43);
    CHILD_CHECK((tracetest::definition_types(path("fail.cdf")) ==
                 std::vector<uint32_t>{EPC_VERSION_REC, CDF_COL, CDF_PROCESS, CDF_PROCESS_END}));
    CHILD_CHECK(tracetest::file_size(path("fail.dat")) == 0);
    return 0;
  }));
}

// Stopping without a status leaves the state word alone and writes the
// window out after the process end record.
TEST_F(ActiveCollections, StoppingWritesTheWindowAndTheProcessEnd) {
  EXPECT_EQ(0, in_child([&] {
    CHILD_CHECK(epcinit_process_block() == 0);
    epcusrprc *prc = epc__usrprc_ptr;
    const uint32_t id = collection("stop");
    epcactcol *d = descriptor(id, 1);
    CHILD_CHECK(d != nullptr);
    const uint8_t ev[40] = {7};
    CHILD_CHECK(epc_write_datacapture_file(ev, 40, nullptr, 0, nullptr, 0, d, d->dat) == 0);
    CHILD_CHECK(epcccpstop_collection(prc, id + 1100, 0) == nullptr);  // not held: nothing
    CHILD_CHECK(prc->actcol[0] == d);
    CHILD_CHECK(epcccpstop_collection(prc, id, 0) == nullptr);
    CHILD_CHECK(prc->actcol[0] == nullptr && prc->actid[0] == 0 && prc->nactive == 0);
    CHILD_CHECK(tracetest::file_size(path("stop.dat")) == 44);
    const std::vector<uint8_t> cdf = tracetest::file_bytes(path("stop.cdf"));
    CHILD_CHECK(cdf.size() > 43 && cdf[42] == 0);
    CHILD_CHECK((tracetest::definition_types(path("stop.cdf")) ==
                 std::vector<uint32_t>{EPC_VERSION_REC, CDF_COL, CDF_PROCESS, CDF_PROCESS_END}));
    return 0;
  }));
}

// Leaving one of two collections leaves the facility with the flags of its
// entry in the other, in its record, its event flag buffer and the output
// array; the collection left is no longer among its collections.
TEST_F(ActiveCollections, LeavingACollectionKeepsTheFlagsOfTheOther) {
  EXPECT_EQ(0, in_child([&] {
    CHILD_CHECK(epcinit_process_block() == 0);
    epcusrprc *prc = epc__usrprc_ptr;
    const uint32_t a = collection("a"), b = collection("b");
    entry(a, 0, {1, 3});
    entry(b, 2, {2, 3, 14});
    uint32_t handle = facility(prc->pid, {a, b});
    uint32_t evbuf[129] = {};
    epcinitnode node{handle, nullptr, evbuf, EPC_BUF_CALLER};
    prc->initlist = &node;
    uint8_t *rec = nullptr;
    CHILD_CHECK(epcfac_read(fac(), handle, &rec) == nullptr);
    CHILD_CHECK(epccol_update_fac_ef(rec, col(), nullptr, a, 0, nullptr, nullptr, 0) == nullptr);
    CHILD_CHECK(epccol_update_fac_ef(rec, col(), nullptr, b, 2, nullptr, nullptr, 0) == nullptr);
    const epcfacrec *f = reinterpret_cast<const epcfacrec *>(rec);
    for (uint32_t e = 1; e <= 14; ++e) {
      const bool on = e == 1 || e == 2 || e == 3 || e == 14;
      CHILD_CHECK(f->enable[e - 1] == (on ? 1 : 0) && evbuf[e] == (on ? 1u : 0u));
    }
    uint8_t *crec = nullptr;
    CHILD_CHECK(epccol_read(col(), a, &crec) == nullptr);
    uint32_t out[129] = {};
    CHILD_CHECK(epcfacstop_collection(fac(), col(), &handle, crec, out) == nullptr);
    CHILD_CHECK(epcfac_read(fac(), handle, &rec) == nullptr);
    f = reinterpret_cast<const epcfacrec *>(rec);
    CHILD_CHECK(epcget32(f->cols[0]) == 0 && epcget32(f->cols[1]) == b);
    for (uint32_t e = 1; e <= 14; ++e) {
      const bool on = e == 2 || e == 3 || e == 14;
      CHILD_CHECK(f->enable[e - 1] == (on ? 1 : 0));
      CHILD_CHECK(evbuf[e] == (on ? 1u : 0u) && out[e] == (on ? 1u : 0u));
    }
    prc->initlist = nullptr;
    return 0;
  }));
}

// A facility joins an administration collection that admits it when it
// registers: the collection gets the process and facility registration
// records; when dropped with force it leaves the collection, and the
// collection stays active for others.
TEST_F(ActiveCollections, ARegisteringFacilityJoinsAWaitingCollection) {
  EXPECT_EQ(0, in_child([&] {
    const uint32_t id = collection("wait", EPCCOL_KIND_ADMIN);
    entry(id, 1, {4});
    uint8_t *rec = nullptr;
    CHILD_CHECK(epccol_read(col(), id, &rec) == nullptr);
    memcpy(reinterpret_cast<epccolrec *>(rec)->facs[1].version, "V3.0", 4);
    uint32_t handle = 0;
    uint32_t *buf = nullptr;
    CHILD_CHECK(epc_init(EPC_VERSION, kProd, 115, "V3.0", nullptr, nullptr, &buf, 14, EPC_BUF_LIBRARY,
                         0, 0, 0, 0, &handle) == 0);
    epcusrprc *prc = epc__usrprc_ptr;
    CHILD_CHECK(prc->actid[0] == id && prc->nactive == 1);
    CHILD_CHECK(buf[4] == 1 && buf[3] == 0);
    CHILD_CHECK(file_word(admin("facility.dat"), handle + offsetof(epcfacrec, cols)) == id);
    CHILD_CHECK((tracetest::definition_types(path("wait.cdf")) ==
                 std::vector<uint32_t>{EPC_VERSION_REC, CDF_COL, CDF_PROCESS, CDF_FAC_REGID}));
    CHILD_CHECK(epc_drop_fac(EPC_VERSION, kProd, 115, "V3.0", &handle) == 0);
    CHILD_CHECK(prc->nactive == 0);
    CHILD_CHECK(file_word(admin("collect.dat"), id) == EPCCOL_ACTIVE);
    CHILD_CHECK((tracetest::definition_types(path("wait.cdf")) ==
                 std::vector<uint32_t>{EPC_VERSION_REC, CDF_COL, CDF_PROCESS, CDF_FAC_REGID, CDF_PROCESS_END}));
    return 0;
  }));
}

// The purge runs once collect.dat (30 records) was mapped n - n/3 = 20
// times since the last one, and resets the count. A facility of a process
// that ended goes with its registration ids; the collections no live
// process writes end, and a later purge deletes them.
TEST_F(ActiveCollections, ThePurgeClearsTheRecordsOfEndedProcesses) {
  const pid_t dead = tracetest::fork_child([] { return 0; });
  ASSERT_GT(dead, 0);
  ASSERT_EQ(0, testsupport::wait_child_for(dead, tracetest::kWait));
  EXPECT_EQ(0, in_child([&] {
    epcridctx *rid = &epcgrid;
    const uint32_t gone = collection("gone"), kept = collection("kept");
    const uint32_t admincol = collection("admin", EPCCOL_KIND_ADMIN);
    const uint32_t mine = facility(static_cast<uint32_t>(getpid()), {kept});
    const uint32_t theirs = facility(static_cast<uint32_t>(dead), {gone, admincol});
    uint32_t head = 0, detoff = 0;
    uint8_t *det = nullptr;
    CHILD_CHECK(epcrid_add_regid(rid, theirs, &head, 0, 0, kProd, 115, "dead one", &detoff, &det) ==
                nullptr);
    uint8_t *rec = nullptr;
    CHILD_CHECK(epcfac_read(fac(), theirs, &rec) == nullptr);
    epcput32(reinterpret_cast<epcfacrec *>(rec)->head, head);
    epcput32(reinterpret_cast<epcfacrec *>(rec)->detail, detoff);
    epciohdr *h = epciohdr_of(col());
    CHILD_CHECK(tracetest::file_size(admin("collect.dat")) / 1100 == 30);
    auto purge = [&](uint32_t count) {
      epcput32(epciohdr_of(col())->purge, count);
      return epccolpurge(col(), fac(), rid);
    };
    CHILD_CHECK(purge(19) == nullptr);
    h = epciohdr_of(col());
    CHILD_CHECK(epcget32(h->purge) == 19);
    CHILD_CHECK(file_word(admin("facility.dat"), theirs) == EPCFAC_INUSE);
    CHILD_CHECK(purge(20) == nullptr);
    CHILD_CHECK(epcget32(epciohdr_of(col())->purge) == 0);
    CHILD_CHECK(file_word(admin("facility.dat"), theirs) == 0);
    CHILD_CHECK(file_word(admin("facility.dat"), mine) == EPCFAC_INUSE);
    CHILD_CHECK(file_word(admin("regid.dat"), detoff) == 0);
    CHILD_CHECK(file_word(admin("collect.dat"), gone) == EPCCOL_ENDED);
    CHILD_CHECK(file_word(admin("collect.dat"), kept) == EPCCOL_ACTIVE);
    CHILD_CHECK(file_word(admin("collect.dat"), admincol) == EPCCOL_ACTIVE);
    CHILD_CHECK(purge(25) == nullptr);
    CHILD_CHECK(file_word(admin("collect.dat"), gone) == 0);
    CHILD_CHECK(file_word(admin("collect.dat"), kept) == EPCCOL_ACTIVE);
    return 0;
  }));
}

}  // namespace
