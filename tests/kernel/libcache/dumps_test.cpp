// The cache's dumps: one handle with its name, flags, lists, object,
// tables and data blocks, and the whole cache with its statistics, hash
// table occupancy and handles; addresses are masked in the golden texts.
#include <regex>

#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

// Stands in for the client's load. Status 1 and type 7 are the values the golden text shows as
// VALD and PRCD, so changing them here changes what HandleGolden must expect.
int dumps_load(kgsmp*, kglhd* hd, kglds*) {
  hd->kglhdobj->kglobflg = KGLOB_EXS;
  hd->kglhdobj->kglobsta = 1;
  hd->kglhdobj->kglobtyp = 7;
  return 0;
}

// Addresses (nine hex digits or more) become "@".
std::string masked(const std::string& text) { return std::regex_replace(text, std::regex("[0-9a-f]{9,}"), "@"); }

// The lines of text that start with prefix.
size_t lines_starting(const std::string& text, const std::string& prefix) {
  // Each round looks at one line start and jumps past the next newline, so a prefix in the middle
  // of a line is not counted. Text that ends in a newline leaves the loop with at equal to the
  // size, which keeps an empty last line from counting; a last line without a newline is still
  // tested before the break.
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) == 0) n++;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

class Dumps : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    // Every load slot gets the same callback, so a test may pin a handle of whichever namespace it
    // likes. The slots are filled before update_client, which passes the changed client on.
    for (auto& f : client.kglsflod) f = dumps_load;
    update_client();
  }
  // Returns the text of this one call: the captured output is emptied first, and an error raised
  // by the dump fails the test.
  std::string dump(kglhd* hd, int32_t level, int32_t detail) {
    seen.out.clear();
    EXPECT_EQ(raised([&] { kgldmp(ctx, hd, level, detail); }), 0);
    return seen.out;
  }
};

// A handle with an object, a null lock and a share pin, at detail 2 with
// the latch held.
TEST_F(Dumps, HandleGolden) {
  kglhd* hd = handle("EMP", 1, "SCOTT");
  kgllk* lk = nullptr;
  ASSERT_EQ(lock(hd, 1, &lk), 0);
  kglpn* pn = pinned(hd, 0x5);
  // In the golden timestamp, century and year appear less 100 and hour, minute and second less 1:
  // 119 and 126 give 1926, 3 and 14 stay as they are, and 11, 31, 1 give 10:30:00.
  const uint8_t tim[7] = {119, 126, 3, 14, 11, 31, 1};
  memcpy(hd->kglhdnam->kglnatim, tim, 7);
  hd->kglhdnam->kglnaflg |= KGLNA_TIM;
  // The latch is held around the first dump only, because the owner lists are printed just for a
  // caller that holds it. It is given back before the second dump, which checks the opposite case.
  kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
  const std::string got = masked(dump(hd, 1, 2));
  kgllatfre(ctx, hd->kglhdlat);
  char hash[16];
  // The hash is taken from the handle, so the golden text does not depend on the hash function. It
  // must stay under nine hex digits, or masked would turn it into "@" in the output but not in the
  // expected text.
  snprintf(hash, sizeof hash, "%lx", static_cast<unsigned long>(hd->kglhdnam->kglnahsh));
  // The pin mask 0x5 is bits 0 and 2, which is why the mask prints as 0005 and the block table has
  // rows 0 and 2. Block 2 counts the one pin, while block 0 shows 0 pins.
  const std::string expected = std::string() +
      "  LIBRARY OBJECT HANDLE: handle=@\n"
      "  name=SCOTT.EMP \n"
      "  hash=" + hash + " timestamp=03-14-1926 10:30:00\n"
      "  namespace=TABL/PRCD/TYPE flags=TIM/SML/[02000000]\n"
      "  kkkk-dddd-llll=0000-0005-0005 lock=N pin=S latch=0\n"
      "  lwt=@[@,@] ltm=@[@,@]\n"
      "  pwt=@[@,@] ptm=@[@,@]\n"
      "  ref=@[@,@]\n"
      "    LOCK OWNERS:\n"
      "        lock     user  session count mode flags\n"
      "    -------- -------- -------- ----- ---- ------------------------\n"
      "    @ @ @     0 N   [00]\n"
      "    PIN OWNERS:\n"
      "         pin     user  session     lock count mode mask\n"
      "    -------- -------- -------- -------- ----- ---- ----\n"
      "    @ @ @        0     1 S    0005\n"
      "    LIBRARY OBJECT: object=@\n"
      "    type=PRCD flags=EXS[0001] pflags= [00] status=VALD load=0\n"
      "    DATA BLOCKS:\n"
      "    data#     heap  pointer status pins change\n"
      "    ----- -------- -------- ------ ---- ------\n"
      "        0 @        0 I/P/A     0 NONE  \n"
      "        2 @        0 I/-/-     1 NONE  \n";
  EXPECT_EQ(got, expected);
  // Without the latch the lists are not walked; detail 0 stops after the
  // object.
  const std::string plain = masked(dump(hd, 0, 0));
  EXPECT_EQ(plain.find("LOCK OWNERS"), std::string::npos);
  EXPECT_EQ(plain.find("DATA BLOCKS"), std::string::npos);
  EXPECT_NE(plain.find("LIBRARY OBJECT: object=@\n"), std::string::npos);
  EXPECT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
  EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
}

// Names out of the tables print "?": namespaces 8 to 15 from the table,
// above 15 from the bound check; object type 19 and status 7.
TEST_F(Dumps, OutOfTableNamesPrintAQuestionMark) {
  kglhd* hd = handle("EMP");
  kglpn* pn = pinned(hd, 0x1);
  const struct {
    int8_t ns;
    const char* text;
  } cases[] = {{0, "namespace=CRSR "}, {7, "namespace=PIPE "}, {8, "namespace=? "}, {15, "namespace=? "},
               {16, "namespace=? "},   {100, "namespace=? "}};
  for (const auto& c : cases) {
    // The namespace is overwritten in the handle itself and the handle is not looked up again
    // meanwhile; it is set back to 1 after the loop, before the unpin.
    hd->kglhdnsp = c.ns == 0 ? 1 : c.ns;
    if (c.ns == 0) continue;
    // The blank that ends each expected text marks the end of the name, so a longer name that
    // merely starts the same way does not match.
    EXPECT_NE(dump(hd, 0, 0).find(c.text), std::string::npos) << static_cast<int>(c.ns);
  }
  hd->kglhdnsp = 1;
  kglob* ob = hd->kglhdobj;
  ob->kglobtyp = 19;
  ob->kglobsta = 7;
  const std::string got = dump(hd, 0, 0);
  EXPECT_NE(got.find("type=? flags=EXS[0001]"), std::string::npos) << got;
  EXPECT_NE(got.find("status=? load=0\n"), std::string::npos) << got;
  ob->kglobflg = KGLOB_NEX;
  // The newline in the expected text shows that the line begins with the flags: an object marked
  // NEX prints no type before them.
  EXPECT_NE(dump(hd, 0, 0).find("\n  flags=NEX[0002] pflags="), std::string::npos);
  ob->kglobflg = KGLOB_EXS;
  // The handle value -1 is a marker, not an address, so the dump has to recognise it before
  // reading through it. A null handle prints nothing and raises nothing.
  EXPECT_EQ(dump(reinterpret_cast<kglhd*>(-1), 0, 0), "In-flux value for handle\n");
  EXPECT_EQ(dump(nullptr, 0, 0), "");
  EXPECT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
}

// A cursor's text prints raw, without its last byte and at most 512 bytes.
TEST_F(Dumps, CursorTextIsCutAt512Bytes) {
  // Dropping the last byte comes first, then the cut: 600 leaves 599 and prints 512, 513 leaves
  // exactly 512, 100 leaves 99, and 1 leaves nothing.
  const struct {
    size_t len;
    size_t printed;
  } cases[] = {{600, 512}, {513, 512}, {100, 99}, {1, 0}};
  for (const auto& c : cases) {
    std::string text(c.len, 'x');
    // A repeating alphabet instead of one letter makes a cut at the wrong place visible, since
    // neighbouring bytes differ.
    for (size_t i = 0; i < c.len; i++) text[i] = static_cast<char>('a' + i % 26);
    kglhd* hd = handle(text, 0);
    const std::string got = dump(hd, 0, 0);
    // With "hash=" joined directly to the text, one byte too many or too few breaks the match; for
    // length 1 the expected line is "name=hash=".
    const std::string line = "name=" + text.substr(0, c.printed) + "hash=";
    EXPECT_NE(got.find(line), std::string::npos) << c.len;
  }
}

// Statistics: a cache without gets prints ratios of 0; level 2 prints a
// line for every bucket, empty or not; level 3 dumps the handles.
TEST_F(Dumps, CacheDumpLevels) {
  seen.out.clear();
  EXPECT_EQ(raised([&] { kgldmc(ctx, 0); }), 0);
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(raised([&] { kgldmc(ctx, 1); }), 0);
  // Taken before the test makes its handle, while the counters are still zero. Namespaces 8 to 15
  // have rows too, under the name "?", followed by the sum over all of them.
  EXPECT_EQ(seen.out,
            "\nLIBRARY CACHE STATISTICS:\n"
            "      gets hit ratio       pins hit ratio    reloads   invalids namespace\n"
            "---------- --------- ---------- --------- ---------- ---------- ---------\n"
            "         0 0.0000000          0 0.0000000          0          0 CRSR\n"
            "         0 0.0000000          0 0.0000000          0          0 TABL/PRCD/TYPE\n"
            "         0 0.0000000          0 0.0000000          0          0 BODY/TYBD\n"
            "         0 0.0000000          0 0.0000000          0          0 TRGR\n"
            "         0 0.0000000          0 0.0000000          0          0 INDX\n"
            "         0 0.0000000          0 0.0000000          0          0 CLST\n"
            "         0 0.0000000          0 0.0000000          0          0 OBJE\n"
            "         0 0.0000000          0 0.0000000          0          0 PIPE\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 ?\n"
            "         0 0.0000000          0 0.0000000          0          0 CUMULATIVE\n");
  kglhd* hd = handle("EMP");
  // Set by hand so that the ratio is known whatever making the handle counted: 3 hits in 4 gets
  // print as 0.7500000.
  sg->kglsgsta[1].kglstget = 4;
  sg->kglsgsta[1].kglstght = 3;
  seen.out.clear();
  EXPECT_EQ(raised([&] { kgldmc(ctx, 2); }), 0);
  EXPECT_NE(seen.out.find("         4 0.7500000          0 0.0000000          0          0 TABL/PRCD/TYPE\n"),
            std::string::npos);
  EXPECT_NE(seen.out.find("\nLIBRARY CACHE HASH TABLE: size=251 count=1\n"), std::string::npos);
  // The lines follow the buckets of the page, not the size in the heading: size is 251, yet bucket
  // 255 has its line.
  EXPECT_EQ(lines_starting(seen.out, "BUCKET "), static_cast<size_t>(KGLHT_PERPAGE));
  // An empty bucket ends in a blank and a used one in a star, so this check and the next hold only
  // while the name EMP hashes to neither bucket 0 nor 255.
  EXPECT_NE(seen.out.find("BUCKET    0: \n"), std::string::npos);
  EXPECT_NE(seen.out.find("BUCKET  255: \n"), std::string::npos);
  char busy[32];
  snprintf(busy, sizeof busy, "BUCKET %4lu: *\n", static_cast<unsigned long>(kglhtbkt(sg->kglsghts, hd->kglhdnam->kglnahsh)));
  EXPECT_NE(seen.out.find(busy), std::string::npos);
  seen.out.clear();
  EXPECT_EQ(raised([&] { kgldmc(ctx, 3); }), 0);
  EXPECT_EQ(lines_starting(seen.out, "  LIBRARY OBJECT HANDLE: handle="), 1u);
  EXPECT_NE(seen.out.find("ANONYMOUS LIST:\n"), std::string::npos);
  // The whole-cache latch is given back.
  EXPECT_EQ(kgllatheld(ctx, sg->kglsgnlt), 0);
}

// Shutdown with a handle left prints the level-4 cache dump before 17066.
TEST_F(Dumps, ShutdownWithAHandleLeftDumpsTheCache) {
  kglhd* hd = handle("EMP");
  kgllk* lk = nullptr;
  // The lock keeps the handle in use, so the shutdown finds the cache not empty.
  ASSERT_EQ(lock(hd, 1, &lk), 0);
  kglfal(ctx);
  seen.out.clear();
  EXPECT_EQ(raised([&] { kglshu(ctx); }), KGL_E_NOTEMPTY);
  EXPECT_NE(seen.out.find("LIBRARY CACHE STATISTICS:"), std::string::npos);
  EXPECT_NE(seen.out.find("  LIBRARY OBJECT HANDLE: handle="), std::string::npos);
  EXPECT_NE(seen.out.find("  name=EMP \n"), std::string::npos);
  EXPECT_GE(count("dump"), 1u);
  // The error leaves the shutdown midway, so latches are given back here before the lock is
  // deleted. That the deletion still returns 1 shows the refused shutdown left the lock usable.
  kglfal(ctx);
  EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
}

}  // namespace
