// Descriptions of operating-system errors for the kernel error layer.
#include "core/os/os_services.h"

#include <stdio.h>
#include <string.h>

namespace {

// Copies at most cap - 1 characters of text into dst[cap], always terminated.
void copy_bounded(char* dst, size_t cap, const char* text) {
  const size_t n = text != nullptr ? strnlen(text, cap - 1) : 0;
  if (n > 0) memcpy(dst, text, n);
  dst[n] = '\0';
}

}  // namespace

extern "C" int32_t slosDep2Mesg(int32_t errnum, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  // strerrordesc_np knows only the library's own texts; unknown numbers get none.
  const char* text = strerrordesc_np(errnum);
  if (text == nullptr) {
    buf[0] = '\0';
    return 0;
  }
  copy_bounded(buf, size, text);
  buf[size - 1] = '\0';
  return 1;
}

extern "C" void slosDep2String(int32_t errnum, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  snprintf(buf, size, "%d", static_cast<int>(errnum));
}

extern "C" void slosFillErr(slos* rec, int32_t category, int32_t depinfo, const char* opname,
                            const char* location) {
  if (rec == nullptr) return;
  rec->category_slos = category;
  rec->depinfo_slos = depinfo;
  copy_bounded(rec->opname_slos, sizeof rec->opname_slos, opname);
  copy_bounded(rec->location_slos, sizeof rec->location_slos, location);
}

extern "C" void slosFillInt(slos* rec, const char* location) {
  if (rec == nullptr) return;
  rec->category_slos = -1;
  rec->depinfo_slos = 0;
  copy_bounded(rec->location_slos, sizeof rec->location_slos, location);
}

extern "C" void slosOtherInfo(slos* rec, const char* text) {
  if (rec == nullptr) return;
  copy_bounded(rec->otherinfo_slos, sizeof rec->otherinfo_slos, text);
}
