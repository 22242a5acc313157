// Reading the strings of name-value text: names, atoms and path
// components, quoted or not, and storing them as private copies. The text
// comes from peers, so every step stays inside the given length and
// reports where the text ended too early.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree_internal.h"

extern "C" nlnvb* nlnvmal(void) {
  auto* node = static_cast<nlnvb*>(slalloc(sizeof(nlnvb)));
  if (node != nullptr) memset(node, 0, sizeof *node);
  return node;
}

extern "C" int nlnvblank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

extern "C" int nlnvskip(const char* text, uint32_t length, uint32_t* pos) {
  while (*pos < length && nlnvblank(text[*pos])) ++*pos;
  return *pos < length;
}

extern "C" uint32_t nlnvsmc(const char* text, uint32_t length, uint32_t* pos, char term,
                            int endok) {
  nlnvskip(text, length, pos);
  while (*pos < length) {
    const char c = text[*pos];
    if (c == '\\') {
      // The escaped character stays in the string with its backslash.
      if (*pos + 1 >= length) return NLNVE_EOT;
      *pos += 2;
      continue;
    }
    if (c == term) return 0;
    ++*pos;
  }
  return endok ? 0 : NLNVE_EOT;
}

extern "C" uint32_t nlnvgst(const char* text, uint32_t length, uint32_t* pos, int kind,
                            nlnvgs* found) {
  if (!nlnvskip(text, length, pos)) return NLNVE_EOT;
  char term;
  char quote = 0;
  const char c = text[*pos];
  if (c == '"' || c == '\'') {
    quote = c;
    term = c;
    ++*pos;
    nlnvskip(text, length, pos);
  } else if (kind == NLNVGST_NAME) {
    term = '=';
  } else if (kind == NLNVGST_ATOM) {
    term = ')';
  } else if (kind == NLNVGST_PATH) {
    term = '/';
  } else {
    return NLNVE_BADCOPY;
  }
  const uint32_t start = *pos;
  // Only an unquoted path component may run to the end of the text.
  const uint32_t rc = nlnvsmc(text, length, pos, term, quote == 0 && kind == NLNVGST_PATH);
  if (rc != 0) return rc;
  // Trailing blanks go, unless a backslash keeps one.
  uint32_t end = *pos;
  while (end > start && nlnvblank(text[end - 1]) && !(end - 1 > start && text[end - 2] == '\\')) {
    --end;
  }
  found->start = start;
  found->length = end - start;
  found->quote = quote;
  if (quote != 0) ++*pos;  // the closing quote
  return 0;
}

extern "C" uint32_t nlnvgsc(const char* text, const nlnvgs* found, nlnvst* out) {
  const bool single = found->quote == '\'';
  const size_t size = static_cast<size_t>(found->length) + (single ? 2 : 0);
  if (size > UINT32_MAX) return NLNVE_NOMEM;
  auto* copy = static_cast<char*>(slalloc(size + 1));
  if (copy == nullptr) return NLNVE_NOMEM;
  char* p = copy;
  if (single) *p++ = '\'';
  memcpy(p, text + found->start, found->length);
  p += found->length;
  if (single) *p++ = '\'';
  *p = '\0';
  out->nlnvstname = copy;
  out->nlnvstsize = static_cast<uint32_t>(size);
  return 0;
}
