// Writing an item's text at a multi-byte cursor (lxlinfo).
#include <string.h>

#include "nls/text/cursor_strings.h"
#include "nls/handles/handle_items_internal.h"

namespace {

// Items 110-112: the character itself, written as one character of the
// cursor's set, with the shift byte a shift-state cursor needs first.
void put_code(lxstp* c, uint32_t room, int item, lxglo* ctx) {
  const lxhnd* h = c->lxstplid;
  const lxwchar code = lxhicode(h, item, ctx);
  const uint32_t len = lxwclen(code);
  // The shift byte counts toward the room: in single-byte state a two-byte code needs three bytes,
  // so with room 2 nothing is written and the status is 6.
  const bool change = c->lxstpshf && ((c->lxstpsts && len == 1) || (!c->lxstpsts && len > 1));
  const uint32_t need = len + (change ? 1 : 0);
  uint32_t written = 0;
  if (need <= room) {
    written = c->lxstpsin ? lxmpuc(c, static_cast<uint8_t>(code), ctx) : lxwc2mx(code, c, ctx);
  }
  ctx->lxgloerr = written == 0 ? uint32_t{LXHI_E_ROOM} : uint32_t{LXE_OK};
  ctx->lxglobrd = written;
  ctx->lxglobwr = len;
}

}  // namespace

extern "C" void lxlinfo(lxstp* c, uint32_t room, int item, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  ctx->lxglobwr = 0;
  // These returns keep status LXE_OK and zero counts, so a room of 0 is not reported as a cut
  // text.
  if (room == 0 || !c || !c->lxstplid) return;
  if (item >= LXPADCHAR && item <= LXPERCENT) {
    put_code(c, room, item, ctx);
    return;
  }
  uint8_t work[LXHI_WORK_SIZE];
  const ptrdiff_t made = lxhitext(c->lxstplid, item, work, sizeof work, LXHI_CURSOR, ctx);
  if (made < 0) {
    ctx->lxgloerr = LXHI_E_ITEM;
    return;
  }
  // lxhitext adds no NUL, so its result bounds the search; a NUL inside the text ends it there.
  const uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(work),
                                                     static_cast<size_t>(made)));
  const uint32_t written = len ? lxicps(c, room, work, len, ctx) : 0;
  // lxicps leaves the source bytes it consumed in lxglobrd. They must be read before that field is
  // overwritten below with the bytes written, because only consumption shows whether the text was
  // cut.
  const uint32_t taken = len ? ctx->lxglobrd : 0;
  ctx->lxgloerr = taken < len ? uint32_t{LXHI_E_ROOM} : uint32_t{LXE_OK};
  ctx->lxglobrd = written;
  ctx->lxglobwr = len;
}
