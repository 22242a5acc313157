// Checks for code that runs in a child process, used by tests of process-wide
// state such as the environment caches: a failed check prints its condition
// and ends the child with status 1; a child that finishes exits with 0.
#ifndef MORVEX_TESTS_CORE_CHILD_CHECK_H
#define MORVEX_TESTS_CORE_CHILD_CHECK_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#define CHILD_CHECK(cond)                                                      \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      fflush(stderr);                                                          \
      _exit(1);                                                                \
    }                                                                          \
  } while (0)

// The same naming the table case being checked.
#define CHILD_CHECK_CASE(cond, label)                                        \
  do {                                                                       \
    if (!(cond)) {                                                           \
      fprintf(stderr, "%s:%d: case \"%s\": check failed: %s\n", __FILE__, \
              __LINE__, (label), #cond);                                     \
      fflush(stderr);                                                        \
      _exit(1);                                                              \
    }                                                                        \
  } while (0)

// Runs body() in a child process and expects it to pass every check.
template <typename Body>
void expect_in_child(Body body) {
  EXPECT_EXIT(
      {
        body();
        fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif  // MORVEX_TESTS_CORE_CHILD_CHECK_H
