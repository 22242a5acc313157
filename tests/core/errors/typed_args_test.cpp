// Typed argument lists: building, inserting, reading and releasing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "core/errors/typed_args.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/handles/language_handles.h"

namespace {

// Passes a C variadic call on to lwsfdlv as a va_list. The arguments are type codes, each followed
// by what that code needs: a value, an address, or a text and the address of its length. A code of
// 0 ends them. A refused build gives null and leaves the reason in *err.
lwsfdsc *Build(lwsfdenv *env, int32_t *err, ...) {
  va_list ap;
  va_start(ap, err);
  lwsfdsc *list = lwsfdlv(env, err, ap);
  va_end(ap);
  return list;
}

// A list of I/2 int values 100, 101, ...: pairs (lwsftiva, value).
template <size_t... I>
lwsfdsc *BuildInts(lwsfdenv *env, int32_t *err, std::index_sequence<I...>) {
  return Build(env, err,
               (I % 2 == 0 ? static_cast<int>(lwsftiva)
                           : static_cast<int>(I / 2 + 100))...,
               0);
}

// Has no work to do: its address serves as a function pointer value to store in a list.
void NoOp() {}

// Gives each test a fresh environment and error code, and helpers to reach entries by index and to
// release a list with its result checked.
class TypedArgs : public ::testing::Test {
 protected:
  // The second and third members are the language handle and its globalization context. Left null
  // here, a character-counted text is counted in bytes: 3 of "hello" gives "hel".
  lwsfdenv env_{sltsini(), nullptr, nullptr};
  int32_t err_ = LWSFDE_NONE;

  // Switches simulated allocation failures off even when an ASSERT leaves a test early, so that a
  // failure still armed cannot hit the next test.
  void TearDown() override { slwmmfailat(0); }
  // Uses an error code of its own, so err_ keeps what the test's last call left there and an older
  // error cannot spoil this check.
  void Release(lwsfdsc *list) {
    int32_t err = LWSFDE_NONE;
    EXPECT_EQ(lwsfdrm(&env_, list, &err), 0);
    EXPECT_EQ(err, LWSFDE_NONE);
  }
  // Indexes from 0 without a range check; the index equal to the count reaches the end entry. The
  // reference lets a test change an entry in place.
  static lwsfdent &At(lwsfdsc *list, uint32_t i) { return list->ele_lwsfdsc[i]; }
};

// 60 arguments make 30 pairs, the most a list takes. The end entry comes on top of these, so a
// full list's array has 31 entries.
TEST_F(TypedArgs, ThirtyValuesBuildThirtyOneDoNot) {
  lwsfdsc *list = BuildInts(&env_, &err_, std::make_index_sequence<60>{});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lwsfdcnt(list), 30u);
  EXPECT_EQ(At(list, 0).val_lwsfdent.sb4, 100);
  EXPECT_EQ(At(list, 29).val_lwsfdent.sb4, 129);
  EXPECT_EQ(At(list, 30).typ_lwsfdent, static_cast<lwsfty>(lwsftend));
  EXPECT_EQ(list->next_lwsfdsc, nullptr);
  EXPECT_EQ(list->prev_lwsfdsc, nullptr);
  EXPECT_EQ(list->mx_lwsfdsc.mutex_sltsmx, 0u);
  EXPECT_EQ(err_, LWSFDE_NONE);
  Release(list);

  // 62 arguments make 31 pairs, one too many. The build gives no list at all, not one cut to 30,
  // so there is nothing to release.
  EXPECT_EQ(BuildInts(&env_, &err_, std::make_index_sequence<62>{}), nullptr);
  EXPECT_EQ(err_, LWSFDE_FULL);
}

TEST_F(TypedArgs, InsertIntoAFullListFailsAndKeepsIt) {
  lwsfdsc *list = Build(&env_, &err_, lwsfttxp, "kept", 0);
  ASSERT_NE(list, nullptr);
  // Position -1 appends. With the text at index 0, value i lands at index i + 1, so the last one,
  // 28, sits at index 29 and the list is full.
  for (int i = 0; i < 29; ++i) {
    ASSERT_EQ(lwsfdi(&env_, list, -1, &err_, lwsftiva, i), list);
  }
  ASSERT_EQ(lwsfdcnt(list), 30u);
  // A successful insert allocates a new array, so the unchanged address shows that the refused one
  // did not replace it.
  lwsfdent *before = list->ele_lwsfdsc;
  EXPECT_EQ(lwsfdi(&env_, list, 1, &err_, lwsfttxp, "extra"), nullptr);
  EXPECT_EQ(err_, LWSFDE_FULL);
  EXPECT_EQ(list->ele_lwsfdsc, before);
  EXPECT_EQ(lwsfdcnt(list), 30u);
  EXPECT_STREQ(At(list, 0).val_lwsfdent.txt, "kept");
  EXPECT_EQ(At(list, 29).val_lwsfdent.sb4, 28);
  Release(list);
}

// Positions count from 1 and name the place the new entry takes: 2 in {1, 2} gives {1, 99, 2}. 0
// acts like 1, while -1 or a position past the end appends.
TEST_F(TypedArgs, InsertPositions) {
  struct Case {
    int32_t pos;
    uint32_t start;   // entries before the insert (values 1..start)
    uint32_t landed;  // index the new entry takes
  };
  const Case cases[] = {
      {-1, 0, 0}, {0, 0, 0}, {7, 0, 0},  // an empty list takes it first
      {0, 2, 0}, {1, 2, 0}, {2, 2, 1},  {-1, 2, 2},
      {3, 2, 2}, {5, 2, 2},  // past the end: appended as the third
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " start " << c.start);
    lwsfdsc *list = c.start == 0 ? Build(&env_, &err_, 0)
                                 : Build(&env_, &err_, lwsftiva, 1, lwsftiva, 2, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(lwsfdi(&env_, list, c.pos, &err_, lwsftiva, 99), list);
    ASSERT_EQ(lwsfdcnt(list), c.start + 1);
    // Advances on old entries alone, so the loop also proves that they keep their order around the
    // new one.
    int expect_next = 1;
    for (uint32_t i = 0; i <= c.start; ++i) {
      if (i == c.landed) {
        EXPECT_EQ(At(list, i).val_lwsfdent.sb4, 99);
      } else {
        EXPECT_EQ(At(list, i).val_lwsfdent.sb4, expect_next++);
      }
    }
    // The end entry has to move up by one with the insert, or readers would lose the last value.
    EXPECT_EQ(At(list, c.start + 1).typ_lwsfdent, static_cast<lwsfty>(lwsftend));
    Release(list);
  }
}

TEST_F(TypedArgs, InsertRejections) {
  lwsfdsc *list = Build(&env_, &err_, lwsftiva, 1, 0);
  ASSERT_NE(list, nullptr);
  // -1 is the one negative position with a meaning, so -2 is the nearest one to be refused.
  EXPECT_EQ(lwsfdi(&env_, list, -2, &err_, lwsftiva, 5), nullptr);
  EXPECT_EQ(err_, LWSFDE_BADPOS);
  EXPECT_EQ(lwsfdi(&env_, nullptr, 1, &err_, lwsftiva, 5), nullptr);
  EXPECT_EQ(err_, LWSFDE_NOLIST);
  EXPECT_EQ(lwsfdi(&env_, list, 1, &err_, lwsftend), nullptr);
  EXPECT_EQ(err_, LWSFDE_INSEND);
  EXPECT_EQ(lwsfdi(&env_, list, 1, &err_, lwsftcfp, 5), nullptr);
  EXPECT_EQ(err_, LWSFDE_BADTYPE);
  // One count check covers all four refusals above: none of them may have added an entry.
  EXPECT_EQ(lwsfdcnt(list), 1u);
  Release(list);
}

TEST_F(TypedArgs, CopiedTextsAndByteStrings) {
  char text[] = "hello";
  const char two[] = "ab";
  // Lengths go in by address, and their signedness follows the code: a signed length can be
  // negative and is then refused, as the loop at the end shows.
  int32_t five = 5, zero_s = 0, neg = -1;
  uint32_t zero_u = 0, three = 3, eight = 8;
  const char with_nul[] = "xy\0zz";
  lwsfdsc *list = Build(&env_, &err_,
                        lwsfttxp, text,                 // 0
                        lwsftbtl, two, &five,           // 1: 2 bytes, no NUL
                        lwsftbbl, two, &zero_s,         // 2: empty, NUL
                        lwsftbfl, two, &zero_u,         // 3: null value
                        lwsftbfl, with_nul, &three,     // 4: "xy\0" copied whole
                        lwsfttxl, with_nul, &eight,     // 5: cut at the NUL
                        lwsfttxl, two, &zero_u,         // 6: null value
                        lwsftbbd, text, &three,         // 7: "hel", no NUL
                        lwsfttdp, text, &three,         // 8: 3 characters
                        0);
  ASSERT_NE(list, nullptr);
  std::strcpy(text, "HELLO");  // the list keeps its own copies
  EXPECT_STREQ(At(list, 0).val_lwsfdent.txt, "hello");
  // The length of a lwsfttxp text includes its NUL, 5 + 1 = 6. The counted forms below leave out
  // the NUL they add.
  EXPECT_EQ(At(list, 0).len_lwsfdent, 6u);
  // The length given was 5, but the copy stops at the source's NUL after 2 bytes. No NUL is added,
  // hence memcmp and not a string compare.
  EXPECT_EQ(At(list, 1).len_lwsfdent, 2u);
  EXPECT_EQ(std::memcmp(At(list, 1).val_lwsfdent.txt, "ab", 2), 0);
  EXPECT_EQ(At(list, 2).len_lwsfdent, 0u);
  // Length 0 has two outcomes: lwsftbbl stores an empty string, while lwsftbfl and lwsfttxl store
  // a null pointer.
  ASSERT_NE(At(list, 2).val_lwsfdent.txt, nullptr);
  EXPECT_EQ(At(list, 2).val_lwsfdent.txt[0], '\0');
  EXPECT_EQ(At(list, 3).val_lwsfdent.ptr, nullptr);
  EXPECT_EQ(At(list, 3).len_lwsfdent, 0u);
  EXPECT_EQ(At(list, 4).len_lwsfdent, 3u);
  // Compares 4 bytes: the three copied, whose last is itself a NUL, and the NUL added behind them.
  EXPECT_EQ(std::memcmp(At(list, 4).val_lwsfdent.txt, "xy\0", 4), 0);
  EXPECT_EQ(At(list, 5).len_lwsfdent, 2u);
  EXPECT_STREQ(At(list, 5).val_lwsfdent.txt, "xy");
  EXPECT_EQ(At(list, 6).val_lwsfdent.ptr, nullptr);
  EXPECT_EQ(At(list, 7).len_lwsfdent, 3u);
  EXPECT_EQ(std::memcmp(At(list, 7).val_lwsfdent.txt, "hel", 3), 0);
  EXPECT_EQ(At(list, 8).len_lwsfdent, 3u);
  EXPECT_STREQ(At(list, 8).val_lwsfdent.txt, "hel");
  Release(list);

  for (lwsfty code : {lwsftbbl, lwsftbtl, lwsftbbd}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Build(&env_, &err_, lwsftiva, 1, code, two, &neg, 0), nullptr);
    EXPECT_EQ(err_, LWSFDE_NEGLEN);
  }
}

// Texts of code 31 are copied character by character in the set of the
// environment's language handle.
TEST_F(TypedArgs, CharacterCountedTextsCopyWholeCharacters) {
  uint32_t status = 99;
  void **table = lxlinit(nullptr, 0, &status);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK)) << "generated language data";
  lxglo glo{};
  lxinitc(&glo, table, nullptr, 0);
  const uint8_t so = 0x0E, si = 0x0F;
  // Three characters in seven bytes: shift-out, two double-byte characters, shift-in, then a
  // single-byte 'A'.
  const std::string dbcs_text = {static_cast<char>(so), 0x44, static_cast<char>(0x81), 0x44,
                                 static_cast<char>(0x82), static_cast<char>(si), 'A'};
  struct Case {
    const char *lang;
    std::string text;
    uint32_t count;
    std::string copy;
  };
  // Counts are characters, not bytes: 2 takes 3 bytes of "\xC3\xA9xyz" and 6 bytes of the
  // three-byte characters.
  const Case cases[] = {
      {".UTF8", "\xC3\xA9x", 2, "\xC3\xA9x"},
      {".UTF8", "\xC3\xA9xyz", 2, "\xC3\xA9x"},
      {".UTF8", "\xE6\xBC\xA2\xE5\xAD\x97!", 2, "\xE6\xBC\xA2\xE5\xAD\x97"},
      {".UTF8", "ab", 5, "ab"},  // the text ends first
      {".JA16EUC", "\x8F\xB0\xA1\xA4\xA2z", 2, "\x8F\xB0\xA1\xA4\xA2"},
      // A copy that ends in multi-byte mode is closed with shift-in.
      {".JA16DBCS", dbcs_text, 1, {static_cast<char>(so), 0x44, static_cast<char>(0x81), static_cast<char>(si)}},
      {".JA16DBCS", dbcs_text, 3, dbcs_text},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lang << " count " << c.count);
    lxhnd h{};
    ASSERT_NE(lxhlntoid(c.lang, std::strlen(c.lang), &h, &glo), nullptr);
    lwsfdenv env{sltsini(), &h, &glo};
    lwsfdsc *list = Build(&env, &err_, lwsfttdp, c.text.c_str(), &c.count, 0);
    ASSERT_NE(list, nullptr);
    // The entry keeps the count asked for, not the size of the copy: "ab" with count 5 still
    // records 5.
    EXPECT_EQ(At(list, 0).len_lwsfdent, c.count);
    EXPECT_EQ(std::string(At(list, 0).val_lwsfdent.txt), c.copy);
    EXPECT_EQ(lwsfdrm(&env, list, &err_), 0);
  }
  // Room for a count beyond what a cursor can address is refused.
  lxhnd h{};
  ASSERT_NE(lxhlntoid(".UTF8", 5, &h, &glo), nullptr);
  lwsfdenv env{sltsini(), &h, &glo};
  const uint32_t huge = UINT32_MAX;
  EXPECT_EQ(Build(&env, &err_, lwsfttdp, "ab", &huge, 0), nullptr);
  EXPECT_EQ(err_, LWSFDE_NOMEM);
  // The language data goes last, since the handles and environments above were made from it.
  EXPECT_EQ(lxdunld(&lxldcbk, table), 0u);
}

TEST_F(TypedArgs, ValuesGivenByAddressAreReadAtBuildTime) {
  uint8_t ub1 = 0xFF;
  int8_t sb1 = -1;
  uint16_t ub2 = 0xFFFE;
  int16_t sb2 = -2;
  uint32_t ub4 = 0x80000001u;
  int32_t sb4 = -300;
  float f = 1.5f;
  double d = -2.25;
  char c = 'Z';
  // Has bits set above the low 32, so the full value and the 9 that lwsfdval returns can be told
  // apart.
  int64_t sb8 = (int64_t{7} << 40) | 9;
  // Codes up to lwsfteb1 take an address and the list stores what is found there; lwsftfva and
  // lwsftiva take the value itself. A float needs the address form to stay a float, as a variadic
  // call would widen it to double.
  lwsfdsc *list = Build(&env_, &err_, lwsftub1, &ub1, lwsftsb1, &sb1,
                        lwsftub2, &ub2, lwsftsb2, &sb2, lwsftub4, &ub4,
                        lwsftsb4, &sb4, lwsftftp, &f, lwsftdbp, &d,
                        lwsfttxt, &c, lwsftsb8, &sb8, lwsfteb1, &ub1,
                        lwsftfva, 3.5, lwsftiva, -7, 0);
  ASSERT_NE(list, nullptr);
  ub1 = 0;  // later changes do not reach the list
  f = 0;
  struct Expect {
    lwsfty type;
    int32_t val;  // lwsfdval
  };
  // The stored type can differ from the code given: lwsftftp becomes lwsftflt and lwsftdbp becomes
  // lwsftdbl. lwsfdval gives 0 for reals and the low four bytes of wider integers. The same byte
  // 0xFF reads as 255 under lwsftub1 and -1 under lwsfteb1.
  const Expect expect[] = {
      {lwsftub1, 255}, {lwsftsb1, -1}, {lwsftub2, 0xFFFE}, {lwsftsb2, -2},
      {lwsftub4, static_cast<int32_t>(0x80000001u)}, {lwsftsb4, -300},
      {lwsftflt, 0}, {lwsftdbl, 0}, {lwsfttxt, 'Z'}, {lwsftsb8, 9},
      {lwsfteb1, -1}, {lwsftfva, 0}, {lwsftiva, -7},
  };
  for (uint32_t i = 0; i < sizeof expect / sizeof expect[0]; ++i) {
    SCOPED_TRACE(i);
    void *val = nullptr;
    uint32_t *len = nullptr;
    // lwsfdg counts entries from 0 and lwsfdval from 1, hence i here and i + 1 below. The pointers
    // handed out lead into the list itself, so they must not be used after its release.
    EXPECT_EQ(lwsfdg(list, i, &val, &len, &err_), expect[i].type);
    EXPECT_EQ(val, &At(list, i).val_lwsfdent);
    EXPECT_EQ(len, &At(list, i).len_lwsfdent);
    EXPECT_EQ(lwsfdval(list->ele_lwsfdsc, i + 1, &err_), expect[i].val);
  }
  EXPECT_EQ(At(list, 6).val_lwsfdent.flt, 1.5f);
  EXPECT_EQ(At(list, 7).val_lwsfdent.dbl, -2.25);
  EXPECT_EQ(At(list, 9).val_lwsfdent.sb8, sb8);
  EXPECT_EQ(At(list, 11).val_lwsfdent.dbl, 3.5);
  EXPECT_EQ(err_, LWSFDE_NONE);
  Release(list);
}

TEST_F(TypedArgs, PointersAndSizesKeepTheirFullWidth) {
  // Stored and compared but never dereferenced. Its upper half is not zero, so cutting it to four
  // bytes would show.
  void *high = reinterpret_cast<void *>(uintptr_t{0x7FEDCBA987654320});
  size_t big = (size_t{1} << 40) + 17;
  lwsfdsc *list = Build(&env_, &err_, lwsftdvo, high, lwsftszt, &big,
                        lwsftfup, &NoOp, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(At(list, 0).val_lwsfdent.ptr, high);
  EXPECT_EQ(At(list, 1).val_lwsfdent.szt, big);
  EXPECT_EQ(lwsfdval(list->ele_lwsfdsc, 2, &err_), 17);  // low four bytes
  EXPECT_EQ(At(list, 2).val_lwsfdent.fup, &NoOp);
  // A function pointer entry hands out neither value nor length.
  void *val = &big;
  uint32_t *len = &At(list, 0).len_lwsfdent;
  EXPECT_EQ(lwsfdg(list, 2, &val, &len, &err_), static_cast<lwsfty>(lwsftfup));
  EXPECT_EQ(val, nullptr);
  EXPECT_EQ(len, nullptr);
  Release(list);
}

TEST_F(TypedArgs, CodesThatAreNotAcceptedGiveNoList) {
  int32_t v = 1;
  for (lwsfty code : {16u, 18u, 19u, 21u, 24u, 26u, 29u, 34u, 38u, 41u, 200u}) {
    SCOPED_TRACE(code);
    // Reset on each round, so that every code has to report the error itself.
    err_ = LWSFDE_NONE;
    // A copied text before the bad code must be released again (leak check).
    EXPECT_EQ(Build(&env_, &err_, lwsfttxp, "copy", code, &v, 0), nullptr);
    EXPECT_EQ(err_, LWSFDE_BADTYPE);
  }
}

TEST_F(TypedArgs, ReadingOutsideTheList) {
  lwsfdsc *list = Build(&env_, &err_, lwsftiva, 4, 0);
  ASSERT_NE(list, nullptr);
  void *val = &err_;
  uint32_t *len = nullptr;
  // With one value, index 1 is the end entry. lwsfdg treats it as out of range and sets val to
  // null, which is why val starts non-null.
  EXPECT_EQ(lwsfdg(list, 1, &val, &len, &err_), static_cast<lwsfty>(lwsftunk));
  EXPECT_EQ(err_, LWSFDE_RANGE);
  EXPECT_EQ(val, nullptr);
  err_ = LWSFDE_NONE;
  EXPECT_EQ(lwsfdval(list->ele_lwsfdsc, 0, &err_), 0);
  EXPECT_EQ(err_, LWSFDE_INDEX0);
  err_ = LWSFDE_NONE;
  EXPECT_EQ(lwsfdval(list->ele_lwsfdsc, 2, &err_), 0);  // past the end entry
  EXPECT_EQ(err_, LWSFDE_RANGE);
  EXPECT_EQ(lwsfdcnt(nullptr), 0u);
  Release(list);
}

TEST_F(TypedArgs, ReaderGuardAndRelease) {
  lwsfdsc *list = Build(&env_, &err_, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lwsfdcnt(list), 0u);
  // Taking and releasing the guard both return the address of the list's own mutex, whose word
  // goes from 0 to 1 and back.
  EXPECT_EQ(lwsfdal(env_.ctx_lwsfdenv, list, nullptr), &list->mx_lwsfdsc);
  EXPECT_EQ(list->mx_lwsfdsc.mutex_sltsmx, 1u);
  EXPECT_EQ(list->mx_lwsfdsc.ivChk_sltsmx, nullptr);
  EXPECT_EQ(lwsfdrl(env_.ctx_lwsfdenv, list, nullptr), &list->mx_lwsfdsc);
  EXPECT_EQ(list->mx_lwsfdsc.mutex_sltsmx, 0u);
  Release(list);
  EXPECT_EQ(lwsfdrm(&env_, nullptr, &err_), -17);
  EXPECT_EQ(err_, LWSFDE_NOLIST);
}

TEST_F(TypedArgs, ReleaseStopsOnAnEntryThatCannotBeInAList) {
  lwsfdsc *list = Build(&env_, &err_, lwsftiva, 1, lwsftiva, 2, 0);
  ASSERT_NE(list, nullptr);
  // Building and inserting both refuse this code, so the entry is changed by hand to bring release
  // into this state.
  At(list, 0).typ_lwsfdent = lwsftcfp;
  EXPECT_EQ(lwsfdrm(&env_, list, &err_), -17);
  EXPECT_EQ(err_, LWSFDE_BADTYPE);
  // With the type restored, the second release must succeed, so the refused one may not have freed
  // the list or its array.
  At(list, 0).typ_lwsfdent = lwsftiva;
  Release(list);
}

TEST_F(TypedArgs, MemoryFailuresLeaveNothingBehind) {
  // n-th allocation of a build with two copied texts: 1 and 2 the copies,
  // 3 the list record, 4 the array.
  for (uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    err_ = LWSFDE_NONE;
    // Armed anew on each round, so n counts from this build's first allocation. At n = 4 both
    // copies and the list record already exist and must be given back, as the caller gets just
    // null.
    slwmmfailat(n);
    EXPECT_EQ(Build(&env_, &err_, lwsfttxp, "one", lwsfttxp, "two", 0), nullptr);
    EXPECT_EQ(err_, LWSFDE_NOMEM);
  }
  slwmmfailat(0);
  lwsfdsc *list = Build(&env_, &err_, lwsfttxp, "one", 0);
  ASSERT_NE(list, nullptr);
  for (uint32_t n = 1; n <= 2; ++n) {  // the copy, then the new array
    SCOPED_TRACE(n);
    slwmmfailat(n);
    // Unlike a failed build, a failed insert leaves the caller a valid list with its one old
    // entry, whichever of the two allocations fails.
    EXPECT_EQ(lwsfdi(&env_, list, -1, &err_, lwsfttxp, "two"), nullptr);
    EXPECT_EQ(err_, LWSFDE_NOMEM);
    EXPECT_EQ(lwsfdcnt(list), 1u);
  }
  slwmmfailat(0);
  Release(list);
}

}  // namespace
