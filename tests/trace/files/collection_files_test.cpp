// The collection files: the version record, definition records in both
// layouts, data records and the printer.
#include <unistd.h>

#include "trace/files/collection_files.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_bytes;

// Builds collection files with the record writers, then checks them three ways: as raw bytes,
// through the readers and through the printer's output. Tests of definition records pass in-memory
// records to write_all, which puts them behind a version record, and get them back from read_all
// with the status that stopped it. That reading begins at offset 0, so the version record is
// element 0 and the first written record is back[1]. Raw checks use 35 + n for byte n of the first
// record, whose numbers are stored most significant byte first. Other tests write bytes by hand or
// arm failures to reach states the writers don't produce.
class CollectionFiles : public tracetest::AdminHome {
 protected:
  std::string file(const char *name) { return path(name); }
  // Writes the records into a fresh definition file and closes it.
  void write_all(const std::string &p, const std::vector<epccdfrec> &recs) {
    sepcfile *fh = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run.
    ASSERT_EQ(0, epccdfcreate(p.c_str(), &fh));
    for (const epccdfrec &r : recs) ASSERT_EQ(0, epccdfwrite(&r, fh));
    sepcffclose(fh);
  }
  // Reads every record after the version record: the records and the
  // status that ended the reading.
  std::vector<epccdfrec> read_all(const std::string &p, int32_t *end) {
    std::vector<epccdfrec> out;
    sepcfile *fh = sepcffopen(p.c_str(), SEPCF_READ);
    // The loop has no count to go by: it ends when epccdfread hands back a status. A status of -1
    // means the file ended exactly after a record; other values name what stopped the reading.
    for (;;) {
      epccdfrec *r = nullptr;
      epcstatvec *sv = epccdfread(fh, &r);
      if (sv != nullptr) {
        *end = epcstat_take(sv);
        break;
      }
      // The record is copied by value first, because the reader's allocation is released on the
      // next line.
      out.push_back(*r);
      epcmem_free(r);
    }
    sepcffclose(fh);
    return out;
  }
};

TEST_F(CollectionFiles, AFreshDataFileIsTheThirtyFiveByteVersionRecord) {
  sepcfile *fh = nullptr;
  ASSERT_EQ(0, epcdcfcreate(file("x.dat").c_str(), &fh));
  sepcffclose(fh);
  char login[SEPC_LOGIN_SIZE];
  sepcoget_login(login);
  // Type 0, then 0x4321, then file version 3, each a four-byte word with its high byte first.
  std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, 0x43, 0x21, 0, 0, 0, 3};
  for (char ch : std::string("V8.0.5.0")) want.push_back(static_cast<uint8_t>(ch));
  // Pads the 8 characters of the version text to its 11-byte field. The total is 12 + 11 + 8 login
  // bytes + 4 flag bytes = 35.
  want.insert(want.end(), {0, 0, 0});
  want.insert(want.end(), login, login + sizeof login);
  want.insert(want.end(), {0, 0, 0, 1});
  EXPECT_EQ(want, file_bytes(file("x.dat")));
  using std::filesystem::perms;
  const perms rw = perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                   perms::others_read | perms::others_write;
  // The mask drops the set-id and sticky bits. Equality means that no read or write bit may be
  // missing and no execute bit present.
  EXPECT_EQ(rw, std::filesystem::status(file("x.dat")).permissions() & perms::all);
  // Read back through the reader.
  fh = sepcffopen(file("x.dat").c_str(), SEPCF_READ);
  epcverrec *v = epcverread(&fh);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(0x4321u, v->endian_val);
  EXPECT_EQ(3u, v->file_version);
  EXPECT_STREQ("V8.0.5.0", v->epc_version);
  EXPECT_EQ(1u, v->flag);
  epcmem_free(v);
  sepcffclose(fh);
}

TEST_F(CollectionFiles, RecordSizesOnDiskFollowTheirLayouts) {
  // Sizes include the four type bytes, and 0 means the number has no layout here. Types 18 and 21
  // give 0 although they occur on disk: the function takes the in-memory number, such as 8 for a
  // record stored as 18.
  const struct {
    uint32_t type, size;
  } cases[] = {{0, 35},   {1, 576},   {2, 260}, {3, 12},  {4, 280},  {5, 0},   {6, 152},
               {7, 299},  {8, 579},   {9, 1040}, {10, 2321}, {11, 330}, {12, 320}, {13, 20},
               {14, 20},  {15, 20},   {16, 330}, {17, 16},  {18, 0},   {21, 0}};
  for (const auto &c : cases) EXPECT_EQ(c.size, epccdfsize(c.type)) << c.type;
}

TEST_F(CollectionFiles, AnOldFacilityRecordReadsWithItsMarkAndIsWrittenBackCurrent) {
  // A type 8 record as an older writer left it: 323 bytes, no comment.
  const std::string p = file("old.fdf");
  {
    sepcfile *fh = nullptr;
    ASSERT_EQ(0, epcfdfcreate(p.c_str(), &fh));
    uint8_t rec[323] = {};
    // The type word fills bytes 0 to 3 with its low byte last, so setting rec[3] alone gives type
    // 8.
    rec[3] = 8;
    // vendor 192216243 (0x0B74FCB3)
    rec[4] = 0x0B; rec[5] = 0x74; rec[6] = 0xFC; rec[7] = 0xB3;
    rec[11] = 115;                 // fac_num
    memcpy(rec + 12, "nettrace", 8);
    memcpy(rec + 32, "V3.0", 4);
    memcpy(rec + 319, "ABCD", 4);  // msbFacilityCode, as stored
    // Written raw, since epccdfwrite would store the current layout instead of the old one.
    ASSERT_EQ(1, sepcffwrite(rec, sizeof rec, 1, fh));
    sepcffclose(fh);
  }
  int32_t end = 0;
  sepcfile *fh = sepcffopen(p.c_str(), SEPCF_READ);
  // Steps over the version record, so the single read below returns the old record.
  ASSERT_EQ(0, sepcffseek(fh, EPC_VERSION_SIZE, SEPCF_SET));
  epccdfrec *r = nullptr;
  ASSERT_EQ(nullptr, epccdfread(fh, &r));
  sepcffclose(fh);
  EXPECT_EQ(uint32_t{FDF_FAC}, r->type);
  EXPECT_EQ(192216243u, r->fac.vendor);
  EXPECT_EQ(115u, r->fac.fac_num);
  EXPECT_STREQ("nettrace", r->fac.fac_name);
  // The four stored characters have no terminator on disk, as they end the 323-byte record; the
  // reader must supply one.
  EXPECT_STREQ("ABCD", r->fac.msbFacilityCode);
  EXPECT_STREQ("[Old format]", r->fac.comment);

  write_all(file("new.cdf"), {*r});
  epcmem_free(r);
  const std::vector<uint8_t> bytes = file_bytes(file("new.cdf"));
  // The current layout is the old 323 bytes plus a 256-byte comment, 579 in all.
  ASSERT_EQ(35u + 579u, bytes.size());
  EXPECT_EQ(18, bytes[35 + 3]);
  // The comment starts where the old record ended, so the fields before it keep their offsets.
  EXPECT_EQ("[Old format]", std::string(reinterpret_cast<const char *>(&bytes[35 + 323])));
  const std::vector<epccdfrec> back = read_all(file("new.cdf"), &end);
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(uint32_t{FDF_FAC}, back[1].type);
  EXPECT_STREQ("[Old format]", back[1].fac.comment);
  EXPECT_EQ(-1, end);
}

TEST_F(CollectionFiles, EveryOldLayoutBecomesItsCurrentNumberOnDisk) {
  // Pairs the in-memory type with the number stored on disk. Type 14 has the same number in both,
  // which shows that not every type is renumbered.
  const struct {
    uint32_t type, disk;
  } cases[] = {{FDF_FAC, 18}, {FDF_EVE, 21}, {FDF_EVE2, 26}, {FDF_ITEM, 22}, {14, 14}, {CDF_PROCESS_END, 17}};
  for (const auto &c : cases) {
    epccdfrec r{};
    r.type = c.type;
    write_all(file("t.cdf"), {r});
    const std::vector<uint8_t> bytes = file_bytes(file("t.cdf"));
    // 35 + 4 bytes guarantee a whole type word, so that bytes[38], its low byte, can be indexed.
    ASSERT_GE(bytes.size(), 39u);
    EXPECT_EQ(c.disk, bytes[38]) << c.type;
    int32_t end = 0;
    const std::vector<epccdfrec> back = read_all(file("t.cdf"), &end);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(c.type, back[1].type);
    EXPECT_EQ(-1, end);
  }
}

TEST_F(CollectionFiles, UnstorableTypesAreRefused) {
  sepcfile *fh = nullptr;
  ASSERT_EQ(0, epccdfcreate(file("r.cdf").c_str(), &fh));
  // 18 and 21 are valid on disk but not as in-memory types, so a caller must pass FDF_FAC or
  // FDF_EVE and leave the renumbering to the writer.
  for (uint32_t t : {5u, 18u, 21u, 40u}) {
    epccdfrec r{};
    r.type = t;
    EXPECT_EQ(EPCF_ST_CDF_WRITE, epccdfwrite(&r, fh)) << t;
  }
  sepcffclose(fh);
  // Only the version record is there: a refused write adds no bytes, not even the type.
  EXPECT_EQ(35, tracetest::file_size(file("r.cdf")));
  // A type read that has no layout.
  const int fd = open(file("r.cdf").c_str(), O_WRONLY | O_APPEND);
  const uint8_t bad[] = {0, 0, 0, 19, 1, 2, 3, 4};
  ASSERT_EQ(8, write(fd, bad, sizeof bad));
  close(fd);
  int32_t end = 0;
  read_all(file("r.cdf"), &end);
  EXPECT_EQ(EPCF_ST_BADTYPE, end);
}

TEST_F(CollectionFiles, AFileEndingInsideARecordIsShortAndRightAfterOneIsTheEnd) {
  epccdfrec r{};
  r.type = CDF_REGID;
  r.regid.vendor = 7;
  r.regid.cf_num = 3;
  r.regid.cf_val = 0x12345678;
  memcpy(r.regid.regid, "trace-id", 8);
  write_all(file("s.cdf"), {r});
  int32_t end = 0;
  std::vector<epccdfrec> back = read_all(file("s.cdf"), &end);
  EXPECT_EQ(-1, end);
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(0x12345678u, back[1].regid.cf_val);
  EXPECT_STREQ("trace-id", back[1].regid.regid);
  const std::vector<uint8_t> bytes = file_bytes(file("s.cdf"));
  // cf_val sits at record offset 16, and its bytes run from high to low whatever the host's order.
  EXPECT_EQ((std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}),
            std::vector<uint8_t>(bytes.begin() + 35 + 16, bytes.begin() + 35 + 20));
  for (uint32_t cut : {35u + 2u, 35u + 100u}) {
    ASSERT_EQ(0, truncate(file("s.cdf").c_str(), cut));
    back = read_all(file("s.cdf"), &end);
    EXPECT_EQ(EPCF_ST_SHORT, end) << cut;
  }
}

TEST_F(CollectionFiles, EventFlagCountsAreCutTo128) {
  epccdfrec r{};
  r.type = FDF_EVENTFLAGS;
  r.evflags.fac_num = 115;
  r.evflags.count = 200;
  // Sets flags beyond the count too, so zeros found there on disk come from the writer and not
  // from the input.
  for (uint32_t i = 0; i < EPC_EVENT_FLAGS; ++i) r.evflags.flags[i] = 1;
  write_all(file("e.cdf"), {r});
  const std::vector<uint8_t> bytes = file_bytes(file("e.cdf"));
  ASSERT_EQ(35u + 1040u, bytes.size());
  EXPECT_EQ(128, bytes[35 + 11]);
  // Flag n is the word at 12 + 4n, and + 3 picks its low byte. Index 128 is still inside a count
  // of 128, because the limit is inclusive; the 1040 bytes hold indexes 0 to 256.
  EXPECT_EQ(1, bytes[35 + 12 + 4 * 128 + 3]);   // event 128 kept
  EXPECT_EQ(0, bytes[35 + 12 + 4 * 129 + 3]);   // past the count: zero
  int32_t end = 0;
  const std::vector<epccdfrec> back = read_all(file("e.cdf"), &end);
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(128u, back[1].evflags.count);
  EXPECT_EQ(1u, back[1].evflags.flags[128]);
  EXPECT_EQ(0u, back[1].evflags.flags[129]);
}

TEST_F(CollectionFiles, DataRecordsReadInHostOrderAndOldHeadersWiden) {
  const std::string p = file("d.dat");
  sepcfile *fh = nullptr;
  ASSERT_EQ(0, epcdcfcreate(p.c_str(), &fh));
  // A point event: 36 header bytes and 8 data bytes.
  const uint32_t rec[10] = {44, EPC_EV_POINT, 1234, 5, 6, 192216243, 115, 3, 0, 0x400};
  uint8_t buf[48];
  memcpy(buf, rec, 40);
  memcpy(buf + 40, "DATADATA", 8);
  // Length 4 covers just the type word, and 29 is a type the reader refuses.
  uint32_t bad[2] = {4, 29};
  ASSERT_EQ(1, sepcffwrite(buf, 48, 1, fh));
  ASSERT_EQ(1, sepcffwrite(bad, sizeof bad, 1, fh));
  ASSERT_EQ(0, sepcffseek(fh, EPC_VERSION_SIZE, SEPCF_SET));
  uint8_t *out = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(0, epcdcfread(fh, &out, &len, 3));
  EXPECT_EQ(44u, len);
  // The length word is not handed out: the buffer starts at the type, hence buf + 4.
  EXPECT_EQ(0, memcmp(out, buf + 4, 44));
  epcmem_free(out);
  EXPECT_EQ(EPCF_ST_DAT_TYPE, epcdcfread(fh, &out, &len, 3));
  // Reaching the end here shows that the refused record was consumed whole, so reading can go on
  // after a bad type.
  EXPECT_EQ(-1, epcdcfread(fh, &out, &len, 3));
  // The same bytes as a version 2 file: the handle is inserted as 0.
  ASSERT_EQ(0, sepcffseek(fh, EPC_VERSION_SIZE, SEPCF_SET));
  ASSERT_EQ(0, epcdcfread(fh, &out, &len, 2));
  // 44 bytes grow to 48: the first 32 stay, a zero word goes in at 32, and the remaining 12, which
  // begin with 0x400, move to offset 36.
  EXPECT_EQ(48u, len);
  EXPECT_EQ(0, memcmp(out, buf + 4, 32));
  EXPECT_EQ(0u, epcget32(out + 32));
  EXPECT_EQ(0, memcmp(out + 36, buf + 36, 12));
  epcmem_free(out);
  // A length beyond the file's end is short, not a large allocation.
  uint32_t huge = 0x7FFFFFF0;
  ASSERT_EQ(0, sepcffseek(fh, 0, SEPCF_END));
  ASSERT_EQ(1, sepcffwrite(&huge, sizeof huge, 1, fh));
  // Goes back over the four bytes just written, so the next read takes them as a record's length.
  ASSERT_EQ(0, sepcffseek(fh, -4, SEPCF_END));
  EXPECT_EQ(EPCF_ST_DAT_SHORT, epcdcfread(fh, &out, &len, 3));
  sepcffclose(fh);
}

// The printer bounds every text by its field: a login name of 8 characters
// and a facility name that fills its field print as exactly those bytes.
TEST_F(CollectionFiles, ThePrinterBoundsTextsThatFillTheirFields) {
  epccdfrec proc{};
  proc.type = CDF_PROCESS;
  proc.process.epid = 4321;
  // Nine bytes are copied, so an X follows the H with no terminator between them. The expected
  // line breaks right after H, which fails if the printer runs past eight characters.
  memcpy(proc.process.username, "ABCDEFGHXXXX", 9);  // 8 on disk
  memcpy(proc.process.nodename, "node1", 5);
  epccdfrec fac{};
  fac.type = FDF_FAC;
  memset(fac.fac.fac_name, 'N', 20);
  memset(fac.fac.fac_ver, 'V', 11);
  fac.fac.fac_num = 115;
  write_all(file("p.cdf"), {proc, fac});
  testing::internal::CaptureStdout();
  epccdfdump(file("p.cdf").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // 17185 is 0x4321 in decimal.
  EXPECT_NE(std::string::npos, out.find("VERSION rec,type :0\nendian_val :17185\nfile_version:3\n"));
  EXPECT_NE(std::string::npos, out.find("CDF_PROCESS rec, username:ABCDEFGH\n epid:4321\n"));
  EXPECT_NE(std::string::npos, out.find(" nodename:node1\n"));
  EXPECT_NE(std::string::npos,
            out.find("FDF_FAC rec, fac_name:" + std::string(20, 'N') + "\n fac_ver:" +
                     std::string(11, 'V') + "\n"));
  EXPECT_NE(std::string::npos, out.find(" fac_num:115\n"));
  testing::internal::CaptureStdout();
  epccdfdump(file("missing.cdf").c_str());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

}  // namespace

namespace {

TEST_F(CollectionFiles, CreateAndOpenFailuresHaveEachFileKindsNumber) {
  const std::string nowhere = file("no/such/dir/f");
  // Starts as a non-null value, so the null check below proves that the failed create cleared it.
  sepcfile *fh = reinterpret_cast<sepcfile *>(1);
  EXPECT_EQ(EPCF_ST_CDF_CREATE, epccdfcreate(nowhere.c_str(), &fh));
  EXPECT_EQ(nullptr, fh);
  EXPECT_EQ(EPCF_ST_DAT_CREATE, epcdcfcreate(nowhere.c_str(), &fh));
  EXPECT_EQ(EPCF_ST_FDF_CREATE, epcfdfcreate(nowhere.c_str(), &fh));
  EXPECT_EQ(EPCF_ST_CDF_OPEN, epccdfopen(nowhere.c_str(), &fh));
  EXPECT_EQ(EPCF_ST_FDF_OPEN, epcfdfopen(nowhere.c_str(), &fh));
  EXPECT_EQ(nullptr, epcdcfopen(nowhere.c_str()));
  // The version record cannot be written.
  sepcfailnth(SEPCFT_WRITE, 1);
  EXPECT_EQ(EPCF_ST_VERSION, epccdfcreate(file("v.cdf").c_str(), &fh));
  EXPECT_EQ(nullptr, fh);
  // The file handle is the first allocation, the version record's buffer
  // the second.
  epcmem_failnth(1);
  EXPECT_EQ(EPCF_ST_DAT_CREATE, epcdcfcreate(file("v.dat").c_str(), &fh));
  epcmem_failnth(2);
  EXPECT_EQ(EPC_ST_NOMEM, epcdcfcreate(file("v.dat").c_str(), &fh));
  EXPECT_EQ(nullptr, fh);
}

TEST_F(CollectionFiles, AVersionRecordMustStartWithTypeZero) {
  const std::string p = file("bad.cdf");
  sepcfile *fh = nullptr;
  ASSERT_EQ(0, epccdfcreate(p.c_str(), &fh));
  sepcffclose(fh);
  // The value is non-zero in either byte order, which is all the type check needs.
  tracetest::put_file_word(p, 0, 0x01000000);
  fh = sepcffopen(p.c_str(), SEPCF_READ);
  EXPECT_EQ(nullptr, epcverread(&fh));
  sepcffclose(fh);
  ASSERT_EQ(0, truncate(p.c_str(), 20));
  // Puts type 0 back, so only the length, 20 of 35 bytes, can cause the refusal.
  tracetest::put_file_word(p, 0, 0);
  fh = sepcffopen(p.c_str(), SEPCF_READ);
  EXPECT_EQ(nullptr, epcverread(&fh));
  sepcffclose(fh);
}

TEST_F(CollectionFiles, ThePrinterGivesOffsetsAndStopsAtABadType) {
  epccdfrec ffac{}, flags{}, items{};
  ffac.type = CDF_FFACFIL;
  memcpy(ffac.ffac.path, "/x/net.fdf", 10);
  flags.type = FDF_EVENTFLAGS;
  // The count of 2 includes index 2, the one flag set below and expected in the output.
  flags.evflags.count = 2;
  flags.evflags.flags[2] = 1;
  items.type = FDF_ITEMFLAGS;
  items.itflags.ev[2] = {3, 4, 1};
  write_all(file("o.cdf"), {ffac, flags, items});
  const int fd = open(file("o.cdf").c_str(), O_WRONLY | O_APPEND);
  const uint8_t bad[] = {0, 0, 0, 20, 0, 0, 0, 0};
  ASSERT_EQ(8, write(fd, bad, sizeof bad));
  close(fd);
  testing::internal::CaptureStdout();
  epccdfdump(file("o.cdf").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // Each printed offset is where that record starts: 35 after the version record, 35 + 260 = 295
  // for the flags, 295 + 1040 = 1335 for the item flags.
  EXPECT_NE(std::string::npos, out.find("CDF_FFACFIL rec, fac file:/x/net.fdf\nfdf file rec offset:35\n"));
  EXPECT_NE(std::string::npos, out.find(" eventflag[2] = 1\neventflags offset:295\n"));
  EXPECT_NE(std::string::npos, out.find("Event 2: resource_mask:3 cf_mask:4 fac_items:1\nitemflags offset:1335\n"));
  // Event 3 was left all zero, and such entries are not printed.
  EXPECT_EQ(std::string::npos, out.find("Event 3:"));
  EXPECT_NE(std::string::npos, out.find("Bad record found, record type:20\n"));
}

}  // namespace
