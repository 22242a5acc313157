// Registering and dropping facilities: the argument rules, the disabled
// switch, the records in facility.dat and regid.dat, and the process block
// left behind (or not) after a failure. Every case runs in a child: the
// process block and the disabled switch are process-wide.
#include "core/child_check.h"
#include "trace/control/collection_control.h"
#include "trace/output/output_windows.h"
#include "trace/process/facility_calls.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_word;
using tracetest::in_child;

constexpr uint32_t kProd = 192216243;

// Provides the registries on demand, so that a test can leave one out and see how the calls fail.
class FacilityCalls : public tracetest::AdminHome {
 protected:
  // Creates each chosen registry and closes it at once, leaving the files for the child processes
  // to open. A registry left out simply does not exist.
  void create(bool fac, bool col, bool rid) {
    epcregctx c{};
    if (fac) {
      ASSERT_EQ(nullptr, epcfac_create(&c, 4));
      epcstat_free(epcfac_close(&c));
    }
    if (col) {
      ASSERT_EQ(nullptr, epccol_create(&c, 4));
      epcstat_free(epccol_close(&c));
    }
    if (rid) {
      epcridctx r{};
      ASSERT_EQ(nullptr, epcrid_create(&r, 4));
      epcstat_free(epcrid_close(&r));
    }
  }
};

// Defaults form a valid registration, so a test names only the argument it varies. The caller's
// handle has to be 0 on entry, because a set handle is refused.
int32_t init(uint32_t *handle, const char *factext = "V3.0", const char *regtext = nullptr,
             uint32_t **ret = nullptr, uint32_t buftype = 0, uint32_t version = EPC_VERSION) {
  return epc_init(version, kProd, 115, factext, regtext, nullptr, ret, 14, buftype, 0, 0, 0, 0,
                  handle);
}

TEST_F(FacilityCalls, AnotherVersionIsRefusedBeforeAnythingElse) {
  for (uint32_t v : {1u, 3u}) {
    // The other arguments are wrong too, with no handle and a buffer type of 9, so this answer
    // shows that the version is judged before them.
    EXPECT_EQ(EPC_ST_VERSION, epc_init(v, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 9, 0, 0, 0,
                                       0, nullptr));
    EXPECT_EQ(EPC_ST_VERSION, epc_drop_fac(v, 0, 0, nullptr, nullptr));
    EXPECT_EQ(EPC_ST_VERSION, epc_collect(v, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                          nullptr));
    EXPECT_EQ(EPC_ST_VERSION, epc_cancel(v, 0, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(EPC_ST_VERSION, epc_flush(v));
  }
  EXPECT_EQ(EPC_ST_NOTSUPP, epc_bind());
}

TEST_F(FacilityCalls, ArgumentsAreCheckedInOrderWithoutTouchingAFile) {
  const std::string long256(256, 'r'), long257(257, 'r');
  uint32_t buf[129];
  uint32_t *ret = nullptr;
  // Each row departs from a valid call in one respect, so the expected status can be traced to
  // that argument.
  const struct {
    const char *label;
    uint32_t facnum;
    const char *factext, *regtext;
    uint32_t *callerbuf;
    uint32_t **ret;
    uint32_t maxevent, buftype, handle;
    int32_t want;
  } cases[] = {
      {"handle set", 115, "V3.0", nullptr, nullptr, nullptr, 14, 0, 7, EPC_ST_HANDLE_SET},
      {"facility 0", 0, "V3.0", nullptr, nullptr, nullptr, 14, 0, 0, EPC_ST_FACNUM},
      {"facility 10000000", 10000000, "V3.0", nullptr, nullptr, nullptr, 14, 0, 0, EPC_ST_FACNUM},
      {"text empty", 115, "", nullptr, nullptr, nullptr, 14, 0, 0, EPC_ST_FACTEXT},
      {"text of 11", 115, "12345678901", nullptr, nullptr, nullptr, 14, 0, 0, EPC_ST_FACTEXT_LONG},
      {"registration 257", 115, "V3.0", long257.c_str(), nullptr, nullptr, 14, 0, 0, EPC_ST_REGTEXT},
      {"max event 0", 115, "V3.0", nullptr, nullptr, nullptr, 0, 0, 0, EPC_ST_MAXEVENT},
      {"max event 129", 115, "V3.0", nullptr, nullptr, nullptr, 129, 0, 0, EPC_ST_MAXEVENT},
      {"type 1 no buffer", 115, "V3.0", nullptr, nullptr, &ret, 14, 1, 0, EPC_ST_NOBUF},
      {"type 2 no return", 115, "V3.0", nullptr, buf, nullptr, 14, 2, 0, EPC_ST_NORETURN},
      {"type 3", 115, "V3.0", nullptr, buf, &ret, 14, 3, 0, EPC_ST_BUFTYPE},
  };
  EXPECT_EQ(0, in_child([&] {
    for (const auto &c : cases) {
      uint32_t handle = c.handle;
      CHILD_CHECK_CASE(epc_init(EPC_VERSION, kProd, c.facnum, c.factext, c.regtext, c.callerbuf,
                                c.ret, c.maxevent, c.buftype, 0, 0, 0, 0, &handle) == c.want,
                       c.label);
      // A refused call must leave the handle as it was, including the preset 7 of the first row.
      CHILD_CHECK_CASE(handle == c.handle, c.label);
    }
    CHILD_CHECK(init(nullptr) == EPC_ST_HANDLE);
    // The refusals come before the process block is made, so none may exist after the whole table.
    CHILD_CHECK(epc__usrprc_ptr == nullptr);
    return 0;
  }));
  // Looked at from the parent once the child has ended: the refused calls created no registry
  // file.
  EXPECT_TRUE(std::filesystem::is_empty(admin("")));
}

TEST_F(FacilityCalls, OnlyExactlyTrueSwitchesCollectionOff) {
  create(true, true, true);
  for (const char *value : {"true", "TRUE ", "FALSE"}) {
    // Set before the fork, so the child inherits the value.
    testsupport::scoped_env env("EPC_DISABLED", value);
    EXPECT_EQ(0, in_child([&] {
      uint32_t handle = 0;
      CHILD_CHECK(init(&handle) == 0);
      // Spelling, case and a trailing blank all count: these three values leave collection on, and
      // registration hands out a handle.
      CHILD_CHECK(handle != 0);
      return 0;
    })) << value;
  }
  testsupport::scoped_env env("EPC_DISABLED", "TRUE");
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0, other = 5;
    CHILD_CHECK(init(&handle) == EPC_ST_DISABLED);
    CHILD_CHECK(handle == 0);
    unsetenv("EPC_DISABLED");
    CHILD_CHECK(init(&handle) == 0);  // epc_init reads the variable again
    // Registration has just succeeded, yet this call still answers disabled. Removing the variable
    // takes effect in epc_init but not in collecting or cancelling within the same process.
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, "x", "y", nullptr, 0, &other) ==
                EPC_ST_DISABLED);
    CHILD_CHECK(epc_cancel(EPC_VERSION, 0, 0, 0, "x", nullptr, &other) == EPC_ST_DISABLED);
    // Flushing is not refused by the switch and returns success.
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    return 0;
  }));
}

TEST_F(FacilityCalls, FacilityTextsUpToTenCharactersRegister) {
  create(true, true, true);
  const struct {
    const char *text;
    // The limit is 10 characters: the first text has exactly 10, the second 11. An empty text has
    // a status of its own.
    int32_t want;
  } cases[] = {{"0123456789", 0}, {"01234567890", EPC_ST_FACTEXT_LONG}, {"", EPC_ST_FACTEXT}};
  for (const auto &c : cases) {
    EXPECT_EQ(0, in_child([&] {
      uint32_t handle = 0;
      CHILD_CHECK(init(&handle, c.text) == c.want);
      return 0;
    })) << c.text;
  }
}

TEST_F(FacilityCalls, ARegisteredFacilityHasItsRecordBufferAndIdAndDropsClean) {
  create(true, true, true);
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    uint32_t *buf = nullptr;
    CHILD_CHECK(init(&handle, "V3.0", "net-client", &buf, EPC_BUF_LIBRARY) == 0);
    // A handle is a byte offset into facility.dat. The first record follows the header, so its
    // handle equals the header size, and the checks below use it directly as a file position.
    CHILD_CHECK(handle == EPCIO_HDRSIZE && buf != nullptr);
    // The buffer must hold at least 129 words, 0 to 128, and start cleared.
    CHILD_CHECK(buf[0] == 0 && buf[128] == 0);
    const std::string fac = admin("facility.dat");
    CHILD_CHECK(file_word(fac, handle) == EPCFAC_INUSE);
    CHILD_CHECK(file_word(fac, handle + offsetof(epcfacrec, pid)) == static_cast<uint32_t>(getpid()));
    CHILD_CHECK(file_word(fac, handle + offsetof(epcfacrec, prodid)) == kProd);
    CHILD_CHECK(file_word(fac, handle + offsetof(epcfacrec, facnum)) == 115);
    // The detail word links the two files: it is the offset in regid.dat of the registration's
    // record.
    const uint32_t detail = file_word(fac, handle + offsetof(epcfacrec, detail));
    CHILD_CHECK(detail != 0 && file_word(fac, handle + offsetof(epcfacrec, head)) != 0);
    const std::vector<uint8_t> rid = tracetest::file_bytes(admin("regid.dat"));
    // The registration text begins 32 bytes into that record and is read here as a terminated
    // string.
    CHILD_CHECK(std::string(reinterpret_cast<const char *>(&rid[detail + 32])) == "net-client");
    // The process's own list remembers the buffer handed to the caller, so both refer to the same
    // memory.
    CHILD_CHECK(epc__usrprc_ptr->initlist != nullptr && epc__usrprc_ptr->initlist->evbuf == buf);
    // The handle alone identifies the facility here; product, number and text are left empty.
    CHILD_CHECK(epc_drop_fac(EPC_VERSION, 0, 0, nullptr, &handle) == 0);
    // A zero first word marks a record as free. Dropping has to clear it in both files and also
    // take the entry off the process's list.
    CHILD_CHECK(file_word(fac, handle) == 0);
    CHILD_CHECK(file_word(admin("regid.dat"), detail) == 0);
    CHILD_CHECK(epc__usrprc_ptr->initlist == nullptr);
    uint32_t zero = 0;
    // With no names given and a handle of 0 nothing identifies a facility, so the call is refused.
    CHILD_CHECK(epc_drop_fac(EPC_VERSION, 0, 0, nullptr, &zero) == EPC_ST_HANDLE);
    return 0;
  }));
}

TEST_F(FacilityCalls, ARegistrationOfTwoHundredFiftySixCannotBeStored) {
  create(true, true, true);
  const std::string text(256, 'r');
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    // A text of 256 passes the argument check, which refuses 257, and fails only when it is
    // stored. By then the process block had been set up, and the failure has to remove it again.
    CHILD_CHECK(init(&handle, "V3.0", text.c_str()) == EPCRID_ST_STORE);
    CHILD_CHECK(epc__usrprc_ptr == nullptr);
    return 0;
  }));
}

TEST_F(FacilityCalls, DroppingBeforeAnyCallHasNoProcessBlock) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 5;
    // The arguments look complete, but nothing in this child has made a process block, and that is
    // what the call reports.
    CHILD_CHECK(epc_drop_fac(EPC_VERSION, kProd, 115, "V3.0", &handle) == EPC_ST_NOBLOCK);
    return 0;
  }));
}

TEST_F(FacilityCalls, MissingRegistriesLeaveNoProcessBlock) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    // With no registry at all, adding the facility is the step that fails, so the handle has not
    // been assigned yet.
    CHILD_CHECK(init(&handle) == EPCFAC_ST_ADD);
    CHILD_CHECK(handle == 0 && epc__usrprc_ptr == nullptr);
    return 0;
  }));
  create(true, false, true);
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    // Here the facility registry exists and only the collection registry is missing. The record is
    // taken first and the open fails afterwards, so the failure has to give the record back. The
    // handle keeps the offset that was assigned.
    CHILD_CHECK(init(&handle) == EPCCOL_ST_OPEN);
    CHILD_CHECK(epc__usrprc_ptr == nullptr);
    // The record it took is free again.
    CHILD_CHECK(handle == EPCIO_HDRSIZE && file_word(admin("facility.dat"), handle) == 0);
    return 0;
  }));
}

}  // namespace

namespace {

TEST_F(FacilityCalls, NoMemoryForTheBufferKeepsTheProcessBlock) {
  create(true, true, true);
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0, *buf = nullptr;
    // Sets up the process block beforehand, so that its own allocations are over when the failure
    // is armed.
    CHILD_CHECK(epcinit_process_block() == 0);
    // The registry mappings allocate nothing through the layer's allocator:
    // the next allocation is the event flag buffer.
    uint8_t *rec = nullptr;
    CHILD_CHECK(epcfac_next(epc__usrprc_ptr->fac, &rec) == nullptr);
    epcmem_failnth(1);
    CHILD_CHECK(init(&handle, "V3.0", nullptr, &buf, EPC_BUF_LIBRARY) == EPC_ST_NOMEM);
    // Unlike the failures above, this one leaves the process block in place, and the caller's
    // buffer pointer stays null.
    CHILD_CHECK(epc__usrprc_ptr != nullptr && buf == nullptr);
    // The record was taken before the buffer was asked for, so the handle is already set although
    // the call failed.
    CHILD_CHECK(handle == EPCIO_HDRSIZE);
    return 0;
  }));
}

// Writing out windows: a descriptor that holds records writes them to its
// data file; one that holds none counts an idle round.
TEST_F(FacilityCalls, FlushingWritesOutEveryWindow) {
  const std::string dat = path("w.dat");
  EXPECT_EQ(0, in_child([&] {
    CHILD_CHECK(epcinit_process_block() == 0);
    epcactcol *d = static_cast<epcactcol *>(epcmem_alloc(sizeof(epcactcol)));
    CHILD_CHECK(epcdcfcreate(dat.c_str(), &d->dat) == 0);
    d->wcap = EPC_WINDOW_SIZE;
    CHILD_CHECK(epciouget_new_wdw(EPC_WINDOW_SIZE, &d->window, &d->wused) == 0);
    // The descriptor goes into slot 2 with its collection id at the same index. The two arrays run
    // in parallel, and flushing has to look beyond the first slot to find it.
    epc__usrprc_ptr->actcol[2] = d;
    epc__usrprc_ptr->actid[2] = 1256;
    const uint8_t rec[40] = {1};
    CHILD_CHECK(epc_write_datacapture_file(rec, 40, nullptr, 0, nullptr, 0, d, d->dat) == 0);
    // Still only the 35 bytes from creation: the record waits in the window, so the growth seen
    // next comes from the flush.
    CHILD_CHECK(tracetest::file_size(dat) == 35);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    // 40 bytes of data and 4 of length reach the file. A round that wrote something leaves the
    // idle count at 0.
    CHILD_CHECK(tracetest::file_size(dat) == 35 + 44 && d->wused == 0 && d->idle == 0);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    // The second round found an empty window and wrote nothing, so it counts as idle.
    CHILD_CHECK(d->idle == 1);
    return 0;
  }));
}

}  // namespace
