// The core's own text helpers (see text_helpers.h).
#include "gateway/text_helpers.h"

#include <string.h>

extern "C" char *wwwutl_ToLower(char *s) {
  for (char *p = s; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return s;
}

extern "C" char *wwwutu_ToUpper(char *s) {
  for (char *p = s; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}

extern "C" char *wwwurn_RemoveNl(char *s) {
  size_t len = 0;
  // len ends as the text's length, which the trim below starts from: "ab\r\n" becomes "ab" and two
  // blanks, then "ab", while a lone "\n" stays one blank.
  for (char *p = s; *p != '\0'; ++p, ++len) {
    if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
  }
  while (len > 1 && s[len - 1] == ' ') s[--len] = '\0';
  return s;
}

extern "C" char *wwwust_StrTok(char **state, char *text, const char *delims) {
  if (text != nullptr) *state = text;
  char *p = *state;
  if (p == nullptr) return nullptr;
  p += strspn(p, delims);
  if (*p == '\0') {
    *state = nullptr;
    return nullptr;
  }
  char *end = p + strcspn(p, delims);
  if (*end == '\0') {
    *state = nullptr;
    return p;
  }
  // Only repeats of this one character are consumed: with delimiters ",;" the text "a,,;b" gives
  // "a" and leaves the state at ";b", whose semicolon the next call skips.
  char delim = *end;
  char *next = end + 1;
  while (*next == delim) ++next;
  *end = '\0';
  *state = next;
  return p;
}
