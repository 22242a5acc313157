// Expansion of file names ("?", "@", "$name", "${name}", backslash escapes),
// full file names from parts, and normalisation of database file names.
#include "core/os/os_services.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

namespace {

// Longest "$" variable name.
constexpr size_t kMaxRefName = 30;
// Longest joined database file name, and the working buffer that holds it.
constexpr size_t kMaxJoined = 512;
constexpr size_t kJoinBuffer = 514;

uint32_t clamp_word(size_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

bool is_name_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Output of the expansion: the room counts down from the output size and
// must stay at least 1 so that the terminator fits.
struct Expansion {
  char* out;
  size_t used;
  size_t room;

  bool append(std::string_view text) {
    if (text.size() >= room) return false;
    memcpy(out + used, text.data(), text.size());
    used += text.size();
    room -= text.size();
    return true;
  }
};

}  // namespace

extern "C" size_t sltln(slerc* err, const char* in, size_t inlen, char* out, size_t outsize,
                        size_t* outlen) {
  slseti(err);
  if (outlen != nullptr) *outlen = 0;
  if (in == nullptr || out == nullptr || inlen == 0 || outsize == 0) {
    if (err != nullptr) err->slercoer = SLERC_BAD_EXPAND_ARGS;
    return 0;
  }
  slerc local{};
  if (err == nullptr) err = &local;

  Expansion ex{out, 0, outsize};
  size_t left = inlen;
  const char* p = in;
  bool fits = true;
  while (fits && left > 0 && *p != '\0') {
    const char c = *p++;
    --left;
    if (c == '\\') {
      // The next character is taken literally.
      if (left > 0 && *p != '\0') {
        fits = ex.append(std::string_view(p, 1));
        ++p;
        --left;
      }
    } else if (c == '?' || c == '@') {
      size_t n = 0;
      const char* value = (c == '?') ? sslhome(err, &n) : sslsid(err, &n);
      if (value == nullptr) return 0;
      fits = ex.append(std::string_view(value, n));
    } else if (c == '$') {
      // The name is letters, digits and "_"; a "{" anywhere in it is skipped
      // and a "}" ends it, so "${X}" and "$X" name the same variable.
      char name[kMaxRefName + 1];
      size_t n = 0;
      while (left > 0 && *p != '\0') {
        const char d = *p;
        if (d == '{') {
          ++p;
          --left;
          continue;
        }
        if (d == '}') {
          ++p;
          --left;
          break;
        }
        if (!is_name_char(d)) break;
        if (n == kMaxRefName) {
          err->slercoer = SLERC_VARNAME_LONG;
          return 0;
        }
        name[n++] = d;
        ++p;
        --left;
      }
      name[n] = '\0';
      const char* value = (n == 0) ? nullptr : getenv(name);
      if (value == nullptr) {
        err->slercoer = SLERC_VAR_UNSET;
        return 0;
      }
      fits = ex.append(value);
    } else {
      fits = ex.append(std::string_view(&c, 1));
    }
  }
  if (!fits) {
    err->slercoer = SLERC_EXPAND_OVERFLOW;
    err->slercose[0] = clamp_word(outsize);
    return 0;
  }
  out[ex.used] = '\0';
  size_t len = ex.used;
  sslpath(err, "TUMBIX_PATH", out, outsize, &len);
  if (err->slercoer != 0) len = 0;
  if (outlen != nullptr) *outlen = len;
  return len;
}

extern "C" size_t slgfn(slerc* err, const char* dir, const char* name, const char* ext,
                        const void* /*spare*/, char* out, size_t outsize) {
  slseti(err);
  const std::string_view d = dir != nullptr ? dir : "";
  const std::string_view n = name != nullptr ? name : "";
  const std::string_view e = ext != nullptr ? ext : "";
  const bool slash = !d.empty() && d.back() != '/';
  const size_t len = d.size() + (slash ? 1 : 0) + n.size() + (e.empty() ? 0 : 1 + e.size());
  if (out == nullptr || outsize <= len) {
    if (err != nullptr) err->slercoer = SLERC_FULLNAME_LONG;
    return 0;
  }
  char* q = out;
  memcpy(q, d.data(), d.size());
  q += d.size();
  if (slash) *q++ = '/';
  memcpy(q, n.data(), n.size());
  q += n.size();
  if (!e.empty()) {
    *q++ = '.';
    memcpy(q, e.data(), e.size());
    q += e.size();
  }
  *q = '\0';
  return len;
}

namespace {

// Removes every occurrence of pattern, leftmost first, leaving one "/" in its
// place, until none remains. Returns the new length.
size_t squeeze(char* s, size_t len, std::string_view pattern) {
  std::string_view view(s, len);
  for (size_t at = view.find(pattern); at != std::string_view::npos; at = view.find(pattern, at)) {
    const size_t tail = len - at - pattern.size();
    memmove(s + at + 1, s + at + pattern.size(), tail);
    len = at + 1 + tail;
    s[len] = '\0';
    view = std::string_view(s, len);
  }
  return len;
}

}  // namespace

extern "C" size_t slnrm(slerc* err, const char* in, size_t inlen, char* out, size_t outsize,
                        size_t* outlen) {
  slerc local{};
  if (err == nullptr) err = &local;
  size_t len = 0;
  sltln(err, in, inlen, out, outsize, &len);
  if (outlen != nullptr) *outlen = 0;
  if (err->slercoer != 0) return 0;
  if (std::string_view(out, len).find("..") != std::string_view::npos) {
    err->slercoer = SLERC_NAME_PARENT;
    return 0;
  }
  if (out[0] == '/') {
    if (outlen != nullptr) *outlen = len;
    return len;
  }

  // A relative name goes below the home's "dbs" directory.
  char joined[kJoinBuffer];
  size_t prefix = 0;
  sltln(err, "?/dbs", 5, joined, sizeof joined, &prefix);
  if (err->slercoer != 0) return 0;
  const size_t total = prefix + 1 + len;
  if (total + 1 > outsize || total > kMaxJoined) {
    err->slercoer = SLERC_NAME_LONG;
    err->slercose[0] = clamp_word(prefix + len + 2);
    err->slercose[1] = clamp_word(outsize);
    err->slercose[2] = kMaxJoined;
    return 0;
  }
  joined[prefix] = '/';
  memcpy(joined + prefix + 1, out, len);
  joined[total] = '\0';

  size_t n = squeeze(joined, total, "//");
  n = squeeze(joined, n, "/./");
  memcpy(out, joined, n + 1);
  if (outlen != nullptr) *outlen = n;
  return n;
}
