// Damaged language-data files written into a temporary home: a refused boot
// file leaves the built-in data in use (status 22); a refused object file
// fails its load (status 23). Nothing is read outside what was read in.
#include <gtest/gtest.h>

#include <functional>

#include "nls/charsets/charset_object.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlstest;
using bytes = std::vector<uint8_t>;

// One way of damaging a boot file: apply edits the bytes in place and may also resize them, and
// the text names the case when it fails.
struct damage {
  const char* what;
  std::function<void(bytes&)> apply;
};

// Neither helper checks bounds, so off + 2 must not pass the end of the bytes; a case that
// shortens the file must not use them afterwards.
void put2(bytes& b, size_t off, unsigned v) { lxwr2(b.data() + off, v); }
unsigned get2(const bytes& b, size_t off) { return lxrd2(b.data() + off); }

// Index of the boot entry of (type, id) in a boot file image.
size_t entry_of(const bytes& boot, unsigned type, unsigned id) {
  // The result is a byte offset, header size plus i times the entry size, to which callers add the
  // field offsets. Entry 0 is not searched.
  for (size_t i = 1; i < get2(boot, LXBOOT_OFF_COUNT); ++i) {
    size_t e = LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * i;
    if (get2(boot, e + LXBENT_OFF_TYPE) == type && get2(boot, e + LXBENT_OFF_ID) == id) return e;
  }
  // Callers use the result unchecked. For an id that the file does not hold, they would change
  // bytes near the start of the header instead of an entry, so the cases must name entries that
  // exist.
  return 0;
}

// Each case breaks one rule of the boot format in an otherwise good file. The loader must report
// LXE_BOOTDATA and still return a usable table over its built-in data.
TEST(NlsMalformed, RefusedBootFilesLeaveTheBuiltInData) {
  const damage cases[] = {
      {"wrong magic", [](bytes& b) { b[0] ^= 0xFF; }},
      {"wrong version", [](bytes& b) { b[LXBOOT_OFF_VERSION] += 1; }},
      {"file shorter than the header", [](bytes& b) { b.resize(30); }},
      {"empty file", [](bytes& b) { b.clear(); }},
      {"image size below the header", [](bytes& b) { put2(b, LXBOOT_OFF_SIZE, 20); }},
      {"file marked as the built-in image", [](bytes& b) { b[LXBOOT_OFF_ORIGIN] = 0xFF; }},
      {"image shorter than its size", [](bytes& b) { b.resize(b.size() - 10); }},
      {"count past the end", [](bytes& b) { put2(b, LXBOOT_OFF_COUNT, 0xFFF0); }},
      {"count zero", [](bytes& b) { put2(b, LXBOOT_OFF_COUNT, 0); }},
      {"first index past the count",
       [](bytes& b) { put2(b, LXBOOT_OFF_FIRST + 12, get2(b, LXBOOT_OFF_COUNT) + 5); }},
      {"ranges out of order", [](bytes& b) { put2(b, LXBOOT_OFF_FIRST + 2, get2(b, LXBOOT_OFF_FIRST + 4) + 1); }},
      {"first territory has id 2", [](bytes& b) { put2(b, entry_of(b, 1, 1) + LXBENT_OFF_ID, 2); }},
      {"ids out of order", [](bytes& b) { put2(b, entry_of(b, 2, 31) + LXBENT_OFF_ID, 900); }},
      {"entry of the wrong type", [](bytes& b) { put2(b, entry_of(b, 2, 36) + LXBENT_OFF_TYPE, 1); }},
      {"name length disagrees", [](bytes& b) { b[entry_of(b, 2, 31) + LXBENT_OFF_NAMELEN] = 3; }},
      {"name without its NUL", [](bytes& b) {
         // The stored length covers 31 bytes and all of them become letters, so no NUL falls
         // within it. The case before changes the length alone.
         size_t e = entry_of(b, 2, 31);
         b[e + LXBENT_OFF_NAMELEN] = 31;
         for (size_t k = 0; k < 31; ++k) b[e + LXBENT_OFF_NAME + k] = 'A';
       }},
  };
  // EXPECT_EXIT runs this in a process of its own, so changes to the environment and to the global
  // lxldcbk do not reach other tests. All cases run in that one child; a failing one is printed
  // and flagged, and the loop goes on.
  EXPECT_EXIT(child([&] {
                for (const damage& d : cases) {
                  temp_dir home;
                  // Every case starts from a fresh copy, so that damage does not add up from one
                  // case to the next.
                  copy_data(home.path());
                  fs::path boot = data_dir(home.path()) / "lx1boot.nlb";
                  bytes b = read_file(boot);
                  d.apply(b);
                  write_file(boot, b);
                  // The environment must point to the temporary home before lxlinit runs, since
                  // that is how the loader comes to the damaged file.
                  env_guard env(home_only(home.path()));
                  uint32_t status = 0;
                  void** table = lxlinit(nullptr, 0, &status);
                  // The count of 4 tells the built-in image from the larger one in the file. The
                  // null check has to come before lxbimage uses the table.
                  if (status != LXE_BOOTDATA || !table || lxbcount(lxbimage(table)) != 4) {
                    std::fprintf(stderr, "case \"%s\": status %u\n", d.what, status);
                    child_failed() = true;
                  }
                  // The table is released in every round, because the next lxlinit in this child
                  // works with the same global record.
                  lxdunld(&lxldcbk, table);
                }
              }),
              ::testing::ExitedWithCode(0), "");
}

// The damaged file need not be the fetched object itself: character set 830 is fetched as type 2,
// but its cases also damage lx5033e.nlb and lx6033e.nlb, whose tables are linked to it. The hex
// digits in a name are the id, 0x33e being 830 and 0x1f being 31.
struct object_damage {
  const char* what;
  const char* file;      // the damaged object file
  unsigned type;         // what is fetched: the object of (type, id)
  unsigned id;
  std::function<void(bytes&)> apply;
};

// Here the boot file stays good, so the start must succeed and the entry must be found. The damage
// may show only when the object is fetched, as a null result with LXE_LOADOBJ.
TEST(NlsMalformed, RefusedObjectFilesFailTheirLoad) {
  const object_damage cases[] = {
      {"truncated object", "lx2001f.nlb", 2, 31, [](bytes& b) { b.resize(b.size() - 1); }},
      {"missing object", "lx2001f.nlb", 2, 31, [](bytes& b) { b.clear(); }},
      {"size field differs", "lx2001f.nlb", 2, 31, [](bytes& b) { put2(b, LXOBJ_OFF_SIZE, 100); }},
      {"wrong magic", "lx2001f.nlb", 2, 31, [](bytes& b) { b[0] = 0; }},
      {"wrong type", "lx2001f.nlb", 2, 31, [](bytes& b) { put2(b, LXOBJ_OFF_TYPE, 1); }},
      {"wrong id", "lx2001f.nlb", 2, 31, [](bytes& b) { put2(b, LXOBJ_OFF_ID, 32); }},
      {"name past the end", "lx2001f.nlb", 2, 31, [](bytes& b) { put2(b, LXCS_OFF_NAMEEND, 0xFFFF); }},
      {"name not terminated", "lx2001f.nlb", 2, 31, [](bytes& b) { b[LXCS_DATA + 12] = 'X'; }},
      {"no width", "lx2001f.nlb", 2, 31, [](bytes& b) { b[LXCS_OFF_MAXW] = 0; }},
      {"link record past the end", "lx2033e.nlb", 2, 830, [](bytes& b) { put2(b, LXCS_OFF_DU2M, 0xFFF0); }},
      {"linked table past the end", "lx6033e.nlb", 2, 830,
       [](bytes& b) { put2(b, LXCS_LINKED_OFF_DATA, 0xFFFF); }},
      {"linked object truncated", "lx5033e.nlb", 2, 830, [](bytes& b) { b.resize(b.size() / 2); }},
      {"linked object missing", "lx6033e.nlb", 2, 830, [](bytes& b) { b.clear(); }},
      {"language text past the end", "lx00001.nlb", 0, 1, [](bytes& b) { put2(b, 0x82, 0x7000); }},
      {"language texts out of order", "lx00001.nlb", 0, 1, [](bytes& b) { put2(b, 0x90, 0); }},
      {"territory name not terminated", "lx10001.nlb", 1, 1, [](bytes& b) {
         // The two bytes at 0xa8 hold the length of the name, which starts at 0xaa. This
         // overwrites the last byte that the length covers, where the NUL should be.
         b[0xaa + get2(b, 0xa8) - 1] = 'X';
       }},
      {"object shorter than a header", "lx10001.nlb", 1, 1, [](bytes& b) { b.resize(40); }},
  };
  EXPECT_EXIT(child([&] {
                for (const object_damage& d : cases) {
                  temp_dir home;
                  copy_data(home.path());
                  fs::path file = data_dir(home.path()) / d.file;
                  bytes b = read_file(file);
                  d.apply(b);
                  // Emptied bytes stand for a missing file here, so the file is removed; the boot
                  // test writes an empty file instead.
                  if (b.empty()) {
                    fs::remove(file);
                  } else {
                    write_file(file, b);
                  }
                  env_guard env(home_only(home.path()));
                  uint32_t status = 0;
                  void** table = lxlinit(nullptr, 0, &status);
                  lxglo ctx;
                  // Each case gets its own context, so an error left by one case cannot pass for
                  // the error of the next.
                  lxinitc(&ctx, table, nullptr, 0);
                  int nf = 0;
                  uint16_t index = lxpe2i(static_cast<uint16_t>(d.id), table, d.type, &nf);
                  const uint8_t* obj = lxdgetobj(index, d.type, &ctx);
                  // All four conditions matter: a failed start or an entry that was not found
                  // would also give no object, but not for the reason under test.
                  if (status != LXE_OK || nf || obj || ctx.lxgloerr != LXE_LOADOBJ) {
                    std::fprintf(stderr, "case \"%s\": boot %u, object %p, status %u\n", d.what, status,
                                 static_cast<const void*>(obj), ctx.lxgloerr);
                    child_failed() = true;
                  }
                  lxdunld(&lxldcbk, table);
                }
              }),
              ::testing::ExitedWithCode(0), "");
}

// The size in a boot entry is not compared with the object file at start, so lxlinit succeeds. The
// mismatch appears when the character set is first loaded.
TEST(NlsMalformed, BootEntryLargerThanItsFileIsAShortRead) {
  EXPECT_EXIT(child([] {
                temp_dir home;
                copy_data(home.path());
                fs::path boot = data_dir(home.path()) / "lx1boot.nlb";
                bytes b = read_file(boot);
                size_t e = entry_of(b, 2, 31);
                // The entry now promises 100 bytes more than lx2001f.nlb holds, so reading that
                // many comes up short and the load must fail.
                put2(b, e + LXBENT_OFF_SIZE, get2(b, e + LXBENT_OFF_SIZE) + 100);
                write_file(boot, b);
                env_guard env(home_only(home.path()));
                uint32_t status = 0;
                void** table = lxlinit(nullptr, 0, &status);
                CHILD_CHECK(status == LXE_OK);
                lxglo ctx;
                lxinitc(&ctx, table, nullptr, 0);
                CHILD_CHECK(lxhci2h(31, &ctx) == nullptr && ctx.lxgloerr == LXE_LOADOBJ);
                lxdunld(&lxldcbk, table);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsMalformed, FailedLoadLeavesTheSlotEmptyForALaterFetch) {
  EXPECT_EXIT(child([] {
                temp_dir home;
                copy_data(home.path());
                fs::path file = data_dir(home.path()) / "lx20029.nlb";
                bytes good = read_file(file);
                // Only the first 100 bytes are written back; the id 0x29 in the file name is the
                // 41 looked up below.
                write_file(file, bytes(good.begin(), good.begin() + 100));
                env_guard env(home_only(home.path()));
                uint32_t status = 0;
                void** table = lxlinit(nullptr, 0, &status);
                lxglo ctx;
                lxinitc(&ctx, table, nullptr, 0);
                int nf = 0;
                uint16_t index = lxpe2i(41, table, LXOT_CHARSET, &nf);
                CHILD_CHECK(lxdgetobj(index, LXOT_CHARSET, &ctx) == nullptr);
                // The slot must stay null after the failure, because a null slot is what makes the
                // next fetch read the file again.
                CHILD_CHECK(table[index] == nullptr);
                write_file(file, good);
                // The error is cleared by hand so that the check below speaks for the second fetch
                // alone.
                ctx.lxgloerr = 0;
                const uint8_t* cs = lxdgetobj(index, LXOT_CHARSET, &ctx);
                CHILD_CHECK(cs && lxhh2ci(cs) == 41 && ctx.lxgloerr == LXE_OK);
                lxdunld(&lxldcbk, table);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(NlsMalformed, CharacterSetWhoseTablesFailedToLinkIsLoadedAgain) {
  EXPECT_EXIT(child([] {
                temp_dir home;
                copy_data(home.path());
                fs::path file = data_dir(home.path()) / "lx6033e.nlb";
                bytes good = read_file(file);
                // The set's own object, lx2033e.nlb, stays readable. Only a table linked to it is
                // missing, so the load fails at the linking step.
                fs::remove(file);
                env_guard env(home_only(home.path()));
                uint32_t status = 0;
                void** table = lxlinit(nullptr, 0, &status);
                lxglo ctx;
                lxinitc(&ctx, table, nullptr, 0);
                int nf = 0;
                uint16_t index = lxpe2i(830, table, LXOT_CHARSET, &nf);
                CHILD_CHECK(lxdgetobj(index, LXOT_CHARSET, &ctx) == nullptr && ctx.lxgloerr == LXE_LOADOBJ);
                CHILD_CHECK(table[index] != nullptr);  // kept, but not linked
                write_file(file, good);
                ctx.lxgloerr = 0;
                // The slot is already filled, so a fetch that trusted a non-null slot would hand
                // out a set without its tables. It has to complete the linking first.
                const uint8_t* cs = lxdgetobj(index, LXOT_CHARSET, &ctx);
                CHILD_CHECK(cs && ctx.lxgloerr == LXE_OK);
                uint8_t out[4] = {};
                // A real conversion shows that the tables are usable and not merely that the fetch
                // returned something: U+4E9C becomes the two bytes B0 A1.
                CHILD_CHECK(cs && lxcsu2m(cs, out, 0x4E9C, 2, &ctx) == 2 && out[0] == 0xB0 && out[1] == 0xA1);
                lxdunld(&lxldcbk, table);
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
