// An environment of the handle interface holding an object environment, as
// object mode will make it: the tests place one from kouoini themselves.
#ifndef MORVEX_TESTS_CALLIF_OBJECTS_OBJECT_CALLS_FIXTURE_H
#define MORVEX_TESTS_CALLIF_OBJECTS_OBJECT_CALLS_FIXTURE_H

#include <string>

#include "callif/callif_fixture.h"
#include "callif/objects/call_frame.h"
#include "morvex/object_calls.h"
#include "objects/environment/object_environment.h"

namespace callif {

struct ObjEnv : Env {
  vtuenv *oenv = nullptr;
  explicit ObjEnv(int32_t threaded = 0, uint32_t mode = 0) : Env(mode) {
    char buf[128];
    uint32_t len = sizeof buf;
    EXPECT_EQ(kouoini(&oenv, threaded, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, buf, &len), 0);
    env->objenv_kpdEnv = oenv;
  }
  ~ObjEnv() {
    env->objenv_kpdEnv = nullptr;
    if (oenv != nullptr) {
      EXPECT_EQ(kouotrm(oenv, nullptr, nullptr, nullptr), 0);
    }
  }
  // The error number of the error handle and its text.
  int32_t error(std::string *text = nullptr) { return handle_error(err, text); }
  // The argument position an argument error names: its text ends in it.
  int32_t position() {
    std::string text;
    if (handle_error(err, &text) != KOOF_E_ARGUMENT) return -1;
    size_t end = text.find_last_of("0123456789");
    if (end == std::string::npos) return -1;
    size_t start = text.find_last_not_of("0123456789", end);
    return std::stoi(text.substr(start + 1, end - start));
  }
};

}  // namespace callif

#endif  // MORVEX_TESTS_CALLIF_OBJECTS_OBJECT_CALLS_FIXTURE_H
