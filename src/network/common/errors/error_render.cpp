// Rendering the network error stack: each entry's message text with its
// parameters in place, indented one more blank per entry from the top down,
// and printing that to a diagnostic stream.
#include <string.h>

#include "network/common/diag/diag_streams.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"

extern "C" {

int32_t nlerbem(nlercx* cx, int32_t all, char* buf, size_t size, size_t* length) {
  if (length != nullptr) *length = 0;
  if (buf == nullptr || size == 0) return cx == nullptr ? NLER_NOCONTEXT : 0;
  buf[size - 1] = '\0';
  buf[0] = '\0';
  if (cx == nullptr) return NLER_NOCONTEXT;
  size_t usable = size - 1;
  size_t len = 0;
  // Starting an entry takes more than two free bytes: a size of 4 leaves usable at 3 and admits
  // one, a size of 3 admits none. len never passes usable here, or the unsigned subtraction would
  // wrap.
  for (int32_t k = 0; k < cx->nlercxcd && usable - len > 2; k++) {
    if (!all && k > 0) break;
    // The newest entry is last in the array, so k = 0 is the top of the stack; k also serves as
    // the indent.
    nlerce* e = &cx->nlercxcs[cx->nlercxcd - 1 - k];
    char* out = buf + len;
    size_t room = usable - len + 1;  // with the terminator
    int32_t n = 0;
    if (e->nlerceoer != 0) {
      char work[512];
      size_t wlen = 0;
      nlemgmz(nullptr, cx->nlercxmcx, e->nlercemfi, e->nlerceoer, nullptr,
              e->nlercenpr, k, 1, work, sizeof work, &wlen);
      nlerinf inf;
      nlergmco(cx, k + 1, &inf);
      n = nlersprintf(out, room, work, inf.narg_nlerinf, inf.args_nlerinf,
                      inf.argl_nlerinf);
    } else if (e->nlerceose.slercerrno != 0 && cx->errtostr_nlercx != nullptr) {
      nlererrtostr once = cx->errtostr_nlercx;
      // Cleared before the call, so the callback serves one entry per setting, and later
      // operating-system entries use snlergem.
      cx->errtostr_nlercx = nullptr;
      n = once(&e->nlerceose, out, room, k);
      if (n < 0) n = 0;
      // The callback's count is not relied on: anything above the room would push len past the end
      // of buf.
      if (static_cast<size_t>(n) > room - 1) n = static_cast<int32_t>(room - 1);
    } else {
      n = snlergem(&e->nlerceose, out, room, k);
    }
    len += static_cast<size_t>(n);
    // A text that fills the buffer exactly goes without its newline, which keeps the last byte for
    // the terminator.
    if (len < usable) buf[len++] = '\n';
    buf[len] = '\0';
  }
  if (length != nullptr) *length = len;
  return 0;
}

void nlerpestk(nlercx* cx, struct nldsh* stream) {
  if (cx == nullptr) return;
  nldsh* sh = stream != nullptr ? stream : cx->nlercxsh;
  if (sh == nullptr) return;
  char text[1024];
  size_t len = 0;
  if (nlerbem(cx, 1, text, 1023, &len) != 0) return;
  // Failures while printing go to this local record and are dropped, so they do not disturb the
  // caller's errors.
  nlepe pe{};
  // The text passes as an argument because message texts may contain percent signs.
  nldsfprintf(&pe, sh, "%s", text);
  nldsflush(&pe, sh);
}

void nlerdmp(nlercx* cx, int32_t) { nlerpestk(cx, nullptr); }

}  // extern "C"
