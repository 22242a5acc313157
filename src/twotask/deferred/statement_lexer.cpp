// The statement lexer: one forward pass over the text, no allocation (the
// host form keeps a small memo of answers per thread, below).
//
// A single-byte character set is read byte by byte through its class and
// upper-case tables; any other set is stepped character by character with
// a multi-byte cursor. Both paths share the token rules and the phases:
// the reader below hides which one runs. Statement text is mostly ASCII even
// in a multi-byte set: where the set has no shift states and its class
// table makes an ASCII byte a whole character, the multi-byte path answers
// from that table as the cursor's services would (their answers for a
// one-byte character come from the same table), without walking the cursor.
#include "twotask/deferred/statement_lexer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "callif/heaps/heaps.h"
#include "datatypes/numbers/number_text.h"
#include "nls/boot/nls_builtin.h"
#include "nls/charsets/charset_object.h"
#include "nls/handles/language_environment.h"
#include "nls/text/cursor_internal.h"
#include "nls/text/string_cursor.h"
#include "twotask/host/upi_internal.h"

extern "C" const kpuktbe kpuktb[] = {
    {"SELECT", 6, KPUSCN_SELECT, 0},
    {"UPDATE", 6, KPUSCN_UPDATE, 0},
    {"DELETE", 6, KPUSCN_DELETE, 0},
    {"INSERT", 6, KPUSCN_INSERT, 0},
    {"CREATE", 6, KPUSCN_CREATE, KPUKTB_NOSCAN},
    {"DROP", 4, KPUSCN_DROP, KPUKTB_NOSCAN},
    {"ALTER", 5, KPUSCN_ALTER, KPUKTB_NOSCAN},
    {"BEGIN", 5, KPUSCN_BEGIN, KPUKTB_BLOCK},
    {"DECLARE", 7, KPUSCN_DECLARE, KPUKTB_BLOCK},
    {"EXPLAIN", 7, KPUSCN_EXPLAIN, KPUKTB_NOSCAN},
    {"RETURNING", 9, KPUSCN_RETURNING, 0},
    {"", 0, 0, 0},
};

namespace {

// Where the lexer stands in the text, on either path.
struct reader {
  bool single;             // the byte path
  const uint8_t *base;     // the text
  uint32_t len;            // its length in bytes
  // Byte path.
  uint32_t pos;
  const uint8_t *classtab; // class word per byte
  const uint8_t *upper;    // upper-case byte per byte
  // Multi-byte path.
  lxstp cur;
  lxglo *glo;
  bool ascii;              // ASCII characters may be read from the class table
  const uint8_t *cs;       // the set (for the ASCII shortcut)
  // Per ASCII character: the one byte the set names as its equivalent,
  // kNoEquivalent, or kUnknown until first asked (shared by the copies a
  // lookahead makes).
  uint16_t *equivalents;
};

constexpr uint16_t kUnknown = 0xFFFF;
constexpr uint16_t kNoEquivalent = 0x100;

// The predicates below run several times for every character of every
// statement a program parses: they are inlined.
[[gnu::always_inline]] inline uint32_t at(const reader &r) {
  return r.single ? r.pos : static_cast<uint32_t>(r.cur.lxstpcur.lxstpcon - r.base);
}

[[gnu::always_inline]] inline bool ended(const reader &r) { return at(r) >= r.len; }

uint16_t byte_class(const reader &r) { return lxmclass(r.classtab, r.base[r.pos]); }

// On the multi-byte path: the current character is one ASCII byte, which
// the cursor's services would classify, compare, upper-case and step over
// through the class table and the set as below.
[[gnu::always_inline]] inline bool ascii_at(const reader &r) {
  if (!r.ascii || ended(r)) return false;
  const uint8_t b = *r.cur.lxstpcur.lxstpcon;
  return b < 0x80 && (lxmclass(r.classtab, b) & LXCC_FOLLOW) == 0;
}

[[gnu::always_inline]] inline uint8_t current(const reader &r) { return *r.cur.lxstpcur.lxstpcon; }

// The one byte the set names as the equivalent of the ASCII character ch,
// or kNoEquivalent (a longer equivalent never equals a one-byte character).
uint16_t equivalent(const reader &r, char ch) {
  uint16_t &e = r.equivalents[static_cast<uint8_t>(ch) & 0x7F];
  if (e == kUnknown) {
    uint8_t bytes[kLxmCharMax];
    e = lxcss2m(r.cs, bytes, static_cast<uint8_t>(ch)) == 1 ? bytes[0] : kNoEquivalent;
  }
  return e;
}

void step(reader &r);

// is() on the multi-byte path, through the cursor's services.
bool is_by_cursor(const reader &r, char ch) {
  const uint32_t from = at(r);
  if (r.base[from] == static_cast<uint8_t>(ch) && !(r.cur.lxstpshf && r.cur.lxstpsts)) {
    reader n = r;
    step(n);
    if (at(n) - from == 1) return true;
  }
  return lxmctex(&r.cur, static_cast<uint8_t>(ch), r.glo) != 0;
}

// The current character equals the ASCII character ch: a one-byte
// character of that byte (outside a shift set's multi-byte mode), or a
// character the set names as its equivalent.
[[gnu::always_inline]] inline bool is(const reader &r, char ch) {
  if (ended(r)) return false;
  if (r.single) return r.base[r.pos] == static_cast<uint8_t>(ch);
  if (ascii_at(r)) {
    const uint8_t b = current(r);
    return b == static_cast<uint8_t>(ch) || equivalent(r, ch) == b;
  }
  return is_by_cursor(r, ch);
}

[[gnu::always_inline]] inline bool is_nul(const reader &r) { return !ended(r) && r.base[at(r)] == 0; }

[[gnu::always_inline]] inline bool is_space(const reader &r) {
  if (ended(r)) return false;
  if (r.single) return (byte_class(r) & LXCC_SPACE) != 0;
  if (ascii_at(r)) return (lxmclass(r.classtab, current(r)) & LXCC_SPACE) != 0;
  return lxmspax(&r.cur, r.glo) != 0;
}

[[gnu::always_inline]] inline bool is_digit(const reader &r) {
  if (ended(r)) return false;
  if (r.single) return (byte_class(r) & LXCC_DIGIT) != 0;
  if (ascii_at(r)) return (lxmclass(r.classtab, current(r)) & LXCC_DIGIT) != 0;
  return lxmdigx(&r.cur, r.glo) != 0;
}

// A letter that may start or continue a word: the vertical bar and the at
// sign never do, whatever a character set's classes say.
[[gnu::always_inline]] inline bool is_letter(const reader &r) {
  if (ended(r) || is(r, '|') || is(r, '@')) return false;
  if (r.single) return (byte_class(r) & LXCC_LETTER) != 0;
  if (ascii_at(r)) return (lxmclass(r.classtab, current(r)) & LXCC_LETTER) != 0;
  return lxmalpx(&r.cur, r.glo) != 0;
}

void step(reader &r) {
  if (ended(r)) return;
  if (r.single) {
    ++r.pos;
    return;
  }
  if (ascii_at(r)) {
    // A whole one-byte character in a set without shift states.
    ++r.cur.lxstpcur.lxstpcon;
    return;
  }
  lxmfwdx(&r.cur, r.glo);
}

// The character after the current one equals ch.
bool next_is(const reader &r, char ch) {
  reader n = r;
  step(n);
  return is(n, ch);
}

bool next_is_digit(const reader &r) {
  reader n = r;
  step(n);
  return is_digit(n);
}

// Moves forward to byte offset `to` (a character boundary on the text's
// ASCII characters).
void step_to(reader &r, uint32_t to) {
  while (at(r) < to && !ended(r)) step(r);
}

// Appends the current character (upper-cased when asked) to out, which
// holds *used of room bytes, and steps past it. False, with nothing
// appended, when it does not fit.
bool take(reader &r, uint8_t *out, uint32_t room, uint32_t *used, bool upper) {
  uint8_t bytes[kLxmCharMax];
  uint32_t n = 0;
  if (r.single) {
    bytes[0] = upper ? r.upper[r.base[r.pos]] : r.base[r.pos];
    n = 1;
  } else if (ascii_at(r)) {
    const uint8_t b = current(r);
    if (upper) {
      n = lxmasciiupper(r.cs, r.classtab, b, bytes);
    } else {
      bytes[0] = b;
      n = 1;
    }
  } else if (upper && lxmlowx(&r.cur, r.glo) != 0) {
    n = lxwcput(bytes, lxm2wux(&r.cur, r.glo));
  } else {
    const uint32_t from = at(r);
    reader after = r;
    step(after);
    n = at(after) - from;
    if (n > kLxmCharMax) n = kLxmCharMax;
    memcpy(bytes, r.base + from, n);
  }
  if (*used + n > room) return false;
  memcpy(out + *used, bytes, n);
  *used += n;
  step(r);
  return true;
}

// One token: its class and, for quoted identifiers, words and numbers, its
// text (and a number's value).
struct token {
  int32_t cls;
  uint8_t text[KPUSCN_QUOTED_MAX];
  uint32_t len;
  int32_t number;  // class 13: the value; else -1
};

// Skips blanks, NUL characters and comments; a "/*" or "--" at the last
// character is not a comment.
void skip_blanks(reader &r) {
  while (!ended(r)) {
    if (is_space(r) || is_nul(r)) {
      step(r);
    } else if (is(r, '/') && next_is(r, '*')) {
      step(r);
      step(r);
      while (!ended(r) && !(is(r, '*') && next_is(r, '/'))) step(r);
      step(r);
      step(r);
    } else if (is(r, '-') && next_is(r, '-')) {
      while (!ended(r) && !is(r, '\n')) step(r);
    } else {
      return;
    }
  }
}

// A quoted identifier, the reader on its opening quote.
int32_t quoted(reader &r, token *t) {
  step(r);
  t->cls = KPUSCN_T_QUOTED;
  for (;;) {
    if (ended(r)) return KPUSCN_E_NOQUOTE;
    if (is(r, '"')) {
      if (!next_is(r, '"')) break;
      step(r);  // a doubled quote stands for one
    }
    if (!take(r, t->text, KPUSCN_QUOTED_MAX, &t->len, false)) return KPUSCN_E_LONG;
  }
  step(r);
  return t->len == 0 ? KPUSCN_E_EMPTY : 0;
}

// A string literal, the reader on its opening quote.
int32_t literal(reader &r, token *t) {
  t->cls = KPUSCN_T_OTHER;
  step(r);
  for (;;) {
    if (ended(r)) return KPUSCN_E_LITERAL;
    if (is(r, '\'')) {
      if (!next_is(r, '\'')) break;
      step(r);
    }
    step(r);
  }
  step(r);
  return 0;
}

// A number; after a bind marker a whole number is class 13 with its value.
// Numbers in statement text always write their point as '.', whatever the
// territory's decimal character: the scanner reads them without a handle.
void number(reader &r, token *t, bool after_marker) {
  const uint32_t from = at(r);
  size_t n = lnxscn(r.base + from, r.len - from, nullptr);
  while (n > 0 && r.base[from + n - 1] == ' ') --n;
  if (n == 0) n = 1;
  bool point = false;
  int64_t value = 0;
  bool digits = true;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = r.base[from + i];
    if (b == '.') point = true;
    if (b < '0' || b > '9') {
      digits = false;
      continue;
    }
    if (digits && value <= INT32_MAX) value = value * 10 + (b - '0');
  }
  t->len = 0;
  const uint32_t keep = n < KPUSCN_QUOTED_MAX ? static_cast<uint32_t>(n) : KPUSCN_QUOTED_MAX;
  memcpy(t->text, r.base + from, keep);
  t->len = keep;
  step_to(r, from + static_cast<uint32_t>(n));
  if (after_marker && !point) {
    t->cls = KPUSCN_T_NUMBER;
    t->number = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  } else {
    t->cls = KPUSCN_T_OTHER;
  }
}

// The next token: 1 with *t filled, 0 at the end of the text, or an error
// (negated).
int32_t next_token(reader &r, token *t, bool after_marker) {
  skip_blanks(r);
  if (ended(r)) return 0;
  t->len = 0;
  t->number = -1;
  int32_t e = 0;
  if (is(r, '"')) {
    e = quoted(r, t);
  } else if (is(r, '\'')) {
    e = literal(r, t);
  } else if (is_digit(r) || (is(r, '.') && next_is_digit(r))) {
    number(r, t, after_marker);
  } else if (is_letter(r)) {
    t->cls = KPUSCN_T_WORD;
    while (is_letter(r) || is_digit(r) || is(r, '_') || is(r, '#') || is(r, '$')) {
      if (!take(r, t->text, KPUSCN_NAME_MAX, &t->len, true)) return -KPUSCN_E_LONG;
    }
  } else {
    t->cls = is(r, ':') || is(r, '&') ? KPUSCN_T_MARKER : KPUSCN_T_OTHER;
    step(r);
  }
  return e != 0 ? -e : 1;
}

bool word_is(const token &t, const char *w) {
  const size_t n = strlen(w);
  return t.cls == KPUSCN_T_WORD && t.len == n && memcmp(t.text, w, n) == 0;
}

// A token that names a placeholder or an indicator.
bool names(const token &t) {
  return t.cls == KPUSCN_T_QUOTED || t.cls == KPUSCN_T_WORD || t.cls == KPUSCN_T_NUMBER;
}

enum phase { P_KEYWORD = 1, P_SCAN, P_MARKER, P_NAME, P_INDMARKER, P_INTO };

// The placeholder waiting for its indicator.
struct pending {
  char name[KPUSCN_NAME_MAX + 1];
  int32_t len;
  int32_t number;
};

void report(kpuscncb cb, void *state, int32_t block, const pending &p, const token *ind) {
  if (ind == nullptr) {
    cb(block, p.name, p.len, p.number, nullptr, -1, -1, state);
  } else {
    cb(block, p.name, p.len, p.number, reinterpret_cast<const char *>(ind->text),
       static_cast<int32_t>(ind->len), ind->number, state);
  }
}

// A token seen while scanning: a bind marker starts a placeholder, INTO in
// a query skips its host variables, RETURN and RETURNING set the flag.
phase scanning(const token &t, bool select, uint32_t *flags) {
  if (t.cls == KPUSCN_T_MARKER) return P_MARKER;
  if (select && word_is(t, "INTO")) return P_INTO;
  if (flags != nullptr && (word_is(t, "RETURNING") || word_is(t, "RETURN")))
    *flags |= KPUSCN_RETURNING;
  return P_SCAN;
}

void open_reader(reader *r, const char *text, int32_t length, lxglo *glo, const lxhnd *lang,
                 uint16_t *equivalents, bool ascii) {
  memset(r, 0, sizeof *r);
  r->base = reinterpret_cast<const uint8_t *>(text);
  r->len = static_cast<uint32_t>(length);
  r->glo = glo;
  r->single = lang == nullptr || (lang->lxhndflg & LXHND_BYTEEXACT) != 0 || glo == nullptr;
  if (r->single) {
    // Without a globalization context the built-in ASCII set classifies.
    const uint8_t *cs = glo != nullptr ? lxmhcs(lang, glo) : lxbichar;
    r->classtab = lxmclasstab(lang, cs);
    uint32_t up = lang != nullptr ? lang->lxhndupr : 0;
    if (up == 0 || up + 256u > lxobjsize(cs)) up = LXCS_OFF_UPPER;
    r->upper = cs + up;
    return;
  }
  lxmcpen(text, r->len, &r->cur, lang, glo);
  r->ascii = ascii && r->cur.lxstpshf == 0;
  r->cs = lxmhcs(lang, glo);
  r->classtab = lxmclasstab(lang, r->cs);
  r->equivalents = equivalents;
  for (int i = 0; i < 128; ++i) equivalents[i] = kUnknown;
}

int32_t scan(const char *text, int32_t length, kpuscncb callback, void *state, int32_t *type,
             lxglo *glo, const lxhnd *lang, uint32_t *flags, bool ascii) {
  if (text == nullptr || length <= 0) return 0;
  reader r;
  uint16_t equivalents[128];
  open_reader(&r, text, length, glo, lang, equivalents, ascii);
  phase ph = P_KEYWORD;
  int32_t block = 0;
  bool select = false;
  pending p{};
  token t;
  for (;;) {
    const int32_t got = next_token(r, &t, ph == P_MARKER || ph == P_INDMARKER);
    if (got < 0) return -got;
    if (got == 0) break;
    switch (ph) {
      case P_KEYWORD:
        if (t.cls == KPUSCN_T_OTHER) break;
        ph = P_SCAN;
        if (t.cls != KPUSCN_T_WORD) break;
        {
          int32_t kind = 0;
          int32_t found = 0;
          for (const kpuktbe *k = kpuktb; k->kpuktblen != 0; ++k) {
            if (static_cast<uint32_t>(k->kpuktblen) == t.len &&
                memcmp(k->kpuktbkw, t.text, t.len) == 0) {
              found = k->kpuktbtyp;
              kind = k->kpuktbcls;
              break;
            }
          }
          if (type != nullptr) *type = found;
          if (found == KPUSCN_SELECT) select = true;
          if ((kind & KPUKTB_NOSCAN) != 0) return 0;
          block = (kind & KPUKTB_BLOCK) != 0 ? 1 : 0;
        }
        break;
      case P_SCAN:
        ph = scanning(t, select, flags);
        break;
      case P_MARKER:
        if (!names(t)) {
          ph = P_SCAN;
          break;
        }
        if (t.len > KPUSCN_NAME_MAX) return KPUSCN_E_LONG;
        memcpy(p.name, t.text, t.len);
        p.name[t.len] = '\0';
        p.len = static_cast<int32_t>(t.len);
        p.number = t.cls == KPUSCN_T_NUMBER ? t.number : -1;
        ph = P_NAME;
        break;
      case P_NAME:
        if (t.cls == KPUSCN_T_MARKER) {
          ph = P_INDMARKER;
          break;
        }
        report(callback, state, block, p, nullptr);
        ph = scanning(t, select, flags);
        break;
      case P_INDMARKER:
        if (names(t)) {
          if (t.len > KPUSCN_NAME_MAX) return KPUSCN_E_LONG;
          report(callback, state, block, p, &t);
        } else {
          report(callback, state, block, p, nullptr);
        }
        ph = P_SCAN;
        break;
      case P_INTO:
        if (word_is(t, "FROM")) ph = P_SCAN;
        break;
    }
  }
  if (ph == P_NAME || ph == P_INDMARKER) report(callback, state, block, p, nullptr);
  return 0;
}

}  // namespace

extern "C" int32_t kpuscn0(const char *text, int32_t length, kpuscncb callback, void *state,
                           int32_t *type, lxglo *glo, const lxhnd *lang, uint32_t *flags) {
  return scan(text, length, callback, state, type, glo, lang, flags, true);
}

int32_t kpuscn0_stepwise(const char *text, int32_t length, kpuscncb callback, void *state,
                         int32_t *type, lxglo *glo, const lxhnd *lang, uint32_t *flags) {
  return scan(text, length, callback, state, type, glo, lang, flags, false);
}

namespace {

// The host form's memo. A program parses the same few texts again and
// again (the gateway the same request block and package reset for every
// page), and lexing one costs a few hundred instructions a byte in a
// multi-byte set, so each thread keeps what the lexer answered for the last
// texts it lexed: the statement type and the placeholder reports, replayed
// to the caller's callback in their order. The answer depends on the text
// and, through the language handle, on the set (its object and index), its
// class and upper-case tables and the handle's flags; these are the key.
// Only whole answers are kept (no error, not too many reports); a thread
// keeps at most kMemoEntries texts of at most kMemoTextMax bytes.
constexpr size_t kMemoEntries = 8;
constexpr uint32_t kMemoTextMax = 16384;
constexpr uint32_t kMemoReportsMax = 512;

struct memo_report {
  int32_t block;
  int32_t namel;
  int32_t number;
  int32_t indl;    // the indicator's length, -1 without one
  int32_t indnum;
  bool has_ind;
  char name[KPUSCN_NAME_MAX + 1];  // terminated, as the lexer hands it over
  char ind[KPUSCN_NAME_MAX + 1];
};

struct memo_key {
  const uint8_t *cs;
  uint32_t ctp;
  uint32_t upr;
  uint32_t flg;
  uint16_t chi;
};

bool same_key(const memo_key &a, const memo_key &b) {
  return a.cs == b.cs && a.ctp == b.ctp && a.upr == b.upr && a.flg == b.flg && a.chi == b.chi;
}

struct memo {
  char *text;  // null: the entry holds nothing
  uint32_t textlen;
  memo_key key;
  bool typed;  // the lexer gave a statement type
  int32_t type;
  memo_report *reports;
  uint32_t nreports;
  uint32_t cap;
  uint64_t used;  // the table's clock at its last use
};

struct memo_table {
  memo entries[kMemoEntries];
  uint64_t clock;
  bool busy;  // a lex of this thread is running its callback
  ~memo_table() {
    for (memo &m : entries) {
      free(m.text);
      free(m.reports);
    }
  }
};

thread_local memo_table memos;

// The reports of a lex as they come, passed on to the caller's callback.
struct recording {
  memo *m;
  kpuscncb callback;
  void *state;
  bool whole;  // every report was kept
};

int32_t record(int32_t block, const char *name, int32_t namel, int32_t number, const char *ind,
               int32_t indl, int32_t indnum, void *state) {
  auto *rec = static_cast<recording *>(state);
  memo *m = rec->m;
  const bool fits = namel >= 0 && namel <= KPUSCN_NAME_MAX &&
                    (ind == nullptr || (indl >= 0 && indl <= KPUSCN_NAME_MAX));
  if (rec->whole && (!fits || m->nreports == kMemoReportsMax)) rec->whole = false;
  if (rec->whole && m->nreports == m->cap) {
    const uint32_t cap = m->cap == 0 ? 16 : m->cap * 2;
    auto *grown = static_cast<memo_report *>(realloc(m->reports, cap * sizeof(memo_report)));
    if (grown == nullptr) {
      rec->whole = false;
    } else {
      m->reports = grown;
      m->cap = cap;
    }
  }
  if (rec->whole) {
    memo_report &r = m->reports[m->nreports++];
    r.block = block;
    r.namel = namel;
    r.number = number;
    r.has_ind = ind != nullptr;
    r.indl = indl;
    r.indnum = indnum;
    memcpy(r.name, name, static_cast<size_t>(namel));
    r.name[namel] = '\0';
    if (ind != nullptr) {
      memcpy(r.ind, ind, static_cast<size_t>(indl));
      r.ind[indl] = '\0';
    }
  }
  return rec->callback(block, name, namel, number, ind, indl, indnum, rec->state);
}

// The entry that holds this text under this key, or null.
memo *memo_find(const char *text, uint32_t length, const memo_key &key) {
  for (memo &m : memos.entries) {
    if (m.text != nullptr && m.textlen == length && same_key(m.key, key) &&
        memcmp(m.text, text, length) == 0)
      return &m;
  }
  return nullptr;
}

// The entry a new text takes: an empty one, else the least recently used,
// emptied.
memo *memo_victim() {
  memo *v = &memos.entries[0];
  for (memo &m : memos.entries) {
    if (m.text == nullptr) {
      v = &m;
      break;
    }
    if (m.used < v->used) v = &m;
  }
  free(v->text);
  v->text = nullptr;
  v->nreports = 0;
  return v;
}

}  // namespace

int32_t kpuscn0_memo(const char *text, int32_t length, kpuscncb callback, void *state,
                     int32_t *type, lxglo *glo, const lxhnd *lang) {
  // Without a handle, for a text too long to keep, or inside a callback of
  // another lex of this thread, the lexer runs as it is.
  if (lang == nullptr || text == nullptr || length <= 0 ||
      static_cast<uint32_t>(length) > kMemoTextMax || memos.busy)
    return kpuscn0(text, length, callback, state, type, glo, lang, nullptr);
  const memo_key key{lxmhcs(lang, glo), lang->lxhndctp, lang->lxhndupr, lang->lxhndflg,
                     lang->lxhndchi};
  const uint32_t len = static_cast<uint32_t>(length);
  memos.busy = true;
  if (memo *m = memo_find(text, len, key)) {
    m->used = ++memos.clock;
    if (m->typed && type != nullptr) *type = m->type;
    for (uint32_t i = 0; i < m->nreports; ++i) {
      const memo_report &r = m->reports[i];
      callback(r.block, r.name, r.namel, r.number, r.has_ind ? r.ind : nullptr, r.indl, r.indnum,
               state);
    }
    memos.busy = false;
    return 0;
  }
  memo *m = memo_victim();
  recording rec{m, callback, state, true};
  // A value no statement type takes tells whether the lexer gave one.
  int32_t found = INT32_MIN;
  const int32_t e = kpuscn0(text, length, record, &rec, &found, glo, lang, nullptr);
  const bool typed = found != INT32_MIN;
  if (typed && type != nullptr) *type = found;
  if (e == 0 && rec.whole) {
    m->text = static_cast<char *>(malloc(len));
    if (m->text != nullptr) {
      memcpy(m->text, text, len);
      m->textlen = len;
      m->key = key;
      m->typed = typed;
      m->type = typed ? found : 0;
      m->used = ++memos.clock;
    }
  }
  if (m->text == nullptr) m->nreports = 0;
  memos.busy = false;
  return e;
}

extern "C" int32_t kpuscn(hstdef *hst, const char *text, int32_t length, kpuscncb callback,
                          void *state, int32_t *type) {
  hst = upi_host(hst);
  if (length == 0) return 0;
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  lxglo *glo = &ext->hx1osi.hxoclx.ttclxglo;
  lxhnd lang;
  kpummlck();
  const lxhnd *h = lxhcurrlangid(&lang, glo);
  kpummulk();
  return upi_store(hst, kpuscn0_memo(text, length, callback, state, type, glo, h));
}
