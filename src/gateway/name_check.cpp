// Validation of the procedure and argument names that go into the text of
// the per-request block. They come from the URL and the form, so each must be
// a plain dotted identifier: nothing a request sends can change what the
// block does beyond naming a procedure and its parameters.
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"

namespace {

// Longest part of a dotted name, and most parts.
constexpr size_t kMaxPart = 30;
constexpr int kMaxParts = 3;

bool identifier_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#';
}

}  // namespace

extern "C" int wwwdcnv_CheckNameValidity(wwwctx *ctx, const char *name) {
  if (name == nullptr || name[0] == '\0') wwwud_Die(ctx, "Invalid name");
  for (const char *p = name; *p != '\0'; ++p) {
    if (*p != '.' && !identifier_char(*p)) {
      wwwud_Die(ctx, "Name \"%s\" has invalid character '%c'", name, *p);
    }
  }
  int parts = 1;
  const char *part = name;
  for (const char *dot = strchr(part, '.'); dot != nullptr; dot = strchr(part, '.')) {
    size_t len = static_cast<size_t>(dot - part);
    if (len > kMaxPart) wwwud_Die(ctx, "Name \"%s\" has a part longer than 30 chars", name);
    if (len == 0) wwwud_Die(ctx, "Name \"%s\" has an empty part", name);
    part = dot + 1;
    if (*part != '\0' && ++parts > kMaxParts) {
      wwwud_Die(ctx, "Name \"%s\" has more than three parts", name);
    }
  }
  if (strlen(part) > kMaxPart) wwwud_Die(ctx, "Name \"%s\" is longer than 30 chars", name);
  return 1;
}
