// ttcc2u: character text (element types 1, 8, 96, 146) converted between
// the client's and the server's character sets while it is sent or
// received, in pieces that need only a 64-byte staging area, and carried as
// a byte string (element 23, normally ttcclr).
//
// A converted text of at most 64 bytes goes as one short value; a longer one
// as the long form whose chunks hold at most 64 bytes each. On receive the
// staging area holds one piece of the wire value; bytes of it that did not
// fit the caller's text wait there for the next call (the word -1), and a
// character cut by a piece's end waits in the conversion state until the
// next piece completes it.
//
// Over a connection of protocol level 2 or below no character sets are
// negotiated: every byte is translated through a fixed code instead.
#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "twotask/conversion/byte_moves.h"

namespace {

constexpr uint32_t STAGE = 64;

struct c2u_frame {
  int32_t state;
  int32_t word;        // the routine's own word, or in the old code the bytes done
  uint8_t held;        // receive: bytes kept in the staging area; send: the value is split
  uint8_t stage[STAGE];
  uint8_t ended;       // receive: the wire value has ended
  uint8_t more;        // send: another block follows this one
  uint8_t spare;
};
static_assert(sizeof(c2u_frame) == TTC_FRAME_C2U, "the character routine keeps 76 bytes");

enum {
  S_START = 0,
  S_PASS = 1,        // no conversion: the value through element 23
  S_PASS_DROP = 2,   // own word: the rest of a value that did not fit
  S_WCONV = 10,      // send with a word: convert the next block
  S_WSEND = 11,      // send with a word: send the staged block
  S_PCONV = 20,      // send without a word: convert the next block
  S_PSEND = 21,      // send without a word: send the staged bytes
  R_READ = 30,       // receive with a word: read the next piece
  R_CONVERT = 31,    // convert the staged bytes into the caller's text
  R_HELD = 32,       // the caller was given part of the value (word -1)
  R_DROP = 33,       // own word: read and drop the rest of the value
  R_STREAM = 40,     // receive without a word: straight off the wire
  O_FILL = 50,       // old code: translate the next block
  O_SEND = 51,       // old code: send it
  O_RECV = 52,       // old code: receive
};

bool character_type(uint8_t type) { return type == 1 || type == 8 || type == 96 || type == 146; }

// ---------------------------------------------------------------------------
// The old code of protocol level 2 and below: 99 characters take the codes 0
// to 98 in this order, every other byte value the codes 99 to 255 in
// ascending order.

constexpr char charset[] =
    " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789`~!@#$%^&*()_+-={}[]<>:;',.?|/\\"
    "\"\n\t\f";
// The string's own terminator is the zero byte, code 98.
static_assert(sizeof charset == 99, "the old code names 99 characters");

struct old_code {
  uint8_t xlate[256];  // byte value to code
  uint8_t back[256];   // code to byte value
};

constexpr old_code make_old_code() {
  old_code c{};
  for (int b = 0; b < 256; ++b) c.xlate[b] = 255;
  for (int i = 0; i < 99; ++i) {
    c.xlate[static_cast<uint8_t>(charset[i])] = static_cast<uint8_t>(i);
    c.back[i] = static_cast<uint8_t>(charset[i]);
  }
  int next = 99;
  for (int b = 0; b < 256; ++b) {
    if (c.xlate[b] != 255) continue;
    c.xlate[b] = static_cast<uint8_t>(next);
    c.back[next] = static_cast<uint8_t>(b);
    ++next;
  }
  return c;
}

// The byte whose code is 255 is the last one outside the characters; the
// table is a bijection.
constexpr old_code OLD = make_old_code();
static_assert(OLD.xlate[static_cast<uint8_t>('a')] == 1 && OLD.xlate[0x01] == 99 && OLD.xlate[0] == 98 &&
                  OLD.back[255] == 255,
              "the old code's fixed points");

// ---------------------------------------------------------------------------
// Byte routines of the stream conversion; their context is the connection.

ttclx *lx_of(void *ctx) { return hst_lx(static_cast<hstdef *>(ctx)); }

// The next byte off the wire: 1, or -1 with the transport's error kept.
int ttcgnb(void *ctx, uint8_t *b) {
  hstdef *hst = static_cast<hstdef *>(ctx);
  const int32_t e = ttcrcvb(hst, b, 1);
  if (e != 0) {
    lx_of(ctx)->ttcerr = e;
    return -1;
  }
  return 1;
}

// A byte into the caller's text: the room left, -1 when there is none.
int ttcpbb(void *ctx, uint8_t b) {
  ttclx *lx = lx_of(ctx);
  if (lx->ttcbl <= 0) return -1;
  *lx->ttcbp++ = b;
  return --lx->ttcbl;
}

// The next byte of the caller's text: 1, or 0 at its end.
int ttcgbb(void *ctx, uint8_t *b) {
  ttclx *lx = lx_of(ctx);
  if (lx->ttcbl <= 0) return 0;
  *b = *lx->ttcbp++;
  --lx->ttcbl;
  return 1;
}

// A byte into the staging area: the room left, -1 when there is none.
int ttcptb(void *ctx, uint8_t b) {
  ttclx *lx = lx_of(ctx);
  if (lx->ttctl <= 0) return -1;
  *lx->ttctp++ = b;
  return --lx->ttctl;
}

// ---------------------------------------------------------------------------

// What the conversion state still holds.
bool pending_output(const lxgst &st) { return st.lxgstbfs[1] != 0; }
bool pending_source(const lxgst &st) { return st.lxgstbfs[0] != 0; }
bool shifted(const lxgst &st) { return st.lxgstdss != 0; }

struct sets {
  uint16_t from;
  uint16_t to;
};

// The character sets of a transfer: the caller's own set when the national
// flag says so, else the connection's.
sets choose_sets(const hstdef *hst, const ttclx *lx, uint8_t mode) {
  const bool caller = (hst->hstncflg & 0x01) != 0;
  const uint16_t server = hst->hstucsfrm == 2 ? lx->ttc8sncst : lx->ttc8scst;
  if (mode == TTC_SEND) {
    return {caller ? hst->hstucsid : static_cast<uint16_t>(lx->ttclcst),
            caller ? server : static_cast<uint16_t>(lx->ttcrocst)};
  }
  return {caller ? server : static_cast<uint16_t>(lx->ttcricst),
          caller ? hst->hstucsid : static_cast<uint16_t>(lx->ttclcst)};
}

int32_t describe(const hstdef *hst, uint8_t *area, int32_t length, uint8_t type, int32_t *lind) {
  if (lind == nullptr) {
    area[0] = type;
    area[1] = 1;
    return 0;
  }
  const ttclx *lx = hst->hsteun.hstext != nullptr ? &hst->hsteun.hstext->hx1osi.hxoclx : nullptr;
  int32_t answer = length;
  if (lx != nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0) {
    if (length <= 0 && lx->ttcricst != lx->ttclcst) answer = length * lx->ttcn2lrat;
    if (length > 0 && lx->ttcrocst != lx->ttclcst) answer = length * lx->ttcl2nrat;
  }
  *lind = answer;
  return 0;
}

// A routine's result: its frame goes when the value is done with.
int32_t finish(hstdef *hst, c2u_frame *fr, int32_t e) {
  if (ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

// Counts n more bytes of a cut text's whole length, held at INT32_MAX.
void add_whole(ttclx *lx, uint64_t n) {
  const uint64_t sum = static_cast<uint64_t>(lx->ttcwhole) + n;
  lx->ttcwhole = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// No conversion: the text as it is, through the routine of element 23.
int32_t pass(hstdef *hst, c2u_frame *fr, ttclx *lx, uint8_t *text, int32_t length, uint8_t mode,
             int32_t *w, bool own) {
  int32_t e = 0;
  if (fr->state == S_START) fr->state = S_PASS;
  if (fr->state == S_PASS) {
    if ((e = ttcmove(hst, text, length, TTC_T_BIN, mode, w)) != 0) return finish(hst, fr, e);
    const int32_t got = mode == TTC_RECEIVE && w != nullptr && *w >= 0 ? *w : length;
    lx->ttcbp = text + got;
    lx->ttcbl = length - got;
    if (!(own && mode == TTC_RECEIVE && *w < 0)) return finish(hst, fr, 0);
    lx->ttcwhole = length;
    fr->state = S_PASS_DROP;
  }
  // The fixed read of a text longer than the caller's room: the rest goes,
  // and the caller learns the whole length.
  while (fr->word < 0) {
    if ((e = ttcmove(hst, fr->stage, STAGE, TTC_T_BIN, TTC_RECEIVE, &fr->word)) != 0)
      return finish(hst, fr, e);
    add_whole(lx, fr->word < 0 ? STAGE : static_cast<uint32_t>(fr->word));
  }
  if (lx->ttcwhole == length) lx->ttcwhole = 0;
  fr->word = length;
  return finish(hst, fr, 0);
}

// Send with a word: blocks converted by the stream conversion into the
// staging area, each sent as a piece of one element 23 value.
int32_t send_word(hstdef *hst, c2u_frame *fr, ttclx *lx, uint8_t *text, int32_t length,
                  int32_t *w, sets s) {
  lxglo *glo = &lx->ttclxglo;
  int32_t e = 0;
  for (;;) {
    switch (fr->state) {
      case S_START:
        if (*w == -4 || *w > 0) {
          // The escape, or a return code in place of the value.
          return finish(hst, fr, ttcmove(hst, text, length, TTC_T_BIN, TTC_SEND, w));
        }
        if (*w == 0 || *w == -1) memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
        lx->ttcbp = text;
        lx->ttcbl = length;
        fr->held = 0;
        fr->state = S_WCONV;
        break;
      case S_WCONV: {
        lx->ttctp = fr->stage;
        lx->ttctl = STAGE;
        const bool flush = *w == 0 || *w == -3 || fr->held != 0;
        lxgstm(ttcptb, s.to, ttcgbb, s.from, glo, hst, flush ? LXCV_MAYEND : LXCV_MORE);
        if (glo->lxgloerr != LXE_OK && glo->lxgloerr != LXCV_FULL)
          return finish(hst, fr, TTC_ERR_CONVERT);
        const lxgst &st = glo->lxglonst;
        const uint32_t staged = STAGE - static_cast<uint32_t>(lx->ttctl);
        bool more = lx->ttcbl > 0;
        if (flush && !more) {
          if (pending_output(st)) {
            more = true;
          } else if (pending_source(st) || shifted(st)) {
            // Nothing more came out: the text ends inside a character.
            if (staged == 0) return finish(hst, fr, TTC_ERR_CONVERT);
            more = true;
          }
        }
        if (more) {
          if (*w == 0 || *w == -3) {
            *w = *w == 0 ? -1 : -2;
            fr->held = 1;
          }
        } else if (fr->held != 0) {
          *w = -3;
        }
        fr->more = more ? 1 : 0;
        fr->state = S_WSEND;
        break;
      }
      case S_WSEND: {
        const int32_t staged = static_cast<int32_t>(STAGE) - lx->ttctl;
        if ((e = ttcmove(hst, fr->stage, staged, TTC_T_BIN, TTC_SEND, w)) != 0)
          return finish(hst, fr, e);
        if (!fr->more) return finish(hst, fr, 0);
        fr->state = S_WCONV;
        break;
      }
      default:
        return finish(hst, fr, TTC_ERR_MODE);
    }
  }
}

// Send without a word: the converted bytes as they are, 64 at a time.
int32_t send_plain(hstdef *hst, c2u_frame *fr, ttclx *lx, uint8_t *text, int32_t length, sets s) {
  lxglo *glo = &lx->ttclxglo;
  const uint8_t *scs = lxhci2h(s.from, glo);
  const uint8_t *dcs = lxhci2h(s.to, glo);
  int32_t e = 0;
  for (;;) {
    switch (fr->state) {
      case S_START:
        memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
        lx->ttcbp = text;
        lx->ttcbl = length;
        fr->state = S_PCONV;
        break;
      case S_PCONV: {
        const uint8_t *src = lx->ttcbp;
        size_t left = static_cast<size_t>(lx->ttcbl);
        const ptrdiff_t out = lxgcvp(fr->stage, dcs, STAGE, &src, scs, &left, LXCV_MAYEND, glo);
        if (out < 0) return finish(hst, fr, TTC_ERR_CONVERT);
        if (out == 0 && left == static_cast<size_t>(lx->ttcbl) && left != 0)
          return finish(hst, fr, TTC_ERR_CONVERT);
        lx->ttcbp = const_cast<uint8_t *>(src);
        lx->ttcbl = static_cast<int32_t>(left);
        fr->held = static_cast<uint8_t>(out);
        fr->state = S_PSEND;
        break;
      }
      case S_PSEND: {
        if ((e = ttcmove(hst, fr->stage, fr->held, TTC_T_BIN, TTC_SEND, nullptr)) != 0)
          return finish(hst, fr, e);
        const lxgst &st = glo->lxglonst;
        if (lx->ttcbl > 0 || (pending_output(st) && fr->held != 0)) {
          fr->state = S_PCONV;
          break;
        }
        const bool open = pending_output(st) || pending_source(st) || shifted(st);
        return finish(hst, fr, open ? TTC_ERR_CONVERT : 0);
      }
      default:
        return finish(hst, fr, TTC_ERR_MODE);
    }
  }
}

// Receive with a word (the caller's, or the routine's own while sets of
// different widths convert): pieces of the wire value into the staging
// area, converted into the caller's text.
int32_t receive_word(hstdef *hst, c2u_frame *fr, ttclx *lx, uint8_t *text, int32_t length,
                     int32_t *w, bool own, sets s) {
  lxglo *glo = &lx->ttclxglo;
  const uint8_t *scs = lxhci2h(s.from, glo);
  const uint8_t *dcs = lxhci2h(s.to, glo);
  int32_t e = 0;
  if (fr->state == S_START || fr->state == R_HELD) {
    if (*w >= 0) {
      // A new value.
      lx->ttctl = 0;
      fr->held = 0;
      fr->ended = 0;
      memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
    } else if (fr->state != R_HELD) {
      return finish(hst, fr, TTC_ERR_WORD);  // no value goes on here
    }
    lx->ttcbp = text;
    lx->ttcbl = length;
    fr->state = fr->held != 0 || fr->ended ? R_CONVERT : R_READ;
  }
  for (;;) {
    switch (fr->state) {
      case R_READ: {
        const int32_t room = static_cast<int32_t>(STAGE - fr->held);
        e = ttcmove(hst, fr->stage + fr->held, room, TTC_T_BIN, TTC_RECEIVE, &lx->ttctl);
        if (e != 0) {
          if (e == TTC_ERR_NULL) *w = 0;
          return finish(hst, fr, e);
        }
        fr->held = static_cast<uint8_t>(fr->held + (lx->ttctl >= 0 ? lx->ttctl : room));
        fr->ended = lx->ttctl >= 0 ? 1 : 0;
        fr->state = R_CONVERT;
        break;
      }
      case R_CONVERT: {
        const uint8_t *src = fr->stage;
        size_t left = fr->held;
        const int mode = own && fr->ended ? LXCV_LAST : LXCV_MORE;
        const lxgst state = glo->lxglonst;
        const int32_t room = lx->ttcbl;
        ptrdiff_t out = lxgcvp(lx->ttcbp, dcs, static_cast<size_t>(lx->ttcbl), &src, scs, &left,
                               mode, glo);
        bool full = glo->lxgloerr == LXCV_FULL;
        if (out < 0) {
          if (!full) {
            *w = length - lx->ttcbl;
            return finish(hst, fr, TTC_ERR_CONVERT);
          }
          out = 0;
        }
        lx->ttcbp += out;
        lx->ttcbl -= static_cast<int32_t>(out);
        if (own && full) {
          // The caller's room cut the text (a last piece's character that
          // did not fit is gone from the state): the piece is converted
          // once more from where it began, to count the whole length.
          lx->ttcwhole = length - room;
          glo->lxglonst = state;
          fr->state = R_DROP;
          break;
        }
        memmove(fr->stage, src, left);
        fr->held = static_cast<uint8_t>(left);
        if (!fr->ended && !full && lx->ttcbl > 0) {
          fr->state = R_READ;
          break;
        }
        if (!fr->ended || full) {
          if (own) {
            lx->ttcwhole = length - lx->ttcbl;
            fr->state = R_DROP;
            break;
          }
          // The caller's text is full: the next call with -1 goes on.
          *w = -1;
          fr->state = R_HELD;
          ttcfrm_leave(hst, fr);
          return 0;
        }
        // The wire value has ended and all of it is converted: what the
        // conversion state still holds goes out now.
        const lxgst &st = glo->lxglonst;
        if (pending_source(st)) {
          *w = length - lx->ttcbl;
          return finish(hst, fr, TTC_ERR_CONVERT);
        }
        if (pending_output(st) || shifted(st)) {
          size_t none = 0;
          const uint8_t *empty = fr->stage;
          out = lxgcvp(lx->ttcbp, dcs, static_cast<size_t>(lx->ttcbl), &empty, scs, &none,
                       LXCV_LAST, glo);
          if (out < 0 && glo->lxgloerr != LXCV_FULL) {
            *w = length - lx->ttcbl;
            return finish(hst, fr, TTC_ERR_CONVERT);
          }
          if (out > 0) {
            lx->ttcbp += out;
            lx->ttcbl -= static_cast<int32_t>(out);
          }
          if (glo->lxgloerr == LXCV_FULL && !own) {
            *w = -1;
            fr->state = R_HELD;
            ttcfrm_leave(hst, fr);
            return 0;
          }
          if (glo->lxgloerr == LXCV_FULL && out < 0) {
            // The last character's bytes did not fit: they are cut off.
            lx->ttcwhole = length - lx->ttcbl;
            add_whole(lx, glo->lxglonst.lxgstbfs[1]);
          }
        }
        *w = length - lx->ttcbl;
        return finish(hst, fr, 0);
      }
      case R_DROP: {
        // The routine's own word: the caller has no next call, so what did
        // not fit is read and dropped, converted only to count the whole
        // length (lx->ttcwhole, from the bytes the caller kept).
        uint8_t sink[4 * STAGE];
        for (;;) {
          const uint8_t *src = fr->stage;
          size_t left = fr->held;
          const ptrdiff_t out = lxgcvp(sink, dcs, sizeof sink, &src, scs, &left,
                                       fr->ended ? LXCV_LAST : LXCV_MORE, glo);
          const bool more = glo->lxgloerr == LXCV_FULL;
          if (out < 0 && !more) {
            // Bytes that do not convert count as they are.
            add_whole(lx, left);
            left = 0;
            memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
          } else if (out > 0) {
            add_whole(lx, static_cast<uint64_t>(out));
          }
          memmove(fr->stage, src, left);
          fr->held = static_cast<uint8_t>(left);
          if (more && out > 0) continue;
          if (fr->ended) break;
          const int32_t room = static_cast<int32_t>(STAGE - fr->held);
          if ((e = ttcmove(hst, fr->stage + fr->held, room, TTC_T_BIN, TTC_RECEIVE, &lx->ttctl)) != 0)
            return finish(hst, fr, e);
          fr->held = static_cast<uint8_t>(fr->held + (lx->ttctl >= 0 ? lx->ttctl : room));
          fr->ended = lx->ttctl >= 0 ? 1 : 0;
        }
        *w = length - lx->ttcbl;
        if (lx->ttcwhole == *w) lx->ttcwhole = 0;
        return finish(hst, fr, 0);
      }
      default:
        return finish(hst, fr, TTC_ERR_MODE);
    }
  }
}

// Receive without a word: the text converted straight off the wire until
// the caller's length is filled.
int32_t receive_stream(hstdef *hst, c2u_frame *fr, ttclx *lx, uint8_t *text, int32_t length,
                       sets s) {
  lxglo *glo = &lx->ttclxglo;
  if (fr->state == S_START) {
    memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
    lx->ttcbp = text;
    lx->ttcbl = length;
    lx->ttcerr = 0;
    fr->state = R_STREAM;
  }
  if (fr->state != R_STREAM) return finish(hst, fr, TTC_ERR_MODE);
  while (lx->ttcbl > 0) {
    const int32_t before = lx->ttcbl;
    lxgstm(ttcpbb, s.to, ttcgnb, s.from, glo, hst, LXCV_MORE);
    if (lx->ttcerr != 0) {
      const int32_t e = lx->ttcerr;
      lx->ttcerr = 0;
      return finish(hst, fr, e);
    }
    if ((glo->lxgloerr != LXE_OK && glo->lxgloerr != LXCV_FULL) || lx->ttcbl == before)
      return finish(hst, fr, TTC_ERR_CONVERT);
  }
  return finish(hst, fr, 0);
}

// The old code (protocol level 2 and below).
int32_t old_send(hstdef *hst, c2u_frame *fr, const uint8_t *text, int32_t length, int32_t *w) {
  int32_t e = 0;
  if (fr->state == S_START) {
    if (w != nullptr && (*w == -4 || *w > 0))
      return finish(hst, fr, ttcmove(hst, const_cast<uint8_t *>(text), length, TTC_T_BIN,
                                     TTC_SEND, w));
    fr->word = 0;
    fr->held = 0;
    fr->state = O_FILL;
  }
  for (;;) {
    if (fr->state == O_FILL) {
      const int32_t remain = length - fr->word;
      const int32_t n = remain < static_cast<int32_t>(STAGE) ? remain : STAGE;
      if (w != nullptr) {
        if (remain > static_cast<int32_t>(STAGE)) {
          if (*w == 0 || *w == -3) {
            *w = *w == 0 ? -1 : -2;
            fr->held = 1;
          }
        } else if (fr->held != 0) {
          *w = -3;
        }
      }
      for (int32_t i = 0; i < n; ++i) fr->stage[i] = OLD.xlate[text[fr->word + i]];
      fr->more = static_cast<uint8_t>(n);
      fr->state = O_SEND;
    }
    if (fr->state != O_SEND) return finish(hst, fr, TTC_ERR_MODE);
    if ((e = ttcmove(hst, fr->stage, fr->more, TTC_T_BIN, TTC_SEND, w)) != 0)
      return finish(hst, fr, e);
    fr->word += fr->more;
    if (fr->word >= length) return finish(hst, fr, 0);
    fr->state = O_FILL;
  }
}

int32_t old_receive(hstdef *hst, c2u_frame *fr, uint8_t *text, int32_t length, int32_t *w) {
  if (fr->state == S_START) {
    fr->word = 0;
    fr->state = O_RECV;
  }
  if (fr->state != O_RECV) return finish(hst, fr, TTC_ERR_MODE);
  do {
    const int32_t remain = length - fr->word;
    const int32_t u = remain < static_cast<int32_t>(STAGE) ? remain : STAGE;
    const int32_t e = ttcmove(hst, fr->stage, u, TTC_T_BIN, TTC_RECEIVE, w);
    if (e != 0) {
      if (e == TTC_ERR_NULL) *w = 0;
      return finish(hst, fr, e);
    }
    const int32_t got = w != nullptr && *w >= 0 ? *w : u;
    for (int32_t i = 0; i < got; ++i) text[fr->word + i] = OLD.back[fr->stage[i]];
    fr->word += got;
    if (w != nullptr && *w >= 0) {
      *w = fr->word;
      break;
    }
  } while (fr->word < length);
  return finish(hst, fr, 0);
}

}  // namespace

extern "C" int32_t ttcc2u(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (!character_type(type)) return TTC_ERR_UNSUPPORTED;
  uint8_t *text = static_cast<uint8_t *>(value);
  if (mode == TTC_DESCRIBE) return describe(hst, text, length, type, lind);
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (length < 0) return TTC_ERR_WORD;
  ttclx *lx = hst_lx(hst);
  // Without a conversion record nothing is converted.
  if (lx == nullptr) return ttcmove(hst, value, length, TTC_T_BIN, mode, lind);
  int32_t e = 0;
  c2u_frame *fr = static_cast<c2u_frame *>(ttcfrm_take(hst, sizeof(c2u_frame), &e));
  if (fr == nullptr) return e;
  // A value the caller was given part of goes on only with a negative word;
  // anything else starts afresh.
  if (fr->state == R_HELD && (lind == nullptr || *lind >= 0)) memset(fr, 0, sizeof *fr);
  if (hst->hstpro <= 2)
    return mode == TTC_SEND ? old_send(hst, fr, text, length, lind)
                            : old_receive(hst, fr, text, length, lind);
  int32_t *w = lind;
  const bool own = lind == nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0;
  if (own) {
    // Framed with the routine's own word; an empty text moves nothing.
    w = &fr->word;
    if (fr->state == S_START) {
      fr->word = 0;
      if (mode == TTC_RECEIVE) lx->ttcwhole = 0;
      if (length == 0) {
        lx->ttcbl = 0;
        return finish(hst, fr, 0);
      }
    }
  }
  const sets s = choose_sets(hst, lx, mode);
  if (s.from == s.to) return pass(hst, fr, lx, text, length, mode, w, own);
  if (mode == TTC_SEND)
    return w != nullptr ? send_word(hst, fr, lx, text, length, w, s)
                        : send_plain(hst, fr, lx, text, length, s);
  return w != nullptr ? receive_word(hst, fr, lx, text, length, w, own, s)
                      : receive_stream(hst, fr, lx, text, length, s);
}
