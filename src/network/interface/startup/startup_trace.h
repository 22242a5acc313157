// Trace lines of the interface's start-up, pre-spawn and process services
// (facility 37, "nlt").
#ifndef MORVEX_NETWORK_INTERFACE_STARTUP_STARTUP_TRACE_H
#define MORVEX_NETWORK_INTERFACE_STARTUP_STARTUP_TRACE_H

#include <stdint.h>
#include <string.h>

#include "network/common/utils/utils_trace.h"

enum {
  NIFN_GINI1 = 3700,      // nigini1
  NIFN_GTRM = 3701,       // nigtrm
  NIFN_PSINI = 3702,      // niqpsini
  NIFN_PSDS = 3703,       // niqpsds
  NIFN_PSPTRM = 3704,     // niqpsptrm
  NIMSG_MSGREG = 3706,    // the message facility could not be registered
  NIMSG_PSERROR = 3707,   // pre-spawn failure: the error stack's text
  NIMSG_PSTIMEOUT = 3708, // pre-spawn: the idle wait timed out
  NIMSG_PSSHUT = 3709,    // pre-spawn: a client asked the server to shut down
  NIMSG_PSREG = 3710,     // pre-spawn: registered with the listener at an address
  NIMSG_PSRELOAD = 3711,  // pre-spawn: the registration could not be reloaded
};

// Traces one message of function fn with a printf format and arguments at
// the given level; a trace problem is never the caller's.
template <typename... Args>
inline void ni_trace(nlstdgd *gd, uint32_t fn, uint32_t line, uint32_t level, uint32_t msg,
                     const char *format, Args... args) {
  nlu_tracef(gd, fn, line, level, msg, format, args...);
}

#endif  // MORVEX_NETWORK_INTERFACE_STARTUP_STARTUP_TRACE_H
