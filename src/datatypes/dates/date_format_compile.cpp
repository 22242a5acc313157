// Compiling a date format into its item string: for output every element is
// accepted; for input, elements that cannot be read back and combinations
// that contradict each other are refused. Also the language's default
// format, compiled again when the handle says it holds one.
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "datatypes/dates/date_format_internal.h"
#include "datatypes/dates/date_language.h"

namespace {

constexpr uint8_t kFillOn = LDXFM_FILL;

// In a multi-byte set, a multi-byte character outside quotes cannot be part
// of a format. A shift-state set's double-byte run starts with its
// shift-out byte; in other multi-byte sets every byte of such a character
// has its high bit set.
void refuse_multibyte(ldxx* ctx, const ldxfab& ab, const uint8_t* f, size_t n) {
  const lxhnd* h = ctx->ldxxenv;
  if (!h || h->lxhndmax <= 1) return;
  const bool shift = ldxf_shift_set(ctx);
  bool quoted = false;
  bool shifted = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = f[i];
    if (shift && b == h->lxhndshi) {
      shifted = false;
      continue;
    }
    if (shifted) continue;
    if ((shift && b == h->lxhndsho) || (!shift && b >= 0x80)) {
      if (!quoted) ldxerr(ctx, LDXE_UNKNOWN);
      shifted = shift;
      continue;
    }
    if (b == ab.quote) quoted = !quoted;
  }
}

// Writes one literal item of len bytes with its modifier.
void put_literal(ldxx* ctx, const uint8_t* text, size_t len, uint8_t modifier, uint8_t** output,
                 size_t* room) {
  if (*room < len + 2) ldxerr(ctx, LDXE_ROOM);
  uint8_t* o = *output;
  o[0] = static_cast<uint8_t>(LDXF_LITERAL + len);
  o[1] = modifier;
  memcpy(o + 2, text, len);
  *output += len + 2;
  *room -= len + 2;
}

void put_pair(ldxx* ctx, uint8_t code, uint8_t modifier, uint8_t** output, size_t* room) {
  if (*room < 2) ldxerr(ctx, LDXE_ROOM);
  (*output)[0] = code;
  (*output)[1] = modifier;
  *output += 2;
  *room -= 2;
}

// Collects a literal at the format's position: characters that are neither
// letters nor digits, and quoted runs without their quotes. Returns the
// bytes collected into buf (whose size is the format's largest length) and
// whether a quoted run was part of them; advances the format.
size_t collect_literal(ldxx* ctx, const ldxfab& ab, const uint8_t** format, size_t* length,
                       uint8_t* buf, size_t bufsize, bool* quoted) {
  const uint8_t* f = *format;
  const size_t n = *length;
  const bool shift = ldxf_shift_set(ctx);
  size_t got = 0;
  size_t i = 0;
  auto keep = [&](uint8_t b) {
    if (got < bufsize) buf[got] = b;
    ++got;
  };
  while (i < n) {
    const uint8_t b = f[i];
    if (b == ab.quote) {
      *quoted = true;
      ++i;
      // A double-byte run inside the quotes may hold the quote's byte.
      bool shifted = false;
      while (i < n && (shifted || f[i] != ab.quote)) {
        if (shift && f[i] == ctx->ldxxenv->lxhndsho) shifted = true;
        if (shift && f[i] == ctx->ldxxenv->lxhndshi) shifted = false;
        keep(f[i++]);
      }
      if (i < n) ++i;  // the closing quote
      continue;
    }
    if (ab.alnum(b)) break;
    keep(b);
    ++i;
  }
  *format = f + i;
  *length = n - i;
  return got;
}

// Counts the table entries from `first` that share its initial.
size_t same_initial(const ldxfdn* names, size_t first) {
  size_t count = 0;
  while (first + count < LDXF_NAMES && names[first + count].ldxfdnam[0] == names[first].ldxfdnam[0]) {
    ++count;
  }
  return count;
}

// The checks of an input format, in item order: each element once, no
// output-only element, then at most one element of each exclusive group.
void check_input(ldxx* ctx, const uint8_t* compiled) {
  bool seen[LDXF_CODES] = {};
  for (const uint8_t* p = compiled; p[0] != LDXF_END; p += ldxf_item_size(p)) {
    const uint8_t code = p[0];
    if (code >= LDXF_LITERAL || code == LDXF_FX) continue;
    if (seen[code]) ldxerr(ctx, LDXE_TWICE);
    seen[code] = true;
    if (ldxfcd[code].ldxfcerr == 0) ldxerr(ctx, LDXE_OUTPUT_ONLY);
  }
  for (const ldxpmx& group : ldxpmxa) {
    int count = 0;
    for (const uint8_t* c = group.ldxpmcod; *c; ++c) count += seen[*c] ? 1 : 0;
    if (count > 1) ldxerr(ctx, group.ldxpmerr);
  }
}

int32_t compile(ldxx* ctx, const uint8_t* format, size_t length, uint8_t* output, size_t size,
                bool input) {
  if (size > LDXF_MAX_COMPILED) size = LDXF_MAX_COMPILED;
  const int opened = ldxlxi(ctx);
  ctx->ldxxjus = kFillOn;
  refuse_multibyte(ctx, ldxf_alphabet(ctx), format, length);
  const uint8_t* f = format;
  size_t n = length;
  uint8_t* o = output;
  size_t room = size;
  while (ldxsnf(ctx, &f, &n, &o, &room) != LDXF_END) {
  }
  if (input) check_input(ctx, output);
  ldxlxt(ctx, opened);
  return static_cast<int32_t>(o - output);
}

}  // namespace

const uint8_t* ldxf_begin(ldxx* ctx, const uint8_t* format, int* opened) {
  *opened = ldxlxi(ctx);
  if (!ctx->ldxxenv) ldxerr(ctx, LDXE_NLS);
  if (format) return format;
  ldxrdf(ctx, ctx->ldxxgptr);
  return ctx->ldxxlxdf;
}

extern "C" {

const ldxfdn* ldxmfn(ldxx* ctx, const uint8_t* text, size_t length, const ldxfdn* first,
                     size_t count) {
  const ldxfab ab = ldxf_alphabet(ctx);
  const ldxfdn* best = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const ldxfdn& e = first[i];
    if (e.ldxfdlen > length || (best && e.ldxfdlen <= best->ldxfdlen)) continue;
    size_t k = 0;
    while (k < e.ldxfdlen && ab.to_upper(text[k]) == static_cast<uint8_t>(e.ldxfdnam[k])) ++k;
    if (k == e.ldxfdlen) best = &e;
  }
  return best;
}

int32_t ldxsnf(ldxx* ctx, const uint8_t** format, size_t* length, uint8_t** output,
               size_t* room) {
  const ldxfab ab = ldxf_alphabet(ctx);
  for (;;) {
    if (*length > 0 && **format == ab.bar) {
      ++*format;
      --*length;
    }
    if (*length == 0) {
      put_pair(ctx, LDXF_END, ctx->ldxxjus, output, room);
      return LDXF_END;
    }
    const uint8_t* f = *format;
    if (!ab.alnum(f[0])) {
      uint8_t text[LDXF_MAX_LITERAL + 1];
      bool quoted = false;
      const size_t got = collect_literal(ctx, ab, format, length, text, sizeof text, &quoted);
      if (got == 0) continue;  // an empty quoted text
      if (got > LDXF_MAX_LITERAL) ldxerr(ctx, LDXE_LITERAL);
      size_t blanks = 0;
      while (blanks < got && text[blanks] == ab.blank) ++blanks;
      if (blanks > 0) put_literal(ctx, text, blanks, LDXFL_BLANKS, output, room);
      if (blanks < got) {
        put_literal(ctx, text + blanks, got - blanks, quoted ? LDXFL_QUOTED : LDXFL_PUNCT, output,
                    room);
      }
      return LDXF_LITERAL;
    }
    if (ab.digit(f[0])) ldxerr(ctx, LDXE_UNKNOWN);
    const uint8_t first = ldxfdi[ab.letter_number(ab.to_upper(f[0]))];
    if (first == LDXF_NO_ENTRY) ldxerr(ctx, LDXE_UNKNOWN);
    const ldxfdn* e = ldxmfn(ctx, f, *length, ab.names + first, same_initial(ab.names, first));
    if (!e) ldxerr(ctx, LDXE_UNKNOWN);
    uint8_t modifier = ctx->ldxxjus;
    if (*length > 1 && ab.upper(f[0])) {
      uint8_t next = f[1];
      if (!ab.letter(next) && *length > 2) next = f[2];
      modifier |= ab.lower(next) ? LDXFM_CAPITAL : LDXFM_UPPER;
    }
    *format += e->ldxfdlen;
    *length -= e->ldxfdlen;
    if (e->ldxfdcod == LDXF_FM) {
      ctx->ldxxjus ^= kFillOn;
      continue;
    }
    if (!(ldxfcd[e->ldxfdcod].ldxfcflg & LDXFC_NAME)) {
      const ldxfdn* suffix = ldxmfn(ctx, *format, *length, ab.suffixes, LDXF_SUFFIXES);
      if (suffix) {
        modifier |= suffix->ldxfdcod;
        *format += suffix->ldxfdlen;
        *length -= suffix->ldxfdlen;
      }
    }
    put_pair(ctx, e->ldxfdcod, modifier, output, room);
    return e->ldxfdcod;
  }
}

int32_t ldxsto(ldxx* ctx, const uint8_t* format, size_t length, uint8_t* output, size_t size) {
  return compile(ctx, format, length, output, size, false);
}

int32_t ldxsti(ldxx* ctx, const uint8_t* format, size_t length, uint8_t* output, size_t size) {
  return compile(ctx, format, length, output, size, true);
}

void ldxrdf(ldxx* ctx, lxglo* area) {
  const lxhnd* h = ctx->ldxxenv;
  if (!h || !(h->lxhndflg & LXHND_DATEFMT)) return;
  ldx_compile_default(ctx, area, LDX_DEFAULT_FORMAT_REREAD);
}

}  // extern "C"
