// Marshalling of the distributed-transaction operations.
#include "twotask/distributed/distributed_calls.h"

#include <string.h>

#include <algorithm>

#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "kernel/context/quoted_literals.h"

namespace {

// A work area begins with its record; the arrays follow at 4-byte
// boundaries, which the record's own alignment keeps.
static_assert(offsetof(k2rwa, k2rwarpc) == 0 && offsetof(k2rwd, k2rwdrpc) == 0,
              "the work area begins with the record");
// The builder counts from sizeof(k2rpc) to the end of the whole area, so a record that grew
// without the area growing would eat into the arrays' room. These checks stop the build in that
// case.
static_assert(sizeof(k2rwa) >= sizeof(k2rpc) + K2_ROOM &&
                  sizeof(k2rwd) >= sizeof(k2rpc) + K2_DESCRIBE_ROOM,
              "the arrays keep their room after a wider record");

// The quote that opens an item (the encoder writes the closing one).
constexpr uint8_t kOpen = '"';

// One text item to write: bytes and length.
struct item {
  // Borrowed bytes without a terminator; the length alone says where they end.
  const char *p;
  uint32_t n;
};

// Places the arrays of a request one after the other in the work area.
class area_builder {
 public:
  // The area begins with the record.
  area_builder(void *area, size_t size)
      : base_(static_cast<uint8_t *>(area)), size_(size), off_(sizeof(k2rpc)) {
    // Clearing the record leaves each array pointer null and each length 0, so a field that an
    // operation does not fill reads as absent. The bytes behind the record keep what they held.
    memset(base_, 0, sizeof(k2rpc));
  }
  // The next array of the given size at a 4-byte boundary, or null when it
  // would pass the end of the area.
  void *place(size_t bytes) {
    // Rounds up to a multiple of 4: an offset of 101 gives 104, and 104 stays 104.
    const size_t at = (off_ + 3) & ~static_cast<size_t>(3);
    // The start is checked first because size_ - at would wrap round if at lay past the end. A
    // refused array leaves off_ as it was, so a smaller one can still be placed.
    if (at > size_ || bytes > size_ - at) return nullptr;
    off_ = at + bytes;
    return base_ + at;
  }
  // The output arrays start again right after the record.
  void outputs() { off_ = sizeof(k2rpc); }

 private:
  uint8_t *base_;
  size_t size_;
  // First free byte, not yet rounded; place rounds it when the next array is asked for.
  size_t off_;
};

// Writes items into a text array of room bytes; the bytes written. Each
// item is an opening quote and the encoder's form, closing quote included.
uint32_t write_items(char *text, uint32_t room, const item *items, int n) {
  // An array that found no room arrives here as null and counts as 0 bytes written.
  if (text == nullptr) return 0;
  uint8_t *out = reinterpret_cast<uint8_t *>(text);
  uint32_t used = 0;
  for (int i = 0; i < n; ++i) {
    if (used >= room) break;
    out[used++] = kOpen;
    // The encoder gets only the room left after the opening quote, and its result moves used on to
    // where the next item begins.
    used += static_cast<uint32_t>(kpgenc(0, out + used, reinterpret_cast<const uint8_t *>(items[i].p),
                                         room - used, items[i].n, nullptr, nullptr));
  }
  return used;
}

// The room items need in the worst case: every byte escaped, two quotes.
uint32_t items_room(const item *items, int n) {
  uint32_t room = 0;
  // An item of 3 bytes reserves 2 * 3 + 2 = 8 bytes, and an empty one still takes 2 for its
  // quotes.
  for (int i = 0; i < n; ++i) room += 2 * items[i].n + 2;
  return room;
}

// Splits len bytes of text into exactly n items, decoded in place; false
// when they are not n items that end at the text's end.
bool read_items(char *text, uint32_t len, item *items, int n) {
  // Null text is acceptable only when no items are expected.
  if (n > 0 && text == nullptr) return false;
  uint8_t *at = reinterpret_cast<uint8_t *>(text);
  size_t left = len;
  for (int i = 0; i < n; ++i) {
    // The length is tested before the byte is read, so text that ends too early is refused without
    // a read past its end.
    if (left == 0 || *at != kOpen) return false;
    // rest goes in as the bytes after the opening quote and comes back as the bytes after the
    // whole item, which becomes left for the next round.
    size_t rest = left - 1, decoded = 0;
    uint8_t *next = kpgdcd(at + 1, &rest, nullptr, &decoded, nullptr);
    if (next == nullptr) return false;
    // The item points into the caller's text, so it lives only as long as that buffer. As decoding
    // changes the text where it lies, a second pass over it may not find the same items.
    items[i] = item{reinterpret_cast<const char *>(at + 1), static_cast<uint32_t>(decoded)};
    at = next;
    left = rest;
  }
  // Bytes left over after the last item make the whole text bad, so a text with more items than
  // expected fails like one with fewer.
  return left == 0;
}

// The request side: fills the input arrays and prepares the outputs.
struct request {
  k2rpc *rec;
  area_builder b;

  // The builder's constructor clears the record, so the operation code has to be set in the body,
  // after b exists.
  request(k2rwa *area, uint32_t op) : rec(&area->k2rwarpc), b(area, sizeof *area) {
    rec->k2rpctyp = op;
  }
  request(k2rwd *area, uint32_t op) : rec(&area->k2rwdrpc), b(area, sizeof *area) {
    rec->k2rpctyp = op;
  }
  // The count is stored even when the array finds no room; the null pointer then makes ints_in
  // refuse the request.
  void ints(const int32_t *v, int n) {
    rec->k2rpci4l = n;
    rec->k2rpci4 = static_cast<int32_t *>(b.place(static_cast<size_t>(n) * 4));
    if (rec->k2rpci4 != nullptr) memcpy(rec->k2rpci4, v, static_cast<size_t>(n) * 4);
  }
  void bytes(const uint8_t *v, uint32_t n) {
    rec->k2rpci1l = static_cast<int32_t>(n);
    rec->k2rpci1 = static_cast<uint8_t *>(b.place(n));
    // With no bytes to copy the source may be null, as it is for an absent identifier, so the copy
    // is skipped.
    if (rec->k2rpci1 != nullptr && n != 0) memcpy(rec->k2rpci1, v, n);
  }
  // Room is reserved for the worst case, but the length recorded is what was really written. That
  // length is also what most request builders return to their caller.
  int32_t text(const item *items, int n) {
    const uint32_t room = items_room(items, n);
    rec->k2rpcis = static_cast<char *>(b.place(room));
    rec->k2rpcisl = static_cast<int32_t>(write_items(rec->k2rpcis, room, items, n));
    return rec->k2rpcisl;
  }
  // The outputs: integers, bytes and text, each with its returned length.
  void outputs(int32_t nints, int32_t nbytes, int32_t ntext) {
    // Going back to the start lays the outputs over the input arrays. All inputs must therefore be
    // placed before this call, and their contents are lost once a reply is stored over them.
    b.outputs();
    // A kind that is not asked for keeps its null pointers from the cleared record, which the
    // reply side reads as nothing returned.
    if (nints > 0) {
      rec->k2rpco4l = nints;
      rec->k2rpco4 = static_cast<int32_t *>(b.place(static_cast<size_t>(nints) * 4));
      // The returned length is a 16-bit count, which is why the reply writers refuse anything
      // above UINT16_MAX.
      rec->k2rpco4r = static_cast<uint16_t *>(b.place(2));
    }
    if (nbytes > 0) {
      rec->k2rpco1l = nbytes;
      rec->k2rpco1 = static_cast<uint8_t *>(b.place(static_cast<size_t>(nbytes)));
      rec->k2rpco1r = static_cast<uint16_t *>(b.place(2));
    }
    if (ntext > 0) {
      rec->k2rpcosl = ntext;
      rec->k2rpcos = static_cast<char *>(b.place(static_cast<size_t>(ntext)));
      rec->k2rpcosr = static_cast<uint16_t *>(b.place(2));
    }
  }
};

int32_t stamp_word(const k2scn *s, int half) {
  // A missing stamp travels as two zeros, so the receiver cannot tell it from a stamp whose halves
  // are both 0.
  if (s == nullptr) return 0;
  return static_cast<int32_t>(half == 0 ? s->k2scnbas : s->k2scnwrp);
}

// Undoes stamp_word: v must have two readable integers, k2scnbas first and then k2scnwrp. The
// casts keep the bits, so halves above INT32_MAX survive the trip.
k2scn stamp_of(const int32_t *v) {
  return k2scn{static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1])};
}

// An identifier's parts with their lengths kept within the data.
struct xid_parts {
  uint32_t fmt;
  uint32_t gln;
  uint32_t bln;
  // Points into the caller's identifier, global part first and branch part right behind it; null
  // when no identifier was given.
  const uint8_t *data;
};
xid_parts parts_of(const k2xid *x) {
  if (x == nullptr) return {0, 0, 0, nullptr};
  // A negative length becomes 0 and one above K2_XID_PART becomes K2_XID_PART, so the lengths can
  // be added and used for copying without further checks.
  const auto clip = [](int32_t n) {
    return static_cast<uint32_t>(std::clamp<int32_t>(n, 0, K2_XID_PART));
  };
  return {x->k2xidfmt, clip(x->k2xidgln), clip(x->k2xidbln), x->k2xiddat};
}

// Places an identifier: one of the database's own kind has its global part
// in the text and its branch part in the bytes; any other goes whole in the
// bytes. The text bytes written.
int32_t put_xid(request &r, const xid_parts &x) {
  if (x.fmt == K2_XID_OWN) {
    // The branch part begins where the global part ends, hence the offset by gln.
    r.bytes(x.data + x.gln, x.bln);
    const item g{reinterpret_cast<const char *>(x.data), x.gln};
    return r.text(&g, 1);
  }
  // Both parts are adjacent, so one copy takes them. The receiver finds the border again from the
  // branch length among the integers.
  r.bytes(x.data, x.gln + x.bln);
  return 0;
}

// ---- Replies.

int32_t ints_back(const k2rpc &r) {
  if (r.k2rpco4 == nullptr || r.k2rpco4r == nullptr) return 0;
  // The returned count is not taken beyond what was prepared: a reply that claims 9 integers when
  // 3 were prepared counts as 3.
  return std::min<int32_t>(*r.k2rpco4r, r.k2rpco4l);
}
int32_t bytes_back(const k2rpc &r) {
  // Bytes follow the same rule as integers: nothing prepared gives 0, and too large a count is cut
  // to the prepared length.
  if (r.k2rpco1 == nullptr || r.k2rpco1r == nullptr) return 0;
  return std::min<int32_t>(*r.k2rpco1r, r.k2rpco1l);
}
uint32_t text_back(const k2rpc &r) {
  // The result can be used as a length into k2rpcos, since it is cut to the room prepared there.
  if (r.k2rpcos == nullptr || r.k2rpcosr == nullptr) return 0;
  return static_cast<uint32_t>(std::min<int32_t>(*r.k2rpcosr, r.k2rpcosl));
}

// The two names, byte and text checks of log in and start.
int32_t named_reply(k2rpc &r, int32_t nints, k2nam *names, uint8_t *byte) {
  // Everything is checked before the first output is stored, so a refused reply leaves the
  // caller's variables untouched.
  if (ints_back(r) < nints || bytes_back(r) == 0) return K2_E_FIT;
  const uint32_t len = text_back(r);
  item it[2];
  // Two empty names still take 4 bytes of quotes, so a text length of 0 means that no names came.
  if (len == 0 || !read_items(r.k2rpcos, len, it, 2)) return K2_E_FIT;
  // The names point into the work area, so they must be used or copied before the area serves
  // another request.
  if (names != nullptr) *names = k2nam{it[0].p, it[0].n, it[1].p, it[1].n};
  if (byte != nullptr) *byte = r.k2rpco1[0];
  return 0;
}

// A word and a stamp (end, recover).
int32_t word_stamp_reply(k2rwa *area, int32_t *word, k2scn *stamp) {
  const k2rpc &r = area->k2rwarpc;
  // All three integers must be there even when the caller passes null for the word or the stamp.
  if (ints_back(r) < 3) return K2_E_FIT;
  if (word != nullptr) *word = r.k2rpco4[0];
  if (stamp != nullptr) *stamp = stamp_of(r.k2rpco4 + 1);
  return 0;
}

// A stamp in the first two integers (status, execute).
int32_t stamp_reply(k2rwa *area, k2scn *stamp) {
  const k2rpc &r = area->k2rwarpc;
  if (ints_back(r) < 2) return K2_E_FIT;
  if (stamp != nullptr) *stamp = stamp_of(r.k2rpco4);
  return 0;
}

// ---- The server's halves.

// The request's integers when at least n came.
const int32_t *ints_in(const k2rpc *r, int32_t n) {
  // More integers than n are accepted; the readers with an optional last integer look at k2rpci4l
  // themselves.
  if (r->k2rpci4 == nullptr || r->k2rpci4l < n) return nullptr;
  return r->k2rpci4;
}

// Exactly n text items of the request.
bool items_in(k2rpc *r, item *items, int n) {
  // A negative length must be refused before the cast, which would turn -1 into 4294967295.
  if (r->k2rpcisl < 0) return false;
  return read_items(r->k2rpcis, static_cast<uint32_t>(r->k2rpcisl), items, n);
}

// The identifier of a request: its format id and branch length from the
// integers, its parts from the text and bytes.
int32_t xid_in(k2rpc *r, uint32_t fmt, int32_t bln, k2xid *x) {
  // Bytes of the identifier behind its two parts stay 0.
  memset(x, 0, sizeof *x);
  x->k2xidfmt = fmt;
  const int32_t nbytes = r->k2rpci1 != nullptr ? r->k2rpci1l : 0;
  // The branch length comes from the request, so its range is settled before it is used in a
  // subtraction or a copy.
  if (bln < 0 || bln > K2_XID_PART || nbytes < 0) return K2_E_FIT;
  if (fmt == K2_XID_OWN) {
    item g;
    // In this form the text gives the global part and its length, and the bytes must be the branch
    // part and nothing else.
    if (!items_in(r, &g, 1) || g.n > K2_XID_PART || nbytes != bln) return K2_E_FIT;
    memcpy(x->k2xiddat, g.p, g.n);
    // The branch part goes directly behind the global part, the layout that parts_of relies on
    // when an identifier is sent.
    if (bln != 0) memcpy(x->k2xiddat + g.n, r->k2rpci1, static_cast<size_t>(bln));
    x->k2xidgln = static_cast<int32_t>(g.n);
  } else {
    // The global length is not sent for these kinds but derived: 30 bytes with a branch length of
    // 10 leave 20 for the global part. A branch length above the byte count gives a negative
    // result and is refused.
    const int32_t gln = nbytes - bln;
    if (gln < 0 || gln > K2_XID_PART) return K2_E_FIT;
    if (nbytes != 0) memcpy(x->k2xiddat, r->k2rpci1, static_cast<size_t>(nbytes));
    x->k2xidgln = gln;
  }
  x->k2xidbln = bln;
  return 0;
}

// Writes reply integers into the prepared output.
int32_t put_ints(k2rpc *r, const int32_t *v, int32_t n) {
  // The room may be larger than n; the returned count tells the other side how many integers are
  // real.
  if (r->k2rpco4 == nullptr || r->k2rpco4r == nullptr || r->k2rpco4l < n) return K2_E_FIT;
  memcpy(r->k2rpco4, v, static_cast<size_t>(n) * 4);
  *r->k2rpco4r = static_cast<uint16_t>(n);
  return 0;
}

int32_t put_byte(k2rpc *r, uint8_t b) {
  // One byte of room is enough, and the returned count becomes 1.
  if (r->k2rpco1 == nullptr || r->k2rpco1r == nullptr || r->k2rpco1l < 1) return K2_E_FIT;
  r->k2rpco1[0] = b;
  *r->k2rpco1r = 1;
  return 0;
}

// Reply text items; longer than the room gives 2072.
int32_t put_items(k2rpc *r, const item *items, int n) {
  if (r->k2rpcos == nullptr || r->k2rpcosr == nullptr || r->k2rpcosl < 0) return K2_E_FIT;
  const uint32_t room = static_cast<uint32_t>(r->k2rpcosl);
  // The encoded form is measured first, so that nothing is cut.
  uint32_t need = 0;
  for (int i = 0; i < n; ++i) {
    need += 2;
    // Both quote characters count double. The three bytes a'b need 2 + 1 + 2 + 1 = 6.
    for (uint32_t k = 0; k < items[i].n; ++k)
      need += items[i].p[k] == '"' || items[i].p[k] == '\'' ? 2 : 1;
  }
  // The second limit comes from the 16-bit returned length. On refusal no text has been written.
  if (need > room || need > UINT16_MAX) return K2_E_FIT;
  *r->k2rpcosr = static_cast<uint16_t>(write_items(r->k2rpcos, room, items, n));
  return 0;
}

// which 0 gives the first name and any other value the second; without a pair both are sent as
// empty items, so the number of items stays fixed.
item name_item(const k2nam *n, int which) {
  if (n == nullptr) return item{"", 0};
  return which == 0 ? item{n->k2nam1, n->k2nam1l} : item{n->k2nam2, n->k2nam2l};
}

// A null pointer is sent as an empty item whatever length came with it.
item text_item(const char *p, uint32_t n) { return p != nullptr ? item{p, n} : item{"", 0}; }

// Reads a describe reply's integers and bytes in order, never past what
// came back.
class reply_stream {
 public:
  // Takes the counts already cut to the prepared rooms, so both cursors stay inside the arrays.
  // The stream only points at the arrays, which must outlive it.
  reply_stream(const k2rpc &r)
      : ints_(r.k2rpco4), bytes_(r.k2rpco1), nints_(ints_back(r)), nbytes_(bytes_back(r)) {}
  bool int32(int32_t *v) {
    // At the end neither the cursor nor the caller's variable changes.
    if (ii_ >= nints_) return false;
    *v = ints_[ii_++];
    return true;
  }
  bool byte(uint8_t *v) {
    if (ib_ >= nbytes_) return false;
    *v = bytes_[ib_++];
    return true;
  }
  // A number: its length byte (1 to 21) and its bytes, as a native real.
  bool number(double *v) {
    uint8_t len = 0;
    // After the length byte is taken, len is compared with the bytes still left. A refusal here
    // leaves the cursor behind the length byte, which does no harm because the callers then give
    // up the whole reply.
    if (!byte(&len) || len == 0 || len > LNXQ_MAXLEN || len > nbytes_ - ib_) return false;
    // The number routines read a number inside its full container: a
    // damaged one-byte number is looked at past its length.
    lnxnum_t n[LNXQ_BUFLEN] = {};
    memcpy(n, bytes_ + ib_, len);
    lnxnur(n, len, v, sizeof *v);
    ib_ += len;
    return true;
  }

 private:
  const int32_t *ints_;
  const uint8_t *bytes_;
  int32_t nints_, nbytes_;
  // Integers and bytes have separate cursors: the fields of one entry are spread over two arrays,
  // and each array is read in its own order.
  int32_t ii_ = 0, ib_ = 0;
};

// One list of a describe reply: its count, then each entry's flag and,
// when set, the entry. Callbacks only when cb is given.
bool describe_list(reply_stream &in, int32_t level, k2dentf cb, void *ctx) {
  int32_t count = 0;
  // Below level 5 the count is a single byte, so at most 255 entries; from level 5 on it is an
  // integer. The level must be the one the reply was written with, or all later fields are read
  // from the wrong places.
  if (level < 5) {
    uint8_t c = 0;
    if (!in.byte(&c)) return false;
    count = c;
  } else if (!in.int32(&count) || count < 0) {
    return false;
  }
  // Each entry takes at least its flag byte, so a count far too large ends at the first missing
  // byte.
  for (int32_t i = 0; i < count; ++i) {
    uint8_t set = 0;
    if (!in.byte(&set)) return false;
    // The entry lives only for this round, so a callback must copy what it wants to keep.
    k2dent e{};
    // The order of the reads is the order in which reply_writer::list writes: integer, byte, two
    // numbers.
    if (set != 0 &&
        (!in.int32(&e.k2dentval) || !in.byte(&e.k2dentbyt) || !in.number(&e.k2dentn1) ||
         !in.number(&e.k2dentn2)))
      return false;
    // An entry that is not set is still reported, as null, so the callback can keep count of
    // positions.
    if (cb != nullptr) cb(ctx, set != 0 ? &e : nullptr);
  }
  return true;
}

// The whole describe reply of operation 0.
bool describe_reply(const k2rpc &r, int32_t level, k2dfig *fig, k2dentf first, k2dentf second,
                    void *ctx) {
  reply_stream in(r);
  uint8_t ok = 0;
  int32_t f[4];
  k2dfig out{};
  // The leading byte must be 1; any other value makes the reply bad before more is read.
  if (!in.byte(&ok) || ok != 1) return false;
  for (int32_t &v : f)
    if (!in.int32(&v)) return false;
  if (!in.byte(&out.k2dfigflg)) return false;
  out.k2dfig1 = f[0];
  out.k2dfig2 = f[1];
  out.k2dfig3 = f[2];
  out.k2dfig4 = f[3];
  // The callbacks run while the lists are being read, so a fault in the second list shows up after
  // the first list has been reported. That is why k2udio makes a pass without callbacks first.
  if (!describe_list(in, level, first, ctx) || !describe_list(in, level, second, ctx))
    return false;
  // The figures are handed over only when the whole reply was readable.
  if (fig != nullptr) *fig = out;
  return true;
}

// Writes a describe reply's integers and bytes in order; false past the
// rooms.
class reply_writer {
 public:
  explicit reply_writer(k2rpc *r) : r_(r) {}
  bool int32(int32_t v) {
    // The next index is also the count so far; the check keeps it within the prepared room.
    if (r_->k2rpco4 == nullptr || ni_ >= r_->k2rpco4l) return false;
    r_->k2rpco4[ni_++] = v;
    return true;
  }
  bool byte(uint8_t v) {
    if (r_->k2rpco1 == nullptr || nb_ >= r_->k2rpco1l) return false;
    r_->k2rpco1[nb_++] = v;
    return true;
  }
  bool number(double v) {
    lnxnum_t n[LNXQ_BUFLEN];
    uint32_t len = 0;
    // The length must lie between 1 and LNXQ_MAXLEN, the same range that reply_stream::number
    // accepts.
    if (lnxren(&v, sizeof v, n, &len) != 0 || len == 0 || len > LNXQ_MAXLEN) return false;
    // A failure between the length and the last byte leaves part of a number in the array, but the
    // returned lengths are set only in finish, which is then not reached.
    if (!byte(static_cast<uint8_t>(len))) return false;
    for (uint32_t i = 0; i < len; ++i)
      if (!byte(n[i])) return false;
    return true;
  }
  bool list(int32_t level, const k2dent *e, const uint8_t *present, int32_t n) {
    // A count above 255 would not fit the single byte used below level 5, so it is refused instead
    // of being cut.
    if (n < 0 || (level < 5 && n > 255)) return false;
    if (!(level < 5 ? byte(static_cast<uint8_t>(n)) : int32(n))) return false;
    for (int32_t i = 0; i < n; ++i) {
      // Without a presence array all entries count as set. An entry marked absent is not looked
      // at, so its contents do not matter.
      const bool set = present == nullptr || present[i] != 0;
      if (!byte(set ? 1 : 0)) return false;
      if (set && (!int32(e[i].k2dentval) || !byte(e[i].k2dentbyt) || !number(e[i].k2dentn1) ||
                  !number(e[i].k2dentn2)))
        return false;
    }
    return true;
  }
  bool finish() {
    // The returned lengths are stored last and only when both fit in 16 bits, so a reply that
    // failed on the way does not announce its partial contents.
    if (r_->k2rpco4r == nullptr || r_->k2rpco1r == nullptr || ni_ > UINT16_MAX ||
        nb_ > UINT16_MAX)
      return false;
    *r_->k2rpco4r = static_cast<uint16_t>(ni_);
    *r_->k2rpco1r = static_cast<uint16_t>(nb_);
    return true;
  }

 private:
  k2rpc *r_;
  int32_t ni_ = 0, nb_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Requests and replies.

extern "C" int32_t k2mlgi(k2rwa *area, const k2scn *stamp1, int32_t word, const k2scn *stamp2,
                          const k2nam *names, const char *text, uint32_t textl, const char *opt,
                          uint32_t optl) {
  request r(area, K2_OP_LOGIN);
  // k2ulgi reads these five integers and the four items below by position, so any change of order
  // has to be made in both.
  const int32_t v[5] = {stamp_word(stamp1, 0), stamp_word(stamp1, 1), word,
                        stamp_word(stamp2, 0), stamp_word(stamp2, 1)};
  r.ints(v, 5);
  const item items[4] = {name_item(names, 0), name_item(names, 1), text_item(text, textl),
                         text_item(opt, optl)};
  const int32_t written = r.text(items, 4);
  // Three integers for a stamp and one more word, one byte, and room for the two names: what
  // k2ulgo insists on.
  r.outputs(3, 1, K2_TEXT_OUT);
  return written;
}

// On an error no output is changed. The names point into the work area and last only until it is
// used again.
extern "C" int32_t k2ulgo(k2rwa *area, k2nam *names, uint8_t *byte, k2scn *stamp,
                          int32_t *third) {
  k2rpc &r = area->k2rwarpc;
  const int32_t e = named_reply(r, 3, names, byte);
  if (e != 0) return e;
  if (stamp != nullptr) *stamp = stamp_of(r.k2rpco4);
  if (third != nullptr) *third = r.k2rpco4[2];
  return 0;
}

extern "C" int32_t k2mbgi(k2rwa *area, const k2xid *xid, const k2scn *stamp, int32_t word) {
  request r(area, K2_OP_BEGIN);
  const xid_parts x = parts_of(xid);
  // The global length is left out, since xid_in derives it from the text or from the byte count.
  const int32_t v[5] = {static_cast<int32_t>(x.fmt), static_cast<int32_t>(x.bln),
                        stamp_word(stamp, 0), stamp_word(stamp, 1), word};
  r.ints(v, 5);
  const int32_t written = put_xid(r, x);
  r.outputs(3, 0, 0);
  return written;
}

// Answers 0 in every case. The stamp is replaced only when the first integer is K2_BEGIN_STAMPED,
// so the caller should set it beforehand to tell whether one came.
extern "C" int32_t k2ubgo(k2rwa *area, k2scn *stamp) {
  const k2rpc &r = area->k2rwarpc;
  if (ints_back(r) >= 3 && r.k2rpco4[0] == K2_BEGIN_STAMPED && stamp != nullptr)
    *stamp = stamp_of(r.k2rpco4 + 1);
  return 0;
}

extern "C" int32_t k2meni(k2rwa *area, int32_t word, const k2scn *stamp, const uint8_t *byte,
                          const char *text, uint32_t textl) {
  request r(area, K2_OP_END);
  const int32_t v[3] = {word, stamp_word(stamp, 0), stamp_word(stamp, 1)};
  r.ints(v, 3);
  int32_t written = 0;
  // With neither a byte nor text the text length stays 0, which k2ueni takes as no items at all.
  if (byte != nullptr || text != nullptr) {
    // The byte travels as an item of length 1 and a missing one as an empty item, so a byte with
    // the value 0 is still distinct from none.
    const item items[2] = {byte != nullptr ? item{reinterpret_cast<const char *>(byte), 1}
                                           : item{"", 0},
                           text_item(text, textl)};
    written = r.text(items, 2);
  }
  r.outputs(3, 0, 0);
  return written;
}

extern "C" int32_t k2ueno(k2rwa *area, int32_t *word, k2scn *stamp) {
  return word_stamp_reply(area, word, stamp);
}

extern "C" int32_t k2mrei(k2rwa *area, const k2xid *xid, int32_t word, const k2scn *stamp) {
  request r(area, K2_OP_RECOVER);
  const xid_parts x = parts_of(xid);
  // The word stands before the stamp here, while k2mbgi puts it after; k2urei and k2ubgi follow
  // their own order.
  const int32_t v[5] = {static_cast<int32_t>(x.fmt), static_cast<int32_t>(x.bln), word,
                        stamp_word(stamp, 0), stamp_word(stamp, 1)};
  r.ints(v, 5);
  const int32_t written = put_xid(r, x);
  r.outputs(3, 0, 0);
  return written;
}

extern "C" int32_t k2ureo(k2rwa *area, int32_t *word, k2scn *stamp) {
  return word_stamp_reply(area, word, stamp);
}

extern "C" int32_t k2mgsi(k2rwa *area, const k2xid *xid) {
  request r(area, K2_OP_STATUS);
  const xid_parts x = parts_of(xid);
  const int32_t v[2] = {static_cast<int32_t>(x.fmt), static_cast<int32_t>(x.bln)};
  r.ints(v, 2);
  const int32_t written = put_xid(r, x);
  r.outputs(2, 0, 0);
  return written;
}

extern "C" int32_t k2ugso(k2rwa *area, k2scn *stamp) { return stamp_reply(area, stamp); }

// Shares its operation code with k2mxasi and k2mxadi although the three layouts differ, so the
// code in the record does not say which reader fits.
extern "C" int32_t k2mexi(k2rwa *area, const int32_t words[3], const k2scn *stamp1,
                          const k2scn *stamp2) {
  request r(area, K2_OP_EXECUTE);
  // The first word goes in the record's own field and not among the integers; k2uexi takes it from
  // there.
  r.rec->k2rpccur = words[0];
  const int32_t v[6] = {words[1],
                        words[2],
                        stamp_word(stamp1, 0),
                        stamp_word(stamp1, 1),
                        stamp_word(stamp2, 0),
                        stamp_word(stamp2, 1)};
  r.ints(v, 6);
  r.outputs(2, 0, 0);
  return 0;
}

extern "C" int32_t k2uexo(k2rwa *area, k2scn *stamp) { return stamp_reply(area, stamp); }

extern "C" int32_t k2mxasi(k2rwa *area, int32_t word1, int32_t word2, const k2scn *stamp,
                           const k2xid *xid, int32_t extra, int32_t xword, const k2nam *names,
                           const char *text, uint32_t textl) {
  request r(area, K2_OP_EXECUTE);
  const xid_parts x = parts_of(xid);
  // Both part lengths are sent here, unlike in put_xid: the text is taken by the names, so the
  // identifier travels in the bytes whatever its format.
  const int32_t v[8] = {word1,
                        word2,
                        stamp_word(stamp, 0),
                        stamp_word(stamp, 1),
                        static_cast<int32_t>(x.fmt),
                        static_cast<int32_t>(x.gln),
                        static_cast<int32_t>(x.bln),
                        xword};
  // The optional word comes last, so leaving it out moves nothing else; k2uxasi sees from the
  // count whether it was sent.
  r.ints(v, extra != 0 ? 8 : 7);
  r.bytes(x.data, x.gln + x.bln);
  const item items[3] = {name_item(names, 0), name_item(names, 1), text_item(text, textl)};
  const int32_t written = r.text(items, 3);
  r.outputs(extra != 0 ? 5 : 4, 1, K2_TEXT_OUT);
  return written;
}

// extra must have the same meaning as in the request, because it decides whether four or five
// integers are required.
extern "C" int32_t k2uxaso(k2rwa *area, k2nam *names, uint8_t *byte, k2scn *stamp,
                           int32_t *word1, int32_t *word2, int32_t extra, int32_t *xword) {
  k2rpc &r = area->k2rwarpc;
  const int32_t e = named_reply(r, extra != 0 ? 5 : 4, names, byte);
  if (e != 0) return e;
  if (stamp != nullptr) *stamp = stamp_of(r.k2rpco4);
  if (word1 != nullptr) *word1 = r.k2rpco4[2];
  if (word2 != nullptr) *word2 = r.k2rpco4[3];
  // When the extra word was not asked for, the caller gets 1 and not an untouched variable.
  if (xword != nullptr) *xword = extra != 0 ? r.k2rpco4[4] : 1;
  return 0;
}

extern "C" int32_t k2mxadi(k2rwa *area, int32_t word1, int32_t word2, const k2scn *stamp,
                           int32_t extra, int32_t xword, const uint8_t *byte, const char *text,
                           uint32_t textl, const char *buffer, uint32_t bufferl) {
  request r(area, K2_OP_EXECUTE);
  const int32_t v[5] = {word1, word2, stamp_word(stamp, 0), stamp_word(stamp, 1), xword};
  // Four integers, or five with the optional word at the end; k2uxadi tells the two cases apart by
  // the count.
  r.ints(v, extra != 0 ? 5 : 4);
  const item items[3] = {
      byte != nullptr ? item{reinterpret_cast<const char *>(byte), 1} : item{"", 0},
      text_item(text, textl), text_item(buffer, bufferl)};
  const int32_t written = r.text(items, 3);
  r.outputs(extra != 0 ? 5 : 4, 1, K2_TEXT_OUT);
  return written;
}

extern "C" int32_t k2udcso(k2rwa *area, int32_t *word1, int32_t *word2) {
  const k2rpc &r = area->k2rwarpc;
  if (ints_back(r) < 2) return K2_E_FIT;
  if (word1 != nullptr) *word1 = r.k2rpco4[0];
  if (word2 != nullptr) *word2 = r.k2rpco4[1];
  return 0;
}

extern "C" int32_t k2mdii(k2rwd *area, uint32_t op, uint16_t value) {
  request r(area, op);
  r.rec->k2rpccur = value;
  // The single byte 1 is what k2udii demands before it accepts the request.
  const uint8_t one = 1;
  r.bytes(&one, 1);
  // Operation 0 is answered with lists of unknown length and gets the large rooms; the others
  // return two integers and one byte.
  if (op != 0)
    r.outputs(2, 1, 0);
  else
    r.outputs(K2_DESCRIBE_INTS, K2_DESCRIBE_BYTES, 0);
  return 0;
}

extern "C" int32_t k2udio(k2rwd *area, int32_t level, k2dfig *fig, k2dentf first, k2dentf second,
                          void *ctx) {
  const k2rpc &r = area->k2rwdrpc;
  // The operation code is still in the area from k2mdii, so the reply is read in the form that was
  // asked for.
  if (r.k2rpctyp != 0) {
    if (bytes_back(r) < 1 || r.k2rpco1[0] != 1 || ints_back(r) < 2) return K2_E_FIT;
    if (fig != nullptr) *fig = k2dfig{static_cast<double>(r.k2rpco4[0]), r.k2rpco4[1], 0, 0, 0};
    return 0;
  }
  // A dry run first, so that no callback sees a reply that proves bad.
  if (!describe_reply(r, level, nullptr, nullptr, nullptr, nullptr)) return K2_E_FIT;
  // The result needs no check, as the same bytes have just passed the dry run at the same level.
  describe_reply(r, level, fig, first, second, ctx);
  return 0;
}

extern "C" int32_t k2mdbgi(k2rwa *area, int32_t flag, uint32_t op, const int32_t *values,
                           int32_t count, int32_t base, int32_t word) {
  // A set flag sends only the given operation; without it the operation is 0 and the values go
  // along.
  request r(area, flag != 0 ? op : 0);
  if (flag == 0) {
    const int32_t n = values != nullptr ? std::clamp(count, 0, K2_DEBUG_MAX) : 0;
    int32_t less[K2_DEBUG_MAX];
    uint8_t clipped[K2_DEBUG_MAX];
    for (int32_t i = 0; i < n; ++i) {
      // The subtraction is done unsigned so that it wraps instead of overflowing. A value of 5
      // with base 10 goes out as -5, and k2udbgi adds the base to get 5 again.
      less[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i]) - static_cast<uint32_t>(base));
      // A second copy limited to a byte: 300 becomes 255 and -4 becomes 0.
      clipped[i] = static_cast<uint8_t>(std::clamp(values[i], 0, 255));
    }
    r.ints(less, n);
    r.bytes(clipped, static_cast<uint32_t>(n));
    // The base and the word ride in the text fields as two integers.
    char *t = static_cast<char *>(r.b.place(8));
    // Without room the text pointer stays null, and k2udbgi refuses such a request.
    if (t != nullptr) {
      memcpy(t, &base, 4);
      memcpy(t + 4, &word, 4);
      r.rec->k2rpcis = t;
      // These 8 bytes are raw integers and not quoted items, so they must not be read with
      // items_in.
      r.rec->k2rpcisl = 8;
    }
  }
  r.outputs(0, 1, K2_DEBUG_TEXT);
  return 0;
}

extern "C" int32_t k2udbgo(k2rwa *area, const char **text, uint32_t *textl, uint8_t *byte) {
  const k2rpc &r = area->k2rwarpc;
  const uint32_t len = text_back(r);
  // An empty text counts as a bad reply here, even if the byte came.
  if (len == 0 || bytes_back(r) == 0) return K2_E_FIT;
  // The text is not copied and has no terminator: it lies in the work area, and its length comes
  // separately.
  if (text != nullptr) *text = r.k2rpcos;
  if (textl != nullptr) *textl = len;
  if (byte != nullptr) *byte = r.k2rpco1[0];
  return 0;
}

// ---------------------------------------------------------------------------
// The server's halves.

extern "C" int32_t k2ulgi(k2rpc *rec, k2req *req) {
  // Cleared first, so fields that this request does not carry, and most fields after an error,
  // read as 0.
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 5);
  item it[4];
  if (v == nullptr || !items_in(rec, it, 4)) return K2_E_FIT;
  req->k2reqscn[0] = stamp_of(v);
  req->k2reqwrd[0] = v[2];
  req->k2reqscn[1] = stamp_of(v + 3);
  // The names and texts in the request point into the record's text array, which must stay in
  // place while the request is in use.
  req->k2reqnam = k2nam{it[0].p, it[0].n, it[1].p, it[1].n};
  req->k2reqtxt = it[2].p;
  req->k2reqtxl = it[2].n;
  req->k2reqopt = it[3].p;
  req->k2reqopl = it[3].n;
  return 0;
}

extern "C" int32_t k2ubgi(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 5);
  if (v == nullptr) return K2_E_FIT;
  req->k2reqscn[0] = stamp_of(v + 2);
  req->k2reqwrd[0] = v[4];
  // The identifier comes last; if it is refused, the stamp and word are already filled in but the
  // error holds for the whole request.
  return xid_in(rec, static_cast<uint32_t>(v[0]), v[1], &req->k2reqxid);
}

extern "C" int32_t k2ueni(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 3);
  if (v == nullptr) return K2_E_FIT;
  req->k2reqwrd[0] = v[0];
  req->k2reqscn[0] = stamp_of(v + 1);
  // A negative length also enters this branch, where items_in refuses it.
  if (rec->k2rpcisl != 0) {
    item it[2];
    if (!items_in(rec, it, 2) || it[0].n > 1) return K2_E_FIT;
    // As the item has at most one byte, its length serves directly as the mark that a byte came.
    req->k2reqhbt = it[0].n;
    req->k2reqbyt = it[0].n != 0 ? static_cast<uint8_t>(it[0].p[0]) : 0;
    req->k2reqtxt = it[1].p;
    req->k2reqtxl = it[1].n;
  }
  return 0;
}

extern "C" int32_t k2urei(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 5);
  if (v == nullptr) return K2_E_FIT;
  req->k2reqwrd[0] = v[2];
  req->k2reqscn[0] = stamp_of(v + 3);
  return xid_in(rec, static_cast<uint32_t>(v[0]), v[1], &req->k2reqxid);
}

extern "C" int32_t k2ugsi(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 2);
  if (v == nullptr) return K2_E_FIT;
  return xid_in(rec, static_cast<uint32_t>(v[0]), v[1], &req->k2reqxid);
}

extern "C" int32_t k2uexi(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 6);
  if (v == nullptr) return K2_E_FIT;
  req->k2reqcur = rec->k2rpccur;
  // The first word is given twice, here and in k2reqcur, so the three words can be read in the
  // order in which k2mexi got them.
  req->k2reqwrd[0] = rec->k2rpccur;
  req->k2reqwrd[1] = v[0];
  req->k2reqwrd[2] = v[1];
  req->k2reqscn[0] = stamp_of(v + 2);
  req->k2reqscn[1] = stamp_of(v + 4);
  return 0;
}

extern "C" int32_t k2uxasi(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 7);
  item it[3];
  if (v == nullptr || !items_in(rec, it, 3)) return K2_E_FIT;
  req->k2reqwrd[0] = v[0];
  req->k2reqwrd[1] = v[1];
  req->k2reqscn[0] = stamp_of(v + 2);
  const int32_t gln = v[5], bln = v[6];
  const int32_t nbytes = rec->k2rpci1 != nullptr ? rec->k2rpci1l : 0;
  // The byte count must match the two lengths exactly: 20 and 10 need 30 bytes, and 29 or 31 are
  // refused.
  if (gln < 0 || gln > K2_XID_PART || bln < 0 || bln > K2_XID_PART || nbytes != gln + bln)
    return K2_E_FIT;
  k2xid &x = req->k2reqxid;
  x.k2xidfmt = static_cast<uint32_t>(v[4]);
  x.k2xidgln = gln;
  x.k2xidbln = bln;
  if (nbytes != 0) memcpy(x.k2xiddat, rec->k2rpci1, static_cast<size_t>(nbytes));
  // The eighth integer is optional, and its presence alone sets k2reqext.
  if (rec->k2rpci4l >= 8) {
    req->k2reqext = 1;
    req->k2reqxwd = v[7];
  }
  req->k2reqnam = k2nam{it[0].p, it[0].n, it[1].p, it[1].n};
  req->k2reqtxt = it[2].p;
  req->k2reqtxl = it[2].n;
  return 0;
}

extern "C" int32_t k2uxadi(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  const int32_t *v = ints_in(rec, 4);
  item it[3];
  // The first item stands for the optional byte, so more than one byte in it makes the request
  // bad.
  if (v == nullptr || !items_in(rec, it, 3) || it[0].n > 1) return K2_E_FIT;
  req->k2reqwrd[0] = v[0];
  req->k2reqwrd[1] = v[1];
  req->k2reqscn[0] = stamp_of(v + 2);
  if (rec->k2rpci4l >= 5) {
    req->k2reqext = 1;
    req->k2reqxwd = v[4];
  }
  req->k2reqhbt = it[0].n;
  req->k2reqbyt = it[0].n != 0 ? static_cast<uint8_t>(it[0].p[0]) : 0;
  req->k2reqtxt = it[1].p;
  req->k2reqtxl = it[1].n;
  req->k2reqopt = it[2].p;
  req->k2reqopl = it[2].n;
  return 0;
}

extern "C" int32_t k2mlgo(k2rpc *rec, const k2nam *names, uint8_t byte, const k2scn *stamp,
                          int32_t third) {
  const int32_t v[3] = {stamp_word(stamp, 0), stamp_word(stamp, 1), third};
  const item items[2] = {name_item(names, 0), name_item(names, 1)};
  // Each step runs only if the one before succeeded. After an error some arrays may already be
  // filled, so the answer must be judged by the returned code.
  int32_t e = put_ints(rec, v, 3);
  if (e == 0) e = put_byte(rec, byte);
  if (e == 0) e = put_items(rec, items, 2);
  return e;
}

extern "C" int32_t k2mbgo(k2rpc *rec, const k2scn *stamp) {
  // The leading mark is what makes k2ubgo take the stamp.
  const int32_t v[3] = {K2_BEGIN_STAMPED, stamp_word(stamp, 0), stamp_word(stamp, 1)};
  return put_ints(rec, v, 3);
}

extern "C" int32_t k2meno(k2rpc *rec, int32_t word, const k2scn *stamp) {
  const int32_t v[3] = {word, stamp_word(stamp, 0), stamp_word(stamp, 1)};
  return put_ints(rec, v, 3);
}

extern "C" int32_t k2mreo(k2rpc *rec, int32_t word, const k2scn *stamp) {
  return k2meno(rec, word, stamp);
}

extern "C" int32_t k2mgso(k2rpc *rec, const k2scn *stamp) {
  const int32_t v[2] = {stamp_word(stamp, 0), stamp_word(stamp, 1)};
  return put_ints(rec, v, 2);
}

extern "C" int32_t k2mexo(k2rpc *rec, const k2scn *stamp) { return k2mgso(rec, stamp); }

extern "C" int32_t k2mxaso(k2rpc *rec, const k2nam *names, uint8_t byte, const k2scn *stamp,
                           int32_t word1, int32_t word2, int32_t extra, int32_t xword) {
  const int32_t v[5] = {stamp_word(stamp, 0), stamp_word(stamp, 1), word1, word2, xword};
  const item items[2] = {name_item(names, 0), name_item(names, 1)};
  // Five integers fit only if the request was made with the extra word too; otherwise just four
  // were prepared and put_ints refuses.
  int32_t e = put_ints(rec, v, extra != 0 ? 5 : 4);
  if (e == 0) e = put_byte(rec, byte);
  if (e == 0) e = put_items(rec, items, 2);
  return e;
}

extern "C" int32_t k2mdcso(k2rpc *rec, int32_t word1, int32_t word2) {
  const int32_t v[2] = {word1, word2};
  return put_ints(rec, v, 2);
}

extern "C" int32_t k2udii(k2rpc *rec, k2req *req) {
  memset(req, 0, sizeof *req);
  if (rec->k2rpci1 == nullptr || rec->k2rpci1l < 1 || rec->k2rpci1[0] != 1) return K2_E_FIT;
  req->k2reqcur = rec->k2rpccur;
  // Hands on the operation code, since this one reader serves each operation that k2mdii sends.
  req->k2reqwrd[0] = static_cast<int32_t>(rec->k2rpctyp);
  return 0;
}

extern "C" int32_t k2udbgi(k2rpc *rec, k2req *req, int32_t *values, int32_t *count) {
  memset(req, 0, sizeof *req);
  *count = 0;
  const int32_t n = rec->k2rpci4 != nullptr ? rec->k2rpci4l : 0;
  // The count is limited before anything is stored, so values needs room for K2_DEBUG_MAX integers
  // and no more.
  if (n < 0 || n > K2_DEBUG_MAX || rec->k2rpcis == nullptr || rec->k2rpcisl != 8) return K2_E_FIT;
  // The byte copies must match the integers in number; their contents are not used here.
  if (rec->k2rpci1l != n || (n != 0 && rec->k2rpci1 == nullptr)) return K2_E_FIT;
  int32_t base = 0, word = 0;
  memcpy(&base, rec->k2rpcis, 4);
  memcpy(&word, rec->k2rpcis + 4, 4);
  // Adds the base back unsigned, which undoes the subtraction in k2mdbgi even where that wrapped.
  for (int32_t i = 0; i < n; ++i)
    values[i] =
        static_cast<int32_t>(static_cast<uint32_t>(rec->k2rpci4[i]) + static_cast<uint32_t>(base));
  *count = n;
  req->k2reqwrd[0] = base;
  req->k2reqwrd[1] = word;
  return 0;
}

extern "C" int32_t k2mdio(k2rpc *rec, int32_t level, const int32_t figures[4], uint8_t flag,
                          const k2dent *first, const uint8_t *present1, int32_t n1,
                          const k2dent *second, const uint8_t *present2, int32_t n2) {
  reply_writer w(rec);
  // Writes the mark, four integers, the flag and the two lists in exactly the order in which
  // describe_reply reads them; level must be the same on both sides.
  bool ok = w.byte(1);
  for (int i = 0; ok && i < 4; ++i) ok = w.int32(figures[i]);
  ok = ok && w.byte(flag) && w.list(level, first, present1, n1) &&
       w.list(level, second, present2, n2) && w.finish();
  return ok ? 0 : K2_E_FIT;
}

extern "C" int32_t k2mdbgo(k2rpc *rec, const char *text, uint32_t textl, uint8_t byte) {
  // The text is measured before the byte is stored, so a text that is too long leaves the reply
  // untouched.
  if (rec->k2rpcos == nullptr || rec->k2rpcosr == nullptr || rec->k2rpcosl < 0 ||
      textl > static_cast<uint32_t>(rec->k2rpcosl) || textl > UINT16_MAX)
    return K2_E_FIT;
  const int32_t e = put_byte(rec, byte);
  if (e != 0) return e;
  // Copied as it is, without quotes or escapes, because k2udbgo hands the bytes on undecoded.
  if (textl != 0) memcpy(rec->k2rpcos, text, textl);
  *rec->k2rpcosr = static_cast<uint16_t>(textl);
  return 0;
}
