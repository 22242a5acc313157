// Two questions the session layer passes to a transport adapter: whether a
// host text names the local host, and the text of an adapter's description
// or banner.
#include <string.h>

#include "network/session/global/session_internal.h"

extern "C" {

int nsmhwk(nlstdgd *gd, const char *adapter, const char *arg, char *result, size_t size) {
  if (gd == nullptr || adapter == nullptr) return -1;
  ntpa *node = nullptr;
  ntpafind(gd, adapter, strlen(adapter), &node);
  if (node == nullptr || node->ntpavec.ntvecmhwk == nullptr) {
    nttrc(gd, NSFN_MHWK, 6, "no adapter named %s\n", adapter);
    return -1;
  }
  return node->ntpavec.ntvecmhwk(gd, arg, result, size);
}

int32_t nsfind(nsgbu *gbu, int32_t index, int32_t kind, char *text, size_t size,
               size_t *length) {
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC) return NSE_BADGLOBAL;
  if (kind == 3) kind = NTLOOKUP_BANNER;
  int32_t e = ntlookup(gbu->nsgbunpd, index, kind, text, size, length);
  nttrc(gbu->nsgbunpd, NSFN_FIND, 15, "index %d kind %d: %d\n", index, kind, e);
  return e != 0 ? e + NSE_ADAPTER_BASE : 0;
}

}  // extern "C"
