// The transport's trace lines go through the network trace engine as one
// preformatted text, so the message file needs only the function names.
#include <stdarg.h>
#include <stdio.h>

#include "network/common/trace/trace.h"
#include "network/transport/framework/transport_internal.h"

namespace {
constexpr uint32_t kMsgText = 1004;  // "%s"
constexpr size_t kLineMax = 512;
}  // namespace

void nttrc(nlstdgd *gd, uint32_t function, uint32_t level, const char *format, ...) {
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  char line[kLineMax];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  nlepe scratch;
  memset(&scratch, 0, sizeof scratch);
  nldtotrc(&scratch, gd->nlsgdntc, nullptr, function, __LINE__, level, 0, kMsgText, "%s", line);
}
