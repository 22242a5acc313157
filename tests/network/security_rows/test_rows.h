// Service rows of this test program, linked in place of the library's
// table: the real supervisor, and three toy services (ids 1, 2, 3) whose
// answers a test sets in `rows` and whose calls are counted there.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_ROWS_TEST_ROWS_H
#define MORVEX_TESTS_NETWORK_SECURITY_ROWS_TEST_ROWS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "network/security/services/services.h"

namespace rowtest {

// What a toy service answers; indexed by service id 1 to 3.
struct Toy {
  uint32_t wanted = 0;
  uint32_t required = 0;
  uint32_t release = NA_RELEASE;
  std::string adapter;          // empty: no adapter
  uint32_t status = 0;          // non-zero: put into the block by the client connect
  int32_t connect_error = 0;    // returned by both connects
  bool active = false;          // init hangs an active crypto record (ids 2, 3)
  bool saves = false;           // the save operation reports a saved part
  // Counted calls.
  int inits = 0, client_connects = 0, server_connects = 0, completes = 0, controls = 0,
      saves_called = 0, frees_called = 0, disconnects = 0;
  std::vector<int32_t> requests;
};

struct Rows {
  Toy toy[4];
  void reset() { *this = Rows(); }
};

extern Rows rows;

}  // namespace rowtest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_ROWS_TEST_ROWS_H
