// Format descriptors the pickler's tests build images and layouts in: a
// 32-bit little-endian server's (i386: 4-byte pointers and doubles aligned
// to 4, which the system's golden bytes were written in) and this
// machine's (x86_64: 8-byte pointers and doubles aligned to 8), each over
// the data-representation descriptor such a platform describes itself
// with.
#ifndef MORVEX_TESTS_OBJECTS_PICKLER_FORMATS_H
#define MORVEX_TESTS_OBJECTS_PICKLER_FORMATS_H

#include <stdint.h>

#include <array>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "objects/pickler/format/format_descriptors.h"

namespace picklertest {

using Fdo = std::array<uint8_t, KOPF_LEN>;

// A 32-bit little-endian IEEE platform's descriptor, byte for byte.
inline const std::vector<uint8_t> kI386Rep = {
    0x20, 0x08, 0xff, 0x03, 0x01, 0x00, 0x12, 0x34, 0x34, 0x34, 0x34,
    0x34, 0x38, 0x10, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32,
    0x10, 0x32, 0x54, 0x76, 0x00, 0x38, 0x10, 0x32, 0x54, 0x76};

// The same for this machine: pointers and doubles of 8 bytes, aligned to 8.
inline std::vector<uint8_t> native_rep() {
  std::vector<uint8_t> r = kI386Rep;
  r[9] = 0x78;   // pointer
  r[12] = 0x78;  // double
  return r;
}

inline Fdo make_fdo(const std::vector<uint8_t>& rep, uint16_t csid = 31, uint16_t ncsid = 2000) {
  Fdo f{};
  kopfinitrep(f.data(), rep.data(), csid, ncsid);
  return f;
}

// Bytes written as hexadecimal text ("00 0a ff"), and joined.
inline std::vector<uint8_t> hex(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint8_t> out;
  unsigned v = 0;
  while (in >> std::hex >> v) out.push_back(static_cast<uint8_t>(v));
  return out;
}
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Fdo i386_fdo() { return make_fdo(kI386Rep); }
inline Fdo native_fdo() { return make_fdo(native_rep()); }

}  // namespace picklertest

#endif  // MORVEX_TESTS_OBJECTS_PICKLER_FORMATS_H
