// Files of fixed-size records shared between processes: creation, record
// allocation through hints and searches, growth, release, and the locks
// and remapping that let several processes use one file.
#include <algorithm>
#include <fstream>
#include <set>

#include "trace/adminfile/admin_file.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_size;
using tracetest::file_word;
using tracetest::first_of;
using tracetest::kWait;
using tracetest::Signal;
using tracetest::slots_of;

constexpr uint32_t R = 40;  // record size of these tests
constexpr uint32_t H = EPCIO_HDRSIZE;

uint32_t at(uint32_t i) { return H + i * R; }

class AdminFile : public tracetest::AdminHome {
 protected:
  void SetUp() override {
    AdminHome::SetUp();
    file_ = path("records.dat");
  }
  void TearDown() override {
    close_ctx();
    AdminHome::TearDown();
  }
  // Creates the file with count records and opens ctx_ on it, mapped.
  void create(uint32_t count, uint32_t ext = EPCIO_EXTEND) {
    ctx_.fh = epciocreate(file_.c_str(), count, R, 1, ext);
    ASSERT_NE(nullptr, ctx_.fh);
    ASSERT_EQ(nullptr, epciommap_file(&ctx_));
  }
  // Opens a context of this process on the file (as another registry user).
  static void open_ctx(epcregctx *ctx, const std::string &file) {
    ctx->fh = sepcffopen(file.c_str(), SEPCF_RDWR);
    ASSERT_NE(nullptr, ctx->fh);
    ASSERT_EQ(nullptr, epciommap_file(ctx));
  }
  void close_ctx() {
    epciounmap(&ctx_);
    sepcffclose(ctx_.fh);
    ctx_ = {};
  }
  uint32_t take(uint32_t marker = 1) {
    uint8_t *rec = nullptr;
    epcstatvec *sv = epciomfirst_free(&ctx_, R, &rec, marker);
    EXPECT_EQ(nullptr, sv) << epcstat_first(sv);
    epcstat_free(sv);
    return rec == nullptr ? 0 : static_cast<uint32_t>(rec - ctx_.addr);
  }
  uint32_t word(uint32_t off) { return file_word(file_, off); }

  std::string file_;
  epcregctx ctx_{};
};

TEST_F(AdminFile, ANewFileHasItsHeaderAndZeroRecords) {
  create(10);
  EXPECT_EQ(H + 10 * R, file_size(file_));
  const uint32_t want[] = {1, 0, H + 10 * R, 0xFFFFFFFFu};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(want[i], word(4 * i)) << i;
  // 32 hints at the first 32 record positions, beyond the end too.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(at(i), word(16 + 4 * i)) << i;
  EXPECT_EQ(1u, word(144));   // creation word
  EXPECT_EQ(0u, word(148));   // purge counter
  EXPECT_EQ(20u, word(152));  // extension count
  const std::vector<uint8_t> bytes = tracetest::file_bytes(file_);
  EXPECT_TRUE(std::all_of(bytes.begin() + H, bytes.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(H + 10 * R, ctx_.maplen);
}

TEST_F(AdminFile, TheEleventhAllocationGrowsTheFileByTwentyRecords) {
  create(10);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(at(i), take(0x55));
    EXPECT_EQ(0x55u, word(at(i)));   // marker
    EXPECT_EQ(at(i), word(at(i) + 4));  // own offset
  }
  EXPECT_EQ(0xFFFFFC00u, word(12));  // hints 10 to 31 left, all beyond the end
  EXPECT_EQ(at(10), take(0x55));
  EXPECT_EQ(H + 30 * R, file_size(file_));
  EXPECT_EQ(H + 30 * R, word(8));
  EXPECT_EQ(H + 30 * R, ctx_.maplen);
  // The search went on and hinted the 19 free records after the one taken.
  EXPECT_EQ((1u << 19) - 1, word(12));
  for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(at(11 + i), word(16 + 4 * i)) << i;
  // The next allocations take those hints in order.
  EXPECT_EQ(at(11), take());
  EXPECT_EQ(at(12), take());
}

TEST_F(AdminFile, FreeingZeroesTheRecordKeepsItsOffsetAndHintsIt) {
  create(4);
  const uint32_t off = take(9);
  uint8_t *rec = ctx_.addr + off;
  memset(rec + 8, 0x77, R - 8);
  take(9);  // hint 1 used too: hint slots 0 and 1 are free
  ASSERT_EQ(nullptr, epcimfree_record(&ctx_, rec, R));
  EXPECT_EQ(0u, word(off));
  EXPECT_EQ(off, word(off + 4));
  for (uint32_t b = 8; b < R; b += 4) EXPECT_EQ(0u, word(off + b));
  EXPECT_EQ(0xFFFFFFFDu, word(12));  // slot 0 holds it again
  EXPECT_EQ(off, word(16));
  EXPECT_EQ(off, take());
}

// A record freed while another process holds the hint lock is not hinted,
// and the next allocation's search finds it.
TEST_F(AdminFile, ARecordFreedUnderAPeersHintLockIsFoundBySearch) {
  create(10);
  for (uint32_t i = 0; i < 10; ++i) take();
  tracetest::PeerLock peer(file_, 12, 4);
  ASSERT_TRUE(peer.held());
  const uint32_t mask = word(12);
  ASSERT_EQ(nullptr, epcimfree_record(&ctx_, ctx_.addr + at(3), R));
  EXPECT_EQ(mask, word(12));  // not hinted
  EXPECT_EQ(0u, word(at(3)));
  EXPECT_EQ(0, peer.release());
  EXPECT_EQ(at(3), take());
  EXPECT_EQ(H + 10 * R, file_size(file_));  // found without growing
}

// A record locked by another process is not free to take: its hint is
// passed over for the next.
TEST_F(AdminFile, ARecordLockedByAPeerIsPassedOver) {
  create(4);
  tracetest::PeerLock peer(file_, at(0), R);
  ASSERT_TRUE(peer.held());
  uint8_t *rec = nullptr;
  EXPECT_EQ(EPC_ST_TAKEN, first_of(epciomstill_free(&ctx_, at(0), R, &rec, 1)));
  EXPECT_EQ(at(1), take());
  EXPECT_EQ(0u, word(at(0)));
  EXPECT_EQ(0, peer.release());
  // A taken record is not free either, nor one beyond the end.
  EXPECT_EQ(EPC_ST_TAKEN, first_of(epciomstill_free(&ctx_, at(1), R, &rec, 1)));
  EXPECT_EQ(EPC_ST_TAKEN, first_of(epciomstill_free(&ctx_, at(4), R, &rec, 1)));
}

// While another process holds the extension lock, an extension returns at
// once with the search to restart at the first record, and the file does
// not grow; when the peer has grown it, this process's older mapping
// follows on its next access.
TEST_F(AdminFile, TheLoserOfTwoExtensionsRestartsAndRemaps) {
  create(2);
  Signal locked, go, grown;
  const pid_t peer = tracetest::fork_child([&] {
    epcregctx mine{};
    open_ctx(&mine, file_);
    if (!tracetest::lock_bytes(mine.fh->fd, 8, 4)) return 1;
    locked.notify();
    if (!go.wait()) return 2;
    uint32_t cont = 0;
    epcstatvec *sv = epciomextend(&mine, R, &cont);  // holds the lock already
    if (sv != nullptr || cont != at(2)) return 3;
    grown.notify();
    return 0;
  });
  ASSERT_TRUE(locked.wait());
  uint32_t cont = 0;
  EXPECT_EQ(nullptr, epciomextend(&ctx_, R, &cont));
  EXPECT_EQ(H, cont);
  EXPECT_EQ(H + 2 * R, file_size(file_));
  EXPECT_EQ(H + 2 * R, word(8));
  go.notify();
  ASSERT_TRUE(grown.wait());
  EXPECT_EQ(0, testsupport::wait_child_for(peer, kWait));
  EXPECT_EQ(H + 22 * R, word(8));
  EXPECT_EQ(H + 2 * R, ctx_.maplen);  // this mapping is older than the extension
  uint8_t *rec = nullptr;
  ASSERT_EQ(nullptr, epciomread(&ctx_, at(21), R, &rec));
  EXPECT_EQ(H + 22 * R, ctx_.maplen);
  EXPECT_EQ(ctx_.addr + at(21), rec);
}

// Two processes allocating at once from a small file: every record is
// taken by exactly one of them, and the file stays consistent.
TEST_F(AdminFile, ConcurrentAllocationsNeverShareARecord) {
  create(10);
  constexpr int kEach = 150;
  Signal start;
  std::vector<pid_t> peers;
  for (uint32_t marker : {0xA1u, 0xB2u}) {
    peers.push_back(tracetest::fork_child([&, marker] {
      epcregctx mine{};
      mine.fh = sepcffopen(file_.c_str(), SEPCF_RDWR);
      if (mine.fh == nullptr || epciommap_file(&mine) != nullptr) return 1;
      if (!start.wait()) return 2;
      for (int i = 0; i < kEach; ++i) {
        uint8_t *rec = nullptr;
        epcstatvec *sv = epciomfirst_free(&mine, R, &rec, marker);
        if (sv != nullptr) {
          fprintf(stderr, "allocation %d: %d\n", i, epcstat_first(sv));
          return 3;
        }
      }
      return 0;
    }));
  }
  start.notify();
  start.notify();
  for (pid_t p : peers) EXPECT_EQ(0, testsupport::wait_child_for(p, 60));
  const int64_t size = file_size(file_);
  EXPECT_EQ(size, word(8));
  EXPECT_EQ(0, (size - H) % R);
  int a = 0, b = 0;
  for (uint32_t off = H; off < size; off += R) {
    const uint32_t m = word(off);
    a += m == 0xA1;
    b += m == 0xB2;
    EXPECT_TRUE(m == 0 || m == 0xA1 || m == 0xB2) << off;
    if (m != 0) {
      EXPECT_EQ(off, word(off + 4));
    }
  }
  EXPECT_EQ(kEach, a);
  EXPECT_EQ(kEach, b);
}

// A process that died after writing an extension's records but before
// counting them leaves the file longer than its header says: the next
// extension writes where the header ends, and the file stays usable.
TEST_F(AdminFile, RecordsWrittenButNeverCountedAreReused) {
  create(2);
  take();
  take();
  {
    const std::vector<uint8_t> zeros(20 * R, 0);
    const int fd = open(file_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(static_cast<ssize_t>(zeros.size()), write(fd, zeros.data(), zeros.size()));
    close(fd);
  }
  EXPECT_EQ(at(2), take());
  EXPECT_EQ(H + 22 * R, word(8));
  EXPECT_EQ(H + 22 * R, file_size(file_));
}

// The header and hints come from a file other processes write: a hint that
// names the header or no record boundary is not taken, and a header that
// claims more than the file holds is not mapped.
TEST_F(AdminFile, HintsAndSizesFromTheFileAreCheckedBeforeUse) {
  create(4);
  uint8_t *h = ctx_.addr;
  epcput32(h + 12, 0x7);      // three hints
  epcput32(h + 16, 8);        // the size word
  epcput32(h + 20, H + 3);    // inside a record
  epcput32(h + 24, at(2));
  EXPECT_EQ(at(2), take());
  EXPECT_EQ(H + 4 * R, word(8));
  EXPECT_EQ(0u, word(H));

  epcput32(h + 8, H + 400 * R);  // more than the file holds
  uint8_t *rec = nullptr;
  EXPECT_EQ((std::vector<int32_t>{SEPC_ST_MMAP, EPCIO_ST_READ}),
            slots_of(epciomread(&ctx_, at(0), R, &rec)));
  EXPECT_EQ(nullptr, rec);
}

TEST_F(AdminFile, ShortFilesAreNotMapped) {
  { std::ofstream(file_) << "short"; }
  ctx_.fh = sepcffopen(file_.c_str(), SEPCF_RDWR);
  ASSERT_NE(nullptr, ctx_.fh);
  EXPECT_EQ(SEPC_ST_MMAP, first_of(epciommap_file(&ctx_)));
  EXPECT_EQ(nullptr, ctx_.addr);
}

TEST_F(AdminFile, ReadsOutsideTheRecordsAreRefused) {
  create(3);
  uint8_t *rec = nullptr;
  struct Case {
    uint32_t off;
    int32_t want;
  } cases[] = {{at(0), 0}, {at(2), 0}, {at(3), EPC_ST_END}, {H + 1, EPC_ST_END},
               {0, EPC_ST_END}, {H + 3 * R - 4, EPC_ST_END}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.want, first_of(epciomread(&ctx_, c.off, R, &rec))) << c.off;
    EXPECT_EQ(c.want == 0 ? ctx_.addr + c.off : nullptr, rec) << c.off;
  }
}

TEST_F(AdminFile, FailuresOfGrowthEndTheAllocation) {
  create(1);
  take();  // no free record left: the next allocation must grow the file
  uint8_t *rec = nullptr;
  sepcfailnth(SEPCFT_WRITE, 1);
  EXPECT_EQ((std::vector<int32_t>{EPCIO_ST_EXT_WRITE, EPCIO_ST_EXTEND, EPC_ST_TAKEN}),
            slots_of(epciomfirst_free(&ctx_, R, &rec, 1)));
  EXPECT_EQ(H + R, word(8));
  sepcfailnth(SEPCFT_SEEK, 1);
  EXPECT_EQ(EPCIO_ST_SEEK, first_of(epciomfirst_free(&ctx_, R, &rec, 1)));
  uint32_t cont = 0;
  epcmem_failnth(1);
  EXPECT_EQ(EPCIO_ST_EXT_NOMEM, first_of(epciomextend(&ctx_, R, &cont)));
  epcput32(ctx_.addr + 152, 0);  // extension count 0
  EXPECT_EQ((std::vector<int32_t>{EPCIO_ST_NOEXTEND, EPCIO_ST_EXTEND, EPC_ST_TAKEN}),
            slots_of(epciomfirst_free(&ctx_, R, &rec, 1)));
  EXPECT_EQ(H + R, file_size(file_));
  EXPECT_EQ(nullptr, rec);
}

// A file whose size word and length end inside a record (written so by a
// faulty peer) cannot grow by whole records: the allocation ends at once
// instead of appending an extension on every try of its search.
TEST_F(AdminFile, AFileEndingInsideARecordDoesNotGrow) {
  create(2);
  take();
  take();
  {
    const std::vector<uint8_t> part(R / 2, 0);
    const int fd = open(file_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(static_cast<ssize_t>(part.size()), write(fd, part.data(), part.size()));
    close(fd);
  }
  epcput32(ctx_.addr + 8, H + 2 * R + R / 2);
  uint8_t *rec = nullptr;
  EXPECT_EQ((std::vector<int32_t>{EPCIO_ST_EXT_WRITE, EPCIO_ST_EXTEND, EPC_ST_TAKEN}),
            slots_of(epciomfirst_free(&ctx_, R, &rec, 1)));
  EXPECT_EQ(nullptr, rec);
  EXPECT_EQ(H + 2 * R + R / 2, file_size(file_));
  EXPECT_EQ(H + 2 * R + R / 2, word(8));
}

TEST_F(AdminFile, ARemapThatFailsEndsTheSearch) {
  create(1);
  take();
  // Another process grew the file; this process cannot map it again.
  epcregctx other{};
  open_ctx(&other, file_);
  uint32_t cont = 0;
  ASSERT_EQ(nullptr, epciomextend(&other, R, &cont));
  epciounmap(&other);
  sepcffclose(other.fh);
  sepcfailnth(SEPCFT_MMAP, 1);
  uint8_t *rec = nullptr;
  EXPECT_EQ((std::vector<int32_t>{SEPC_ST_MMAP, EPC_ST_TAKEN}),
            slots_of(epciomfirst_free(&ctx_, R, &rec, 1)));
}

TEST_F(AdminFile, TheExtensionCountChangesUnderItsLock) {
  create(1);
  EXPECT_EQ(nullptr, epcimset_extend(&ctx_, 7));
  EXPECT_EQ(7u, word(152));
  EXPECT_EQ(nullptr, epcimset_extend(&ctx_, 0));
  EXPECT_EQ(20u, word(152));
  tracetest::PeerLock peer(file_, 8, 4);
  ASSERT_TRUE(peer.held());
  EXPECT_EQ(EPC_ST_TAKEN, first_of(epcimset_extend(&ctx_, 9)));
  EXPECT_EQ(20u, word(152));
  EXPECT_EQ(0, peer.release());
}

TEST(AdminBits, LowestSetBit) {
  const struct {
    uint32_t mask;
    int32_t want;
  } cases[] = {{0, -1}, {1, 0}, {0x80000000u, 31}, {0x30, 4}, {0xFFFFFFFFu, 0}};
  for (const auto &c : cases) EXPECT_EQ(c.want, epcioffs(c.mask)) << c.mask;
}

TEST_F(AdminFile, AppendingFilesAndExactReads) {
  const std::string a = path("a"), b = path("b");
  { std::ofstream(a) << "head:"; }
  { std::ofstream(b) << ""; }
  sepcfile *dst = sepcffopen(a.c_str(), SEPCF_RDWR);
  sepcfile *src = sepcffopen(b.c_str(), SEPCF_RDWR);
  ASSERT_TRUE(dst != nullptr && src != nullptr);
  EXPECT_EQ(0, epcioappend_files(dst, src));  // empty: nothing to do
  EXPECT_EQ(5, file_size(a));
  ASSERT_EQ(4, sepcffwrite("tail", 1, 4, src));
  EXPECT_EQ(0, epcioappend_files(dst, src));
  const std::vector<uint8_t> bytes = tracetest::file_bytes(a);
  EXPECT_EQ("head:tail", std::string(bytes.begin(), bytes.end()));
  sepcfailnth(SEPCFT_SEEK, 1);
  EXPECT_EQ(EPCIO_ST_APPEND_SEEK, epcioappend_files(dst, src));
  sepcfailnth(SEPCFT_READ, 1);
  EXPECT_EQ(EPCIO_ST_APPEND_READ, epcioappend_files(dst, src));
  sepcfailnth(SEPCFT_WRITE, 1);
  EXPECT_EQ(EPCIO_ST_APPEND_WRITE, epcioappend_files(dst, src));
  EXPECT_EQ(9, file_size(a));
  EXPECT_EQ(4, epciosize_of_file(-1, src));
  EXPECT_EQ(9, epciosize_of_file(sepcffileno(dst), nullptr));
  EXPECT_EQ(-1, epciosize_of_file(-1, nullptr));

  // Exact reads: whole, at the end, short; a buffer allocated when none is given.
  ASSERT_EQ(0, sepcffseek(dst, 0, SEPCF_SET));
  void *out = nullptr;
  EXPECT_EQ(0, epcioread(nullptr, dst, 5, &out));
  EXPECT_EQ(0, memcmp(out, "head:", 5));
  epcmem_free(out);
  EXPECT_EQ(5, epciooffset(dst));
  char buf[16];
  EXPECT_EQ(EPCIO_ST_READ, epcioread(buf, dst, 16, nullptr));
  EXPECT_EQ(EPC_ST_END, epcioread(buf, dst, 4, nullptr));
  epcmem_failnth(1);
  EXPECT_EQ(EPC_ST_NOMEM, epcioread(nullptr, dst, 4, &out));
  sepcffclose(dst);
  sepcffclose(src);
}

TEST_F(AdminFile, StatusVectorsKeepTheInnermostCauseFirst) {
  epcstatvec *sv = epcstat_new(7);
  for (int32_t n = 8; n < 14; ++n) sv = epcstat_add(sv, n);  // the last two do not fit
  EXPECT_EQ((std::vector<int32_t>{7, 8, 9, 10, 11}), slots_of(sv));
  epcmem_failnth(1);
  sv = epcstat_new(99);  // no memory: the shared read-only vector
  EXPECT_EQ(&epcgm_status, sv);
  EXPECT_EQ(&epcgm_status, epcstat_add(sv, 5));
  EXPECT_EQ(EPC_ST_NOMEM, epcstat_take(sv));
  EXPECT_EQ(0, epcgm_status.slot[1]);
}

}  // namespace
