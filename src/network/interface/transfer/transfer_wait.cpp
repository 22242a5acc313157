// Wait: the two-task driver is run until it reports completion.
#include "network/interface/transfer/ni_transfer_internal.h"

extern "C" int nioqwa(ifccdf *cursor, uint32_t, ifcvdrvf driver, void *argument, int *oserr) {
  nictx *c = niq_connected(cursor);
  if (c == nullptr) return NIE_NOTCONN;
  if (oserr != nullptr) c->nictxop = oserr;
  // Without a driver there is nothing that could report completion.
  if (driver == nullptr) return NIE_NOSESSION;
  while (driver(argument, 0) != 0) {
  }
  return 0;
}
