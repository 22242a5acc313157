// Small services over the adapter list and the bit tables: the installed
// adapters by position, and the names of characteristic and option bits.
#include <strings.h>

#include "network/transport/framework/transport_internal.h"

namespace {

struct bitname {
  const char *name;
  uint16_t bit;
};

// In the order of the bits; a name is matched over the keyword's length.
const bitname kCharacteristics[] = {
    {"pakstr", NTCHA_PAKSTR},   {"async", NTCHA_ASYNC},     {"callback", NTCHA_CALLBACK},
    {"spawner", NTCHA_SPAWNER}, {"tdu4rd", NTCHA_TDU4RD},   {"cnfmrls", NTCHA_CNFMRLS},
    {"test", NTCHA_TEST},       {"fdx", NTCHA_FDX},         {"urg", NTCHA_URG},
    {"sigurg", NTCHA_SIGURG},   {"sigpipe", NTCHA_SIGPIPE}, {"sigio", NTCHA_SIGIO},
    {"handoff", NTCHA_HANDOFF}, {"grant", NTCHA_GRANT},     {nullptr, 0},
};

const bitname kOptions[] = {
    {"noblock", NTOPT_NOBLOCK}, {"async", NTOPT_ASYNC},   {"callback", NTOPT_CALLBACK},
    {"broken", NTOPT_BROKEN},   {nullptr, 0},
};

uint16_t bit_of(const bitname *table, const char *name) {
  if (name == nullptr) return 0;
  for (const bitname *row = table; row->name != nullptr; ++row)
    if (strncasecmp(name, row->name, strlen(row->name)) == 0) return row->bit;
  return 0;
}

// Copies text and its NUL when they fit; the length is set either way.
int32_t copy_out(const char *text, size_t textlen, char *buffer, size_t size, size_t *length) {
  if (length != nullptr) *length = textlen;
  if (textlen == 0 || buffer == nullptr || textlen + 1 > size) return NTE_BUFSIZE;
  memcpy(buffer, text, textlen);
  buffer[textlen] = '\0';
  return 0;
}

enum { kWordsMax = 16, kWordMax = 63 };

}  // namespace

extern "C" {

int32_t ntlookup(nlstdgd *gd, int32_t index, int32_t what, char *buffer, size_t size,
                 size_t *length) {
  if (index < 1 || index > ntconent) return NTE_RESOURCE;
  ntgbd *gbl = ntgblget(gd);
  if (gbl == nullptr) return NTE_RESOURCE;
  ntpa *node = gbl->ntgbdlist;
  for (int32_t i = 1; node != nullptr && i < index; ++i) node = node->ntpanext;
  if (node == nullptr) return NTE_RESOURCE;
  if ((node->ntpaflg & NTPA_INITIALISED) == 0) {
    int32_t rc = copy_out(node->ntpades, strlen(node->ntpades), buffer, size, length);
    return rc != 0 ? rc : NTE_NOTINIT;
  }
  switch (what) {
    case NTLOOKUP_DESC:
      return copy_out(node->ntpadsc != nullptr ? node->ntpadsc : "", node->ntpadscl, buffer,
                      size, length);
    case NTLOOKUP_BANNER:
      return copy_out(node->ntpaban, node->ntpabanl, buffer, size, length);
    case NTLOOKUP_HOST:
      return copy_out(node->ntpahst != nullptr ? node->ntpahst : "", node->ntpahstl, buffer,
                      size, length);
    default:
      return copy_out(node->ntpades, strlen(node->ntpades), buffer, size, length);
  }
}

uint16_t nts2cha(const char *name) { return bit_of(kCharacteristics, name); }

uint16_t nts2opt(const char *name) { return bit_of(kOptions, name); }

// Words end at a space, a comma or the end, and the delimiter goes with
// the word; blanks before a word are skipped. The first empty word ends
// the list. A word longer than 63 characters is not cut to a shorter one
// that might name a bit: it counts as unknown.
uint16_t ntl2cha(const char *list) {
  if (list == nullptr) return 0;
  uint16_t mask = 0;
  const char *p = list;
  for (int words = 0; words < kWordsMax; ++words) {
    while (*p == ' ' || *p == '\t') ++p;
    const char *start = p;
    while (*p != '\0' && *p != ' ' && *p != ',') ++p;
    size_t wordlen = static_cast<size_t>(p - start);
    if (*p != '\0') ++p;
    if (wordlen == 0) break;
    if (wordlen > kWordMax) continue;
    char word[kWordMax + 1];
    memcpy(word, start, wordlen);
    word[wordlen] = '\0';
    mask |= nts2cha(word);
  }
  return mask;
}

}  // extern "C"
