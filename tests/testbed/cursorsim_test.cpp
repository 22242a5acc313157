/*
 * Drives the o* cursor calls of cursorsim against an in-process dbsim database and checks return
 * values, the status fields in the logon and cursor areas, and the data moved through bound
 * buffers. Control runs from olog to oopen, then oparse, binds or defines, and oexec or a fetch; a
 * call made out of that order is expected to fail with a definite code. The areas carry the state
 * between calls: chk tells whether an area is live, rc holds the positive error number and v2_rc
 * the returned code. Fixture tests share one database attached under two names, while the tests of
 * process-wide state run in a child.
 */
#include "cursorsim/cursorsim.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>

#include "core/child_check.h"

namespace {

// The layout callers rely on: 64 bytes, the fields where the interface
// defines them, the head cleared by the logon calls.
static_assert(offsetof(cda_def, rpc) == 4);
static_assert(offsetof(cda_def, rc) == 12);
static_assert(offsetof(cda_def, rcs3) == 16);
static_assert(offsetof(cda_def, rid) == 20);
static_assert(offsetof(cda_def, ose) == 36);
static_assert(offsetof(cda_def, chk) == 40);
// Held to pointer alignment rather than to a fixed number, because the size of a pointer differs
// between 32-bit and 64-bit builds.
static_assert(offsetof(cda_def, rcsp) % alignof(void *) == 0);
static_assert(CDA_HEAD_SIZE == offsetof(cda_def, rcs9));

// Googletest builds a new fixture for each test, so both areas start zeroed and count as neither
// logged on nor open until a test calls logon() or olog itself.
class Cursorsim : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.add_user("scott", "tiger");
    // The argument is read and then overwritten, so a caller's single buffer serves both ways: "7"
    // goes in and "S-7" comes out.
    db_.add_procedure({"ident", {{"id", false, false}}, [](dbsim::Call &c) {
                         c.set("id", dbsim::Value::of_text("S-" + c.arg("id")));
                       }});
    db_.add_procedure({"fail", {}, [](dbsim::Call &c) { c.raise(20002, "refused"); }});
    cursorsim::attach("", &db_);
    cursorsim::attach("prod", &db_);
  }
  // The cursor goes before the logon it was opened on. The chk tests skip areas that a test never
  // opened or has already closed, since closing those again is an error (1001). The reset comes
  // while db_ still exists, because attach was given its address.
  void TearDown() override {
    if (cda_.chk == CDA_CHK_CURSOR) oclose(&cda_);
    if (lda_.chk == CDA_CHK_LOGON) ologof(&lda_);
    cursorsim::reset();
  }
  // The lengths of -1 go with NUL-terminated or absent strings.
  void logon() {
    ASSERT_EQ(olog(&lda_, hda_, "scott/tiger", -1, nullptr, -1, nullptr, -1, 0), 0);
    ASSERT_EQ(oopen(&cda_, &lda_, nullptr, -1, -1, nullptr, -1), 0);
  }
  // Returns the text for an error code and checks that oerhms reports its length without the final
  // NUL. It passes lda_, so the text of the session's last database error can be found too.
  std::string message(int16_t code) {
    char buf[512];
    int n = oerhms(&lda_, code, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(strlen(buf)));
    return buf;
  }
  dbsim::Database db_;
  cda_def lda_{};
  cda_def cda_{};
  // The logon area keeps a pointer to this buffer in rcsp, so it must live as long as the logon;
  // as a member it outlasts TearDown.
  alignas(16) uint8_t hda_[MORVEX_HDA_SIZE] = {};
};

TEST_F(Cursorsim, LogonForms) {
  ASSERT_EQ(olog(&lda_, hda_, "scott/tiger@prod", -1, nullptr, -1, nullptr, -1, 0), 0);
  EXPECT_EQ(lda_.chk, CDA_CHK_LOGON);
  EXPECT_EQ(lda_.rcs1, 2);
  EXPECT_EQ(lda_.rcsp, hda_);
  EXPECT_EQ(ologof(&lda_), 0);
  EXPECT_EQ(lda_.chk, 0);
  ASSERT_EQ(olog(&lda_, hda_, "scott", -1, "tiger", -1, "prod", -1, 0), 0);
  EXPECT_EQ(ologof(&lda_), 0);
  // Both logons above were ended by ologof, so a count of zero shows that it closes the database
  // session and does not just clear the area.
  EXPECT_EQ(db_.open_sessions(), 0);
  // A password with "@" given on its own stays a password.
  EXPECT_EQ(olog(&lda_, hda_, "scott", -1, "tiger@prod", -1, nullptr, -1, 0), -1017);
}

TEST_F(Cursorsim, LogonFailures) {
  struct Case {
    const char *uid;
    int result;
  } cases[] = {{"scott/lion", -1017}, {"scott/tiger@nosuch", -12154}, {"scott/tiger@down", -12203}};
  // The name has to be attached before it is made unreachable: it then resolves and fails with
  // 12203, whereas an unknown name fails with 12154.
  cursorsim::attach("down", &db_);
  cursorsim::set_unreachable("down", true);
  for (const Case &c : cases) {
    EXPECT_EQ(olog(&lda_, hda_, c.uid, -1, nullptr, -1, nullptr, -1, 0), c.result) << c.uid;
    // For "scott/lion" the call returns -1017, rc holds 1017 and v2_rc holds -1017.
    EXPECT_EQ(lda_.rc, -c.result);
    EXPECT_EQ(lda_.v2_rc, c.result);
    EXPECT_NE(lda_.chk, CDA_CHK_LOGON);
  }
  EXPECT_EQ(message(-1017), "ZEL-01017: invalid username/password; logon denied");
  EXPECT_EQ(message(12154), "ZEL-12154: could not resolve service name");
}

// Before the logon, a zeroed area is refused as invalid (1001) by the calls that work on it, while
// oopen blames the missing logon (1012).
TEST_F(Cursorsim, AreaChecks) {
  EXPECT_EQ(oclose(&cda_), -1001);
  EXPECT_EQ(cda_.rc, 1001);
  EXPECT_EQ(cda_.v2_rc, -1001);
  EXPECT_EQ(ologof(&lda_), -1001);
  EXPECT_EQ(ocom(&lda_), -1001);
  EXPECT_EQ(oopen(&cda_, &lda_, nullptr, -1, -1, nullptr, -1), -1012);
  EXPECT_EQ(oparse(&cda_, "select hsecs from sys.v_$timer", -1, 0, 2), -1001);
  logon();
  EXPECT_EQ(cda_.chk, CDA_CHK_CURSOR);
  int32_t v = 0;
  // The cursor is open but no statement has been parsed, so there is nothing to bind to.
  EXPECT_EQ(
      obndrv(&cda_, ":id", -1, reinterpret_cast<uint8_t *>(&v), 4, 3, -1, nullptr, nullptr, -1, -1),
      -1003);
  EXPECT_EQ(oclose(&cda_), 0);
  EXPECT_EQ(cda_.chk, 0);
}

TEST_F(Cursorsim, ParseBindExecuteAndServerTexts) {
  logon();
  EXPECT_EQ(oparse(&cda_, "select * from dual", -1, 0, 2), -900);
  EXPECT_EQ(cda_.rc, 900);
  EXPECT_EQ(message(static_cast<int16_t>(cda_.rc)), "ZEL-00900: invalid SQL statement");
  ASSERT_EQ(oparse(&cda_, "begin ident(:id); end;", -1, 0, 2), 0);
  char id[8] = "7";
  int32_t n = 0;
  EXPECT_EQ(obndrv(&cda_, ":nosuch", -1, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, nullptr,
                   nullptr, -1, -1),
            -1036);
  EXPECT_EQ(
      obndrv(&cda_, "id", -1, reinterpret_cast<uint8_t *>(id), 8, 7, -1, nullptr, nullptr, -1, -1),
      -932);
  int16_t ind = 0;
  // Placeholder names match without regard to case, ":ID" finding ":id". The full buffer size is
  // passed, not the length of "7", as the longer result "S-7" is written back into it.
  ASSERT_EQ(obndrv(&cda_, ":ID", -1, reinterpret_cast<uint8_t *>(id), sizeof id, 5, -1, &ind,
                   nullptr, -1, -1),
            0);
  ASSERT_EQ(oexec(&cda_), 0);
  EXPECT_STREQ(id, "S-7");
  EXPECT_EQ(cda_.ft, 34) << "a block is reported as function type 34";
  // Parsing does not run the block, so the procedure's error appears only at oexec.
  ASSERT_EQ(oparse(&cda_, "begin fail; end;", -1, 0, 2), 0);
  EXPECT_EQ(oexec(&cda_), -20002);
  EXPECT_EQ(message(-20002), "ZEL-20002: refused");
  EXPECT_EQ(ocom(&lda_), 0);
  EXPECT_EQ(orol(&lda_), 0);
}

// The older interface's return codes differ from the error numbers: the end of the rows is 1403 in
// rc but 4 as the result, and a cut value is 1406 in rc but 3.
TEST_F(Cursorsim, FetchingRowsAndCompatibilityCodes) {
  logon();
  char text[32];
  uint16_t rlen = 0;
  ASSERT_EQ(oparse(&cda_, "select hsecs from sys.v_$timer", -1, 0, 2), 0);
  ASSERT_EQ(odefin(&cda_, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, nullptr,
                   nullptr, -1, -1, &rlen, nullptr),
            0);
  ASSERT_EQ(oexfet(&cda_, 1, 0, 1), 0);
  EXPECT_GT(strtol(text, nullptr, 10), 0);
  EXPECT_EQ(rlen, strlen(text));
  EXPECT_EQ(cda_.rpc, 1u);
  EXPECT_EQ(ofetch(&cda_), 4);  // past the last row
  EXPECT_EQ(cda_.rc, 1403);
  EXPECT_EQ(cda_.v2_rc, 4);
  EXPECT_EQ(message(4), "ZEL-01403: no data found");
  // A column that does not fit the define is cut: 1406, returned as 3.
  char tiny[3];
  // A second define of position 1 replaces the first without a new parse. Three bytes leave room
  // for two characters and the NUL.
  ASSERT_EQ(odefin(&cda_, 1, reinterpret_cast<uint8_t *>(tiny), sizeof tiny, 5, -1, nullptr,
                   nullptr, -1, -1, nullptr, nullptr),
            0);
  EXPECT_EQ(oexfet(&cda_, 1, 0, 1), 3);
  EXPECT_EQ(cda_.rc, 1406);
  EXPECT_EQ(strlen(tiny), 2u);
}

TEST_F(Cursorsim, PiecewiseInsertAndFetch) {
  logon();
  std::string content;
  for (int i = 0; i < 2500; ++i) content += static_cast<char>('a' + i % 26);
  ASSERT_EQ(oparse(&cda_,
                   "insert into hpz_document (name,mime_type,doc_size,content) values "
                   "(:document_name,:mime_type,:length,:content)",
                   -1, 0, 2),
            0);
  char name[] = "F9/BIG.TXT";
  char mime[] = "text/plain";
  int32_t length = 2500;
  char context[] = "dummy";
  uint16_t code = 0;
  ASSERT_EQ(obndrv(&cda_, ":document_name", -1, reinterpret_cast<uint8_t *>(name), sizeof name, 5,
                   -1, nullptr, nullptr, -1, -1),
            0);
  ASSERT_EQ(obndrv(&cda_, ":mime_type", -1, reinterpret_cast<uint8_t *>(mime), sizeof mime, 5, -1,
                   nullptr, nullptr, -1, -1),
            0);
  ASSERT_EQ(obndrv(&cda_, ":length", -1, reinterpret_cast<uint8_t *>(&length), 4, 3, -1, nullptr,
                   nullptr, -1, -1),
            0);
  EXPECT_EQ(obindps(&cda_, 2, ":content", 8, nullptr, 0, 24, 0, nullptr, nullptr, nullptr, 0, 0, 0,
                    0, 0, nullptr, nullptr, 0, 0),
            -1084);
  // With code 0 in the second argument the value is supplied in pieces, and the pointer is no data
  // buffer but a context that ogetpi hands back. The 5000 is an upper bound, above the 2500 bytes
  // sent.
  ASSERT_EQ(obindps(&cda_, 0, ":content", 8, reinterpret_cast<uint8_t *>(context), 5000, 24, 0,
                    nullptr, nullptr, &code, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0),
            0);
  oexec(&cda_);
  ASSERT_EQ(cda_.rc, CDA_ERR_NEED_PIECE);
  // Each turn asks which piece is due, supplies it and executes again. The 2500 bytes go as 1024,
  // 1024 and 452, at offsets 0, 1024 and 2048.
  for (size_t at = 0; at < content.size(); at += 1024) {
    uint8_t piece = 0;
    void *ctx = nullptr;
    uint32_t iter = 9, index = 9;
    ASSERT_EQ(ogetpi(&cda_, &piece, &ctx, &iter, &index), 0);
    EXPECT_EQ(piece, at == 0 ? CDA_PIECE_FIRST : CDA_PIECE_NEXT);
    EXPECT_EQ(ctx, context);
    uint32_t len = static_cast<uint32_t>(std::min<size_t>(1024, content.size() - at));
    bool last = at + len == content.size();
    // Only the caller knows where the data ends, so it must mark the last piece itself; otherwise
    // oexec would go on asking for more.
    ASSERT_EQ(osetpi(&cda_, last ? static_cast<uint8_t>(CDA_PIECE_LAST) : piece,
                     content.data() + at, &len),
              0);
    oexec(&cda_);
    EXPECT_EQ(cda_.rc, last ? 0 : CDA_ERR_NEED_PIECE);
  }
  // Reads the table directly from the database, so that a fault in the piecewise fetch below
  // cannot be mistaken for one in the insert.
  auto stored = db_.rows("SELECT content FROM hpz_document");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0], content);

  ASSERT_EQ(oparse(&cda_, "select content from hpz_document where name = :name", -1, 0, 2), 0);
  ASSERT_EQ(obndrv(&cda_, ":name", -1, reinterpret_cast<uint8_t *>(name), sizeof name, 5, -1,
                   nullptr, nullptr, -1, -1),
            0);
  char define_ctx[] = "context pointer";
  ASSERT_EQ(odefinps(&cda_, 0, 1, reinterpret_cast<uint8_t *>(define_ctx), 2147483647, 24, 0,
                     nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0),
            0);
  ASSERT_EQ(oexec(&cda_), 0);
  std::string received;
  uint8_t buf[1024];
  uint32_t len = 0;
  int pieces = 0;
  // The library keeps the address of len and writes the byte count there on the next ofetch. A
  // piece is therefore appended one turn after its buffer was given: three requests for a buffer,
  // then a fourth fetch that ends with rc 0 and leaves the last 452 bytes to append.
  for (;;) {
    ofetch(&cda_);
    if (cda_.rc == 0) {
      received.append(reinterpret_cast<char *>(buf), len);
      break;
    }
    ASSERT_EQ(cda_.rc, CDA_ERR_NEED_BUFFER);
    uint8_t piece = 0;
    void *ctx = nullptr;
    ASSERT_EQ(ogetpi(&cda_, &piece, &ctx, nullptr, nullptr), 0);
    EXPECT_EQ(ctx, define_ctx);
    // At the first request no buffer has been filled yet, so there is nothing to append.
    if (piece == CDA_PIECE_FIRST) {
      EXPECT_EQ(pieces, 0);
    } else {
      received.append(reinterpret_cast<char *>(buf), len);
    }
    ++pieces;
    // len must be set back to the capacity each time, since the fetch before left the size of its
    // piece in it.
    len = sizeof buf;
    ASSERT_EQ(osetpi(&cda_, piece, buf, &len), 0);
  }
  EXPECT_EQ(received, content);
  EXPECT_EQ(pieces, 3);
  uint8_t piece = 0;
  EXPECT_EQ(ogetpi(&cda_, &piece, nullptr, nullptr, nullptr), -3128) << "nothing is pending";
}

// Arrays are passed with parallel indicator, length and code arrays plus a count that is read on
// the way in and written on the way out.
TEST_F(Cursorsim, ArrayBindsInAndOut) {
  db_.add_procedure(
      {"count_items", {{"list", true, false}, {"n", false, false}}, [](dbsim::Call &c) {
         std::string joined;
         for (const dbsim::Value &v : *c.values("list")) {
           joined += v.is_null() ? "<null>" : v.as_text();
         }
         c.set("n", dbsim::Value::of_text(joined));
       }});
  logon();
  uint8_t list[3][4] = {{'a', 0}, {'b', 'c', 0}, {'x', 0}};
  // An indicator of -1 makes the third element null whatever its bytes hold, so "a", "bc" and the
  // ignored "x" join to "abc<null>".
  int16_t ind[3] = {0, 0, -1};
  uint16_t alen[3] = {4, 4, 4};
  uint16_t codes[3] = {};
  uint32_t current = 3;
  char joined[32] = "";
  ASSERT_EQ(oparse(&cda_, "begin count_items(:list, :n); end;", -1, 0, 2), 0);
  ASSERT_EQ(obndra(&cda_, ":list", -1, &list[0][0], 4, 5, -1, ind, alen, codes, 3, &current,
                   nullptr, -1, -1),
            0);
  ASSERT_EQ(obndrv(&cda_, ":n", -1, reinterpret_cast<uint8_t *>(joined), sizeof joined, 5, -1,
                   nullptr, nullptr, -1, -1),
            0);
  ASSERT_EQ(oexec(&cda_), 0);
  EXPECT_STREQ(joined, "abc<null>");
  // An empty page comes back as no lines.
  uint8_t page[4][16] = {};
  int16_t pind[4] = {};
  uint16_t plen[4] = {};
  uint16_t pcodes[4] = {};
  uint32_t lines = 0;
  int32_t ndata = 4;
  // ndata goes in as 4, the most lines the page can take, and comes back as the number delivered,
  // here 0, in step with the array's own count.
  ASSERT_EQ(oparse(&cda_, "begin kly.get_page(:data__,:ndata__); end;", -1, 0, 2), 0);
  ASSERT_EQ(obndrv(&cda_, ":ndata__", -1, reinterpret_cast<uint8_t *>(&ndata), 4, 3, -1, nullptr,
                   nullptr, -1, -1),
            0);
  ASSERT_EQ(obndra(&cda_, ":data__", -1, &page[0][0], 16, 5, -1, pind, plen, pcodes, 4, &lines,
                   nullptr, -1, -1),
            0);
  ASSERT_EQ(oexec(&cda_), 0);
  EXPECT_EQ(ndata, 0);
  EXPECT_EQ(lines, 0u);
}

TEST_F(Cursorsim, TheClientsMessagesComeFromItsMessageFile) {
  EXPECT_EQ(message(1012), "ZEL-01012: not logged on");
  EXPECT_EQ(message(-3129), "ZEL-03129: the next piece to be inserted is required");
  // A small negative code can be an older-style one with a number of its own, -9 standing for
  // error 1. One without such a mapping, like -2, is looked up by its plain number.
  EXPECT_EQ(message(-9), "ZEL-00001: unique constraint violated");
  EXPECT_EQ(message(-2), "ZEL-00002: Message 2 not found;  product=VIZUV; facility=ZEL");
  logon();
  EXPECT_EQ(oparse(&cda_, "begin fail; end;", -1, 0, 2), 0);
  EXPECT_EQ(oexec(&cda_), -20002);
  // The database's own text of the last error, any other from the file.
  EXPECT_EQ(message(-20002), "ZEL-20002: refused");
  EXPECT_EQ(message(1003), "ZEL-01003: no statement parsed");
}

TEST(CursorsimProcess, WithoutMessageFilesAFixedTextNamesTheNumber) {
  // The installation home is process-wide state: change it in a child.
  expect_in_child([] {
    setenv("TUMBIX_HOME", "/nonexistent-home", 1);
    char buf[128];
    // No logon area is needed to ask for a text. The fallback still pads the number to five
    // digits.
    oerhms(nullptr, 1012, buf, sizeof buf);
    CHILD_CHECK(strcmp(buf, "Error while trying to retrieve text for error ZEL-01012") == 0);
  });
}

// Repeating the mode already set is accepted, but changing it gives 1019, returned as a positive
// number. The setting lasts as long as the process, so a child keeps it from other tests.
TEST(CursorsimProcess, TheProcessModeIsSetOnce) {
  expect_in_child([] {
    CHILD_CHECK(opinit(1) == 0);
    CHILD_CHECK(opinit(1) == 0);
    CHILD_CHECK(opinit(0) == 1019);
  });
}

}  // namespace
