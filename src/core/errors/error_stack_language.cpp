// Language of the error stack: the language-data object, globalization
// context, language handle and language abbreviation a stack builds on first
// need and keeps until it is destroyed, and the environment for its
// argument lists.
//
// The handle is built from the stack's language name, or, for a stack
// created without one, is the process's language environment
// (lxhcurrlangid); the abbreviation is the handle's item LXLABBR.
#include <cstring>

#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_context.h"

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

// Builds the stack's handle (allocated on first need) from the language
// name, or from the environment when there is none, and reads the language
// abbreviation. False only when the handle cannot be allocated; when no
// handle can be built the stack goes on without one (argument lists then
// treat texts as single-byte) and the abbreviation stays empty.
bool lwemlxhandle(lwemictx *h, lwempstk *stk, const char *lname) {
  if (stk->hnd_lwempstk == nullptr) {
    void *mem = slwmmgetmem(h->ctx_lwempictx, sizeof(lxhnd), 0);
    if (mem == nullptr) return false;
    std::memset(mem, 0, sizeof(lxhnd));
    stk->hnd_lwempstk = static_cast<lxhnd *>(mem);
  }
  lxhnd *hnd = stk->hnd_lwempstk;
  lxglo *glo = &stk->glo_lwempstk;
  lxhnd *built = lname != nullptr ? lxhlntoid(lname, std::strlen(lname), hnd, glo)
                                  : lxhcurrlangid(hnd, glo);
  std::memset(stk->abbr_lwempstk, 0, sizeof stk->abbr_lwempstk);
  if (built == nullptr) {
    slwmmputmem(h->ctx_lwempictx, hnd, 0);
    stk->hnd_lwempstk = nullptr;
    return true;
  }
  lxhlinfo(hnd, LXLABBR, stk->abbr_lwempstk, sizeof stk->abbr_lwempstk, glo);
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
  if (!lwemlxhandle(h, stk, stk->lname_lwempstk)) {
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
