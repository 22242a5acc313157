// Text and memory-dump conversions of the format engine.
#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"
#include "nls/text/counted_strings.h"
#include "nls/text/cursor_strings.h"

int32_t lsf3pcst(lsfout *o, const uint8_t *text, uint32_t bytelen, uint32_t displen,
                 const lsfdir &d, uint32_t *written) {
  *written = 0;
  if (text == nullptr) bytelen = 0;
  const uint32_t whole = bytelen != 0 ? lxndisp(text, bytelen, o->hnd, o->glo) : 0;
  // A display length given with the text never reaches past its end.
  uint32_t length = displen != 0xFFFF && displen < whole ? displen : whole;
  if (d.has_prec() && d.prec() < length) length = d.prec();
  const uint32_t pad = d.has_width() && d.width() > length ? d.width() - length : 0;
  const uint8_t blank = o->codes[LSFC_BLANK];
  if ((d.flags & LSFF_MINUS) == 0) lsf3pcpad(o, blank, pad, written);
  if (bytelen != 0 && length != 0) {
    lxstp src;
    lxmcpen(text, bytelen, &src, o->hnd, o->glo);
    const uint32_t room = o->room > 0 ? static_cast<uint32_t>(o->room > UINT32_MAX ? UINT32_MAX : o->room) : 0;
    const uint32_t wrote = lxicdp(&o->cur, room, &src, bytelen, length, o->glo);
    o->room -= wrote;
    *written += wrote;
    const uint32_t took = static_cast<uint32_t>(src.lxstpcur.lxstpcon - text);
    if (took < bytelen && lxndisp(text, took, o->hnd, o->glo) < length) return LSFEBFOV;
  }
  if ((d.flags & LSFF_MINUS) != 0) lsf3pcpad(o, blank, pad, written);
  return 0;
}

int32_t lsf3pcme(lsfout *o, const uint8_t *addr, uint32_t len, const lsfdir &d,
                 uint32_t *written) {
  *written = 0;
  if (len == 0) return 0;
  if (o->room <= 0) return LSFEBFOV;
  if (addr == nullptr) return LSFEBVNP;
  lsfdir bd = d;
  bd.base = 16;
  for (uint32_t i = 0; i < len; i++) {
    uint32_t w = 0;
    const int32_t rc = lsf3pcbg(o, addr[i], false, 0, bd, &w);
    *written += w;
    if (rc != 0) return rc;
    if (i + 1 == len) break;
    // A byte that is not the last is followed by a separator; a room that
    // ends right after a separator ends the dump there.
    if (o->room <= 0) return LSFEBFOV;
    const char sep[] = " ";
    if (!lsfputpart(o, sep, 1, written)) return LSFEBFOV;
    if (o->room <= 0) return 0;
  }
  return 0;
}
