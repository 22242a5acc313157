// Validation of the names that go into the text of the gateway's blocks:
// procedure and argument names from the URL and the form, and the names a
// page's command set gives. Each must be a plain dotted identifier: nothing
// a request or a page sends can change what a block does beyond naming a
// procedure, a parameter or a user.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/gateway_config.h"
#include "gateway/sosd/sosd.h"
#include "gateway/text_helpers.h"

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

enum NameFault { kNameOk, kNoName, kBadChar, kLongPart, kEmptyPart, kTooManyParts, kTooLong };

// What is wrong with name as a dotted name of at most maxparts parts;
// *bad receives an offending character.
NameFault name_fault(const char *name, int maxparts, char *bad) {
  if (name == nullptr || name[0] == '\0') return kNoName;
  for (const char *p = name; *p != '\0'; ++p) {
    if (*p != '.' && !identifier_char(*p)) {
      *bad = *p;
      return kBadChar;
    }
  }
  int parts = 1;
  const char *part = name;
  for (const char *dot = strchr(part, '.'); dot != nullptr; dot = strchr(part, '.')) {
    size_t len = static_cast<size_t>(dot - part);
    if (len > kMaxPart) return kLongPart;
    if (len == 0) return kEmptyPart;
    part = dot + 1;
    if (*part != '\0' && ++parts > maxparts) return kTooManyParts;
  }
  if (strlen(part) > kMaxPart) return kTooLong;
  return kNameOk;
}

}  // namespace

extern "C" int wwwdcnv_CheckNameValidity(wwwctx *ctx, const char *name) {
  char bad = 0;
  int fault = name_fault(name, kMaxParts, &bad);
  if (fault != kNameOk) wwwusfs_SetFailStatus(ctx, 400);  // the request names no procedure
  switch (fault) {
    case kNameOk:
      return 1;
    case kNoName:
      wwwud_Die(ctx, "Invalid name");
    case kBadChar:
      wwwud_Die(ctx, "Name \"%s\" has invalid character '%c'", name, bad);
    case kLongPart:
      wwwud_Die(ctx, "Name \"%s\" has a part longer than 30 chars", name);
    case kEmptyPart:
      wwwud_Die(ctx, "Name \"%s\" has an empty part", name);
    case kTooManyParts:
      wwwud_Die(ctx, "Name \"%s\" has more than three parts", name);
    case kTooLong:
      wwwud_Die(ctx, "Name \"%s\" is longer than 30 chars", name);
  }
  wwwud_Die(ctx, "Invalid name");
}

extern "C" int wwwdipn_IsPlainName(const char *name, int32_t maxparts) {
  char bad = 0;
  size_t len = name != nullptr ? strlen(name) : 0;
  // A trailing dot leaves a name unfinished.
  if (len > 0 && name[len - 1] == '.') return 0;
  return name_fault(name, maxparts, &bad) == kNameOk ? 1 : 0;
}

namespace {

// The packages the system itself keeps in the database, which serve the
// gateway's blocks and the key store: no URL calls them. The database's own
// packages (every one whose name begins with "dbms_") and the schema sys are
// refused by their names' forms.
const char *const kSystemPackages[] = {"kly",         "hpz_docload", "hpz_sbddl", "hpz_testdoc",
                                       "debug_cartx", "vkf",         "vkfadmin"};
const char kDatabasePackagePrefix[] = "dbms_";

// The part of len characters is word, compared without regard to case.
bool part_is(const char *part, size_t len, const char *word) {
  return strlen(word) == len && strncasecmp(part, word, len) == 0;
}

// A part that names a package of the system.
bool system_package(const char *part, size_t len) {
  const size_t plen = sizeof kDatabasePackagePrefix - 1;
  if (len > plen && strncasecmp(part, kDatabasePackagePrefix, plen) == 0) return true;
  for (const char *own : kSystemPackages) {
    if (part_is(part, len, own)) return true;
  }
  return false;
}

// The DAD's allowed list names name itself or its package (owner.package
// or package, as the URL gives it).
bool allowed(const wwwdad *dad, const char *name) {
  if (dad == nullptr || dad->allowed == nullptr) return false;
  char list[1024];
  swwwsnc_StrNCpy(list, dad->allowed, sizeof list);
  char *state = nullptr;
  for (char *entry = wwwust_StrTok(&state, list, ", "); entry != nullptr;
       entry = wwwust_StrTok(&state, nullptr, ", ")) {
    const size_t n = strlen(entry);
    if (strncasecmp(name, entry, n) == 0 && (name[n] == '\0' || name[n] == '.')) return true;
  }
  return false;
}

}  // namespace

extern "C" int wwwdisp_IsSystemProcedure(const wwwdad *dad, const char *name) {
  if (name == nullptr || allowed(dad, name)) return 0;
  // The parts of the dotted name: [owner.][package.]procedure. Every part
  // before the procedure is looked at, so that an owner in front of a
  // package changes nothing.
  const char *parts[3] = {name, nullptr, nullptr};
  size_t lens[3] = {0, 0, 0};
  int n = 0;
  for (const char *p = name;; ++p) {
    if (*p == '.' || *p == '\0') {
      lens[n] = static_cast<size_t>(p - parts[n]);
      if (*p == '\0' || n == 2) break;
      parts[++n] = p + 1;
    }
  }
  if (n > 0 && part_is(parts[0], lens[0], "sys")) return 1;
  for (int i = 0; i < n; ++i) {
    if (system_package(parts[i], lens[i])) return 1;
  }
  return 0;
}
