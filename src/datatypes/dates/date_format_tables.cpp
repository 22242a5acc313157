// The tables of the date formats: element names and suffixes in ASCII and
// EBCDIC, the per-code descriptors, the dotted designators and the
// exclusive groups of input formats. The EBCDIC twins are derived from the
// ASCII tables when the library is compiled, so the two cannot drift apart.
#include <array>

#include "datatypes/dates/date_format.h"
#include "datatypes/dates/date_format_internal.h"

namespace {

// The characters of the names in EBCDIC: letters, digits, "." and ",".
constexpr char to_ebcdic(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<char>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<char>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<char>(0xE2 + (c - 'S'));
  if (c >= '0' && c <= '9') return static_cast<char>(0xF0 + (c - '0'));
  if (c == '.') return static_cast<char>(0x4B);
  if (c == ',') return static_cast<char>(0x6B);
  return c;
}

// One entry from its ASCII name, in either alphabet.
template <size_t N>
constexpr ldxfdn entry(const char (&name)[N], uint8_t code, bool ebcdic) {
  static_assert(N <= sizeof(ldxfdn{}.ldxfdnam), "names fit their field");
  ldxfdn e{};
  for (size_t k = 0; k + 1 < N; ++k) e.ldxfdnam[k] = ebcdic ? to_ebcdic(name[k]) : name[k];
  e.ldxfdlen = static_cast<uint8_t>(N - 1);
  e.ldxfdcod = code;
  return e;
}

// The element names in ascending order, and the suffixes.
#define LDXF_NAME_LIST(X)                                                                     \
  X("A.D.", LDXF_ADD) X("A.M.", LDXF_AMD) X("AD", LDXF_AD) X("AM", LDXF_AM)                  \
  X("B.C.", LDXF_ADD) X("BC", LDXF_AD) X("CC", LDXF_CC) X("D", LDXF_D) X("DAY", LDXF_DAY)     \
  X("DD", LDXF_DD) X("DDD", LDXF_DDD) X("DY", LDXF_DY) X("E", LDXF_E) X("EE", LDXF_EE)       \
  X("FM", LDXF_FM) X("FX", LDXF_FX) X("HH", LDXF_HH) X("HH12", LDXF_HH) X("HH24", LDXF_HH24) \
  X("I", LDXF_I) X("IW", LDXF_IW) X("IY", LDXF_IY) X("IYY", LDXF_IYY) X("IYYY", LDXF_IYYY)   \
  X("J", LDXF_J) X("MI", LDXF_MI) X("MM", LDXF_MM) X("MON", LDXF_MON)                        \
  X("MONTH", LDXF_MONTH) X("P.M.", LDXF_AMD) X("PM", LDXF_AM) X("Q", LDXF_Q)                 \
  X("RM", LDXF_RM) X("RR", LDXF_RR) X("RRRR", LDXF_RRRR) X("SCC", LDXF_SCC)                  \
  X("SS", LDXF_SS) X("SSSSS", LDXF_SSSSS) X("SY,YYY", LDXF_SYCYYY) X("SYEAR", LDXF_SYEAR)    \
  X("SYYYY", LDXF_SYYYY) X("W", LDXF_W) X("WW", LDXF_WW) X("Y", LDXF_Y)                      \
  X("Y,YYY", LDXF_YCYYY) X("YEAR", LDXF_YEAR) X("YY", LDXF_YY) X("YYY", LDXF_YYY)            \
  X("YYYY", LDXF_YYYY)
#define LDXF_SUFFIX_LIST(X)                                                  \
  X("SP", LDXFM_SP) X("SPTH", LDXFM_SP | LDXFM_TH) X("TH", LDXFM_TH)         \
  X("THSP", LDXFM_SP | LDXFM_TH)
#define LDXF_ASCII(name, code) entry(name, code, false),
#define LDXF_EBCDIC(name, code) entry(name, code, true),

constexpr ldxfdn kNames[] = {LDXF_NAME_LIST(LDXF_ASCII)};
static_assert(sizeof kNames / sizeof kNames[0] == LDXF_NAMES, "49 element names");

// The first entry of each initial letter.
constexpr std::array<uint8_t, 26> letter_index() {
  std::array<uint8_t, 26> idx{};
  for (auto& e : idx) e = LDXF_NO_ENTRY;
  for (size_t i = LDXF_NAMES; i-- > 0;) {
    idx[static_cast<size_t>(kNames[i].ldxfdnam[0] - 'A')] = static_cast<uint8_t>(i);
  }
  return idx;
}
constexpr auto kLetterIndex = letter_index();

// Descriptor shorthands.
constexpr ldxfcde out(uint8_t flags) { return {0, flags, 0, 0, 0}; }
constexpr ldxfcde in(uint16_t err, int32_t lo, int32_t hi, uint8_t flags) {
  return {err, flags, 0, lo, hi};
}
constexpr uint8_t kName = LDXFC_NAME, kNoPad = LDXFC_NOPAD, kSigned = LDXFC_SIGNED,
                  kGroups = LDXFC_GROUPS;

}  // namespace

extern "C" {

const ldxfdn ldxfda[LDXF_NAMES] = {LDXF_NAME_LIST(LDXF_ASCII)};
const ldxfdn ldxfde[LDXF_NAMES] = {LDXF_NAME_LIST(LDXF_EBCDIC)};

const uint8_t ldxfdi[26] = {
    kLetterIndex[0],  kLetterIndex[1],  kLetterIndex[2],  kLetterIndex[3],  kLetterIndex[4],
    kLetterIndex[5],  kLetterIndex[6],  kLetterIndex[7],  kLetterIndex[8],  kLetterIndex[9],
    kLetterIndex[10], kLetterIndex[11], kLetterIndex[12], kLetterIndex[13], kLetterIndex[14],
    kLetterIndex[15], kLetterIndex[16], kLetterIndex[17], kLetterIndex[18], kLetterIndex[19],
    kLetterIndex[20], kLetterIndex[21], kLetterIndex[22], kLetterIndex[23], kLetterIndex[24],
    kLetterIndex[25],
};

const ldxfdn ldxfdx[LDXF_SUFFIXES] = {LDXF_SUFFIX_LIST(LDXF_ASCII)};
const ldxfdn ldxfdy[LDXF_SUFFIXES] = {LDXF_SUFFIX_LIST(LDXF_EBCDIC)};

const ldxfcde ldxfcd[LDXF_CODES] = {
    /* 0 end    */ out(0),
    /* 1 CC     */ out(2),
    /* 2 SCC    */ out(kSigned | 3),
    /* 3 I      */ out(1),
    /* 4 Y      */ in(1841, 0, 9, 1),
    /* 5 IY     */ out(2),
    /* 6 YY     */ in(1841, 0, 99, 2),
    /* 7 IYY    */ out(3),
    /* 8 YYY    */ in(1841, 0, 999, 3),
    /* 9 IYYY   */ out(4),
    /* 10 YYYY  */ in(1841, 0, 9999, 4),
    /* 11 Y,YYY */ in(1841, 0, 9999, kGroups | 5),
    /* 12 SYYYY */ in(1841, -4712, 9999, kSigned | 5),
    /* 13 SY,YYY*/ in(1841, -4712, 9999, kSigned | kGroups | 6),
    /* 14 YEAR  */ out(kName | kNoPad),
    /* 15 SYEAR */ out(kName | kSigned | kNoPad),
    /* 16 Q     */ out(1),
    /* 17 MM    */ in(1843, 1, 12, 2),
    /* 18 IW    */ out(2),
    /* 19 WW    */ out(2),
    /* 20 W     */ out(1),
    /* 21 D     */ in(1846, 1, 7, 1),
    /* 22 DD    */ in(1847, 1, 31, 2),
    /* 23 DDD   */ in(1848, 1, 366, 3),
    /* 24 HH24  */ in(1850, 0, 23, 2),
    /* 25 HH    */ in(1849, 1, 12, 2),
    /* 26 MI    */ in(1851, 0, 59, 2),
    /* 27 SS    */ in(1852, 0, 59, 2),
    /* 28 SSSSS */ in(1853, 0, 86399, 5),
    /* 29 J     */ in(1854, 1, LDX_MAX_DAY, 7),
    /* 30 MONTH */ in(1843, LXMON_1, LXMON_12, kName | 0),
    /* 31 MON   */ in(1843, LXABM_1, LXABM_12, kName | 1),
    /* 32 DAY   */ in(1846, LXDAY_1, LXDAY_7, kName | 2),
    /* 33 DY    */ in(1846, LXABD_1, LXABD_7, kName | 3),
    /* 34 AM    */ in(1855, LXAM, LXPM, kName | kNoPad | 2),
    /* 35 A.M.  */ in(1855, 0, 1, kName | kNoPad | 4),
    /* 36 AD    */ in(1856, LXAD, LXBC, kName | kNoPad | 2),
    /* 37 A.D.  */ in(1856, 0, 1, kName | kNoPad | 4),
    /* 38 RM    */ in(1843, 1, 12, kName | 4),
    /* 39 FM    */ out(0),
    /* 40 RR    */ in(1841, 0, 99, 2),
    /* 41 RRRR  */ in(1841, 0, 9999, 4),
    /* 42 FX    */ out(0),
    /* 43 E     */ in(1865, 0, 0, kName),
    /* 44 EE    */ in(1865, 0, 0, kName),
    /* 45       */ out(0),
    /* 46       */ out(0),
};

const ldxpdt ldxpaa[LDXP_DOTTED] = {
    {"A.D.", 0}, {"A.M.", 0}, {"B.C.", 1}, {"P.M.", 1}};
const ldxpdt ldxpae[LDXP_DOTTED] = {
    {{to_ebcdic('A'), to_ebcdic('.'), to_ebcdic('D'), to_ebcdic('.'), 0}, 0},
    {{to_ebcdic('A'), to_ebcdic('.'), to_ebcdic('M'), to_ebcdic('.'), 0}, 0},
    {{to_ebcdic('B'), to_ebcdic('.'), to_ebcdic('C'), to_ebcdic('.'), 0}, 1},
    {{to_ebcdic('P'), to_ebcdic('.'), to_ebcdic('M'), to_ebcdic('.'), 0}, 1},
};

const ldxpmx ldxpmxa[LDXP_GROUPS] = {
    {1811, {LDXF_DDD, LDXF_J}},
    {1812, {LDXF_Y, LDXF_YY, LDXF_YYY, LDXF_YYYY, LDXF_SYYYY, LDXF_YCYYY, LDXF_SYCYYY}},
    {1813, {LDXF_HH, LDXF_HH24}},
    {1814, {LDXF_AM, LDXF_AMD}},
    {1815, {LDXF_AD, LDXF_ADD}},
    {1816, {LDXF_MONTH, LDXF_MON, LDXF_MM, LDXF_RM}},
    {1817, {LDXF_DAY, LDXF_DY, LDXF_D}},
    {1818, {LDXF_AM, LDXF_AMD, LDXF_HH24}},
    {1819, {LDXF_SYYYY, LDXF_SYCYYY, LDXF_AD, LDXF_ADD}},
};

}  // extern "C"

static_assert(sizeof(ldxfcde) == 12, "a descriptor takes 12 bytes");
