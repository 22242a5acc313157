// The adapters' trace path: texts from the security message facility, the
// security global's callback, and the default callback over the network
// trace engine.
#include "network/security/common/security_trace.h"

#include <stdio.h>
#include <string.h>

#include "network/common/messages/message_context.h"
#include "network/security/common/security_texts.h"

namespace {

// Turns message numbers into texts and hands them to the trace callback of the security global,
// reached through the connection context. natr_exit goes through natrace, which fetches both texts
// with natrlmsg_getmsg; natrcb has the callback's form and writes through nldtcbline. natrentry
// and natrexit bypass the callback and trace with natrline on the network global context.
nagbl *global_of(nactx *ctx) { return ctx != nullptr ? ctx->gbl_nactx : nullptr; }

}  // namespace

extern "C" {

int32_t natrinit(void) { return 0; }

char *natrlmsg_getmsg(nactx *ctx, int32_t number, char *buf, size_t size, nldttext *out) {
  // Set before the size check, so out holds buf and length 0 even when no text can be written.
  if (out != nullptr) *out = {buf, 0};
  if (buf == nullptr || size == 0) return buf;
  nagbl *gbl = global_of(ctx);
  nlemcx *mc = gbl != nullptr && gbl->gd_nagbl != nullptr ? gbl->gd_nagbl->nlsgdnec : nullptr;
  const size_t len = nlemtext(mc, NA_TRACE_FACILITY, number, "NL MESSAGE NOT FOUND: %d", buf, size);
  if (out != nullptr) out->nldttextl = len;
  return buf;
}

void natrace(nactx *ctx, int32_t level, int32_t msgid, ...) {
  nagbl *gbl = global_of(ctx);
  if (gbl == nullptr || gbl->trccb_nagbl == nullptr || gbl->trclevel_nagbl < level) return;
  va_list args;
  va_start(args, msgid);
  // The message number follows the event bits; the callback gets the list
  // from the event bits on.
  va_list scan;
  // The callback needs args still at the first event bit, so a copy is scanned for the message
  // number. For natr_exit the copy passes 10, 1, 1, 1 and the 0, then yields 1001; without that 0
  // the loop would run past the arguments.
  va_copy(scan, args);
  while (va_arg(scan, int) != 0) {
  }
  int32_t msgnum = va_arg(scan, int32_t);
  va_end(scan);
  char idtext[NATR_TEXT_SIZE];
  char format[NATR_TEXT_SIZE];
  natrlmsg_getmsg(ctx, msgid, idtext, sizeof idtext, nullptr);
  natrlmsg_getmsg(ctx, msgnum, format, sizeof format, nullptr);
  gbl->trccb_nagbl(gbl->trccbdata_nagbl, level, msgid, msgnum, idtext, format, args);
  va_end(args);
}

void natr_exit(nactx *ctx, int32_t msgid) {
  nagbl *gbl = global_of(ctx);
  if (gbl == nullptr || gbl->trclevel_nagbl == 0 || gbl->trccb_nagbl == nullptr) return;
  natrace(ctx, 3, msgid, 10, 1, 1, 1, 0, NLDT_MSG_EXIT);
}

void natrentry(nlstdgd *gd, uint32_t fn) {
  natrline(gd, NA_TRC_FRAMEWORK, fn, __LINE__, NA_TRL_ENTRY, NLDT_MSG_ENTRY, nullptr);
}

// Passes err back unchanged so a caller can return through it; 0 writes the exit line alone.
int32_t natrexit(nlstdgd *gd, uint32_t fn, int32_t err) {
  if (err != 0)
    natrline(gd, NA_TRC_FRAMEWORK, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022,
             static_cast<int>(err));
  natrline(gd, NA_TRC_FRAMEWORK, fn, __LINE__, NA_TRL_ENTRY, NLDT_MSG_EXIT, nullptr);
  return err;
}

void natrcb(void *, int32_t level, int32_t msgid, int32_t msgnum, const char *,
            const char *format, va_list args) {
  static const nldtcblines lines = {{__LINE__, __LINE__, __LINE__}, {__LINE__, __LINE__, __LINE__}};
  nldtcbline(level, static_cast<uint32_t>(msgid), msgnum, format, args, &lines);
}

}  // extern "C"
