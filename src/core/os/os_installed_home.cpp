// The installed home: where a program finds its language data and message
// files when TUMBIX_HOME is unset.
//
// The path cannot be fixed when the library is compiled, because the prefix
// is only known for certain when it is installed (cmake --install --prefix,
// DESTDIR staging). So the library carries a fixed-size slot that starts
// with a mark; the install step finds the mark in each installed binary and
// writes the home after it (tools/homestamp). The slot is a writable global
// with external linkage so that the compiler cannot fold its build-time
// contents into the code that reads it.
#include "core/os/os_services.h"

#include <string.h>

static_assert(SLHOME_PATH_OFFSET + 2 <= SLHOME_SLOT_SIZE, "the slot holds the mark and a path");

extern "C" {

char slhomeslot[SLHOME_SLOT_SIZE] = SLHOME_MARK;

const char* slhomedef(void) {
  const char* path = slhomeslot + SLHOME_PATH_OFFSET;
  // A slot whose last byte is not NUL was written by something other than
  // the installer: no home rather than a read past the slot.
  if (path[0] == '\0' || slhomeslot[SLHOME_SLOT_SIZE - 1] != '\0') return nullptr;
  return path;
}

}  // extern "C"
