// The built-in conversion range tables, the choice of table by character
// set, and the 5-byte form in which a range travels.
#include <stddef.h>

#include "nls/negotiation/wire_charsets.h"

// The two-task layer reads and writes ranges by their byte offsets.
static_assert(sizeof(lxgar) == 16, "a conversion range takes 16 bytes");
static_assert(offsetof(lxgar, lxgarend) == 2 && offsetof(lxgar, lxgarsgh) == 6,
              "ids at 0 and 2, cost at 6");

namespace {

// A range works in one direction only, so the way back needs its own entry: 1 to 829 costs 1, 829
// to 1 costs 10. Costs must stay below LXG_UNREACHABLE (127), which the path search takes as no
// connection.
constexpr lxgar R(int16_t from, int16_t to, int8_t cost) { return lxgar{from, to, 0, cost, 0, {0, 0, 0, 0}}; }
// Every walk over a list stops at source id 0, so each table must close with this entry. It also
// serves as the blank range that lxgrget fills.
constexpr lxgar kEnd = lxgar{0, 0, 0, 0, 0, {0, 0, 0, 0}};

// Japanese sets.
const lxgar lxgrsjt[] = {
    R(1, 829, 1),   R(1, 830, 1),   R(1, 832, 1),   R(829, 1, 10),  R(830, 1, 10),
    R(830, 832, 1), R(832, 1, 10),  R(832, 830, 1), R(832, 833, 2), R(833, 832, 5),
    R(832, 998, 2), R(998, 832, 5), R(829, 830, 1), R(830, 829, 2), R(833, 835, 1),
    R(835, 833, 1), R(870, 832, 1), R(832, 870, 1), R(836, 832, 1), R(832, 836, 1),
    kEnd,
};

// Korean sets.
const lxgar lxgrskt[] = {
    R(1, 840, 1),   R(840, 1, 10),  R(840, 842, 2), R(842, 840, 5), R(845, 840, 10),
    R(840, 845, 1), R(845, 1, 10),  R(1, 845, 1),   R(870, 840, 1), R(840, 870, 1),
    kEnd,
};

// Simplified Chinese sets.
const lxgar lxgrsst[] = {
    R(1, 850, 1), R(850, 1, 10), R(870, 850, 1), R(850, 870, 1), R(851, 850, 1), R(850, 851, 1),
    kEnd,
};

// Traditional Chinese sets.
const lxgar lxgrstt[] = {
    R(1, 860, 1),   R(860, 1, 10),  R(865, 1, 10),  R(1, 865, 1),   R(860, 865, 7),
    R(865, 860, 2), R(1, 863, 1),   R(863, 1, 10),  R(1, 861, 1),   R(861, 1, 10),
    R(1, 862, 1),   R(862, 1, 10),  R(870, 865, 1), R(865, 870, 1), R(866, 865, 10),
    R(865, 866, 10), R(864, 865, 3), R(865, 864, 4), R(864, 860, 4), R(860, 864, 7),
    R(863, 865, 7), R(865, 863, 2), R(863, 860, 1), R(860, 863, 1), R(866, 1, 10),
    R(1, 866, 1),   kEnd,
};

// Unicode sets.
const lxgar lxgrsut[] = {
    R(870, 832, 1), R(832, 870, 1), R(870, 840, 1), R(840, 870, 1), R(870, 850, 1),
    R(850, 870, 1), R(870, 865, 1), R(865, 870, 1), R(870, 799, 8), R(799, 870, 1),
    kEnd,
};

// Every other set: no ranges.
const lxgar lxgrsdt[] = {kEnd};

// Id ranges and their tables, ended by a low id of 0.
struct lxgrrange {
  // Both bounds are inclusive.
  uint16_t low;
  uint16_t high;
  const lxgar* table;
};
// The spans do not overlap, so their order does not matter. An id in none of them, such as 799 or
// 880, gets the empty table, even though 799 is an end of ranges in lxgrsut.
const lxgrrange lxgrtab[] = {
    {820, 839, lxgrsjt}, {840, 849, lxgrskt}, {850, 859, lxgrsst},
    {860, 869, lxgrstt}, {870, 879, lxgrsut}, {0, 0, nullptr},
};

}  // namespace

extern "C" const lxgar* lxgrls(uint16_t id, lxglo*) {
  for (const lxgrrange* r = lxgrtab; r->low != 0; ++r) {
    if (id >= r->low && id <= r->high) return r->table;
  }
  // An empty list instead of null lets callers walk or count the result without a test.
  return lxgrsdt;
}

extern "C" void lxgrput(const lxgar* r, uint8_t item[LXG_ITEM_SIZE]) {
  // Going through unsigned keeps the bit pattern of a negative id when it is split. Id 832
  // (0x0340) becomes the bytes 0x40, 0x03.
  const uint16_t from = static_cast<uint16_t>(r->lxgarsta);
  const uint16_t to = static_cast<uint16_t>(r->lxgarend);
  item[0] = static_cast<uint8_t>(from & 0xFF);
  item[1] = static_cast<uint8_t>(from >> 8);
  item[2] = static_cast<uint8_t>(to & 0xFF);
  item[3] = static_cast<uint8_t>(to >> 8);
  item[4] = static_cast<uint8_t>(r->lxgarsgh);
}

extern "C" void lxgrget(const uint8_t item[LXG_ITEM_SIZE], lxgar* r) {
  *r = kEnd;
  // Bytes 0x40, 0x03 give 832 again. A pair above 0x7FFF turns negative, which lxgpth refuses in a
  // peer's list, and a pair of zeros reads as the end of a list.
  r->lxgarsta = static_cast<int16_t>(item[0] | (item[1] << 8));
  r->lxgarend = static_cast<int16_t>(item[2] | (item[3] << 8));
  r->lxgarsgh = static_cast<int8_t>(item[4]);
}

extern "C" uint32_t lxgrcnt(const lxgar* list) {
  // There is no upper bound here, so the list must hold its end entry.
  uint32_t n = 0;
  while (list[n].lxgarsta != 0) ++n;
  return n;
}
