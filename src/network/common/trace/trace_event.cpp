// The event form of a trace call, handed to trace collection:
//
//   offset  size  field (host byte order)
//        0     4  function number
//        4     4  line
//        8     2  message part length: 4 + the bytes that follow the message
//                 number (stays 4 for a hex dump)
//       10     4  message number
//       14     n  text event: the format with its NUL (nothing for an empty
//                 format) and the serialised arguments; hex dump: a 16-bit
//                 length and that many bytes
//   14 + n     2  64, the length of the bit set
//   16 + n    64  the call's event bits
//
// Arguments are serialised in the order of the format's conversions:
// "%c" one byte (the argument's low byte); "%d", "%u" and "%x" four bytes
// with an int argument and eight bytes with a 64-bit one ("l", "ll", "j",
// "z", "t"), so that a long keeps its full width; "%s" the string with its
// NUL ("(null)" for a null pointer). Every other conversion adds nothing
// but still takes its argument (and each "*" an int), so that the
// arguments after it are read as what they are. A conversion this engine
// does not know ends the serialisation, as does the end of what the 16-bit
// message part length can count.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace_collection.h"
#include "network/common/trace/trace_internal.h"

static_assert(sizeof(long) == 8 && sizeof(long long) == 8 && sizeof(size_t) == 8,
              "64-bit trace arguments are serialised as eight bytes");

namespace {

const size_t kLocal = 8192;
const size_t kHeader = 14;
// The message part counts 4 bytes of message number and what follows it.
const size_t kMaxMessage = 0xFFFF - 4;

// The record under construction: the local buffer first, a heap block once
// it is outgrown.
struct Record {
  uint8_t *buf;
  size_t cap;
  size_t size;
  uint8_t *heap;

  // Room for n more bytes; false when the larger block cannot be had.
  bool reserve(size_t n) {
    if (size + n <= cap) return true;
    size_t ncap = cap;
    while (ncap < size + n) ncap *= 2;
    auto *fresh = static_cast<uint8_t *>(slalloc(ncap));
    if (fresh == nullptr) return false;
    memcpy(fresh, buf, size);
    free(heap);
    heap = buf = fresh;
    cap = ncap;
    return true;
  }
  bool put(const void *p, size_t n) {
    if (!reserve(n)) return false;
    memcpy(buf + size, p, n);
    size += n;
    return true;
  }
  template <typename T>
  bool put_value(T v) {
    return put(&v, sizeof v);
  }
  size_t message_bytes() const { return size - kHeader; }
};

// The arguments of the format, serialised after it. False only when memory
// ran out.
bool nldtotgetva(Record *r, const char *format, va_list args) {
  nldtconv c;
  for (const char *p = nldtnextconv(format, &c); p != nullptr; p = nldtnextconv(p, &c)) {
    if (c.kind == NLDT_ARG_BAD) break;
    for (uint8_t i = 0; i < c.stars; i++) (void)va_arg(args, int);
    size_t room = kMaxMessage - r->message_bytes();
    switch (c.kind) {
      case NLDT_ARG_INT: {
        int v = va_arg(args, int);
        if (c.conv == 'c') {
          if (room < 1) return true;
          if (!r->put_value(static_cast<uint8_t>(v))) return false;
        } else if (c.conv == 'd' || c.conv == 'u' || c.conv == 'x') {
          if (room < 4) return true;
          if (!r->put_value(static_cast<int32_t>(v))) return false;
        }
        break;
      }
      case NLDT_ARG_WIDE: {
        long long v = va_arg(args, long long);
        if (c.conv == 'd' || c.conv == 'u' || c.conv == 'x') {
          if (room < 8) return true;
          if (!r->put_value(static_cast<int64_t>(v))) return false;
        }
        break;
      }
      case NLDT_ARG_STRING: {
        const char *s = va_arg(args, const char *);
        if (s == nullptr) s = "(null)";
        size_t n = strlen(s);
        if (room < 1) return true;
        if (n + 1 > room) {
          // Cut to what the length can count, still terminated.
          if (!r->put(s, room - 1) || !r->put_value('\0')) return false;
          return true;
        }
        if (!r->put(s, n + 1)) return false;
        break;
      }
      case NLDT_ARG_DOUBLE:
        (void)va_arg(args, double);
        break;
      case NLDT_ARG_LDOUBLE:
        (void)va_arg(args, long double);
        break;
      case NLDT_ARG_POINTER:
        (void)va_arg(args, void *);
        break;
      default:
        break;
    }
  }
  return true;
}

// Tells the collection that an event was lost for want of memory: a header
// alone, naming the engine and its "out of memory" message.
void nldtoterrevent(nldtcx *cx, uint32_t *ectx, uint32_t eventid) {
  uint8_t rec[kHeader];
  const uint32_t fn = NLDT_FN_TRACE, line = 883, msg = NLDT_MSG_EVNOMEM;
  const uint16_t len = 4;
  memcpy(rec, &fn, 4);
  memcpy(rec + 4, &line, 4);
  memcpy(rec + 8, &len, 2);
  memcpy(rec + 10, &msg, 4);
  cx->nldtcxepc->event(eventid, rec, sizeof rec, ectx, cx->nldtcxepcfctx);
  cx->nldtcxepc->flush();
}

}  // namespace

int32_t nldtotevent(nlepe *pe, nldtcx *cx, uint32_t *ectx, const nldtcall *call, va_list args) {
  uint8_t local[kLocal];
  Record r = {local, sizeof local, 0, nullptr};
  r.put_value(call->function);
  r.put_value(call->line);
  r.put_value(static_cast<uint16_t>(4));  // message part length, grown below for text
  r.put_value(call->msgno);
  bool ok = true;
  if (call->hexdump) {
    ok = r.put_value(call->dumplen) && r.put(call->dump, call->dumplen);
  } else {
    size_t flen = call->format != nullptr ? strlen(call->format) : 0;
    if (flen > 0) {
      // A format longer than the length can count is cut and carries no
      // arguments.
      if (flen + 1 > kMaxMessage)
        ok = r.put(call->format, kMaxMessage - 1) && r.put_value('\0');
      else
        ok = r.put(call->format, flen + 1) && nldtotgetva(&r, call->format, args);
    }
    uint16_t mlen = static_cast<uint16_t>(4 + r.message_bytes());
    memcpy(r.buf + 8, &mlen, sizeof mlen);
  }
  ok = ok && r.put_value(static_cast<uint16_t>(NLDT_MASK_BYTES)) && r.put(call->bits, NLDT_MASK_BYTES);
  if (!ok) {
    free(r.heap);
    nldtoterrevent(cx, ectx, call->eventid);
    return nldtfail(pe, NLDT_ERR_NOMEM);
  }
  cx->nldtcxepc->event(call->eventid, r.buf, r.size, ectx, cx->nldtcxepcfctx);
  cx->nldtcxepc->flush();
  free(r.heap);
  return 0;
}
