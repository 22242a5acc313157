// Message 1: the protocol level, the platform texts, and what travels with
// them from the server (character set block, format descriptor).
//
//   client to server: 1, the version list 05 04 03 02 01 00, the platform
//                     text and its 0 (31 bytes)
//   server to client: 1, its chosen level and 0, its platform text and 0,
//                     from level 3 the character set block, from level 5
//                     the format descriptor (2-byte length, most
//                     significant byte first, then the bytes)
#include <string.h>

#include "objects/pickler/format/format_descriptors.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/negotiation/negotiation.h"

// The x86_64 build's text, of the same form as the 32-bit builds' (system
// name, processor, "/", kernel, a blank). A peer with the 32-bit text has
// host images of 4-byte pointers and negotiates as another platform.
#define TTC_PLATFORM_TEXT "Linuxx86_64/Linux-5.10 "
static_assert(sizeof TTC_PLATFORM_TEXT == TTC_PLATFORM_LEN + 1 &&
                  TTC_PLATFORM_TEXT[TTC_PLATFORM_LEN - 1] == ' ',
              "the platform text keeps 23 characters ending in a blank");
extern "C" const char gytpor[TTC_PLATFORM_LEN + 1] = TTC_PLATFORM_TEXT;

namespace {

// The levels the client speaks, best first, ended by 0.
const uint8_t pros[6] = {5, 4, 3, 2, 1, 0};

// Room for the peer's platform text: 31 characters and the 0.
constexpr uint32_t TEXT_ROOM = 32;

struct pro_frame {
  int32_t state;
  uint8_t text[TEXT_ROOM];  // the peer's platform text
  uint32_t got;             // its characters read (counted up to TEXT_ROOM)
  uint32_t best;            // best position in pros so far
};

static_assert(sizeof(pro_frame) <= TTC_FRAME_PRO, "ttcpro keeps to its frame size");

enum {
  P_START = 0,
  P_VERSIONS = 1,
  P_TEXT = 2,
  P_BLOCK = 3,
  P_SEND = 4,
  P_SEND_BLOCK = 5,
  P_SEND_FDO = 6,
  P_FDO = 7,
};

struct fdo_frame {
  int32_t state;
  uint32_t len;      // the descriptor's length
  uint32_t done;     // bytes dropped so far (after a refused allocation)
  uint8_t head[2];
  uint8_t *buf;      // the descriptor being sent
  ttcfrm_hold hold;  // gives buf back when the frame is dropped
};

enum { F_START = 0, F_BYTES = 1, F_DROP = 2, F_SEND_BYTES = 3, F_SEND_HEAD = 4 };

void *fdo_context(hstdef *hst) {
  // The handle interface keeps its connection's memory context in the
  // service context; until it is there the connection's own one serves.
  return hst->hstmctx;
}

int32_t pro_finish(hstdef *hst, pro_frame *fr, int32_t send, int32_t client) {
  if (send != client) hst->hstflg |= HST_PRONEG;
  ttcfrm_done(hst, fr, sizeof *fr);
  return 0;
}

}  // namespace

extern "C" int32_t ttcpro(hstdef *hst, int32_t send, int32_t client) {
  int32_t e = 0;
  pro_frame *fr = static_cast<pro_frame *>(ttcfrm_take(hst, sizeof(pro_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case P_START:
        if (send == client) hst->hstflg &= ~static_cast<uint32_t>(HST_PRONEG);
        fr->best = sizeof pros - 1;
        fr->got = 0;
        fr->state = send ? P_SEND : P_VERSIONS;
        break;
      case P_VERSIONS: {
        uint8_t b = 0;
        if ((e = ttcrcvb(hst, &b, 1)) != 0) return e;
        if (b != 0) {
          for (uint32_t i = 0; i < fr->best; ++i) {
            if (pros[i] == b) {
              fr->best = i;
              break;
            }
          }
          break;
        }
        hst->hstpro = pros[fr->best];
        fr->state = P_TEXT;
        if (hst->hstpro == 0) return TTC_ERR_NOLEVEL;
        break;
      }
      case P_TEXT: {
        uint8_t b = 0;
        if ((e = ttcrcvb(hst, &b, 1)) != 0) return e;
        if (b != 0) {
          // A longer text is read to its end; only 31 characters are kept.
          if (fr->got < TEXT_ROOM - 1) fr->text[fr->got] = b;
          if (fr->got < TEXT_ROOM) ++fr->got;
          break;
        }
        const uint32_t kept = fr->got < TEXT_ROOM - 1 ? fr->got : TEXT_ROOM - 1;
        fr->text[kept] = 0;
        if (fr->got == TTC_PLATFORM_LEN && memcmp(fr->text, gytpor, TTC_PLATFORM_LEN) == 0)
          hst->hstflg |= HST_SAMEPLAT;
        else
          hst->hstflg &= ~static_cast<uint32_t>(HST_SAMEPLAT);
        if (client && hst->hstpro > 2) fr->state = P_BLOCK;
        else return pro_finish(hst, fr, send, client);
        break;
      }
      case P_BLOCK:
        if ((e = ttclxr(hst)) != 0) return e;
        if (hst->hstpro > 4) fr->state = P_FDO;
        else return pro_finish(hst, fr, send, client);
        break;
      case P_FDO:
        if ((e = ttcfdor(hst)) != 0) return e;
        return pro_finish(hst, fr, send, client);
      case P_SEND: {
        uint8_t block[1 + sizeof pros + TTC_PLATFORM_LEN + 1];
        uint32_t n = 0;
        block[n++] = TTC_MSG_PRO;
        if (client) {
          memcpy(block + n, pros, sizeof pros);
          n += sizeof pros;
        } else {
          block[n++] = static_cast<uint8_t>(hst->hstpro);
          block[n++] = 0;
        }
        memcpy(block + n, gytpor, TTC_PLATFORM_LEN + 1);
        n += TTC_PLATFORM_LEN + 1;
        if ((e = ttcsndb(hst, block, n)) != 0) return e;
        if (!client && hst->hstpro > 2) fr->state = P_SEND_BLOCK;
        else return pro_finish(hst, fr, send, client);
        break;
      }
      case P_SEND_BLOCK:
        if ((e = ttclxs(hst)) != 0) return e;
        if (hst->hstpro > 4) fr->state = P_SEND_FDO;
        else return pro_finish(hst, fr, send, client);
        break;
      case P_SEND_FDO:
        if ((e = ttcfdos(hst)) != 0) return e;
        return pro_finish(hst, fr, send, client);
      default:
        return TTC_ERR_MODE;
    }
  }
}

extern "C" int32_t ttcfdor(hstdef *hst) {
  int32_t e = 0;
  fdo_frame *fr = static_cast<fdo_frame *>(ttcfrm_take(hst, sizeof(fdo_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case F_START: {
        if ((e = ttcrcvb(hst, fr->head, 2)) != 0) return e;
        fr->len = static_cast<uint32_t>(fr->head[0]) << 8 | fr->head[1];
        // A descriptor from an earlier exchange gives way to this one.
        if (hst->hstfdo != nullptr && hst->hstmfre != nullptr)
          hst->hstmfre(fdo_context(hst), hst->hstfdo, "alloc FDO");
        hst->hstfdo = nullptr;
        if (fr->len == 0) {
          ttcfrm_done(hst, fr, sizeof *fr);
          return 0;
        }
        void *mem = hst->hstmalc != nullptr ? hst->hstmalc(fdo_context(hst), fr->len, "alloc FDO")
                                            : nullptr;
        if (mem == nullptr) {
          // No memory: the descriptor is read and dropped, so that the
          // stream stays in step, and the exchange fails.
          fr->done = 0;
          fr->state = F_DROP;
          break;
        }
        hst->hstfdo = static_cast<uint8_t *>(mem);
        fr->state = F_BYTES;
        break;
      }
      case F_BYTES:
        if ((e = ttcrcvb(hst, hst->hstfdo, fr->len)) != 0) return e;
        ttcfrm_done(hst, fr, sizeof *fr);
        return 0;
      case F_DROP:
        while (fr->done < fr->len) {
          uint8_t scratch[64];
          uint32_t n = fr->len - fr->done;
          if (n > sizeof scratch) n = sizeof scratch;
          if ((e = ttcrcvb(hst, scratch, n)) != 0) return e;
          fr->done += n;
        }
        ttcfrm_done(hst, fr, sizeof *fr);
        return TTC_ERR_NOMEM;
      default:
        return TTC_ERR_MODE;
    }
  }
}

namespace {

// A descriptor send dropped before the descriptor had gone: its memory goes
// back as the send's end would have given it back.
void drop_descriptor(hstdef *hst, ttcfrm_hold *hold) {
  auto *fr = ttcfrm_holder<fdo_frame>(hold);
  if (fr->buf != nullptr && hst->hstmfre != nullptr) hst->hstmfre(hst->hstmctx, fr->buf, "alloc fdo");
  fr->buf = nullptr;
}

}  // namespace

// The server form sends this side's own descriptor, built for the
// connection's local character sets into memory the connection allocates;
// the memory stays in the frame until the descriptor has gone, so a send
// the transport stops goes on with the same bytes.
extern "C" int32_t ttcfdos(hstdef *hst) {
  int32_t e = 0;
  fdo_frame *fr = static_cast<fdo_frame *>(ttcfrm_take(hst, sizeof(fdo_frame), &e));
  if (fr == nullptr) return e;
  auto finish = [&](int32_t result) {
    if (fr->buf != nullptr && hst->hstmfre != nullptr) hst->hstmfre(hst->hstmctx, fr->buf, "alloc fdo");
    ttcfrm_done(hst, fr, sizeof *fr);
    return result;
  };
  for (;;) {
    switch (fr->state) {
      case F_START: {
        const uint32_t len = kopflen();
        if (hst->hstmalc == nullptr) return finish(TTC_ERR_NOMEM);
        fr->buf = static_cast<uint8_t *>(hst->hstmalc(hst->hstmctx, len, "alloc fdo"));
        if (fr->buf == nullptr) return finish(TTC_ERR_NOMEM);
        ttcfrm_keep(&fr->hold, drop_descriptor);
        const ttclx *lx = hst_lx(hst);
        char scratch[100];
        int32_t err = 0;
        kopfinit(fr->buf, lx != nullptr ? static_cast<uint16_t>(lx->ttclcst) : 0,
                 lx != nullptr ? lx->ttclncst : 0, scratch, sizeof scratch, &err);
        // A descriptor the platform sizes could not fill is not sent as if
        // it were whole.
        if (err != 0) return finish(err);
        fr->len = len;
        fr->head[0] = static_cast<uint8_t>(len >> 8);
        fr->head[1] = static_cast<uint8_t>(len & 0xFF);
        fr->state = F_SEND_HEAD;
        break;
      }
      case F_SEND_HEAD:
        if ((e = ttcsndb(hst, fr->head, 2)) != 0) return ttcfinal(e) ? finish(e) : e;
        fr->state = F_SEND_BYTES;
        break;
      case F_SEND_BYTES:
        if ((e = ttcsndb(hst, fr->buf, fr->len)) != 0) return ttcfinal(e) ? finish(e) : e;
        return finish(0);
      default:
        return finish(TTC_ERR_MODE);
    }
  }
}
