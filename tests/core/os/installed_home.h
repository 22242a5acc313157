// Writes an installed home into this program's slot the way the install
// step writes it into installed binaries: the path after the mark, then NULs
// to the slot's end. The slot is process-wide: use it in a child process.
#ifndef MORVEX_TESTS_CORE_OS_INSTALLED_HOME_H
#define MORVEX_TESTS_CORE_OS_INSTALLED_HOME_H

#include <string.h>

#include "core/os/os_services.h"

inline void set_installed_home(const char* path) {
  char* room = slhomeslot + SLHOME_PATH_OFFSET;
  memset(room, 0, SLHOME_SLOT_SIZE - SLHOME_PATH_OFFSET);
  memcpy(room, path, strlen(path));
}

#endif  // MORVEX_TESTS_CORE_OS_INSTALLED_HOME_H
