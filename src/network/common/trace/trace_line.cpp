// The text form of a trace call: the function's name and the message's text,
// both messages of the trace facility, with the caller's arguments printed
// through the message text. The message text comes from an installed file
// and the arguments from the caller, so the text is used as a format only
// when each of its conversions takes the same argument type as the
// caller's format says it passes.
#include <string.h>

#include "network/common/messages/message_context.h"
#include "network/common/trace/trace_internal.h"

namespace {

const size_t kTextSize = 256;

// With a caller format: every conversion of the message text must begin
// like the caller's conversion in the same place and take the same argument
// type; the caller's format may go on with more. Without one: no "%" may be followed
// by anything but a blank, and the text is written as it stands.
bool nldtconsistent(const char *text, const char *format) {
  nldtconv t, f;
  if (format == nullptr) {
    for (const char *p = strchr(text, '%'); p != nullptr; p = strchr(p + 1, '%'))
      if (p[1] != ' ') return false;
    return true;
  }
  const char *fp = format;
  for (const char *tp = nldtnextconv(text, &t); tp != nullptr; tp = nldtnextconv(tp, &t)) {
    if (t.kind == NLDT_ARG_NONE) continue;
    if (t.kind == NLDT_ARG_BAD) return false;
    do {
      fp = nldtnextconv(fp, &f);
      if (fp == nullptr) return false;
    } while (f.kind == NLDT_ARG_NONE);
    if (f.lead != t.lead || f.kind != t.kind || f.stars != t.stars) return false;
  }
  return true;
}

// A message of the trace facility into buf (empty when it cannot be had).
size_t nldtmsg(nldtcx *cx, uint32_t number, char *buf) {
  nlemcx *mc = cx->nmpglobal_nldtcx != nullptr ? cx->nmpglobal_nldtcx->nlsgdnec : nullptr;
  size_t len = 0;
  if (nlemgmz(nullptr, mc, NLDT_FACILITY, static_cast<int32_t>(number), nullptr, 0, 0, 0, buf,
              kTextSize, &len) != 0) {
    buf[0] = '\0';
    len = 0;
  }
  return len;
}

}  // namespace

void nldtotnltrace(nlepe *pe, nldtcx *cx, const nldtcall *call, va_list args) {
  char fname[kTextSize];
  size_t flen = nldtmsg(cx, call->function, fname);
  while (flen > 0 && fname[flen - 1] == '\n') fname[--flen] = '\0';
  if (call->hexdump) {
    nldthdump(pe, cx->nldtcxsh, flen > 0 ? fname : nullptr, 0, call->dump, call->dumplen);
    return;
  }
  char text[kTextSize];
  size_t tlen = nldtmsg(cx, call->msgno, text);
  if (tlen <= kTextSize - 2 && (tlen == 0 || text[tlen - 1] != '\n')) {
    text[tlen++] = '\n';
    text[tlen] = '\0';
  }
  if (!nldtconsistent(text, call->format))
    nldtwritef(pe, cx->nldtcxsh, fname, "Error: Inconsistent trace parameters line: %d\n",
               static_cast<int>(call->line));
  else if (call->format != nullptr)
    nldtwrite(pe, cx->nldtcxsh, text, fname, args);
  else
    nldtwritef(pe, cx->nldtcxsh, fname, "%s", text);
}
