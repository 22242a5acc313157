// The keywords of session options written in a connect descriptor (NEED,
// ENABLE) and of data-request flags, with their bits. A keyword matches a
// word that begins with it, ignoring case; an unknown word gives 0.
#include <string.h>
#include <strings.h>

#include "network/session/options/session_options.h"

namespace {

struct nss2kw {
  const char *word;
  uint16_t bits;
};

// Local option words. "nodelay" shares 0x0010 with "nona": a descriptor
// that can ask for one can ask for the other.
const nss2kw nss2lcltab[] = {
    {"noblock", 0x0002},   {"dontblock", 0x0002}, {"datagram", 0x000c}, {"cononopn", 0x4000},
    {"nohdx", 0x1000},     {"nordretry", 0x0020}, {"noportreq", 0x2000}, {"norecvattn", 0x0040},
    {"dontcare", 0x0001},  {"direct", 0x0004},    {"nohandoff", 0x0080}, {"nona", 0x0010},
    {"corvane", 0x0100},   {"readahead", 0x0200}, {"blockio", 0x8000},   {"keepopen", 0x0800},
    {"async", 0x0002},     {"unrlbl", 0x0008},    {"nodelay", 0x0010},
};

// Global option words.
const nss2kw nss2gbltab[] = {
    {"hdx", 0x0002},      {"fdx", 0x0004},       {"chksum", 0x0018},   {"pakchksum", 0x0010},
    {"hdrchksum", 0x0008}, {"broken", 0x0020},   {"dontcare", 0x0001}, {"sendattn", 0x0200},
    {"recvattn", 0x0400}, {"noattnpr", 0x0800},  {"raw", 0x1000},
};

// Data-request flags.
const nss2kw nss2flgtab[] = {
    {"flush", 0x02}, {"fill", 0x01},  {"confirm", 0x04}, {"imm", 0x40},   {"abort", 0x40},
    {"rts", 0x100},  {"ptr", 0x20},   {"force", 0x08},   {"purge", 0x10},
};

template <size_t N>
uint16_t lookup(const nss2kw (&table)[N], const char *word) {
  if (word == nullptr) return 0;
  for (const nss2kw &row : table)
    if (strncasecmp(word, row.word, strlen(row.word)) == 0) return row.bits;
  return 0;
}

bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// ORs the bits of the keywords of a list: words are separated by one
// blank, tab or comma each; an empty word (two separators in a row, as in
// ", ") ends the list.
uint16_t list_bits(const char *text, uint16_t (*one)(const char *)) {
  if (text == nullptr) return 0;
  uint16_t bits = 0;
  const char *p = text;
  for (int n = 0; n < NSS2MAXKW; ++n) {
    const char *start = p;
    while (*p != '\0' && !separator(*p)) ++p;
    const size_t len = static_cast<size_t>(p - start);
    if (len == 0) break;
    char word[NSS2KWLEN + 1];
    const size_t keep = len < size_t{NSS2KWLEN} ? len : size_t{NSS2KWLEN};
    memcpy(word, start, keep);
    word[keep] = '\0';
    bits = static_cast<uint16_t>(bits | one(word));
    if (*p == '\0') break;
    ++p;  // one separator
  }
  return bits;
}

}  // namespace

extern "C" uint16_t nss2lcl(const char *keyword) { return lookup(nss2lcltab, keyword); }
extern "C" uint16_t nss2gbl(const char *keyword) { return lookup(nss2gbltab, keyword); }
extern "C" uint16_t nss2flgs(const char *keyword) { return lookup(nss2flgtab, keyword); }
extern "C" uint16_t nss2llcl(const char *text) { return list_bits(text, nss2lcl); }
extern "C" uint16_t nss2lgbl(const char *text) { return list_bits(text, nss2gbl); }
