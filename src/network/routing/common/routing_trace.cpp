// The routing layer's trace lines go through the network trace engine;
// decisions are one preformatted text, so the message file needs only the
// function names.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/routing/common/routing_trace.h"

namespace {
constexpr uint32_t kMsgText = 1004;  // "%s"
constexpr size_t kLineMax = 512;
}  // namespace

void nrtrcio(nlstdgd *gbl, uint32_t fn, int entering) {
  if (gbl == nullptr || !nldttraced(gbl->nlsgdntc)) return;
  nlepe scratch;
  memset(&scratch, 0, sizeof scratch);
  nldtotrc(&scratch, gbl->nlsgdntc, nullptr, fn, __LINE__, NLDT_LEVEL_ADMIN, 0,
           entering != 0 ? NLDT_MSG_ENTRY : NLDT_MSG_EXIT, static_cast<const char *>(nullptr));
}

void nrtrc(nlstdgd *gbl, uint32_t fn, uint32_t level, const char *format, ...) {
  if (gbl == nullptr || !nldttraced(gbl->nlsgdntc)) return;
  char line[kLineMax];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  nlepe scratch;
  memset(&scratch, 0, sizeof scratch);
  nldtotrc(&scratch, gbl->nlsgdntc, nullptr, fn, __LINE__, level, 0, kMsgText, "%s", line);
}
