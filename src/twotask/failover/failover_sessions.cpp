// Failover set-up at session begin. No attach makes a failover context yet
// (see failover_hooks.cpp), so no server handle has one and there is
// nothing to register: the session begins as on a connection without
// failover.
#include "twotask/failover/failover_sessions.h"

extern "C" int32_t kwfcmc(void *svc, void *errhp, void *usr, uint32_t, uint32_t mode, uint32_t) {
  (void)svc;
  (void)errhp;
  (void)usr;
  (void)mode;
  return 0;
}
