// The lexer of parameter text: characters from a string, a parameter file
// or an argument vector, and the tokens of the grammar (words, quoted
// strings, "=", "(", ")", "-" and the end).
//
// Outside single-byte mode characters are taken whole through a cursor on
// the bytes still to read, and the bytes of each character are copied into
// token texts as they stand.
#include <cstring>

#include "core/params/param_internal.h"
#include "core/params/param_tables.h"

namespace {

// Token codes.
enum : uint16_t {
  TK_END = 0, TK_FLAG = 259, TK_KEY = 260, TK_QUOTED = 261, TK_STRING = 262, TK_ID = 263,
  TK_EQ = 61, TK_MINUS = 45, TK_OPEN = 40, TK_CLOSE = 41
};

bool lrmpsingle(const lrmpstate *st) {
  return st->lang_lrmps == nullptr || (st->lang_lrmps->lxhndflg & LXHND_BYTEEXACT) != 0;
}

// Fills the read buffer of a file source; false at the end.
bool lrmpfill(lrmpstate *st) {
  if (st->count_lrmps != 0) return true;
  lemctx *lem = st->lem_lrmps;
  const uint32_t before = lempged(lem);
  const int32_t n = lfiprd(st->lfi_lrmps, st->fo_lrmps, st->buf_lrmps, LRMP_READBUF);
  if (n <= 0) {
    // What the file manager recorded does not stay on the stack.
    const uint32_t after = lempged(lem);
    if (after > before) lempdec(lem, after - before);
    if (n < -1 && st->err_lrmps == 0) {
      // A read failure (such as a line longer than the records) ends the
      // input with an error, not as if the file ended there.
      st->err_lrmps = LRMERR_INCLUDE;
      const char *name = st->file_lrmps != nullptr ? st->file_lrmps : "";
      lrmpert(st->ctx_lrmps, LRMERR_INCLUDE, name, std::strlen(name));
    }
    st->end_lrmps = 2;
    return false;
  }
  st->count_lrmps = static_cast<uint16_t>(n);
  st->pos_lrmps = 0;
  return true;
}

// Where the next character of the source lies: the region of bytes and its
// length, the reading position being st->pos_lrmps. False at the end of the
// input or for an unusable source (the end flag is set), or when an
// argument vector's join gave its blank (in *ch).
bool lrmpregion(lrmpstate *st, int consume, const char **region, uint32_t *len, lrmch *ch) {
  *ch = lrmch{0, "", 0};
  if (st->end_lrmps != 0) return false;
  switch (st->source_lrmps) {
    case LRMS_STRING:
      *region = st->text_lrmps;
      *len = st->count_lrmps;
      if (st->pos_lrmps >= *len) {
        st->end_lrmps = 2;
        return false;
      }
      return true;
    case LRMS_FILE:
      if (!lrmpfill(st)) return false;
      *region = st->buf_lrmps;
      *len = st->count_lrmps;
      return true;
    case LRMS_ARGV: {
      const char *arg = st->argv_lrmps[st->argi_lrmps];
      if (arg[st->pos_lrmps] == '\0' || st->pos_lrmps == UINT16_MAX) {
        if (st->argi_lrmps + 1 >= st->argc_lrmps) {
          st->end_lrmps = 2;
          return false;
        }
        // Arguments are joined by one blank.
        *ch = lrmch{' ', " ", 1};
        if (consume) {
          st->argi_lrmps++;
          st->pos_lrmps = 0;
        }
        return false;
      }
      *region = arg;
      *len = static_cast<uint32_t>(std::strlen(arg));
      return true;
    }
    default:
      st->end_lrmps = 1;
      return false;
  }
}

// Moves the reading position past n bytes; a file buffer read to its end
// is read again at the next access.
void lrmpadvance(lrmpstate *st, uint32_t n) {
  st->pos_lrmps = static_cast<uint16_t>(st->pos_lrmps + n);
  if (st->source_lrmps == LRMS_FILE && st->pos_lrmps >= st->count_lrmps) {
    st->pos_lrmps = 0;
    st->count_lrmps = 0;
  }
}

// The character at the reading position as the handle's mode reads it.
void lrmpgc(lrmpstate *st, int consume, lrmch *ch) {
  if (lrmpsingle(st)) {
    lrmpgcs(st, consume, ch);
  } else {
    lrmpgcm(st, consume, ch);
  }
}

}  // namespace

// The next character in single-byte mode: one byte. At the end of the
// input (or of an unusable source) the end flag is set, the result is 0
// and ch->n is 0.
uint32_t lrmpgcs(lrmpstate *st, int consume, lrmch *ch) {
  const char *region;
  uint32_t len;
  if (!lrmpregion(st, consume, &region, &len, ch)) return ch->c;
  const char *at = region + st->pos_lrmps;
  *ch = lrmch{static_cast<unsigned char>(*at), at, 1};
  if (consume) lrmpadvance(st, 1);
  return ch->c;
}

// The next character in multi-byte mode: a whole character of the
// handle's set through a cursor on the bytes still to read, its value the
// wide character (the bytes packed). A character the bytes at hand do not
// complete is taken one byte at a time.
uint32_t lrmpgcm(lrmpstate *st, int consume, lrmch *ch) {
  const char *region;
  uint32_t len;
  if (!lrmpregion(st, consume, &region, &len, ch)) return ch->c;
  const char *at = region + st->pos_lrmps;
  lxstp *cur = &st->cur_cursor_lrmps;
  lxmcpen(at, len - st->pos_lrmps, cur, st->lang_lrmps, &st->glo_lrmps);
  const uint32_t c = lxmc2wx(cur, &st->glo_lrmps);
  uint32_t n = lxmfwdx(cur, &st->glo_lrmps);
  if (n == 0 || n > len - st->pos_lrmps) n = 1;
  *ch = lrmch{n == 1 ? static_cast<unsigned char>(*at) : c, at, n};
  if (consume) lrmpadvance(st, n);
  return ch->c;
}

namespace {

bool atend(const lrmch &ch) { return ch.n == 0; }

bool isspace_(lrmpstate *st, const lrmch &ch) {
  if (atend(ch)) return false;
  return lxwspax(ch.c, st->lang_lrmps, &st->glo_lrmps) != 0;
}

bool isdigit_(lrmpstate *st, const lrmch &ch) {
  if (atend(ch)) return false;
  return lxwdigx(ch.c, st->lang_lrmps, &st->glo_lrmps) != 0;
}

// A growing text of the parse heap.
struct lrmtext {
  char *buf;
  uint32_t len;
  uint32_t size;
};

void lrmtfail(lrmpstate *st) {
  st->err_lrmps = LRMERR_NOMEM;
  lrmperr(st->ctx_lrmps, LRMERR_NOMEM, 0);
  lrmpraise(st);
}

void lrmtput(lrmpstate *st, lrmtext *t, const char *bytes, uint32_t n, int32_t line) {
  if (t->len + n + 1 > t->size) {
    const uint32_t size = t->size + 100 + n;
    auto *b = static_cast<char *>(lrmphalloc(st, size, "lrmplex.c", line));
    if (b == nullptr) lrmtfail(st);
    if (t->len != 0) std::memcpy(b, t->buf, t->len);
    lrmphfree(st, t->buf);
    t->buf = b;
    t->size = size;
  }
  std::memcpy(t->buf + t->len, bytes, n);
  t->len += n;
  t->buf[t->len] = '\0';
}

lrmptok *lrmpnewtok(lrmpstate *st) {
  auto *tok = static_cast<lrmptok *>(lrmphalloc(st, sizeof(lrmptok), "lrmplex.c", 119));
  if (tok == nullptr) lrmtfail(st);
  std::memset(tok, 0, sizeof *tok);
  return tok;
}

lrmptok *lrmpend(lrmpstate *st, lrmptok *tok) {
  tok->code_pz5tok = TK_END;
  tok->val_pz5tok = nullptr;
  lrmpstv(st, "", 0);
  return tok;
}

// An unclosed quote: 111 with the first characters (at most 10).
[[noreturn]] void lrmpunclosed(lrmpstate *st, lrmtext *t, lrmptok *tok) {
  size_t n = t->len < 10 ? t->len : 10;
  char first[11];
  std::memcpy(first, t->buf != nullptr ? t->buf : "", n);
  first[n] = '\0';
  st->err_lrmps = LRMERR_QUOTE;
  lrmperr(st->ctx_lrmps, LRMERR_QUOTE, static_cast<int>(lwsftszt), &n, static_cast<int>(lwsfttxp),
          first, 0);
  lrmphfree(st, t->buf);
  lrmphfree(st, tok);
  lrmpraise(st);
}

lrmptok *lrmpquoted(lrmpstate *st, lrmptok *tok, uint32_t quote) {
  lrmtext t{nullptr, 0, 0};
  lrmtput(st, &t, "", 0, 187);
  lrmch ch;
  for (;;) {
    lrmpgc(st, 1, &ch);
    if (atend(ch)) lrmpunclosed(st, &t, tok);
    if (ch.c == '\\') {
      lrmch next;
      lrmpgc(st, 0, &next);
      if (!atend(next) && (next.c == '"' || next.c == '\'')) {
        lrmpgc(st, 1, &next);
        lrmtput(st, &t, next.bytes, next.n, 274);
        continue;
      }
      if (!atend(next) && next.c == '\n') {
        lrmpgc(st, 1, &next);
        continue;
      }
    } else if (ch.c == quote) {
      lrmch next;
      lrmpgc(st, 0, &next);
      if (!atend(next) && next.c == quote) {
        lrmpgc(st, 1, &next);
        lrmtput(st, &t, next.bytes, next.n, 274);
        continue;
      }
      break;
    }
    lrmtput(st, &t, ch.bytes, ch.n, 274);
  }
  tok->code_pz5tok = TK_QUOTED;
  tok->val_pz5tok = t.buf;
  lrmpstv(st, t.buf, t.len);
  return tok;
}

bool escapable(uint32_t c) {
  return c == '#' || c == '(' || c == ')' || c == '"' || c == '\'' || c == '=' || c == ',' ||
         c == '-' || c == '\\';
}

lrmptok *lrmpword(lrmpstate *st, lrmptok *tok) {
  const bool file = st->source_lrmps == LRMS_FILE;
  lrmtext t{nullptr, 0, 0};
  lrmtput(st, &t, "", 0, 345);
  int depth = 0;
  bool inquote = false;
  bool atspace = false;
  lrmch ch;
  lrmpgc(st, 0, &ch);
  for (;;) {
    if (atend(ch)) {
      if (inquote) lrmpunclosed(st, &t, tok);
      break;
    }
    if (ch.c == '"') {
      inquote = !inquote;
      lrmtput(st, &t, ch.bytes, ch.n, 427);
      lrmpgc(st, 1, &ch);
      lrmpgc(st, 0, &ch);
      continue;
    }
    if (ch.c == '\\') {
      lrmpgc(st, 1, &ch);
      lrmch next;
      lrmpgc(st, 0, &next);
      if (atend(next)) {
        // A backslash at the very end: the word is dropped.
        lrmphfree(st, t.buf);
        return lrmpend(st, tok);
      }
      if (isspace_(st, next)) {
        while (isspace_(st, next)) {
          lrmpgc(st, 1, &next);
          lrmpgc(st, 0, &next);
        }
        ch = next;
        continue;
      }
      if (escapable(next.c)) {
        lrmpgc(st, 1, &next);
        lrmtput(st, &t, next.bytes, next.n, 444);
      } else {
        lrmtput(st, &t, "\\", 1, 444);
      }
      lrmpgc(st, 0, &ch);
      continue;
    }
    if (!inquote) {
      if (ch.c == '=' || (ch.c == ')' && depth == 0) || (file && ch.c == '#')) break;
      if (ch.c == ',' || isspace_(st, ch)) {
        atspace = isspace_(st, ch);
        lrmpgc(st, 1, &ch);
        break;
      }
      if (ch.c == '(') depth++;
      if (ch.c == ')') depth--;
    }
    lrmtput(st, &t, ch.bytes, ch.n, 559);
    lrmpgc(st, 1, &ch);
    lrmpgc(st, 0, &ch);
  }
  if (st->keyexp_lrmps == 0) {
    lrmch next;
    if (atspace) {
      lrmpgc(st, 0, &next);
      while (isspace_(st, next)) {
        lrmpgc(st, 1, &next);
        lrmpgc(st, 0, &next);
      }
    }
    lrmpgc(st, 0, &next);
    tok->code_pz5tok = !atend(next) && next.c == '=' ? TK_ID : TK_STRING;
    tok->val_pz5tok = t.buf;
    lrmpstv(st, t.buf, t.len);
    return tok;
  }
  // The name after "-".
  st->keyexp_lrmps = 0;
  lrmpctx *p = st->ctx_lrmps->pcxp_lrmctx;
  const lrmpd *pd = nullptr;
  st->err_lrmps = lrmckv(st->ctx_lrmps, t.buf, st->beh_lrmps, st->table_lrmps, &pd);
  if (pd == nullptr) {
    if (p->stop_lrmpctx != 0) st->stop_lrmps = 1;
    lrmphfree(st, t.buf);
    lrmphfree(st, tok);
    lrmpraise(st);
  }
  tok->code_pz5tok = pd->type_lrmpd == LRMT_BOOL ? TK_FLAG : TK_KEY;
  tok->val_pz5tok = t.buf;
  lrmpstv(st, t.buf, t.len);
  return tok;
}

lrmptok *lrmpnext(lrmpstate *st) {
  if (st->back_lrmps != nullptr) {
    lrmptok *tok = st->back_lrmps;
    st->back_lrmps = static_cast<lrmptok *>(tok->link_pz5tok);
    tok->link_pz5tok = nullptr;
    return tok;
  }
  lrmptok *tok = lrmpnewtok(st);
  lrmch ch;
  for (;;) {
    lrmpgc(st, 0, &ch);
    if (atend(ch)) return lrmpend(st, tok);
    // Separators; a "," with no token text before it is an error.
    while (!atend(ch) && (isspace_(st, ch) || ch.c == ',')) {
      if (ch.c == ',' && st->curlen_lrmps == 0) {
        st->err_lrmps = LRMERR_SYNTAX;
        uint32_t one = 1;
        lrmperr(st->ctx_lrmps, LRMERR_SYNFIRST, static_cast<int>(lwsftuwd), &one,
                static_cast<int>(lwsfttxp), ",", 0);
        lrmphfree(st, tok);
        lrmpraise(st);
      }
      lrmpgc(st, 1, &ch);
      lrmpgc(st, 0, &ch);
    }
    if (atend(ch)) return lrmpend(st, tok);
    if (ch.c == '#' && st->source_lrmps == LRMS_FILE) {
      while (!atend(ch) && ch.c != '\n') lrmpgc(st, 1, &ch);
      if (atend(ch)) return lrmpend(st, tok);
      continue;
    }
    break;
  }
  if (ch.c == '"' || ch.c == '\'') {
    lrmpgc(st, 1, &ch);
    return lrmpquoted(st, tok, ch.c);
  }
  const char *one = nullptr;
  switch (ch.c) {
    case '=': tok->code_pz5tok = TK_EQ; one = "="; break;
    case '(':
      tok->code_pz5tok = TK_OPEN;
      one = "(";
      if (st->depth_lrmps < UINT8_MAX) st->depth_lrmps++;
      break;
    case ')':
      tok->code_pz5tok = TK_CLOSE;
      one = ")";
      if (st->depth_lrmps > 0 && --st->depth_lrmps == 0) st->groups_lrmps++;
      break;
    case '-': {
      if (st->source_lrmps != LRMS_ARGV || st->ctx_lrmps->pcxp_lrmctx->cb_lrmpctx != nullptr)
        break;
      lrmpgc(st, 1, &ch);
      lrmch next;
      lrmpgc(st, 0, &next);
      if (isdigit_(st, next)) {
        // "-5": a word. Put the "-" back by starting the word with it.
        st->pos_lrmps = static_cast<uint16_t>(st->pos_lrmps - 1);
        return lrmpword(st, tok);
      }
      tok->code_pz5tok = TK_MINUS;
      st->keyexp_lrmps = 1;
      tok->val_pz5tok = nullptr;
      lrmpstv(st, "-", 1);
      return tok;
    }
    default:
      break;
  }
  if (one != nullptr) {
    lrmpgc(st, 1, &ch);
    tok->val_pz5tok = nullptr;
    lrmpstv(st, one, 1);
    return tok;
  }
  return lrmpword(st, tok);
}

}  // namespace

extern "C" void lrmpstv(lrmpstate *st, const char *text, size_t len) {
  std::memcpy(st->prev_lrmps, st->cur_lrmps, st->curlen_lrmps);
  st->prevlen_lrmps = st->curlen_lrmps;
  const size_t n = len < LRMP_TOKTEXT ? len : LRMP_TOKTEXT;
  std::memcpy(st->cur_lrmps, text, n);
  st->curlen_lrmps = static_cast<uint8_t>(n);
}

extern "C" pz5tok *lrmplex(void *state, int32_t req, pz5tok *tok) {
  auto *st = static_cast<lrmpstate *>(state);
  switch (req) {
    case PZ5REQ_NEXT:
      return lrmpnext(st);
    case PZ5REQ_BACK:
      if (tok != nullptr) {
        tok->link_pz5tok = st->back_lrmps;
        st->back_lrmps = tok;
      }
      return nullptr;
    case PZ5REQ_FREE:
      // The text stays: a value cell may hold it. The parse heap takes
      // every text back at the end of the parse.
      if (tok != nullptr) lrmphfree(st, tok);
      return nullptr;
    default:
      st->err_lrmps = LRMERR_INTERNAL;
      return nullptr;
  }
}
