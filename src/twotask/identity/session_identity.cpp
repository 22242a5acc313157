// Process-wide identity registrations. The references are set before
// threads start logons and read at every logon; they are not guarded.
#include "twotask/identity/session_identity.h"

#include <string.h>

namespace {
const char *driver_description = nullptr;
}

extern "C" void sisvttd(slerc *err, const char *desc) {
  if (err != nullptr) memset(err, 0, sizeof *err);
  driver_description = desc;
}

extern "C" const char *sigttd(void) { return driver_description; }
