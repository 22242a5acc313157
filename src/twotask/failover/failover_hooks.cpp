// The failover layer's hooks in the round trip: re-authentication before a
// call, the session-end hook before a dead connection is detached, and the
// failover check of a lost connection's error.
//
// A connection gets a failover context only when the handle interface
// attaches it with failover configured; no attach makes one yet, so every
// connection has none: nothing is re-authenticated or moved, and the
// error passes through unchanged.
#include "twotask/host/upi.h"

extern "C" int32_t kwfcrau(void *svc) {
  (void)svc;
  return 0;
}

extern "C" void kwfcshdl(void *server, void *backup) {
  (void)server;
  (void)backup;
}

extern "C" int32_t kwfcfoc(void *svc, void *errhp, int32_t error) {
  (void)svc;
  (void)errhp;
  return error;
}
