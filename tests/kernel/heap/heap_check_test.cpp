// Heap checks, dumps, scans and the heap error report.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kernel/heap/heap_fixture.h"

namespace {

using heaptest::HeapTest;

using heaptest::kType;
// Recreate callback that SetUp installs for kType: it gives the chunk back to its heap as a
// recreatable one.
int discard(kgsmp* ctx, kghds* h, void* area) {
  kghfre(ctx, h, &area, KGH_RECR, "test chunk");
  return 1;
}

std::string dumped;
// Output routine for kghmemdmp that collects the text in dumped. One call adds at most 511
// characters.
int dump_out(kgsmp*, const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  dumped += line;
  return n;
}

// Slot 0 of a host whose output meets a heap error of its own.
kgsmp* nested_ctx;
// Set before the nested error is raised. That error writes through nested_out again, and the flag
// keeps it from starting another.
bool nested_once;
int nested_out(kgsmp*, const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  kerneltest::host->out += line;
  if (!nested_once && strstr(line, "Internal heap ERROR") != nullptr) {
    nested_once = true;
    kgherror(nested_ctx, nullptr, KGHE_CHKINIT, nullptr);
    // Reached only when the inner kgherror returns instead of raising, so this marker in the
    // output is the proof that it did.
    kerneltest::host->out += "<returned>";
  }
  return n;
}

class HeapCheck : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    // The callback goes into the entry for kType itself, while the descriptive text sits one
    // KGSMV_UNIT further on. The scan test finds that text as the name of its recreatable chunk.
    mv[KGSMV_INDEX(kType)].kgsmvrcf = discard;
    mv[KGSMV_INDEX(kType + KGSMV_UNIT)].kgsmvtxt = "test chunks";
    dumped.clear();
  }
  void* alloc(kghds* h, size_t size, uint32_t cls, const char* comment = "traffic") {
    void* p = nullptr;
    int32_t got = 0;
    return kghalo(ctx, h, size, KGH_MINISSIZE, &got, &p, cls, nullptr, comment);
  }
  // The full check's heap error, 0 when the heap is sound.
  int32_t checked(kghds* h) {
    // Emptied first, so that afterwards seen.out holds only what this check wrote.
    seen.out.clear();
    if (kerneltest::protect(ctx, [&] { kghchk(ctx, h); }) == 0) return 0;
    return code();
  }
  // Handed to kghlru by tests that go on to reserve memory. As a member it outlives the test body.
  kghlu lu{};
};

TEST_F(HeapCheck, RandomTrafficOverEveryClassStaysConsistent) {
  // sub draws its extents from top, so traffic on the child also allocates and frees in the
  // parent.
  kghds* top = heap({64, 256, 1024, 4096}, KGH_FREEABLE, 8192);
  kghlru(ctx, top, &lu);
  kghrsv(ctx, top, 1, 3000);
  kghds* sub = heap({64, 256}, KGH_FREEABLE, 1024, top, "sub");
  // The fixed seed makes each run repeat the same operations, so a failing step number from the
  // trace can be reached again.
  std::mt19937 rng(1234);
  struct Live {
    kghds* h;
    void* p;
    uint32_t cls;
  };
  // The chunks this test may still free or grow. Whatever might release a chunk by another route
  // has to remove it from here first, or a later step would use a stale pointer.
  std::vector<Live> live;
  std::vector<kghmk*> marks;
  // Returns 0 to n - 1. n must not be 0, which is why the cases that pick from live or marks first
  // make sure there is something to pick.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int step = 0; step < 1500; step++) {
    kghds* h = pick(3) == 0 ? sub : top;
    const int op = static_cast<int>(pick(12));
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    // One request in eight ranges up to 5000 bytes, well beyond sub's extent size of 1024. The
    // others stay within 600.
    const size_t size = 1 + pick(pick(8) == 0 ? 5000 : 600);
    switch (op) {
      case 0:
      case 1:
        live.push_back({h, kghalf(ctx, h, size, 0, nullptr, "freeable"), KGH_FREEABLE});
        break;
      case 2:
        live.push_back({h, alloc(h, size, KGH_RECR | kType), KGH_RECR});
        // An unpinned chunk belongs to the LRU: discarding may free it.
        if (pick(2) == 0) {
          kghupr(ctx, h, live.back().p, nullptr);
          live.pop_back();
        }
        break;
      case 3:
        // Not recorded in live, because no step here frees permanent memory chunk by chunk.
        kghalp(ctx, h, size, 0, nullptr, "perm");
        break;
      case 4: {
        live.push_back({h, alloc(h, size, KGH_MARK), KGH_MARK});
        // The marks are all taken on top, so only chunks of top are tied, each to the newest mark.
        // A chunk allocated while no mark exists stays untied.
        if (h == top && !marks.empty()) kghmkf(ctx, h, marks.back(), live.back().p);
        break;
      }
      case 5:
      case 6:
        if (!live.empty()) {
          const size_t i = pick(live.size());
          // Copied out before the erase, since kghfre is given the address of the pointer and a
          // reference into the vector would no longer be valid.
          Live l = live[i];
          live.erase(live.begin() + static_cast<long>(i));
          kghfre(ctx, l.h, &l.p, l.cls, "free");
        }
        break;
      case 7:
        if (!live.empty()) {
          Live& l = live[pick(live.size())];
          // Growing may move the chunk, so the entry takes the returned address.
          if (l.cls == KGH_FREEABLE) l.p = kghgrw(ctx, l.h, l.p, KGH_FREEABLE, size + 100, nullptr, "grow");
        }
        break;
      case 8:
        if (marks.size() < 4) {
          marks.push_back(kghmrk(ctx, top, nullptr));
        } else {
          // Releasing to a mark frees what was tied to it: forget those.
          kghmk* m = marks[pick(marks.size())];
          while (marks.back() != m) marks.pop_back();
          marks.pop_back();
          std::vector<Live> keep;
          for (const Live& l : live) {
            // Forgets every mark chunk of top, even those tied to an older mark or to none. The
            // heap still owns these, and they merely are not freed one by one later.
            if (l.cls != KGH_MARK || l.h != top) keep.push_back(l);
          }
          live.swap(keep);
          kghrsp(ctx, top, m);
        }
        break;
      case 9:
        kghfru(ctx, sub);
        break;
      case 10:
        if (pick(20) == 0) {
          std::vector<Live> keep;
          for (const Live& l : live) {
            if (l.h != sub) keep.push_back(l);
          }
          live.swap(keep);
          // A reset takes all of sub's chunks with it, so they left live above. The random
          // argument covers both 0 and 1.
          kghrst(ctx, sub, static_cast<int>(pick(2)));
        } else {
          kghrcfrmt(ctx, top, 1);
        }
        break;
      case 11:
        if (pick(10) == 0) kghfsh(ctx, top);
        break;
    }
    // Checked after each step, so damage is reported at the operation that caused it and not at
    // some later one.
    ASSERT_EQ(checked(top), 0) << seen.out;
    ASSERT_EQ(checked(sub), 0) << seen.out;
  }
}

TEST_F(HeapCheck, CorruptionIsFoundWithItsHeapError) {
  struct Case {
    const char* what;
    int32_t err;
    // The last argument is a chunk from the free list, not the header of the test's chunk b. Each
    // function damages one thing, so that one particular error is expected.
    void (*spoil)(kghds* h, kghhd* a, kghhd* b);
  } cases[] = {
      {"header", KGHE_CHKHDR, [](kghds*, kghhd* a, kghhd*) { a->kghhdszf = 0x12345678; }},
      {"back link", KGHE_CHKPRV, [](kghds*, kghhd* a, kghhd*) { a->kghhdprv = a; }},
      {"class", KGHE_CHKCLASS, [](kghds*, kghhd* a, kghhd*) { a->kghhdszf |= 0x60000000u; }},
      {"free list", KGHE_FREECOUNT, [](kghds*, kghhd*, kghhd* f) { kghunfile(f); }},
      {"reserved bit", KGHE_RSVOUT, [](kghds*, kghhd* a, kghhd*) { a->kghhdszf |= KGHHD_RESERVED; }},
      {"permanent chain", KGHE_PERMCOUNT, [](kghds* h, kghhd*, kghhd*) {
         reinterpret_cast<kghpm*>(h->kghdsprm)->kghpmprv = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 4096, nullptr, c.what);
    // Two pieces of 3000 bytes do not fit one extent of 4096 together, so the permanent chain has
    // a second entry that the last case can cut off.
    kghalp(ctx, h, 3000, 0, nullptr, "perm");
    kghalp(ctx, h, 3000, 0, nullptr, "perm");
    void* a = kghalf(ctx, h, 100, 0, nullptr, "a");
    void* b = kghalf(ctx, h, 100, 0, nullptr, "b");
    // Freed so that the heap has a free chunk for the free list case to unfile.
    kghfrf(ctx, h, b, "b");
    ASSERT_EQ(checked(h), 0);
    std::vector<kghhd*> free_chunks = listed(h);
    ASSERT_FALSE(free_chunks.empty());
    const uint32_t saved = chunk_of(a)->kghhdszf;
    kghhd* savedprv = chunk_of(a)->kghhdprv;
    c.spoil(h, chunk_of(a), free_chunks[0]);
    EXPECT_EQ(checked(h), c.err);
    char head[96];
    snprintf(head, sizeof head, "********** Internal heap ERROR %d addr=0x", c.err);
    // Searching backwards from position 0 can only match at the very start, so the report must
    // open with this line. The address varies and is left out of head.
    EXPECT_EQ(seen.out.rfind(head, 0), 0u) << seen.out.substr(0, 200);
    EXPECT_NE(seen.out.find("HEAP DUMP heap name=\""), std::string::npos);
    EXPECT_NE(seen.out.find(" Hla: 0\n\n"), std::string::npos);
    // Leave the heap whole for the teardown.
    chunk_of(a)->kghhdszf = saved;
    chunk_of(a)->kghhdprv = savedprv;
    // Only a's size word and back link were put back. The unfiled free chunk and the cut permanent
    // chain are not repaired, and the reset discards them.
    kghrst(ctx, h, 0);
  }
}

TEST_F(HeapCheck, CheckLevelRunsTheChecksOnEveryOperation) {
  kghds* h = heap({64, 256, 1024});
  void* a = kghalf(ctx, h, 100, 0, nullptr, "a");
  void* b = kghalf(ctx, h, 100, 0, nullptr, "b");
  level(KGHCHK_HEAP | 3);
  // A free in a sound heap passes at this level, so the failure below comes from the damage and
  // not from the level itself.
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kghfrf(ctx, h, b, "b"); }), 0);
  const uint32_t saved = chunk_of(a)->kghhdprv->kghhdszf;
  // Damages the chunk before a, not a itself. The full check reports a bad header, while the quick
  // check made when a is freed reports a bad previous chunk.
  chunk_of(a)->kghhdprv->kghhdszf = 0;
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghalf(ctx, h, 10, 0, nullptr, "c"); }), 0);
  EXPECT_EQ(code(), KGHE_CHKHDR);
  // The quick chunk check of a free at level 3.
  level(3);
  seen.out.clear();
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghfrf(ctx, h, a, "a"); }), 0);
  EXPECT_EQ(code(), KGHE_CHUNKPRV);
  EXPECT_NE(seen.out.find("ERROR:Bad magic number or prv "), std::string::npos);
  // a's own link was not touched, so the header can be restored through it. Checking goes off only
  // after that.
  chunk_of(a)->kghhdprv->kghhdszf = saved;
  level(0);
}

TEST_F(HeapCheck, RecursiveHeapErrorWritesALineAndReturns) {
  kghds* h = heap({64});
  nested_ctx = ctx;
  nested_once = false;
  vec.kgsfvslt[KGSF_WRF].kgsfvwrf = nested_out;
  EXPECT_NE(kerneltest::protect(ctx, [&] { kgherror(ctx, h, KGHE_EXTDS, nullptr); }), 0);
  // The outer error is the one that gets raised, the nested one having left nothing but its line
  // in the output.
  EXPECT_EQ(code(), KGHE_EXTDS);
  EXPECT_NE(seen.out.find("**** Recursive heap error: 17101 addr=0x0, ds=0\n<returned>"), std::string::npos)
      << seen.out;
  EXPECT_EQ(ctx->kghpga.kghpgerr, 0);
}

TEST_F(HeapCheck, ReportDumpsTheMemoryAroundTheAddress) {
  struct Case {
    uintptr_t addr;
    const char* first;
  } cases[] = {{0x1000, "0E00 ******** "}, {0x100, "000 ******** "}};
  for (const Case& c : cases) {
    seen.out.clear();
    EXPECT_NE(kerneltest::protect(ctx, [&] { kgherror(ctx, nullptr, KGHE_EXTDS, reinterpret_cast<void*>(c.addr)); }), 0);
    const size_t at = seen.out.find("***** Dump of memory around addr");
    ASSERT_NE(at, std::string::npos);
    const size_t line = seen.out.find('\n', at) + 1;
    EXPECT_EQ(seen.out.compare(line, strlen(c.first), c.first), 0) << seen.out.substr(line, 80);
    // 1 024 bytes (or 768 from address 0) of unreadable memory: one line and its repeats.
    EXPECT_NE(seen.out.find(c.addr == 0x1000 ? "  Repeat 31 times\n" : " Repeat 23 times\n"), std::string::npos)
        << seen.out;
  }
}

TEST_F(HeapCheck, MemoryDumpLines) {
  alignas(64) uint32_t words[24] = {};
  // The 24 words fill three dump lines of 8 words. The first two are made equal with BEEF in
  // second place, and the third differs.
  for (int i = 0; i < 8; i++) words[16 + i] = 0xA0B0C0D0u + static_cast<uint32_t>(i);
  words[1] = 0x0000BEEFu;
  words[8 + 1] = 0x0000BEEFu;
  const uintptr_t base = reinterpret_cast<uintptr_t>(words);
  int width = 1;
  // Counts the hex digits of the address where the first dump ends: 0x1234 is shifted three times
  // and gives 4. The printed address has at most 8 digits.
  for (uintptr_t v = base + 4 + 4; v >= 16; v >>= 4) width++;
  if (width > 8) width = 8;
  char addr[32];

  // Four bytes at an address ending in 4.
  kghmemdmp(ctx, dump_out, words + 1, 4);
  snprintf(addr, sizeof addr, "%0*lX", width, static_cast<unsigned long>(base & 0xffffffffu));
  // The line begins at the address rounded down to 32 bytes. Blanks stand in for the word before
  // the data and for the six after it, 9 characters each.
  EXPECT_EQ(dumped, std::string(addr) + "          0000BEEF" + std::string(6 * 9, ' ') + "\n");

  // Two equal lines, then a different one.
  dumped.clear();
  kghmemdmp(ctx, dump_out, words, sizeof words);
  const std::string same = " 00000000 0000BEEF 00000000 00000000 00000000 00000000 00000000 00000000\n";
  snprintf(addr, sizeof addr, "%0*lX", width, static_cast<unsigned long>(base & 0xffffffffu));
  // The second line equals the first and is only counted, so the next address printed is base +
  // 64.
  std::string want = addr + same + "        Repeat 1 times\n";
  snprintf(addr, sizeof addr, "%0*lX", width, static_cast<unsigned long>((base + 64) & 0xffffffffu));
  want += addr;
  for (int i = 0; i < 8; i++) {
    char w[16];
    snprintf(w, sizeof w, " %08X", 0xA0B0C0D0u + static_cast<uint32_t>(i));
    want += w;
  }
  EXPECT_EQ(dumped, want + "\n");

  // Nothing at all for a length of 0.
  dumped.clear();
  kghmemdmp(ctx, dump_out, words, 0);
  EXPECT_EQ(dumped, "");
}

TEST_F(HeapCheck, HeapDumps) {
  kghds* empty = heap({64, 256}, KGH_FREEABLE, 4096, nullptr, "no extents");
  seen.out.clear();
  kghdmp(ctx, empty, 0);
  char head[256];
  snprintf(head, sizeof head,
           "\n******************************************************\n"
           "HEAP DUMP heap name=\"no extents\"  desc=0x%lx\n"
           " extent sz=0x%lx alt=32 het=32767 rec=0 flg=2 opc=0\n"
           " parent=0 owner=0 nex=0 xsz=0x0\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(empty)),
           static_cast<unsigned long>(empty->kghdsesz));
  // With no extents the dump ends after its heading, so the whole text can be compared.
  EXPECT_EQ(seen.out, head);

  kghds* top = heap({64, 256, 1024}, KGH_FREEABLE, 8192, nullptr, "dumped heap");
  kghds* sub = heap({64}, KGH_FREEABLE, 512, top, "child");
  // Two chunks of 300 do not fit an extent of 512, so sub takes several from top. The dump shows
  // them both as recreate and as freeable chunks named after the child.
  for (int i = 0; i < 4; i++) kghalf(ctx, sub, 300, 0, nullptr, "in child");
  kghalp(ctx, top, 40, 0, nullptr, "perm");
  kghmk* m = kghmrk(ctx, top, nullptr);
  void* tied = alloc(top, 64, KGH_MARK);
  kghmkf(ctx, top, m, tied);
  kghalf(ctx, top, 64, 0, nullptr, "commented");
  seen.out.clear();
  kghdmp(ctx, top, 1);
  const std::string& d = seen.out;
  // Only the presence of each piece is tested. Names are padded to 15 characters, so the blanks
  // inside the quotes matter.
  for (const char* want : {"EXTENT 0\n", "recreate  \"child          \"  latch=0\n", "     ds ",
                           "freeable  \"child          \"  ds=", "freeable  \"commented      \"\n",
                           "perm      \"perm           \"  alo=", "freeable assoc with mark prv=",
                           "Total heap size    =", "FREE LISTS:\n Bucket 0 size=", "Total free space   =",
                           "UNPINNED RECREATABLE CHUNKS (lru first):\nPERMANENT CHUNKS:\n",
                           "Permanent space    =", "MARKS:\n  Mark ", "\n    Chunk ",
                           "******************************************************\n"}) {
    EXPECT_NE(d.find(want), std::string::npos) << want << "\n" << d;
  }
}

TEST_F(HeapCheck, Scans) {
  kghds* top = heap({64, 256, 1024}, KGH_FREEABLE, 8192, nullptr, "scanned");
  kghds* sub = heap({64}, KGH_FREEABLE, 512, top, "child");
  kghalf(ctx, sub, 100, 0, nullptr, "x");
  kghalp(ctx, top, 40, 0, nullptr, "perm");
  alloc(top, 64, KGH_RECR | kType);
  alloc(top, 64, KGH_MARK);
  kghalf(ctx, top, 64, 0, nullptr, "commented");
  // Static because the lambda has to convert to a plain function pointer and so cannot capture a
  // local. It is cleared by hand since it outlives the test.
  static std::vector<std::string> seen_kinds;
  seen_kinds.clear();
  kghscnfn fn = [](kgsmp*, kghds*, void*, kghhd*, size_t, const char* kind, const char* desc, uint32_t,
                   kghds* related) {
    // The plus sign marks a chunk reported with a related heap, as the child's extent is.
    seen_kinds.push_back(std::string(kind) + ":" + desc + (related != nullptr ? "+" : ""));
  };
  kghscn(ctx, top, fn, nullptr);
  std::sort(seen_kinds.begin(), seen_kinds.end());
  // Sorted and reduced to distinct entries, so neither the order nor the number of chunks of one
  // kind matters.
  seen_kinds.erase(std::unique(seen_kinds.begin(), seen_kinds.end()), seen_kinds.end());
  EXPECT_EQ(seen_kinds, (std::vector<std::string>{"free:free memory", "freeable:commented", "mark:mark",
                                                  "perm:permanent memor", "recr:child+", "recr:test chunks"}));
  seen_kinds.clear();
  kghrsc(ctx, top, fn, nullptr);
  EXPECT_EQ(seen_kinds, (std::vector<std::string>{"Empty:No Reserved"}));

  // The child's memory lies in top, so it is given back before top is reset.
  kghfrh(ctx, sub);
  kghrst(ctx, top, 0);
  kghlru(ctx, top, &lu);
  kghrsv(ctx, top, 1, 1000);
  seen_kinds.clear();
  kghrsc(ctx, top, fn, nullptr);
  // Compared in scan order this time: the reserved free memory must lie between its two stoppers.
  // Descriptions are cut to 15 characters.
  EXPECT_EQ(seen_kinds, (std::vector<std::string>{"R-freeable:reserved stoppe", "R-free:free memory",
                                                  "R-freeable:reserved stoppe"}));
}

}  // namespace
