// Collection control: scheduling with the collection's files, filling the
// collection record from a definition file, admission with its
// restrictions, and the public collection calls.
#include "core/child_check.h"
#include "trace/control/collection_control.h"
#include "trace/process/facility_calls.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_word;
using tracetest::first_of;
using tracetest::in_child;

constexpr uint32_t kProd = 192216243;

// Most cases drive the control functions directly with the contexts col_, fac_ and rid_. The cases
// for the public calls use in_child instead, because those calls build a process-wide block that
// must not carry over from one case to the next.
class CollectionControl : public tracetest::AdminHome {
 protected:
  void SetUp() override {
    AdminHome::SetUp();
    tracetest::create_registries(4, 8, 4);
    fdf_ = path("net.fdf");
    write_fdf(fdf_, "V3.0", 1);
  }
  void TearDown() override {
    // The contexts are closed before AdminHome tears down. Cases that don't use them, such as the
    // base name one, still pass them here zero-initialized, so closing has to accept a context
    // that was not opened.
    epcstat_free(epccol_close(&col_));
    epcstat_free(epcfac_close(&fac_));
    epcstat_free(epcrid_close(&rid_));
    AdminHome::TearDown();
  }
  // A facility definition file of n facilities 115, 116, ... of version ver,
  // each with events 1 and 3 enabled.
  static void write_fdf(const std::string &p, const char *ver, uint32_t n) {
    sepcfile *fh = nullptr;
    // ASSERT_EQ returns from this helper only, so the calling test carries on after a failure
    // here. It also forces the helper to return void.
    ASSERT_EQ(0, epcfdfcreate(p.c_str(), &fh));
    for (uint32_t i = 0; i < n; ++i) {
      // Name and version are copied without a terminator and rely on this zero fill. For the same
      // reason the record is cleared before each reuse below, which also keeps one record's values
      // out of the next.
      epccdfrec r{};
      r.type = FDF_FAC;
      r.fac.vendor = kProd;
      r.fac.fac_num = 115 + i;
      memcpy(r.fac.fac_name, "network", 7);
      memcpy(r.fac.fac_ver, ver, strlen(ver));
      ASSERT_EQ(0, epccdfwrite(&r, fh));
      r = {};
      r.type = FDF_EVENTFLAGS;
      r.evflags.fac_num = 115 + i;
      r.evflags.count = 14;
      // The flags are indexed by event number, so index 0 stays unused and a count of 14 reaches
      // event 14.
      r.evflags.flags[1] = r.evflags.flags[3] = 1;
      ASSERT_EQ(0, epccdfwrite(&r, fh));
      r = {};
      r.type = FDF_ITEMFLAGS;
      r.itflags.fac_num = 115 + i;
      // The three values are the resource value bits, the item bits (item n is bit n - 1, so 0x4
      // is item 3) and the switch for the event's data. They differ so that the scheduling test
      // can tell the fields apart when it reads them back.
      r.itflags.ev[3] = {5, 0x4, 1};
      ASSERT_EQ(0, epccdfwrite(&r, fh));
    }
    sepcffclose(fh);
  }
  // A kind 1 request for name with one facility file and the extra records.
  void request(const std::string &name, std::vector<epccdfrec *> more = {}) {
    // req_ ends up holding pointers into cdfpath_, ffac_, facfiles_ and more_, which is why these
    // are members. Each call rebuilds all of them, so a test may damage the request and call this
    // again for a good one.
    req_ = {};
    req_.kind = EPCCOL_KIND_PROGRAM;
    cdfpath_ = name + ".cdf";
    req_.cdfpath = cdfpath_.c_str();
    snprintf(req_.datpath, sizeof req_.datpath, "%s.dat", name.c_str());
    epccccopy_col_name(req_.name, sizeof req_.name, name.c_str());
    memcpy(req_.login, "tester", 6);
    ffac_ = {};
    ffac_.type = CDF_FFACFIL;
    memcpy(ffac_.ffac.path, fdf_.c_str(), fdf_.size());
    // Only slot 0 is set. Slot 1 stays null and ends the list, as the null pushed onto more_ ends
    // that one.
    facfiles_[0] = &ffac_;
    req_.facfiles = facfiles_;
    // Only the pointers are taken: the extra records belong to the test and must live until
    // sched() has returned.
    more_ = std::move(more);
    more_.push_back(nullptr);
    req_.more1 = more_.data();
  }
  // Null means success, otherwise the status vector is returned. Both files are closed at once, so
  // the tests see what is on disk and in the registries. After a refused request the file pointers
  // may still be null when they are closed.
  epcstatvec *sched(uint32_t *colid) {
    sepcfile *cdf = nullptr, *dat = nullptr;
    epcstatvec *sv = epccol_sched(&req_, &cdf, &dat, &col_, &fac_, &rid_, colid);
    sepcffclose(cdf);
    sepcffclose(dat);
    return sv;
  }
  // A facility record of facility 115 with the text, process id and login.
  uint32_t facility(const char *text, uint32_t pid, const char *login) {
    uint8_t *rec = nullptr;
    EXPECT_EQ(nullptr, epcfac_add(&fac_, &rec));
    if (rec == nullptr) return 0;
    epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
    epcput32(f->prodid, kProd);
    epcput32(f->facnum, 115);
    memcpy(f->factext, text, strlen(text));
    epcput32(f->pid, pid);
    // At most 8 bytes are copied, so an 8-character login such as "batchjob" is stored with no
    // terminator from here.
    memcpy(f->login, login, strnlen(login, 8));
    // The record's own offset serves as the facility handle in admit() and epcfac_read(). 0 stands
    // for a failed add.
    return epcget32(f->offset);
  }
  int32_t admit(uint32_t handle, uint32_t colid, uint32_t *filter = nullptr) {
    sepcfile *cdf = nullptr;
    // Starting at -1 exposes a call that reports no status but leaves the answer unset. A status
    // vector is turned into 1000 plus its first status, to keep failures apart from the admitted
    // and refused answers.
    int32_t result = -1;
    uint32_t index = 0, flt = 0;
    uint8_t *regids = nullptr, *prores = nullptr;
    epcstatvec *sv = epccccfaccollect_for_test(handle, colid, &cdf, &result, &index, &regids,
                                               &prores, &flt);
    // The two arrays come back allocated and are the caller's to free. Only the filter value is
    // passed on to the test.
    epcmem_free(regids);
    epcmem_free(prores);
    sepcffclose(cdf);
    if (filter != nullptr) *filter = flt;
    return sv != nullptr ? 1000 + first_of(sv) : result;
  }
  epcstatvec *epccccfaccollect_for_test(uint32_t handle, uint32_t colid, sepcfile **cdf,
                                        int32_t *result, uint32_t *index, uint8_t **regids,
                                        uint8_t **prores, uint32_t *filter) {
    return epcccfaccollect(&handle, colid, &col_, &rid_, cdf, result, index, &fac_, regids, prores,
                           filter, 1);
  }

  std::string fdf_, cdfpath_;
  epccolreq req_{};
  epccdfrec ffac_{};
  epccdfrec *facfiles_[2] = {};
  std::vector<epccdfrec *> more_;
  epcregctx col_{}, fac_{};
  epcridctx rid_{};
};

TEST_F(CollectionControl, SchedulingRegistersTheCollectionWithItsFilesAndFlags) {
  request(path("cli.x"));
  uint32_t colid = 0;
  ASSERT_EQ(nullptr, sched(&colid));
  uint8_t *rec = nullptr;
  ASSERT_EQ(nullptr, epccol_read(&col_, colid, &rec));
  const epccolrec *c = reinterpret_cast<const epccolrec *>(rec);
  EXPECT_EQ(uint32_t{EPCCOL_ACTIVE}, epcget32(c->marker));
  EXPECT_STREQ("cli", reinterpret_cast<const char *>(c->name));
  EXPECT_EQ(path("cli.x.cdf"), reinterpret_cast<const char *>(c->cdf));
  EXPECT_EQ(path("cli.x.dat"), reinterpret_cast<const char *>(c->dat));
  EXPECT_EQ(115u, epcget32(c->facs[0].facnum));
  EXPECT_STREQ("V3.0", reinterpret_cast<const char *>(c->facs[0].version));
  EXPECT_EQ(14u, epcget32(c->facs[0].nevents));
  // The entry's flags records hold the definition's events.
  uint8_t *ev = nullptr;
  ASSERT_EQ(nullptr, epccol_read(&col_, epcget32(c->facs[0].evflags), &ev));
  EXPECT_EQ(uint32_t{EPCCOL_EVFLAGS}, epcget32(ev));
  // The flags begin 12 bytes into the record with one byte per event, so event 3 is at 12 + 3.
  EXPECT_EQ(1, ev[12 + 1]);
  EXPECT_EQ(0, ev[12 + 2]);
  EXPECT_EQ(1, ev[12 + 3]);
  // The collection record is read afresh so that itflags is not taken through a pointer from
  // before the read of the event flags.
  ASSERT_EQ(nullptr, epccol_read(&col_, colid, &rec));
  c = reinterpret_cast<const epccolrec *>(rec);
  uint8_t *it = nullptr;
  ASSERT_EQ(nullptr, epccol_read(&col_, epcget32(c->facs[0].itflags), &it));
  // Item entries are 6 bytes each, so event 3 starts at 3 * 6 = 18 after the 12-byte head. Its
  // values 5, 4 and 1 sit at +0, +2 and +4, as write_fdf set them.
  EXPECT_EQ(5, it[12 + 18]);
  EXPECT_EQ(4, epcget16(it + 12 + 18 + 2));
  EXPECT_EQ(1, it[12 + 18 + 4]);
  EXPECT_EQ(35, tracetest::file_size(path("cli.x.dat")));
  // The definition file: version, collection record, the facility file,
  // then the facility definition copied whole.
  const std::vector<uint8_t> cdf = tracetest::file_bytes(path("cli.x.cdf"));
  // The facility file record therefore starts at 35 + 576 = 611 and the copied definition at 611 +
  // 260 = 871. A record added or resized in between changes this sum.
  EXPECT_EQ(35u + 576u + 260u + static_cast<size_t>(tracetest::file_size(fdf_)), cdf.size());
  EXPECT_EQ(1, cdf[35 + 3]);
  EXPECT_EQ("cli", std::string(reinterpret_cast<const char *>(&cdf[35 + 8])));
  // Scheduling again reuses the record and the files.
  uint32_t again = 0;
  // The same request is used again. Equal bytes afterwards show that nothing was appended to the
  // definition file or rewritten differently.
  ASSERT_EQ(nullptr, sched(&again));
  EXPECT_EQ(colid, again);
  EXPECT_EQ(cdf, tracetest::file_bytes(path("cli.x.cdf")));
}

TEST_F(CollectionControl, IncompleteRequestsAreRefused) {
  request(path("a"));
  req_.facfiles = nullptr;
  uint32_t colid = 0;
  EXPECT_EQ(EPCCC_ST_INCOMPLETE, first_of(sched(&colid)));
  request(path("a"));
  req_.name[0] = '\0';
  EXPECT_EQ(EPCCC_ST_INCOMPLETE, first_of(sched(&colid)));
  request(path("a"));
  // req_ reaches ffac_ by pointer, so the change takes effect although the request is already
  // built. The request is complete, and the refusal now comes from opening the facility file.
  ffac_.ffac.path[0] = 'X';
  EXPECT_EQ(EPCF_ST_FDF_OPEN, first_of(sched(&colid)));
}

TEST_F(CollectionControl, FillingStopsAtAStateOrTooManyFacilities) {
  // A nonzero status stored in the collection record comes back as the result itself. Five and six
  // facilities lie on either side of the limit: the record takes five.
  const struct {
    const char *label;
    uint32_t status, facilities;
    int32_t want;
  } cases[] = {{"state 43", 43, 1, 43}, {"six facilities", 0, 6, EPCCC_ST_ORDER}, {"five", 0, 5, 0}};
  for (const auto &c : cases) {
    const std::string p = path("f.cdf");
    sepcfile *fh = nullptr;
    ASSERT_EQ(0, epccdfcreate(p.c_str(), &fh));
    epccdfrec r{};
    r.type = CDF_COL;
    r.col.col_status = c.status;
    memcpy(r.col.col_name, "f", 1);
    ASSERT_EQ(0, epccdfwrite(&r, fh));
    write_fdf(path("n.fdf"), "V3.0", c.facilities);
    sepcfile *fdf = nullptr;
    ASSERT_EQ(0, epcfdfopen(path("n.fdf").c_str(), &fdf));
    // The file now holds the collection record followed by the facility definitions, with no
    // facility file record between them.
    ASSERT_EQ(0, epcioappend_files(fh, fdf));
    sepcffclose(fdf);
    request(path("f"));
    uint8_t image[EPCCOL_RECSIZE] = {};
    epcput32(image + offsetof(epccolrec, kind), 1);
    epcstatvec *sv = epccolfill(&req_, image, &fh, &col_);
    EXPECT_EQ(c.want, sv == nullptr ? 0 : first_of(sv)) << c.label;
    if (c.want == 0) {
      // Facility entries are 56 bytes with the number at +4. The fifth starts at 4 * 56 = 224 and
      // must hold 115 + 4 = 119, which proves that the last slot was filled.
      EXPECT_EQ(119u, epcget32(image + offsetof(epccolrec, facs) + 4 * 56 + 4));
    }
    sepcffclose(fh);
  }
  sepcfile *none = nullptr;
  // With no file open the call must return before it uses the image, which is null here.
  EXPECT_EQ(EPCCC_ST_NOCDF, first_of(epccolfill(&req_, nullptr, &none, &col_)));
}

TEST_F(CollectionControl, ProcessRestrictionsAdmitByLoginOrProcessId) {
  epccdfrec batch{}, pid{};
  batch.type = pid.type = CDF_PRORES;
  memcpy(batch.prores.proc_res, "batch", 5);
  memcpy(pid.prores.proc_res, "1234", 4);
  request(path("r"), {&batch, &pid});
  uint32_t colid = 0;
  ASSERT_EQ(nullptr, sched(&colid));
  // One matching restriction is enough: process 1234 has a foreign login, and login "batch" has a
  // foreign process id. The two refused cases merely begin with a restriction's text, so a prefix
  // comparison would wrongly admit them.
  const struct {
    const char *label;
    uint32_t pid;
    const char *login;
    int32_t want;
  } cases[] = {{"process 1234", 1234, "someone", EPCCC_ADMITTED},
               {"login batch", 99, "batch", EPCCC_ADMITTED},
               {"login batchjob", 99, "batchjob", EPCCC_REFUSED},
               {"process 12345", 12345, "someone", EPCCC_REFUSED}};
  for (const auto &c : cases) EXPECT_EQ(c.want, admit(facility("V3.0", c.pid, c.login), colid)) << c.label;
  // Both restrictions match here, yet the text V3.1 differs from the definition's V3.0.
  // Restrictions can't make up for a wrong version.
  EXPECT_EQ(EPCCC_REFUSED, admit(facility("V3.1", 1234, "batch"), colid));
}

TEST_F(CollectionControl, RegistrationIdsRefuseOtherTextsAndItemsTurnTheFilterOn) {
  epccdfrec text{}, item{};
  text.type = item.type = CDF_REGID;
  text.regid.facnum = 115;
  memcpy(text.regid.regid, "Client-A", 8);
  // This record names an item and no text, so it turns the filter on without narrowing which
  // registration ids are admitted.
  item.regid.cf_num = 3;
  request(path("g"), {&text, &item});
  uint32_t colid = 0;
  ASSERT_EQ(nullptr, sched(&colid));
  const uint32_t none = facility("V3.0", 1, "u");
  uint32_t filter = 0;
  EXPECT_EQ(EPCCC_ADMITTED, admit(none, colid, &filter));  // no registration id: admitted
  EXPECT_EQ(1u, filter);
  // The collection asks for "Client-A", so admitting "client-a" shows that case is ignored, while
  // "client-b" is a real mismatch.
  for (const char *id : {"client-a", "client-b"}) {
    const uint32_t h = facility("V3.0", 1, "u");
    uint32_t head = 0, det = 0;
    uint8_t *d = nullptr;
    ASSERT_EQ(nullptr, epcrid_add_regid(&rid_, h, &head, 0, 0, kProd, 115, id, &det, &d));
    uint8_t *rec = nullptr;
    ASSERT_EQ(nullptr, epcfac_read(&fac_, h, &rec));
    // Admission finds the registration id through this field. Left unset, the facility would count
    // as having none and be admitted, and the "client-b" case would fail.
    epcput32(reinterpret_cast<epcfacrec *>(rec)->detail, det);
    EXPECT_EQ(strcmp(id, "client-a") == 0 ? EPCCC_ADMITTED : EPCCC_REFUSED, admit(h, colid)) << id;
  }
}

TEST_F(CollectionControl, TheBaseNameDropsDirectoriesAndTheLastExtension) {
  const struct {
    // Only the last extension goes, so "a/b.c.d" keeps "b.c". A path ending in a slash gives an
    // empty name, which scheduling refuses as incomplete.
    const char *in, *want;
  } cases[] = {{"/tmp/cli.x", "cli"}, {"cli", "cli"}, {"a/b.c.d", "b.c"}, {"dir/", ""}};
  for (const auto &c : cases) {
    char out[EPCCOL_NAME_SIZE];
    EXPECT_STREQ(c.want, epccccopy_col_name(out, sizeof out, c.in)) << c.in;
  }
}

TEST_F(CollectionControl, TheCollectCallSchedulesAdmitsAndAnswersAgainWithZero) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);  // no process block yet
    CHILD_CHECK(epc_init(EPC_VERSION, kProd, 115, "V3.0", nullptr, nullptr, nullptr, 14, 0, 0, 0, 0,
                         0, &handle) == 0);
    const std::string name = path("cli.x");
    // Indexed by event number: the caller asks for events 1 and 2, while the definition file
    // enables 1 and 3. The checks below show that the caller's array decides, since event 3 comes
    // back off.
    const uint32_t enable[15] = {0, 1, 1};
    uint32_t output[15] = {};
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", enable, name.c_str(), fdf_.c_str(),
                            output, 0, &handle) == 0);
    CHILD_CHECK(std::filesystem::exists(path("cli.x.cdf")));
    CHILD_CHECK(tracetest::file_size(path("cli.x.dat")) == 35);
    // The handle is an offset into facility.dat, and the collection id found there is in turn an
    // offset into collect.dat, where the record begins with its marker.
    const uint32_t colid = file_word(admin("facility.dat"), handle + offsetof(epcfacrec, cols));
    CHILD_CHECK(colid != 0);
    CHILD_CHECK(file_word(admin("collect.dat"), colid) == EPCCOL_ACTIVE);
    // The process writes the collection: its descriptor, the flags of the
    // caller's enable array, and the process and facility registration
    // records at the definition file's end.
    epcusrprc *prc = epc__usrprc_ptr;
    CHILD_CHECK(prc->actid[0] == colid && prc->actcol[0] != nullptr && prc->nactive == 1);
    CHILD_CHECK(output[1] == 1 && output[2] == 1 && output[3] == 0);
    const uint32_t flags = file_word(admin("facility.dat"), handle + offsetof(epcfacrec, enable));
    // From the lowest up, the three bytes kept by the mask are 1, 1 and 0, in step with output[1]
    // to output[3].
    CHILD_CHECK((flags & 0xFFFFFFu) == 0x000101u);
    const int64_t cdfsize = tracetest::file_size(path("cli.x.cdf"));
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", enable, name.c_str(), fdf_.c_str(),
                            nullptr, 0, &handle) == 0);
    // An unchanged size shows that repeating the call adds no second set of registration records.
    CHILD_CHECK(tracetest::file_size(path("cli.x.cdf")) == cdfsize);
    CHILD_CHECK(epc_flush(EPC_VERSION) == 0);
    // Cancelling stops the process's part: a process end record follows.
    CHILD_CHECK(epc_cancel(EPC_VERSION, 0, 0, 0, name.c_str(), nullptr, &handle) == 0);
    CHILD_CHECK(prc->nactive == 0 && prc->actcol[0] == nullptr);
    CHILD_CHECK(tracetest::file_size(path("cli.x.cdf")) > cdfsize);
    // This process was the only one taking part, so its cancel also ends the collection.
    CHILD_CHECK(file_word(admin("collect.dat"), colid) == EPCCOL_ENDED);
    return 0;
  }));
}

TEST_F(CollectionControl, AFacilityOfAnotherVersionIsNotAdmittedAndTheCollectionEnds) {
  // The file is replaced before the child starts, so the definition asks for V9.9 while the
  // facility registers as V3.0.
  write_fdf(fdf_, "V9.9", 1);
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    CHILD_CHECK(epc_init(EPC_VERSION, kProd, 115, "V3.0", nullptr, nullptr, nullptr, 14, 0, 0, 0, 0,
                         0, &handle) == 0);
    const std::string name = path("v");
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, name.c_str(), fdf_.c_str(),
                            nullptr, 0, &handle) == EPC_ST_NOT_ADMITTED);
    CHILD_CHECK(file_word(admin("facility.dat"), handle + offsetof(epcfacrec, cols)) == 0);
    uint32_t off = 0;
    uint8_t *rec = nullptr;
    // The record is looked up by base name and kind 1. It must still be found, marked as ended,
    // and not be gone.
    CHILD_CHECK(epccol_find(epc__usrprc_ptr->col, "v", 1, &off, nullptr, &rec) == nullptr);
    CHILD_CHECK(epcget32(rec) == EPCCOL_ENDED);
    return 0;
  }));
}

TEST_F(CollectionControl, AMissingFacilityFileLeavesNoDefinitionFileAndFailsAlikeAgain) {
  // A definition file whose facility definitions could not be copied in is
  // removed: kept, it would pass for complete on the next try, which would
  // then fail on the data file instead and so hide the missing facility
  // file (a network start fails on the one and not on the other).
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    CHILD_CHECK(epc_init(EPC_VERSION, kProd, 115, "V3.0", nullptr, nullptr, nullptr, 14, 0, 0, 0, 0,
                         0, &handle) == 0);
    const std::string name = path("cli");
    const std::string nofdf = path("missing.fdf");
    // The second round would give a different status if the first had left a file behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
      CHILD_CHECK_CASE(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, name.c_str(),
                                   nofdf.c_str(), nullptr, 0, &handle) == EPCF_ST_FDF_OPEN,
                       attempt == 0 ? "first" : "second");
      CHILD_CHECK(!std::filesystem::exists(name + ".cdf"));
      CHILD_CHECK(!std::filesystem::exists(name + ".dat"));
    }
    // Once the facility file exists the same collection starts.
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, name.c_str(), fdf_.c_str(),
                            nullptr, 0, &handle) == 0);
    CHILD_CHECK(std::filesystem::exists(name + ".cdf"));
    return 0;
  }));
}

TEST_F(CollectionControl, CollectArgumentsAndNamesTooLongAreRefused) {
  EXPECT_EQ(0, in_child([&] {
    uint32_t handle = 0;
    CHILD_CHECK(epc_init(EPC_VERSION, kProd, 115, "V3.0", nullptr, nullptr, nullptr, 14, 0, 0, 0, 0,
                         0, &handle) == 0);
    const std::string longname = path(std::string(260, 'n'));
    // Each case breaks one argument and keeps the others acceptable, so the status can be traced
    // to that argument.
    const struct {
      const char *label, *text, *name, *fdf;
      int32_t want;
    } cases[] = {{"text of 12", "123456789012", "x", "y", EPC_ST_FACTEXT_LONG},
                 {"no name", "V3.0", nullptr, "y", EPC_ST_NONAME},
                 {"no fdf", "V3.0", "x", nullptr, EPC_ST_NOFDF},
                 {"long name", "V3.0", longname.c_str(), "y", EPC_ST_NONAME}};
    for (const auto &c : cases)
      CHILD_CHECK_CASE(epc_collect(EPC_VERSION, kProd, 115, c.text, nullptr, c.name, c.fdf, nullptr,
                                   0, &handle) == c.want,
                       c.label);
    // The longest name whose ".cdf" path fits 255 characters passes the
    // check and reaches scheduling (the missing facility file stops it).
    std::string name = path("m");
    // 251 characters plus the 4 of ".cdf" make 255. The length includes the directory, so the test
    // home's path has to be shorter than 251 for the subtraction to hold.
    const std::string fits = name + std::string(251 - name.size(), 'm');
    const std::string over = fits + "m";
    const std::string nofdf = path("missing.fdf");
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, fits.c_str(), nofdf.c_str(),
                            nullptr, 0, &handle) == EPCF_ST_FDF_OPEN);
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, over.c_str(), nofdf.c_str(),
                            nullptr, 0, &handle) == EPC_ST_NONAME);
    CHILD_CHECK(!std::filesystem::exists(over + ".cdf"));
    uint32_t zero = 0;
    CHILD_CHECK(epc_collect(EPC_VERSION, kProd, 115, "V3.0", nullptr, "x", "y", nullptr, 0, &zero) ==
                EPC_ST_HANDLE);
    // The handle is valid here, so the status comes from the name: no collection called "nothing"
    // was started.
    CHILD_CHECK(epc_cancel(EPC_VERSION, 0, 0, 0, "nothing", nullptr, &handle) == EPC_ST_NOCOL);
    CHILD_CHECK(epc_cancel(EPC_VERSION, 0, 0, 0, nullptr, nullptr, &handle) == EPC_ST_NONAME);
    return 0;
  }));
}

}  // namespace
