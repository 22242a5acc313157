// What the error manager's tests share.
#ifndef MORVEX_TESTS_CORE_ERRORS_FIXTURE_H
#define MORVEX_TESTS_CORE_ERRORS_FIXTURE_H

#include "core/errors/error_manager.h"

namespace errtest {

// A record type as the number the tests compare.
inline constexpr int T(lwsfty t) { return static_cast<int>(t); }

}  // namespace errtest

#endif
