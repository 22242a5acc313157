// Fuzz target: the Basic credentials cgigate decodes from the Authorization
// header a client sends. The input is the header's whole text.
// Checked properties:
//  - the decoded text always ends inside its fixed buffer;
//  - the user and password, when set, point into that buffer, the password
//    after the user, and neither holds the colon that split them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "gateway/cgi/cgi_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An environment value ends at its first NUL, as a web server hands it on.
  // The entry is this input's own buffer, freed once the variable is unset:
  // setenv would keep a copy of every value it was ever given (the C
  // library cannot know who still holds one), and millions of inputs made
  // that gigabytes.
  static const char kName[] = "HTTP_AUTHORIZATION=";
  const size_t len = strnlen(reinterpret_cast<const char *>(data), size);
  std::string entry(kName);
  entry.append(reinterpret_cast<const char *>(data), len);
  FUZZ_CHECK(putenv(entry.data()) == 0);

  ZhvContext host{};
  for (int i = 0; i < 4; ++i) host.groups[i] = host.bits + 6 * i;
  wwwgsup_SetUserPassword(&host);

  const char *begin = host.decoded;
  const char *end = host.decoded + sizeof host.decoded;
  FUZZ_CHECK(memchr(begin, '\0', sizeof host.decoded) != nullptr);
  if (host.user != nullptr) {
    FUZZ_CHECK(host.user == begin);
    FUZZ_CHECK(strchr(host.user, ':') == nullptr);
  }
  if (host.password != nullptr) {
    FUZZ_CHECK(host.user != nullptr);
    FUZZ_CHECK(host.password > host.user && host.password < end);
    FUZZ_CHECK(memchr(host.password, '\0', static_cast<size_t>(end - host.password)) != nullptr);
  }
  unsetenv("HTTP_AUTHORIZATION");
  FUZZ_CHECK(getenv("HTTP_AUTHORIZATION") == nullptr);
  return 0;
}
