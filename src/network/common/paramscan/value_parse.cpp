// Parsing entry texts into keys and typed values. The text has had its
// blanks outside quotes removed already, so it is one run of tokens,
// parentheses, commas and "=".
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/paramscan/param_scan_internal.h"

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// Characters that end an unquoted token unless a backslash precedes them.
bool ends_token(char c) {
  return is_quote(c) || c == '(' || c == ')' || c == ',' || c == '=' || c == '#';
}

// What may follow TRUE or FALSE for it to be a boolean.
bool ends_boolean(char c) { return c == '\0' || c == '(' || c == ')' || c == '\\'; }

// A text token (nlpustr): a quoted run, quotes included, or an unquoted run.
nlpuval *nlpustr(const char **pos, bool *nomem) {
  const char *start = *pos;
  const char *p = start;
  // A quoted run ends at the next quote of the same kind that has no backslash before it, so the
  // other kind of quote is plain text inside.
  if (is_quote(*p)) {
    const char quote = *p++;
    while (*p != '\0' && !(*p == quote && p[-1] != '\\')) p++;
    if (*p == '\0') return nullptr;  // the closing quote is missing
    p++;
  } else {
    if (*p == '(' || *p == ')' || *p == ',' || *p == '=') return nullptr;
    for (; *p != '\0'; p++) {
      // A backslash makes the next character part of the token and is kept in the text: a\,b is
      // one token of four characters.
      if (!ends_token(*p) || (p > start && p[-1] == '\\')) continue;
      if (is_quote(*p)) return nullptr;  // a quote inside an unquoted token
      break;
    }
    // Catches an empty text and one that starts with "#", which stops the loop at its first
    // character.
    if (p == start) return nullptr;
  }
  const size_t len = static_cast<size_t>(p - start);
  nlpuval *v = nlpunewval(NLPU_TEXT);
  char *text = v != nullptr ? static_cast<char *>(slalloc(len + 1)) : nullptr;
  if (text == nullptr) {
    // Handles both failed allocations: v is null or has no text attached yet, so free is enough.
    free(v);
    *nomem = true;
    return nullptr;
  }
  memcpy(text, start, len);
  text[len] = '\0';
  v->head_nlpuval.text = text;
  v->len_nlpuval = static_cast<int32_t>(len);
  *pos = p;
  return v;
}

// The elements of a list (nlpulval) chained onto list, up to ")", "=" or
// the end of the text, where *pos is left. False when an element fails.
bool nlpulval(const char **pos, nlpuval *list, int32_t depth, bool *nomem) {
  const char *p = *pos;
  nlpucel **tail = &list->head_nlpuval.cells;
  for (;;) {
    // One comma is skipped on each turn, before the test for the end. So (a,) is a list of one
    // element, while (a,,b) fails because the second comma cannot start a value.
    if (*p == ',') p++;
    if (*p == ')' || *p == '=' || *p == '\0') break;
    nlpuval *v = nlpuval_parse(&p, depth, nomem);
    // Elements parsed so far stay chained on list; the caller frees them by releasing it.
    if (v == nullptr) return false;
    auto *cell = static_cast<nlpucel *>(slalloc(sizeof(nlpucel)));
    if (cell == nullptr) {
      // The value is not on the list yet, so releasing the list would miss it.
      nlpugcv(v);
      *nomem = true;
      return false;
    }
    cell->val_nlpucel = v;
    cell->next_nlpucel = nullptr;
    *tail = cell;
    tail = &cell->next_nlpucel;
    // The separator is recorded on the element before it. In A=1,B the text A gets "=", 1 gets ","
    // and B gets none. Elements may also follow each other directly, as the two lists in
    // (A=(B=1)(C=2)), whose separator stays 0.
    if (*p == '=') {
      // A name: its value follows the "=".
      v->sep_nlpuval = '=';
      p++;
      if (*p == '\0') break;
    } else if (*p == ',') {
      v->sep_nlpuval = ',';
    }
  }
  *pos = p;
  return true;
}

}  // namespace

// Reads one value at *pos: a list after "(", a boolean, or else a text token. Lists recurse
// through nlpulval. On success *pos is moved past the value; on failure it stays. Null means bad
// text unless *nomem is set, and *nomem is never cleared here, so the caller must start it at
// false.
nlpuval *nlpuval_parse(const char **pos, int32_t depth, bool *nomem) {
  const char *p = *pos;
  if (*p == '\0') return nullptr;
  if (*p == '(') {
    // Bounds the recursion: the outermost list is parsed at depth 0 and its elements at depth 1,
    // so at most NLPU_MAXNEST lists can be nested.
    if (depth >= NLPU_MAXNEST) return nullptr;
    p++;
    nlpuval *list = nlpunewval(NLPU_LIST);
    if (list == nullptr) {
      *nomem = true;
      return nullptr;
    }
    // nlpulval also stops at an "=" with no name before it, as in (=1), which is no valid list.
    if (!nlpulval(&p, list, depth + 1, nomem) || *p == '=') {
      nlpugcv(list);
      return nullptr;
    }
    // The list may also have ended with the text, in which case there is no parenthesis to step
    // over.
    if (*p == ')') p++;
    *pos = p;
    return list;
  }
  int32_t flag = -1;
  size_t used = 0;
  // The character after the word decides: TRUE) gives a boolean, while TRUE, and TRUEX are read as
  // texts.
  if (strncasecmp(p, "TRUE", 4) == 0 && ends_boolean(p[4])) {
    flag = 1;
    used = 4;
  } else if (strncasecmp(p, "FALSE", 5) == 0 && ends_boolean(p[5])) {
    flag = 0;
    used = 5;
  }
  if (flag >= 0) {
    nlpuval *b = nlpunewval(NLPU_BOOL);
    if (b == nullptr) {
      *nomem = true;
      return nullptr;
    }
    b->head_nlpuval.flag = flag;
    *pos = p + used;
    return b;
  }
  return nlpustr(pos, nomem);
}

// Prints a value and returns its length without adding a NUL. With a null buf it only counts, so
// callers measure first, allocate one byte more and print again; (A=1) measures 5.
size_t nlpupsv(const nlpuval *val, char *buf) {
  size_t n = 0;
  auto put = [&](const char *s, size_t len) {
    if (buf != nullptr) memcpy(buf + n, s, len);
    n += len;
  };
  switch (val->type_nlpuval) {
    case NLPU_TEXT:
      put(val->head_nlpuval.text, static_cast<size_t>(val->len_nlpuval));
      break;
    case NLPU_BOOL:
      if (val->head_nlpuval.flag)
        put("TRUE", 4);
      else
        put("FALSE", 5);
      break;
    case NLPU_LIST:
      put("(", 1);
      for (const nlpucel *c = val->head_nlpuval.cells; c != nullptr; c = c->next_nlpucel) {
        if (c->val_nlpucel == nullptr) continue;
        n += nlpupsv(c->val_nlpucel, buf != nullptr ? buf + n : nullptr);
        const char sep = static_cast<char>(c->val_nlpucel->sep_nlpuval);
        // Printed after its element, the last one included, so (a,) keeps its comma.
        if (sep != 0) put(&sep, 1);
      }
      put(")", 1);
      break;
    default:
      break;
  }
  return n;
}

// Frees the first nkeys texts and then the array, so it also serves for an array filled only in
// part.
void nlpufreekeys(char **keys, int32_t nkeys) {
  if (keys == nullptr) return;
  for (int32_t i = 0; i < nkeys; i++) free(keys[i]);
  free(keys);
}

namespace {

// The key part as texts: each element printed. 0, 932 or 902.
int32_t parse_keys(const char *text, size_t len, char ***keys, int32_t *nkeys) {
  // The parser stops at a NUL, not at a length, so the key part needs a NUL-ended copy of its own.
  char *part = static_cast<char *>(slalloc(len + 1));
  if (part == nullptr) return NLPU_ERR_NOMEM;
  memcpy(part, text, len);
  part[len] = '\0';
  nlpuval *list = nlpunewval(NLPU_LIST);
  bool nomem = list == nullptr;
  const char *p = part;
  // Stopping before the end, for example at a stray ")", makes the key part invalid.
  const bool ok = list != nullptr && nlpulval(&p, list, 1, &nomem) && *p == '\0';
  // The parsed texts are copies, so nothing in list points into this block.
  free(part);
  int32_t rc = 0;
  // Memory is tested first, because a failed allocation also leaves ok false and would pass for a
  // syntax error.
  if (nomem) rc = NLPU_ERR_NOMEM;
  else if (!ok || list->head_nlpuval.cells == nullptr) rc = NLPU_ERR_SYNTAX;
  if (rc != 0) {
    nlpugcv(list);
    return rc;
  }
  const int32_t n = nlpucells(list);
  auto **out = static_cast<char **>(slalloc(sizeof(char *) * static_cast<size_t>(n)));
  int32_t made = 0;
  if (out != nullptr) {
    for (const nlpucel *c = list->head_nlpuval.cells; c != nullptr; c = c->next_nlpucel, made++) {
      const size_t klen = nlpupsv(c->val_nlpucel, nullptr);
      char *k = static_cast<char *>(slalloc(klen + 1));
      if (k == nullptr) break;
      nlpupsv(c->val_nlpucel, k);
      k[klen] = '\0';
      out[made] = k;
    }
  }
  nlpugcv(list);
  // made counts only finished texts, so the clean-up frees exactly those; a null out is accepted
  // too.
  if (out == nullptr || made < n) {
    nlpufreekeys(out, made);
    return NLPU_ERR_NOMEM;
  }
  *keys = out;
  *nkeys = n;
  return 0;
}

}  // namespace

// Splits the text at its first "=": a,b=(C=1) gives the keys a and b and the list (C=1). The text
// must be NUL-ended at or after len, since the value is read up to a NUL. The entry is filled only
// when all has succeeded; it takes the value and copies of the first key, while the array of keys
// goes to the caller, to be freed with nlpufreekeys.
int32_t nlpuparse(nlstdgd *gd, const char *text, size_t len, nlpuent *entry, char ***keys,
                  int32_t *nkeys) {
  *keys = nullptr;
  *nkeys = 0;
  const char *eq = static_cast<const char *>(memchr(text, '=', len));
  if (eq == nullptr) return nlpufail(gd, NLPU_ERR_NOEQUAL);
  char **k = nullptr;
  int32_t nk = 0;
  int32_t rc = parse_keys(text, static_cast<size_t>(eq - text), &k, &nk);
  if (rc != 0) return nlpufail(gd, rc);

  // The value runs to the end of the entry; only a comment may follow it.
  bool nomem = false;
  const char *p = eq + 1;
  nlpuval *v = nlpuval_parse(&p, 0, &nomem);
  if (v == nullptr) rc = nomem ? NLPU_ERR_NOMEM : NLPU_ERR_VALUE;
  else if (*p != '\0' && *p != '#') rc = NLPU_ERR_SYNTAX;
  // After success k[0] exists, because parse_keys refuses a key part without elements.
  const size_t klen = rc == 0 ? strlen(k[0]) : 0;
  char *lkey = nullptr, *key = nullptr;
  if (rc == 0) {
    lkey = static_cast<char *>(slalloc(klen + 1));
    key = static_cast<char *>(slalloc(klen + 1));
    if (lkey == nullptr || key == nullptr) rc = NLPU_ERR_NOMEM;
  }
  // Whatever was not made is still null here, which free and nlpugcv accept.
  if (rc != 0) {
    free(lkey);
    free(key);
    nlpugcv(v);
    nlpufreekeys(k, nk);
    return nlpufail(gd, rc);
  }
  memcpy(key, k[0], klen + 1);
  lcmlo(lkey, key, klen + 1);
  // The fields are overwritten without being freed, so entry should be a fresh one from
  // nlpunewent.
  entry->lkey_nlpuent = lkey;
  entry->key_nlpuent = key;
  entry->keylen_nlpuent = static_cast<int32_t>(klen);
  entry->val_nlpuent = v;
  *keys = k;
  *nkeys = nk;
  return 0;
}

// Copies src without the blanks outside quotes, so A = "x y" becomes A="x y". dst needs room for
// srclen + 1 characters. The quote state and parenthesis balance in st are not reset here, so an
// entry can go on over several calls.
size_t nlpustrip(const char *src, size_t srclen, char *dst, uint32_t how, nlpuqst *st) {
  size_t n = 0;
  for (size_t i = 0; i < srclen; i++) {
    const char c = src[i];
    if (c == '\0') break;
    if ((how & NLPU_STRIP_LINE) && (c == '\n' || c == '#')) break;
    const bool escaped = i > 0 && src[i - 1] == '\\';
    // With NLPU_STRIP_FIRSTQ a quote at the very start is copied but opens nothing.
    const bool counts = !escaped && (i > 0 || !(how & NLPU_STRIP_FIRSTQ));
    // Each kind of quote is ignored while the other is open, so the apostrophe in "it's" does not
    // start a quoted run.
    if (c == '"' && !st->sq && counts) st->dq = !st->dq;
    if (c == '\'' && !st->dq && counts) st->sq = !st->sq;
    if (c == '(') st->parens++;
    if (c == ')') st->parens--;
    const bool quoted = st->dq || st->sq;
    // A newline outside quotes is dropped only with NLPU_STRIP_NEWLINE; otherwise it is copied
    // like any other character.
    if (!quoted && (c == ' ' || c == '\t' || (c == '\n' && (how & NLPU_STRIP_NEWLINE)))) continue;
    dst[n++] = c;
  }
  dst[n] = '\0';
  return n;
}
