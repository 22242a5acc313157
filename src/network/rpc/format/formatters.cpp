// The formatter family: each formatter marshals one kind of value through a
// conversion context, writing it in stream mode 1, reading it in mode 0 and
// releasing what reading allocated in mode 2.
//
// A value converts only when the context says so: on writing when this
// side sends in the peer's representation (smr 0x1) and the conversion
// flags show a difference for its kind; on reading when the peer did not
// convert for us (smr without 0x2) and the flags show one. Otherwise the
// native bytes travel. A converted value is assembled in the context's
// 16-byte scratch buffer, in the peer's size and byte order; every peer
// size comes from a descriptor nibble, so it fits.
#include "network/rpc/format/formatters.h"

#include <stdint.h>
#include <string.h>

#include "network/rpc/interp/character_code.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream.h"

namespace {

// Conversion flags that make each kind convert.
enum : uint32_t {
  CV_B2 = 0x100010,
  CV_B4 = 0x200020,
  CV_WORD = 0x400040,
  CV_BIGZEL = 0x800100,
  CV_FLOAT = 0x5000200,
  CV_DOUBLE = 0x6000400,
  CV_SIGNED = NCRF_CV_COMPLEMENT,
  SC_B8 = 0xf,
};

// The owner's memory flag that lets release mode free decoded memory.
constexpr uint16_t kReleaseDecoded = 0x80;

// What a read of a value sized off the wire allocates before any of its
// bytes beyond the stream's window have arrived; see ncrf_move_new.
constexpr size_t kFirstRead = 4096;

bool converts_by(const ncrfctx *cx, uint32_t mode, bool differs) {
  if (!differs) return false;
  if (mode == NCRS_WRITE) return (cx->smr & NCRF_SMR_SENDER_CONVERTS) != 0;
  return (cx->smr & NCRF_SMR_PEER_CONVERTS) == 0;
}

bool converts(const ncrfctx *cx, uint32_t mode, uint32_t kind) {
  return converts_by(cx, mode, (cx->flags & kind) != 0);
}

// The peer representation in use (the native one when a forced conversion
// found none installed).
const ncrfid *peer_of(const ncrfctx *cx) {
  return cx->remote != nullptr ? cx->remote : ncrf_native_record(cx->npd_global);
}

// The stream's mode when it is one a formatter works in; UINT32_MAX else.
uint32_t mode_of(const ncrfctx *cx) {
  const uint32_t mode = cx->channel->mode;
  return mode == NCRS_READ || mode == NCRS_WRITE || mode == NCRS_FREE ? mode : UINT32_MAX;
}

// How a peer stores one integer kind: its size, and the positions of the
// significant bytes it describes (at most 8).
struct layout {
  uint32_t size;
  uint32_t n;
  uint32_t order[8];
  uint32_t shift;  // bits per byte when assembling
};

enum int_kind { K_B2, K_B4, K_WORD, K_BIGZEL, K_B8 };

layout layout_of(const ncrfid *r, int_kind kind) {
  layout l{};
  l.shift = 8;
  const uint8_t *table = nullptr;
  switch (kind) {
    case K_B2:
      l.size = r->b2_size;
      l.n = 2;
      for (uint32_t i = 0; i < 2; ++i) l.order[i] = r->b2_order[i];
      break;
    case K_B4:
      l.size = r->b4_size;
      l.n = 4;
      for (uint32_t i = 0; i < 4; ++i) l.order[i] = r->b4_order[i];
      break;
    case K_B8:
      l.size = r->b8_size;
      l.n = 8;
      for (uint32_t i = 0; i < 8; ++i) l.order[i] = r->b8_order[i];
      break;
    case K_WORD:
    case K_BIGZEL:
      // At most 4 significant bytes, assembled by the peer's byte width.
      l.size = kind == K_WORD ? r->word_size : r->bigzel_size;
      table = kind == K_WORD ? r->word_order : r->bigzel_order;
      l.n = table == nullptr ? 0 : (l.size < 4 ? l.size : 4);
      for (uint32_t i = 0; i < l.n; ++i) l.order[i] = table[i];
      if (r->bits_per_byte >= 1 && r->bits_per_byte <= 8) l.shift = r->bits_per_byte;
      break;
  }
  if (l.size > NCRF_BUFSIZE) l.size = NCRF_BUFSIZE;
  return l;
}

// Writes an integer of native_size bytes (value sign-extended to 64 bits
// when signed) in the peer's layout.
uint32_t put_converted(ncrfctx *cx, const layout &l, uint64_t value, bool negative,
                       uint32_t native_size) {
  const ncrfid *peer = peer_of(cx);
  if (negative && (cx->flags & NCRF_CV_COMPLEMENT) != 0)
    value += (peer->flags & NCRF_ONES) != 0 ? UINT64_MAX : 1;  // -1, or +1
  // Bytes of the peer's value beyond those described are high-order: 0xff
  // for a negative value widened, zero otherwise.
  memset(cx->buf, negative && l.size > native_size ? 0xff : 0x00, NCRF_BUFSIZE);
  for (uint32_t i = 0; i < l.n; ++i)
    if (l.order[i] < l.size) cx->buf[l.order[i]] = static_cast<uint8_t>(value >> (8 * i));
  return ncrf_move(cx, cx->buf, l.size);
}

// Reads an integer in the peer's layout: its value by significance, sign
// extended from the peer's top bit when signed.
uint32_t get_converted(ncrfctx *cx, const layout &l, bool is_signed, uint32_t native_size,
                       uint64_t *out) {
  memset(cx->buf, 0, NCRF_BUFSIZE);
  if (uint32_t rc = ncrf_move(cx, cx->buf, l.size)) return rc;
  uint64_t v = 0;
  uint32_t taken = 0;
  for (uint32_t i = 0; i < l.n && i < native_size; ++i) {
    if (l.order[i] < l.size) v |= static_cast<uint64_t>(cx->buf[l.order[i]]) << (l.shift * i);
    ++taken;
  }
  if (is_signed) {
    if (taken > l.size) taken = l.size;
    const uint32_t bits = taken * l.shift;
    if (bits > 0 && bits < 64 && ((v >> (bits - 1)) & 1) != 0) v |= UINT64_MAX << bits;
    const bool negative = bits > 0 && ((v >> 63) & 1) != 0;
    if (negative && (cx->flags & NCRF_CV_COMPLEMENT) != 0)
      v += (peer_of(cx)->flags & NCRF_ONES) != 0 ? 1 : UINT64_MAX;  // +1, or -1
  }
  *out = v;
  return 0;
}

template <typename T>
uint32_t integer(ncrfctx *cx, T *v, uint32_t kind_flags, int_kind kind) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return 0;
  constexpr bool is_signed = static_cast<T>(-1) < static_cast<T>(0);
  const uint32_t mask = kind_flags | (is_signed ? static_cast<uint32_t>(CV_SIGNED) : 0u);
  if (!converts(cx, mode, mask)) return ncrf_move(cx, v, sizeof(T));
  const layout l = layout_of(peer_of(cx), kind);
  if (mode == NCRS_WRITE) {
    const uint64_t value = static_cast<uint64_t>(static_cast<int64_t>(*v));
    return put_converted(cx, l, is_signed ? value : static_cast<uint64_t>(*v),
                         is_signed && *v < 0, sizeof(T));
  }
  uint64_t got = 0;
  if (uint32_t rc = get_converted(cx, l, is_signed, sizeof(T), &got)) return rc;
  *v = static_cast<T>(got);
  return 0;
}

// 8-byte integers: by the 8-byte layout, or, for a peer without an 8-byte
// byte order, as two 4-byte integers (high half first).
template <typename T>
uint32_t integer8(ncrfctx *cx, T *v) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return 0;
  constexpr bool is_signed = static_cast<T>(-1) < static_cast<T>(0);
  const bool differs = (cx->secf & SC_B8) != 0 || (is_signed && (cx->flags & CV_SIGNED) != 0);
  if (!converts_by(cx, mode, differs)) return ncrf_move(cx, v, sizeof(T));
  const ncrfid *peer = peer_of(cx);
  if ((peer->flags & NCRF_NO_B8ORDER) == 0) {
    const layout l = layout_of(peer, K_B8);
    if (mode == NCRS_WRITE)
      return put_converted(cx, l, static_cast<uint64_t>(*v), is_signed && *v < 0, sizeof(T));
    uint64_t got = 0;
    if (uint32_t rc = get_converted(cx, l, is_signed, sizeof(T), &got)) return rc;
    *v = static_cast<T>(got);
    return 0;
  }
  const bool ones = (peer->flags & NCRF_ONES) != 0 && (cx->flags & CV_SIGNED) != 0;
  if (mode == NCRS_WRITE) {
    uint64_t value = static_cast<uint64_t>(*v);
    if (is_signed && *v < 0 && (cx->flags & CV_SIGNED) != 0) value += ones ? UINT64_MAX : 1;
    uint32_t hi = static_cast<uint32_t>(value >> 32), lo = static_cast<uint32_t>(value);
    if (uint32_t rc = ncrfub4(cx, &hi)) return rc;
    return ncrfub4(cx, &lo);
  }
  uint32_t hi = 0, lo = 0;
  if (uint32_t rc = ncrfub4(cx, &hi)) return rc;
  if (uint32_t rc = ncrfub4(cx, &lo)) return rc;
  uint64_t value = static_cast<uint64_t>(hi) << 32 | lo;
  if (is_signed && (value >> 63) != 0 && (cx->flags & CV_SIGNED) != 0)
    value += ones ? 1 : UINT64_MAX;
  *v = static_cast<T>(value);
  return 0;
}

uint32_t floating(ncrfctx *cx, void *v, int dbl) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return 0;
  const uint32_t native_size = dbl ? sizeof(double) : sizeof(float);
  if (!converts(cx, mode, dbl ? CV_DOUBLE : CV_FLOAT)) return ncrf_move(cx, v, native_size);
  const ncrfid *native = ncrf_native_record(cx->npd_global);
  const ncrfid *peer = peer_of(cx);
  if (native == nullptr) return NCRF_E_NOMEM;
  uint32_t peer_size = dbl ? peer->double_size : peer->float_size;
  if (peer_size > NCRF_BUFSIZE) peer_size = NCRF_BUFSIZE;
  if (mode == NCRS_WRITE) {
    memset(cx->buf, 0, NCRF_BUFSIZE);
    if (uint32_t rc = ncrf_convert_float(native, peer, dbl, static_cast<uint8_t *>(v), cx->buf))
      return rc;
    return ncrf_move(cx, cx->buf, peer_size);
  }
  memset(cx->buf, 0, NCRF_BUFSIZE);
  if (uint32_t rc = ncrf_move(cx, cx->buf, peer_size)) return rc;
  uint8_t value[sizeof(double)];
  if (uint32_t rc = ncrf_convert_float(peer, native, dbl, cx->buf, value)) return rc;
  memcpy(v, value, native_size);
  return 0;
}

// Characters of the peer's code into this side's, after reading.
void to_native_code(ncrfctx *cx, char *text, uint32_t n) {
  if (n == 0 || !converts(cx, NCRS_READ, NCRF_CV_CHARS)) return;
  auto *p = reinterpret_cast<uint8_t *>(text);
  if ((peer_of(cx)->flags & NCRF_EBCDIC) != 0)
    ncrfea(p, p, n);
  else
    ncrfae(p, p, n);
}

// Releases memory that reading allocated, when the owner lets decoded
// memory go.
uint32_t release_decoded(ncrfctx *cx, void **p) {
  if ((ncrf_owner_mflg(cx) & kReleaseDecoded) != 0 && *p != nullptr) {
    ncrmfr(cx->mctx, *p, NCRM_CLASS_USER);
    *p = nullptr;
  }
  return 0;
}

uint32_t release_text(ncrfctx *cx, char **text) {
  void *p = *text;
  release_decoded(cx, &p);
  *text = static_cast<char *>(p);
  return 0;
}

// Reads n text bytes into *text, into a new block of n + 1 bytes (class 1)
// when allocate is set, else into the caller's buffer of cap bytes;
// terminates the text and maps its characters.
uint32_t read_text(ncrfctx *cx, char **text, uint32_t n, uint32_t cap, bool allocate) {
  if (n == UINT32_MAX) return NCRF_E_SHORT;
  char *buf = *text;
  if (!allocate) {
    if (n >= cap) return NCRF_E_SHORT;
    if (n != 0)
      if (uint32_t rc = ncrf_move(cx, buf, n)) return rc;
  } else {
    void *block = nullptr;
    if (uint32_t rc = ncrf_move_new(cx, n, 1, NCRM_CLASS_USER, &block)) return rc;
    buf = static_cast<char *>(block);
  }
  buf[n] = '\0';
  to_native_code(cx, buf, n);
  *text = buf;
  return 0;
}

uint32_t write_text(ncrfctx *cx, const char *text, uint32_t n) {
  uint32_t len = n;
  if (uint32_t rc = ncrfub4(cx, &len)) return rc;
  return n != 0 ? ncrf_move(cx, const_cast<char *>(text), n) : 0;
}

uint32_t text_length(const char *text) {
  return text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
}

template <typename F>
bool is(ncrfxfn fmt, F *f) {
  return reinterpret_cast<void (*)()>(fmt) == reinterpret_cast<void (*)()>(f);
}

// Formatters whose pointee is a text they allocate themselves.
bool allocates_itself(ncrfxfn fmt) {
  return is(fmt, ncrfstr) || is(fmt, ncrflstr) || is(fmt, ncrfnstr);
}

// Runs a pointee formatter with the arguments its kind takes.
uint32_t run_pointee(ncrfctx *cx, void **ptr, uint32_t size, ncrfxfn fmt) {
  if (is(fmt, ncrfstr)) {
    uint32_t len = size;
    auto *text = reinterpret_cast<char **>(ptr);
    return ncrfstr(cx, text, &len);
  }
  if (is(fmt, ncrflstr)) return ncrflstr(cx, reinterpret_cast<char **>(ptr), size);
  if (is(fmt, ncrfnstr)) return ncrfnstr(cx, reinterpret_cast<char **>(ptr));
  if (is(fmt, ncrfopaq)) return ncrfopaq(cx, *ptr, size);
  if (is(fmt, ncrfdstr)) return ncrfdstr(cx, static_cast<char *>(*ptr), size);
  if (is(fmt, ncrffstr)) return ncrffstr(cx, static_cast<char *>(*ptr), size);
  return fmt(cx, *ptr);
}

// Reads count elements through fmt into a new zero-filled array (class 1).
// Like ncrf_move_new, the array grows by doubling as elements arrive
// instead of being sized by the count off the wire. *arr and *count always
// describe the array as allocated so far, so that a failed read leaves
// release mode an array it can walk and free whole.
uint32_t read_new_array(ncrfctx *cx, void **arr, uint32_t *count, uint32_t n, uint32_t elsize,
                        ncrfxfn fmt) {
  if (static_cast<uint64_t>(n) * elsize > SIZE_MAX / 2) return NCRF_E_NOMEM;
  const uint32_t first = elsize == 0 ? n : static_cast<uint32_t>(kFirstRead / elsize);
  uint32_t room = n < first ? n : (first != 0 ? first : 1);
  auto *a = static_cast<uint8_t *>(
      ncrmalc(cx->mctx, static_cast<size_t>(room) * elsize, NCRM_CLASS_USER));
  if (a == nullptr) return NCRF_E_NOMEM;
  *arr = a;
  *count = room;
  for (uint32_t i = 0;;) {
    for (; i < room; ++i)
      if (uint32_t rc = fmt(cx, a + static_cast<size_t>(i) * elsize)) return rc;
    if (room == n) return 0;
    const uint32_t more = n - room < room ? n : room * 2;
    auto *grown = static_cast<uint8_t *>(
        ncrmrl(cx->mctx, a, static_cast<size_t>(more) * elsize, NCRM_CLASS_USER));
    if (grown == nullptr) return NCRF_E_NOMEM;
    memset(grown + static_cast<size_t>(room) * elsize, 0,
           static_cast<size_t>(more - room) * elsize);
    a = grown;
    *arr = a;
    *count = room = more;
  }
}

}  // namespace

extern "C" {

uint32_t ncrf_move_new(ncrfctx *cx, uint32_t n, uint32_t extra, uint16_t cls, void **out) {
  ncrsctx *s = cx->channel;
  if (s->mode != NCRS_READ) return NCRF_E_MODE;
  // What the window holds has arrived. Beyond it, the first read asks for
  // more than the window (so a stream that fails a read it cannot complete,
  // like a memory stream, fails it before consuming anything, as one whole
  // read would), and each later read asks for as much again as has come.
  const size_t arrived = static_cast<size_t>(s->inlmt - s->inpos);
  size_t room = n;
  if (room > arrived) {
    const size_t first = arrived > kFirstRead / 2 ? 2 * arrived : kFirstRead;
    if (room > first) room = first;
  }
  auto *buf = static_cast<uint8_t *>(ncrmal(cx->mctx, room + extra, cls));
  if (buf == nullptr) return NCRF_E_NOMEM;
  size_t got = 0;
  for (;;) {
    if (room > got) {
      if (uint32_t rc = ncrf_move(cx, buf + got, static_cast<uint32_t>(room - got))) {
        ncrmfr(cx->mctx, buf, cls);
        return rc;
      }
      got = room;
    }
    if (got == n) break;
    room = n - got < got ? n : 2 * got;
    auto *grown = static_cast<uint8_t *>(ncrmrl(cx->mctx, buf, room + extra, cls));
    if (grown == nullptr) {
      ncrmfr(cx->mctx, buf, cls);
      return NCRF_E_NOMEM;
    }
    buf = grown;
  }
  *out = buf;
  return 0;
}

uint32_t ncrf_move(ncrfctx *cx, void *p, uint32_t n) {
  ncrsctx *s = cx->channel;
  if (s->mode == NCRS_WRITE) {
    if (static_cast<size_t>(s->outlmt - s->outpos) < n) return s->operations->putbytes(s, p, n);
    if (n != 0) memcpy(s->outpos, p, n);
    s->outpos += n;
    return 0;
  }
  if (s->mode == NCRS_READ) {
    if (static_cast<size_t>(s->inlmt - s->inpos) < n) return s->operations->getbytes(s, p, n);
    if (n != 0) memcpy(p, s->inpos, n);
    s->inpos += n;
    return 0;
  }
  return NCRF_E_MODE;
}

uint16_t ncrf_owner_mflg(const ncrfctx *cx) {
  uint16_t m = 0;
  if (cx->ncroupk == NCRF_OWNER_CALL && cx->ncroup != nullptr)
    m = static_cast<const ncroccx *>(cx->ncroup)->mflg;
  return static_cast<uint16_t>((m | cx->mflg_on) & ~cx->mflg_off);
}

uint32_t ncrfub1(ncrfctx *cx, uint8_t *v) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  return mode == NCRS_FREE ? 0 : ncrf_move(cx, v, 1);
}
uint32_t ncrfub2(ncrfctx *cx, uint16_t *v) { return integer(cx, v, CV_B2, K_B2); }
uint32_t ncrfsb2(ncrfctx *cx, int16_t *v) { return integer(cx, v, CV_B2, K_B2); }
uint32_t ncrfub4(ncrfctx *cx, uint32_t *v) { return integer(cx, v, CV_B4, K_B4); }
uint32_t ncrfsb4(ncrfctx *cx, int32_t *v) { return integer(cx, v, CV_B4, K_B4); }
uint32_t ncrfuwrd(ncrfctx *cx, uint32_t *v) { return integer(cx, v, CV_WORD, K_WORD); }
uint32_t ncrfswrd(ncrfctx *cx, int32_t *v) { return integer(cx, v, CV_WORD, K_WORD); }
uint32_t ncrfubo(ncrfctx *cx, uint32_t *v) { return integer(cx, v, CV_BIGZEL, K_BIGZEL); }
uint32_t ncrfsbo(ncrfctx *cx, int32_t *v) { return integer(cx, v, CV_BIGZEL, K_BIGZEL); }
uint32_t ncrfub8(ncrfctx *cx, uint64_t *v) { return integer8(cx, v); }
uint32_t ncrfsb8(ncrfctx *cx, int64_t *v) { return integer8(cx, v); }
uint32_t ncrfflt(ncrfctx *cx, float *v) { return floating(cx, v, 0); }
uint32_t ncrfdbl(ncrfctx *cx, double *v) { return floating(cx, v, 1); }

uint32_t ncrftext(ncrfctx *cx, char *c) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return 0;
  if (!converts(cx, mode, NCRF_CV_CHARS)) return ncrf_move(cx, c, 1);
  const bool peer_ebcdic = (peer_of(cx)->flags & NCRF_EBCDIC) != 0;
  if (mode == NCRS_WRITE) {
    uint8_t b = static_cast<uint8_t>(*c);
    b = peer_ebcdic ? ncrfaet[b] : ncrfeat[b];
    return ncrf_move(cx, &b, 1);
  }
  uint8_t b = 0;
  if (uint32_t rc = ncrf_move(cx, &b, 1)) return rc;
  *c = static_cast<char>(peer_ebcdic ? ncrfeat[b] : ncrfaet[b]);
  return 0;
}

uint32_t ncrfstr(ncrfctx *cx, char **text, uint32_t *len) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return release_text(cx, text);
  if (mode == NCRS_WRITE) return write_text(cx, *text, *len);
  uint32_t n = 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (uint32_t rc = read_text(cx, text, n, *len, *text == nullptr)) return rc;
  *len = n;
  return 0;
}

uint32_t ncrflstr(ncrfctx *cx, char **text, uint32_t max) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return release_text(cx, text);
  uint32_t n = mode == NCRS_WRITE ? text_length(*text) : 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (n > max) return NCRF_E_SHORT;
  if (mode == NCRS_WRITE) return n != 0 ? ncrf_move(cx, *text, n) : 0;
  // A caller's buffer holds the maximum and the terminator.
  const uint64_t cap = static_cast<uint64_t>(max) + 1;
  return read_text(cx, text, n, cap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cap),
                   *text == nullptr);
}

uint32_t ncrfdstr(ncrfctx *cx, char *buf, uint32_t buflen) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return 0;
  uint32_t n = mode == NCRS_WRITE ? text_length(buf) : 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (mode == NCRS_WRITE) return n != 0 ? ncrf_move(cx, buf, n) : 0;
  if (n > buflen) return NCRF_E_SHORT;
  char *text = buf;
  return read_text(cx, &text, n, n + 1, false);
}

uint32_t ncrffstr(ncrfctx *cx, char *buf, uint32_t len) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE || len == 0) return 0;
  if (uint32_t rc = ncrf_move(cx, buf, len)) return rc;
  if (mode == NCRS_READ) to_native_code(cx, buf, len);
  return 0;
}

uint32_t ncrfnstr(ncrfctx *cx, char **text) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return release_text(cx, text);
  if (mode == NCRS_WRITE) return write_text(cx, *text, text_length(*text));
  uint32_t n = 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  *text = nullptr;
  return read_text(cx, text, n, 0, true);
}

uint32_t ncrfopaq(ncrfctx *cx, void *buf, uint32_t len) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return 0;
  return len != 0 ? ncrf_move(cx, buf, len) : 0;
}

uint32_t ncrfbarr(ncrfctx *cx, uint8_t **bytes, uint32_t *count, uint32_t max) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) {
    void *p = *bytes;
    release_decoded(cx, &p);
    *bytes = static_cast<uint8_t *>(p);
    return 0;
  }
  uint32_t n = mode == NCRS_WRITE ? *count : 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (n > max) return NCRF_E_SHORT;
  if (mode == NCRS_WRITE) return n != 0 ? ncrf_move(cx, *bytes, n) : 0;
  *count = n;
  if (n == 0) return 0;
  void *p = nullptr;
  if (uint32_t rc = ncrf_move_new(cx, n, 0, NCRM_CLASS_USER, &p)) return rc;
  *bytes = static_cast<uint8_t *>(p);
  return 0;
}

uint32_t ncrfvarr(ncrfctx *cx, void **arr, uint32_t *count, uint32_t max, uint32_t elsize,
                  ncrfxfn fmt) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) {
    if (*arr == nullptr) return 0;
    if (uint32_t rc = ncrffarr(cx, *arr, *count, elsize, fmt)) return rc;
    return release_decoded(cx, arr);
  }
  uint32_t n = mode == NCRS_WRITE ? *count : 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (n > max) return NCRF_E_SHORT;
  if (mode == NCRS_READ) {
    *count = n;
    if (*arr == nullptr && n != 0) return read_new_array(cx, arr, count, n, elsize, fmt);
  }
  return n != 0 ? ncrffarr(cx, *arr, n, elsize, fmt) : 0;
}

uint32_t ncrffarr(ncrfctx *cx, void *base, uint32_t count, uint32_t elsize, ncrfxfn fmt) {
  if (mode_of(cx) == UINT32_MAX) return NCRF_E_MODE;
  auto *p = static_cast<uint8_t *>(base);
  for (uint32_t i = 0; i < count; ++i)
    if (uint32_t rc = fmt(cx, p + static_cast<size_t>(i) * elsize)) return rc;
  return 0;
}

uint32_t ncrfref(ncrfctx *cx, void **ptr, uint32_t size, ncrfxfn fmt) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) {
    if (*ptr == nullptr) return 0;
    const uint32_t rc = run_pointee(cx, ptr, size, fmt);
    if (*ptr != nullptr) ncrmfr(cx->mctx, *ptr, NCRM_CLASS_USER);
    *ptr = nullptr;
    return rc;
  }
  const bool self = allocates_itself(fmt);
  if (*ptr == nullptr && !self) {
    // Nothing to send; a received pointee needs memory first. A text read
    // into it gets room for its terminator too.
    if (mode == NCRS_WRITE) return NCRF_E_SHORT;
    const size_t room = static_cast<size_t>(size) + (is(fmt, ncrfdstr) ? 1 : 0);
    *ptr = ncrmalc(cx->mctx, room != 0 ? room : 1, NCRM_CLASS_USER);
    if (*ptr == nullptr) return NCRF_E_NOMEM;
  }
  return run_pointee(cx, ptr, size, fmt);
}

uint32_t ncrfptr(ncrfctx *cx, void **ptr, uint32_t *size, ncrfxfn fmt) {
  const uint32_t mode = mode_of(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == NCRS_FREE) return *ptr != nullptr ? ncrfref(cx, ptr, *size, fmt) : 0;
  uint8_t absent = mode == NCRS_WRITE && *ptr == nullptr ? 1 : 0;
  if (uint32_t rc = ncrfub1(cx, &absent)) return rc;
  if (absent != 0) {
    if (mode == NCRS_READ) *size = 0;
    return 0;
  }
  return ncrfref(cx, ptr, *size, fmt);
}

uint32_t ncrfunio(ncrfctx *cx, uint32_t *disc, void *arg, uint32_t narms, const ncrfdscm *arms,
                  ncrfxfn dflt) {
  if (mode_of(cx) == UINT32_MAX) return NCRF_E_MODE;
  if (uint32_t rc = ncrfuwrd(cx, disc)) return rc;
  for (uint32_t i = 0; i < narms; ++i)
    if (arms[i].discriminant == *disc) return arms[i].format_choice(cx, arg);
  return dflt != nullptr ? dflt(cx, arg) : NCRF_E_SHORT;
}

}  // extern "C"
