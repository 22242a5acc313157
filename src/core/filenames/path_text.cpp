// Directory lists from path texts: one directory, a ":"-separated list, or
// an environment variable holding such a list. Every entry's text ends with
// "/".
#include <cstring>

#include "core/filenames/file_names_internal.h"
#include "core/os/os_services.h"

namespace {

// Builds chains of directory entries from path texts, and extends, copies and frees such entries.
// slfimp picks the source by kind; for a list or a variable it hands the text to lfilist, which
// cuts it into elements, and slfimp_mkent makes each entry with its closing slash. The result is
// all or nothing: a failure part way frees the entries made so far. Entries own their text, and
// slfifp releases both.
void lfisysfail(lfictx *ctx, uint8_t *mark, const char *where) {
  lfirec(ctx, mark, LFIERR_SYSTEM, 0, static_cast<int>(lwsfttxp), where, 0);
}

// Appends entries to a chain being built.
struct lfichain {
  lfipde *first = nullptr;
  lfipde *last = nullptr;
  // Leaves the link of e alone, so e must come with a null next_lfipde, as slfimp_mkent makes it.
  void add(lfipde *e) {
    if (last != nullptr)
      last->next_lfipde = e;
    else
      first = e;
    last = e;
  }
};

// The entries of a ":"-separated list. Plain-byte handling ends the list
// at an empty element; multi-byte handling makes it the entry "/".
bool lfilist(lfictx *ctx, lfipli *li, const char *text, lfichain *chain,
             uint8_t *mark) {
  const size_t len = std::strlen(text);
  size_t start = 0;
  // Takes the bytes from start up to end as one element. For "a::b", plain-byte handling stops
  // after "a/", while multi-byte handling gives "a/", "/" and "b/".
  auto element = [&](size_t end) -> int {  // 1 go on, 0 stop, -1 failed
    if (end == start) {
      if (lfiplain(li)) return 0;
      lfipde *e = slfimp_mkent(ctx, "/", 1, mark);
      if (e == nullptr) return -1;
      chain->add(e);
      return 1;
    }
    lfipde *e = slfimp_mkent(ctx, text + start, end - start, mark);
    if (e == nullptr) return -1;
    chain->add(e);
    return 1;
  };
  lfiscan scan(li, text, len);
  size_t pos = 0;
  char sep = 0;
  while (scan.next(&pos, &sep)) {
    if (sep != ':') continue;
    const int rc = element(pos);
    // A stop is a success with the entries so far; only an entry that could not be made gives
    // false.
    if (rc <= 0) return rc == 0;
    start = pos + 1;
  }
  // The last element has no ":" behind it, so the loop never takes it.
  return element(len) >= 0;
}

}  // namespace

extern "C" lfipde *slfimp_mkent(lfictx *ctx, const char *text, size_t len,
                                uint8_t *mark) {
  const bool slash = len > 0 && text[len - 1] == '/';
  auto *e = static_cast<lfipde *>(lfipmalloc(ctx, sizeof(lfipde), mark));
  // Room for the text, a slash if it lacks one, and the NUL: "ab" and "ab/" both take 4 bytes. A
  // len of 0 gives "/".
  char *t = e != nullptr ? static_cast<char *>(lfipmalloc(
                               ctx, len + (slash ? 1 : 2), mark))
                         : nullptr;
  // True when either allocation failed; an entry left without its text is given back first.
  if (t == nullptr) {
    if (e != nullptr) lfipnfr(ctx, e);
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfimp", 0);
    return nullptr;
  }
  std::memcpy(t, text, len);
  size_t n = len;
  if (!slash) t[n++] = '/';
  t[n] = '\0';
  e->text_lfipde = t;
  e->next_lfipde = nullptr;
  return e;
}

// Sets *last only on success; on a null return it is untouched and an error has been recorded.
extern "C" lfipde *slfimp(lfictx *ctx, lfipli *li, const char *text,
                          uint32_t kind, lfipde **last, uint8_t *mark) {
  if (text == nullptr) {
    lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_NULLNAME,
           static_cast<int>(lwsfttxp), "slfimp", 0);
    return nullptr;
  }
  lfichain chain;
  bool ok = true;
  switch (kind) {
    case LFIPT_SINGLE:
      // An empty directory text names no directory at all: refused below
      // rather than taken for the root.
      if (text[0] != '\0') {
        lfipde *e = slfimp_mkent(ctx, text, std::strlen(text), mark);
        ok = e != nullptr;
        if (ok) chain.add(e);
      }
      break;
    case LFIPT_LIST:
      ok = lfilist(ctx, li, text, &chain, mark);
      break;
    case LFIPT_VAR: {
      char value[LFI_VARROOM];
      slerc err{};
      // One byte is held back so that the NUL fits behind a value that fills the room. The entries
      // copy their text, so the local array need not outlive this case.
      const ptrdiff_t n =
          slctbev(&err, text, std::strlen(text), value, sizeof value - 1, 0);
      if (n < 0) {
        lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_EXPAND, 0);
        return nullptr;
      }
      value[n] = '\0';
      ok = lfilist(ctx, li, value, &chain, mark);
      break;
    }
    default:
      lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_BADKIND,
             static_cast<int>(lwsfttxp), "slfimp", 0);
      return nullptr;
  }
  // A text that gave no entry fails too, for example ":a" in plain-byte handling. slfifp accepts
  // the null chain of that case.
  if (!ok || chain.first == nullptr) {
    slfifp(ctx, chain.first, mark);
    lfisysfail(ctx, mark, "slfimp");
    return nullptr;
  }
  *last = chain.last;
  return chain.first;
}

extern "C" int32_t slfipa(lfictx *ctx, lfipde *ent, const char *sub,
                          size_t len, uint8_t *mark) {
  if (sub == nullptr) {
    lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_NULLNAME,
           static_cast<int>(lwsfttxp), "slfipa", 0);
    return -2;
  }
  const size_t old = std::strlen(ent->text_lfipde);
  const bool oldslash = old > 0 && ent->text_lfipde[old - 1] == '/';
  const bool subslash = len > 0 && sub[len - 1] == '/';
  // Length without the NUL: "/u/" and "x" give 3 + 0 + 1 + 1 = 5, for "/u/x/".
  const size_t n = old + (oldslash ? 0 : 1) + len + (subslash ? 0 : 1);
  auto *t = static_cast<char *>(lfipmalloc(ctx, n + 1, mark));
  if (t == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfipa", 0);
    return -2;
  }
  size_t at = 0;
  std::memcpy(t, ent->text_lfipde, old);
  at += old;
  if (!oldslash) t[at++] = '/';
  std::memcpy(t + at, sub, len);
  at += len;
  if (!subslash) t[at++] = '/';
  t[at] = '\0';
  // The old text is the source of the copy and must stay intact if the allocation fails, so it
  // goes last.
  lfipnfr(ctx, ent->text_lfipde);
  ent->text_lfipde = t;
  return 0;
}

extern "C" lfipo *slfidp(lfictx *ctx, const lfipde *ent, uint8_t *mark) {
  // The path object gets an entry of its own, so the caller's entry stays independent of it.
  lfipde *copy = slfimp_mkent(ctx, ent->text_lfipde,
                              std::strlen(ent->text_lfipde), mark);
  lfipo *po = copy != nullptr
                  ? lfiallocpath(ctx, copy, copy, LFIPO_PLAIN, mark)
                  : nullptr;
  if (po == nullptr) {
    if (copy != nullptr) slfifp(ctx, copy, mark);
    lfisysfail(ctx, mark, "slfidp");
    return nullptr;
  }
  return po;
}

extern "C" int32_t slfifp(lfictx *ctx, lfipde *first, uint8_t *mark) {
  bool ok = true;
  while (first != nullptr) {
    // The link must be read before its entry is freed.
    lfipde *next = first->next_lfipde;
    // A failed free does not end the walk: the rest is still released, and the failure is reported
    // once at the end.
    if (lfipfree(ctx, first->text_lfipde, mark) != 0) ok = false;
    if (lfipfree(ctx, first, mark) != 0) ok = false;
    first = next;
  }
  if (ok) return 0;
  lfisysfail(ctx, mark, "slfifp");
  return -2;
}
