// Image transfer: a header (element 138) and, when its length is not 0,
// the image as one long raw value (element 23) whose pieces are the
// buffers an image stream hands out. The piece words of the byte-string
// routine make the pieces one value: -1 opens it, -2 continues it, -3 ends
// it, 0 sends a single buffer whole.
//
// Both directions keep their progress in a frame on the state stack, so a
// transport that stops them (would block) lets the next run go on where
// they stopped; the stream keeps its own position.
#include "twotask/callbacks/image_transfer.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "twotask/conversion/byte_moves.h"

namespace {

constexpr uint32_t kHeaderType = 138;  // kpctoh
constexpr uint32_t kScratch = 256;     // step of an image that is dropped

struct tos_frame {
  int32_t state;
  int32_t word;      // piece word of the current buffer
  uint8_t *buf;      // the current buffer
  uint32_t len;      // and its length
  uint8_t first;     // the next piece is the first
  uint8_t last;      // the current piece is the last
};

struct tor_frame {
  int32_t state;
  int32_t word;      // the length/indicator word of the value in progress
  uint8_t *buf;      // the buffer being filled
  uint32_t len;
  uint8_t drop;      // the stream declined: pieces go to a scratch area
};

enum { T_HEADER = 0, T_NEXT = 1, T_PIECE = 2, T_END = 3 };

// A stream's result on receive: 0 (or -1, more to come) is a buffer; a
// positive number is the stream's own error; anything else is refused.
int32_t stream_error(int32_t r) { return r > 0 ? r : KPCTO_E_STREAM; }

}  // namespace

extern "C" int32_t kpctos(hstdef *hst, kpctoh *hdr, void *stream, const kpctocbk *cbk) {
  int32_t e = 0;
  auto *fr = static_cast<tos_frame *>(ttcfrm_take(hst, sizeof(tos_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case T_HEADER:
        e = ttcmove(hst, hdr, static_cast<int32_t>(sizeof(kpctoh)), kHeaderType, TTC_SEND, nullptr);
        if (e != 0) {
          if (ttcfinal(e)) ttcfrm_done(hst, fr, sizeof(tos_frame));
          return e;
        }
        if (hdr->len_kpctoh == 0) {
          ttcfrm_done(hst, fr, sizeof(tos_frame));
          return 0;
        }
        fr->first = 1;
        fr->state = T_NEXT;
        break;
      case T_NEXT: {
        uint8_t *b = nullptr;
        uint32_t n = 0;
        const int32_t r = cbk != nullptr && cbk->next != nullptr ? cbk->next(stream, hdr, &b, &n)
                                                                  : KPCTO_E_STREAM;
        if (r == KPCTO_MORE) {
          fr->word = fr->first ? -1 : -2;
          fr->last = 0;
        } else if (r == KPCTO_LAST) {
          fr->word = fr->first ? 0 : -3;
          fr->last = 1;
        } else {
          ttcfrm_done(hst, fr, sizeof(tos_frame));
          return stream_error(r);
        }
        if (b == nullptr && n != 0) {
          ttcfrm_done(hst, fr, sizeof(tos_frame));
          return KPCTO_E_STREAM;
        }
        fr->buf = b;
        fr->len = n;
        fr->state = T_PIECE;
        break;
      }
      case T_PIECE:
        e = ttcmove(hst, fr->buf, static_cast<int32_t>(fr->len), TTC_T_BIN, TTC_SEND, &fr->word);
        if (e != 0) {
          if (ttcfinal(e)) ttcfrm_done(hst, fr, sizeof(tos_frame));
          return e;
        }
        if (fr->last) {
          ttcfrm_done(hst, fr, sizeof(tos_frame));
          return 0;
        }
        fr->first = 0;
        fr->state = T_NEXT;
        break;
      default:
        ttcfrm_done(hst, fr, sizeof(tos_frame));
        return TTC_ERR_MODE;
    }
  }
}

extern "C" int32_t kpctor(hstdef *hst, kpctoh *hdr, void *stream, const kpctocbk *cbk) {
  int32_t e = 0;
  auto *fr = static_cast<tor_frame *>(ttcfrm_take(hst, sizeof(tor_frame), &e));
  if (fr == nullptr) return e;
  // A declined image is read into this area and dropped; what a stopped
  // piece had read is dropped too, so the area need not outlive the run.
  uint8_t scratch[kScratch];
  auto finish = [&](int32_t result) {
    ttcfrm_done(hst, fr, sizeof(tor_frame));
    return result;
  };
  for (;;) {
    switch (fr->state) {
      case T_HEADER:
        e = ttcmove(hst, hdr, static_cast<int32_t>(sizeof(kpctoh)), kHeaderType, TTC_RECEIVE,
                    nullptr);
        if (e != 0) return ttcfinal(e) ? finish(e) : e;
        if (hdr->len_kpctoh == 0) return finish(0);
        if (cbk == nullptr || cbk->begin == nullptr) {
          fr->drop = 1;
        } else {
          uint8_t *b = nullptr;
          uint32_t n = 0;
          const int32_t r = cbk->begin(stream, hdr, &b, &n);
          if (r == KPCTO_DECLINE) {
            fr->drop = 1;
          } else if (r == 0 || r == KPCTO_MORE) {
            if (b == nullptr || n == 0) return finish(KPCTO_E_STREAM);
            fr->buf = b;
            fr->len = n;
          } else {
            return finish(stream_error(r));
          }
        }
        fr->word = 0;
        fr->state = T_PIECE;
        break;
      case T_PIECE:
        if (fr->drop) {
          e = ttcmove(hst, scratch, kScratch, TTC_T_BIN, TTC_RECEIVE, &fr->word);
        } else {
          e = ttcmove(hst, fr->buf, static_cast<int32_t>(fr->len), TTC_T_BIN, TTC_RECEIVE,
                      &fr->word);
        }
        if (e != 0) return ttcfinal(e) ? finish(e) : e;
        fr->state = fr->word < 0 ? T_NEXT : T_END;
        break;
      case T_NEXT:
        // The value goes on: the next buffer (or the scratch area again).
        if (!fr->drop) {
          uint8_t *b = nullptr;
          uint32_t n = 0;
          const int32_t r =
              cbk->next != nullptr ? cbk->next(stream, hdr, &b, &n) : KPCTO_E_STREAM;
          if (r != 0 && r != KPCTO_MORE) return finish(stream_error(r));
          // A stream with no room left while the value goes on would loop
          // for ever: the image is longer than its header said.
          if (b == nullptr || n == 0) return finish(KPCTO_E_STREAM);
          fr->buf = b;
          fr->len = n;
        }
        fr->state = T_PIECE;
        break;
      case T_END: {
        int32_t r = 0;
        if (!fr->drop && cbk->end != nullptr) r = cbk->end(stream, hdr);
        return finish(r == 0 ? 0 : stream_error(r));
      }
      default:
        return finish(TTC_ERR_MODE);
    }
  }
}

extern "C" void kpctohfree(hstdef *hst, kpctoh *hdr) {
  if (hdr->toid_kpctoh != nullptr) hst->hstmfre(hst->hstmctx, hdr->toid_kpctoh, "free toid of image");
  if (hdr->oid_kpctoh != nullptr) hst->hstmfre(hst->hstmctx, hdr->oid_kpctoh, "free oid of image");
  if (hdr->snp_kpctoh != nullptr) hst->hstmfre(hst->hstmctx, hdr->snp_kpctoh, "free snp of image");
  hdr->toid_kpctoh = nullptr;
  hdr->oid_kpctoh = nullptr;
  hdr->snp_kpctoh = nullptr;
  hdr->toidl_kpctoh = 0;
  hdr->oidl_kpctoh = 0;
  hdr->snpl_kpctoh = 0;
}

// ---------------------------------------------------------------------------
// Streams.

extern "C" int32_t ttcgnp(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len) {
  *buf = static_cast<uint8_t *>(stream);
  *len = hdr->len_kpctoh;
  return 0;
}

extern "C" const kpctocbk kpctobufcb = {nullptr, ttcgnp, nullptr};

namespace {

// The next contiguous run of a segmented stream handle, at most what the
// header's length leaves; -1 while more follows, 0 for the last run. The
// handle's stream makes the memory when it has none yet (receive).
int32_t ss_piece(kpctoss *ss, const kpctoh *hdr, uint8_t **buf, uint32_t *len) {
  *buf = nullptr;
  *len = 0;
  const uint32_t total = hdr->len_kpctoh;
  if (ss->off_kpctoss >= total) return 0;
  koxsihdl *h = ss->hdl_kpctoss;
  kgsmp *ctx = h->ctx_koxsihdl;
  kghsstream *s = h->strm_koxsihdl;
  const uint32_t left = total - ss->off_kpctoss;
  // A contiguous stream leaves the length as it is: all that is left.
  uint32_t n = left;
  uint8_t *p = nullptr;
  kghssms st = KGHSSOK;
  const uint32_t at = h->off_koxsihdl + ss->off_kpctoss;
  if (kgeframed(ctx, [&] { st = s->mthds_kghsstream->gptr_kghsscbk(ctx, s, at, &n, &p); }) != 0) {
    kgeres(ctx);
    return KPCTO_E_STREAM;
  }
  if (st != KGHSSOK || p == nullptr || n == 0) return KPCTO_E_STREAM;
  if (n > left) n = left;
  ss->off_kpctoss += n;
  *buf = p;
  *len = n;
  return ss->off_kpctoss < total ? KPCTO_MORE : KPCTO_LAST;
}

int32_t ss_begin(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len) {
  auto *ss = static_cast<kpctoss *>(stream);
  ss->off_kpctoss = 0;
  return ss_piece(ss, hdr, buf, len);
}

int32_t ss_next(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len) {
  return ss_piece(static_cast<kpctoss *>(stream), hdr, buf, len);
}

// The object layer reads a REF body from the header's bytes: they must hold
// the whole body its length field names.
bool ref_fits(const uint8_t *p, uint16_t n) { return n >= 2 && korfplen(p) <= n; }

int32_t ld_begin(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len) {
  auto *ld = static_cast<kpctold *>(stream);
  kokoid *id = &ld->id_kpctold;
  memset(id, 0, sizeof *id);
  if (hdr->toidl_kpctoh != 0) {
    if (!ref_fits(hdr->toid_kpctoh, hdr->toidl_kpctoh)) return KPCTO_E_STREAM;
    id->kokoidtyp = hdr->toid_kpctoh;
  }
  if (hdr->oidl_kpctoh != 0) {
    if (!ref_fits(hdr->oid_kpctoh, hdr->oidl_kpctoh)) return KPCTO_E_STREAM;
    id->kokoidref = hdr->oid_kpctoh;
  }
  id->kokoidsnp = hdr->snpl_kpctoh != 0 ? hdr->snp_kpctoh : nullptr;
  id->kokoidlen = hdr->len_kpctoh;
  const int32_t r = ld->vec_kpctold->kokobld(ld->tc_kpctold, id, buf, len);
  // An object the cache already holds takes no data.
  return r == KOKO_EMPTYPIECE ? KPCTO_DECLINE : r;
}

int32_t ld_next(void *stream, kpctoh *, uint8_t **buf, uint32_t *len) {
  auto *ld = static_cast<kpctold *>(stream);
  return ld->vec_kpctold->kokognx(ld->tc_kpctold, &ld->id_kpctold, buf, len);
}

int32_t ld_end(void *stream, kpctoh *) {
  auto *ld = static_cast<kpctold *>(stream);
  return ld->vec_kpctold->kokoeld(ld->tc_kpctold, &ld->id_kpctold);
}

}  // namespace

extern "C" const kpctocbk kpctosscb = {ss_begin, ss_next, nullptr};
extern "C" const kpctocbk kpctoldcb = {ld_begin, ld_next, ld_end};
