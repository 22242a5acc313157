// Showing one message on the network log: a facility's message text, with
// the date before it and a newline after it when asked, used as a printf
// format over the caller's arguments. Every failure goes onto the error
// stack and is raised, so nothing here may hold an object with a destructor.
#include <stdarg.h>
#include <string.h>

#include "network/common/context/global_context.h"
#include "network/common/datetext/date_text.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"

namespace {

// The text is built in one buffer: the date and ": ", then the message,
// which leaves room for the two newlines the flags may add and the
// terminator.
constexpr size_t kShowText = 512;
constexpr size_t kShowUsable = kShowText - 2;
// Room for the date text (it is 18 characters long).
constexpr size_t kShowDate = 64;

// Loads the process error record (the failure and whatever it held before)
// onto the stack and raises. When the record could not take the failure
// (it is full, or the failing step does not push), the failure is recorded
// directly, so the raise always names what went wrong.
int32_t nlershow_fail(nlercx* cx, const nlepe* pe, int32_t code) {
  if (cx == nullptr) return code;
  nlerlpe(cx, pe);
  if (nlergoc(cx, 1) != code) nlerrec(cx, NLEPE_FAC_NETWORK, code, 0);
  nlerrse(cx);
  return code;
}

}  // namespace

extern "C" int32_t nlershow(nlstdgd* gd, int32_t facility, int32_t indent, uint32_t flags,
                            int32_t number, ...) {
  if (gd == nullptr) return NLER_NOCONTEXT;
  nlercx* cx = gd->nlsgdnsc;
  nlepe* pe = gd->nlsgdnpe;
  char text[kShowText];
  size_t len = 0;
  text[0] = '\0';

  if (flags & NLERSHOW_DATE) {
    int32_t rc = nldatxt(gd, text, kShowDate, &len);
    if (rc != 0) {
      nlerrse(cx);  // the date service left its failure on the stack
      return rc;
    }
    if (len > kShowDate - 1) len = kShowDate - 1;
    memcpy(text + len, ": ", 3);
    len += 2;
  }
  if (gd->nlsgdnls == nullptr) {
    nlersec(cx, NLEPE_FAC_NETWORK, NLER_NOCONTEXT, 0);
    return NLER_NOCONTEXT;
  }

  // Indent 100 only selects the record's buffer: 100 blanks would take most
  // of what that buffer can hold.
  bool torec = indent == NLERSHOW_TOREC;
  size_t mlen = 0;
  int32_t rc = nlemgmz(pe, gd->nlsgdnec, facility, number, nullptr, 0, torec ? 0 : indent,
                       (flags & NLERSHOW_NOPREFIX) ? 0 : 1, text + len, kShowUsable - len, &mlen);
  if (rc != 0) return nlershow_fail(cx, pe, rc);
  len += mlen;
  if ((flags & NLERSHOW_ENDLINE) && (len == 0 || text[len - 1] != '\n')) text[len++] = '\n';
  if (flags & NLERSHOW_NEWLINE) text[len++] = '\n';
  text[len] = '\0';

  va_list args;
  va_start(args, number);
  if (torec) {
    // A record without a buffer has nowhere to take the text.
    rc = nlepevfmt(pe, text, args) < 0
             ? nlepepe(pe, NLEPE_FAC_NETWORK, NLER_NOCONTEXT, NLEPE_KIND_PUSH)
             : 0;
  } else {
    rc = nldsvfprintf(pe, gd->nlsgdnls, text, args);
    // Only a stream that was written to needs the flush; the record's text
    // must not fail on a log that was never opened.
    if (rc == 0) rc = nldsflush(pe, gd->nlsgdnls);
  }
  va_end(args);
  if (rc != 0) return nlershow_fail(cx, pe, rc);
  return 0;
}
