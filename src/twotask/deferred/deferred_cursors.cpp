// The host extension's side of the deferred cursor contexts: dropping the
// contexts of a session or of the whole connection, the check that a
// session detached leaves none behind, the teardown of the extension at
// detach, and the message of a corrupted context.
//
// No deferred cursor context is made yet (the cursor calls make them), so
// the buckets and the free chain are empty: dropping and the session check
// find nothing, and the teardown frees the extension itself.
#include <stdio.h>
#include <string.h>

#include "callif/heaps/heaps.h"
#include "callif/errors/error_handles.h"
#include "twotask/host/upi_internal.h"

namespace {

// Appends src to out (room bytes, at *at), never past room - 1.
void append(char *out, size_t room, size_t *at, const char *src) {
  for (; *src != '\0' && *at + 1 < room; ++src) out[(*at)++] = *src;
  out[*at] = '\0';
}

// The corruption message: the message file's text of 1043 with its "%s"
// places filled by the four values in turn (the text is never used as a
// format), or the built-in text when the file cannot be opened.
size_t corruption_text(const hstex1 *ext, char *out, size_t room) {
  char values[4][24];
  snprintf(values[0], sizeof values[0], "%x", ext->hx1acvl);
  snprintf(values[1], sizeof values[1], "%x", ext->hx1crvl);
  snprintf(values[2], sizeof values[2], "%lx", reinterpret_cast<unsigned long>(ext->hx1addr));
  snprintf(values[3], sizeof values[3], "%x", ext->hx1typ);
  char msg[KPU_GEML_ROOM];
  const size_t n = kpugeml(UPI_ERR_CORRUPT, msg, sizeof msg);
  const char *text = "ZEL-01043: User side memory corruption [%s], [%s], [%s], [%s]\n";
  if (n > 0 && strncmp(msg, "ZEL-01043: ", 11) == 0) text = msg;
  size_t at = 0;
  out[0] = '\0';
  int next = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      append(out, room, &at, next < 4 ? values[next] : "");
      ++next;
      ++p;
      continue;
    }
    const char one[2] = {*p, '\0'};
    append(out, room, &at, one);
  }
  return at;
}

}  // namespace

extern "C" int32_t kpusdl(hstdef *hst, int32_t) {
  hst = upi_host(hst);
  return 0;
}

extern "C" int32_t kpusdt(hstdef *hst) {
  hst = upi_host(hst);
  return 0;
}

extern "C" int32_t kpudex(hstdef *hst) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT2);
  kpusdl(hst, 1);
  if ((ext->hx1flg & UPI_HX1_THREADED) != 0) {
    if ((ext->hx1flg & UPI_HX1_GUARDED) != 0) __atomic_store_n(&ext->hx1mxcn[2], 0, __ATOMIC_RELEASE);
    ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_THREADED);
  }
  hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_EXTENSION);
  hst->hsteun.hstext = nullptr;
  if (hst->hstlxglop == &ext->hx1osi.hxoclx.ttclxglo) hst->hstlxglop = nullptr;
  if (ext->hx1osi.hxoclx.ttclxglo.lxgloobl != nullptr) {
    kpummlck();
    lxlterm(&ext->hx1osi.hxoclx.ttclxglo);
    kpummulk();
  }
  // A host of the handle interface keeps its extension in the server
  // handle's own heap, which the handle interface frees with the handle.
  if ((hst->hstflg & UPI_HST_HANDLE_HEAP) == 0) {
    kpumfs(hst, ext, "kpudfo: free hstext");
    if (hst->hsttti != nullptr) kpumfs(hst, hst->hsttti, "kpudfo: free hsttti");
  }
  hst->hsttti = nullptr;
  return 0;
}

extern "C" int32_t kpucer(hstdef *hst) {
  hst = upi_host(hst);
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  if (hst->hstebuf != nullptr && hst->hstebfs > 0) {
    char text[512];
    const size_t n = corruption_text(ext, text, sizeof text);
    const size_t copy = n < hst->hstebfs ? n : hst->hstebfs;
    memcpy(hst->hstebuf, text, copy);
    hst->hstoer.oerrcd = UPI_ERR_CORRUPT;
    hst->hstebfl = static_cast<uint32_t>(copy);
    return UPI_ERR_CORRUPT;
  }
  return upi_store(hst, UPI_ERR_CORRUPT);
}
