// Compiling a number format mask into its descriptor, and the width of a
// mask.
#include <string.h>

#include "core/utils/small_utils.h"
#include "datatypes/numbers/number_mask_internal.h"

namespace {

constexpr uint8_t kRomanWidth = 15;
constexpr uint8_t kDateWidth = 8;

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 0x20) : c; }

// The state of one compilation.
struct compiler {
  const uint8_t* mask;
  size_t len;
  // Elements that must open the mask are compared with this index rather than with 0, so in FMS999
  // the S at index 2 still counts as leading.
  size_t first;      // the position after a leading FM
  uint32_t flags = LNXNF_PAD;
  uint32_t width = 1;  // the sign position
  int integer = 0;     // digit positions before the decimal position
  int fraction = 0;    // digit positions after it
  // Counted from 1, which leaves 0 free to mean that no "0" was seen.
  int first_zero = 0;  // integer position of the first "0", 0 for none
  int last_zero = 0;   // fraction position of the last "0"
  int groups = 0;
  uint8_t gps[LNXNF_GROUPS] = {};
  bool decimal = false, five = false, eeee = false, dollar = false, blank = false,
       currency = false, sign = false, comma = false, g = false, period = false, d = false,
       trailer = false;  // MI, PR or PT

  // Reading past the end gives 0, which matches no element, so callers can look ahead without a
  // bounds check of their own.
  uint8_t at(size_t i) const { return i < len ? lower(mask[i]) : 0; }

  // Whether only S, PR, PT, MI (and C or L when allowed) follow position i.
  bool only_trailers(size_t i, bool currency_too) const {
    // An empty remainder passes. Order and repetition are not judged here; element() still applies
    // its own rules to each trailer when it gets there.
    while (i < len) {
      const uint8_t c = at(i), n = at(i + 1);
      if (c == 's' || (currency_too && (c == 'c' || c == 'l'))) {
        ++i;
      } else if ((c == 'p' && (n == 'r' || n == 't')) || (c == 'm' && n == 'i')) {
        i += 2;
      } else {
        return false;
      }
    }
    return true;
  }

  void digit(uint8_t c) {
    if (!decimal) {
      ++integer;
      if (c == '0' && first_zero == 0) first_zero = integer;
    } else {
      ++fraction;
      if (c == '0') last_zero = fraction;
    }
  }

  bool separator(bool is_g) {
    // A separator needs a digit before it because its entry is that digit count, and a zero entry
    // would end the list early. For 9,999,999 the entries are 1 and 4.
    if (decimal || integer == 0 || groups >= LNXNF_GROUPS) return false;
    // The language's G and D do not mix with the literal comma and period; V goes with either
    // style.
    if (is_g ? (comma || period) : (g || d)) return false;
    gps[groups++] = static_cast<uint8_t>(integer | (is_g ? LNXNF_GROUP_G : 0));
    (is_g ? g : comma) = true;
    return true;
  }

  // One element at position i; advances i. False for an element the mask
  // may not hold there.
  bool element(size_t& i) {
    const uint8_t c = at(i), n = at(i + 1);
    switch (c) {
      case '9':
      case '0':
        if (eeee) return false;
        digit(c);
        ++i;
        return true;
      case '5':
        // Only trailers or a currency may follow, which makes the 5 the last digit position of the
        // mask.
        if (eeee || five || !only_trailers(i + 1, true)) return false;
        five = true;
        flags |= LNXNF_FIVE;
        digit(c);
        ++i;
        return true;
      case ',':
      case 'g':
        ++i;
        return separator(c == 'g');
      case '.':
        if (decimal || eeee || g || d) return false;
        decimal = period = true;
        flags |= LNXNF_PERIOD;
        ++width;
        ++i;
        return true;
      case 'd':
        if (decimal || comma || period) return false;
        decimal = d = true;
        ++width;
        ++i;
        return true;
      case 'v':
        if (decimal) return false;
        // V splits the digits without printing anything, so the width stays as it is: 999V99 takes
        // 1 + 3 + 2 = 6.
        decimal = true;
        flags |= LNXNF_NO_DECIMAL;
        ++i;
        return true;
      case '$':
        if (dollar) return false;
        dollar = true;
        flags |= LNXNF_DOLLAR;
        ++width;
        ++i;
        return true;
      case 'b':
        if (blank) return false;
        blank = true;
        flags |= LNXNF_BLANK_ZERO;
        ++i;
        return true;
      case 'c':
      case 'l':
        if (currency) return false;
        currency = true;
        width += c == 'c' ? 3 : 10;
        if (c == 'c') flags |= LNXNF_ISO;
        // Tested before the trailers, so a mask holding only C or L counts as leading.
        if (i == first) {
          flags |= LNXNF_CUR_FIRST;
        } else if (only_trailers(i + 1, false)) {
          flags |= LNXNF_CUR_LAST;
        } else {
          if (five || comma || period || decimal) return false;
          flags |= LNXNF_CUR_MIDDLE;
          // The currency takes the place of the decimal character, and later digits count as
          // fraction: 9C99 has one integer and two fraction positions.
          decimal = true;
        }
        ++i;
        return true;
      case 'e':
        // Exactly four E of one case.
        if (i + 4 > len || five || eeee || comma) return false;
        // Compares the raw mask bytes, since at() folds case and would let EEee through.
        for (size_t k = 1; k < 4; ++k) {
          if (mask[i + k] != mask[i]) return false;
        }
        if (at(i + 4) == 'e') return false;
        eeee = true;
        flags |= LNXNF_EEEE;
        width += 5;
        i += 4;
        return true;
      case 'm':
      case 'p':
        if (!((c == 'm' && n == 'i') || (c == 'p' && (n == 'r' || n == 't')))) return false;
        if (i + 2 != len || trailer) return false;
        trailer = true;
        if (c == 'm') {
          flags |= LNXNF_MI;
        } else {
          flags |= n == 'r' ? LNXNF_PR : LNXNF_PT;
          // A bracket pair needs two characters, and the sign position already counted supplies
          // only one. MI fits in that position and adds nothing.
          ++width;
        }
        i += 2;
        return true;
      case 's':
        if (sign) return false;
        sign = true;
        if (i == first) {
          flags |= LNXNF_S_FIRST;
        } else if (i + 1 == len) {
          flags |= LNXNF_S_LAST;
        } else {
          return false;
        }
        ++i;
        return true;
      default:  // a second FM, or anything else
        return false;
    }
  }

  // Combinations refused whatever their order.
  bool consistent() const {
    if (sign && trailer) return false;
    // Separators are checked here as well because element() stops only a comma that comes before
    // EEEE, not a G or a later comma.
    if (eeee && (dollar || blank || currency || groups > 0)) return false;
    if (dollar && currency) return false;
    return true;
  }
};

int invalid(lnxnf* nf) {
  // Only the valid flag and the width are set. The flag word is modified in place and other fields
  // may keep earlier contents, so test the flag before using them.
  nf->lnxnfflg &= ~static_cast<uint32_t>(LNXNF_VALID);
  nf->lnxnfsiz = LNXNF_BAD_WIDTH;
  return 1;
}

// Sets the counts and separators of a descriptor.
void set_counts(lnxnf* nf, uint32_t flags, int lhd, int rhd, uint32_t width, int zld, int ztr) {
  nf->lnxnfflg = flags | LNXNF_VALID;
  // The narrowing casts lose nothing: lnxpfl limits the width to 64 first, and that width includes
  // both digit counts.
  nf->lnxnflhd = static_cast<uint8_t>(lhd);
  nf->lnxnfrhd = static_cast<uint8_t>(rhd);
  nf->lnxnfsiz = static_cast<uint8_t>(width);
  nf->lnxnfzld = static_cast<uint8_t>(zld);
  nf->lnxnfztr = static_cast<uint8_t>(ztr);
}

}  // namespace

extern "C" {

int lnxpfl(const uint8_t* mask, size_t length, lnxnf* nf, const lxhnd* h) {
  if (!h) {
    // Compiling needs nothing of a language, but a caller without a handle
    // must at least have a globalization environment to format with.
    lnxmenv env;
    if (!lnxm_open(&env, nullptr)) return invalid(nf);
    lnxm_close(&env);
  }
  // Date and Roman masks return without copying separators, so the list must be emptied before
  // those branches.
  memset(nf->lnxnfgps, 0, sizeof nf->lnxnfgps);
  if ((length == 4 && lcmlcomp(mask, "date", 4) == 0) ||
      (length == 5 && lcmlcomp(mask, "edate", 5) == 0)) {
    const uint32_t kind = length == 4 ? LNXNF_DATE : LNXNF_DATE | LNXNF_EDATE;
    set_counts(nf, kind | LNXNF_PAD, 0, 0, kDateWidth, 0, 0);
    return 0;
  }
  compiler c;
  c.mask = mask;
  c.len = length;
  c.first = 0;
  if (length >= 2 && lower(mask[0]) == 'f' && lower(mask[1]) == 'm') {
    c.flags &= ~static_cast<uint32_t>(LNXNF_PAD);
    c.first = 2;
  }
  // Roman numerals are the whole mask.
  if (length == c.first + 2 && c.at(c.first) == 'r' && c.at(c.first + 1) == 'n') {
    const uint32_t roman = LNXNF_RN | (mask[c.first] == 'r' ? uint32_t{LNXNF_RN_LOWER} : 0u);
    set_counts(nf, (c.flags & LNXNF_PAD) | roman, 0, 0, kRomanWidth, 0, 0);
    return 0;
  }
  for (size_t i = c.first; i < length;) {
    // Each accepted element advances i by at least one, so the loop ends.
    if (!c.element(i)) return invalid(nf);
  }
  if (!c.consistent()) return invalid(nf);
  int lhd = c.integer, rhd = 0, ztr = 0;
  uint32_t flags = c.flags;
  if (c.decimal) {
    rhd = c.fraction;
    const bool printed = !(flags & LNXNF_NO_DECIMAL);
    // With FM, fraction digits are forced only up to the last "0": FM9.909 gives 2 of 3. Under V
    // all are kept, because with no decimal character a dropped zero would change how the digits
    // read.
    ztr = (flags & LNXNF_PAD) || !printed ? rhd : c.last_zero;
  } else {
    flags |= LNXNF_NO_DECIMAL;
  }
  // Positions from the first "0" to the decimal position: 90999 has lhd 5 and first_zero 2, giving
  // 4.
  int zld = c.first_zero ? lhd - c.first_zero + 1 : 0;
  if (c.eeee) {
    if (lhd == 0) return invalid(nf);
    // Scientific notation shows one integer digit however many the mask has, so 999.9EEEE is
    // stored like 9.9EEEE.
    if (lhd > 1) lhd = 1;
    if (zld > 1) zld = 1;
  }
  // For $9,999.99 the elements give 3 (sign, dollar, period), then 4 + 2 digits and 1 separator
  // make 10.
  const uint32_t width = c.width + static_cast<uint32_t>(lhd + rhd + c.groups);
  if (width > LNXNF_MAX_WIDTH) return invalid(nf);
  set_counts(nf, flags, lhd, rhd, width, zld, ztr);
  memcpy(nf->lnxnfgps, c.gps, sizeof c.gps);
  return 0;
}

int lnxgfs(const char* mask, const lxhnd* h) {
  // Zeroed because a refused mask has its flag word read and modified in place.
  lnxnf nf{};
  lnxpfl(reinterpret_cast<const uint8_t*>(mask), strlen(mask), &nf, h);
  // A width of 10 does not by itself prove the mask invalid: nine 9s also give 1 + 9 = 10.
  return nf.lnxnfsiz;
}

}  // extern "C"
