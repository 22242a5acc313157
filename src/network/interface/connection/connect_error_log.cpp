// The fatal connect error block: what an administrator reading the network
// log needs to follow up a failed open (the text the open was given, the
// versions, the time, where the trace went and every error number of the
// failure with its message).
#include <stdarg.h>
#include <string.h>

#include "core/os/os_services.h"
#include "network/common/datetext/date_text.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/startup/startup_internal.h"
#include "network/interface/connection/connection_internal.h"
#include "network/interface/startup/ni_startup.h"
#include "network/routing/record/routing_record.h"
#include "network/session/control/session_control.h"
#include "network/session/options/session_options.h"

namespace {

const char kProduct[] = "WIRLEX (NI)";
constexpr uint32_t kProductVersion = 0x08005000;

void put(nldsh *log, const char *format, ...) __attribute__((format(printf, 2, 3)));

void put(nldsh *log, const char *format, ...) {
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  va_list args;
  va_start(args, format);
  nldsvfprintf(&quiet, log, format, args);
  va_end(args);
}

// A number's message on its own line behind four blanks, when it has one.
// The naming, session and transport numbers share the QRM message file.
void message_line(nlstdgd *gd, nldsh *log, int32_t facility, int32_t number) {
  if (number == 0) return;
  put(log, "    ");
  nsmgfprintf(gd, nullptr, facility, number, NSMGF_ENDNL, "NETWORK");
}

// An operating-system error's description on its own line behind four
// blanks, when the system has one for the number.
void os_error_line(nldsh *log, int32_t number) {
  char text[128];
  if (number > 0 && slosDep2Mesg(number, text, sizeof text) != 0) put(log, "    %s\n", text);
}

}  // namespace

extern "C" void niqlce(nlstdgd *gd, const char *text, const nsres *res, int code) {
  if (gd == nullptr || gd->nlsgdnls == nullptr) return;
  nldsh *log = gd->nlsgdnls;
  put(log, "\n\n");
  char stars[72];
  memset(stars, '*', 71);
  stars[71] = '\0';
  put(log, "%s", stars);
  if (text != nullptr)
    put(log, "\nFatal NI connect error %d, connecting to:\n %s\n", code, text);
  else if (code == NI_NS_CHECKSUM)
    put(log, "\nNI cryptographic checksum mismatch error: %d.\n", code);
  else
    put(log, "\nFatal NI connect error %d.\n", code);

  char version[1024];
  size_t vlen = sizeof version;
  const niqbl *bl = static_cast<const niqbl *>(gd->nlsgdgyt);
  if (nruvers(gd, bl != nullptr ? bl->niqblns : nullptr, kProduct, sizeof kProduct - 1,
              kProductVersion, NLBAMSG_PRODUCTION, version, &vlen) < 0)
    version[0] = '\0';
  put(log, "\n  VERSION INFORMATION:\n\t%s", version);
  char when[128];
  size_t wlen = 0;
  if (nldatxt(gd, when, sizeof when, &wlen) != 0 || wlen >= sizeof when) wlen = 0;
  when[wlen] = '\0';
  put(log, "  Time: %s\n", when);

  char tracefile[NLDS_MAXNAME + 1];
  const bool tracing = gd->nlsgdntc != nullptr && (gd->nlsgdntc->nldtcxflag & NLDT_FLAG_ON) != 0;
  if (tracing && nlstdsf_stream_file(gd->nlsgdntc->nldtcxsh, tracefile, sizeof tracefile) != 0)
    put(log, "  Tracing to file: %s\n", tracefile);
  else if (tracing)
    put(log, "  Tracing to file: %s\n", "");
  else
    put(log, "  Tracing not turned on.\n");

  if (res != nullptr && (res->nsresnr != 0 || res->nsresns != 0)) {
    put(log, "  Qrm error struct:\n");
    put(log, "    nr err code: %d\n", res->nsresnr);
    message_line(gd, log, NSERR_FACILITY, res->nsresnr);
    put(log, "    ns main err code: %d\n", res->nsresns);
    message_line(gd, log, NSERR_FACILITY, res->nsresns);
    // The secondary numbers get their texts too: the session layer's is
    // often the one that says what failed (12560, the adapter's error), and
    // the adapter's is the operating system's error number.
    put(log, "    ns secondary err code: %d\n", res->nsresns2);
    message_line(gd, log, NSERR_FACILITY, res->nsresns2);
    put(log, "    nt main err code: %d\n", res->nsresnt[0]);
    message_line(gd, log, NSERR_FACILITY, res->nsresnt[0]);
    put(log, "    nt secondary err code: %d\n", res->nsresnt[1]);
    os_error_line(log, res->nsresnt[1]);
    put(log, "    nt OS err code: %d\n", res->nsresnt[2]);
  }
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  nldsflush(&quiet, log);
}
