// The toolkit context the toolkit's fuzz targets share: made once for the
// whole run, since every input goes through the same context.
#ifndef MORVEX_FUZZ_TOOLKIT_CONTEXT_H
#define MORVEX_FUZZ_TOOLKIT_CONTEXT_H

#include "fuzz_support.h"
#include "network/toolkit/common/toolkit.h"

inline nzctx *fuzz_toolkit() {
  static nzctx *ctx = [] {
    nzctx *c = nullptr;
    FUZZ_CHECK(nzdsi_initialize(&c, nullptr) == NZERROR_OK);
    return c;
  }();
  return ctx;
}

#endif  // MORVEX_FUZZ_TOOLKIT_CONTEXT_H
