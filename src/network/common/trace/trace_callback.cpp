// Lines of the layers that trace through a callback of their own: their
// three levels mapped onto the engine's and written through the trace of
// the process's global context.
#include <string.h>

#include "network/common/trace/trace.h"

namespace {

// The trace level of a callback level 1..3, or 0 for none.
uint32_t nldtcblevel(int32_t level) {
  static const uint32_t levels[3] = {NLDT_LEVEL_ERR, NLDT_LEVEL_ADMIN, NLDT_LEVEL_SUPPORT};
  return level >= 1 && level <= 3 ? levels[level - 1] : 0;
}

}  // namespace

extern "C" void nldtcbline(int32_t level, uint32_t function, int32_t msgnum, const char *format,
                           va_list args, const nldtcblines *lines) {
  const uint32_t lv = nldtcblevel(level);
  if (lv == 0) return;
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  nldtcx *cx = gd->nlsgdntc;
  if (nldttraced(cx)) {
    const int i = level - 1;
    if (format != nullptr && strchr(format, '%') != nullptr) {
      va_list copy;
      va_copy(copy, args);
      nldtotva(gd->nlsgdnpe, cx, nullptr, function, lines != nullptr ? lines->nldtcblfmt[i] : 0,
               lv, format, copy);
      va_end(copy);
    } else {
      nldtotrc(gd->nlsgdnpe, cx, nullptr, function, lines != nullptr ? lines->nldtcblmsg[i] : 0,
               lv, 10, 1, 1, 1, 0, msgnum, static_cast<const char *>(nullptr));
    }
  }
  nlstdtrm(&gd);
}
