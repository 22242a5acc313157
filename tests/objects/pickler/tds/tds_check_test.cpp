// The check of TDSs from outside: it accepts what the format allows (every
// template, every TDS the generator made in the other tests) and refuses a
// table of damaged TDSs, each for its reason.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/pickler/tds/tds_goldens.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tdsgolden::kCollection;
using tdsgolden::kEmbedded;
using tdsgolden::kNested;
using tdsgolden::kShared;
using tdsgolden::wrap;

// The template copies serve both as TDSs to check and as inner TDSs for the segment cases, so
// tests can wrap or damage them and leave the templates as they are.
const Bytes kDate(kopt_date, kopt_date + sizeof kopt_date);
const Bytes kNumber(kopt_number, kopt_number + sizeof kopt_number);

// Builds the segment that KOPT_UPT_ELEMENTS expects: a 4-byte big-endian length that does not
// count itself, then the two TDSs back to back. Only the low two length bytes are written, so a
// and b together must stay below 65536 bytes.
Bytes pair_block(const Bytes& a, const Bytes& b) {
  const uint32_t len = static_cast<uint32_t>(a.size() + b.size());
  Bytes block = {0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  block.insert(block.end(), a.begin(), a.end());
  block.insert(block.end(), b.begin(), b.end());
  return block;
}

TEST(TdsCheck, AcceptsWellFormedTdss) {
  struct {
    const char* what;
    Bytes tds;
  } cases[] = {
      {"embedded object", kEmbedded},
      {"two pointers", kShared},
      {"nested embedded objects", kNested},
      {"collection type", kCollection},
      {"collection template", Bytes(kopt_collupt, kopt_collupt + sizeof kopt_collupt)},
      {"date template", kDate},
      {"vc2 template", Bytes(kopt_vc2, kopt_vc2 + sizeof kopt_vc2)},
      {"named collection attribute", wrap(kDate, KOPT_UPT_COLLECTION)},
      {"object elements", wrap(pair_block(kDate, kNumber), KOPT_UPT_ELEMENTS)},
      {"opaque user type", wrap(Bytes{0, 0, 0, 3, 1, 2, 3}, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(koptchk(c.tds.data(), c.tds.size()), KOPTCHK_OK) << c.what;
    // Bytes after the TDS are not its business.
    Bytes more = c.tds;
    // The length field decides where a TDS ends, so a surplus byte in the buffer must not change
    // the answer. Holding one byte too few does, as the damage table shows.
    more.push_back(0xee);
    EXPECT_EQ(koptchk(more.data(), more.size()), KOPTCHK_OK) << c.what;
  }
}

// Both records carry 0 in their length field, while even an object without attributes needs 15
// there, so they are refused for their length although their opcodes are well formed.
TEST(TdsCheck, NativeRecordsAreNoTdsToExchange) {
  EXPECT_EQ(koptchk(koptorld, sizeof koptorld), KOPTCHK_LENGTH);
  EXPECT_EQ(koptchk(koptrid, sizeof koptrid), KOPTCHK_LENGTH);
}

// Each case damages a copy of a good TDS, or the count of bytes held, and names the reason
// expected. The indices follow the format: 3 is the low length byte, 5 the version, 7 the group
// count, 9 the entry count, 10 the kind, and the root group opens at 11.
TEST(TdsCheck, RefusesDamagedTdss) {
  struct Case {
    const char* what;
    const Bytes* base;
    std::function<void(Bytes&, size_t&)> damage;
    int reason;
  };
  // The UPT stands at 18, with its offset in 19 to 22 and its code in 23; the segment opcode is at
  // 25 and the wrapped date TDS starts at 26. So byte 29 is the low length byte of the inner TDS,
  // and 26 + 21 the low byte of its only position entry.
  const Bytes mixed = wrap(kDate, KOPT_UPT_COLLECTION);
  // Two entry counts fail for different reasons: 5 is one more than the group's four leaves and
  // fails on positions, while 200 would need 400 bytes of entries in a 33-byte TDS and fails on
  // the count. Position entries count from the group's opcode at 11: entry 7 names the leaf at 18,
  // and raising it to 8 names the opening bracket at 19, which is no leaf.
  const Case cases[] = {
      {"length field past the bytes", &kEmbedded, [](Bytes& t, size_t&) { t[3]++; }, KOPTCHK_LENGTH},
      {"bytes cut short", &kEmbedded, [](Bytes&, size_t& held) { held--; }, KOPTCHK_LENGTH},
      {"length below the frame", &kEmbedded, [](Bytes& t, size_t&) { t[3] = 14; }, KOPTCHK_LENGTH},
      {"nothing held", &kEmbedded, [](Bytes&, size_t& held) { held = 3; }, KOPTCHK_LENGTH},
      {"no VERSION opcode", &kEmbedded, [](Bytes& t, size_t&) { t[4] = 37; }, KOPTCHK_VERSION},
      {"format version 2", &kEmbedded, [](Bytes& t, size_t&) { t[5] = 2; }, KOPTCHK_VERSION},
      {"group count too high", &kEmbedded, [](Bytes& t, size_t&) { t[7] = 2; }, KOPTCHK_COUNT},
      {"group count zero", &kEmbedded, [](Bytes& t, size_t&) { t[7] = 0; }, KOPTCHK_COUNT},
      {"entry count too high", &kEmbedded, [](Bytes& t, size_t&) { t[9] = 5; }, KOPTCHK_POSITION},
      {"entry count too low", &kEmbedded, [](Bytes& t, size_t&) { t[9] = 3; }, KOPTCHK_POSITION},
      {"entry count past the TDS", &kEmbedded, [](Bytes& t, size_t&) { t[9] = 200; }, KOPTCHK_COUNT},
      {"unknown opcode", &kEmbedded, [](Bytes& t, size_t&) { t[18] = 16; }, KOPTCHK_OPCODE},
      {"opcode 0", &kEmbedded, [](Bytes& t, size_t&) { t[20] = 0; }, KOPTCHK_OPCODE},
      {"VERSION inside a group", &kEmbedded, [](Bytes& t, size_t&) { t[23] = 38; }, KOPTCHK_OPCODE},
      {"generation-only code", &kEmbedded, [](Bytes& t, size_t&) { t[23] = 254; }, KOPTCHK_OPCODE},
      {"group without ENDADT", &kEmbedded, [](Bytes& t, size_t&) { t[24] = 2; }, KOPTCHK_POSITION},
      {"unclosed embedded object", &kEmbedded, [](Bytes& t, size_t&) { t[22] = 39; }, KOPTCHK_GROUP},
      {"embedded object closed first", &kEmbedded, [](Bytes& t, size_t&) { t[19] = 40; }, KOPTCHK_GROUP},
      {"root ordinal 1", &kEmbedded, [](Bytes& t, size_t&) { t[13] = 1; }, KOPTCHK_GROUP},
      {"root is no group", &kEmbedded, [](Bytes& t, size_t&) { t[11] = 11; }, KOPTCHK_GROUP},
      {"object TDS of kind 255", &kEmbedded, [](Bytes& t, size_t&) { t[10] = 255; }, KOPTCHK_GROUP},
      {"table offset off by one", &kEmbedded, [](Bytes& t, size_t&) { t[17] = 13; }, KOPTCHK_POSITION},
      {"entry naming no leaf", &kEmbedded, [](Bytes& t, size_t&) { t[26] = 8; }, KOPTCHK_POSITION},
      {"entries out of order", &kEmbedded, [](Bytes& t, size_t&) { std::swap(t[28], t[30]); },
       KOPTCHK_POSITION},
      {"second group ordinal 2", &kShared, [](Bytes& t, size_t&) { t[31] = 2; }, KOPTCHK_GROUP},
      {"second group's table", &kShared, [](Bytes& t, size_t&) { t[35] = 12; }, KOPTCHK_POSITION},
      {"PTR past the TDS", &kShared, [](Bytes& t, size_t&) { t[22] = 200; }, KOPTCHK_REFERENCE},
      {"PTR into the tables", &kShared, [](Bytes& t, size_t&) { t[22] = 40; }, KOPTCHK_REFERENCE},
      {"PTR into an opcode", &kShared, [](Bytes& t, size_t&) { t[22] = 30; }, KOPTCHK_REFERENCE},
      {"PTR to a leaf", &kShared, [](Bytes& t, size_t&) { t[22] = 36; }, KOPTCHK_REFERENCE},
      {"PTR to an ENDADT", &kShared, [](Bytes& t, size_t&) { t[22] = 28; }, KOPTCHK_REFERENCE},
      {"PTR with a high operand byte", &kShared, [](Bytes& t, size_t&) { t[19] = 1; }, KOPTCHK_REFERENCE},
      {"UPT naming a group", &mixed, [](Bytes& t, size_t&) { t[22] = 11; }, KOPTCHK_REFERENCE},
      {"UPT of code 250 naming a TDS", &mixed, [](Bytes& t, size_t&) { t[23] = 250; }, KOPTCHK_SEGMENT},
      {"segment length past the descriptors", &mixed, [](Bytes& t, size_t&) { t[29] = 0xff; },
       KOPTCHK_OPCODE},
      {"damaged TDS in a segment", &mixed, [](Bytes& t, size_t&) { t[26 + 21] = 8; }, KOPTCHK_POSITION},
  };
  for (const auto& c : cases) {
    Bytes t = *c.base;
    // The count of bytes held is kept apart from the vector, so a case can claim fewer bytes than
    // the length field promises without touching the data.
    size_t held = t.size();
    c.damage(t, held);
    EXPECT_EQ(koptchk(t.data(), held), c.reason) << c.what;
  }
  // A null pointer is refused for its length even when the caller claims 100 bytes, so it must not
  // be read.
  EXPECT_EQ(koptchk(nullptr, 100), KOPTCHK_LENGTH);
}

// KOPT_UPT_COLLECTION wants a whole TDS as its segment, so a length with two loose bytes has the
// wrong shape. The same kind of bytes pass under code 0, as the opaque case above shows.
TEST(TdsCheck, RefusesSegmentsOfTheWrongShape) {
  EXPECT_EQ(koptchk(wrap(Bytes{0, 0, 0, 2, 1, 2}, KOPT_UPT_COLLECTION).data(),
                    wrap(Bytes{0, 0, 0, 2, 1, 2}, KOPT_UPT_COLLECTION).size()),
            KOPTCHK_SEGMENT);
  const Bytes pair = wrap(pair_block(kDate, kNumber), KOPT_UPT_ELEMENTS);
  EXPECT_EQ(koptchk(pair.data(), pair.size()), KOPTCHK_OK);
  // The second TDS of a pair must end where the block ends.
  Bytes block = pair_block(kDate, kNumber);
  block.push_back(0);
  // The block's length grows with the added byte, so the block itself is consistent and only the
  // second TDS ends one byte early.
  block[3]++;
  const Bytes longer = wrap(block, KOPT_UPT_ELEMENTS);
  EXPECT_EQ(koptchk(longer.data(), longer.size()), KOPTCHK_LENGTH);
}

TEST(TdsCheck, LargerThan65535BytesIsRefused) {
  Bytes big(70000, 0);
  // 69996 is 0x01116c, so the field's third-lowest byte is needed. It agrees with the 70000 bytes
  // held and the version bytes are valid, which leaves the size as the reason; the zero group
  // count further on must not be reported first.
  const uint32_t len = 70000 - 4;
  big[1] = static_cast<uint8_t>(len >> 16);
  big[2] = static_cast<uint8_t>(len >> 8);
  big[3] = static_cast<uint8_t>(len);
  big[4] = 38;
  big[5] = 1;
  EXPECT_EQ(koptchk(big.data(), big.size()), KOPTCHK_SIZE);
}

// Following a varray to its element can lead to another varray, so the check has to notice a chain
// that returns to itself, or it would never finish.
TEST(TdsCheck, VarrayChainsMustEnd) {
  // A varray whose element is itself.
  const Bytes self = {0, 0, 0, 26, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 15,
                      10, 0, 0, 0, 18, 0, 0, 0, 1, 42, 0, 7};
  EXPECT_EQ(koptchk(self.data(), self.size()), KOPTCHK_REFERENCE);
  // Two out-of-line varrays naming each other, and the same chain ending
  // in a date.
  Bytes loop = {0, 0, 0, 44, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 33,
                10, 0, 0, 0, 28, 0, 0, 0, 1, 42,
                10, 0, 0, 0, 37, 0, 0, 0, 1,
                10, 0, 0, 0, 28, 0, 0, 0, 1, 0, 7};
  EXPECT_EQ(koptchk(loop.data(), loop.size()), KOPTCHK_REFERENCE);
  Bytes ends = loop;
  // Byte 41 is the low offset byte of the varray at 37, which now names 46 instead of 28. A DATE
  // opcode goes in at 46 and pushes the position table to 47, so both the TDS length and the root
  // group's table offset must grow by one.
  ends[41] = 46;
  ends.insert(ends.begin() + 46, 2);
  ends[3]++;
  ends[17]++;
  EXPECT_EQ(koptchk(ends.data(), ends.size()), KOPTCHK_OK);
}

// Each round makes the previous TDS the segment of a new one, adding one level. KOPTCHK_MAXDEPTH
// levels around the date pass, and one more is refused for its depth, not for its size.
TEST(TdsCheck, SegmentsNestAtMost64Deep) {
  Bytes t = kDate;
  for (int i = 0; i < KOPTCHK_MAXDEPTH; ++i) t = wrap(t, KOPT_UPT_COLLECTION);
  EXPECT_EQ(koptchk(t.data(), t.size()), KOPTCHK_OK);
  t = wrap(t, KOPT_UPT_COLLECTION);
  EXPECT_EQ(koptchk(t.data(), t.size()), KOPTCHK_DEPTH);
}

}  // namespace
