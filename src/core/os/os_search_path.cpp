// Search path for relative file names: the first existing file of the name in
// the directories of a ":"-separated list replaces the name.
#include "core/os/os_alloc.h"
#include "core/os/os_services.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

namespace {

// Buffer in which each candidate directory + "/" + name is built.
constexpr size_t kCandidate = 512;

// Private copy of the search-path list, taken on the first sslpath call of the
// process from whatever variable it names, never refreshed. Null with the flag
// set means an empty list.
char* slorpath = nullptr;
bool slphinit = false;

uint32_t clamp_word(size_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Tries the name in each directory of the list in order. An empty element
// (a leading ":" or "::") tries the bare name; a trailing ":" adds nothing.
void search_list(slerc* err, std::string_view list, char* name, size_t size, size_t* outlen) {
  const size_t namelen = strnlen(name, size);
  // An absolute name, an unterminated buffer or an empty name is not searched.
  if (list.empty() || namelen == 0 || namelen == size || name[0] == '/') return;

  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view element = list.substr(start, end - start);
    start = end + 1;

    // A directory that cannot fit fails the search the way an overlong
    // candidate does.
    char dir[kCandidate];
    char candidate[kCandidate];
    if (element.size() >= sizeof dir) {
      err->slercoer = SLERC_FULLNAME_LONG;
      if (outlen != nullptr) *outlen = 0;
      return;
    }
    memcpy(dir, element.data(), element.size());
    dir[element.size()] = '\0';
    const size_t found = slgfn(err, dir, name, "", nullptr, candidate, sizeof candidate);
    if (err->slercoer != 0) {
      if (outlen != nullptr) *outlen = 0;
      return;
    }
    if (access(candidate, F_OK) != 0) continue;
    if (found >= size) {
      err->slercoer = SLERC_PATH_FOUND_LONG;
      err->slercose[0] = clamp_word(size);
      err->slercose[1] = clamp_word(found);
      if (outlen != nullptr) *outlen = 0;
      return;
    }
    memcpy(name, candidate, found + 1);
    if (outlen != nullptr) *outlen = found;
    return;
  }
}

}  // namespace

extern "C" void sslpath(slerc* err, const char* varname, char* name, size_t size,
                        size_t* outlen) {
  slseti(err);
  slerc local{};
  if (err == nullptr) err = &local;
  if (!slphinit) {
    const char* value = varname != nullptr ? getenv(varname) : nullptr;
    if (value != nullptr && value[0] != '\0') {
      const size_t n = strlen(value);
      slorpath = static_cast<char*>(slalloc(n + 1));
      if (slorpath == nullptr) {
        err->slercoer = SLERC_PATH_NOMEM;
        err->slercerrno = errno;
        if (outlen != nullptr) *outlen = 0;
        return;
      }
      memcpy(slorpath, value, n + 1);
    }
    slphinit = true;
  }
  if (name == nullptr || slorpath == nullptr) return;
  search_list(err, slorpath, name, size, outlen);
}

extern "C" void sslpath2(slerc* err, const char* varname, char* name, size_t size,
                         size_t* outlen) {
  slseti(err);
  slerc local{};
  if (err == nullptr) err = &local;
  // The variable is read on every call and only viewed, never cut in place.
  const char* value = varname != nullptr ? getenv(varname) : nullptr;
  if (value == nullptr || name == nullptr) return;
  search_list(err, value, name, size, outlen);
}
