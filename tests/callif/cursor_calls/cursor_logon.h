// A logon area and its host data area, as a program of the cursor
// interface keeps them: the tests' clients log on into one.
#ifndef MORVEX_TESTS_CALLIF_CURSOR_CALLS_CURSOR_LOGON_H
#define MORVEX_TESTS_CALLIF_CURSOR_CALLS_CURSOR_LOGON_H

#include <stdint.h>
#include <string.h>

#include "morvex/cursor.h"
#include "twotask/host/upi.h"

namespace cursortest {

struct Logon {
  Lda_Def lda;
  alignas(16) uint8_t hda[MORVEX_HDA_SIZE];
  Logon() {
    memset(&lda, 0, sizeof lda);
    memset(hda, 0, sizeof hda);
  }
  hstdef *host() { return reinterpret_cast<hstdef *>(hda); }
};

}  // namespace cursortest

#endif  // MORVEX_TESTS_CALLIF_CURSOR_CALLS_CURSOR_LOGON_H
