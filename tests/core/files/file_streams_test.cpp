// The standard-stream file objects, text in a multi-byte language
// environment, and the file objects callers leave behind. Standard streams
// and the language environment are process-wide: those cases run in a
// child process.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/child_check.h"
#include "core/files/file_objects_fixture.h"

namespace {

using FileStreams = FileObjectsTest;

using namespace lfiopts;

// Runs the body in a child with a file manager of a process whose
// language environment is nls_lang (unchanged for null).
template <typename Body>
void in_child(const char *nls_lang, Body body) {
  expect_in_child([&] {
    if (nls_lang != nullptr) setenv("NLS_LANG", nls_lang, 1);
    lslmc *meta = lpminit();
    CHILD_CHECK(meta != nullptr);
    meta->excrec_lslmc = 1;
    body(static_cast<lfictx *>(meta->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd),
         meta->comstk_lslmc);
    meta->excrec_lslmc = 0;
    CHILD_CHECK(lpmterm(meta) == 0);
  });
}

TEST(FileStreamsStd, StandardInputLinesComeOnePerRead) {
  in_child(nullptr, [](lfictx *ctx, lwemictx *) {
    int in[2], out[2];
    CHILD_CHECK(pipe(in) == 0 && pipe(out) == 0);
    const std::string input = std::string(2000, 'x') + "\nshort\nlast";
    CHILD_CHECK(write(in[1], input.data(), input.size()) ==
                static_cast<ssize_t>(input.size()));
    close(in[1]);
    CHILD_CHECK(dup2(in[0], 0) == 0);
    // Standard output to a pipe: the C library holds what is written.
    CHILD_CHECK(dup2(out[1], 1) == 1);
    CHILD_CHECK(fcntl(out[0], F_SETFL, O_NONBLOCK) == 0);
    lfiprctx *p = ctx->prcxp_lfictx;
    CHILD_CHECK(lfipwr(ctx, p->stdout_lfiprctx, "prompt> ", 8) == 8);
    char seen[64];
    CHILD_CHECK(read(out[0], seen, sizeof seen) < 0);
    // The read of standard input shows the prompt first; a line longer
    // than the record length less one arrives in pieces, each a line.
    std::string buf(4096, '\0');
    CHILD_CHECK(lfiprd(ctx, p->stdin_lfiprctx, buf.data(), 4096) == 1024);
    CHILD_CHECK(read(out[0], seen, sizeof seen) == 8);
    CHILD_CHECK(std::memcmp(seen, "prompt> ", 8) == 0);
    CHILD_CHECK(buf.substr(0, 1024) == std::string(1023, 'x') + "\n");
    CHILD_CHECK(lfiprd(ctx, p->stdin_lfiprctx, buf.data(), 4096) == 978);
    CHILD_CHECK(lfiprd(ctx, p->stdin_lfiprctx, buf.data(), 4096) == 6);
    CHILD_CHECK(buf.substr(0, 6) == "short\n");
    CHILD_CHECK(lfiprd(ctx, p->stdin_lfiprctx, buf.data(), 4096) == 5);
    CHILD_CHECK(buf.substr(0, 5) == "last\n");
    CHILD_CHECK(lfiprd(ctx, p->stdin_lfiprctx, buf.data(), 4096) == -1);
    // Closing a standard stream changes nothing; it stays usable.
    CHILD_CHECK(lfipcls(ctx, p->stdout_lfiprctx) == 0);
    CHILD_CHECK(lfipabt(ctx, p->stdout_lfiprctx) == 0);
    CHILD_CHECK(lfipwr(ctx, p->stdout_lfiprctx, "done\n", 5) == 5);
    CHILD_CHECK(lfipflu(ctx, p->stdout_lfiprctx) == 0);
    CHILD_CHECK(read(out[0], seen, sizeof seen) == 5);
    CHILD_CHECK(std::memcmp(seen, "done\n", 5) == 0);
  });
}

TEST(FileStreamsMultiByte, LinesAreCutAtCharacters) {
  char tmpl[] = "/tmp/morvex-mb-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  in_child("AMERICAN_AMERICA.UTF8", [&](lfictx *ctx, lwemictx *stk) {
    auto spit = [&](const char *rel, const std::string &s) {
      FILE *f = fopen((dir + "/" + rel).c_str(), "w");
      CHILD_CHECK(f != nullptr && fwrite(s.data(), 1, s.size(), f) == s.size());
      fclose(f);
    };
    auto openit = [&](const char *rel, uint16_t opty, uint16_t rf,
                      uint16_t recl, lfino **no) {
      *no = lfipmknam(ctx, nullptr, (dir + "/" + rel).c_str(), 0, LFIMKM_ROOT);
      lfil *fo = lfiplini(ctx, opty, SEQ, rf, recl, LFILSZ_UNKNOWN, nullptr);
      CHILD_CHECK(*no != nullptr && fo != nullptr &&
                  lfipopn(ctx, fo, *no) == 0);
      return fo;
    };
    const std::string e = "\xC3\xA9";  // two bytes
    // The second line's character straddles the 8-byte look-ahead.
    spit("u.txt", "bb\nbbbb" + e + "\naaaaa" + e + "\naaaaaa" + e + "\nok\n");
    lfino *no = nullptr;
    lfil *fo = openit("u.txt", IN, TXT, 8, &no);
    char buf[64];
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 2);
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 6);
    CHILD_CHECK(std::string(buf, 6) == "bbbb" + e);
    // Seven bytes and the line end fill the record length exactly; one
    // more character is too many, even one the reader has room for.
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 7);
    CHILD_CHECK(std::string(buf, 7) == "aaaaa" + e);
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == -2);
    CHILD_CHECK(lwemgec(stk, 1) == LFIERR_RELEASE);
    CHILD_CHECK(lwemgec(stk, 2) == LFIERR_LONGLINE);
    // The rest of that line is no line: the reading stays stopped.
    lwemces(stk);
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == -2);
    CHILD_CHECK(lwemgec(stk, 2) == LFIERR_LONGLINE);
    CHILD_CHECK(lfipcls(ctx, fo) == 0 && lfipfno(ctx, no) == 0);

    // Text ending inside a character.
    spit("cut.txt", "ok\nab\xC3");
    fo = openit("cut.txt", IN, TXT | FNL, 100, &no);
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 3);
    lwemces(stk);
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == -2);
    CHILD_CHECK(lwemgec(stk, 2) == LFIERR_LONGREAD);
    CHILD_CHECK(lfipcls(ctx, fo) == 0 && lfipfno(ctx, no) == 0);

    // Written lines: whole characters and the line end within the length.
    fo = openit("w.txt", OUT, TXT, 8, &no);
    CHILD_CHECK(lfipwr(ctx, fo, (e + e + e).data(), 6) == 6);
    CHILD_CHECK(lfipwr(ctx, fo, (e + e + e + e).data(), 8) == -2);
    CHILD_CHECK(lwemgec(stk, 1) == LFIERR_LONGLINE);
    CHILD_CHECK(lfipcls(ctx, fo) == 0 && lfipfno(ctx, no) == 0);
    fo = openit("w.txt", IN, TXT | FNL, 8, &no);
    CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 7);
    CHILD_CHECK(std::string(buf, 7) == e + e + e + "\n");
    CHILD_CHECK(lfipcls(ctx, fo) == 0 && lfipfno(ctx, no) == 0);
  });
  std::filesystem::remove_all(dir);
}

// A lead byte promises more bytes than follow in good form: the reader
// takes them as one character, newline byte and all, so that byte ends no
// line and nothing behind it on the line may be lost, whichever kind reads.
TEST(FileStreamsMultiByte, ANewlineInsideAnIllFormedCharacterEndsNoLine) {
  char tmpl[] = "/tmp/morvex-mb-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/bad.txt";
  const std::string line = "ab\xE3\n\xA4z";
  const std::string content = "\xA2\n" + line + "\nok";
  {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f != nullptr);
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
    fclose(f);
  }
  in_child("AMERICAN_AMERICA.UTF8", [&](lfictx *ctx, lwemictx *) {
    const struct {
      uint16_t rf;
      std::string want;  // every read's bytes, each followed by '|'
    } cases[] = {
        {TXT, "\xA2|" + line + "|ok|"},
        {TXT | LFILRF_RD_ASIS, "\xA2\n|" + line + "\n|ok\n|"},
        {TXT | FNL, content + "\n|"},
    };
    for (const auto &c : cases) {
      lfino *no = lfipmknam(ctx, nullptr, path.c_str(), 0, LFIMKM_ROOT);
      lfil *fo = lfiplini(ctx, IN, SEQ, c.rf, 40, LFILSZ_UNKNOWN, nullptr);
      CHILD_CHECK(no != nullptr && fo != nullptr && lfipopn(ctx, fo, no) == 0);
      std::string got;
      char buf[64];
      for (int32_t n; (n = lfiprd(ctx, fo, buf, sizeof buf)) != -1;) {
        CHILD_CHECK(n >= 0);
        got.append(buf, static_cast<size_t>(n)) += '|';
      }
      CHILD_CHECK(got == c.want);
      CHILD_CHECK(lfipcls(ctx, fo) == 0 && lfipfno(ctx, no) == 0);
    }
  });
  std::filesystem::remove_all(tmpl);
}

TEST(FileStreamsMultiByte, ShiftStatesStayWithTheirLines) {
  char tmpl[] = "/tmp/morvex-dbcs-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  in_child("AMERICAN_AMERICA.JA16DBCS", [&](lfictx *ctx, lwemictx *stk) {
    // An EBCDIC set: its newline is 0x25.
    const std::string so = "\x0E", si = "\x0F", nl = "\x25";
    // A double-byte character whose value is that of the newline, a last
    // line left in shift-out mode, and one whose closing shift-in makes it
    // too long.
    const std::string dbnl = std::string(1, '\0') + nl;
    const std::string content =
        so + dbnl + si + nl + "\x81\x82" + so + "\x42\x42";
    FILE *f = fopen((dir + "/d.txt").c_str(), "w");
    CHILD_CHECK(f != nullptr &&
                fwrite(content.data(), 1, content.size(), f) == content.size());
    fclose(f);
    for (uint16_t recl : {8, 6}) {
      lfino *no =
          lfipmknam(ctx, nullptr, (dir + "/d.txt").c_str(), 0, LFIMKM_ROOT);
      lfil *fo = lfiplini(ctx, IN, SEQ, TXT, recl, LFILSZ_UNKNOWN, nullptr);
      CHILD_CHECK(no != nullptr && fo != nullptr && lfipopn(ctx, fo, no) == 0);
      char buf[64];
      CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 4);
      CHILD_CHECK(std::string(buf, 4) == so + dbnl + si);
      if (recl == 8) {
        CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == 6);
        CHILD_CHECK(std::string(buf, 6) == "\x81\x82" + so + "\x42\x42" + si);
        CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == -1);
      } else {
        lwemces(stk);
        CHILD_CHECK(lfiprd(ctx, fo, buf, 64) == -2);
        CHILD_CHECK(lwemgec(stk, 2) == LFIERR_LONGLINE);
      }
      CHILD_CHECK(lfipcls(ctx, fo) == 0 && lfipfno(ctx, no) == 0);
    }
    // A search in text that opens with a shift byte ends at its end.
    uint8_t mark = 0;
    lfipli *li = lfilic(ctx, &mark);
    CHILD_CHECK(li != nullptr);
    const uint8_t text[] = {0x0E, 0x42, 0x42};
    lxstp t{}, p{};
    lxmcpen(text, 3, &t, &li->hnd_lfipli, &li->glo_lfipli);
    lxmcpen(li->tslfirl_lfipli, 1, &p, &li->hnd_lfipli, &li->glo_lfipli);
    CHILD_CHECK(lfiyfss(ctx, li->lxobj_lfipli, &t, 3, &p, 1) == 0);
    CHILD_CHECK(lfilif(ctx, li, &mark) == 0);
  });
  std::filesystem::remove_all(dir);
}

TEST_F(FileStreams, LeftOpenFilesAreClosedWhenTheManagerEnds) {
  lfino *no = nullptr;
  lfil *fo = open("left.txt", OUT, SEQ, TXT | WRA, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "pending, unterminated"), 21);
  EXPECT_EQ(slurp("left.txt"), "");
  // The end of the file manager closes it, writing what it held.
  meta_->excrec_lslmc = 0;
  ASSERT_EQ(lpmterm(meta_), 0);
  EXPECT_EQ(slurp("left.txt"), "pending, unterminated\n");
  meta_ = lpminit();
  ASSERT_NE(meta_, nullptr);
  meta_->excrec_lslmc = 1;
  pd_ = meta_->basic_lslmc[LSLMC_SLOT_FIL];
  ctx_ = static_cast<lfictx *>(pd_->ctx_lslpd);
}

TEST_F(FileStreams, AnInstanceClosesTheFilesItOpened) {
  uint8_t flag = 0;
  lpmpins *inst = nullptr;
  ASSERT_EQ(
      lpmpali(meta_, lpmpgpm(meta_), &inst, nullptr, nullptr, 0, &flag, 0), 0);
  lfictx *ictx = inst->lfi_lpmpins;
  lfino *no =
      lfipmknam(ictx, nullptr, path("inst.txt").c_str(), 0, LFIMKM_ROOT);
  lfil *fo = lfiplini(ictx, OUT, SEQ, TXT | WRA, 0, LFILSZ_UNKNOWN, nullptr);
  ASSERT_NE(fo, nullptr);
  ASSERT_EQ(lfipopn(ictx, fo, no), 0);
  EXPECT_EQ(lfipwr(ictx, fo, "from the instance\n", 18), 18);
  // One of the process's own stays when the instance ends.
  lfino *mine = nullptr;
  lfil *kept = open("kept.txt", OUT, SEQ, TXT | WRA, 0, &mine);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(lpmpfin(meta_, lpmpgpm(meta_), inst, &flag), 0);
  EXPECT_EQ(slurp("inst.txt"), "from the instance\n");
  EXPECT_EQ(oprcx()->files_lfioprctx.head_lfill.next_lfille, &kept->lnk_lfil);
  EXPECT_EQ(kept->lnk_lfil.next_lfille, &oprcx()->files_lfioprctx.tail_lfill);
  EXPECT_EQ(done(kept, mine), 0);
}

}  // namespace
