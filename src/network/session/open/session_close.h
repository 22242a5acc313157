// Closing a connection.
#ifndef MORVEX_NETWORK_SESSION_OPEN_SESSION_CLOSE_H
#define MORVEX_NETWORK_SESSION_OPEN_SESSION_CLOSE_H

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Close flags.
enum {
  NSCLOSE_CONFIRM = 0x04,    // disconnect with confirmation
  NSCLOSE_NOFLUSH = 0x40,    // abort: pending data is not sent
  NSCLOSE_NOCHAIN = 0x80,    // abort: do not move on to the context closed together
  NSCLOSE_ABORT = 0xC0,      // close flags of an abort
};

// 0, or -1 with the reason in the handle's result record. at_once 1 asks
// the adapter to close at once.
int nsclose(nscxd *cxd, int32_t at_once, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_OPEN_SESSION_CLOSE_H
