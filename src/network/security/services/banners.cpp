// Banners: one line per service (and per service adapter) that tells
// which release of it runs, registered with the caller.
#include <string.h>

#include "network/security/common/security_texts.h"
#include "network/security/services/services_internal.h"

namespace {

// na_strcpy: at most the room left; false once the room is used up.
bool na_strcpy(char *&p, size_t &room, const char *text, size_t len) {
  const size_t n = len < room ? len : room;
  memcpy(p, text, n);
  p += n;
  room -= n;
  return room > 0;
}

}  // namespace

size_t na_banner(char *buf, size_t size, const nasvc *row, const char *adapter, size_t adlen,
                 const naversion *ver) {
  if (buf == nullptr || size == 0) return 0;
  // One byte stays for the terminator.
  size_t room = size - 1;
  char *p = buf;
  static const char kService[] = " service";
  static const char kAdapter[] = " service adapter";
  bool more = na_strcpy(p, room, nams_banner_prefix, sizeof nams_banner_prefix - 1);
  if (more && adapter != nullptr) {
    more = na_strcpy(p, room, adapter, adlen) && na_strcpy(p, room, " ", 1);
  }
  if (more) more = na_strcpy(p, room, row->name_nasvc, row->namelen_nasvc);
  if (more) {
    more = adapter != nullptr ? na_strcpy(p, room, kAdapter, sizeof kAdapter - 1)
                              : na_strcpy(p, room, kService, sizeof kService - 1);
  }
  if (more) {
    // The version line of an empty product name: " for Linux: Version ...".
    char line[128];
    size_t len = 0;
    nlbamsg("", 0, ver->release_naversion, ver->status_naversion, line, sizeof line, &len);
    na_strcpy(p, room, line, len);
  }
  *p = '\0';
  return static_cast<size_t>(p - buf);
}

extern "C" {

int32_t nabagmn(nactx *ctx, uint32_t *count) {
  *count = 2 * ctx->active_count_nactx;
  return 0;
}

int32_t naba_register(nactx *ctx, nabaregf reg, void *data, uint32_t *handles,
                      uint32_t *count) {
  *count = 0;
  for (uint32_t i = 1; i < ctx->active_count_nactx; ++i) {
    const nasvc *row = ctx->active_nactx[i];
    naversion ver{};
    if (row->info_nasvc == nullptr || row->info_nasvc(ctx, &ver) != 0 ||
        ver.release_naversion == 0)
      continue;
    char banner[NATR_TEXT_SIZE];
    size_t len = na_banner(banner, sizeof banner, row, nullptr, 0, &ver);
    uint32_t h = reg(data, banner, len);
    if (h == 0) return natrexit(ctx->gd_nactx, NA_FN_BANNER, NAE_BANNER_REFUSED);
    handles[(*count)++] = h;
    const char *adapter = nullptr;
    uint32_t adlen = 0;
    naversion adver{};
    if (row->adinfo_nasvc == nullptr || row->adinfo_nasvc(ctx, &adapter, &adlen, &adver) != 0 ||
        adapter == nullptr || adlen == 0)
      continue;
    len = na_banner(banner, sizeof banner, row, adapter, adlen, &adver);
    h = reg(data, banner, len);
    if (h == 0) return natrexit(ctx->gd_nactx, NA_FN_BANNER, NAE_BANNER_REFUSED);
    handles[(*count)++] = h;
  }
  return 0;
}

}  // extern "C"
