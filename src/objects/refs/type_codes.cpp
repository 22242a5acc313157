// The SQL datatype of an object type code, and the conversion of a
// snapshot between the client's and the kernel's layouts.
#include <string.h>

#include "objects/refs/object_refs.h"

namespace {

// Type codes that map to themselves with no precision and no scale.
bool maps_to_itself(uint16_t tc) {
  // koktc2dty asks this before its own switch, so a code added here bypasses any case there.
  // KOTC_VARRAY stays 247 this way, whereas a named collection over a varray becomes KODTY_VARRAY.
  switch (tc) {
    case KOTC_CHAR:
    case KOTC_DATE:
    case KOTC_CHARACTER:
    case KOTC_VARCHAR2:
    case KOTC_CLOB:
    case KOTC_BLOB:
    case KOTC_BFILE:
    case KOTC_CFILE:
    case KOTC_VARRAY:
      return true;
    default:
      return false;
  }
}

// Decimal digits of a binary precision: 1 + p x log10(2), truncated.
uint8_t decimal_digits(uint32_t p) { return static_cast<uint8_t>(1 + p * 30103u / 100000u); }

// Assembles the value byte by byte, so the result does not depend on the host's byte order or on
// the alignment of p.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The fields of the two snapshot layouts: {client offset, kernel offset, width}.
struct SnapField {
  uint8_t client, kernel, width;
};
// Both conversions walk this one table, so they stay inverse to each other. Kernel bytes 6 and 7
// and client bytes 21 to 23 belong to no entry. A change in either layout has to keep offsets and
// widths in step here.
constexpr SnapField kSnapFields[] = {
    {0, 0, 4}, {4, 4, 2}, {6, 8, 2}, {8, 10, 2}, {10, 12, 4}, {14, 16, 4}, {18, 20, 2}, {20, 22, 1},
};

}  // namespace

extern "C" {

uint16_t koktc2dty(kgsmp* ctx, uint16_t tc, uint16_t colltc, uint8_t prec, int8_t scale, uint8_t* dprec,
                   uint8_t* bprec, int8_t* dscale) {
  (void)ctx;
  // 0 stays the result for a code without a mapping; koktc2sqlt relies on it to fall back to the
  // type code itself.
  uint16_t dty = 0;
  uint8_t d = 0, b = 0;
  int8_t s = KOTC_NOSCALE;
  if (maps_to_itself(tc)) {
    dty = tc;
  } else {
    switch (tc) {
      case KOTC_NUMBER:
        dty = KODTY_NUMBER;
        // Without a precision the scale goes out as given, KOTC_NOSCALE included. With one, a
        // missing scale means 0: precision 10 and KOTC_NOSCALE give 10 and 0.
        if (prec == 0) {
          s = scale;
        } else {
          d = prec;
          s = scale == KOTC_NOSCALE ? 0 : scale;
        }
        break;
      case KOTC_INTEGER:
      case KOTC_DECIMAL:
        dty = KODTY_NUMBER;
        // The declared precision is ignored: decimal precision stays 0, which koktc2sqlt turns
        // into 38.
        s = 0;
        break;
      case KOTC_PACKED:
        dty = KODTY_NUMBER;
        d = prec;
        s = scale == KOTC_NOSCALE ? 0 : scale;
        break;
      case KOTC_FLOAT:
        dty = KODTY_NUMBER;
        // Precision counts binary digits here: 0 becomes 126, and decimal_digits(126) is 1 + 37 =
        // 38. The scale remains KOTC_NOSCALE.
        b = prec != 0 ? prec : 126;
        d = decimal_digits(b);
        break;
      case KOTC_VARCHAR:
        dty = KOTC_CHAR;
        break;
      case KOTC_SIGNED16:
        dty = KODTY_NUMBER;
        // The same pairing decimal_digits gives: 63 binary digits make 1 + 18 = 19 decimal ones.
        d = 19;
        b = 63;
        break;
      case KOTC_SIGNED32:
        dty = KODTY_NUMBER;
        d = 38;
        b = 126;
        break;
      case KOTC_RAW:
        dty = KODTY_RAW;
        break;
      case KOTC_OBJECT:
        dty = KODTY_OBJOUT;
        break;
      case KOTC_REF:
        dty = KODTY_REFOUT;
        break;
      case KOTC_NAMEDCOLL:
        // Any other collection code, including 0 for none, leaves the result at 0.
        dty = colltc == KOTC_VARRAY || colltc == KOTC_OPAQUE ? KODTY_VARRAY
              : colltc == KOTC_TABLE                         ? KODTY_NTABLE
                                                             : 0;
        break;
      default:
        break;
    }
  }
  // Each output may be null when the caller has no use for it.
  if (dprec != nullptr) *dprec = d;
  if (bprec != nullptr) *bprec = b;
  if (dscale != nullptr) *dscale = s;
  return dty;
}

// Builds on koktc2dty but reports describe-style values: KODTY_REFOUT and KODTY_OBJOUT are turned
// back into KODTY_REF and KODTY_OBJECT, and an unmapped code is returned as it came.
uint16_t koktc2sqlt(kgsmp* ctx, uint16_t tc, uint8_t prec, int8_t scale, uint16_t len, uint8_t* oprec,
                    int8_t* oscale, uint16_t* olen) {
  uint8_t d = 0, b = 0;
  int8_t s = 0;
  uint16_t sqlt = KODTY_OBJECT;
  // A named collection is reported as KODTY_OBJECT without asking koktc2dty, which would need the
  // collection's own type code.
  if (tc != KOTC_NAMEDCOLL) {
    sqlt = koktc2dty(ctx, tc, 0, prec, scale, &d, &b, &s);
    if (sqlt == 0) sqlt = tc;
    else if (sqlt == KODTY_REFOUT) sqlt = KODTY_REF;
    else if (sqlt == KODTY_OBJOUT) sqlt = KODTY_OBJECT;
  }
  uint8_t p = 0;
  int8_t sc = 0;
  uint16_t l = len;
  // Switches on the type code, not on sqlt, because the numeric codes all share KODTY_NUMBER yet
  // differ in precision. They report length 22 and the caller's scale, not the mapped one; other
  // codes keep the caller's length with precision and scale 0.
  switch (tc) {
    case KOTC_NUMBER:
      p = d, sc = scale, l = 22;
      break;
    case KOTC_INTEGER:
    case KOTC_PACKED:
    case KOTC_DECIMAL:
      // Only KOTC_PACKED can bring a precision of its own; the other two arrive with 0 and get 38.
      p = d != 0 ? d : 38, sc = scale, l = 22;
      break;
    case KOTC_FLOAT:
    case KOTC_SIGNED16:
    case KOTC_SIGNED32:
      // These three report the binary precision: 63 for KOTC_SIGNED16, 126 for KOTC_SIGNED32 or a
      // float declared without one.
      p = b, sc = scale, l = 22;
      break;
    default:
      break;
  }
  if (oprec != nullptr) *oprec = p;
  if (oscale != nullptr) *oscale = sc;
  if (olen != nullptr) *olen = l;
  return sqlt;
}

// Client fields are packed, so 4-byte ones sit at offsets such as 10 and 14; memcpy reads them
// without needing alignment. Kernel bytes 6 and 7 are not written.
void koksnptokenv(const uint8_t client[KOSNP_CLIENT], uint8_t kernel[KOSNP_KERNEL]) {
  for (const SnapField& f : kSnapFields) {
    if (f.width == 4) {
      uint32_t v = 0;
      memcpy(&v, client + f.client, 4);
      put32(kernel + f.kernel, v);
    } else if (f.width == 2) {
      uint16_t v = 0;
      memcpy(&v, client + f.client, 2);
      put16(kernel + f.kernel, v);
    } else {
      kernel[f.kernel] = client[f.client];
    }
  }
}

void koksnpfromkenv(uint8_t client[KOSNP_CLIENT], const uint8_t kernel[KOSNP_KERNEL]) {
  for (const SnapField& f : kSnapFields) {
    if (f.width == 4) {
      const uint32_t v = get32(kernel + f.kernel);
      memcpy(client + f.client, &v, 4);
    } else if (f.width == 2) {
      const uint16_t v = get16(kernel + f.kernel);
      memcpy(client + f.client, &v, 2);
    } else {
      client[f.client] = kernel[f.kernel];
    }
  }
  // The single byte at offset 20 is the last field, so 21 to 23 are padding; zeroing them makes
  // equal snapshots equal byte for byte.
  memset(client + 21, 0, 3);
}

}  // extern "C"
