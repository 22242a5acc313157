// The object layer's load callbacks as tests see them: each object that
// arrives is kept whole, and the calls are counted.
#ifndef MORVEX_TESTS_TWOTASK_OBJECTS_OBJECT_LOADS_H
#define MORVEX_TESTS_TWOTASK_OBJECTS_OBJECT_LOADS_H

#include <stdint.h>

#include <vector>

#include "twotask/callbacks/image_transfer.h"

struct Loads {
  std::vector<uint8_t> got;  // the last object's image
  int acxs = 0, elds = 0, uims = 0, fcxs = 0;
  kooosc vec = {};           // the vector a connection points at

  Loads() {
    current() = this;
    vec.kokoacx = acx;
    vec.kokobld = bld;
    vec.kokoeld = eld;
    vec.kokouim = uim;
    vec.kokofcx = fcx;
  }
  ~Loads() { current() = nullptr; }
  Loads(const Loads &) = delete;
  Loads &operator=(const Loads &) = delete;

 private:
  // The callbacks carry no context of the test's: the loads in scope.
  static Loads *&current() {
    static Loads *l = nullptr;
    return l;
  }
  static int32_t acx(vtuenv *, void *, kokopc **place) {
    ++current()->acxs;
    static kokopc tc;
    *place = &tc;
    return 0;
  }
  static int32_t bld(kokopc *, const kokoid *desc, uint8_t **piece, uint32_t *len) {
    current()->got.assign(desc->kokoidlen, 0);
    *piece = current()->got.data();
    *len = desc->kokoidlen;
    return 0;
  }
  static int32_t eld(kokopc *, const kokoid *) {
    ++current()->elds;
    return 0;
  }
  static void uim(kokopc *) { ++current()->uims; }
  static int32_t fcx(kokopc *) {
    ++current()->fcxs;
    return 0;
  }
};

#endif  // MORVEX_TESTS_TWOTASK_OBJECTS_OBJECT_LOADS_H
