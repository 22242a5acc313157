// Filling the access and type descriptors of a bind or define.
#include "twotask/deferred/access_descriptors.h"

#include <string.h>

#include "core/utils/small_utils.h"

namespace {

// upisan turns this marker into null, and upiacp0 refuses any that still reaches it.
bool none(const void *p) { return p == UPI_NONE_ADDRESS; }

// Types whose length the caller does not give: they are descriptors of the
// handle interface, sized here. A result set is a statement handle's
// address, so it takes the width of one.
bool descriptor_length(int32_t type, int32_t *length) {
  // Type 155 returns true without touching the length, so the caller's value stands for it while
  // the other descriptor types overwrite theirs.
  switch (type) {
    case 104: *length = 16; return true;
    case 112: case 113: *length = 86; return true;
    case 114: case 115: *length = 530; return true;
    case 116: *length = static_cast<int32_t>(sizeof(void *)); return true;
    case 155: return true;
    default: return false;
  }
}

// Types that carry a precision and scale format.
bool takes_format(int32_t type) {
  switch (type) {
    case 2: case 7: case 91: case 152: case 153: case 154: case 172: return true;
    default: return false;
  }
}

// The longest array element of a type.
int32_t array_limit(int32_t type) {
  // Types 94 and 95 get 4 bytes more than the plain 4000, the same 4 that upisan adds for their
  // leading count.
  if (type == 9 || type == 15) return 4002;
  if (type == 94 || type == 95) return 4004;
  return 4000;
}

// The precision and scale of a format "digits.digits" (each with an
// optional sign and leading blanks).
int32_t read_format(const char *format, int32_t formatl, int32_t *precision, int32_t *scale) {
  // For "5.2", n is 1, the point is at index 1 and m is 1, so 1 + 1 + 1 equals the length and the
  // result is precision 5, scale 2. Anything after the scale is refused, and the outputs are
  // written only on success.
  const size_t len = static_cast<size_t>(formatl);
  intptr_t p = 0, s = 0;
  const size_t n = lmxb2w(format, len, &p, 10);
  if (n == 0) return UPIACP_E_PRECISION;
  if (n >= len || format[n] != '.') return UPIACP_E_FORMAT;
  const size_t m = lmxb2w(format + n + 1, len - n - 1, &s, 10);
  if (m == 0) return UPIACP_E_SCALE;
  if (n + 1 + m != len) return UPIACP_E_FORMAT;
  *precision = static_cast<int32_t>(p);
  *scale = static_cast<int32_t>(s);
  return 0;
}

}  // namespace

// Works in place on the caller's slots. Markers become null first, because the later steps test
// only for null.
extern "C" int32_t upisan(int32_t *state, void **value, int32_t *length, void *cal,
                          int32_t *type, void **ind, void **aln, void **rcp,
                          const char **format, int32_t *formatl) {
  if (value != nullptr && none(*value)) *value = nullptr;
  if (ind != nullptr && none(*ind)) *ind = nullptr;
  if (aln != nullptr && none(*aln)) *aln = nullptr;
  if (rcp != nullptr && none(*rcp)) *rcp = nullptr;
  if (format != nullptr) {
    if (none(*format)) *format = nullptr;
    if (formatl != nullptr) {
      if (*format == nullptr) *formatl = 0;
      else if (*formatl == -1) *formatl = static_cast<int32_t>(strlen(*format));
    }
  }
  if (value == nullptr || length == nullptr) return 0;
  // A null value settles the length here, so a -1 beside it never reaches the code that reads
  // through the value.
  if (*value == nullptr) *length = 0;
  if (*length == -1) {
    const int32_t t = type != nullptr ? *type : 0;
    if (cal != nullptr) return UPIACP_E_LENGTH;
    // The state picks the rule for a text of unknown length: 0 measures the string now, while 1
    // assumes 65535 bytes and turns the state to 0. Other states are refused.
    if (t == 1 || t == 5) {
      if (state == nullptr) {
        *length = 2001;
        *type = 5;
      } else if (*state == 0) {
        *length = static_cast<int32_t>(strlen(static_cast<const char *>(*value)));
        *type = 1;
      } else if (*state == 1) {
        *length = 65535;
        *type = 5;
        *state = 0;
      } else {
        return UPIACP_E_LENGTH;
      }
    } else if (t == 94 || t == 95) {
      uint32_t count = 0;
      // Copied bytewise because the value need not be aligned. A count of 10 gives a length of 14,
      // and the bound below keeps the sum within int32_t.
      memcpy(&count, *value, sizeof count);
      if (count > INT32_MAX - 4) return UPIACP_E_LENGTH;
      *length = static_cast<int32_t>(count) + 4;
    } else {
      return UPIACP_E_LENGTH;
    }
  }
  if (state != nullptr && *state == 1 && *length == 0) *state = 0;
  return 0;
}

extern "C" int32_t upiacp0(int32_t kind, void *value, int32_t length, int32_t type, void *ind,
                           void *aln, void *rcp, void *cal, uint32_t mal, const char *format,
                           int32_t formatl, oacdef *oac, uacdef *uac, uacmem *mem,
                           uint32_t *size) {
  *size = UAC_SIZE;
  // The size and the cleared oac are set even when a check below refuses the arguments.
  memset(oac, 0, sizeof *oac);
  if (none(value) || none(ind) || none(aln) || none(rcp) || none(format)) return UPIACP_E_ADDRESS;
  if (length < 0) return UPIACP_E_LENGTH;
  if ((mal != 0) != (cal != nullptr)) return UPIACP_E_ARRAY;
  if (kind == UPIACP_BIND_PIECE || kind == UPIACP_DEFINE_PIECE) {
    if (length == 0) return UPIACP_E_NOLENGTH;
  } else if (type != 112 && type != 113) {
    // Outside the piecewise kinds and types 112 and 113, a null value and a zero length each imply
    // the other. Type 11 then takes 16 whatever was passed.
    if (value == nullptr) length = 0;
    if (length == 0) value = nullptr;
    if (type == 11) length = 16;
  }
  uint16_t flags = 0;
  // A descriptor type: the value buffer holds the descriptor's address.
  if (descriptor_length(type, &length)) {
    aln = nullptr;
    flags |= UAC_POINTER;
  }
  if (ind != nullptr) flags |= UAC_IND;
  if (aln != nullptr) flags |= UAC_ALN;
  if (rcp != nullptr) flags |= UAC_RCP;
  if (kind == UPIACP_BIND_VALUE) flags |= UAC_SAME;
  if (cal != nullptr) flags |= UAC_ARRAY;
  // The two words of the handle interface stay as they are.
  const uint32_t kpu = uac->uackpu, kpc = uac->uackpc;
  // From here on a refusal leaves uac and mem changed, so a caller that must keep its earlier
  // description passes copies, as kpusvar does.
  memset(uac, 0, sizeof *uac);
  uac->uackpu = kpu;
  uac->uackpc = kpc;
  mem->uacbfp = value;
  mem->uacind = ind;
  mem->uacaln = aln;
  mem->uacrcp = rcp;
  mem->uaccal = cal;
  uac->uacmal = mal;
  oac->oacmal = mal;
  uac->uacflg = flags;
  // A descriptor type's flag word lies past the table's 256 entries: its
  // low byte holds every bit that decides the size.
  *size = uacsiz(flags);
  if ((flags & UAC_ARRAY) != 0) {
    if (kind == UPIACP_DEFINE || kind == UPIACP_DEFINE_PIECE) return UPIACP_E_DEFARRAY;
    // The limit applies to one element, since length is the element's size and mal is kept apart.
    if (length > array_limit(type)) return UPIACP_E_LENGTH;
    if (kind == UPIACP_BIND_VALUE) return UPIACP_E_VALARRAY;
  }
  uac->uacbfl = static_cast<uint32_t>(length);
  oac->oacmxl = static_cast<uint32_t>(length);
  // These replacements come before the next test, so a type 8 without an actual-length address
  // also gets UAC_FIXCHR.
  if (type == 24) type = 23;
  if (type == 8) type = 1;
  if (type == 1 && aln == nullptr) uac->uacflg |= UAC_FIXCHR;
  if (takes_format(type)) {
    int32_t precision = 0, scale = 0;
    // Only type 2 may come without a format; it then keeps precision and scale 0.
    if (format == nullptr) {
      if (type != 2) return UPIACP_E_FORMAT;
    } else {
      const int32_t e = read_format(format, formatl, &precision, &scale);
      if (e != 0) return e;
      // Precision 5 needs 3 bytes for type 7 and 6 for type 91; a length of 0 skips the check.
      if (type == 7 && length != 0 && length != precision / 2 + 1) return UPIACP_E_PRECISION;
      if (type == 91 && length != 0 && length != precision + 1) return UPIACP_E_PRECISION;
      // Rounding an even precision up must follow the length checks: type 91 with precision 4 is
      // checked against 5 bytes, and would wrongly need 6 afterwards.
      if ((type == 7 || type == 91) && precision % 2 == 0) ++precision;
    }
    oac->oacpre = static_cast<uint8_t>(precision);
    // Holds precision minus scale, using the rounded precision: type 7 with "4.2" stores precision
    // 5 and 3 here.
    oac->oacscl = static_cast<int8_t>(precision - scale);
  }
  uac->uacdty = static_cast<uint8_t>(type);
  oac->oacdty = static_cast<uint8_t>(type);
  oac->oacflg = static_cast<uint8_t>(uac->uacflg & 0xFF);
  return 0;
}

extern "C" int32_t upiacp(int32_t kind, void *value, int32_t length, int32_t type, void *ind,
                          void *aln, void *rcp, void *cal, uint32_t mal, const char *format,
                          int32_t formatl, oacdef *oac, uacdef *uac, uacmem *mem,
                          uint32_t *size) {
  // upisan may change the kind through this copy. A bind by reference of type 1 with length -1
  // goes on as kind 0, type 5, length 65535.
  int32_t state = kind;
  const int32_t e = upisan(&state, &value, &length, cal, &type, &ind, &aln, &rcp, &format,
                           &formatl);
  if (e != 0) return e;
  return upiacp0(state, value, length, type, ind, aln, rcp, cal, mal, format, formatl, oac, uac,
                 mem, size);
}
