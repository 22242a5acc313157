// The two message-text builders of the handle interface: the local message
// file's text of a number, and the text of a connection's current error
// (the cached text the server sent with the error, when it names that
// error; else the server's answer to a message request).
#include <stdio.h>
#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/heaps/heaps.h"
#include "core/messages/message_files.h"
#include "nls/handles/language_environment.h"
#include "twotask/host/upi.h"

namespace {

// Copies at most size - 1 bytes of text, terminated; the copied length.
size_t copy_out(char *dst, size_t size, const char *src, size_t len) {
  const size_t n = len < size - 1 ? len : size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

}  // namespace

extern "C" size_t kpugeml(int32_t errnum, char *bufp, size_t bufsiz) {
  int32_t found = 0;
  return kpu_local_message(errnum, bufp, bufsiz, &found);
}

extern "C" size_t kpu_local_message(int32_t errnum, char *bufp, size_t bufsiz, int32_t *found) {
  *found = 0;
  if (bufp == nullptr || bufsiz == 0) return 0;
  char text[KPU_GEML_ROOM];
  // A private globalization context over a fresh use of the language
  // object, and the current language of the environment variables. The
  // globalization layer's shared data are the process lock's.
  kpummlck();
  uint32_t status = 0;
  void **obj = lxlinit(nullptr, 1, &status);
  bool done = false;
  if (obj != nullptr) {
    lxglo g;
    lxinitc(&g, obj, nullptr, 0);
    lxhnd lang;
    const lxhnd *lid = lxhcurrlangid(&lang, &g);
    lmshd mh;
    memset(&mh, 0, sizeof mh);
    uint32_t cachesz = 0;
    lmshd *opened = lmsaip(&mh, "VIZUV", "ZEL", 0, lid, &g, &cachesz);
    if (opened != nullptr && mh.lmshderr == LMSE_OK) {
      char msg[LMSHDBUF];
      msg[0] = '\0';
      lmsagbf(&mh, static_cast<uint32_t>(errnum), msg, sizeof msg);
      if (mh.lmshderr == LMSE_OK) *found = 1;
      // A text that ends in its own newline gets only the one below.
      const size_t ml = strlen(msg);
      if (ml > 0 && msg[ml - 1] == '\n') msg[ml - 1] = '\0';
      snprintf(text, sizeof text, "ZEL-%05d: %s\n", static_cast<int>(errnum), msg);
      done = true;
    }
    if (opened != nullptr) lmsatrm(&mh);
    lxlterm(&g);
  }
  if (!done) snprintf(text, sizeof text, KPU_GEML_NOFILE, static_cast<int>(errnum));
  kpummulk();
  return copy_out(bufp, bufsiz, text, strlen(text));
}

namespace {

// The process's default connection context, used when a caller names none.
// The cursor call interface keeps it; until it exists there is none.
hstdef *default_host(void) { return nullptr; }

// Asks the server for the message of the status record's error on the
// connection (function code 21), into at most size bytes; 0 and the length
// in *len, or an error. The status record names the same error afterwards,
// whatever the request did to it.
int32_t server_message(hstdef *hst, char *buf, size_t size, uint16_t *len) {
  if ((hst->hstflg & HST_CONNECTED) == 0) return KPU_E_NOCONNECT;
  const uint16_t error = hst->hstoer.oerrcd;
  const int32_t oserr = hst->hstoer.oerose;
  gemdef rec{error, oserr, buf, static_cast<int32_t>(size), len};
  const int32_t r = upirtr(hst, 21, &rec);
  hst->hstoer.oerrcd = error;
  hst->hstoer.oerose = oserr;
  return r;
}

// The guard of a threaded connection: its holder mark and busy word. Taken
// only when this thread does not already hold it; true when taken here.
bool take_guard(hstdef *hst) {
  if ((hst->hstflg & KPU_HST_THREADED) == 0) return false;
  hstex1 *ext = hst->hsteun.hstext;
  if (ext == nullptr || (ext->hx1flg & KPU_HX1_THREADED) == 0 || ext->hx1tid == 1) return false;
  ext->hx1mxcn[2] = 1;
  ext->hx1tid = 1;
  return true;
}

void drop_guard(hstdef *hst) {
  hstex1 *ext = hst->hsteun.hstext;
  ext->hx1tid = 0;
  ext->hx1mxcn[2] = 0;
}

// The cached error text of the connection and its usable length, or null.
const char *cached_text(hstdef *hst, size_t *len) {
  if (hst->hstebfl == 0) return nullptr;
  const char *text = reinterpret_cast<const char *>(hst->hstebuf);
  size_t room = hst->hstebfs;
  if (text == nullptr) {
    if (hst->hsteun.hstext == nullptr) return nullptr;
    text = hst->hsteun.hstext->hx1heb;
    room = sizeof hst->hsteun.hstext->hx1heb;
  }
  *len = hst->hstebfl < room ? hst->hstebfl : room;
  return text;
}

// The decimal number at the start of text (at most len bytes).
uint32_t leading_number(const char *text, size_t len) {
  uint32_t n = 0;
  for (size_t i = 0; i < len && text[i] >= '0' && text[i] <= '9' && n < 100000000u; i++) {
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return n;
}

}  // namespace

extern "C" size_t kpugemh(hstdef *hst, char *bufp, size_t bufsiz) {
  if (bufp == nullptr || bufsiz == 0) return 0;
  if (hst == nullptr) hst = default_host();
  if (hst == nullptr) {
    bufp[0] = '\0';
    return 0;
  }
  const bool guarded = take_guard(hst);
  size_t result = 0;
  size_t len = 0;
  bool cached = false;
  // A cached length with no text to go with it names nothing.
  const char *text = cached_text(hst, &len);
  if (text != nullptr) {
    size_t at = 0;
    while (at < len && text[at] == ' ') at++;
    uint32_t number = 0;
    if (len - at > 9) {
      if (memcmp(text + at, "ZEL-", 4) == 0) {
        number = leading_number(text + at + 4, len - at - 4);
      } else {
        hst->hstebfl = 0;
      }
    }
    if (hst->hstebfl != 0 && number != hst->hstoer.oerrcd) hst->hstebfl = 0;
    if (hst->hstebfl != 0) {
      result = copy_out(bufp, bufsiz, text, len);
      cached = true;
    }
  }
  if (!cached) {
    const size_t most = hst->hstpro > 3 ? 3072 : 504;
    const size_t usable = bufsiz < most ? bufsiz : most;
    uint16_t got = 0;
    if (server_message(hst, bufp, usable, &got) == 0) {
      result = got < usable ? got : usable - 1;
      bufp[result] = '\0';
    } else {
      result = kpugeml(hst->hstoer.oerrcd, bufp, bufsiz);
    }
  }
  if (guarded) drop_guard(hst);
  return result;
}
