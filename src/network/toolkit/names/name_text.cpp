// Parsing a name text such as "CN=Joe, O=Example" into a user identity.
#include <string.h>

#include "network/toolkit/names/user_identity.h"

namespace {

// The part type whose name text is exactly the n bytes, or 0.
uint32_t nzduui_type_of(const char *name, size_t n) {
  for (uint32_t t = NZDUUI_COUNTRY; t <= NZDUUI_STATE; ++t) {
    const char *text = nzduui_type_text(t);
    if (strlen(text) == n && memcmp(text, name, n) == 0) return t;
  }
  return 0;
}

// Splits the terminated text into at most NZDUUI_TEXT_PARTS groups that
// point into it: 0 or 28750.
nzerror nzduui_split(const char *s, uint32_t len, nzduuigroup *slots, uint32_t *count) {
  uint32_t n = 0;
  uint32_t i = 0;
  while (i < len) {
    while (i < len && s[i] == ' ') ++i;
    if (i == len) break;
    const char *eq = static_cast<const char *>(memchr(s + i, '=', len - i));
    if (eq == nullptr) return NZERROR_GENERIC;
    const uint32_t type = nzduui_type_of(s + i, static_cast<size_t>(eq - (s + i)));
    if (type == 0) return NZERROR_GENERIC;
    // The value runs to the first comma outside quotes; a single quote
    // counts outside double quotes and a double quote outside single ones.
    uint32_t v = static_cast<uint32_t>(eq - s) + 1;
    uint32_t end = v;
    bool single = false;
    bool dbl = false;
    while (end < len && (s[end] != ',' || single || dbl)) {
      if (s[end] == '\'' && !dbl) single = !single;
      else if (s[end] == '"' && !single) dbl = !dbl;
      ++end;
    }
    uint32_t vend = end;
    while (v < vend && s[v] == ' ') ++v;
    while (vend > v && s[vend - 1] == ' ') --vend;
    if (n == NZDUUI_TEXT_PARTS) return NZERROR_GENERIC;
    slots[n].type_nzduuigroup = type;
    slots[n].text_nzduuigroup = s + v;
    slots[n].len_nzduuigroup = vend - v;
    slots[n].flag_nzduuigroup = type == NZDUUI_PRODUCT ? 0u : 1u;
    ++n;
    i = end < len ? end + 1 : end;
  }
  *count = n;
  return NZERROR_OK;
}

}  // namespace

extern "C" nzerror nzduui7_parse_x509_name(nzctx *ctx, nzuserinfo *rec, const char *text,
                                           uint32_t len) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (rec == nullptr || (text == nullptr && len != 0)) return NZERROR_GENERIC;
  // A NUL inside the text would cut the parts short of what was read.
  if (len != 0 && memchr(text, '\0', len) != nullptr) return NZERROR_GENERIC;
  nzduuigroup slots[NZDUUI_TEXT_PARTS];
  memset(slots, 0, sizeof slots);
  char local[NZDUUI_PARSE_AREA];
  char *copy = local;
  uint32_t allocated = 0;
  nzerror st = nzusnt_save_null_terminate(ctx, len != 0 ? text : "", len, &copy, sizeof local,
                                          &allocated);
  if (st != NZERROR_OK) return st;
  uint32_t count = 0;
  st = nzduui_split(copy, len, slots, &count);
  if (st == NZERROR_OK) st = nzduui_initialize_groups(ctx, rec, count, slots, 0);
  if (allocated) nzumfree(ctx, reinterpret_cast<void **>(&copy));
  return st;
}
