// The character sets of a connection: the server's character set block in
// message 1 and the client's ids in message 2.
//
// Block: {id as 2 bytes, flags, count k as 2 bytes}, then k ranges of 5
// bytes {source id, destination id, cost}. Ids and counts go least
// significant byte first. The ranges are the globalization layer's own
// (lxgrls, written and read with lxgrput and lxgrget); the client hands
// them to lxgpth, which picks the sets data travels in each way.
#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/negotiation/wire_charsets.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/negotiation/negotiation.h"

static_assert(sizeof(lxgar) == 16, "a range slot takes 16 bytes");

namespace {

constexpr uint32_t HEAD = 5;

// Bytes read go into the frame: a request the transport cut short goes on
// into the same place when it is repeated.
struct lxr_frame {
  int32_t state;
  uint32_t count;     // ranges announced
  uint32_t index;     // ranges read
  uint8_t head[HEAD];
  uint8_t item[LXG_ITEM_SIZE];
};

static_assert(sizeof(lxr_frame) <= TTC_FRAME_LXR, "ttclxr keeps to its frame size");

struct lxg_frame {
  int32_t state;
  uint8_t ids[HEAD];
};

struct lxs_frame {
  int32_t state;
  uint32_t count;   // ranges to send
  uint32_t index;   // ranges sent
};

enum { X_START = 0, X_DROP = 1, X_SLOTS = 2, X_RANGES = 3 };

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

extern "C" void ttclxx(hstdef *hst) {
  ttclx *lx = hst_lx(hst);
  if (lx == nullptr) return;
  lxglo *glo = &lx->ttclxglo;
  const uint8_t *local = lxhci2h(static_cast<uint16_t>(lx->ttclcst), glo);
  if (local == nullptr) return;
  if (const uint8_t *out = lxhci2h(static_cast<uint16_t>(lx->ttcrocst), glo))
    lx->ttcl2nrat = static_cast<uint8_t>(lxgratio(out, local, glo));
  if (const uint8_t *in = lxhci2h(static_cast<uint16_t>(lx->ttcricst), glo))
    lx->ttcn2lrat = static_cast<uint8_t>(lxgratio(local, in, glo));
}

extern "C" int32_t ttclxr(hstdef *hst) {
  ttclx *lx = hst_lx(hst);
  if (lx == nullptr) return TTC_ERR_NOEXT;
  int32_t e = 0;
  lxr_frame *fr = static_cast<lxr_frame *>(ttcfrm_take(hst, sizeof(lxr_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case X_START: {
        if ((e = ttcrcvb(hst, fr->head, HEAD)) != 0) return e;
        lx->ttcricst = static_cast<int16_t>(le16(fr->head));
        if ((lx->ttcflags & TTCLX_SERVER) != 0) lx->ttclcst = lx->ttcricst;
        fr->count = le16(fr->head + 3);
        fr->index = 0;
        const bool forced = (hst->hstflg & HST_FORCECONV) != 0;
        if ((fr->head[2] & 0x01) != 0 || (lx->ttcflags & TTCLX_KEEP) != 0 || forced)
          lx->ttcflags |= TTCLX_CONVERT;
        else
          lx->ttcflags &= static_cast<uint8_t>(~TTCLX_CONVERT);
        if (lx->ttcricst == lx->ttclcst) {
          if (!forced) lx->ttcflags &= static_cast<uint8_t>(~TTCLX_CONVERT);
          lx->ttcrocst = lx->ttcricst;
          fr->state = X_DROP;
        } else {
          fr->state = X_SLOTS;
        }
        break;
      }
      case X_DROP:
        // The same set on both sides: the ranges are not needed.
        while (fr->index < fr->count) {
          if ((e = ttcrcvb(hst, fr->item, LXG_ITEM_SIZE)) != 0) return e;
          ++fr->index;
        }
        ttcfrm_done(hst, fr, sizeof *fr);
        return 0;
      case X_SLOTS:
      case X_RANGES: {
        // The ranges and an end slot above the frame; a long list runs into
        // the end of the stack (3117).
        const size_t room = (static_cast<size_t>(fr->count) + 1) * sizeof(lxgar);
        lxgar *slots = static_cast<lxgar *>(ttcfrm_take(hst, room, &e));
        if (slots == nullptr) return e;
        if (fr->state == X_SLOTS) {
          memset(slots, 0, room);
          fr->state = X_RANGES;
        }
        while (fr->index < fr->count) {
          if ((e = ttcrcvb(hst, fr->item, LXG_ITEM_SIZE)) != 0) return e;
          lxgrget(fr->item, &slots[fr->index]);
          ++fr->index;
        }
        uint16_t out = 0;
        uint16_t in = 0;
        lxgpth(slots, static_cast<uint16_t>(lx->ttclcst), static_cast<uint16_t>(lx->ttcricst), &out,
               &in, &lx->ttclxglo);
        if (lx->ttclxglo.lxgloerr != 0) return TTC_ERR_CHARSET;
        lx->ttcrocst = static_cast<int16_t>(out);
        lx->ttcricst = static_cast<int16_t>(in);
        ttcfrm_done(hst, slots, room);
        ttcfrm_done(hst, fr, sizeof *fr);
        return 0;
      }
      default:
        return TTC_ERR_MODE;
    }
  }
}

extern "C" int32_t ttclxs(hstdef *hst) {
  ttclx *lx = hst_lx(hst);
  if (lx == nullptr) return TTC_ERR_NOEXT;
  const lxgar *list = lxgrls(static_cast<uint16_t>(lx->ttclcst), &lx->ttclxglo);
  const uint32_t count = lxgrcnt(list);
  // A set without ranges cannot be offered to the client.
  if (count == 0 || count > 0xFFFF) return TTC_ERR_NORANGES;
  int32_t e = 0;
  lxs_frame *fr = static_cast<lxs_frame *>(ttcfrm_take(hst, sizeof(lxs_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case X_START: {
        uint8_t head[HEAD];
        put_le16(head, static_cast<uint16_t>(lx->ttclcst));
        head[2] = lx->ttcflags;
        put_le16(head + 3, static_cast<uint16_t>(count));
        if ((e = ttcsndb(hst, head, HEAD)) != 0) return e;
        fr->count = count;
        fr->index = 0;
        fr->state = X_RANGES;
        break;
      }
      case X_RANGES:
        while (fr->index < fr->count) {
          uint8_t item[LXG_ITEM_SIZE];
          lxgrput(&list[fr->index], item);
          if ((e = ttcsndb(hst, item, LXG_ITEM_SIZE)) != 0) return e;
          ++fr->index;
        }
        ttcfrm_done(hst, fr, sizeof *fr);
        return 0;
      default:
        return TTC_ERR_MODE;
    }
  }
}

extern "C" int32_t ttclxp(hstdef *hst) {
  ttclx *lx = hst_lx(hst);
  if (lx == nullptr) return TTC_ERR_NOEXT;
  if ((lx->ttcflags & TTCLX_CONVERT) != 0) ttclxx(hst);
  uint8_t ids[HEAD];
  put_le16(ids, static_cast<uint16_t>(lx->ttcricst));
  put_le16(ids + 2, static_cast<uint16_t>(lx->ttcrocst));
  ids[4] = lx->ttcflags;
  return ttcsndb(hst, ids, HEAD);
}

extern "C" int32_t ttclxg(hstdef *hst) {
  ttclx *lx = hst_lx(hst);
  if (lx == nullptr) return TTC_ERR_NOEXT;
  int32_t e = 0;
  lxg_frame *fr = static_cast<lxg_frame *>(ttcfrm_take(hst, sizeof(lxg_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state != 0) return TTC_ERR_MODE;
  if ((e = ttcrcvb(hst, fr->ids, HEAD)) != 0) return e;
  uint8_t ids[HEAD];
  memcpy(ids, fr->ids, HEAD);
  ttcfrm_done(hst, fr, sizeof *fr);
  // The client's incoming set is the server's outgoing one.
  lx->ttcrocst = static_cast<int16_t>(le16(ids));
  lx->ttcricst = static_cast<int16_t>(le16(ids + 2));
  lx->ttcflags = static_cast<uint8_t>((lx->ttcflags & ~TTCLX_CONVERT) | (ids[4] & TTCLX_CONVERT));
  if ((lx->ttcflags & TTCLX_CONVERT) != 0) ttclxx(hst);
  return 0;
}
