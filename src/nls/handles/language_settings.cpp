// Setting a handle's language, character set, linguistic sort and display
// character set from boot-entry indexes.
#include <ctype.h>

#include "core/utils/small_utils.h"
#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"
#include "nls/sorts/special_sorts.h"

namespace {

// Language object fields.
constexpr unsigned kLangTerritory = 0x66;  // ub2 id of the default territory
constexpr unsigned kLangCharset = 0x68;    // ub2 id of the default character set
constexpr unsigned kLangSort = 0x6a;       // ub2 id of the default sort
constexpr unsigned kLangFlags = 0x7a;      // ub1 language flags
constexpr unsigned kLangName = 0xdc;       // ub2 offset of the object's name
// The name offset counts from here, not from the start of the object: an offset of 0x10 means
// position 0xf0.
constexpr unsigned kLangTextBase = 0xe0;

// Sort object fields.
constexpr unsigned kSortCompare = 0x70;  // ub2 number of the comparison function
constexpr unsigned kSortKey = 0x72;      // ub2 number of the key function
constexpr uint8_t kSortSpecial = 0x1f;   // expansions, contractions, special case entries
constexpr uint8_t kSortFunction = 0x20;  // the sort is done by sort functions

// Language flag bits and the handle flags they give.
struct flag_map {
  uint8_t language;
  uint32_t handle;
};
// The bit values differ on the two sides, so the byte cannot be copied over. Language flags 0x05
// give LXHND_LTR and LXHND_LANGF4, and clear LXHND_RTL and LXHND_LANGF2.
constexpr flag_map kLanguageFlags[] = {
    {0x01, LXHND_LTR}, {0x04, LXHND_LANGF4}, {0x08, LXHND_RTL}, {0x02, LXHND_LANGF2}};

// Writes the flag either way, so that a value left by the previous language or character set does
// not survive.
void follow(lxhnd* h, uint32_t flag, bool on) {
  if (on) {
    h->lxhndflg |= flag;
  } else {
    h->lxhndflg &= ~flag;
  }
}

// Position of a function number in the sort-function table, or -1.
int sort_function_position(uint16_t number) {
  // Number 0 ends the table and therefore cannot be looked up in it.
  if (number == 0) return -1;
  for (int i = 0; lxsftb[i].lxsfnum != 0; ++i) {
    if (lxsftb[i].lxsfnum == number) return i;
  }
  return -1;
}

// The language object names itself AMERICAN (its NUL compared too).
bool is_american(const uint8_t* obj) {
  static const char american[] = "american";
  size_t pos = kLangTextBase + lxrd2(obj + kLangName);
  // Nine bytes are compared, the NUL included, so a longer name that merely starts this way does
  // not match. With offset 0 the name starts at 224 and the object must hold at least 233 bytes.
  if (pos + sizeof american > lxobjsize(obj)) return false;
  const char* name = reinterpret_cast<const char*>(obj + pos);
  return tolower(static_cast<unsigned char>(name[0])) == 'a' &&
         lcmlcomp(name, american, sizeof american) == 0;
}

}  // namespace

extern "C" {

// Index 0 selects the first language entry of the boot image. Everything that can fail comes
// before the first write of a language field, so a return of 0 leaves the handle as it was.
int lxplset(uint16_t index, lxhnd* h, lxglo* ctx) {
  if (!ctx->lxgloobl || !ctx->lxgloobl[0]) return 0;
  void** table = ctx->lxgloobl;
  if (index == 0) index = lxbfirst(lxbimage(table), LXOT_LANGUAGE);
  const uint8_t* obj = lxdgetobj(index, LXOT_LANGUAGE, ctx);
  if (!obj) return 0;
  // With the keep flag set, both the active sort and the recorded default lxhnddll stay those of
  // the earlier language.
  if (!(h->lxhndflg & LXHND_KEEPSORT)) {
    uint16_t sort = lxpe2i(lxrd2(obj + kLangSort), table, LXOT_SORT, nullptr);
    if (!lxpsset(sort, h, ctx)) return 0;
    h->lxhnddll = sort;
  }
  h->lxhndlid = index;
  h->lxhndclt = 0;
  // The default territory and character set are only recorded here; build reads them to fill in
  // absent or unknown parts.
  h->lxhnddlt = lxpe2i(lxrd2(obj + kLangTerritory), table, LXOT_TERRITORY, nullptr);
  h->lxhnddlc = lxpe2i(lxrd2(obj + kLangCharset), table, LXOT_CHARSET, nullptr);
  const bool american = is_american(obj);
  follow(h, LXHND_AMERICAN, american);
  if (!(h->lxhndflg & LXHND_KEEPDATELANG)) {
    h->lxhnddid = index;
    h->lxhndcdt = 0;
    follow(h, LXHND_AMERICANDATE, american);
  }
  const uint8_t flags = obj[kLangFlags];
  for (const flag_map& f : kLanguageFlags) follow(h, f.handle, (flags & f.language) != 0);
  return 1;
}

// The handle is changed only once the object has been fetched. The kept texts are not converted
// here, so lxhcvkept has to run afterwards, as build does.
int lxpcset(uint16_t index, lxhnd* h, lxglo* ctx) {
  if (index == 0 || index == LXHN_REFUSED_CHARSET) return 0;
  const uint8_t* cs = lxdgetobj(index, LXOT_CHARSET, ctx);
  if (!cs) return 0;
  h->lxhndchi = index;
  const uint16_t flags = lxcsflags(cs);
  if (lxcsmaxw(cs) == 1) {
    h->lxhndmax = 1;
    h->lxhndflg |= LXHND_SINGLE;
    // LXHND_BYTEEXACT needs both a single-byte set and no special sort. Since either may change
    // alone, this setter and lxpsset each test the other's flag.
    if (!(h->lxhndflg & LXHND_SPECIALSORT)) h->lxhndflg |= LXHND_BYTEEXACT;
    follow(h, LXHND_CSDISPLAY, (flags & LXCSF_DISPLAY) != 0);
    h->lxhndflg &= ~LXHND_SHIFT;
    h->lxhndflg |= LXHND_CSF8 | LXHND_FIXED;
    h->lxhndcwb = LXHND_POS_INTERCHANGE;
  } else {
    // The shift bytes are copied for every multi-byte set; LXHND_SHIFT tells whether the set
    // really has shift states.
    h->lxhndmax = lxcsmaxw(cs);
    h->lxhndshi = cs[LXCS_OFF_SHIFTIN];
    h->lxhndsho = cs[LXCS_OFF_SHIFTOUT];
    h->lxhndflg &= ~(LXHND_SINGLE | LXHND_CSDISPLAY | LXHND_BYTEEXACT);
    follow(h, LXHND_SHIFT, (flags & LXCSF_SHIFT) != 0);
    follow(h, LXHND_CSF8, (flags & LXCSF_MULTI8) != 0);
    follow(h, LXHND_FIXED, (flags & LXCSF_FIXED) != 0);
  }
  h->lxhndctp = LXHND_POS_CLASS;
  h->lxhndupr = LXHND_POS_UPPER;
  h->lxhndlwr = LXHND_POS_LOWER;
  follow(h, LXHND_ASCII, (flags & LXCSF_ASCII) != 0);
  return 1;
}

int lxpsset(uint16_t index, lxhnd* h, lxglo* ctx) {
  if (index == 0) {
    h->lxhndsid = 0;
    h->lxhndflg &= ~LXHND_SPECIALSORT;
    // While build sets the language, no character set is chosen yet; the flag then stays clear
    // until lxpcset decides it.
    if (h->lxhndchi != 0 && (h->lxhndflg & LXHND_SINGLE)) h->lxhndflg |= LXHND_BYTEEXACT;
    return 1;
  }
  const uint8_t* sort = lxdgetobj(index, LXOT_SORT, ctx);
  if (!sort) return 0;
  const uint8_t flags = sort[LXSORT_OFF_FLAGS];
  // Both functions must be found before either position is stored, so a sort with an unknown
  // function number leaves the handle unchanged. The handle keeps table positions, not the
  // function numbers.
  if (flags & kSortFunction) {
    int key = sort_function_position(lxrd2(sort + kSortKey));
    int compare = sort_function_position(lxrd2(sort + kSortCompare));
    if (key < 0 || compare < 0) return 0;
    h->lxhndclx = static_cast<uint16_t>(key);
    h->lxhndcmx = static_cast<uint16_t>(compare);
  }
  h->lxhndsid = index;
  // Being done by functions does not make a sort special: flags 0x20 leave LXHND_BYTEEXACT on for
  // a single-byte set, while 0x21 turns it off.
  if (flags & kSortSpecial) {
    h->lxhndflg |= LXHND_SPECIALSORT;
    h->lxhndflg &= ~LXHND_BYTEEXACT;
  } else {
    h->lxhndflg &= ~LXHND_SPECIALSORT;
    if (h->lxhndflg & LXHND_SINGLE) h->lxhndflg |= LXHND_BYTEEXACT;
  }
  return 1;
}

int lxpdcset(uint16_t index, lxhnd* h, lxglo* ctx) {
  if (index == 0) return 0;
  const uint8_t* cs = lxdgetobj(index, LXOT_CHARSET, ctx);
  if (!cs) return 0;
  h->lxhnddhi = index;
  // From here the flag describes the display set instead of the handle's own set; a later lxpcset
  // overwrites it again.
  follow(h, LXHND_CSDISPLAY, (lxcsflags(cs) & LXCSF_DISPLAY) != 0);
  // The display table's place varies by set, so it is computed from an offset stored in the
  // object, while the UCS-2 table has a fixed position.
  h->lxhnddtp = LXCS_DATA + lxrd2(cs + LXCS_OFF_DISPLAY);
  h->lxhnddwb = LXHND_POS_UCS2;
  return 1;
}

// Asks the character-set object, not LXHND_ASCII in the handle. The answer is also 0 when no set
// is chosen or its object cannot be fetched.
int lxhasc(const lxhnd* h, lxglo* ctx) {
  if (h->lxhndchi == 0) return 0;
  const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
  return cs && (lxcsflags(cs) & LXCSF_ASCII) ? 1 : 0;
}

}  // extern "C"
