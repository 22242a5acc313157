// The parts of a language text LANGUAGE_TERRITORY.CHARSET (lxpname), the
// display setting LOCALE_DIRECTION.CHARSET (lxhdisp) and naming a handle
// back as a language text (lxhidtolang).
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

size_t text_length(const char* text, size_t len) {
  if (!text) return 0;
  return len == LXHN_NUL_TERMINATED ? strnlen(text, LXHN_NUL_TERMINATED) : len;
}

// Index of the first byte c in text[from, len), or len.
size_t find(const char* text, size_t from, size_t len, char c) {
  while (from < len && text[from] != c) ++from;
  return from;
}

bool blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

bool in_table(const lxglo* ctx) { return ctx->lxgloobl && ctx->lxgloobl[0]; }

// The boot-entry name of an index, or "" for one outside the table.
const char* entry_name(const uint8_t* image, uint16_t index, int* len) {
  if (index >= lxbcount(image) || lxbenamelen(image, index) == 0) {
    *len = 0;
    return "";
  }
  const char* name = lxbename(image, index);
  *len = static_cast<int>(strnlen(name, LXBOOT_NAME_MAX));
  return name;
}

}  // namespace

extern "C" {

const char* lxpname(const char* text, size_t len, int item, uint32_t* outlen) {
  *outlen = 0;
  len = text_length(text, len);
  if (!text || len == 0) return text;
  // The territory starts after a "_" of the first part only: a "_" inside a
  // character-set name does not start one.
  const size_t dot = find(text, 0, len, '.');
  const size_t underscore = find(text, 0, dot, '_');
  size_t begin = 0, end = 0;
  switch (item) {
    case LXPN_LANGUAGE:
    case LXPN_LOCALE:
      begin = 0;
      end = underscore < dot ? underscore : dot;
      break;
    case LXPN_TERRITORY:
    case LXPN_DIRECTION:
      if (underscore == dot) return text;
      begin = underscore + 1;
      end = dot;
      break;
    case LXPN_CHARSET:
    case LXPN_DCHARSET:
      if (dot == len) return text;
      begin = dot + 1;
      end = len;
      break;
    default:
      return text;
  }
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  if (begin == end) return text;
  *outlen = static_cast<uint32_t>(end - begin);
  return text + begin;
}

int lxhdisp(const char* text, size_t len, lxhnd* h, lxglo* ctx) {
  if (!h || !in_table(ctx)) return 0;
  len = text_length(text, len);
  uint32_t n = 0;
  const char* locale = lxpname(text, len, LXPN_LOCALE, &n);
  memset(h->lxhndlnm, 0, sizeof h->lxhndlnm);
  if (n > LXHN_LOCALE_MAX) n = LXHN_LOCALE_MAX;
  if (n) memcpy(h->lxhndlnm, locale, n);

  const char* direction = lxpname(text, len, LXPN_DIRECTION, &n);
  if (n == 0) direction = text;
  // Three bytes are compared only when the text holds them.
  bool rtl = direction && static_cast<size_t>(direction - text) + 3 <= len &&
             lcmlcomp(direction, "RTL", 3) == 0;
  h->lxhndflg |= rtl ? LXHND_RTL : LXHND_LTR;

  const char* charset = lxpname(text, len, LXPN_DCHARSET, &n);
  uint16_t index = lxpcget(charset, n, ctx->lxgloobl, h->lxhnddlc, nullptr);
  const uint8_t* cs = index ? lxdgetobj(index, LXOT_CHARSET, ctx) : nullptr;
  if (!cs || !(lxcsflags(cs) & LXCSF_DISPLAY)) return 0;
  h->lxhnddhi = index;
  if (!lxpdcset(index, h, ctx)) {
    h->lxhnddhi = 0;
    return 0;
  }
  return 1;
}

char* lxhidtolang(const lxhnd* h, char* buf, size_t size, lxglo* ctx) {
  if (size == 0) return nullptr;
  buf[0] = '\0';
  if (!h || !in_table(ctx)) return buf;
  const uint8_t* image = lxbimage(ctx->lxgloobl);
  int nl = 0, nt = 0, nc = 0;
  const char* language = entry_name(image, h->lxhndlid, &nl);
  const char* territory = entry_name(image, h->lxhndtid, &nt);
  const char* charset = entry_name(image, h->lxhndchi, &nc);
  snprintf(buf, size, "%.*s_%.*s.%.*s", nl, language, nt, territory, nc, charset);
  return buf;
}

}  // extern "C"
