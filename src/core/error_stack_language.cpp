// Language of the error stack: the language-data object, globalization
// context, language handle and language abbreviation a stack builds on first
// need and keeps until it is destroyed, and the environment for its
// argument lists.
//
// Globalization is reached only through the small functions at the top of
// this file. The language handle is not built yet: until the globalization
// layer's handles are part of the library the stack keeps the built-in
// default language, AMERICAN_AMERICA.US7ASCII, with no handle record
// (argument lists then treat texts as single-byte).
#include <cstring>

#include "core/error_stack.h"
#include "core/error_stack_records.h"
#include "nls/nls_context.h"

namespace {

// Boots (or joins) the process's shared language data; null on failure.
void *lwemlxboot() {
  uint32_t status = 0;
  return lxlinit(nullptr, 1, &status);
}

// Refreshes the stack's globalization context from its language-data
// object.
void lwemlxinit(lwempstk *stk) {
  lxinitc(&stk->glo_lwempstk, static_cast<void **>(stk->lxobj_lwempstk),
          nullptr, 0);
}

// Ends the stack's use of the shared language data.
void lwemlxterm(lwempstk *stk) { lxlterm(&stk->glo_lwempstk); }

// The language the stack's handle takes when it was created without a
// language name: the environment's current language (lxhcurrlangid). Until
// the language environment exists this is the language used when no
// environment handle can be built.
const char *lwemcurrlangid() { return LWEM_DEFAULT_LANGUAGE; }

// Builds the stack's handle from a language text (lxhlntoid) and reads the
// language abbreviation (item LXLABBR). The built-in data knows AMERICAN
// only, whose abbreviation is "US".
bool lwemlxhandle(lwemictx *, lwempstk *stk, const char *lname) {
  (void)lname;
  std::memcpy(stk->abbr_lwempstk, "US\0\0", 4);
  return true;
}

}  // namespace

extern "C" int32_t lwemilx(lwemictx *h) {
  if (!lwemok(h)) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwempstk *stk = h->stk_lwempictx;
  if (stk->lxobj_lwempstk != nullptr) return 0;
  void *obj = lwemlxboot();
  if (obj == nullptr) return -1;
  stk->lxobj_lwempstk = obj;
  lwemlxinit(stk);
  const char *lname = stk->lname_lwempstk != nullptr ? stk->lname_lwempstk
                                                     : lwemcurrlangid();
  if (!lwemlxhandle(h, stk, lname)) {
    lwemlxterm(stk);
    stk->lxobj_lwempstk = nullptr;
    return -1;
  }
  return 0;
}

extern "C" int32_t lwemsll(lwemictx *h, lwsfdenv *env) {
  if (!lwemok(h) || env == nullptr) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  if (lwemilx(h) != 0) return -1;
  lwempstk *stk = h->stk_lwempictx;
  lwemlxinit(stk);
  env->ctx_lwsfdenv = h->ctx_lwempictx;
  env->hnd_lwsfdenv = stk->hnd_lwempstk;
  env->glo_lwsfdenv = &stk->glo_lwempstk;
  return 0;
}

extern "C" void *lwemglm(lwemictx *h) {
  if (!lwemok(h)) return nullptr;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  return h->stk_lwempictx->lxobj_lwempstk;
}

extern "C" void lwemslm(lwemictx *h, void *lxobj) {
  if (!lwemok(h)) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  h->stk_lwempictx->lxobj_lwempstk = lxobj;
}

extern "C" void lwemgfl(lwemictx *h, char *buf, size_t size) {
  if (!lwemok(h) || buf == nullptr) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  const char *lname = h->stk_lwempictx->lname_lwempstk;
  if (lname == nullptr) return;
  const size_t n = std::strlen(lname) + 1;
  std::memcpy(buf, lname, n < size ? n : size);
}

extern "C" size_t lwemgin(lwemictx *h, char *buf, size_t size) {
  if (!lwemok(h) || buf == nullptr) return 0;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  const size_t n = size < 4 ? size : 4;
  std::memcpy(buf, h->stk_lwempictx->abbr_lwempstk, n);
  return strnlen(buf, n);
}

extern "C" void lwemcln(lwemictx *h, const char abbr[4]) {
  if (!lwemok(h) || abbr == nullptr) return;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  std::memcpy(h->stk_lwempictx->abbr_lwempstk, abbr, 4);
}

void lwemlxrefresh(lwemictx *h) { lwemlxinit(h->stk_lwempictx); }

void lwemlxrelease(lwemictx *h) {
  lwempstk *stk = h->stk_lwempictx;
  if (stk->hnd_lwempstk != nullptr) {
    slwmmputmem(h->ctx_lwempictx, stk->hnd_lwempstk, 0);
    stk->hnd_lwempstk = nullptr;
  }
  if (stk->lxobj_lwempstk != nullptr) {
    lwemlxinit(stk);
    lwemlxterm(stk);
    stk->lxobj_lwempstk = nullptr;
  }
}
