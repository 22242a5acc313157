/*
 * Checks how the object layer's variable-length values, locators and dates are sized, copied,
 * refused and printed. The fixture supplies the context that the calls run on. Heap values are
 * reached through a pointer passed by address or handed back by a resize, because a call may
 * allocate or move the chunk, and the tests release what they took before they end. Calls expected
 * to raise run inside protect, which returns the error number, and the old value is then often
 * compared to show that a refusal changed nothing. Locators are mostly built byte by byte, so the
 * expected results rest on fixed offsets and big-endian fields.
 */
#include <string.h>

#include <string>
#include <vector>

#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;
using Bytes = std::vector<uint8_t>;

using objtest::bytes_of;
// ---------------------------------------------------------------------------
// Strings, raws and canonical raws.

TEST_F(ObjectEnv, StringAssignSizesExactlyThenReuses) {
  kolvstr* s = nullptr;
  kolvats(ctx, "abc", 3, KOHD_DEFAULT, &s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->len_kolvstr, 3u);
  EXPECT_STREQ(s->data_kolvstr, "abc");
  const size_t room = kohlnm(ctx, s, nullptr, nullptr);
  EXPECT_GE(room, 8u) << "length word, three letters and the zero";
  // A shorter text fits the chunk when it leaves the 9 bytes of slack.
  kolvstr* before = s;
  kolvats(ctx, "", 0, KOHD_DEFAULT, &s);
  EXPECT_EQ(s, before) << "an empty text keeps the memory";
  EXPECT_EQ(s->len_kolvstr, 0u);
  EXPECT_STREQ(s->data_kolvstr, "");
  // Null source: as an empty text; null target stays null.
  kolvstr* none = nullptr;
  kolvass(ctx, nullptr, KOHD_DEFAULT, &none);
  kolvats(ctx, "", 0, KOHD_DEFAULT, &none);
  EXPECT_EQ(none, nullptr);
  // Assigning a string copies its text; assigning to itself keeps it.
  kolvats(ctx, "hello world", 11, KOHD_DEFAULT, &s);
  // The target is null here, so this call has to allocate; the string it makes is separate from s,
  // and both are released below.
  kolvass(ctx, s, KOHD_DEFAULT, &none);
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->data_kolvstr, "hello world");
  // Source and target are the same chunk, so the text must survive whatever the assign does to its
  // target.
  kolvass(ctx, none, KOHD_DEFAULT, &none);
  EXPECT_STREQ(none->data_kolvstr, "hello world");
  // Resizing to 0 gives null back and is how these tests let go of a value; the old pointer is not
  // used afterwards.
  EXPECT_EQ(kolvrsz(ctx, 0, KOHD_DEFAULT, s), nullptr);
  EXPECT_EQ(kolvrsz(ctx, 0, KOHD_DEFAULT, none), nullptr);
}

TEST_F(ObjectEnv, StringResize) {
  kolvstr* s = nullptr;
  kolvats(ctx, "abcdef", 6, KOHD_DEFAULT, &s);
  // The result has to be stored back, since growing may move the chunk. The old text is not
  // carried over: the string comes back empty and terminated.
  s = kolvrsz(ctx, 100, KOHD_DEFAULT, s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->len_kolvstr, 0u);
  EXPECT_EQ(s->data_kolvstr[0], '\0');
  // 104 is the four-byte length word plus the 100 bytes asked for.
  EXPECT_GE(kohlnm(ctx, s, nullptr, nullptr), 104u);
  // Too large: 22140 with the size and the limit, the string unchanged.
  kolvats(ctx, "kept", 4, KOHD_DEFAULT, &s);
  // The request is one more than the limit: 0x7ffffffc is reported as the argument and 0x7ffffffb
  // as the code. The raise leaves the lambda before anything is returned, so s still names the old
  // chunk.
  EXPECT_EQ(protect(ctx, [&] { kolvrsz(ctx, 0x7ffffffc, KOHD_DEFAULT, s); }), KOL_E_TOOLONG);
  EXPECT_EQ(objtest::last_argument(), 0x7ffffffcu);
  EXPECT_EQ(objtest::last_code(), 0x7ffffffbu);
  EXPECT_STREQ(s->data_kolvstr, "kept");
  // An assign length that would wrap the chunk size is refused the same way.
  EXPECT_EQ(protect(ctx, [&] { kolvats(ctx, "x", 0xfffffffeu, KOHD_DEFAULT, &s); }), KOL_E_TOOLONG);
  EXPECT_STREQ(s->data_kolvstr, "kept");
  EXPECT_EQ(kolvrsz(ctx, 0, KOHD_DEFAULT, s), nullptr);
}

TEST_F(ObjectEnv, RawsHaveNoTerminator) {
  kolraw* r = nullptr;
  const uint8_t three[3] = {1, 2, 3};
  kolwabr(ctx, three, 3, KOHD_DEFAULT, &r);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->len_kolraw, 3u);
  EXPECT_EQ(bytes_of(r->data_kolraw, 3), Bytes({1, 2, 3}));
  // Four bytes of length and three of data; unlike a string, no byte is added for a terminator.
  EXPECT_GE(kohlnm(ctx, r, nullptr, nullptr), 7u);
  kolraw* before = r;
  // A null source with length 0 empties the raw and keeps its chunk.
  kolwabr(ctx, nullptr, 0, KOHD_DEFAULT, &r);
  EXPECT_EQ(r, before);
  EXPECT_EQ(r->len_kolraw, 0u);
  r = kolwrsz(ctx, 50, KOHD_DEFAULT, r);
  EXPECT_EQ(r->len_kolraw, 0u);
  EXPECT_GE(kohlnm(ctx, r, nullptr, nullptr), 54u);
  EXPECT_EQ(protect(ctx, [&] { kolwrsz(ctx, 0x80000000u, KOHD_DEFAULT, r); }), KOL_E_TOOLONG);
  EXPECT_EQ(kolwrsz(ctx, 0, KOHD_DEFAULT, r), nullptr);
}

TEST_F(ObjectEnv, CanonicalRawIsBigEndian) {
  kolorw* c = nullptr;
  const uint8_t three[3] = {1, 2, 3};
  koloabr(ctx, three, 3, KOHD_DEFAULT, &c);
  ASSERT_NE(c, nullptr);
  // The length word is compared as raw bytes from the start of the value, so 3 must be stored as
  // 0, 0, 0, 3 whatever the byte order of the machine.
  EXPECT_EQ(bytes_of(c, 7), Bytes({0, 0, 0, 3, 1, 2, 3}));
  EXPECT_EQ(kologsz(c), 3u);
  kolorw* copy = nullptr;
  koloarr(ctx, c, KOHD_DEFAULT, &copy);
  EXPECT_EQ(bytes_of(copy, 7), Bytes({0, 0, 0, 3, 1, 2, 3}));
  // A null source empties an existing target instead of leaving the old three bytes in place.
  koloarr(ctx, nullptr, KOHD_DEFAULT, &copy);
  EXPECT_EQ(kologsz(copy), 0u);
  c = kolorsz(ctx, 300, KOHD_DEFAULT, c);
  EXPECT_EQ(kologsz(c), 0u);
  EXPECT_GE(kohlnm(ctx, c, nullptr, nullptr), 304u);
  EXPECT_EQ(kolorsz(ctx, 0, KOHD_DEFAULT, c), nullptr);
  EXPECT_EQ(kolorsz(ctx, 0, KOHD_DEFAULT, copy), nullptr);
}

// ---------------------------------------------------------------------------
// Locators.

// An initialised internal locator of the given kind bits (size 86).
Bytes internal_locator(uint8_t kind, uint8_t flags2 = KOLL_F2_INIT) {
  Bytes loc(KOLL_LOB_SIZE, 0);
  // Bytes 0 and 1 hold the big-endian length without themselves: 86 - 2 = 84 fits the low byte, so
  // byte 0 stays zero.
  loc[1] = KOLL_LOB_SIZE - 2;
  loc[4] = kind;
  loc[5] = flags2;
  return loc;
}

TEST_F(ObjectEnv, LocatorSizes) {
  Bytes zero(KOLL_FILE_SIZE, 0);
  // A zero length field means size 0, not 0 + 2.
  EXPECT_EQ(kollgsz(zero.data()), 0u);
  EXPECT_EQ(kollasiz(zero.data()), 0u);
  Bytes lob = internal_locator(KOLL_F1_CLOB);
  EXPECT_EQ(kollgsz(lob.data()), 86u);
  EXPECT_EQ(kollasiz(lob.data()), 86u);
  // A fresh file descriptor's locator: length field 528, flags zero.
  Bytes fresh(KOLL_FILE_SIZE, 0);
  // 528 is 0x0210, stored as 2 and 16; the two bytes of the field itself bring the size to 530.
  fresh[0] = 528 >> 8;
  fresh[1] = 528 & 0xff;
  EXPECT_EQ(kollgsz(fresh.data()), 530u);
  EXPECT_EQ(kollasiz(fresh.data()), 530u);
  kollloc* a = kollalo(ctx, 86, KOHD_DEFAULT);
  EXPECT_EQ(kollgsz(a), 86u);
  kollfre(ctx, a);
}

TEST_F(ObjectEnv, LocatorAssignKeepsKinds) {
  Bytes lob = internal_locator(KOLL_F1_BLOB);
  // Marks the last of the 86 bytes, so that a copy or comparison stopping short would show.
  lob[85] = 0x77;
  kollloc* dst = nullptr;
  kollasg(ctx, lob.data(), KOHD_DEFAULT, &dst);
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(bytes_of(dst, 86), lob);
  EXPECT_EQ(kollequ(dst, lob.data()), 1);
  EXPECT_EQ(kollequ(dst, dst), 1);
  lob[85] = 0x78;
  EXPECT_EQ(kollequ(dst, lob.data()), 0) << "the last byte counts";
  // An internal locator into a file locator: 22275, nothing changed.
  kollloc* file = nullptr;
  kollsnm(ctx, &file, "DIR", 3, "a.txt", 5);
  const Bytes before = bytes_of(file, KOLL_FILE_SIZE);
  EXPECT_EQ(protect(ctx, [&] { kollasg(ctx, lob.data(), KOHD_DEFAULT, &file); }), KOL_E_LOCKIND);
  EXPECT_EQ(bytes_of(file, KOLL_FILE_SIZE), before);
  EXPECT_EQ(kollequ(file, dst), 0);
  // A locator whose length reaches past its kind's capacity is refused.
  Bytes bad = internal_locator(KOLL_F1_BLOB);
  bad[0] = 0x01;  // 256 + 84 bytes claimed by an 86-byte kind
  // The check has to precede the copy: the field claims 340 + 2 = 342 bytes, while the source
  // buffer holds 86.
  EXPECT_EQ(protect(ctx, [&] { kollasg(ctx, bad.data(), KOHD_DEFAULT, &dst); }), KOL_E_LOCKIND);
  kollloc* none = nullptr;
  EXPECT_EQ(protect(ctx, [&] { kollasg(ctx, bad.data(), KOHD_DEFAULT, &none); }), KOL_E_LOCKIND);
  EXPECT_EQ(none, nullptr);
  kollfre(ctx, dst);
  kollfre(ctx, file);
}

TEST_F(ObjectEnv, LocatorResizeNeverShrinks) {
  kollloc* loc = kollrsz(ctx, 86, KOHD_DEFAULT, nullptr);
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(kollgsz(loc), 86u);
  // A nonzero byte, so that the clearing done by the next resize can be seen.
  loc[40] = 9;
  // 20 is below the 86 already there, so the same chunk comes back, emptied but with its full size
  // stated.
  kollloc* same = kollrsz(ctx, 20, KOHD_DEFAULT, loc);
  EXPECT_EQ(same, loc);
  EXPECT_EQ(kollgsz(loc), 86u) << "the old size minus 2 in the length field";
  EXPECT_EQ(loc[40], 0) << "cleared";
  EXPECT_EQ(kollrsz(ctx, 0, KOHD_DEFAULT, loc), nullptr);
}

TEST_F(ObjectEnv, FileNamesSetAndRead) {
  kollloc* loc = nullptr;
  kollsnm(ctx, &loc, "DIR", 3, "a.txt", 5);
  ASSERT_NE(loc, nullptr);
  // The length 26 is 28 - 2. After 16 header bytes come the alias length and alias, then the name
  // length and name, both lengths two bytes big-endian: 16 + 2 + 3 + 2 + 5 = 28.
  const Bytes want = {0, 26, 0, 1, 0x08, 0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 'D', 'I', 'R', 0, 5,
                      'a', '.', 't', 'x', 't'};
  EXPECT_EQ(bytes_of(loc, 28), want);
  EXPECT_EQ(kollgsz(loc), 28u);
  char alias[8];
  char name[8];
  // The lengths work both ways: the buffer's room going in, the name's length coming out. Here 2
  // is too small for either name.
  uint16_t alen = 2;
  uint16_t nlen = 2;
  EXPECT_EQ(kollgnm(ctx, loc, alias, &alen, name, &nlen), KOL_E_ARGUMENT);
  // kollgnm returns its error and also leaves it recorded in the context, so it is read from there
  // and then cleared with kgeres before the next attempt.
  EXPECT_EQ(kgegec(ctx, 1), KOL_E_ARGUMENT);
  EXPECT_EQ(objtest::first_argument(ctx), 3u) << "the alias is argument 3 even when the name is short too";
  kgeres(ctx);
  // Three bytes hold DIR exactly, as no terminator is written for it; the complaint therefore
  // moves on to the name, argument 5.
  alen = 3;
  EXPECT_EQ(kollgnm(ctx, loc, alias, &alen, name, &nlen), KOL_E_ARGUMENT);
  EXPECT_EQ(objtest::first_argument(ctx), 5u);
  kgeres(ctx);
  nlen = sizeof name;
  EXPECT_EQ(kollgnm(ctx, loc, alias, &alen, name, &nlen), 0);
  EXPECT_EQ(std::string(alias, alen), "DIR");
  EXPECT_EQ(std::string(name, nlen), "a.txt");
  EXPECT_EQ(kollgdty(ctx, loc), 114);
  // Lengths in a locator that reach past it are not read.
  loc[17] = 200;
  EXPECT_EQ(kollgnm(ctx, loc, alias, &alen, name, &nlen), KOL_E_LOCKIND);
  // An initialised internal locator is not made a file locator.
  Bytes lob = internal_locator(KOLL_F1_CLOB);
  // This locator lies in the vector's memory, not in the object heap, so the refusal has to come
  // before any attempt to resize it.
  kollloc* lp = lob.data();
  EXPECT_EQ(protect(ctx, [&] { kollsnm(ctx, &lp, "D", 1, "n", 1); }), KOL_E_LOCKIND);
  EXPECT_EQ(kollgnm(ctx, lp, alias, &alen, name, &nlen), KOL_E_LOCKIND);
  // Names longer than a file locator holds are refused.
  std::string big(400, 'x');
  // 400 + 111 = 511 bytes of names, one more than fits; the 110 used below is the longest partner
  // for 400.
  EXPECT_EQ(protect(ctx, [&] { kollsnm(ctx, &loc, big.data(), 400, big.data(), 111); }), KOL_E_ARGUMENT);
  kollfre(ctx, loc);
  // An uninitialised internal locator's buffer grows to a file locator's.
  kollloc* small = kollalo(ctx, 86, KOHD_DEFAULT);
  // 20 fixed bytes and 510 of names make 530. The chunk was taken for 86, so it may move, and
  // small is updated through its address.
  kollsnm(ctx, &small, big.data(), 400, big.data(), 110);
  EXPECT_GE(kohlnm(ctx, small, nullptr, nullptr), KOLL_FILE_SIZE);
  EXPECT_EQ(kollgsz(small), 530u);
  kollfre(ctx, small);
}

// Memory outside the object heap is named where it is, and only when it
// shows a file locator's room; the blocks are exact, so AddressSanitizer
// sees any byte read in front of them or written past them.
TEST_F(ObjectEnv, FileNamesInPlace) {
  Bytes fresh(KOLL_FILE_SIZE, 0);
  fresh[0] = (KOLL_FILE_SIZE - 2) >> 8;
  fresh[1] = (KOLL_FILE_SIZE - 2) & 0xff;
  fresh[5] = KOLL_F2_INIT;  // as a file locator descriptor starts
  // The address is passed by value, so the locator cannot be moved and must already have the room.
  kollsnm_in_place(ctx, fresh.data(), "DIR", 3, "a.txt", 5);
  const Bytes want = {0, 26, 0, 1, 0x08, 0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 'D', 'I', 'R', 0, 5,
                      'a', '.', 't', 'x', 't'};
  EXPECT_EQ(bytes_of(fresh.data(), 28), want);
  // Named again with the longest pair: the room is the kind's, not the
  // stated size's.
  const std::string big(KOLL_NAMES_MAX - 1, 'x');
  kollsnm_in_place(ctx, fresh.data(), "D", 1, big.data(), static_cast<uint16_t>(big.size()));
  EXPECT_EQ(kollgsz(fresh.data()), KOLL_FILE_SIZE);
  // The names end on the buffer's last byte, so one more would be written past it.
  EXPECT_EQ(fresh[KOLL_FILE_SIZE - 1], 'x');
  // A LOB locator's room, initialised or not, and a LOB locator stated as
  // long as a file locator: 22275, unchanged.
  Bytes lob_room = internal_locator(0, 0);
  Bytes clob = internal_locator(KOLL_F1_CLOB);
  Bytes long_clob(KOLL_FILE_SIZE, 0);
  long_clob[0] = (KOLL_FILE_SIZE - 2) >> 8;
  long_clob[1] = (KOLL_FILE_SIZE - 2) & 0xff;
  long_clob[4] = KOLL_F1_CLOB;
  long_clob[5] = KOLL_F2_INIT;
  for (Bytes* b : {&lob_room, &clob, &long_clob}) {
    const Bytes before = *b;
    EXPECT_EQ(protect(ctx, [&] { kollsnm_in_place(ctx, b->data(), "D", 1, "n", 1); }), KOL_E_LOCKIND);
    EXPECT_EQ(*b, before);
  }
  // Names longer than the room: 21560, unchanged.
  const Bytes before = fresh;
  // 2 + 509 = 511, one byte over the room that 1 + 509 filled exactly.
  EXPECT_EQ(protect(ctx, [&] { kollsnm_in_place(ctx, fresh.data(), "DI", 2, big.data(), 509); }),
            KOL_E_ARGUMENT);
  EXPECT_EQ(fresh, before);
}

TEST_F(ObjectEnv, LocatorFields) {
  Bytes clob = internal_locator(KOLL_F1_CLOB, KOLL_F2_INIT | 0x40);
  // Bytes 8 and 9 hold the character set form, and bytes 32 and 33 its id: 0x03E8 is 1000.
  clob[8] = 0;
  clob[9] = 2;
  clob[32] = 0x03;
  clob[33] = 0xE8;
  // Starts at -1 to show that success stores 0 as well as failure storing an error.
  int32_t err = -1;
  EXPECT_EQ(kollgdt2(ctx, clob.data(), &err), 112);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(kollgform(ctx, clob.data()), 2);
  EXPECT_EQ(kollgcid(ctx, clob.data()), 1000);
  EXPECT_EQ(kollgchw(ctx, clob.data()), 2);
  Bytes blob = internal_locator(KOLL_F1_BLOB);
  // Read as an id this would be 7 * 256 = 1792, yet a BLOB reports 0 because it has no character
  // set.
  blob[32] = 7;
  EXPECT_EQ(kollgform(ctx, blob.data()), 0);
  EXPECT_EQ(kollgcid(ctx, blob.data()), 0);
  Bytes fresh = internal_locator(KOLL_F1_CLOB, 0);
  // kollgdt2 hands the error back through err with a type of 0, while kollgdty below raises it for
  // the same locator.
  EXPECT_EQ(kollgdt2(ctx, fresh.data(), &err), 0);
  EXPECT_EQ(err, KOL_E_LOCKIND);
  EXPECT_EQ(protect(ctx, [&] { kollgdty(ctx, fresh.data()); }), KOL_E_LOCKIND);
  EXPECT_EQ(protect(ctx, [&] { kollgsnp(ctx, fresh.data(), nullptr); }), KOL_E_LOCKIND);
  kollempty(fresh.data());
  EXPECT_EQ(protect(ctx, [&] { kollgchw(ctx, fresh.data()); }), KOL_E_LOCKIND) << "empty";
  uint8_t snap[KOLL_SNAPSHOT_SIZE];
  // Counting up from 1 makes a shifted or shortened copy visible; the snapshot lands in bytes 52
  // to 75, which is 24 bytes.
  for (uint32_t i = 0; i < sizeof snap; i++) snap[i] = static_cast<uint8_t>(i + 1);
  kollssnp(ctx, clob.data(), snap);
  uint8_t back[KOLL_SNAPSHOT_SIZE] = {};
  kollgsnp(ctx, clob.data(), back);
  EXPECT_EQ(memcmp(back, snap, sizeof snap), 0);
  EXPECT_EQ(clob[52], 1);
  EXPECT_EQ(clob[75], 24);
  clob[4] |= KOLL_F1_MEM;
  clob[5] |= KOLL_F2_VIEW;
  clob[6] = 0x71;
  // Drops the two flags just set and the whole of byte 6, but keeps the kind, the initialised bit
  // and 0x40.
  kollcmemf(clob.data());
  EXPECT_EQ(clob[4], KOLL_F1_CLOB);
  EXPECT_EQ(clob[5], KOLL_F2_INIT | 0x40);
  EXPECT_EQ(clob[6], 0);
  kollsnul(clob.data());
  EXPECT_EQ(kollgsz(clob.data()), 0u);
  EXPECT_EQ(clob[5] & KOLL_F2_INIT, 0);
}

TEST_F(ObjectEnv, LocatorDump) {
  struct Case {
    uint8_t flags2;
    const char* text;
  };
  // Byte 5 is the one byte set in these locators, and it alone selects the line printed.
  const Case empties[] = {{0x18, "initialized locator\n"}, {0x10, "empty locator\n"}, {0, "invalid locator\n"}};
  for (const Case& c : empties) {
    Bytes loc(KOLL_LOB_SIZE, 0);
    loc[5] = c.flags2;
    ::testing::internal::CaptureStdout();
    kollprt(ctx, loc.data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
  }
  Bytes lob = internal_locator(KOLL_F1_CLOB, KOLL_F2_INIT | KOLL_F2_EMPTY);
  // Small distinct values in the low bytes of big-endian fields let the printed numbers be traced
  // to their offsets: 3 is the version, 9 the byte length, 23 the object number, 33 the character
  // set.
  lob[3] = 1;
  lob[9] = 2;
  lob[6] = KOLL_F3_RDO;
  lob[23] = 5;
  lob[33] = 31;
  lob[10] = 0xab;
  ::testing::internal::CaptureStdout();
  kollprt(ctx, lob.data());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The text is compared exactly, including the missing line breaks after the flags and after the
  // view column id.
  EXPECT_EQ(out,
            "file locator contents:\n"
            "    version: 1\nbyte_length: 2\n"
            "    flags 1 to 4 in hex: 02 18 01 00"
            "    flag abbreviations:CLOB/EMPTY/RDO/\n"
            "    lob object number: 5\ntable id: 0\n"
            "    external column id: 0\n"
            "    internal column id: 0\n"
            "    character set id: 31\n"
            "    view object number: 0\nview internal column id: 0"
            "    lobid including 2 prefix bytes:ab000000000000000000\n"
            "    crenv: 0x000000000000000000000000000000000000000000000000\n"
            "    rowid: 0x00000000000000000000\n");
  kollloc* file = nullptr;
  kollsnm(ctx, &file, "DIR", 3, "a.txt", 5);
  ::testing::internal::CaptureStdout();
  kollprt(ctx, file);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "file locator contents:\n"
            "    version: 1\nbyte_length: 1\n"
            "    flags 1 to 4: 08 08 00 00"
            "    directory alias name: DIR\n"
            "    file name: a.txt\n");
  kollfre(ctx, file);
}

// ---------------------------------------------------------------------------
// Dates.

ldxg date(int16_t y, uint8_t m, uint8_t d, uint8_t hh = 0, uint8_t mi = 0, uint8_t ss = 0) {
  return ldxg{y, m, d, {hh, mi, ss}};
}

TEST_F(ObjectEnv, DateAdapters) {
  // koldbtw counts calendar days and ignores the time: nearly two full days give 1 here, and the
  // single second between a and b below gives -1.
  const ldxg late = date(2024, 1, 2, 23, 59, 59);
  const ldxg early = date(2024, 1, 1);
  EXPECT_EQ(koldbtw(ctx, &late, &early), 1);
  const ldxg a = date(2024, 1, 1, 23, 59, 59);
  const ldxg b = date(2024, 1, 2);
  EXPECT_EQ(koldbtw(ctx, &a, &b), -1);
  const ldxg s1 = date(2024, 5, 6, 10, 0, 1);
  const ldxg s2 = date(2024, 5, 6, 10, 0, 2);
  EXPECT_EQ(koldcmp(ctx, &s1, &s2), -1);
  EXPECT_EQ(koldcmp(ctx, &s2, &s1), 1);
  EXPECT_EQ(koldcmp(ctx, &s1, &s1), 0);
  ldxg out{};
  // 25 days reach 31 May and the other 5 reach 5 June; the time of day is carried along.
  koldadd(ctx, &s1, 30, &out);
  EXPECT_EQ(out.ldxgmo, 6);
  EXPECT_EQ(out.ldxgda, 5);
  EXPECT_EQ(out.ldxgtim.ldximss, 1);
  const ldxg jan31 = date(2023, 1, 31);
  // February 2023 has no 31st, so the day is cut back to the month's last, 28.
  koldadm(ctx, &jan31, 1, &out);
  EXPECT_EQ(out.ldxgmo, 2);
  EXPECT_EQ(out.ldxgda, 28);
  koldlst(ctx, &b, &out);
  EXPECT_EQ(out.ldxgda, 31);
  EXPECT_EQ(koldchk(ctx, &b), 0u);
  const ldxg bad = date(2023, 13, 1);
  EXPECT_NE(koldchk(ctx, &bad), 0u);
  uint8_t stored[7];
  kold2i(ctx, &s1, stored);
  // Century and year within it are stored plus 100 (20 and 24 give 120 and 124), month and day as
  // they are, and hour, minute and second plus 1, so 10:00:01 becomes 11, 1, 2.
  EXPECT_EQ(bytes_of(stored, 7), Bytes({120, 124, 5, 6, 11, 1, 2}));
  koldi2d(ctx, stored, &out);
  EXPECT_EQ(koldcmp(ctx, &out, &s1), 0);
  // Zones: an unknown zone raises the date library's 1857.
  EXPECT_EQ(protect(ctx, [&] { koldz2z(ctx, &s1, "XYZ", 3, "GMT", 3, &out); }), LDXE_ZONE);
}

}  // namespace
