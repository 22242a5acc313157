// Reading the calling thread's entries of the error stack by position.
#include <cstring>

#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

namespace {

// Copies a name of size bytes (NUL included) into buf of bufsize bytes:
// the first bufsize bytes without a terminator when it is smaller.
int32_t lwemcopyname(const char *name, uint32_t size, char *buf,
                     int32_t bufsize) {
  if (name == nullptr || size == 0) return 0;
  // Both callers reject a buffer size of zero or less, so the cast cannot turn a negative size
  // into a huge count. The name "net" has size 4: a buffer of 4 bytes gets it with its NUL, while
  // a buffer of 2 gets "ne" and the result is 2.
  const uint32_t n = static_cast<uint32_t>(bufsize) < size
                         ? static_cast<uint32_t>(bufsize)
                         : size;
  std::memcpy(buf, name, n);
  return static_cast<int32_t>(n);
}

}  // namespace

extern "C" uint32_t lwemged(lwemictx *h) {
  if (!lwemok(h)) return 0;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  uint32_t walked = 0;
  // Position 1 is the newest entry. Its depth also counts entries hidden below the base: with
  // depth 5 and previous base 2 the result is 5. When both are equal, position 1 is not visible
  // and the result is 0.
  lwement *e = lwemfind(h->stk_lwempictx, lwemself(h), 1, &walked);
  return e != nullptr ? e->depth_lwement : 0;
}

extern "C" lwement *lwemgne(lwemictx *h, uint32_t n, uint32_t *depth) {
  uint32_t walked = 0;
  lwement *e = nullptr;
  if (lwemok(h)) {
    lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
    e = lwemfind(h->stk_lwempictx, lwemself(h), n, &walked);
  }
  // Without an entry the caller gets the walked count, which is 0 when lwemfind refuses n.
  if (depth != nullptr) *depth = e != nullptr ? e->depth_lwement : walked;
  return e;
}

extern "C" int32_t lwemvep(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemnewest(h->stk_lwempictx, lwemself(h));
  // The same visibility test as in lwemfind, without the walk. Comparing base and depth first
  // keeps the unsigned subtraction from wrapping. With depth 5 and previous base 2, positions 1 to
  // 3 pass.
  if (e == nullptr || n == 0 || e->pbase_lwement > e->depth_lwement ||
      n > e->depth_lwement - e->pbase_lwement) {
    return -1;
  }
  return 0;
}

extern "C" int32_t lwemget(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return LWEMETU;
  // lwemgne takes this guard again, finds it held and leaves it held on return, so the entry stays
  // protected while its field is read. The later getters that call lwemgne nest in the same way.
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  return e != nullptr ? static_cast<int32_t>(e->kind_lwement) : LWEMETU;
}

extern "C" int32_t lwemgec(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  if (e == nullptr) return -1;
  // The kind decides which member of the body union is valid, so it must be tested before either
  // number is read.
  return e->kind_lwement == LWEMETS ? e->body_lwement.se.slercoer
                                    : e->body_lwement.fm.ec_lwemfmsg;
}

extern "C" int32_t lwemgsv(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return 0;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  // Zero means no such entry, but also an operating-system record, whose severity lwemade leaves
  // at 0.
  return e != nullptr ? static_cast<int32_t>(e->sev_lwement) : 0;
}

extern "C" slerc *lwemgse(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return nullptr;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  // The result points into the entry itself, so it must not be used after the entry is released.
  return e != nullptr && e->kind_lwement == LWEMETS ? &e->body_lwement.se
                                                     : nullptr;
}

extern "C" lwsfdsc *lwemgpa(lwemictx *, lwement *e) {
  return e != nullptr && e->kind_lwement == LWEMETF
             ? e->body_lwement.fm.args_lwemfmsg
             : nullptr;
}

extern "C" lwsfdsc *lwemgep(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return nullptr;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  return lwemgpa(h, lwemgne(h, n, nullptr));
}

extern "C" lwsfty lwemgnp(lwemictx *h, uint32_t n, uint32_t k, void **valp) {
  if (valp != nullptr) *valp = nullptr;
  if (!lwemok(h)) return lwsftend;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwsfdsc *list = lwemgpa(h, lwemgne(h, n, nullptr));
  if (list == nullptr) return lwsftend;
  lwsfdal(h->ctx_lwempictx, list, nullptr);
  int32_t err = LWSFDE_NONE;
  void *val = nullptr;
  uint32_t *len = nullptr;
  // k counts from 1 and lwsfdg from 0, so k 1 reads index 0. k 0 would wrap in the subtraction and
  // is answered with lwsftunk instead.
  const lwsfty type =
      k == 0 ? static_cast<lwsfty>(lwsftunk) : lwsfdg(list, k - 1, &val, &len, &err);
  lwsfdrl(h->ctx_lwempictx, list, nullptr);
  if (valp != nullptr) *valp = val;
  return type;
}

extern "C" int32_t lwemgia(lwemictx *h, uint32_t n) {
  if (!lwemok(h)) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwsfdsc *list = lwemgpa(h, lwemgne(h, n, nullptr));
  // lwemadp puts a nonzero internal code first in the list as lwsftsb4, so element 0 is the place
  // to look. The count is tested first because element 0 of an empty list is its end entry.
  if (list == nullptr || lwsfdcnt(list) == 0 ||
      list->ele_lwsfdsc[0].typ_lwsfdent != lwsftsb4) {
    return -1;
  }
  return list->ele_lwsfdsc[0].val_lwsfdent.sb4;
}

extern "C" int32_t lwemgef(lwemictx *h, uint32_t n, char *buf, int32_t size) {
  if (!lwemok(h) || size <= 0 || buf == nullptr) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  if (e == nullptr) return -1;
  return lwemcopyname(e->fac_lwement, e->facsz_lwement, buf, size);
}

extern "C" int32_t lwemgpd(lwemictx *h, uint32_t n, char *buf, int32_t size) {
  if (!lwemok(h) || size <= 0 || buf == nullptr) return -1;
  lwemhold hold(h, &h->stk_lwempictx->grd_lwempstk);
  lwement *e = lwemgne(h, n, nullptr);
  if (e == nullptr) return -1;
  return lwemcopyname(e->prod_lwement, e->prodsz_lwement, buf, size);
}
