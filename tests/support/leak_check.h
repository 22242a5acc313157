// A leak check for code that runs in a child process, which leaves with
// _exit and so skips the leak checker's own check at exit.
#ifndef MORVEX_TESTS_SUPPORT_LEAK_CHECK_H
#define MORVEX_TESTS_SUPPORT_LEAK_CHECK_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// True when no memory has leaked so far (always true without the leak
// checker).
inline bool core_no_leaks() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

#endif  // MORVEX_TESTS_SUPPORT_LEAK_CHECK_H
