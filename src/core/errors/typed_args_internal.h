// Helpers shared by the files of the typed argument lists.
#ifndef MORVEX_CORE_TYPED_ARGS_INTERNAL_H
#define MORVEX_CORE_TYPED_ARGS_INTERNAL_H

#include <stdint.h>

#include "core/errors/typed_args.h"

// Converted copy of a text of count characters for an lwsfttdp argument:
// the copy (NUL-terminated, from the environment's memory) or null with the
// error word set.
char *lwsfdtdp(lwsfdenv *env, const char *text, uint32_t count, int32_t *err);

// True for the type codes whose entries own a copy.
constexpr bool lwsfdhascopy(lwsfty t) {
  return t == lwsfttxp || t == lwsftbfl || t == lwsftbbl ||
         (t >= lwsfttxl && t <= lwsftbbd);
}

// True for the type codes that may stand in a built list.
constexpr bool lwsfdstorable(lwsfty t) {
  switch (t) {
    case lwsftcfp: case lwsftcdp: case lwsftcdv: case lwsftctp:
    case lwsftcbl: case lwsftctd: case lwsftunk:
      return false;
    default:
      return t <= lwsftub8;
  }
}

#endif  // MORVEX_CORE_TYPED_ARGS_INTERNAL_H
