// ttcclr: values as their host bytes, either plain (no length/indicator
// word: exactly the bytes) or as a length-prefixed byte string:
//   0..252      a short value: the length byte and the bytes
//   254 c.. 0   a long value or one sent in pieces: chunks of at most 255
//               bytes, each after its length byte, ended by a 0 length
//   253 1       a null value (protocol level 4 and above)
//   255 code    a 2-byte return code in place of the value
// Every step is resumable: a transport that cuts a move short leaves the
// frame's state, and the same call continues where it stopped.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "twotask/conversion/byte_moves.h"

namespace {

struct clr_frame {
  int32_t state;
  uint32_t done;   // bytes of the value done in this call
  uint8_t due;     // bytes still due in the current chunk, or the chunk length
  uint8_t longf;   // the value is in the long form
  uint8_t term;    // a terminator follows the chunks
  uint8_t whole;   // a whole value: an empty one still sends its 0 length byte
  uint16_t code;   // a return code sent or received after 255
  uint8_t byte;    // a marker or length byte received
  uint8_t pad;
};
static_assert(sizeof(clr_frame) == TTC_FRAME_CLR, "ttcclr keeps its 16-byte frame");

enum {
  S_START = 0,
  S_PLAIN = 1,       // plain copy in steps of hstmpl
  S_CODE_MARK = 10,  // send 255
  S_CODE = 11,       // send the code
  S_NULL_MARK = 12,  // send 253
  S_NULL_ONE = 13,   // send 1
  S_EMPTY = 14,      // send the single 0 of an empty value (level 3 and below)
  S_LONG_MARK = 20,  // send 254
  S_CHUNK_LEN = 30,  // send a chunk's length byte
  S_CHUNK = 31,      // send its bytes
  S_TERM = 32,       // send the terminator
  R_FIRST = 40,      // read the first byte
  R_CODE = 41,       // read a return code
  R_NULL = 42,       // read the byte after 253
  R_CHUNK_LEN = 43,  // read a chunk length (long form)
  R_COPY = 44,       // copy the bytes of a chunk
};

bool character_type(uint8_t type) { return type == 1 || type == 8 || type == 96 || type == 146; }

// A record's fields copied to the same offsets of out, whose other bytes
// the caller cleared. A record goes as its host image, and the padding of
// a record the caller filled field by field, or with an initialiser list,
// holds whatever that memory held before: it must neither leave the
// process nor make the bytes differ from one build to another.
// Only the types the table of raw types marks as records are looked up.
void copy_fields(const pirdef *pir, const uint8_t *rec, uint8_t *out, int depth) {
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef &f = pir->pirpif[i];
    const bool record = f.pifdty < TTCNPI && (ttc_raw_types[f.pifdty] & TTC_RAW_RECORD) != 0;
    const pirdef *inner = depth < 8 && record ? ttcpir(f.pifdty) : nullptr;
    if (inner != nullptr && inner->pirpie.piesiz == f.pifsiz)
      copy_fields(inner, rec + f.pifoff, out + f.pifoff, depth + 1);
    else
      ttccopy(out + f.pifoff, rec + f.pifoff, f.pifsiz);
  }
}

// The images of length bytes of records into out: each record's fields,
// zeros between them, and a partial record's bytes as they are.
void record_images(const pirdef *pir, const uint8_t *value, uint32_t length, uint8_t *out) {
  const uint32_t size = pir->pirpie.piesiz;
  memset(out, 0, length);
  uint32_t done = 0;
  for (; size != 0 && length - done >= size; done += size) copy_fields(pir, value + done, out + done, 0);
  memcpy(out + done, value + done, length - done);
}

// The describe answer without a word: the type and its representation.
int32_t announce(hstdef *hst, uint8_t *area, uint8_t type) {
  const piedef *d = type < TTCNPI ? ttcpie[type] : nullptr;
  if (d == nullptr || (d->pieflg & PIE_RAW) == 0 || (d->pieflg & (PIE_PAIRS | PIE_OWN)) != 0)
    return TTC_ERR_UNSUPPORTED;
  // Values that hold pointers never go as host bytes.
  if (!ttcrawok(type)) return TTC_ERR_UNSUPPORTED;
  if (hst->hstpro > 2 && character_type(type)) {
    const ttclx *lx = hst_lx(hst);
    if (lx != nullptr && (lx->ttcricst != lx->ttcrocst || lx->ttcrocst != lx->ttclcst ||
                          (lx->ttcflags & TTCLX_CONVERT) != 0))
      return TTC_ERR_UNSUPPORTED;
  }
  area[0] = type;
  area[1] = type <= 33 ? gytrep[type] : 0;
  const pirdef *pir = ttcpir(type);
  if (pir == nullptr) return 0;
  // A record: every field must be carried raw; one without gaps can be
  // copied as one block.
  uint32_t end = pir->pirpie.piesiz;
  bool covered = true;
  for (uint32_t i = pir->pirflc; i-- > 0;) {
    const pifdef &f = pir->pirpif[i];
    uint32_t ft = f.pifdty;
    if ((f.pifflg & PIF_ROLE_POINTER) != 0 && ttcpie[ft] != nullptr) ft = ttcpie[ft]->piepnt;
    if (ttcrtnum(hst, ft) != 1) return TTC_ERR_UNSUPPORTED;
    if (static_cast<uint32_t>(f.pifoff) + f.pifsiz != end) covered = false;
    end = f.pifoff;
  }
  if (end != 0) covered = false;
  if (covered) area[1] = 1;
  return 0;
}

int32_t plain(hstdef *hst, clr_frame *fr, uint8_t *value, uint32_t length, uint8_t mode) {
  const uint32_t step = hst->hstmpl != 0 ? hst->hstmpl : length;
  while (fr->done < length) {
    uint32_t n = length - fr->done;
    if (n > step) n = step;
    const int32_t e = mode == TTC_SEND ? ttcsndb(hst, value + fr->done, n)
                                       : ttcrcvb(hst, value + fr->done, n);
    if (e != 0) return e;
    fr->done += n;
  }
  return 0;
}

int32_t send_byte(hstdef *hst, uint8_t b) { return ttcsndb(hst, &b, 1); }

// Sends a value with a length/indicator word.
int32_t send_framed(hstdef *hst, clr_frame *fr, uint8_t *value, uint32_t length, int32_t *lind) {
  int32_t e = 0;
  for (;;) {
    switch (fr->state) {
      case S_START: {
        const int32_t v = *lind;
        if (v >= 1) {
          if (v > 0xFFFF) return TTC_ERR_WORD;
          fr->code = static_cast<uint16_t>(v);
          fr->state = S_CODE_MARK;
        } else if (v == -1) {
          fr->state = S_LONG_MARK;
        } else if (v == -3) {
          *lind = 0;
          fr->term = 1;
          fr->state = S_CHUNK_LEN;
        } else if (v == 0 && length >= 253) {
          fr->term = 1;
          fr->state = S_LONG_MARK;
        } else if (v == -4) {
          fr->state = hst->hstpro > 3 ? S_NULL_MARK : S_EMPTY;
        } else if (v == 0 || v == -2) {
          fr->whole = v == 0;
          fr->state = S_CHUNK_LEN;
        } else {
          return TTC_ERR_WORD;
        }
        break;
      }
      case S_CODE_MARK:
        if ((e = send_byte(hst, 255)) != 0) return e;
        fr->state = S_CODE;
        break;
      case S_CODE:
        if ((e = ttcmove(hst, &fr->code, 2, TTC_T_UB2, TTC_SEND, nullptr)) != 0) return e;
        return 0;
      case S_NULL_MARK:
        if ((e = send_byte(hst, 253)) != 0) return e;
        fr->state = S_NULL_ONE;
        break;
      case S_NULL_ONE:
        return send_byte(hst, 1);
      case S_EMPTY:
        return send_byte(hst, 0);
      case S_LONG_MARK:
        if ((e = send_byte(hst, 254)) != 0) return e;
        if (*lind == -1) *lind = -2;
        fr->state = S_CHUNK_LEN;
        break;
      case S_CHUNK_LEN: {
        const uint32_t left = length - fr->done;
        if (left == 0 && !(fr->whole && length == 0 && fr->done == 0)) {
          if (!fr->term) return 0;
          fr->state = S_TERM;
          break;
        }
        fr->due = static_cast<uint8_t>(left < 255 ? left : 255);
        if ((e = send_byte(hst, fr->due)) != 0) return e;
        fr->whole = 0;
        fr->state = S_CHUNK;
        break;
      }
      case S_CHUNK:
        if ((e = ttcsndb(hst, value + fr->done, fr->due)) != 0) return e;
        fr->done += fr->due;
        fr->state = S_CHUNK_LEN;
        break;
      case S_TERM:
        return send_byte(hst, 0);
      default:
        return TTC_ERR_MODE;
    }
  }
}

// Receives a value with a length/indicator word into a buffer of length
// bytes. *done_out is the number of bytes this call received.
int32_t recv_framed(hstdef *hst, clr_frame *fr, uint8_t *value, uint32_t length, int32_t *lind,
                    bool *complete) {
  int32_t e = 0;
  for (;;) {
    switch (fr->state) {
      case S_START: {
        const int32_t w = *lind;
        if (w < 0) {
          // A value continued: bytes still due in the chunk, long form below -256.
          const uint32_t m = static_cast<uint32_t>(-static_cast<int64_t>(w));
          fr->longf = m > 256 ? 1 : 0;
          const uint32_t due = fr->longf ? m - 256 : m;
          if (due == 0 || due > 255) return TTC_ERR_WORD;
          fr->due = static_cast<uint8_t>(due);
          fr->state = R_COPY;
        } else {
          fr->state = R_FIRST;
        }
        break;
      }
      case R_FIRST:
        if ((e = ttcrcvb(hst, &fr->byte, 1)) != 0) return e;
        if (fr->byte == 255) {
          fr->state = R_CODE;
        } else if (fr->byte == 254) {
          fr->longf = 1;
          fr->state = R_CHUNK_LEN;
        } else if (fr->byte == 253 && hst->hstpro > 3) {
          fr->state = R_NULL;
        } else {
          fr->due = fr->byte;
          fr->state = R_COPY;
        }
        break;
      case R_CODE:
        if ((e = ttcmove(hst, &fr->code, 2, TTC_T_UB2, TTC_RECEIVE, nullptr)) != 0) return e;
        *lind = 0;
        *complete = true;
        return fr->code;
      case R_NULL:
        if ((e = ttcrcvb(hst, &fr->byte, 1)) != 0) return e;
        *lind = 0;
        *complete = true;
        return fr->byte == 1 ? TTC_ERR_NULL : TTC_ERR_ESCAPE;
      case R_CHUNK_LEN:
        if ((e = ttcrcvb(hst, &fr->due, 1)) != 0) return e;
        if (fr->due == 0) {
          *lind = static_cast<int32_t>(fr->done);
          *complete = true;
          return 0;
        }
        fr->state = R_COPY;
        break;
      case R_COPY: {
        uint32_t n = fr->due;
        if (n > length - fr->done) n = length - fr->done;
        if (n > 0) {
          if ((e = ttcrcvb(hst, value + fr->done, n)) != 0) return e;
          fr->done += n;
          fr->due = static_cast<uint8_t>(fr->due - n);
        }
        if (fr->due == 0) {
          if (!fr->longf) {
            *lind = static_cast<int32_t>(fr->done);
            *complete = true;
            return 0;
          }
          fr->state = R_CHUNK_LEN;
          break;
        }
        // The buffer is full with bytes of the chunk still due: the value
        // continues with the next call.
        *lind = -static_cast<int32_t>(fr->due + (fr->longf ? 256u : 0u));
        *complete = true;
        return 0;
      }
      default:
        return TTC_ERR_MODE;
    }
  }
}

// Sends or receives n bytes of a value: at once when they fit the
// transport's step, else plain or framed through the routine's frame.
int32_t clr_move(hstdef *hst, uint8_t *bytes, uint32_t n, uint8_t mode, int32_t *lind) {
  if (lind == nullptr && (hst->hstmpl == 0 || n <= hst->hstmpl)) {
    return mode == TTC_SEND ? ttcsndb(hst, bytes, n) : ttcrcvb(hst, bytes, n);
  }
  int32_t e = 0;
  clr_frame *fr = static_cast<clr_frame *>(ttcfrm_take(hst, sizeof(clr_frame), &e));
  if (fr == nullptr) return e;
  if (lind == nullptr) {
    if (fr->state == S_START) fr->state = S_PLAIN;
    if (fr->state != S_PLAIN) return TTC_ERR_MODE;
    e = plain(hst, fr, bytes, n, mode);
    if (e == 0) ttcfrm_done(hst, fr, sizeof(clr_frame));
    return e;
  }
  if (mode == TTC_SEND) {
    e = send_framed(hst, fr, bytes, n, lind);
    // A transport's error keeps the frame for the repeated call; the
    // routine's own answers complete the value.
    if (e == 0 || e == TTC_ERR_WORD || e == TTC_ERR_MODE) ttcfrm_done(hst, fr, sizeof(clr_frame));
    return e;
  }
  bool complete = false;
  e = recv_framed(hst, fr, bytes, n, lind, &complete);
  if (complete || e == TTC_ERR_WORD || e == TTC_ERR_MODE) ttcfrm_done(hst, fr, sizeof(clr_frame));
  return e;
}

}  // namespace

extern "C" int32_t ttcclr(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (mode == TTC_DESCRIBE) {
    if (lind == nullptr) return announce(hst, static_cast<uint8_t *>(value), type);
    const piedef *d = type < TTCNPI ? ttcpie[type] : nullptr;
    if (d == nullptr || d->piesiz == 0) return TTC_ERR_UNSUPPORTED;
    return ttcdlen(length, d->piesiz, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  // No host value that holds a pointer goes on the wire as bytes.
  if (type >= TTCNPI || (ttc_raw_types[type] & TTC_RAW_OK) == 0) return TTC_ERR_UNSUPPORTED;
  if (length < 0) return TTC_ERR_WORD;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  const uint32_t n = static_cast<uint32_t>(length);
  // Records go from a copy without their padding. The copy is made afresh
  // on every call, so a send the transport cut short resumes on the same
  // bytes.
  const pirdef *pir = mode == TTC_SEND && lind == nullptr ? ttcpir(type) : nullptr;
  uint8_t local[512];
  uint8_t *image = nullptr;
  if (pir != nullptr) {
    image = n <= sizeof local ? local : static_cast<uint8_t *>(malloc(n));
    if (image == nullptr) return TTC_ERR_NOMEM;
    record_images(pir, bytes, n, image);
    bytes = image;
  }
  const int32_t e = clr_move(hst, bytes, n, mode, lind);
  if (image != nullptr && image != local) free(image);
  return e;
}
