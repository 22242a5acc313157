// The adapters' trace path: texts from the security message facility, the
// security global's callback, and the default callback over the network
// trace engine.
#include "network/security/common/security_trace.h"

#include <stdio.h>
#include <string.h>

#include "network/common/messages/message_context.h"
#include "network/security/common/security_texts.h"

namespace {

nagbl *global_of(nactx *ctx) { return ctx != nullptr ? ctx->gbl_nactx : nullptr; }

// The network trace level of an adapter level, or 0 for none.
uint32_t network_level(int32_t level) {
  switch (level) {
    case 1:
      return NLDT_LEVEL_ERR;
    case 2:
      return NLDT_LEVEL_ADMIN;
    case 3:
      return NLDT_LEVEL_SUPPORT;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

int32_t natrinit(void) { return 0; }

char *natrlmsg_getmsg(nactx *ctx, int32_t number, char *buf, size_t size, nldttext *out) {
  if (out != nullptr) *out = {buf, 0};
  if (buf == nullptr || size == 0) return buf;
  nagbl *gbl = global_of(ctx);
  nlemcx *mc = gbl != nullptr && gbl->gd_nagbl != nullptr ? gbl->gd_nagbl->nlsgdnec : nullptr;
  size_t len = 0;
  bool found = false;
  if (mc != nullptr && nlemgmz(nullptr, mc, NA_TRACE_FACILITY, number, nullptr, 0, 0, 0, buf,
                               size, &len) == 0) {
    const nlemf *f = nlemfsearch(mc, NA_TRACE_FACILITY);
    found = f != nullptr && f->nlemfmhd.lmshderr == LMSE_OK && len > 0;
  }
  if (!found) {
    int n = snprintf(buf, size, "NL MESSAGE NOT FOUND: %d", static_cast<int>(number));
    len = n < 0 ? 0 : (static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
    buf[len] = '\0';
  }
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

int32_t natrexit(nlstdgd *gd, uint32_t fn, int32_t err) {
  if (err != 0)
    natrline(gd, NA_TRC_FRAMEWORK, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022,
             static_cast<int>(err));
  natrline(gd, NA_TRC_FRAMEWORK, fn, __LINE__, NA_TRL_ENTRY, NLDT_MSG_EXIT, nullptr);
  return err;
}

void natrcb(void *, int32_t level, int32_t msgid, int32_t msgnum, const char *,
            const char *format, va_list args) {
  uint32_t lv = network_level(level);
  if (lv == 0) return;
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  nldtcx *cx = gd->nlsgdntc;
  if (nldttraced(cx)) {
    uint32_t fn = static_cast<uint32_t>(msgid);
    if (format != nullptr && strchr(format, '%') != nullptr) {
      va_list copy;
      va_copy(copy, args);
      nldtotva(gd->nlsgdnpe, cx, nullptr, fn, __LINE__, lv, format, copy);
      va_end(copy);
    } else {
      nldtotrc(gd->nlsgdnpe, cx, nullptr, fn, __LINE__, lv, 10, 1, 1, 1, 0, msgnum,
               static_cast<const char *>(nullptr));
    }
  }
  nlstdtrm(&gd);
}

}  // extern "C"
