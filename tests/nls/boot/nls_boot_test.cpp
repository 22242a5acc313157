// Booting the object table: from the generated files, from the profile and
// ZEL_NLS33 directories, from the built-in data when no boot file is usable,
// and the shared table's users. Every test that boots the shared table or
// changes the environment runs in a child process.
#include <gtest/gtest.h>
#include <string.h>

#include "nls/charsets/charset_object.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "core/os/installed_home.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlstest;

// Objects of the generated data: the boot image and one entry per file.
size_t generated_count() {
  // Entries are counted the way lxbcount does it, with entry 0 included: three object files plus
  // lx1boot.nlb give 4, the count the built-in image has for its three objects.
  size_t n = 0;
  // The iterator throws when the directory does not exist, so missing generated data shows up as
  // an error and not as a count of 0.
  for (const auto& e : fs::directory_iterator(data_dir(build_home()))) {
    n += e.path().extension() == ".nlb" ? 1 : 0;
  }
  return n;  // lx1boot.nlb stands for entry 0
}

// A null table gives false before the image is read. Count 4 is entry 0 plus the three built-in
// objects; the origin byte 0xFF sets the built-in image apart from a generated one, which holds 0
// there.
bool is_builtin(void** table) {
  return table && lxbcount(lxbimage(table)) == 4 && lxbimage(table)[LXBOOT_OFF_ORIGIN] == 0xFF;
}

// Boots a context and reaches an object that only the data files hold, not
// the built-in data. Runs in the child.
void expect_boot_from_files() {
  lxglo ctx;
  lxinitc(&ctx, nullptr, nullptr, 0);
  CHILD_CHECK(ctx.lxgloerr == LXE_OK);
  // Character set 870 is the proof: the only built-in character set has id 1, so a boot that fell
  // back to the built-in data would return null here.
  const uint8_t* cs = lxhci2h(870, &ctx);
  CHILD_CHECK(cs && lxhh2ci(cs) == 870);
  lxlterm(&ctx);
}

TEST(NlsBoot, EmptyHomeFallsBackToBuiltInData) {
  EXPECT_EXIT(child([] {
                temp_dir home;
                env_guard env(home_only(home.path()));
                lxglo ctx;
                lxinitc(&ctx, nullptr, nullptr, 0);
                // The status reports that no boot file was usable, yet the context still gets a
                // working table. Callers therefore cannot take a status other than LXE_OK to mean
                // that lxgloobl is null.
                CHILD_CHECK(ctx.lxgloerr == LXE_BOOTDATA);
                CHILD_CHECK(is_builtin(ctx.lxgloobl));
                CHILD_CHECK(lxlsaved() == 1);
                // Starts at 1 so that the 0 checked after the first lookup must have been written
                // by lxplget.
                int nf = 1;
                // The lookups return entry numbers, here 1 for the language, 2 for the territory
                // and 3 for the character set. The lengths leave out the terminating NUL, and
                // lower case "american" finds the stored "AMERICAN".
                CHILD_CHECK(lxplget("american", 8, ctx.lxgloobl, &nf) == 1 && nf == 0);
                CHILD_CHECK(lxptget("America", 7, ctx.lxgloobl, 0, &nf) == 2 && nf == 0);
                CHILD_CHECK(lxpcget("US7ASCII", 8, ctx.lxgloobl, 0, &nf) == 3 && nf == 0);
                const uint8_t* cs = lxhci2h(1, &ctx);
                CHILD_CHECK(cs && memcmp(cs, lxbichar, LXBI_CHARSET_SIZE) == 0);
                CHILD_CHECK(lxdgetobj(1, LXOT_LANGUAGE, &ctx) != nullptr);
                CHILD_CHECK(lxhci2h(31, &ctx) == nullptr);
                // Only the built-in objects exist: loading from a file fails.
                CHILD_CHECK(lxdlobj(2, LXOT_TERRITORY, &ctx) == 0 && ctx.lxgloerr == LXE_LOADOBJ);
                // Release also resets the status, which the failed load just above had left at
                // LXE_LOADOBJ.
                CHILD_CHECK(lxlterm(&ctx) == 1 && ctx.lxgloerr == LXE_OK);
                CHILD_CHECK(lxlsaved() == 0);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, GeneratedHomeBootsWithStatusZeroAndLoadsObjects) {
  EXPECT_EXIT(child([] {
                env_guard env(home_only(build_home()));
                lxglo ctx;
                lxinitc(&ctx, nullptr, nullptr, 0);
                CHILD_CHECK(ctx.lxgloerr == LXE_OK);
                CHILD_CHECK(ctx.lxgloobl && lxbcount(lxbimage(ctx.lxgloobl)) == generated_count());
                CHILD_CHECK(lxbimage(ctx.lxgloobl)[LXBOOT_OFF_ORIGIN] == 0);
                // By id, through the context's cache.
                const uint8_t* latin1 = lxhci2h(31, &ctx);
                CHILD_CHECK(latin1 && lxhh2ci(latin1) == 31);
                CHILD_CHECK(latin1 && strcmp(reinterpret_cast<const char*>(latin1 + LXCS_DATA), "WE8ISO8859P1") == 0);
                // By name, with the tables it keeps in separate objects.
                const uint8_t* euc = lxhchtoid("ja16euc", 7, &ctx);
                CHILD_CHECK(euc && lxhh2ci(euc) == 830);
                // 0xA4 0xA2 is the EUC-JP form of hiragana A, U+3042. It is converted to Unicode
                // and back, and the return value 2 is the number of bytes the character takes.
                const uint8_t a[] = {0xA4, 0xA2};
                CHILD_CHECK(euc && lxcsm2u(euc, a, 2) == 0x3042);
                uint8_t out[4] = {};
                CHILD_CHECK(euc && lxcsu2m(euc, out, 0x3042, 2, &ctx) == 2 && out[0] == 0xA4 && out[1] == 0xA2);
                CHILD_CHECK(lxhname2id(LXOBJ_ITEM_CHARSET, "zht32euc", &ctx) == 860);
                CHILD_CHECK(lxdgetobj(1, LXOT_LANGUAGE, &ctx) != nullptr);
                lxlterm(&ctx);
                CHILD_CHECK(lxlsaved() == 0);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, ProfileBootFileIsUsedAndObjectsComeFromTheHome) {
  EXPECT_EXIT(child([] {
                temp_dir home, profile;
                // The copy has to come first: it brings a good lx1boot.nlb with it, which the
                // three-byte file then replaces. The object files stay intact, and the profile
                // directory never gets any, so set 870 can only be loaded from this home.
                copy_data(home.path());
                // The installation boot file is unusable: only the profile
                // boot file can give status 0.
                write_file(data_dir(home.path()) / "lx1boot.nlb", {1, 2, 3});
                fs::copy_file(data_dir(build_home()) / "lx1boot.nlb", profile.path() / "lx2boot.nlb");
                env_guard env({{"TUMBIX_HOME", home.path().string()},
                               {"ZEL_NLS33", std::nullopt},
                               {"ZEL_NLS_PROFILE33", profile.path().string()}});
                expect_boot_from_files();
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, InstalledHomeServesWhenTumbixHomeIsUnset) {
  EXPECT_EXIT(child([] {
                set_installed_home(build_home().c_str());
                // With all three variables unset, the installed home set above is the only place
                // left that can supply the files.
                env_guard env({{"TUMBIX_HOME", std::nullopt},
                               {"ZEL_NLS33", std::nullopt},
                               {"ZEL_NLS_PROFILE33", std::nullopt}});
                expect_boot_from_files();
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, ZelNls33DirectoryTakesPrecedenceOverTheHome) {
  EXPECT_EXIT(child([] {
                // Had this empty home been used, the status would be LXE_BOOTDATA, as in the first
                // test; LXE_OK therefore shows that the ZEL_NLS33 directory was read.
                temp_dir empty_home;
                env_guard env({{"TUMBIX_HOME", empty_home.path().string()},
                               {"ZEL_NLS33", data_dir(build_home()).string()},
                               {"ZEL_NLS_PROFILE33", std::nullopt}});
                lxglo ctx;
                lxinitc(&ctx, nullptr, nullptr, 0);
                CHILD_CHECK(ctx.lxgloerr == LXE_OK);
                CHILD_CHECK(lxhci2h(41, &ctx) != nullptr);
                lxlterm(&ctx);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, SecondContextDoesNotCountAUser) {
  EXPECT_EXIT(child([] {
                env_guard env(home_only(build_home()));
                lxglo first, second;
                lxinitc(&first, nullptr, nullptr, 0);
                lxinitc(&second, nullptr, nullptr, 0);
                CHILD_CHECK(first.lxgloobl == second.lxgloobl);
                // One release takes the user count to 0 although two contexts point at the table.
                // The second context is not touched after this, because the table it points at has
                // lost its last user.
                lxlterm(&first);
                CHILD_CHECK(lxlsaved() == 0);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, EachSharedLxlinitIsPairedWithOneLxlterm) {
  EXPECT_EXIT(child([] {
                env_guard env(home_only(build_home()));
                lxglo ctx;
                lxinitc(&ctx, nullptr, nullptr, 0);
                // 99 is a marker that lxlinit must overwrite.
                uint32_t status = 99;
                // The user count goes from 1 to 2 here. Handing the table to lxinitc below adds no
                // user, so lxlterm on that context pays back this call (2 to 1) and lxlterm on the
                // first context pays back its own boot (1 to 0).
                void** table = lxlinit(nullptr, 1, &status);
                CHILD_CHECK(status == LXE_OK && table == ctx.lxgloobl);
                lxglo other;
                lxinitc(&other, table, nullptr, 0);
                CHILD_CHECK(other.lxgloerr == LXE_OK && other.lxgloobl == table);
                lxlterm(&other);
                CHILD_CHECK(lxlsaved() == 1);
                lxlterm(&ctx);
                CHILD_CHECK(lxlsaved() == 0);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, ForcedReleaseClearsTheSharedTable) {
  EXPECT_EXIT(child([] {
                env_guard env(home_only(build_home()));
                uint32_t status = 99;
                CHILD_CHECK(lxlinit(nullptr, 1, &status) != nullptr);
                CHILD_CHECK(lxlinit(nullptr, 1, &status) != nullptr);
                // Two users are registered at this point, and a single forced call drops both,
                // where lxlterm would have to be called twice.
                CHILD_CHECK(lxlfterm(nullptr) == 1);
                CHILD_CHECK(lxlsaved() == 0);
              }),
              ::testing::ExitedWithCode(0), "");
}

// An allocator that refuses the n-th request and every later one.
struct failing_alloc {
  // Counts refused requests too, so once the limit is reached it stays reached.
  int calls = 0;
  int fail_at = 1;
};

void* refuse(void* ctx, size_t size) {
  auto* f = static_cast<failing_alloc*>(ctx);
  // The counter is raised before the comparison, which makes fail_at count from 1: with fail_at 3,
  // requests 1 and 2 go to lxldalc and the third gets null. lxldalc is handed a null context
  // because ctx belongs to this allocator.
  return ++f->calls >= f->fail_at ? nullptr : lxldalc(nullptr, size);
}

TEST(NlsBoot, RefusedMemoryGivesStatusFiveAndNoTable) {
  EXPECT_EXIT(child([] {
                // Both ways to a table are covered: the generated home boots from files, the empty
                // one falls back to the built-in data. Neither may hide the lack of memory behind
                // LXE_BOOTDATA.
                for (bool empty : {false, true}) {
                  temp_dir home;
                  env_guard env(home_only(empty ? home.path() : build_home()));
                  failing_alloc f;
                  lxlfn rec{};
                  // The allocator is set before lxldini, which leaves filled slots alone and
                  // completes the rest of the record with defaults.
                  rec.lxlfnalc = refuse;
                  rec.lxlfnacx = &f;
                  lxldini(&rec, 0);
                  lxglo ctx;
                  lxinitc(&ctx, nullptr, &rec, 0);
                  CHILD_CHECK(ctx.lxgloerr == LXE_NOMEM);
                  CHILD_CHECK(ctx.lxgloobl == nullptr);
                  CHILD_CHECK(lxlsaved() == 0);
                }
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsBoot, BuiltInTableReleasesWhatItGotWhenMemoryRunsOut) {
  // Five requests: boot image, table and the three objects.
  for (int n = 1; n <= 6; ++n) {
    // With n = 3 the image and the table are granted and the first object is refused. Only n = 6
    // lets all five requests through, so only then is a table expected.
    failing_alloc f{0, n};
    lxlfn rec{};
    rec.lxlfnalc = refuse;
    rec.lxlfnacx = &f;
    lxldini(&rec, 0);
    void** table = lxlinid(&rec);
    EXPECT_EQ(table != nullptr, n == 6) << "failing request " << n;
    if (table) {
      EXPECT_EQ(lxdunld(&rec, table), 0u);
    }
  }
}

int refuse_release(void* ctx, void* p) {
  // The memory really is freed; only the result 0 claims failure. The test can so provoke the
  // error status without leaking.
  lxldfre(ctx, p);
  return 0;
}

TEST(NlsBoot, ReleaseFailureIsStatus24) {
  lxlfn rec{};
  rec.lxlfnfre = refuse_release;
  lxldini(&rec, 0);
  void** table = lxlinid(&rec);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(lxdunld(&rec, table), static_cast<uint32_t>(LXE_UNLOAD));
}

TEST(NlsBoot, LxldiniFillsOnlyEmptySlots) {
  EXPECT_EQ(lxldini(nullptr, 0), &lxldcbk);
  lxlfn rec{};
  rec.lxlfnfre = refuse_release;
  // Any address other than the default would do; it lets the check on lxlfntcx below show that the
  // context was copied along with the free function.
  rec.lxlfnfcx = &rec;
  EXPECT_EQ(lxldini(&rec, 0), &rec);
  EXPECT_EQ(rec.lxlfnalc, lxldalc);
  EXPECT_EQ(rec.lxlfnfre, refuse_release);
  EXPECT_EQ(rec.lxlfnlod, lxldlod);
  EXPECT_EQ(rec.lxlfnunl, lxldunl);
  EXPECT_EQ(rec.lxlfnlbb, lxldlbb);
  // The boot unloader takes the record's own free pair.
  EXPECT_EQ(rec.lxlfnubb, refuse_release);
  EXPECT_EQ(rec.lxlfntcx, &rec);
  EXPECT_EQ(lxldctx[3], &lxldcbk);
  EXPECT_EQ(lxldfcb(&rec), 1);
}

}  // namespace
