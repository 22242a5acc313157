// Environment variables, the installation home and the instance identifier.
#include "core/os/os_alloc.h"
#include "core/os/os_services.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Longest variable name slctbev accepts, and its indirection limit.
constexpr size_t kMaxEnvName = 31;
constexpr int kMaxIndirections = 256;

// Process-wide caches of TUMBIX_HOME and TUMBIX_SID: filled by the first call
// that finds the variable set, never refreshed.
const char* slhome = nullptr;
size_t slhomelen = 0;
const char* slsidp = nullptr;
size_t slsidlen = 0;

// Reads a cached variable. The value is copied so that later changes to the
// environment cannot move it under callers; when no copy can be had the
// environment's own string is handed out uncached. While the variable is
// unset the fallback (when there is one) is answered, uncached.
const char* cached_variable(slerc* err, const char* var, int32_t unset_error, const char* fallback,
                            const char** cache, size_t* cache_len, size_t* len) {
  slseti(err);
  if (*cache == nullptr) {
    const char* value = getenv(var);
    if (value == nullptr && fallback != nullptr) {
      if (len != nullptr) *len = strlen(fallback);
      return fallback;
    }
    if (value == nullptr) {
      if (err != nullptr) err->slercoer = unset_error;
      if (len != nullptr) *len = 0;
      return nullptr;
    }
    const size_t n = strlen(value);
    char* copy = static_cast<char*>(slalloc(n + 1));
    if (copy == nullptr) {
      if (len != nullptr) *len = n;
      return value;
    }
    memcpy(copy, value, n + 1);
    *cache = copy;
    *cache_len = n;
  }
  if (len != nullptr) *len = *cache_len;
  return *cache;
}

}  // namespace

extern "C" ptrdiff_t slctbev(slerc* err, const char* name, size_t namelen, char* buf,
                             size_t bufsize, uint32_t flags) {
  if (err == nullptr) return -2;
  err->slercoer = 0;
  if (name == nullptr || namelen == 0 || buf == nullptr || bufsize == 0 || name[0] == '\0') {
    err->slercoer = SLERC_ENV_BAD;
    return -2;
  }
  if (namelen > kMaxEnvName) {
    err->slercoer = SLERC_ENV_LONG;
    return -2;
  }
  char varname[kMaxEnvName + 1];
  size_t n = 0;
  while (n < namelen && name[n] != '\0') {
    varname[n] = name[n];
    ++n;
  }
  varname[n] = '\0';

  const char* value = getenv(varname);
  if (value == nullptr) return -1;
  if ((flags & SLCTBEV_INDIRECT) != 0) {
    // Follow the chain of names until one is not set; a cycle ends at the limit.
    int steps = 0;
    for (const char* next = getenv(value); next != nullptr; next = getenv(value)) {
      if (++steps > kMaxIndirections) {
        err->slercoer = SLERC_ENV_BAD;
        return -2;
      }
      value = next;
    }
  }
  if (value[0] == '\0') {
    err->slercoer = SLERC_ENV_BAD;
    return -2;
  }
  size_t count = 0;
  while (value[count] != '\0' && count < bufsize) {
    buf[count] = value[count];
    ++count;
  }
  if (value[count] != '\0') {
    err->slercoer = SLERC_ENV_LONG;
    return -2;
  }
  return static_cast<ptrdiff_t>(count);
}

extern "C" const char* sslhome(slerc* err, size_t* len) {
  return cached_variable(err, "TUMBIX_HOME", SLERC_NO_HOME, slhomedef(), &slhome, &slhomelen, len);
}

extern "C" const char* sslsid(slerc* err, size_t* len) {
  return cached_variable(err, "TUMBIX_SID", SLERC_NO_SID, nullptr, &slsidp, &slsidlen, len);
}

extern "C" ptrdiff_t slctbhome(slerc* err, char* buf, size_t bufsize) {
  static constexpr char var[] = "TUMBIX_HOME";
  const ptrdiff_t n = slctbev(err, var, sizeof var - 1, buf, bufsize, 0);
  const char* installed = n == -1 ? slhomedef() : nullptr;
  if (installed == nullptr) return n;
  const size_t count = strlen(installed);
  if (count > bufsize) {
    err->slercoer = SLERC_ENV_LONG;
    return -2;
  }
  memcpy(buf, installed, count);
  return static_cast<ptrdiff_t>(count);
}
