// The format engine (lsf3pd): copies a format's text into the caller's
// buffer character by character in the handle's character set and
// replaces each directive by the text of one argument of a typed argument
// list.
//
// A directive is "%", an optional argument index "(n)", flags among
// "-+ 0#" (each at most once; "0" overrides "-"), a width ("*" or digits),
// a precision ("." and "*" or digits), one ignored "h" or "l", and a
// conversion letter; an upper-case letter asks for upper-case output. The
// argument's type comes from the list. Formats come from message files:
// numbers are read from a private copy of the first 1000 bytes, so that a
// directive beyond it fails with its own error, and a "*" or a value whose
// argument lies beyond the list fails instead of reading past it.
#include <cctype>
#include <climits>
#include <cstring>

#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_handles.h"
#include "nls/text/counted_strings.h"
#include "nls/text/numeric_text.h"

const char lsf3pcodes[LSFC_COUNT + 1] = "()-+ *0#.hl%diuoxcsmfegp";

namespace {

constexpr uint32_t kCopySize = 1000;
constexpr uint32_t kMaxDigits = 32;  // the 16-bit bound stops the reading first

// The class an argument's entry is read into.
enum lsfclass {
  LSFK_SIGNED, LSFK_UNSIGNED, LSFK_S64, LSFK_U64, LSFK_CHAR, LSFK_REAL,
  LSFK_POINTER, LSFK_TEXT, LSFK_BUFFER, LSFK_FUNCTION, LSFK_NONE
};

// An argument read into its class.
struct lsfarg {
  lsfclass cls = LSFK_NONE;
  lwsfty type = 0;
  int64_t sv = 0;          // signed classes
  uint64_t uv = 0;         // unsigned classes, pointers, functions
  double dv = 0;           // reals
  uint8_t ch = 0;          // the character
  const uint8_t *text = nullptr;  // texts and buffers
  uint32_t bytelen = 0;    // text or buffer bytes (0xFFFF: up to the NUL)
  uint32_t displen = 0xFFFF;
};

bool lsfsizet64() { return sizeof(size_t) == 8; }

lsfarg lsfreadarg(const lwsfdent &e) {
  lsfarg a;
  a.type = e.typ_lwsfdent;
  const lwsfdvu &v = e.val_lwsfdent;
  switch (e.typ_lwsfdent) {
    case lwsftiva: case lwsftsb4: case lwsftswd: case lwsftsbg:
      a.cls = LSFK_SIGNED;
      a.sv = v.sb4;
      break;
    case lwsftsb1:
      a.cls = LSFK_SIGNED;
      a.sv = v.sb1;
      break;
    case lwsftsb2:
      a.cls = LSFK_SIGNED;
      a.sv = v.sb2;
      break;
    case lwsftub1:
      a.cls = LSFK_UNSIGNED;
      a.uv = v.ub1;
      break;
    case lwsftub2:
      a.cls = LSFK_UNSIGNED;
      a.uv = v.ub2;
      break;
    case lwsftub4: case lwsfteb4: case lwsftuwd: case lwsftewd: case lwsftubg:
      a.cls = LSFK_UNSIGNED;
      a.uv = v.ub4;
      break;
    case lwsfteb1:  // sign-extended, then taken as unsigned
      a.cls = LSFK_UNSIGNED;
      a.uv = static_cast<uint32_t>(static_cast<int32_t>(v.sb1));
      break;
    case lwsfteb2:
      a.cls = LSFK_UNSIGNED;
      a.uv = static_cast<uint32_t>(static_cast<int32_t>(v.sb2));
      break;
    case lwsftszt:
      // A size is as wide as the platform's; printed at its full width.
      a.cls = lsfsizet64() ? LSFK_U64 : LSFK_UNSIGNED;
      a.uv = v.szt;
      break;
    case lwsftsb8:
      a.cls = LSFK_S64;
      a.sv = v.sb8;
      break;
    case lwsftub8:
      a.cls = LSFK_U64;
      a.uv = v.ub8;
      break;
    case lwsftfva: case lwsftdbl:
      a.cls = LSFK_REAL;
      a.dv = v.dbl;
      break;
    case lwsftflt:
      a.cls = LSFK_REAL;
      a.dv = v.flt;
      break;
    case lwsfttxt:
      a.cls = LSFK_CHAR;
      a.ch = v.ub1;
      break;
    case lwsftdvo:
      a.cls = LSFK_POINTER;
      a.uv = reinterpret_cast<uintptr_t>(v.ptr);
      break;
    case lwsftfup:
      a.cls = LSFK_FUNCTION;
      a.uv = reinterpret_cast<uintptr_t>(v.fup);
      break;
    case lwsfttxp:
      a.cls = LSFK_TEXT;
      a.text = reinterpret_cast<const uint8_t *>(v.txt);
      a.bytelen = a.text != nullptr ? static_cast<uint32_t>(std::strlen(v.txt)) : 0;
      break;
    case lwsfttxl:
      a.cls = LSFK_TEXT;
      a.text = reinterpret_cast<const uint8_t *>(v.txt);
      a.bytelen = e.len_lwsfdent;
      break;
    case lwsfttdp:
      a.cls = LSFK_TEXT;
      a.text = reinterpret_cast<const uint8_t *>(v.txt);
      a.bytelen = a.text != nullptr ? static_cast<uint32_t>(std::strlen(v.txt)) : 0;
      a.displen = e.len_lwsfdent;
      break;
    case lwsftbfl:
      a.cls = LSFK_BUFFER;
      a.text = reinterpret_cast<const uint8_t *>(v.txt);
      a.bytelen = e.len_lwsfdent;
      break;
    default:
      a.cls = LSFK_NONE;
      break;
  }
  return a;
}

// Bytes of a wide character value.
uint32_t lsfwlen(lxwchar w) {
  if (w < 0x100u) return 1;
  if (w < 0x10000u) return 2;
  if (w < 0x1000000u) return 3;
  return 4;
}

struct engine {
  lsfctx *h;
  lsfoctx *oc;
  lxglo *glo;
  lsfout out;
  const char *format;
  lxstp fmt;                   // reading cursor on the caller's format
  uint32_t fmtlen;
  uint8_t copy[kCopySize];     // the private copy numbers are read from
  uint32_t copylen;
  const lwsfdent *ents;        // the list's elements, or null without a list
  uint32_t count;              // its arguments
  uint32_t counter;            // the running argument counter
  uint32_t total;              // bytes written
  lsfdir d;
  uint32_t local;              // argument numbers of a directive with an index
  bool stopped;                // a "*" argument's read recorded an error

  uint32_t pos() const {
    return static_cast<uint32_t>(fmt.lxstpcur.lxstpcon - reinterpret_cast<const uint8_t *>(format));
  }
  bool at_end() const { return pos() >= fmtlen; }
  lxwchar cur() { return lxmc2wx(&fmt, glo); }
  bool is(int code) { return !at_end() && cur() == out.codes[code]; }
  void next() { lxmfwdx(&fmt, glo); }
  bool digit(bool zero_ok) {
    if (at_end()) return false;
    const lxwchar w = cur();
    return w >= static_cast<lxwchar>(zero_ok ? '0' : '1') && w <= '9';
  }

  // Reads a decimal number from the copy at the format's position and
  // moves the format past the bytes it took: the status of lxt2ws.
  uint32_t number(int16_t *value) {
    const uint32_t p = pos();
    lxstp c;
    lxmcpen(copy + (p < copylen ? p : copylen), p < copylen ? copylen - p : 0, &c,
            &oc->hnd_lsfoctx, glo);
    glo->lxgloerr = 0;
    glo->lxglobrd = 0;
    *value = lxt2ws(&c, kMaxDigits, 0, glo);
    const uint32_t status = glo->lxgloerr;
    const uint32_t took = glo->lxglobrd;
    while (pos() < p + took && !at_end()) next();
    return status;
  }

  // The next argument number of the directive.
  uint32_t argno() { return d.index != 0 ? local++ : counter++; }

  // Records what a missing argument gives: -6, or -17 without a list.
  int32_t missing(uint32_t no) {
    if (ents == nullptr && count == 0) {
      lsforec(h, LSFXMIARG, 0, 0);
      return LSFEARGE;
    }
    if (d.index != 0) {
      const uint8_t idx = static_cast<uint8_t>(no);
      const uint32_t n = count;
      lsforec(h, LSFXBINDEX, 0, static_cast<int>(lwsftub1), &idx, static_cast<int>(lwsftub4),
              &n, 0);
    } else {
      lsforec(h, LSFXCOUNTARG, 0, static_cast<int>(lwsftiva), static_cast<int>(no),
              static_cast<int>(lwsftiva), static_cast<int>(count), 0);
    }
    return LSFEAIBG;
  }

  int32_t overflow(const char *fn) {
    const uint32_t t = total;
    lsforec(h, LSFXBUFOFLOW, 0, static_cast<int>(lwsfttxp), fn, static_cast<int>(lwsftubg), &t, 0);
    return LSFEBFOV;
  }

  // Copies the character at the format into the output under the room
  // rule of plain text.
  bool copychar() {
    const lxwchar w = cur();
    uint32_t need = lsfwlen(w);
    if ((oc->hnd_lsfoctx.lxhndflg & LXHND_SHIFT) != 0 && need < oc->hnd_lsfoctx.lxhndmax)
      need = oc->hnd_lsfoctx.lxhndmax;
    if (out.room < need) return false;
    const uint32_t wrote = lxmcpcx(&out.cur, &fmt, glo);
    if (wrote == 0) return false;
    out.room -= wrote;
    total += wrote;
    return true;
  }

  // The integer value of a "*" argument; *rc < 0 ends the call with that
  // code, and a read that recorded an error ends it with what was written.
  int32_t star(int32_t *rc) {
    const uint32_t no = argno();
    if (ents == nullptr || no == 0 || no > count) {
      *rc = missing(no);
      return 0;
    }
    const uint32_t before = lwemged(lsfstk(oc));
    bool failed = false;
    const int32_t v = lsf3dval(h, ents, no, &failed);
    if (lwemged(lsfstk(oc)) > before) stopped = true;
    return v;
  }

  int32_t directive();
  int32_t convert(uint8_t letter, const lsfarg &a);
  int32_t fail_type(const lsfarg &a, int32_t code) {
    lsforec(h, LSFXBTYPE, 0, static_cast<int>(lwsfttxp), lsfotptext(a.type),
            static_cast<int>(lwsfttxp), format, 0);
    return code;
  }
};

// The flag bit of a flag letter, or 0.
uint16_t lsfflag(engine &e) {
  static const struct {
    int code;
    uint16_t bit;
  } flags[] = {{LSFC_MINUS, LSFF_MINUS}, {LSFC_PLUS, LSFF_PLUS}, {LSFC_BLANK, LSFF_BLANK},
               {LSFC_ZERO, LSFF_ZERO}, {LSFC_HASH, LSFF_ALT}};
  for (const auto &f : flags) {
    if (e.is(f.code)) return f.bit;
  }
  return 0;
}

int32_t engine::directive() {
  d = lsfdir{};
  int16_t v = 0;
  // Argument index.
  if (is(LSFC_OPEN)) {
    next();
    const uint32_t status = number(&v);
    if (status != 0) {
      lsforec(h, LSFXPARGINDEX, 0, 0);
      return LSFEPAIX;
    }
    if (v < 1) {
      lsforec(h, LSFXIARGINDEX, 0, static_cast<int>(lwsftiva), static_cast<int>(v), 0);
      return LSFEPAIX;
    }
    if (!is(LSFC_CLOSE)) {
      lsforec(h, LSFXNOCPAREN, 0, 0);
      return LSFEMAIC;
    }
    next();
    d.index = static_cast<uint8_t>(v);
    local = d.index;
  }
  // Flags.
  for (uint16_t f = lsfflag(*this); f != 0; f = lsfflag(*this)) {
    if ((d.flags & f) != 0) {
      lsforec(h, LSFXDUPFLAG, 0, static_cast<int>(lwsfttxp), lsfofgtext(f), 0);
      return LSFEDPFF;
    }
    d.flags |= f;
    next();
  }
  if ((d.flags & LSFF_PLUS) != 0) d.flags &= static_cast<uint16_t>(~LSFF_BLANK);
  if ((d.flags & LSFF_ZERO) != 0) d.flags &= static_cast<uint16_t>(~LSFF_MINUS);
  // Width.
  if (is(LSFC_STAR)) {
    next();
    int32_t rc = 0;
    int32_t w = star(&rc);
    if (rc != 0 || stopped) return rc;
    if (w < 0) {
      // A negative width asks for left justification; zero padding still
      // wins over it, as it does over the flag.
      if ((d.flags & LSFF_ZERO) == 0) d.flags |= LSFF_MINUS;
      w = w == INT32_MIN ? INT32_MAX : -w;
    }
    d.width1 = static_cast<uint8_t>(w + 1);
  } else if (digit(false)) {
    if (number(&v) != 0) {
      lsforec(h, LSFXPFWIDTH, 0, 0);
      return LSFEPFW;
    }
    d.width1 = static_cast<uint8_t>(v + 1);
  }
  // Precision.
  if (is(LSFC_DOT)) {
    next();
    if (is(LSFC_STAR)) {
      next();
      int32_t rc = 0;
      const int32_t p = star(&rc);
      if (rc != 0 || stopped) return rc;
      if (p < 0) {
        lsforec(h, LSFXPPREC, 0, 0);
        return LSFEPPRE;
      }
      d.prec1 = static_cast<uint8_t>(p + 1);
    } else if (digit(true)) {
      const uint32_t status = number(&v);
      if (status == LXNT_E_RANGE) {
        // Read up to the digit that would overflow; that digit is then
        // taken as the conversion letter.
        v = 0;
      } else if (status != 0) {
        lsforec(h, LSFXPPREC, 0, 0);
        return LSFEPPRE;
      }
      d.prec1 = static_cast<uint8_t>(v + 1);
    } else {
      lsforec(h, LSFXPPREC, 0, 0);
      return LSFEPPRE;
    }
  }
  if (is(LSFC_H) || is(LSFC_L)) next();

  // The conversion letter, lowered when it is upper case.
  if (at_end()) {
    lsforec(h, LSFXFMTCODE, 0, static_cast<int>(lwsfttxp), " ", 0);
    return LSFEUNFC;
  }
  lxwchar w = cur();
  const lxhnd *hnd = &oc->hnd_lsfoctx;
  if (lsfwlen(w) == 1) {
    if (lxmuppx(&fmt, glo) != 0) {
      d.flags |= LSFF_UPPER;
      w = static_cast<lxwchar>(std::tolower(static_cast<int>(w)));
    }
  } else if (lxwuppx(w, hnd, glo) != 0) {
    d.flags |= LSFF_UPPER;
    w = lxwc2lx(w, hnd, glo);
  }
  int code = -1;
  for (int c = LSFC_D; c < LSFC_COUNT; c++) {
    if (w == out.codes[c]) code = c;
  }
  if (code < 0) {
    char letter[5] = {};
    const uint32_t n = lsfwlen(w);
    for (uint32_t i = 0; i < n; i++) letter[i] = static_cast<char>(w >> (8 * (n - 1 - i)));
    lsforec(h, LSFXFMTCODE, 0, static_cast<int>(lwsfttxp), letter, 0);
    return LSFEUNFC;
  }
  next();

  // The argument.
  const uint32_t no = argno();
  if (ents == nullptr || no == 0 || no > count) return missing(no);
  const lsfarg a = lsfreadarg(ents[no - 1]);
  if (a.cls == LSFK_NONE) return fail_type(a, LSFEUNTY);
  return convert(static_cast<uint8_t>(lsf3pcodes[code]), a);
}

int32_t engine::convert(uint8_t letter, const lsfarg &a) {
  uint32_t wrote = 0;
  int32_t rc = 0;
  const char *callee = "lsf3pd() when calling lsf3pcbg()";
  bool by_value_real = false;
  // The integer conversions of a value in any integer class.
  auto integer = [&](uint8_t base, bool pattern) {
    d.base = base;
    switch (a.cls) {
      case LSFK_SIGNED:
        if (pattern)
          return lsf3pcbg(&out, static_cast<uint32_t>(a.sv), false, 0, d, &wrote);
        return lsf3pcbg(&out, a.sv < 0 ? 0u - static_cast<uint64_t>(a.sv) : static_cast<uint64_t>(a.sv),
                        a.sv < 0, 0, d, &wrote);
      case LSFK_UNSIGNED:
        return lsf3pcbg(&out, a.uv, false, 0, d, &wrote);
      case LSFK_S64:
        return lsf3pcbg(&out, a.sv < 0 ? 0u - static_cast<uint64_t>(a.sv) : static_cast<uint64_t>(a.sv),
                        a.sv < 0, 2, d, &wrote);
      case LSFK_U64:
        return lsf3pcbg(&out, a.uv, false, 1, d, &wrote);
      case LSFK_CHAR:
        return lsf3pcbg(&out, a.ch, false, 0, d, &wrote);
      default:
        return fail_type(a, LSFEBTFC);
    }
  };
  // One byte, upper-cased by the ASCII rule for an upper-case letter.
  auto onebyte = [&](uint8_t b) {
    if ((d.flags & LSFF_UPPER) != 0 && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
    if (out.room < 1 || lxmpuc(&out.cur, b, glo) == 0) return overflow("lsf3pd()");
    out.room -= 1;
    total += 1;
    return 0;
  };
  auto address = [&]() { return slsfpdvoidp(&out, a.uv, d, &wrote); };
  auto real = [&](double v) {
    if (a.cls == LSFK_REAL) by_value_real = true;
    callee = "lsf3pd() when calling lsf3pcon()";
    return lsf3pcon(&out, v, d, letter, &wrote);
  };
  auto text = [&]() {
    callee = "lsf3pd() when calling lsf3pcst()";
    if (a.type != lwsfttxp && (a.bytelen == 0 || a.displen == 0)) return 0;
    return lsf3pcst(&out, a.text, a.bytelen, a.displen, d, &wrote);
  };
  auto dump = [&]() {
    callee = "lsf3pd() when calling lsf3pcme()";
    return lsf3pcme(&out, a.text, a.bytelen, d, &wrote);
  };
  const bool integral = a.cls == LSFK_SIGNED || a.cls == LSFK_UNSIGNED || a.cls == LSFK_S64 ||
                        a.cls == LSFK_U64 || a.cls == LSFK_CHAR;
  switch (letter) {
    case 'd': case 'i':
      rc = integer(10, false);
      break;
    case 'u':
      rc = integer(10, true);
      break;
    case 'o':
      rc = integer(8, true);
      break;
    case 'x':
      rc = integer(16, true);
      break;
    case 'c':
      if (a.cls == LSFK_CHAR) return onebyte(a.ch);
      if (!integral) return fail_type(a, LSFEBTFC);
      return onebyte(static_cast<uint8_t>(a.cls == LSFK_SIGNED || a.cls == LSFK_S64 ? a.sv : a.uv));
    case 's':
      switch (a.cls) {
        case LSFK_CHAR: return onebyte(a.ch);
        case LSFK_REAL: letter = 'g'; rc = real(a.dv); break;
        case LSFK_POINTER: case LSFK_FUNCTION: rc = address(); break;
        case LSFK_TEXT: rc = text(); break;
        case LSFK_BUFFER: rc = dump(); break;
        default: rc = integer(10, false); break;
      }
      break;
    case 'm':
      if (a.cls != LSFK_BUFFER) return fail_type(a, LSFEBTFC);
      rc = dump();
      break;
    case 'f': case 'e': case 'g':
      if (a.cls == LSFK_REAL) {
        rc = real(a.dv);
      } else if (a.cls == LSFK_POINTER && a.uv != 0) {
        double v = 0;
        std::memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(a.uv)), sizeof v);
        rc = real(v);
      } else {
        // A null pointer has no double to print.
        return fail_type(a, LSFEBTFC);
      }
      break;
    case 'p':
      if (a.cls == LSFK_POINTER || a.cls == LSFK_FUNCTION ||
          (a.cls == LSFK_TEXT && a.type != lwsfttxl)) {
        rc = slsfpdvoidp(&out, a.cls == LSFK_TEXT ? reinterpret_cast<uintptr_t>(a.text) : a.uv, d,
                         &wrote);
      } else if (a.cls == LSFK_BUFFER) {
        rc = slsfpdvoidp(&out, reinterpret_cast<uintptr_t>(a.text), d, &wrote);
      } else {
        return fail_type(a, LSFEBTFC);
      }
      break;
    default:
      return fail_type(a, LSFEBTFC);
  }
  total += wrote;
  if (rc == LSFEBFOV) {
    if (by_value_real) {
      lsforec(h, LSFXBUFOFLOW, 0, static_cast<int>(lwsfttxp), "lsf3pcon()",
              static_cast<int>(lwsftubg), &wrote, 0);
      return rc;
    }
    return overflow(callee);
  }
  if (rc == LSFEBVNP) {
    const uint32_t t = total;
    lsforec(h, LSFERR_INTERNAL, LSFIXARGNULL, static_cast<int>(lwsfttxp),
            "In lsf3pd(), failure occurs.", static_cast<int>(lwsfttxp),
            "lsf3pcme() failed due to NULL pointer.", static_cast<int>(lwsfttxp),
            "Number of bytes written: ", static_cast<int>(lwsftubg), &t, 0);
  }
  return rc;
}

}  // namespace

extern "C" int32_t lsf3pd(lsfctx *h, char *buf, int32_t size, const char *fmt, lsfdsc *dsc) {
  if (!lsfok(h) || fmt == nullptr || (buf == nullptr && size != 0)) return LSFEARGE;
  lsfoctx *oc = h->octx_lsfctx;
  lslmc *meta = lsfmeta(oc);
  lwemictx *stk = lsfstk(oc);
  const uint32_t depth = lwemged(stk);
  int32_t rc = 0;
  {
    lsfhold hold(oc);
    lxglo glo{};
    lsfnls(oc, &glo);
    engine eng{};
    engine *e = &eng;
    e->h = h;
    e->oc = oc;
    e->glo = &glo;
    e->format = fmt;

    // The conversion letters in the handle's character set.
    const lxhnd *hnd = &oc->hnd_lsfoctx;
    const bool ascii = lxhasc(hnd, &glo) != 0;
    uint8_t *codes = nullptr;
    if (ascii) {
      e->out.codes = reinterpret_cast<const uint8_t *>(lsf3pcodes);
    } else {
      const size_t csize = static_cast<size_t>(hnd->lxhndmax ? hnd->lxhndmax : 1) * LSFC_COUNT;
      const uint32_t before = lwemged(stk);
      codes = static_cast<uint8_t *>(lsfalloc(meta, csize + 1, __LINE__));
      if (codes == nullptr) {
        if (oc->recerr_lsfoctx != 0) {
          lsfolmmchk(meta, "lsf3pd()", lwemged(stk) - before, oc->fac_lsfoctx);
          if (lwemged(stk) > before) lwemmrk(stk);
        }
        lsfocdtm(h, depth);
        return LSFEIN03;
      }
      const uint8_t *us = lxhchtoid("US7ASCII", 8, &glo);
      const uint8_t *cs = lxdgetobj(hnd->lxhndchi, LXOT_CHARSET, &glo);
      const size_t n = us != nullptr && cs != nullptr
                           ? lxgcnv(codes, cs, csize, reinterpret_cast<const uint8_t *>(lsf3pcodes),
                                    us, LSFC_COUNT, &glo)
                           : 0;
      if (n < LSFC_COUNT) {
        lsforec(h, LSFXNLS, 0, 0);
        lsffree(meta, codes);
        lsfocdtm(h, depth);
        return LSFEIN03;
      }
      e->out.codes = codes;
    }
    oc->codes_lsfoctx = const_cast<uint8_t *>(e->out.codes);
    e->out.ascii = ascii;
    e->out.hnd = hnd;
    e->out.glo = &glo;
    e->out.room = size < 0 ? static_cast<int64_t>(INT_MAX) : size;
    if (size > 0) std::memset(buf, 0, static_cast<size_t>(size));
    lxmopen(buf, size < 0 ? UINT32_MAX : static_cast<uint32_t>(size), &e->out.cur, hnd, &glo,
            LXSTP_WRITE);
    const size_t flen = std::strlen(fmt);
    e->fmtlen = flen > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(flen);
    e->copylen = lxncop(e->copy, kCopySize, reinterpret_cast<const uint8_t *>(fmt),
                        e->fmtlen < kCopySize ? e->fmtlen : kCopySize, hnd, &glo);
    if (e->copylen > kCopySize) e->copylen = kCopySize;
    lxmcpen(fmt, e->fmtlen, &e->fmt, hnd, &glo);
    if (dsc != nullptr && dsc->dsc_lsfdsc != nullptr) {
      e->ents = dsc->dsc_lsfdsc->ele_lwsfdsc;
      e->count = lwsfdcnt(dsc->dsc_lsfdsc);
    }
    e->counter = 1;

    for (;;) {
      if (e->at_end()) {
        // Leave a shift-state text in single-byte mode.
        lxstp &c = e->out.cur;
        const uint32_t at = static_cast<uint32_t>(c.lxstpcur.lxstpvar - c.lxstpbeg.lxstpvar);
        if ((hnd->lxhndflg & LXHND_SHIFT) != 0 && c.lxstpsts == 1 && e->out.room > 0 &&
            at < c.lxstpsiz) {
          *c.lxstpcur.lxstpvar++ = hnd->lxhndshi;
          c.lxstpsts = 0;
          e->out.room -= 1;
          e->total += 1;
        }
        break;
      }
      if (!e->is(LSFC_PERCENT)) {
        if (!e->copychar()) {
          rc = e->overflow("lsf3pd()");
          break;
        }
        continue;
      }
      e->next();
      if (e->at_end()) {
        lsforec(h, LSFXFMTCODE, 0, static_cast<int>(lwsfttxp), " ", 0);
        rc = LSFEUNFC;
        break;
      }
      if (e->is(LSFC_PERCENT)) {
        if (!e->copychar()) {
          rc = e->overflow("lsf3pd()");
          break;
        }
        continue;
      }
      rc = e->directive();
      if (rc != 0 || e->stopped) break;
    }
    const uint32_t total = e->total;
    oc->codes_lsfoctx = nullptr;
    lsffree(meta, codes);
    if (rc >= 0) rc = static_cast<int32_t>(total);
  }
  lsfocdtm(h, depth);
  return rc;
}
