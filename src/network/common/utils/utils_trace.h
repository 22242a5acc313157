// Trace lines of the network utilities: entry and exit at the administrator's
// level and failures at level 1, through the global context's trace when it
// is on. A trace problem is never the traced call's: it goes to a record of
// its own.
#ifndef MORVEX_NETWORK_COMMON_UTILS_TRACE_H
#define MORVEX_NETWORK_COMMON_UTILS_TRACE_H

#include <string.h>

#include "network/common/trace/trace.h"

// Function names and texts of facility 37 (the network message file "nlt").
enum {
  NLU_FN_IDG8 = 1030,    // "nlidg8"
  NLU_FN_SOLOOKUP = 1031,  // "snlsolk_lookup"
  NLU_MSG_FAILED = 1032,   // a failure with its code
};

// Level of the failure lines.
#define NLU_LEVEL_FAILURE 1u

// Traces message msg of function fn with a printf format and its arguments,
// as the message text has them; nothing when the trace is off. Every layer's
// trace lines go through here.
template <typename... Args>
inline void nlu_tracef(nlstdgd *gd, uint32_t fn, uint32_t line, uint32_t level, uint32_t msg,
                       const char *format, Args... args) {
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  nlepe scratch;
  memset(&scratch, 0, sizeof scratch);
  nldtotrc(&scratch, gd->nlsgdntc, nullptr, fn, line, level, 0, msg, format, args...);
}

// Traces message msg of function fn (entry, exit: no arguments).
inline void nlu_trace(nlstdgd *gd, uint32_t fn, uint32_t line, uint32_t level, uint32_t msg) {
  nlu_tracef(gd, fn, line, level, msg, static_cast<const char *>(nullptr));
}

// Traces a failure of function fn with its code at level 1; returns the code.
inline int32_t nlu_trace_failure(nlstdgd *gd, uint32_t fn, uint32_t line, int32_t code) {
  nlu_tracef(gd, fn, line, NLU_LEVEL_FAILURE, NLU_MSG_FAILED, "%d", static_cast<int>(code));
  return code;
}

// Entry (entering non-zero) or exit line of function fn at the
// administrator's level.
inline void nlu_trace_io(nlstdgd *gd, uint32_t fn, int entering) {
  nlu_trace(gd, fn, __LINE__, NLDT_LEVEL_ADMIN, entering != 0 ? NLDT_MSG_ENTRY : NLDT_MSG_EXIT);
}

// Runs body between the entry and the exit line of function fn and returns
// its result. body must not raise past this frame: a raise would skip the
// exit line.
template <typename Body>
inline int32_t nlu_trace_call(nlstdgd *gd, uint32_t fn, Body body) {
  nlu_trace_io(gd, fn, 1);
  const int32_t rc = body();
  nlu_trace_io(gd, fn, 0);
  return rc;
}

#endif  // MORVEX_NETWORK_COMMON_UTILS_TRACE_H
