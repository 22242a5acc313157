// collect.dat and facility.dat: where they are, creating and walking them,
// finding, adding, deleting and cancelling collections, taking, confirming
// and freeing facility records.
#include <sys/stat.h>

#include "trace/registry/registry.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_size;
using tracetest::file_word;
using tracetest::first_of;
using tracetest::slots_of;

constexpr uint32_t H = EPCIO_HDRSIZE;
constexpr uint32_t C = EPCCOL_RECSIZE;
constexpr uint32_t F = EPCFAC_RECSIZE;

class Registry : public tracetest::AdminHome {
 protected:
  void TearDown() override {
    epcstat_free(epccol_close(&col_));
    epcstat_free(epcfac_close(&fac_));
    AdminHome::TearDown();
  }
  // A collection image: name, kind, marker as its first word.
  static epccolrec image(const char *name, uint32_t kind, uint32_t first = EPCCOL_ACTIVE) {
    epccolrec c{};
    epcput32(c.marker, first);
    epcput32(c.kind, kind);
    memcpy(c.name, name, strlen(name));
    return c;
  }
  uint32_t add(epccolrec c, uint32_t marker = EPCCOL_ACTIVE) {
    uint32_t off = 0;
    epcstatvec *sv = epccol_add(&col_, reinterpret_cast<uint8_t *>(&c), &off, marker);
    EXPECT_EQ(nullptr, sv) << epcstat_first(sv);
    epcstat_free(sv);
    return off;
  }
  // Finds name/kind from a remembered offset: the offset found, or the status.
  int64_t find(const char *name, uint32_t kind, uint32_t remembered = 0,
               const uint32_t *filter = nullptr) {
    uint8_t *rec = nullptr;
    epcstatvec *sv = epccol_find(&col_, name, kind, &remembered, filter, &rec);
    if (sv != nullptr) return epcstat_take(sv);
    return epcreg_offset_of(&col_, rec);
  }
  std::string colfile() const { return admin("collect.dat"); }

  epcregctx col_{};
  epcregctx fac_{};
};

TEST_F(Registry, CreatingWritesEveryRecordsOffsetAndOpensTheFileToAll) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 4));
  EXPECT_EQ(nullptr, col_.fh);  // closed again
  const std::string f = colfile();
  EXPECT_EQ(H + 4 * C, file_size(f));
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(0u, file_word(f, H + i * C));
    EXPECT_EQ(H + i * C, file_word(f, H + i * C + 4));
  }
  EXPECT_EQ(0u, file_word(f, 148));  // purge counter untouched by the creation
  EXPECT_EQ(20u, file_word(f, 152));
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  EXPECT_EQ(0666u, st.st_mode & 0777u);
}

TEST_F(Registry, TheFirstWalkOfAFreshFileStampsTheOffsets) {
  const std::string f = colfile();
  sepcffclose(epciocreate(f.c_str(), 3, C, 1, 20));
  EXPECT_EQ(0u, file_word(f, H + 2 * C + 4));
  uint8_t *rec = nullptr;
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(nullptr, epccol_next(&col_, &rec));
    EXPECT_EQ(H + i * C, epcreg_offset_of(&col_, rec));
  }
  EXPECT_EQ(EPC_ST_END, first_of(epccol_next(&col_, &rec)));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(H + i * C, file_word(f, H + i * C + 4));
  // The walk opened and mapped the file, counting the purge counter once.
  EXPECT_EQ(1u, file_word(f, 148));
}

TEST_F(Registry, TheFilesAreFoundThroughTheirVariablesOrTheHome) {
  // Missing: the open fails with its number, nothing is created.
  EXPECT_EQ(EPCFAC_ST_OPEN, first_of(epcfac_open(&fac_)));
  EXPECT_EQ(-1, file_size(admin("facility.dat")));
  // Named by EPC_FAC.
  const std::string mine = path("mine.dat");
  {
    testsupport::scoped_env v("EPC_FAC", mine);
    ASSERT_EQ(nullptr, epcfac_create(&fac_, 2));
    EXPECT_EQ(H + 2 * F, file_size(mine));
    ASSERT_EQ(nullptr, epcfac_open(&fac_));
    EXPECT_STREQ(mine.c_str(), fac_.path);
    epcstat_free(epcfac_close(&fac_));
  }
  // An empty EPC_FAC falls back to the home.
  testsupport::scoped_env empty("EPC_FAC", "");
  ASSERT_EQ(nullptr, epcfac_create(&fac_, 1));
  EXPECT_EQ(H + F, file_size(admin("facility.dat")));
  EXPECT_EQ(nullptr, epcfac_open(&fac_));
  EXPECT_EQ(admin("facility.dat"), fac_.path);
  // Each registry without a context.
  uint8_t *rec = nullptr;
  EXPECT_EQ(EPCCOL_ST_NOCTX, first_of(epccol_read(nullptr, H, &rec)));
  EXPECT_EQ(EPCFAC_ST_NOCTX, first_of(epcfac_add(nullptr, &rec)));
}

TEST_F(Registry, CollectionsAreFoundByNameOfTheirKindOnly) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 4));
  const uint32_t net = add(image("Net", 1));
  EXPECT_EQ(H, net);
  EXPECT_EQ(EPCCOL_ACTIVE, file_word(colfile(), net));
  EXPECT_EQ(net, file_word(colfile(), net + 4));
  EXPECT_EQ(net, find("NET", 1));
  EXPECT_EQ(net, find("net", 1));
  EXPECT_EQ(EPC_ST_END, find("NET", 2));
  EXPECT_EQ(EPC_ST_END, find("NE", 1));
  // The same name and kind again is refused.
  epccolrec again = image("nEt", 1);
  uint32_t off = 0;
  EXPECT_EQ(EPCCOL_ST_DUPLICATE,
            first_of(epccol_add(&col_, reinterpret_cast<uint8_t *>(&again), &off, EPCCOL_ACTIVE)));
  // An image whose first word is 0 finds no duplicate: no record in use has marker 0.
  const uint32_t twin = add(image("Net", 1, 0));
  EXPECT_EQ(H + C, twin);
  EXPECT_EQ(EPCCOL_ACTIVE, file_word(colfile(), twin));
}

TEST_F(Registry, ARememberedOffsetIsUsedOnlyWhenItNamesARecord) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 4));
  const uint32_t alpha = add(image("alpha", 1));
  const uint32_t beta = add(image("beta", 1));
  const uint32_t alpha2 = add(image("alpha", 1, 0));
  EXPECT_EQ(alpha, find("alpha", 1, 157));      // ignored: the walk starts at the first
  EXPECT_EQ(alpha2, find("alpha", 1, beta));    // another name: the walk starts after it
  EXPECT_EQ(alpha2, find("ALPHA", 1, alpha2));  // the remembered record itself
  EXPECT_EQ(EPCCOL_ST_FINDREAD, [&] {
    uint32_t far = H + 50 * C;
    uint8_t *rec = nullptr;
    const std::vector<int32_t> s = slots_of(epccol_find(&col_, "alpha", 1, &far, nullptr, &rec));
    return s.empty() ? 0 : s.back();
  }());
  // Flags records at a remembered offset must have the asked marker and kind.
  epccolevf ev{};
  epcput32(ev.kind, 1);
  uint32_t evoff = 0;
  ASSERT_EQ(nullptr, epccol_add(&col_, reinterpret_cast<uint8_t *>(&ev), &evoff, EPCCOL_EVFLAGS));
  const uint32_t six = EPCCOL_EVFLAGS, seven = EPCCOL_ITFLAGS;
  EXPECT_EQ(evoff, find("", 1, evoff, &six));
  EXPECT_EQ(EPCCOL_ST_MARKER, find("", 2, evoff, &six));
  EXPECT_EQ(EPCCOL_ST_MARKER, find("", 1, evoff, &seven));
}

// A collection goes with the flags records of its used entries; an entry
// with facility number 0 is passed over, whatever its offsets say.
TEST_F(Registry, DeletingACollectionFreesItsFlagsRecords) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 8));
  auto flags = [&](uint32_t marker) {
    uint8_t img[C] = {};
    epcput32(img + 8, 1);
    memset(img + 12, 1, marker == EPCCOL_EVFLAGS ? 100 : 700);
    uint32_t off = 0;
    EXPECT_EQ(nullptr, epccol_add(&col_, img, &off, marker));
    return off;
  };
  const uint32_t ev0 = flags(EPCCOL_EVFLAGS), it0 = flags(EPCCOL_ITFLAGS);
  const uint32_t ev2 = flags(EPCCOL_EVFLAGS), it2 = flags(EPCCOL_ITFLAGS);
  const uint32_t other = flags(EPCCOL_EVFLAGS);  // belongs to nobody here
  epccolrec c = image("cli", 1);
  epcput32(c.facs[0].facnum, 115);
  epcput32(c.facs[0].evflags, ev0);
  epcput32(c.facs[0].itflags, it0);
  epcput32(c.facs[1].evflags, other);  // facility number 0: skipped
  epcput32(c.facs[1].itflags, other);
  epcput32(c.facs[2].facnum, 7);
  epcput32(c.facs[2].evflags, ev2);
  epcput32(c.facs[2].itflags, it2);
  uint32_t coll = add(c);
  EXPECT_EQ(0, epccolindex_of_fac(
                   [] {
                     static epcfacrec f{};
                     epcput32(f.facnum, 115);
                     return &f;
                   }(),
                   reinterpret_cast<const epccolrec *>(col_.addr + coll)));
  EXPECT_EQ(EPCCOL_ST_NONAME, first_of(epccol_delete(&col_, "", 1, EPCCOL_ACTIVE, &coll)));
  uint32_t zero = 0;
  EXPECT_EQ(EPCCOL_ST_NOOFFSET, first_of(epccol_delete(&col_, "cli", 1, EPCCOL_ACTIVE, &zero)));
  EXPECT_EQ(EPCCOL_ST_NOOFFSET, first_of(epccol_delete(&col_, "cli", 1, EPCCOL_ACTIVE, nullptr)));
  ASSERT_EQ(nullptr, epccol_delete(&col_, "CLI", 1, EPCCOL_ACTIVE, &coll));
  const std::string f = colfile();
  for (uint32_t off : {ev0, it0, ev2, it2, coll}) {
    EXPECT_EQ(0u, file_word(f, off)) << off;
    EXPECT_EQ(off, file_word(f, off + 4)) << off;
    EXPECT_EQ(0u, file_word(f, off + 12)) << off;  // zeroed after the first two words
  }
  EXPECT_EQ(EPCCOL_EVFLAGS, file_word(f, other));
  EXPECT_EQ(0x01010101u, file_word(f, other + 12));
}

TEST_F(Registry, CancellingEndsAnActiveCollectionAndKeepsItsRecord) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 2));
  const uint32_t off = add(image("batch", 2));
  EXPECT_EQ(nullptr, epccol_cancel("BATCH", 2, off, &col_));
  EXPECT_EQ(EPCCOL_ENDED, file_word(colfile(), off));
  // Ended: no longer found as an active one.
  EXPECT_EQ(EPC_ST_END, first_of(epccol_cancel("batch", 2, 0, &col_)));
  uint8_t *rec = nullptr;
  EXPECT_EQ(EPC_ST_END, first_of(epccolact_next(&col_, &rec)));
  rec = nullptr;
  ASSERT_EQ(nullptr, epccolused_next(&col_, &rec));
  EXPECT_EQ(off, epcreg_offset_of(&col_, rec));
}

// Names come from a file other processes write: a name that fills its
// 255-byte field without a terminator is compared within the field.
TEST_F(Registry, NamesAreComparedWithinTheirField) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 2));
  epccolrec c = image("", 1);
  memset(c.name, 'n', sizeof c.name);
  memcpy(c.cdf, "/def/file.cdf", 13);  // the field after the name
  const uint32_t off = add(c);
  EXPECT_EQ(off, find(std::string(255, 'N').c_str(), 1));
  EXPECT_EQ(EPC_ST_END, find((std::string(255, 'n') + "/def").c_str(), 1));
}

TEST_F(Registry, HeadersAreMappedOrReadAndCountThePurge) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 1));
  epciohdr copy{};
  ASSERT_EQ(nullptr, epccol_fread_header(&col_, &copy));
  EXPECT_EQ(H + C, epcget32(copy.fsize));
  EXPECT_EQ(1u, epcget32(copy.purge));        // the copy's counter
  EXPECT_EQ(0u, file_word(colfile(), 148));   // not the file's
  EXPECT_EQ(nullptr, col_.addr);
  ASSERT_EQ(nullptr, epccol_mread_header(&col_));
  ASSERT_EQ(nullptr, epccol_mread_header(&col_));
  EXPECT_EQ(2u, file_word(colfile(), 148));
  ASSERT_EQ(nullptr, epcfac_create(&fac_, 1));
  ASSERT_EQ(nullptr, epcfac_mread_header(&fac_));
  EXPECT_EQ(0u, file_word(admin("facility.dat"), 148));  // counted for collect.dat only
  ASSERT_EQ(nullptr, epccol_set_extend(&col_, 5));
  EXPECT_EQ(5u, file_word(colfile(), 152));
  sepcfailnth(SEPCFT_SEEK, 1);
  EXPECT_EQ((std::vector<int32_t>{EPCIO_ST_SEEK, EPCCOL_ST_HEADER}),
            slots_of(epccol_fread_header(&col_, &copy)));
}

TEST_F(Registry, FacilityRecordsAreTakenConfirmedAndFreed) {
  ASSERT_EQ(nullptr, epcfac_create(&fac_, 2));
  uint8_t *rec = nullptr;
  ASSERT_EQ(nullptr, epcfac_add(&fac_, &rec));
  const uint32_t handle = epcreg_offset_of(&fac_, rec);
  EXPECT_EQ(H, handle);
  epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
  epcput32(f->prodid, 192216243);
  memcpy(f->factext, "V3.0", 5);
  EXPECT_EQ(nullptr, epcfac_update(&fac_, rec));
  const std::string file = admin("facility.dat");
  EXPECT_EQ(EPCFAC_INUSE, file_word(file, handle));
  EXPECT_EQ(192216243u, file_word(file, handle + 16));
  rec = nullptr;
  ASSERT_EQ(nullptr, epcfac_next_used(&fac_, &rec));
  EXPECT_EQ(handle, epcreg_offset_of(&fac_, rec));
  EXPECT_EQ(EPC_ST_END, first_of(epcfac_next_used(&fac_, &rec)));
  ASSERT_EQ(nullptr, epcfac_delete(&fac_, handle));
  EXPECT_EQ(0u, file_word(file, handle));
  EXPECT_EQ(0u, file_word(file, handle + 16));
  // Handles that name no record.
  for (uint32_t bad : {0u, H + 1, H + 2 * F, H + 40 * F}) {
    EXPECT_EQ((std::vector<int32_t>{EPC_ST_END, EPCFAC_ST_READ}), slots_of(epcfac_delete(&fac_, bad)))
        << bad;
  }
}

TEST_F(Registry, AFailedFacilityAddClosesTheRegistryForAFreshStart) {
  ASSERT_EQ(nullptr, epcfac_create(&fac_, 1));
  sepcfailnth(SEPCFT_MMAP, 1);
  uint8_t *rec = nullptr;
  EXPECT_EQ((std::vector<int32_t>{SEPC_ST_MMAP, EPCFAC_ST_HEADER, EPCFAC_ST_ADD}),
            slots_of(epcfac_add(&fac_, &rec)));
  EXPECT_EQ(nullptr, fac_.fh);
  EXPECT_EQ(nullptr, fac_.addr);
  ASSERT_EQ(nullptr, epcfac_add(&fac_, &rec));
  EXPECT_EQ(H, epcreg_offset_of(&fac_, rec));
}

// Detaching a facility from a collection frees its slot and recomputes
// its flags from its other collections (here none: all cleared).
TEST_F(Registry, DetachingAFacilityFreesItsSlotAndClearsItsFlags) {
  ASSERT_EQ(nullptr, epccol_create(&col_, 2));
  ASSERT_EQ(nullptr, epcfac_create(&fac_, 1));
  const uint32_t coll = add(image("cli", 1));
  uint8_t *rec = nullptr;
  ASSERT_EQ(nullptr, epcfac_add(&fac_, &rec));
  uint32_t handle = epcreg_offset_of(&fac_, rec);
  epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
  epcput16(f->maxevent, 3);
  f->enable[0] = f->enable[2] = 1;
  uint8_t *crec = nullptr;
  ASSERT_EQ(nullptr, epccol_read(&col_, coll, &crec));
  // A facility outside the collection: nothing to do.
  EXPECT_EQ(nullptr, epcfacstop_collection(&fac_, &col_, &handle, crec, nullptr));
  EXPECT_EQ(1u, f->enable[2]);
  epcput32(f->cols[2], coll);
  EXPECT_EQ(nullptr, epcfacstop_collection(&fac_, &col_, &handle, crec, nullptr));
  EXPECT_EQ(0u, file_word(admin("facility.dat"), handle + 168 + 8));
  EXPECT_EQ(0u, file_word(admin("facility.dat"), handle + 28));
  uint32_t none = 0;
  EXPECT_EQ(EPC_ST_END, first_of(epcfacstop_collection(&fac_, &col_, &none, crec, nullptr)));
}

TEST_F(Registry, RecordLayoutsAreFixed) {
  // The fields at the offsets of the file formats.
  epcfacrec f{};
  EXPECT_EQ(212u, sizeof f);
  EXPECT_EQ(26u, offsetof(epcfacrec, seenchange));
  EXPECT_EQ(160u, offsetof(epcfacrec, detail));
  EXPECT_EQ(164u, offsetof(epcfacrec, head));
  EXPECT_EQ(209u, offsetof(epcfacrec, zero3));
  EXPECT_EQ(1100u, sizeof(epccolrec));
  EXPECT_EQ(32u, offsetof(epccolrec, date));
  EXPECT_EQ(40u, offsetof(epccolrec, msec));
  EXPECT_EQ(48u, offsetof(epccolrec, maxsize));
  EXPECT_EQ(819u, offsetof(epccolrec, zero3));
  EXPECT_EQ(820u + 56u * 4u + 48u, offsetof(epccolrec, facs[4].itflags));
}

}  // namespace
