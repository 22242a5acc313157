// Buffered typed I/O: the kind and size of each buffer, records moved in
// whole records (sequential and random), text one line per call, and text
// as a byte stream of lines.
#include <string>

#include "core/files/file_objects_fixture.h"

namespace {

using FileBuffers = FileObjectsTest;

using namespace lfiopts;

// n records of length recl, record i filled with the letter 'a' + i % 26.
std::string records(int n, int recl, int first = 0) {
  std::string s;
  for (int i = first; i < first + n; i++)
    s +=
        std::string(static_cast<size_t>(recl), static_cast<char>('a' + i % 26));
  return s;
}

TEST_F(FileBuffers, KindsAndSizesFollowTheRecordFlags) {
  spit("k", "x\n");
  const struct {
    uint16_t opty, acc, rf, recl;
    uint8_t kind;
    uint16_t size;
    uint16_t rpb;  // records per buffer (record kind)
  } cases[] = {
      {IN, SEQ, BIN, 2000, LFIBK_RECORD, 2000, 1},
      {IN, SEQ, BIN, 100, LFIBK_RECORD, 1024, 10},
      {IN, RND, STM, 100, LFIBK_STREAM, 100, 0},
      {IN, SEQ, TXT, 80, LFIBK_TEXT, 80, 0},
      {IN, SEQ, TXT | RDA, 80, LFIBK_TEXT, 80, 0},
      {IN, SEQ, TXT | FNL, 1000, LFIBK_LINE, 2024, 0},
      {APP, SEQ, TXT | WRA, 57344, LFIBK_LINE, 58368, 0},
  };
  for (const auto &c : cases) {
    lfino *no = nullptr;
    lfil *fo = open("k", c.opty, c.acc, c.rf, c.recl, &no);
    ASSERT_NE(fo, nullptr) << c.rf;
    const lfib *b = fo->buf_lfil;
    EXPECT_EQ(b->kind_lfib, c.kind) << c.rf;
    EXPECT_EQ(b->bufsz_lfib, c.size) << c.rf;
    EXPECT_EQ(b->recl_lfib, c.recl);
    EXPECT_EQ(b->wrt_lfib, c.opty == APP ? 1 : 0);
    EXPECT_EQ(b->li_lfib != nullptr, (c.rf & TXT) != 0) << c.rf;
    if (c.kind == LFIBK_RECORD) {
      EXPECT_EQ(b->st_lfib.r.rpb_lfibrst, c.rpb);
    }
    EXPECT_EQ(b->fi_lfib == nullptr, c.kind == LFIBK_STREAM);
    EXPECT_EQ(done(fo, no), 0);
  }
  EXPECT_EQ(slurp("k"), "x\n");
}

TEST_F(FileBuffers, RecordsMoveInWholeRecords) {
  spit("r.dat", records(3, 100) + std::string(50, '!'));
  lfino *no = nullptr;
  lfil *fo = open("r.dat", IN, SEQ, BIN, 100, &no);
  ASSERT_NE(fo, nullptr);
  std::string buf(250, '\0');
  EXPECT_EQ(rd(fo, buf.data(), 250), 200);
  EXPECT_EQ(buf.substr(0, 200), records(2, 100));
  EXPECT_EQ(rd(fo, buf.data(), 99), 0);
  // The last whole record; the part record behind it is no record.
  EXPECT_EQ(rd(fo, buf.data(), 250), 100);
  EXPECT_EQ(buf.substr(0, 100), records(1, 100, 2));
  EXPECT_EQ(rd(fo, buf.data(), 250), -1);
  EXPECT_EQ(rd(fo, buf.data(), 250), -1);
  EXPECT_EQ(done(fo, no), 0);

  fo = open("w.dat", OUT, SEQ, BIN, 100, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, std::string(50, 'x')), 0);
  EXPECT_EQ(wr(fo, records(2, 100) + "tail"), 200);
  // Many buffers' worth, written as the buffer fills.
  EXPECT_EQ(wr(fo, records(25, 100, 2)), 2500);
  EXPECT_EQ(slurp("w.dat"), records(20, 100));
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("w.dat"), records(27, 100));
}

TEST_F(FileBuffers, RandomRecordsKeepTheirNeighbours) {
  spit("rnd.dat", records(32, 100));
  lfino *no = nullptr;
  lfil *fo = open("rnd.dat", IN | OUT, RND, BIN, 100, &no);
  ASSERT_NE(fo, nullptr);
  const lfibrst &r = fo->buf_lfil->st_lfib.r;
  std::string buf(100, '\0');
  // Record 25 with 10 records per buffer: the window of record 20.
  EXPECT_EQ(sek(fo, 25), 0);
  EXPECT_EQ(r.win_lfibrst, 20u);
  EXPECT_EQ(r.cur_lfibrst, 500u);
  EXPECT_EQ(rd(fo, buf.data(), 100), 100);
  EXPECT_EQ(buf, records(1, 100, 25));
  // Inside the window only the cursor moves.
  EXPECT_EQ(sek(fo, 22), 0);
  EXPECT_EQ(r.win_lfibrst, 20u);
  EXPECT_EQ(r.valid_lfibrst, 1000u);
  EXPECT_EQ(wr(fo, std::string(100, 'X')), 100);
  EXPECT_EQ(rd(fo, buf.data(), 100), 100);
  EXPECT_EQ(buf, records(1, 100, 23));
  // Another window: the first is written out.
  EXPECT_EQ(sek(fo, 3), 0);
  std::string want = records(32, 100);
  want.replace(2200, 100, std::string(100, 'X'));
  EXPECT_EQ(slurp("rnd.dat"), want);
  EXPECT_EQ(wr(fo, std::string(100, 'Y')), 100);
  // Beyond the end of the file, inside the last window: the records
  // skipped over read as zeros, never as stale buffer contents.
  EXPECT_EQ(sek(fo, 35), 0);
  EXPECT_EQ(wr(fo, std::string(100, 'Z')), 100);
  // Reading on from record 36 meets the end.
  EXPECT_EQ(rd(fo, buf.data(), 100), -1);
  EXPECT_EQ(done(fo, no), 0);
  want.replace(300, 100, std::string(100, 'Y'));
  want += std::string(300, '\0') + std::string(100, 'Z');
  EXPECT_EQ(slurp("rnd.dat"), want);

  // Reading straight through many windows, with a flush half way.
  fo = open("rnd.dat", IN, RND, BIN, 100, &no);
  ASSERT_NE(fo, nullptr);
  std::string all(3600, '\0');
  EXPECT_EQ(rd(fo, all.data(), 1500), 1500);
  EXPECT_EQ(sek(fo, 15), 0);
  EXPECT_EQ(rd(fo, all.data() + 1500, 2100), 2100);
  EXPECT_EQ(all, want);
  EXPECT_EQ(done(fo, no), 0);
}

TEST_F(FileBuffers, TextLinesFitTheRecordLength) {
  lfino *no = nullptr;
  lfil *fo = open("t.txt", OUT, SEQ, TXT, 80, &no);
  ASSERT_NE(fo, nullptr);
  // 79 bytes and the line end make the 80 of the record length.
  EXPECT_EQ(wr(fo, std::string(79, 'a')), 79);
  EXPECT_EQ(slurp("t.txt"), std::string(79, 'a') + "\n");
  for (size_t n : {80u, 81u}) {
    clear();
    EXPECT_EQ(wr(fo, std::string(n, 'b')), -2);
    EXPECT_EQ(errnum(), LFIERR_LONGLINE);
    EXPECT_EQ(text(1, 1), "lfibwrt()");
  }
  EXPECT_EQ(wr(fo, ""), 0);
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("t.txt"), std::string(79, 'a') + "\n\n");

  spit("long.txt", std::string(100, 'l') + "\nshort\n");
  fo = open("long.txt", IN, SEQ, TXT, 80, &no);
  ASSERT_NE(fo, nullptr);
  std::string buf(200, '\0');
  clear();
  EXPECT_EQ(rd(fo, buf.data(), 200), -2);
  EXPECT_EQ(errnums(), (std::vector<int32_t>{LFIERR_RELEASE, LFIERR_LONGLINE}));
  EXPECT_EQ(text(2, 1), "lfibgl()");
  EXPECT_EQ(done(fo, no), 0);
}

TEST_F(FileBuffers, TextLinesLongerThanTheReadWait) {
  const std::string line30(30, 'p');
  spit("p.txt", line30 + "\n\nlast");
  lfino *no = nullptr;
  lfil *fo = open("p.txt", IN, SEQ, TXT, 80, &no);
  ASSERT_NE(fo, nullptr);
  std::string buf(40, '\0');
  EXPECT_EQ(rd(fo, buf.data(), 20), -2);
  EXPECT_EQ(errnum(), LFIERR_LONGREAD);
  EXPECT_EQ(text(1, 1), "lfibrdt()");
  EXPECT_EQ(rd(fo, buf.data(), 40), 30);
  EXPECT_EQ(buf.substr(0, 30), line30);
  EXPECT_EQ(rd(fo, buf.data(), 40), 0);  // the empty line
  EXPECT_EQ(rd(fo, buf.data(), 40), 4);  // a last line without its end
  EXPECT_EQ(buf.substr(0, 4), "last");
  EXPECT_EQ(rd(fo, buf.data(), 40), -1);
  EXPECT_EQ(done(fo, no), 0);

  // With the line end kept the line comes in pieces.
  fo = open("p.txt", IN, SEQ, TXT | RDA, 80, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(rd(fo, buf.data(), 20), 20);
  EXPECT_EQ(rd(fo, buf.data() + 20, 20), 11);
  EXPECT_EQ(buf.substr(0, 31), line30 + "\n");
  EXPECT_EQ(rd(fo, buf.data(), 40), 1);
  EXPECT_EQ(rd(fo, buf.data(), 40), 5);
  EXPECT_EQ(buf.substr(0, 5), "last\n");
  EXPECT_EQ(done(fo, no), 0);
}

TEST_F(FileBuffers, ForcedNewlinesEndEveryLine) {
  // The way parameter files are read: pieces of 2048 bytes, record length
  // 1000, every read a positive count until -1.
  std::string content;
  for (int i = 0; i < 300; i++)
    content += std::string(static_cast<size_t>(i % 37), 'k') + "=" +
               std::to_string(i) + "\n";
  content += "unterminated=1";
  spit("p.zel", content);
  lfino *no = nullptr;
  lfil *fo = open("p.zel", IN, SEQ, TXT | FNL, 1000, &no);
  ASSERT_NE(fo, nullptr);
  std::string got, buf(2048, '\0');
  for (int32_t n; (n = rd(fo, buf.data(), 2048)) != -1;) {
    ASSERT_GT(n, 0);
    got.append(buf.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(got, content + "\n");
  EXPECT_EQ(rd(fo, buf.data(), 2048), -1);
  EXPECT_EQ(done(fo, no), 0);
  // 999 bytes and the line end fill the record length; 1000 exceed it.
  spit("p.zel", std::string(999, 'y') + "\n" + std::string(1000, 'z') + "\n");
  fo = open("p.zel", IN, SEQ, TXT | FNL, 1000, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(rd(fo, buf.data(), 2048), 1000);
  EXPECT_EQ(buf.substr(0, 1000), std::string(999, 'y') + "\n");
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(rd(fo, buf.data(), 2048), -2);
  EXPECT_EQ(errnums(), (std::vector<int32_t>{LFIERR_RELEASE, LFIERR_LONGLINE}));
  // The rest of the long line is no line: the reading stays stopped.
  clear();
  EXPECT_EQ(rd(fo, buf.data(), 2048), -2);
  EXPECT_EQ(errnum(2), LFIERR_LONGLINE);
  EXPECT_EQ(done(fo, no), 0);
  // An empty file ends at once.
  spit("p.zel", "");
  fo = open("p.zel", IN, SEQ, TXT | FNL, 1000, &no);
  EXPECT_EQ(rd(fo, buf.data(), 2048), -1);
  EXPECT_EQ(done(fo, no), 0);
}

TEST_F(FileBuffers, WrittenNewlinesEndTheFilesLines) {
  lfino *no = nullptr;
  lfil *fo = open("l.txt", OUT, SEQ, TXT | WRA, 20, &no);
  ASSERT_NE(fo, nullptr);
  for (const char *piece : {"ab", "c\nde", "", "f\n\ng"})
    EXPECT_EQ(wr(fo, piece), static_cast<int32_t>(std::string(piece).size()));
  // Nothing is written before the buffer fills or is flushed.
  EXPECT_EQ(slurp("l.txt"), "");
  EXPECT_EQ(flu(fo), 0);
  EXPECT_EQ(slurp("l.txt"), "abc\ndef\n\n");
  // The unterminated last line gets its end at the close.
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("l.txt"), "abc\ndef\n\ng\n");

  // Many lines through a full buffer; a line too long is refused.
  std::string lines;
  for (int i = 0; i < 200; i++) lines += std::to_string(i) + "\n";
  fo = open("l.txt", OUT | OVER, SEQ, TXT | WRA, 20, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, lines), static_cast<int32_t>(lines.size()));
  EXPECT_EQ(wr(fo, std::string(19, 'q') + "\n"), 20);
  EXPECT_EQ(flu(fo), 0);  // 19 bytes and the line end fit exactly
  EXPECT_EQ(wr(fo, std::string(20, 'q') + "\n"), 21);
  EXPECT_EQ(flu(fo), -2);
  EXPECT_EQ(errnum(), LFIERR_LONGLINE);
  EXPECT_EQ(text(1, 1), "lfibfll()");
  EXPECT_EQ(cls(fo), -2);
  EXPECT_EQ(fno(no), 0);
  EXPECT_EQ(slurp("l.txt"), lines + std::string(19, 'q') + "\n");

  // Lines before a line too long reach the file once, however often the
  // flush is tried again.
  fo = open("l.txt", OUT | OVER, SEQ, TXT | WRA, 20, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "ok\n" + std::string(20, 'q') + "\nnext\n"), 29);
  EXPECT_EQ(flu(fo), -2);
  EXPECT_EQ(slurp("l.txt"), "ok\n");
  EXPECT_EQ(flu(fo), -2);
  EXPECT_EQ(cls(fo), -2);
  EXPECT_EQ(fno(no), 0);
  EXPECT_EQ(slurp("l.txt"), "ok\n");
}

TEST_F(FileBuffers, StreamsReadToTheirEndUntilRepositioned) {
  spit("s.bin", "0123456789");
  lfino *no = nullptr;
  lfil *fo = open("s.bin", IN, RND, STM, 4, &no);
  ASSERT_NE(fo, nullptr);
  std::string buf(16, '\0');
  EXPECT_EQ(rd(fo, buf.data(), 16), 10);
  EXPECT_EQ(rd(fo, buf.data(), 16), -1);
  EXPECT_EQ(rd(fo, buf.data(), 16), -1);
  // Record 2 of 4 bytes: byte 8.
  EXPECT_EQ(sek(fo, 2), 0);
  EXPECT_EQ(rd(fo, buf.data(), 16), 2);
  EXPECT_EQ(buf.substr(0, 2), "89");
  EXPECT_EQ(skb(fo, 0, 3, 1), 0);
  EXPECT_EQ(rd(fo, buf.data(), 3), 3);
  EXPECT_EQ(buf.substr(0, 3), "345");
  EXPECT_EQ(done(fo, no), 0);
}

}  // namespace
