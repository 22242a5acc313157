/*
 * Exercises page-buffered reading, writing and flushing of LOBs against an in-memory LOB, with no
 * server behind it. The fixture's read, write and flush helpers run the tested call under protect
 * and pass the fake as the context pointer, which the nine switch callbacks cast back to reach its
 * bytes, logs and counters. The pool is created when the code first asks for it, and later calls
 * in a test share it through f.state, so the order of calls within a test matters. Results are
 * judged by returned bytes, by the logged transfers and by slot flags.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "objects/datatypes/lob_buffering.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPage = KOLB_PAGESIZE;

// An internal LOB held in memory behind a switch like the handle
// interface's: transfers move whole characters of its bytes, count their
// calls and can be made to fail; the pool lives here as the session's.
struct FakeLob {
  Bytes data;                // the LOB's bytes on the "server"
  uint16_t width = 1;        // bytes of a LOB character
  uint16_t client_csid = 0;  // client character set and width (CLOB)
  uint16_t client_width = 1;
  lxglo* glo = nullptr;
  uint16_t slots = KOLB_PAGES;
  uint16_t page = kPage;
  int reads = 0;
  int writes = 0;
  int fail_read = 0;   // the n-th read from now fails with 1555
  int fail_write = 0;  // the same for writes
  bool fail_alloc = false;
  std::vector<std::pair<uint32_t, uint32_t>> read_log;   // offset, amount asked
  std::vector<std::pair<uint32_t, uint32_t>> write_log;  // offset, amount written
  int live = 0;  // page buffers allocated and not freed
  // bus, pool and head are the storage of the page pool, while state stays null until usi has run.
  // The first buffered call of a test therefore passes a null state and later ones pass &bus.
  kolbus bus{};
  kolbus* state = nullptr;
  kolbb pool[KOLB_PAGES]{};
  kolbb head{};
  uint8_t loc_a[KOLL_LOB_SIZE]{};
  uint8_t loc_b[KOLL_LOB_SIZE]{};
  kollloc* loc = loc_a;  // the locator of the current call
};

FakeLob* fake(void* lctx) { return static_cast<FakeLob*>(lctx); }

void gl(void* lctx, kollloc** loc) { *loc = fake(lctx)->loc; }
void gx(void* lctx, lxglo** glo, uint16_t* csid, uint8_t* form, uint16_t* width) {
  *glo = fake(lctx)->glo;
  *csid = fake(lctx)->client_csid;
  *form = 1;
  *width = fake(lctx)->client_width;
}
// Offsets count from 1 and, like amounts, are in LOB characters, while size is in bytes. With
// three-byte characters offset 10923 starts at byte 10922 x 3 = 32766.
int32_t rd(void* lctx, kolboff offset, kolblen* amount, uint8_t* buf, kolblen size, uint16_t, uint8_t) {
  FakeLob* f = fake(lctx);
  f->reads++;
  f->read_log.emplace_back(offset, *amount);
  // The countdown fails one call and then rests at 0, so a retry succeeds. The call is counted and
  // logged before it fails.
  if (f->fail_read != 0 && --f->fail_read == 0) return 1555;
  EXPECT_GE(size, *amount * f->width);
  EXPECT_GE(offset, 1u);
  const size_t at = static_cast<size_t>(offset - 1) * f->width;
  size_t n = static_cast<size_t>(*amount) * f->width;
  // The test for a start at or past the end comes first because data.size() - at would wrap
  // around. With 40000 bytes, a request for 32768 bytes at offset 32769 is cut to 7232, and the
  // caller learns this through the amount.
  n = at >= f->data.size() ? 0 : std::min(n, f->data.size() - at);
  if (n != 0) memcpy(buf, f->data.data() + at, n);
  *amount = static_cast<kolblen>(n / f->width);
  return 0;
}
int32_t wr(void* lctx, kolboff offset, kolblen* amount, uint8_t* buf, kolblen size, uint16_t, uint8_t) {
  FakeLob* f = fake(lctx);
  f->writes++;
  f->write_log.emplace_back(offset, *amount);
  // A failing write returns before touching the data, so the server bytes stay as they were and a
  // later flush can be compared with them.
  if (f->fail_write != 0 && --f->fail_write == 0) return 1556;
  EXPECT_GE(offset, 1u) << "never a position derived from page -1";
  EXPECT_GE(size, *amount * f->width);
  const size_t at = static_cast<size_t>(offset - 1) * f->width;
  const size_t n = static_cast<size_t>(*amount) * f->width;
  // The LOB grows when a write ends past its end and does not shrink. A write that started beyond
  // the end would leave zero bytes between, which the size and content checks after a flush would
  // show.
  if (f->data.size() < at + n) f->data.resize(at + n);
  memcpy(f->data.data() + at, buf, n);
  return 0;
}
void alo(void* lctx, size_t size, const char* comment, void** out) {
  EXPECT_STREQ(comment, "kolbgetb_alo");
  // A failed allocation is reported by a null pointer, since the callback returns nothing. It is
  // left out of live because no matching free will follow.
  if (fake(lctx)->fail_alloc) {
    *out = nullptr;
    return;
  }
  fake(lctx)->live++;
  *out = malloc(size);
}
void fre(void* lctx, void* p, const char* comment) {
  EXPECT_STREQ(comment, "kolbflush_free");
  fake(lctx)->live--;
  free(p);
}
void gbp(void* lctx, kolbb** pool) { *pool = fake(lctx)->bus.bplkolbus; }
void gfl(void* lctx, kolbb** head) { *head = fake(lctx)->bus.lrukolbus; }
// The pool is built on the first call and handed out again on later ones, so slots and page must
// be set before a test's first buffered operation. The sizes asked for are checked against the
// constants, but the ring is built with the fake's own values.
void usi(void* lctx, uint16_t pgsize, uint16_t count, kolbus** state) {
  FakeLob* f = fake(lctx);
  EXPECT_EQ(pgsize, kPage);
  EXPECT_EQ(count, KOLB_PAGES);
  if (f->state == nullptr) {
    kolbusi(&f->bus, f->pool, &f->head, f->page, std::min(count, f->slots));
    f->state = &f->bus;
  }
  *state = f->state;
}

// The entries are matched to the switch members by position, so their order has to follow the
// declaration of kolbst.
const kolbst kFakeSwitch = {"FAKE", {gl, gx, rd, wr, alo, fre, gbp, gfl, usi}};

// Width and character set are stored high byte first: 1830 is 0x0726 and becomes 0x07, 0x26. The
// id goes into the last of the ten id bytes that start at byte 10, and every locator made here
// gets the same snapshot bytes.
void make_locator(uint8_t* loc, uint8_t kind, uint16_t width, uint16_t csid, uint8_t id) {
  memset(loc, 0, KOLL_LOB_SIZE);
  kollssz(loc, KOLL_LOB_SIZE);
  loc[4] = kind;
  loc[5] = KOLL_F2_INIT;
  loc[6] = KOLL_F3_BUFFERING;
  loc[8] = static_cast<uint8_t>(width >> 8);
  loc[9] = static_cast<uint8_t>(width);
  loc[10 + 9] = id;
  loc[32] = static_cast<uint8_t>(csid >> 8);
  loc[33] = static_cast<uint8_t>(csid);
  loc[KOLL_SNAPSHOT + 3] = 7;
}

class LobBuffering : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kolbpgi(ctx, &kFakeSwitch);
    // Both locators carry the same LOB id and the same snapshot, so they stand for two locators of
    // one LOB. The tests on competing writers and stale copies depend on this.
    make_locator(f.loc_a, KOLL_F1_BLOB, 1, 0, 1);
    make_locator(f.loc_b, KOLL_F1_BLOB, 1, 0, 1);
  }
  void TearDown() override {
    // The pages go back the way the handle interface releases a pool.
    for (kolbb& s : f.pool) {
      if (s.datkolbb != nullptr) {
        // The count drops with each buffer freed here, so a final value other than 0 means that an
        // allocation and its release did not pair up during the test.
        free(s.datkolbb);
        f.live--;
      }
    }
    EXPECT_EQ(f.live, 0);
    ObjectEnv::TearDown();
  }
  void blob(size_t size) {
    f.data.resize(size);
    // The pattern repeats every 251 bytes, which does not divide the page size, so equal positions
    // in neighbouring pages differ. Byte 0 holds 0 and byte 32768 holds 32768 % 251 = 138, which
    // exposes data taken from the wrong page.
    for (size_t i = 0; i < size; i++) f.data[i] = static_cast<uint8_t>(i % 251);
  }
  // A read through the current locator: its error number, the amount.
  int32_t read(uint32_t offset, uint32_t amount, Bytes* out = nullptr, uint16_t dty = KOLB_BLOB) {
    // The extra byte keeps the buffer from being empty when the amount is 0.
    Bytes buf(static_cast<size_t>(amount) * f.client_width + 1);
    last_amount = amount;
    int32_t rc = 0;
    const int32_t err = protect(ctx, [&] {
      rc = kolbread(ctx, &f, f.state, offset, &last_amount, buf.data(), static_cast<kolblen>(buf.size()), dty);
    });
    if (out != nullptr) {
      buf.resize(static_cast<size_t>(last_amount) * (dty == KOLB_BLOB ? 1 : f.client_width));
      *out = buf;
    }
    // Failures arrive in two ways, as an error raised and caught by protect or as a return code. A
    // raised error takes precedence because rc is then still 0.
    return err != 0 ? err : rc;
  }
  int32_t write(uint32_t offset, const Bytes& bytes, uint32_t chars = 0, uint16_t dty = KOLB_BLOB) {
    // Without chars the amount is the byte count, which suits one-byte characters. Callers with
    // wider ones pass chars themselves, for example 2 for six bytes of three-byte characters.
    last_amount = chars != 0 ? chars : static_cast<uint32_t>(bytes.size());
    int32_t rc = 0;
    const int32_t err = protect(ctx, [&] {
      rc = kolbwrite(ctx, &f, f.state, offset, &last_amount, bytes.data(), static_cast<kolblen>(bytes.size()), dty);
    });
    return err != 0 ? err : rc;
  }
  // The pair (1, 0) writes changes and frees the buffers, (1, 1) writes them and keeps the pages
  // for reuse, and (0, 0) drops the changes.
  int32_t flush(int writeback, int keep) {
    int32_t rc = 0;
    const int32_t err = protect(ctx, [&] { rc = kolbflush(ctx, &f, f.state, writeback, keep); });
    return err != 0 ? err : rc;
  }
  // The slot holding a page of the current locator's LOB, or null.
  kolbb* slot_of(int32_t page) {
    // The match is on the page number alone, without the LOB id or the locator. A slot flagged
    // invalid but not free is still returned, so callers who care must look at that flag.
    for (kolbb& s : f.pool) {
      if (s.blnkolbb == page && (s.flgkolbb & KOLBB_FREE) == 0) return &s;
    }
    return nullptr;
  }
  FakeLob f;
  kolblen last_amount = 0;
};

Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

// ---------------------------------------------------------------------------
// Pages and positions.

TEST(LobBufferingGeometry, PageSizeFromChunkSize) {
  struct {
    uint32_t chunk;
    uint16_t page;
  } cases[] = {{0, 32768}, {8192, 32768}, {3000, 30000}, {32768, 32768}, {40000, 40000}, {70000, 32768}};
  for (const auto& c : cases) EXPECT_EQ(kolbpsz(c.chunk, 32768), c.page) << c.chunk;
}

TEST(LobBufferingGeometry, NewPoolIsAFreeRingInPoolOrder) {
  kolbus bus{};
  kolbb pool[3]{};
  kolbb head{};
  kolbusi(&bus, pool, &head, 4096, 3);
  EXPECT_EQ(bus.flgkolbus, 1);
  EXPECT_EQ(head.bctkolbb, -1);
  EXPECT_EQ(head.blnkolbb, -1);
  // The head closes the ring: following lnxkolbb from it visits the slots from least to most
  // recently used, and the last slot points back to the head.
  EXPECT_EQ(head.lnxkolbb, &pool[0]) << "slot 0 is the least recently used";
  EXPECT_EQ(head.lprkolbb, &pool[2]);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(pool[i].flgkolbb, KOLBB_FREE);
    EXPECT_EQ(pool[i].blnkolbb, -1);
    EXPECT_EQ(pool[i].lnxkolbb, i < 2 ? &pool[i + 1] : &head);
  }
}

TEST_F(LobBuffering, OffsetsAcrossThePageBoundary) {
  blob(40000);
  Bytes out;
  ASSERT_EQ(read(32768, 1, &out), 0);
  EXPECT_EQ(out, Bytes({f.data[32767]})) << "offset 32768 is the last byte of page 0";
  EXPECT_EQ(f.read_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kPage}}));
  ASSERT_EQ(read(32769, 1, &out), 0);
  EXPECT_EQ(out, Bytes({f.data[32768]})) << "offset 32769 is the first of page 1";
  // A whole page is requested even though the LOB has just 7232 bytes left there.
  EXPECT_EQ(f.read_log.back(), std::make_pair(32769u, kPage));
  ASSERT_EQ(read(32768, 2, &out), 0);
  EXPECT_EQ(out, Bytes({f.data[32767], f.data[32768]}));
  EXPECT_EQ(f.reads, 2) << "both pages served from the pool";
  EXPECT_EQ(last_amount, 2u);
}

TEST_F(LobBuffering, FindOrLoadAPage) {
  blob(40000);
  uint32_t inpage = 0;
  kolbb* s = nullptr;
  int32_t rc = -1;
  ASSERT_EQ(protect(ctx, [&] {
              rc = kolbgetb(ctx, &f, f.state, f.loc_a, 32769, &inpage, &s, KOLB_BLOB, nullptr, 0, 0, 1, 1);
            }),
            0);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(s, nullptr);
  // The position within the page counts from 1, like the LOB offset: 32769 gives 1, and 40000
  // below gives 7232.
  EXPECT_EQ(inpage, 1u);
  EXPECT_EQ(s->blnkolbb, 1);
  EXPECT_EQ(s->bctkolbb, static_cast<int32_t>(40000 - kPage));
  EXPECT_EQ(s->flgkolbb, KOLBB_CLEAN | KOLBB_PARTIAL);
  EXPECT_EQ(s->datkolbb[0], f.data[32768]);
  EXPECT_EQ(memcmp(s->lidkolbb, f.loc_a + 10, 10), 0);
  EXPECT_EQ(f.head.lprkolbb, s) << "the most recently used";
  kolbb* again = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              rc = kolbgetb(ctx, &f, f.state, f.loc_a, 40000, &inpage, &again, KOLB_BLOB, nullptr, 0, 0, 1, 1);
            }),
            0);
  EXPECT_EQ(again, s);
  EXPECT_EQ(inpage, 40000 - kPage);
  EXPECT_EQ(f.reads, 1);
}

TEST_F(LobBuffering, ReadPastTheEnd) {
  blob(100);
  Bytes out;
  ASSERT_EQ(read(95, 10, &out), 0);
  EXPECT_EQ(last_amount, 6u) << "the data ends at byte 100";
  EXPECT_EQ(out, Bytes(f.data.begin() + 94, f.data.end()));
  // Offset 200 belongs to page 0, which is already loaded with 100 bytes, so the end is found
  // without another transfer.
  ASSERT_EQ(read(200, 10, &out), 0);
  EXPECT_EQ(last_amount, 0u);
  EXPECT_EQ(f.reads, 1);
  ASSERT_EQ(read(1, 5, &out), 0);
  EXPECT_EQ(f.reads, 2) << "the page looked at was marked invalid and loads again";
  EXPECT_EQ(out, Bytes(f.data.begin(), f.data.begin() + 5));
}

TEST_F(LobBuffering, AmountZeroLoadsNothing) {
  blob(100);
  EXPECT_EQ(read(1, 0), 0);
  EXPECT_EQ(last_amount, 0u);
  EXPECT_EQ(f.reads, 0);
}

// ---------------------------------------------------------------------------
// Writes and flushes.

TEST_F(LobBuffering, WritesToAFullPageFlushTheWholePage) {
  blob(40000);
  const Bytes before = f.data;
  // Offsets 100 to 200 are changed, which are indexes 99 to 199. The page has to be loaded first,
  // since the flush sends all of it and the bytes around the change must be the server's.
  ASSERT_EQ(write(100, filled(101, 0xEE)), 0);
  ASSERT_EQ(write(1, filled(10, 0xDD)), 0);
  EXPECT_EQ(f.reads, 1);
  EXPECT_EQ((f.loc_a[6] & KOLL_F3_BUFWRITES), KOLL_F3_BUFWRITES);
  EXPECT_EQ(f.writes, 0) << "nothing reaches the server before the flush";
  kolbb* s = slot_of(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bctkolbb, static_cast<int32_t>(kPage));
  EXPECT_EQ(s->flgkolbb & (KOLBB_MODIFIED | KOLBB_PARTIAL | KOLBB_CLEAN), KOLBB_MODIFIED);
  ASSERT_EQ(flush(1, 0), 0);
  EXPECT_EQ(f.write_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kPage}}));
  Bytes want = before;
  memset(want.data() + 99, 0xEE, 101);
  memset(want.data(), 0xDD, 10);
  EXPECT_EQ(f.data, want);
  EXPECT_EQ(f.loc_a[6] & KOLL_F3_BUFWRITES, 0);
  EXPECT_EQ(f.live, 0) << "without keep the page buffers are freed";
}

TEST_F(LobBuffering, PartialPageGrowsButLeavesNoGap) {
  blob(50);
  ASSERT_EQ(write(51, filled(10, 0xAA)), 0);
  kolbb* s = slot_of(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bctkolbb, 60);
  EXPECT_NE(s->flgkolbb & KOLBB_PARTIAL, 0);
  // The page ends at byte 60, so a write may start at 61 at the latest. Starting at 62 would leave
  // byte 61 undefined.
  EXPECT_EQ(write(62, filled(3, 0xBB)), KOLB_E_GAP);
  EXPECT_EQ(last_amount, 0u);
  EXPECT_EQ(s->blnkolbb, 0) << "the page with buffered writes is left as it was";
  EXPECT_EQ(s->bctkolbb, 60);
  // A gap on a fresh page of the same LOB leaves the earlier page alone.
  EXPECT_EQ(write(kPage + 6, filled(3, 0xCC)), KOLB_E_GAP);
  ASSERT_EQ(flush(1, 0), 0);
  EXPECT_EQ(f.write_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 60}}));
  ASSERT_EQ(f.data.size(), 60u);
  EXPECT_EQ(Bytes(f.data.begin() + 50, f.data.end()), filled(10, 0xAA));
}

TEST_F(LobBuffering, FlushAfterAGapWritesEveryEarlierChangeInPlace) {
  blob(kPage + 50);
  ASSERT_EQ(write(10, filled(5, 0x31)), 0);
  ASSERT_EQ(write(kPage + 51, filled(10, 0x32)), 0);
  EXPECT_EQ(write(kPage + 62, filled(1, 0x33)), KOLB_E_GAP);
  // Page 2 has no data at all, so a write there would have to start at its first byte.
  EXPECT_EQ(write(2 * kPage + 9, filled(1, 0x34)), KOLB_E_GAP);
  ASSERT_EQ(flush(1, 0), 0);
  // Both changed pages are written in LOB order, the second with its 60 bytes, and neither refused
  // write adds a transfer.
  EXPECT_EQ(f.write_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kPage}, {kPage + 1, 60}}));
  ASSERT_EQ(f.data.size(), kPage + 60u);
  EXPECT_EQ(Bytes(f.data.begin() + 9, f.data.begin() + 14), filled(5, 0x31));
  EXPECT_EQ(Bytes(f.data.begin() + kPage + 50, f.data.end()), filled(10, 0x32));
}

TEST_F(LobBuffering, ReadPastTheEndKeepsBufferedWrites) {
  blob(50);
  ASSERT_EQ(write(51, filled(10, 0x44)), 0);
  Bytes out;
  // The buffered page ends at byte 60. A clean page would be marked invalid by such a read, but
  // doing that here would lose bytes 51 to 60, which the server does not have yet.
  ASSERT_EQ(read(70, 5, &out), 0) << "the writing locator reads past its end";
  EXPECT_EQ(last_amount, 0u);
  kolbb* s = slot_of(0);
  ASSERT_NE(s, nullptr) << "the changed page keeps its place";
  EXPECT_EQ(s->flgkolbb & KOLBB_INVALID, 0);
  ASSERT_EQ(read(55, 6, &out), 0);
  EXPECT_EQ(out, filled(6, 0x44));
  ASSERT_EQ(flush(1, 0), 0);
  EXPECT_EQ(f.data.size(), 60u);
}

TEST_F(LobBuffering, PagesOfAChunkMultiple) {
  f.page = kolbpsz(3000, kPage);  // 30000 bytes
  blob(70000);
  Bytes out;
  ASSERT_EQ(read(30000, 2, &out), 0);
  EXPECT_EQ(out, Bytes({f.data[29999], f.data[30000]}));
  EXPECT_EQ(f.read_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 30000}, {30001, 30000}}));
  // The limit follows the actual page size: 16 x 30000 = 480000, below the 524288 that default
  // pages would allow.
  EXPECT_EQ(read(1, 16 * 30000 + 1), KOLB_E_TOOBIG) << "sixteen of these pages";
}

TEST_F(LobBuffering, WideCharactersNeverStraddleAPage) {
  // Three-byte characters: a page holds 10922 whole ones (32766 bytes).
  constexpr uint32_t kChars = kPage / 3;
  make_locator(f.loc_a, KOLL_F1_CLOB, 3, 871, 1);
  f.width = 3;
  f.client_width = 3;
  f.client_csid = 871;
  blob(3 * (kChars + 5));
  Bytes out;
  // The two bytes left over in each 32768-byte page stay unused, so character 10922 ends page 0
  // and character 10923 starts page 1.
  ASSERT_EQ(read(kChars, 2, &out, KOLB_CLOB), 0);
  const size_t last = 3 * (kChars - 1);
  EXPECT_EQ(out, Bytes(f.data.begin() + last, f.data.begin() + last + 6));
  EXPECT_EQ(f.read_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kChars}, {kChars + 1, kChars}}));
  ASSERT_EQ(write(kChars, Bytes({1, 2, 3, 4, 5, 6}), 2, KOLB_CLOB), 0);
  ASSERT_EQ(flush(1, 0), 0);
  // The second page holds the LOB's last five characters, so the flush writes five and does not
  // extend the LOB.
  EXPECT_EQ(f.write_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kChars}, {kChars + 1, 5}}));
  EXPECT_EQ(Bytes(f.data.begin() + last, f.data.begin() + last + 6), Bytes({1, 2, 3, 4, 5, 6}));
}

TEST_F(LobBuffering, SetUpRecords) {
  EXPECT_EQ(static_cast<kolbpg*>(ctx->kolbpga)->cstkolbpg, &kFakeSwitch);
  const kolbst other = kFakeSwitch;
  // The copy has the same contents at another address, so comparing pointers reveals whether the
  // second call replaced the first switch.
  kolbpgi(ctx, &other);
  EXPECT_EQ(static_cast<kolbpg*>(ctx->kolbpga)->cstkolbpg, &kFakeSwitch) << "set up once";
  kolbpgt(ctx);
  kolbsg* sg = kolbsgi(ctx);
  ASSERT_NE(sg, nullptr);
  EXPECT_EQ(ctx->kgsmsp->kolbsga, sg);
  EXPECT_EQ(sg->kolbsgxxx, 0);
  // Without a switch the operations cannot reach the LOB.
  static_cast<kolbpg*>(ctx->kolbpga)->flgkolbpg = 0;
  EXPECT_EQ(read(1, 1), objtest::kInternalError);
  static_cast<kolbpg*>(ctx->kolbpga)->flgkolbpg = 1;
}

TEST_F(LobBuffering, OneWritingLocatorPerLobAndSnapshot) {
  blob(1000);
  ASSERT_EQ(write(1, filled(4, 1)), 0);
  f.loc = f.loc_b;
  EXPECT_EQ(write(10, filled(4, 2)), KOLB_E_DUPWRITE);
  EXPECT_EQ(f.loc_b[6] & KOLL_F3_BUFWRITES, 0);
  EXPECT_EQ(kolbinuse(ctx, f.state, f.loc_b), 1);
  EXPECT_EQ(kolbisdupwr(ctx, f.state, f.loc_b), 1);
  f.loc_b[KOLL_SNAPSHOT] = 9;  // another snapshot of the same LOB may write
  EXPECT_EQ(kolbisdupwr(ctx, f.state, f.loc_b), 0);
  EXPECT_EQ(kolbinuse(ctx, f.state, f.loc_b), 1) << "in use looks at the LOB id only";
  f.loc_b[KOLL_SNAPSHOT] = 0;
  f.loc = f.loc_a;
  // Once the first locator's changes are written it no longer counts as the writer, even though
  // its page stays in the pool, and the second locator may write.
  ASSERT_EQ(flush(1, 1), 0);
  f.loc = f.loc_b;
  EXPECT_EQ(kolbinuse(ctx, f.state, f.loc_b), 0);
  EXPECT_EQ(write(10, filled(4, 2)), 0);
  EXPECT_EQ(kolbinuse(ctx, nullptr, f.loc_b), 0);
}

TEST_F(LobBuffering, SixteenChangedPagesLeaveNoSlot) {
  blob(17 * kPage);
  for (uint32_t k = 0; k < 16; k++) ASSERT_EQ(write(k * kPage + 1, filled(1, 0x55)), 0) << k;
  // A changed page cannot give up its slot before it is flushed, so with all sixteen slots changed
  // there is no room for a seventeenth page.
  EXPECT_EQ(read(16 * kPage + 1, 1), KOLB_E_NOSLOT);
  f.loc = f.loc_b;
  EXPECT_EQ(read(16 * kPage + 1, 1), KOLB_E_NOSLOT) << "whichever locator reads";
  f.loc = f.loc_a;
  ASSERT_EQ(flush(1, 1), 0);
  EXPECT_EQ(f.writes, 16);
  EXPECT_EQ(read(16 * kPage + 1, 1), 0) << "kept pages are clean and may be replaced";
}

TEST_F(LobBuffering, KeptPagesNeedNoTransfer) {
  blob(1000);
  ASSERT_EQ(write(5, filled(3, 0x77)), 0);
  ASSERT_EQ(flush(1, 1), 0);
  kolbb* s = slot_of(0);
  ASSERT_NE(s, nullptr);
  // The partial flag is masked out because 1000 bytes do not fill the page.
  EXPECT_EQ(s->flgkolbb & ~KOLBB_PARTIAL, KOLBB_CLEAN | KOLBB_KEPT);
  EXPECT_EQ(f.head.lnxkolbb, s) << "a flushed page moves to the least recently used end";
  const int reads = f.reads;
  ASSERT_EQ(write(8, filled(2, 0x66)), 0);
  EXPECT_EQ(f.reads, reads) << "a write of a kept page";
  ASSERT_EQ(flush(1, 1), 0);
  Bytes out;
  ASSERT_EQ(read(5, 5, &out), 0);
  EXPECT_EQ(f.reads, reads) << "a read of a kept page";
  EXPECT_EQ(out, Bytes({0x77, 0x77, 0x77, 0x66, 0x66}));
}

TEST_F(LobBuffering, FlushInvalidatesStaleCopiesOfAWrittenPage) {
  blob(3 * kPage);
  // B reads page 1, then A changes page 1 in another slot and flushes.
  f.loc = f.loc_b;
  ASSERT_EQ(read(kPage + 1, 4), 0);
  f.loc = f.loc_a;
  ASSERT_EQ(write(kPage + 1, filled(4, 0x99)), 0);
  // The first locator's page stays in the pool next to the older copy read by the second, so the
  // flush has to make that copy unusable.
  ASSERT_EQ(flush(1, 1), 0);
  f.loc = f.loc_b;
  Bytes out;
  ASSERT_EQ(read(kPage + 1, 4, &out), 0);
  EXPECT_EQ(out, filled(4, 0x99)) << "never the copy read before the write";
}

TEST_F(LobBuffering, AmountLimits) {
  blob(16 * kPage + 10);
  Bytes out;
  EXPECT_EQ(read(1, 16 * kPage, &out), 0);
  EXPECT_EQ(last_amount, 16 * kPage);
  EXPECT_EQ(out, Bytes(f.data.begin(), f.data.begin() + 16 * kPage));
  EXPECT_EQ(read(1, 16 * kPage + 1), KOLB_E_TOOBIG);
  EXPECT_EQ(write(1, filled(16 * kPage + 1, 0)), KOLB_E_TOOBIG);
  // The 32-bit end is checked before the locator is looked at.
  f.loc_a[5] |= KOLL_F2_EMPTY;
  // Ten bytes from offset 4294967290 would end at 4294967299, past the 32-bit range. The locator
  // is marked empty at this point, so getting this error rather than KOLB_E_NOTBUF shows which
  // check runs first.
  EXPECT_EQ(write(0xFFFFFFFFu - 5, filled(10, 0)), KOLB_E_END32);
  EXPECT_EQ(write(10, filled(10, 0)), KOLB_E_NOTBUF);
  // A buffer shorter than the amount.
  f.loc_a[5] &= static_cast<uint8_t>(~KOLL_F2_EMPTY);
  last_amount = 10;
  uint8_t small[4];
  // The call is made directly because the read helper sizes its buffer to fit the amount.
  EXPECT_EQ(protect(ctx, [&] { kolbread(ctx, &f, f.state, 1, &last_amount, small, sizeof small, KOLB_BLOB); }),
            KOLB_E_BUFSHORT);
}

TEST_F(LobBuffering, LocatorRefusals) {
  blob(100);
  struct Case {
    uint8_t byte;
    uint8_t set;
    uint8_t clear;
    int32_t read;
    int32_t write;
  } cases[] = {
      {5, KOLL_F2_EMPTY, 0, KOLB_E_LOCATOR, KOLB_E_NOTBUF},
      {4, KOLL_F1_BFILE, 0, KOLB_E_LOCATOR, KOLB_E_NOTBUF},
      {6, 0, KOLL_F3_BUFFERING, KOLB_E_NOTBUF, KOLB_E_NOTBUF},
      {5, 0, KOLL_F2_INIT, KOLB_E_LOCATOR, KOLB_E_LOCATOR},
  };
  for (const Case& c : cases) {
    make_locator(f.loc_a, KOLL_F1_BLOB, 1, 0, 1);
    f.loc_a[c.byte] = static_cast<uint8_t>((f.loc_a[c.byte] | c.set) & ~c.clear);
    EXPECT_EQ(read(1, 1), c.read) << int{c.byte};
    // The locator is built afresh so that nothing the read may have changed in it affects the
    // write.
    make_locator(f.loc_a, KOLL_F1_BLOB, 1, 0, 1);
    f.loc_a[c.byte] = static_cast<uint8_t>((f.loc_a[c.byte] | c.set) & ~c.clear);
    EXPECT_EQ(write(1, filled(1, 0)), c.write) << int{c.byte};
  }
  make_locator(f.loc_a, KOLL_F1_BLOB, 1, 0, 1);
  EXPECT_EQ(flush(1, 0), KOLB_E_NOTBUF) << "write-back of a locator without writes";
  EXPECT_EQ(flush(0, 0), 0);
  f.loc_a[5] |= KOLL_F2_EMPTY;
  EXPECT_EQ(flush(0, 0), KOLB_E_LOCATOR);
  // The locator is still marked empty here, so the result 0 also shows that a missing pool ends
  // the flush before the locator is judged.
  EXPECT_EQ(kolbflush(ctx, &f, nullptr, 1, 1), 0) << "no pool: nothing to flush";
}

TEST_F(LobBuffering, FailedTransfersLeaveNothingBehind) {
  blob(2 * kPage);
  ASSERT_EQ(read(1, 4), 0);  // page 0 in a slot
  f.fail_read = 1;
  EXPECT_EQ(read(kPage + 1, 4), 1555);
  EXPECT_EQ(slot_of(1), nullptr) << "no slot claims the page that failed to load";
  Bytes out;
  // The failure countdown is back at 0, so the same page now loads. A slot still claiming page 1
  // after the failed read would have served bytes that never arrived.
  ASSERT_EQ(read(kPage + 1, 4, &out), 0);
  EXPECT_EQ(out, Bytes(f.data.begin() + kPage, f.data.begin() + kPage + 4));
  // A failed write-back keeps the changes for the next flush.
  ASSERT_EQ(write(3, filled(2, 0x42)), 0);
  f.fail_write = 1;
  EXPECT_EQ(flush(1, 0), 1556);
  EXPECT_EQ(kolbinuse(ctx, f.state, f.loc_a), 1) << "the changed page is still there";
  ASSERT_EQ(flush(1, 0), 0);
  EXPECT_EQ(f.data[2], 0x42);
  // A page buffer that cannot be had is an internal error.
  f.fail_alloc = true;
  // The flush without keep released the buffer of page 0, so this read has to ask for a new one.
  EXPECT_EQ(read(1, 1), objtest::kInternalError);
}

TEST_F(LobBuffering, DisableDropsChangesUnwritten) {
  blob(100);
  const Bytes before = f.data;
  ASSERT_EQ(write(1, filled(5, 0x11)), 0);
  ASSERT_EQ(flush(0, 0), 0);
  EXPECT_EQ(f.writes, 0);
  EXPECT_EQ(f.data, before);
  EXPECT_EQ(f.live, 0);
  // Keeping without writing back never passes changes off as the server's.
  ASSERT_EQ(write(1, filled(5, 0x22)), 0);
  ASSERT_EQ(flush(0, 1), 0);
  Bytes out;
  // The changed page must not survive as a clean one: the bytes read are those from before both
  // writes.
  ASSERT_EQ(read(1, 5, &out), 0);
  EXPECT_EQ(out, Bytes(before.begin(), before.begin() + 5));
}

// ---------------------------------------------------------------------------
// Character LOBs of two-byte characters.

constexpr uint16_t kFixedEuc = 1830;  // JA16EUCFIXED: every character two bytes
constexpr uint16_t kShiftJis = 832;   // JA16SJIS

TEST_F(LobBuffering, TwoByteCharactersAcrossAPage) {
  const uint32_t chars = kPage / 2;  // characters of a page
  make_locator(f.loc_a, KOLL_F1_CLOB, 2, kFixedEuc, 1);
  f.width = 2;
  f.client_width = 2;
  f.client_csid = kFixedEuc;
  f.glo = ctx->kgelxg;
  f.data.resize(2 * kPage);
  for (size_t i = 0; i < f.data.size(); i += 2) {
    f.data[i] = 0xA4;
    // Index 16384 is the first character of page 1, at byte 32768. Every other character is the
    // same, so a read across the boundary shows whether the second page was used.
    f.data[i + 1] = i / 2 == chars ? 0xA4 : 0xA2;  // the first character of page 1 differs
  }
  Bytes out;
  ASSERT_EQ(read(chars, 2, &out, KOLB_CLOB), 0);
  EXPECT_EQ(out, Bytes({0xA4, 0xA2, 0xA4, 0xA4})) << "character o starts at byte (o - 1) x 2 + 1";
  EXPECT_EQ(last_amount, 2u);
  EXPECT_EQ(f.read_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, chars}, {chars + 1, chars}}))
      << "transfers in whole characters";
  ASSERT_EQ(write(chars, Bytes({0xA4, 0xA8, 0xA4, 0xAA}), 2, KOLB_CLOB), 0);
  ASSERT_EQ(flush(1, 1), 0);
  EXPECT_EQ(f.write_log, (std::vector<std::pair<uint32_t, uint32_t>>{{1, chars}, {chars + 1, chars}}));
  EXPECT_EQ(Bytes(f.data.begin() + kPage - 2, f.data.begin() + kPage + 2), Bytes({0xA4, 0xA8, 0xA4, 0xAA}));

  // The same through a client in another character set: each character is
  // converted, and the amounts count characters on both sides.
  f.client_csid = kShiftJis;
  // rd ignores the character set it is given and returns the stored bytes, so the conversion seen
  // here is done by the code under test.
  ASSERT_EQ(read(chars, 2, &out, KOLB_CLOB), 0);
  EXPECT_EQ(last_amount, 2u);
  EXPECT_EQ(out, Bytes({0x82, 0xA6, 0x82, 0xA8})) << "え and お in Shift-JIS";
  ASSERT_EQ(write(chars, Bytes({0x82, 0xA0, 0x82, 0xA2}), 2, KOLB_CLOB), 0);
  EXPECT_EQ(last_amount, 2u);
  ASSERT_EQ(flush(1, 0), 0);
  // The Shift-JIS pairs 0x82A0 and 0x82A2 are あ and い, which the LOB stores as 0xA4A2 and 0xA4A4,
  // one on each side of the page boundary.
  EXPECT_EQ(Bytes(f.data.begin() + kPage - 2, f.data.begin() + kPage + 2), Bytes({0xA4, 0xA2, 0xA4, 0xA4}));
}

}  // namespace
