// Operating-system services of the network interface: user and program
// names, a plain sleep and the version record.
#include <string.h>

#include "network/common/utils/network_utils.h"
#include "network/interface/process/ni_process.h"

namespace {

// Stands in for the password database while a test has set it.
snigunsrc snigun_source = nullptr;

}  // namespace

extern "C" void snigun_set_source(snigunsrc source) { snigun_source = source; }

extern "C" size_t snigun(slerc *err, char *buf, size_t size) {
  if (err != nullptr) memset(err, 0, sizeof *err);
  if (buf == nullptr) size = 0;
  if (snigun_source != nullptr) {
    const char *name = snigun_source();
    if (name == nullptr) {
      if (err != nullptr) err->slercoer = SNIGUN_NOUSER;
      return 0;
    }
    size_t n = strlen(name);
    if (n > size) n = size;
    if (n > 0) memcpy(buf, name, n);
    return n;
  }
  size_t len = size;
  if (snlpcgun(err, nullptr, nullptr, buf, &len) != 0) {
    if (err != nullptr) err->slercoer = SNIGUN_NOUSER;
    return 0;
  }
  return len;
}

extern "C" size_t snigpgn(slerc *err, char *, size_t) {
  // The program name is not known to the interface: callers send none.
  if (err != nullptr) memset(err, 0, sizeof *err);
  return 0;
}

extern "C" int32_t sniqpssleep(void *, uint32_t usec) {
  slerc err;
  snlpcsu_sleep_usecs(&err, usec, nullptr);
  return 1;
}

extern "C" const nivsn *sniqvn(void) { return &niqvsn; }
