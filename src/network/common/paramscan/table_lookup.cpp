// Reading the typed parameter table: key count, sequential reading,
// lookups by key and the typed getters over them.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/paramscan/table_internal.h"

namespace {

// Keys longer than this are looked up through a heap copy.
constexpr size_t kKeyBuf = 256;

// The entry answering key: the first under its header, or with mode
// NLPU_EXACT the first with exactly that text. 904, 909 (with the key).
int32_t lookup(nlstdgd *gd, nlputab *tab, const char *key, size_t keylen, int32_t mode,
               nlpuent **out, int32_t notfound = NLPU_ERR_NOKEY) {
  if (tab == nullptr) return nlpufail(gd, NLPU_ERR_NOTABLE);
  // A null key is reported under the caller's own not-found code with an empty text, so nlpurps
  // and nlpugvl fail differently for the same cause.
  if (key == nullptr) return nlpufailtext(gd, notfound, "", 0);
  char small[kKeyBuf];
  // The copy carries no terminator, so a key of exactly 256 bytes still fits the stack buffer and
  // one of 257 goes to the heap.
  char *lkey = keylen <= sizeof small ? small : static_cast<char *>(slalloc(keylen));
  if (lkey == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  // put_entry files headers under lower-cased keys, so the key must be folded the same way before
  // hashing.
  lcmlo(lkey, key, keylen);
  auto *head = static_cast<nlpuent *>(nlhthget(tab->hash_nlputab, lkey, keylen));
  if (lkey != small) free(lkey);
  // The header holds only the lower-cased key; the entries hang behind it, newest first. After
  // "Foo=1" and then "FOO=2", a lookup of "foo" yields 2, while with NLPU_EXACT "Foo" yields 1 and
  // "foo" finds nothing.
  nlpuent *found = head != nullptr ? head->next_nlpuent : nullptr;
  if (mode == NLPU_EXACT) {
    // Lengths are compared first so that memcmp stays within both keys. The newest entry of a
    // spelling is met before those it superseded.
    while (found != nullptr &&
           (static_cast<size_t>(found->keylen_nlpuent) != keylen ||
            memcmp(found->key_nlpuent, key, keylen) != 0))
      found = found->next_nlpuent;
  }
  if (found == nullptr) return nlpufailtext(gd, notfound, key, keylen);
  *out = found;
  return 0;
}

// The next header at or after the table's position whose key begins with
// name (all keys when name is null).
nlpuent *next_header(nlputab *tab, const char *name, size_t namelen) {
  for (;;) {
    // The position lives in the table, not with the caller, so two sequential readings of one
    // table would advance each other.
    auto *head = static_cast<nlpuent *>(nlhthseq(tab->hash_nlputab, &tab->seqpos_nlputab));
    if (head == nullptr) return nullptr;
    // The length test comes first: a header key shorter than the prefix cannot match. The prefix
    // "ab" accepts "ABC" and skips "a".
    if (name == nullptr || (static_cast<size_t>(head->keylen_nlpuent) >= namelen &&
                            strncasecmp(head->lkey_nlpuent, name, namelen) == 0))
      return head;
  }
}

int32_t sequence(nlputab *tab, const char *name, size_t namelen, int32_t *state,
                 const char **key, nlpuval **val) {
  // A state of zero or less starts over from the first header; the 1 set below makes the next call
  // continue.
  if (*state <= 0) tab->seqpos_nlputab = 0;
  nlpuent *head = next_header(tab, name, namelen);
  tab->cursor_nlputab = head;
  // The end also returns 0, so callers must recognise it by the state going back to 0; calling
  // again with that state restarts the reading.
  if (head == nullptr || head->next_nlpuent == nullptr) {
    *state = 0;
    if (key != nullptr) *key = nullptr;
    if (val != nullptr) *val = nullptr;
    return 0;
  }
  *state = 1;
  // The key is handed out as the newest entry spelled it, not lower-cased. Key and value stay the
  // table's: no holder is added.
  if (key != nullptr) *key = head->next_nlpuent->key_nlpuent;
  if (val != nullptr) *val = head->next_nlpuent->val_nlpuent;
  return 0;
}

// 910 unless the value is a text.
int32_t need_text(nlstdgd *gd, const nlpuval *val) {
  if (!nlpuvalid(val)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (val->type_nlpuval != NLPU_TEXT) return nlpufail(gd, NLPU_ERR_TYPE);
  return 0;
}

}  // namespace

extern "C" {

// Counts headers, so spellings that differ only in case, such as "Foo" and "FOO", count as one
// key.
int32_t nlpugnk(nlstdgd *gd, const nlputab *tab, int32_t *count) {
  if (tab == nullptr) return nlpufail(gd, NLPU_ERR_NOTABLE);
  if (count != nullptr) *count = static_cast<int32_t>(nlhthsize(tab->hash_nlputab));
  return 0;
}

int32_t nlpuseq(nlstdgd *gd, nlputab *tab, int32_t *state, const char **key, nlpuval **val) {
  if (tab == nullptr) return nlpufail(gd, NLPU_ERR_NOTABLE);
  if (state == nullptr) return nlpufail(gd, NLPU_ERR_NULLARG);
  return sequence(tab, nullptr, 0, state, key, val);
}

// A null name becomes an empty prefix, which matches every key, as in nlpuseq. Despite its name,
// the first parameter receives the recorded failures.
int32_t nlpucseq(nlstdgd *ignored, nlputab *tab, const char *name, size_t namelen,
                 int32_t *state, const char **key, nlpuval **val) {
  if (tab == nullptr) return nlpufail(ignored, NLPU_ERR_NOTABLE);
  if (state == nullptr) return nlpufail(ignored, NLPU_ERR_NULLARG);
  return sequence(tab, name != nullptr ? name : "", name != nullptr ? namelen : 0, state, key, val);
}

// On failure *val is left untouched. The value remains owned by the table, since its holder count
// is not raised.
int32_t nlpugvl(nlstdgd *gd, nlputab *tab, const char *key, size_t keylen, int32_t mode,
                nlpuval **val) {
  nlpuent *ent = nullptr;
  const int32_t rc = lookup(gd, tab, key, keylen, mode, &ent);
  if (rc == 0 && val != nullptr) *val = ent->val_nlpuent;
  return rc;
}

int32_t nlpurps(nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                nlpusrc **src) {
  if (tab == nullptr) return nlpufail(gd, NLPU_ERR_NOTABLE);
  nlpuent *ent = nullptr;
  int32_t rc = lookup(gd, tab, key, keylen, mode, &ent, NLPU_ERR_NOENTRY);
  if (rc != 0) return rc;
  // One block: the record, then its copy of the name.
  const size_t nlen = static_cast<size_t>(ent->srclen_nlpuent);
  // The name sits directly behind the record, so one free releases both; the extra byte is for the
  // terminator, which the length leaves out.
  auto *s = static_cast<nlpusrc *>(slalloc(sizeof(nlpusrc) + nlen + 1));
  if (s == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  char *name = reinterpret_cast<char *>(s + 1);
  memcpy(name, ent->src_nlpuent, nlen);
  name[nlen] = '\0';
  // For an entry from a list this is the text "PLIST", not the array of texts, so the record
  // serves for reporting and must not be iterated again.
  s->data_nlpusrc = name;
  s->len_nlpusrc = ent->srclen_nlpuent;
  s->type_nlpusrc = ent->srctype_nlpuent;
  if (src != nullptr)
    *src = s;
  else
    free(s);
  return 0;
}

// Converts the leading decimal digits: "12x" gives 12, and a text without digits gives 0 with a
// return of 0.
int32_t nlpugvit(nlstdgd *gd, const nlpuval *val, int32_t *out) {
  const int32_t rc = need_text(gd, val);
  if (rc == 0 && out != nullptr) *out = static_cast<int32_t>(strtol(val->head_nlpuval.text, nullptr, 10));
  return rc;
}

int32_t nlpugvun(nlstdgd *gd, const nlpuval *val, uint32_t *out) {
  const int32_t rc = need_text(gd, val);
  if (rc == 0 && out != nullptr)
    *out = static_cast<uint32_t>(strtoul(val->head_nlpuval.text, nullptr, 10));
  return rc;
}

int32_t nlpugvbl(nlstdgd *gd, const nlpuval *val, int32_t *out) {
  if (!nlpuvalid(val)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (val->type_nlpuval != NLPU_BOOL) return nlpufail(gd, NLPU_ERR_TYPE);
  // Any nonzero flag is handed out as 1.
  if (out != nullptr) *out = val->head_nlpuval.flag != 0;
  return 0;
}

// The text is lent from inside the value and must not be freed or used after the value is
// released.
int32_t nlpugvst(nlstdgd *gd, const nlpuval *val, const char **text, size_t *len) {
  const int32_t rc = need_text(gd, val);
  if (rc != 0) return rc;
  if (text != nullptr) *text = val->head_nlpuval.text;
  if (len != nullptr) *len = static_cast<size_t>(val->len_nlpuval);
  return 0;
}

// Looks the key up, then converts; *out is written only when both steps succeed. Here mode comes
// before the key, unlike in nlpugvl.
int32_t nlpugkit(nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 int32_t *out) {
  nlpuval *v = nullptr;
  const int32_t rc = nlpugvl(gd, tab, key, keylen, mode, &v);
  return rc != 0 ? rc : nlpugvit(gd, v, out);
}

int32_t nlpugkun(nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 uint32_t *out) {
  nlpuval *v = nullptr;
  const int32_t rc = nlpugvl(gd, tab, key, keylen, mode, &v);
  return rc != 0 ? rc : nlpugvun(gd, v, out);
}

// A key holding a text fails with NLPU_ERR_TYPE; the text is not interpreted as a truth value.
int32_t nlpugkbl(nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 int32_t *out) {
  nlpuval *v = nullptr;
  const int32_t rc = nlpugvl(gd, tab, key, keylen, mode, &v);
  return rc != 0 ? rc : nlpugvbl(gd, v, out);
}

// The returned text lives as long as the table holds the value, so it must be copied to outlast
// nlputrm.
int32_t nlpugkst(nlstdgd *gd, nlputab *tab, int32_t mode, const char *key, size_t keylen,
                 const char **text, size_t *len) {
  nlpuval *v = nullptr;
  const int32_t rc = nlpugvl(gd, tab, key, keylen, mode, &v);
  return rc != 0 ? rc : nlpugvst(gd, v, text, len);
}

}  // extern "C"
