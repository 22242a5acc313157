// Conversion between the client's bound and defined variables and the
// simulated database's values.
#include <stdlib.h>
#include <string.h>

#include "cursorsim/cursorsim_internal.h"

namespace cursorsim {

namespace {

// Lengths other than 1, 2 and 8 are read as four bytes. The copies through memcpy allow an
// unaligned client address, and the signed types extend the sign: a single byte 0xFF gives -1.
int64_t read_integer(const uint8_t *addr, int32_t len) {
  switch (len) {
    case 1: {
      int8_t v;
      memcpy(&v, addr, 1);
      return v;
    }
    case 2: {
      int16_t v;
      memcpy(&v, addr, 2);
      return v;
    }
    case 8: {
      int64_t v;
      memcpy(&v, addr, 8);
      return v;
    }
    default: {
      int32_t v;
      memcpy(&v, addr, 4);
      return v;
    }
  }
}

// Uses the same widths as read_integer, including four bytes for other lengths, so a variable is
// written back as wide as it was read. The two must change together.
void write_integer(uint8_t *addr, int32_t len, int64_t value) {
  switch (len) {
    case 1: {
      int8_t v = static_cast<int8_t>(value);
      memcpy(addr, &v, 1);
      break;
    }
    case 2: {
      int16_t v = static_cast<int16_t>(value);
      memcpy(addr, &v, 2);
      break;
    }
    case 8:
      memcpy(addr, &value, 8);
      break;
    default: {
      int32_t v = static_cast<int32_t>(value);
      memcpy(addr, &v, 4);
      break;
    }
  }
}

int64_t integer_value(const dbsim::Value &v) {
  if (v.kind == dbsim::Kind::integer) return v.integer;
  // Takes the leading decimal digits: "12abc" gives 12, and a text without a number, or a null,
  // gives 0.
  return strtoll(v.as_text().c_str(), nullptr, 10);
}

// A text into a buffer of size bytes (terminator included); the bytes kept.
size_t write_text(uint8_t *buf, int32_t size, const std::string &text) {
  // With no room not even a terminator is written.
  if (size <= 0) return 0;
  // A size of 5 keeps "hell" of "hello" and then the terminator. The count returned lets
  // write_column notice the cut.
  size_t n =
      text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

dbsim::Value read_element(const uint8_t *addr, int32_t len, int32_t type) {
  switch (type) {
    case CDA_TYPE_INTEGER:
      return dbsim::Value::of_integer(read_integer(addr, len));
    case CDA_TYPE_COUNTED_RAW: {
      int32_t n;
      memcpy(&n, addr, 4);
      // A negative length word counts as an empty value.
      if (n < 0) n = 0;
      // The length word cannot reach past the variable: with len 10 and a word of 20, six bytes
      // are taken. A negative len states no maximum, and the word alone decides.
      if (len >= 4 && n > len - 4) n = len - 4;
      return dbsim::Value::of_raw(std::string(reinterpret_cast<const char *>(addr) + 4, n));
    }
    case kTypeVarraw: {
      uint16_t n;
      memcpy(&n, addr, 2);
      // The same limit for a 2-byte length: len 10 leaves at most eight bytes.
      if (len >= 2 && n > len - 2) n = static_cast<uint16_t>(len - 2);
      return dbsim::Value::of_raw(std::string(reinterpret_cast<const char *>(addr) + 2, n));
    }
    default: {
      // The text ends at the first NUL or after len bytes, so a full buffer needs no terminator;
      // with a negative len the terminator is required.
      size_t n = len < 0 ? strlen(reinterpret_cast<const char *>(addr))
                         : strnlen(reinterpret_cast<const char *>(addr), static_cast<size_t>(len));
      return dbsim::Value::of_text(std::string(reinterpret_cast<const char *>(addr), n));
    }
  }
}

}  // namespace

dbsim::Bind read_bind(const std::string &name, const BindSlot &slot) {
  dbsim::Bind b;
  b.name = name;
  if (slot.kind == BindSlot::array) {
    b.array = true;
    b.capacity = slot.maxsiz;
    // Zero means no limit to the database, which suits integers since they have no text length.
    b.max_length = slot.type == CDA_TYPE_INTEGER ? 0 : static_cast<size_t>(slot.len);
    // Without a current size the whole array is sent; a current size above maxsiz is cut down to
    // it.
    uint32_t n = slot.cursiz != nullptr ? *slot.cursiz : slot.maxsiz;
    if (n > slot.maxsiz) n = slot.maxsiz;
    for (uint32_t i = 0; i < n; ++i) {
      // Only -1 marks a null; with any other indicator the element is read.
      if (slot.ind != nullptr && slot.ind[i] == -1) {
        b.values.push_back(dbsim::Value::null_value());
      } else {
        b.values.push_back(
            read_element(slot.addr + static_cast<size_t>(i) * slot.len, slot.len, slot.type));
      }
    }
    return b;
  }
  // A negative len, which states no maximum, also becomes "no limit".
  b.max_length = slot.type == CDA_TYPE_INTEGER || slot.len < 0 ? 0 : static_cast<size_t>(slot.len);
  if (slot.ind != nullptr && *slot.ind == -1)
    b.values.push_back(dbsim::Value::null_value());
  else
    b.values.push_back(read_element(slot.addr, slot.len, slot.type));
  return b;
}

void write_bind(const dbsim::Bind &bind, const BindSlot &slot) {
  // A bind the statement did not assign leaves the client's variable, indicator and lengths
  // untouched.
  if (!bind.assigned) return;
  if (slot.kind == BindSlot::array) {
    uint32_t n = static_cast<uint32_t>(bind.values.size());
    // Elements beyond the client's array are dropped, and the current size handed back counts only
    // those written.
    if (n > slot.maxsiz) n = slot.maxsiz;
    for (uint32_t i = 0; i < n; ++i) {
      const dbsim::Value &v = bind.values[i];
      // Elements lie len bytes apart: with len 10, element 3 starts at offset 30.
      uint8_t *elem = slot.addr + static_cast<size_t>(i) * slot.len;
      size_t kept = 4;
      if (slot.type == CDA_TYPE_INTEGER)
        write_integer(elem, slot.len, integer_value(v));
      else
        kept = write_text(elem, slot.len, v.as_text());
      if (slot.alen != nullptr) slot.alen[i] = static_cast<uint16_t>(kept);
      // A null element is still written, as 0 or an empty text, so the indicator is what tells it
      // from a real value.
      if (slot.ind != nullptr) slot.ind[i] = v.is_null() ? -1 : 0;
      if (slot.rcode != nullptr) slot.rcode[i] = 0;
    }
    if (slot.cursiz != nullptr) *slot.cursiz = n;
    return;
  }
  // An assigned bind without values is treated as null. The conditional makes a copy, which the
  // reference keeps alive to the end of the function.
  const dbsim::Value &v = bind.values.empty() ? dbsim::Value{} : bind.values[0];
  if (slot.ind != nullptr) *slot.ind = v.is_null() ? -1 : 0;
  switch (slot.type) {
    case CDA_TYPE_INTEGER:
      write_integer(slot.addr, slot.len, integer_value(v));
      break;
    case CDA_TYPE_COUNTED_RAW: {
      if (slot.len < 0) {
        // A buffer of no stated maximum: its length word says its room,
        // and gets the value's whole length, more than the room when the
        // bytes were cut.
        uint32_t room;
        // Must be read before the next copy overwrites the same four bytes. With room for 100 and
        // a value of 250 bytes, the word becomes 250 and 100 bytes follow.
        memcpy(&room, slot.addr, 4);
        const uint32_t whole = static_cast<uint32_t>(v.bytes.size());
        memcpy(slot.addr, &whole, 4);
        memcpy(slot.addr + 4, v.bytes.data(), whole < room ? whole : room);
        break;
      }
      int32_t room = slot.len >= 4 ? slot.len - 4 : 0;
      // With a stated len the word gives the bytes actually stored: len 20 and a value of 30 bytes
      // store a word of 16 and 16 bytes.
      int32_t n =
          static_cast<int32_t>(v.bytes.size()) < room ? static_cast<int32_t>(v.bytes.size()) : room;
      memcpy(slot.addr, &n, 4);
      memcpy(slot.addr + 4, v.bytes.data(), static_cast<size_t>(n));
      break;
    }
    case kTypeVarraw: {
      // The 2-byte length is the value's whole length; the bytes are cut
      // to the room.
      const size_t room = slot.len >= 2 ? static_cast<size_t>(slot.len) - 2 : 0;
      // Capped at the most a 2-byte length can say. With len 12 and a value of 30 bytes, the word
      // is 30 and ten bytes follow.
      const uint16_t whole =
          static_cast<uint16_t>(v.bytes.size() < UINT16_MAX ? v.bytes.size() : UINT16_MAX);
      memcpy(slot.addr, &whole, 2);
      memcpy(slot.addr + 2, v.bytes.data(), whole < room ? whole : room);
      break;
    }
    default: {
      const size_t kept = write_text(slot.addr, slot.len, v.as_text());
      if (slot.alen != nullptr) *slot.alen = static_cast<uint16_t>(kept);
      break;
    }
  }
}

int write_column(const dbsim::Value &value, const DefineSlot &slot) {
  if (value.is_null()) {
    // Without an indicator the null cannot be reported, so the error is returned and the buffer is
    // left as it was.
    if (slot.ind == nullptr) return 1405;
    *slot.ind = -1;
    // Only a string define is emptied; other types keep their old bytes, and the indicator tells
    // the client to ignore them.
    if (slot.len > 0 && slot.type == CDA_TYPE_STRING) slot.buf[0] = '\0';
    if (slot.rlen != nullptr) *slot.rlen = 0;
    return 0;
  }
  if (slot.ind != nullptr) *slot.ind = 0;
  if (slot.type == CDA_TYPE_INTEGER) {
    write_integer(slot.buf, slot.len, integer_value(value));
    if (slot.rlen != nullptr) *slot.rlen = static_cast<uint16_t>(slot.len);
    return 0;
  }
  // Long raw gets the bytes unchanged; any other type gets text, in which a raw byte 0x41 arrives
  // as the two characters "41".
  std::string text = slot.type == CDA_TYPE_LONG_RAW ? value.bytes : value.as_text();
  size_t kept;
  if (slot.type == CDA_TYPE_LONG_RAW) {
    // No terminator is added here, so the whole buffer is usable: len 8 takes eight bytes, where a
    // text would keep seven.
    size_t room = slot.len > 0 ? static_cast<size_t>(slot.len) : 0;
    kept = text.size() < room ? text.size() : room;
    memcpy(slot.buf, text.data(), kept);
  } else {
    kept = write_text(slot.buf, slot.len, text);
  }
  if (slot.rlen != nullptr) *slot.rlen = static_cast<uint16_t>(kept);
  // The cut value has already been delivered and rlen holds the length kept, so the client can use
  // the data despite the 1406.
  if (kept < text.size()) {
    if (slot.rcode != nullptr) *slot.rcode = 1406;
    return 1406;
  }
  if (slot.rcode != nullptr) *slot.rcode = 0;
  return 0;
}

}  // namespace cursorsim
