// The trace path of the authentication adapters. An adapter traces by
// message numbers; natrace fetches the texts of its message id and message
// number and hands them with the arguments to the security global's trace
// callback, by default natrcb, which writes them through the network trace
// engine.
#ifndef MORVEX_NETWORK_SECURITY_TRACE_H
#define MORVEX_NETWORK_SECURITY_TRACE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/common/trace/trace.h"
#include "network/security/common/security_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The message facility of the security services' texts (product "NETWORK",
// code "NLT", the trace engine's message file).
#define NA_TRACE_FACILITY 35
// Function ids of the security helpers' trace lines (names in the trace
// facility's message file).
enum {
  NAM_FN_GBP = 2400,
  NAM_FN_GNSP = 2401,
  NAM_FN_GIC = 2402,
  NATR_FN_CB = 2403,
  NAM_FN_VPW = 2404,
  NAM_FN_MAL = 2405,
};

// Component bits of the security layer's trace events.
enum {
  NA_TRC_FRAMEWORK = 223,  // framework, packet codec, supervisor
  NA_TRC_CRYPTO = 222,     // encryption and checksumming
  NA_TRC_AUTH = 221,       // parameter readers and authentication
};

// Levels of the security layer's own trace lines.
enum {
  NA_TRL_FAIL = 1,     // failures
  NA_TRL_ENTRY = 6,    // entry and exit
  NA_TRL_DETAIL = 16,  // details
};

// Buffer size of each text natrace fetches.
#define NATR_TEXT_SIZE 257u

// Nothing to set up; 0.
int32_t natrinit(void);

// natrace(ctx, level, message id, event bits..., 0, message number, arguments...)
// When the security global's trace level is at least level and it has a
// callback, calls it with (callback data, level, message id, message number,
// text of the message id, text of the message number, list). The list is the
// one natrace was given after the message id: the event bits, their 0, the
// message number and the arguments, as nldtotva reads them.
void natrace(nactx *ctx, int32_t level, int32_t msgid, ...);

// The exit line of an adapter function: natrace at level 3, event bits 10,
// 1, 1, 1 and message 1001.
void natr_exit(nactx *ctx, int32_t msgid);

// Text of a message of the security facility into buf (size bytes,
// terminated), or "NL MESSAGE NOT FOUND: <number>"; out (when given) gets
// the text and its length. Returns buf.
char *natrlmsg_getmsg(nactx *ctx, int32_t number, char *buf, size_t size, nldttext *out);

// The default trace callback. Adapter levels 1, 2 and 3 become network trace
// levels 2, 6 and 16; other levels trace nothing. A format with a "%" is
// traced with the arguments (args as natrace passes it); otherwise the
// message number is traced as it stands. data is not used.
void natrcb(void *data, int32_t level, int32_t msgid, int32_t msgnum, const char *idtext,
            const char *format, va_list args);

// The entry line of a security operation (component of the framework).
void natrentry(nlstdgd *gd, uint32_t fn);
// Its failure line (when err is not 0: "failed with error <err>") and its
// exit line; returns err.
int32_t natrexit(nlstdgd *gd, uint32_t fn, int32_t err);

#ifdef __cplusplus
}

// One trace line of a security operation through the network trace engine:
// event bits 10, the component bit, 1, 1, then the message number, whose
// text is the line (the format given here only lets the engine check the
// arguments against it; null for a text without conversions). Nothing is
// built when the global context traces nothing.
template <typename... A>
inline void natrline(nlstdgd *gd, uint32_t component, uint32_t fn, uint32_t line, uint32_t level,
                     int32_t msg, const char *format, A... args) {
  nldtcx *cx = gd != nullptr ? gd->nlsgdntc : nullptr;
  if (!nldttraced(cx)) return;
  nldtotrc(gd->nlsgdnpe, cx, nullptr, fn, line, level, 10, static_cast<int>(component), 1, 1, 0,
           msg, format, args...);
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_TRACE_H
