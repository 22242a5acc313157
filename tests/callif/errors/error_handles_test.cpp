// Error handles and diagnostic records: recording by every source, reading
// back, the environment's number, and the two message-text builders.
#include <string.h>

#include <string>

#include "callif/callif_fixture.h"
#include "core/child_check.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using callif::Env;
using callif::gh;

// A second error overwrites the first; record 2 (or 0) gives 100 and sets
// the number to 100.
TEST(ErrorRecords, OneRecordTheNewestError) {
  Env e;
  int32_t code = 5;
  char buf[200];
  EXPECT_EQ(kpugdr(gh(e.err), 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_ERROR), 100);
  EXPECT_EQ(code, 5);  // nothing recorded yet: the number is left alone
  ASSERT_EQ(kpusebf(e.err, 1403, 0), 0);
  ASSERT_EQ(kpusebf(e.err, 1017, 0), 0);
  EXPECT_EQ(e.err->RecNum_kpdErr, 1);
  EXPECT_EQ(kpugdr(gh(e.err), 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_ERROR), 0);
  EXPECT_EQ(code, 1017);
  EXPECT_STREQ(buf, "ZEL-01017: invalid username/password; logon denied\n");
  const uint32_t others[] = {2, 0, 7};
  for (uint32_t rec : others) {
    code = 5;
    EXPECT_EQ(kpugdr(gh(e.err), rec, nullptr, &code, buf, sizeof buf, KPU_HTYPE_ERROR), 100) << rec;
    EXPECT_EQ(code, 100) << rec;
  }
  // The text is cut to the buffer and terminated.
  char small[8];
  EXPECT_EQ(kpugdr(gh(e.err), 1, nullptr, &code, small, sizeof small, KPU_HTYPE_ERROR), 0);
  EXPECT_STREQ(small, "ZEL-010");
  // The number out is required; the handle must be of the type named.
  EXPECT_EQ(kpugdr(gh(e.err), 1, nullptr, nullptr, buf, sizeof buf, KPU_HTYPE_ERROR), KPU_ERROR);
  EXPECT_EQ(kpugdr(gh(e.err), 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_SVCCTX), KPU_INVALID_HANDLE);
  kpdGH *svc = e.alloc(KPU_HTYPE_SVCCTX);
  EXPECT_EQ(kpugdr(svc, 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_SVCCTX), KPU_INVALID_HANDLE);
}

TEST(ErrorRecords, EnvironmentNumber) {
  Env e;
  int32_t code = 5;
  char buf[200];
  EXPECT_EQ(kpuseble(e.env, 24315), 0);
  EXPECT_EQ(kpugdr(gh(e.env), 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_ENV), 0);
  EXPECT_EQ(code, 24315);
  EXPECT_EQ(std::string(buf), "ZEL-24315: invalid attribute for this handle type, or no value given\n");
  EXPECT_EQ(kpugdr(gh(e.env), 1, nullptr, &code, nullptr, 0, KPU_HTYPE_ENV), 100);
  EXPECT_EQ(kpuseble(reinterpret_cast<kpdEnv *>(e.err), 1), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuseble(nullptr, 1), KPU_INVALID_HANDLE);
}

TEST(ErrorRecords, InvalidErrorHandleRecordsNothing) {
  Env e;
  kpdErr *bad = reinterpret_cast<kpdErr *>(e.env);
  EXPECT_EQ(kpusebf(bad, 1, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpusebf(nullptr, 1, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuseb(bad, 1, "x", 1), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpusebh(bad, 1, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuswbh(bad, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(callif::env_error(e.env), 0);
}

TEST(ErrorRecords, GivenTextAndWarnings) {
  Env e;
  std::string text;
  ASSERT_EQ(kpuseb(e.err, 20001, "my own text", 6), 0);
  EXPECT_EQ(callif::handle_error(e.err, &text), 20001);
  EXPECT_EQ(text, "my own");
  // A text longer than the record's buffer keeps what fits.
  const std::string huge(3000, 'h');
  ASSERT_EQ(kpuseb(e.err, 20002, huge.data(), huge.size()), 0);
  EXPECT_EQ(callif::handle_error(e.err, &text), 20002);
  EXPECT_EQ(text, std::string(1023, 'h'));
  EXPECT_EQ(e.err->errmsgl_kpdErr, 1023u);

  hstdef hst;
  memset(&hst, 0, sizeof hst);
  char warning[] = "truncated on the way";
  hst.hstwrn.wrnnum = 24345;
  hst.hstwrn.wrnlen = 9;
  hst.hstwmsg = reinterpret_cast<uint8_t *>(warning);
  ASSERT_EQ(kpuswbh(e.err, &hst), 0);
  EXPECT_EQ(callif::handle_error(e.err, &text), 24345);
  EXPECT_EQ(text, "truncated");
  std::string long_warning(2000, 'w');
  hst.hstwrn.wrnlen = 2000;
  hst.hstwmsg = reinterpret_cast<uint8_t *>(long_warning.data());
  ASSERT_EQ(kpuswbh(e.err, &hst), 0);
  EXPECT_EQ(callif::handle_error(e.err, &text), 24345);
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(e.err->errmsgl_kpdErr, 1023u);
}

TEST(MessageTexts, LocalFileTextIsCutAndTerminated) {
  char buf[10];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(kpugeml(1019, buf, sizeof buf), 9u);
  EXPECT_EQ(std::string(buf), "ZEL-01019");
  EXPECT_EQ(buf[9], '\0');
  char full[KPU_GEML_ROOM];
  const size_t n = kpugeml(1403, full, sizeof full);
  EXPECT_EQ(std::string(full), "ZEL-01403: no data found\n");
  EXPECT_EQ(n, strlen(full));
  EXPECT_EQ(kpugeml(1403, full, 0), 0u);
  // A number without a message still names itself.
  kpugeml(24999, full, sizeof full);
  EXPECT_EQ(std::string(full).rfind("ZEL-24999: ", 0), 0u);
}

TEST(MessageTexts, WithoutMessageFilesTheFixedText) {
  expect_in_child([] {
    testsupport::temp_dir home("callif-home");
    testsupport::scoped_env env("TUMBIX_HOME", home.path().string());
    char buf[200];
    const size_t n = kpugeml(24315, buf, sizeof buf);
    CHILD_CHECK(std::string(buf) == "Error while trying to retrieve text for error ZEL-24315\n");
    CHILD_CHECK(n == strlen(buf));
  });
}

// The connection's cached text is used only when it names the current
// error; otherwise the server is asked (no connection can be open yet, so
// the local file's text of the current error answers).
TEST(MessageTexts, CachedConnectionText) {
  const struct {
    const char *what;
    const char *cached;
    uint16_t current;
    const char *expect;
  } cases[] = {
      {"names the error", "ZEL-01017: from the server\n", 1017, "ZEL-01017: from the server\n"},
      {"leading blanks", "   ZEL-01017: from the server", 1017, "   ZEL-01017: from the server"},
      {"another number", "ZEL-01018: from the server", 1017,
       "ZEL-01017: invalid username/password; logon denied\n"},
      {"another prefix", "ORX-01017: from the server", 1017,
       "ZEL-01017: invalid username/password; logon denied\n"},
      {"nine characters", "ZEL-01017", 1017, "ZEL-01017: invalid username/password; logon denied\n"},
      {"short, no error", "ok", 0, "ok"},
  };
  for (const auto &c : cases) {
    hstdef hst;
    memset(&hst, 0, sizeof hst);
    uint8_t ebuf[64];
    memcpy(ebuf, c.cached, strlen(c.cached));
    hst.hstebuf = ebuf;
    hst.hstebfs = sizeof ebuf;
    hst.hstebfl = static_cast<uint32_t>(strlen(c.cached));
    hst.hstoer.oerrcd = c.current;
    hst.hstpro = 5;
    char out[200];
    const size_t n = kpugemh(&hst, out, sizeof out);
    EXPECT_EQ(std::string(out), c.expect) << c.what;
    EXPECT_EQ(n, strlen(c.expect)) << c.what;
  }
  // A cached length beyond the buffer is bounded by it.
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  uint8_t ebuf[20];
  memcpy(ebuf, "ZEL-00001: abcdefghi", 20);
  hst.hstebuf = ebuf;
  hst.hstebfs = sizeof ebuf;
  hst.hstebfl = 5000;
  hst.hstoer.oerrcd = 1;
  char out[100];
  EXPECT_EQ(kpugemh(&hst, out, sizeof out), 20u);
  EXPECT_EQ(std::string(out), "ZEL-00001: abcdefghi");
  EXPECT_EQ(kpugemh(&hst, out, 0), 0u);
  // A cached length with no text anywhere (no buffer, no extension) names
  // nothing: the current error's local text, terminated.
  hstdef bare;
  memset(&bare, 0, sizeof bare);
  bare.hstebfl = 126;
  bare.hstoer.oerrcd = 1017;
  memset(out, 0x7f, sizeof out);
  EXPECT_EQ(kpugemh(&bare, out, sizeof out), strlen("ZEL-01017: invalid username/password; logon denied\n"));
  EXPECT_STREQ(out, "ZEL-01017: invalid username/password; logon denied\n");
  // Cut to the caller's buffer.
  EXPECT_EQ(kpugemh(&hst, out, 6), 5u);
  EXPECT_EQ(std::string(out), "ZEL-0");
}

TEST(MessageTexts, ConnectionTextIntoTheRecord) {
  Env e;
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  uint8_t ebuf[64];
  const char cached[] = "ZEL-00942: table or view does not exist";
  memcpy(ebuf, cached, sizeof cached - 1);
  hst.hstebuf = ebuf;
  hst.hstebfs = sizeof ebuf;
  hst.hstebfl = sizeof cached - 1;
  hst.hstoer.oerrcd = 942;
  ASSERT_EQ(kpusebh(e.err, 942, &hst), 0);
  std::string text;
  EXPECT_EQ(callif::handle_error(e.err, &text), 942);
  EXPECT_EQ(text, cached);
  // A call without a connection means the process's default one, which
  // comes with the cursor call interface; until then there is no current
  // error to give a text for (the seam the cursor interface closes).
  ASSERT_EQ(kpusebh(e.err, 3114, nullptr), 0);
  int32_t code = 0;
  char buf[50];
  EXPECT_EQ(kpugdr(gh(e.err), 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_ERROR), 0);
  EXPECT_EQ(code, 3114);
  EXPECT_STREQ(buf, "");
}

// On a connection of a threaded logon the text is read under the
// connection's guard, taken only when this thread does not hold it yet and
// given back only when taken here.
TEST(MessageTexts, ThreadedConnectionGuard) {
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  auto *ext = static_cast<hstex1 *>(calloc(1, sizeof(hstex1)));
  ASSERT_NE(ext, nullptr);
  hst.hsteun.hstext = ext;
  hst.hstflg = KPU_HST_THREADED;
  ext->hx1flg = KPU_HX1_THREADED;
  const char cached[] = "ZEL-00001: cached in the extension";
  memcpy(ext->hx1heb, cached, sizeof cached - 1);
  hst.hstebfl = sizeof cached - 1;
  hst.hstoer.oerrcd = 1;
  char out[100];
  EXPECT_EQ(kpugemh(&hst, out, sizeof out), sizeof cached - 1);
  EXPECT_STREQ(out, cached);
  EXPECT_EQ(ext->hx1tid, 0u);
  EXPECT_EQ(ext->hx1mxcn[2], 0u);
  // Held by the caller: used as it is and left held.
  ext->hx1tid = 1;
  ext->hx1mxcn[2] = 1;
  EXPECT_EQ(kpugemh(&hst, out, sizeof out), sizeof cached - 1);
  EXPECT_EQ(ext->hx1tid, 1u);
  EXPECT_EQ(ext->hx1mxcn[2], 1u);
  free(ext);
}

}  // namespace

