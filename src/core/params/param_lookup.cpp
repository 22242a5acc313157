// Finding a name in the descriptor table: exact or case-ignoring lookup,
// abbreviations, the special words "help", "usage", "?" and "version", and
// the help listing.
#include <cstring>

#include "core/format/formatter.h"
#include "core/params/param_internal.h"
#include "core/registry/product_registry.h"
#include "core/utils/small_utils.h"

namespace {

// Turns a name into a descriptor of the caller's table, or carries out the special words for help
// and version instead. The lexer calls lrmckv for the word after "-". With LRMB_ABBREV set, lrmckv
// hands the name to lrmpatk, which accepts leading parts of names; otherwise it compares whole
// names and then the special words. Both can reach lrmprh, which prints the table through a
// formatter package loaded for that one listing. A zero status with a null descriptor has two
// meanings, told apart by p->stop_lrmpctx: 1 after a special word, 0 for an ignored unknown name.
bool caseful(const lrmbeh *beh) { return (beh->flag_lrmbeh & LRMB_CASE) != 0; }

// Whether text (n bytes) is a prefix of word.
bool lrmprefix(lrmpctx *p, const char *text, size_t n, const char *word, bool exact) {
  const size_t wl = std::strlen(word);
  // A text longer than the word cannot be its prefix, and the check also keeps the comparison
  // below within the first n bytes of word.
  if (n > wl) return false;
  if (lrmsingle(p)) return exact ? std::strncmp(text, word, n) == 0 : lcmlcomp(text, word, n) == 0;
  return lrmpncmp(p, text, n, word, n, exact ? 1 : 0) == 0;
}

// An entry of the listing with abbreviations.
struct lrmprhe {
  const lrmpd *pd;
  // Bytes of the name printed before the "/", as worked out from the neighbours in sorted order.
  uint32_t count;
};

// Carries the behaviour and context through the sort's untyped argument, so that names are ordered
// with the same case rule that lookups use.
struct lrmprhsx {
  const lrmbeh *beh;
  lrmpctx *p;
};

int lrmprhsc(void *sctx, const void *x, const void *y) {
  auto *s = static_cast<lrmprhsx *>(sctx);
  const char *a = static_cast<const lrmprhe *>(x)->pd->name_lrmpd;
  const char *b = static_cast<const lrmprhe *>(y)->pd->name_lrmpd;
  return lrmpcmp(s->p, a, b, caseful(s->beh) ? 1 : 0);
}

// Writes one formatted line to standard output; the formatter's result.
int32_t lrmprhline(lfictx *lfi, lsfctx *fmt, const char *format, const char *a, const char *b) {
  char buf[2048];
  auto pf = reinterpret_cast<int32_t (*)(lsfctx *, char *, int32_t, const char *, ...)>(
      lslpdop(fmt->pd_lsfctx, LSFP));
  // Each argument is preceded by its type tag and a 0 ends the list, so a new argument needs its
  // own tag.
  const int T = static_cast<int>(lwsfttxp);
  const int32_t n = b != nullptr ? pf(fmt, buf, sizeof buf, format, T, a, T, b, 0)
                                 : pf(fmt, buf, sizeof buf, format, T, a, 0);
  if (n < 0) return -2;
  lfiprctx *pr = lfi->prcxp_lfictx;
  return lfipwr(lfi, pr->stdout_lfiprctx, buf, n);
}

}  // namespace

extern "C" int32_t lrmprh(lrmctx *ctx, const lrmpd *table, const lrmbeh *beh) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || table == nullptr || beh == nullptr)
    return LRMERR_NULLARG;
  lrmpctx *p = ctx->pcxp_lrmctx;
  lslmc *meta = p->meta_lrmpctx;
  auto load = reinterpret_cast<lpmploadpkgfn>(lslpdop(meta->pd_lslmc, LPMLDPKG));
  lslpd *pkg = load != nullptr ? load(meta, "lsf") : nullptr;
  if (pkg == nullptr) return 1;
  auto ini = reinterpret_cast<lsfctx *(*)(lslpd *, const lxhnd *)>(lslpdop(pkg, LSFINI));
  lsfctx *fmt = ini != nullptr ? ini(pkg, p->lang_lrmpctx) : nullptr;
  auto del = reinterpret_cast<lpmpdeletefn>(lslpdop(meta->pd_lslmc, LPMDELETE));
  if (fmt == nullptr) {
    // The package was loaded above, so it has to be given back on this early return too.
    if (del != nullptr) del(meta, "lsf");
    return 1;
  }
  lfictx *lfi = static_cast<lfictx *>(meta->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
  int32_t status = 0;
  if ((beh->flag_lrmbeh & LRMB_ABBREV) == 0) {
    for (const lrmpd *pd = table; pd->name_lrmpd != nullptr; pd++) {
      // Hidden parameters are left out of the listing but can still be looked up by name.
      if ((pd->flag_lrmpd & LRMPD_HIDDEN) != 0) continue;
      const int32_t rc = pd->desc_lrmpd != nullptr
                             ? lrmprhline(lfi, fmt, "%s\t\t%s\n", pd->name_lrmpd, pd->desc_lrmpd)
                             : lrmprhline(lfi, fmt, "%s\n", pd->name_lrmpd, nullptr);
      if (rc == -2) status = 1;
    }
  } else {
    // Hidden entries are counted and sorted as well, because lrmpatk matches them too and they
    // affect how far a name must be typed; they are skipped at printing.
    size_t n = 0;
    while (table[n].name_lrmpd != nullptr) n++;
    auto *e = static_cast<lrmprhe *>(
        lrmpalloc(p, sizeof(lrmprhe) * (n != 0 ? n : 1), "lrmprh.c", 175));
    if (e == nullptr) {
      status = LRMERR_NOMEM;
    } else {
      for (size_t i = 0; i < n; i++) e[i] = lrmprhe{&table[i], 1};
      lrmprhsx sx{beh, p};
      lmxsrx(e, n, sizeof(lrmprhe), lrmprhsc, &sx);
      // Sorting puts names with a common beginning next to each other, so comparing neighbours is
      // enough. For "force" and "format" the test first fails at j = 4 ("forc" against "form"), so
      // both get 4 and print as "forc/e" and "form/at". For "log" and "logfile" no test fails, k
      // stays 3, and the second name gets 4: "logf/ile".
      for (size_t i = 0; i + 1 < n; i++) {
        const char *a = e[i].pd->name_lrmpd;
        const char *b = e[i + 1].pd->name_lrmpd;
        const size_t la = std::strlen(a), lb = std::strlen(b);
        const size_t shorter = la < lb ? la : lb;
        size_t k = shorter;
        for (size_t j = 1; j <= shorter; j++) {
          if (!lrmprefix(p, a, j, b, caseful(beh))) {
            k = j;
            break;
          }
        }
        // The count may already hold the result of the pair before, so it is raised here and not
        // lowered.
        if (k > e[i].count) e[i].count = static_cast<uint32_t>(k);
        e[i + 1].count = static_cast<uint32_t>(k < la ? k : (k + 1 < lb ? k + 1 : lb));
      }
      for (size_t i = 0; i < n; i++) {
        const lrmpd *pd = e[i].pd;
        if ((pd->flag_lrmpd & LRMPD_HIDDEN) != 0) continue;
        const size_t len = std::strlen(pd->name_lrmpd);
        // The count starts at 1, so this cap matters for an empty name.
        const size_t c = e[i].count < len ? e[i].count : len;
        char head[256], rest[256];
        const size_t hc = c < sizeof head - 1 ? c : sizeof head - 1;
        std::memcpy(head, pd->name_lrmpd, hc);
        head[hc] = '\0';
        const char *tail = pd->name_lrmpd + c;
        std::strncpy(rest, tail, sizeof rest - 1);
        rest[sizeof rest - 1] = '\0';
        lrmprhline(lfi, fmt, "%s", head, nullptr);
        if (c < len) lrmprhline(lfi, fmt, "/%s", rest, nullptr);
        if (pd->desc_lrmpd != nullptr)
          lrmprhline(lfi, fmt, "\t\t%s\n", pd->desc_lrmpd, nullptr);
        else
          lrmprhline(lfi, fmt, "\n", "", nullptr);
      }
      lrmpfree(p, e);
    }
  }
  // The clean-up routine is found through the formatter's own package, so it must run before that
  // package is deleted.
  auto cln = reinterpret_cast<void (*)(lsfctx *)>(lslpdop(fmt->pd_lsfctx, LSFCLN));
  if (cln != nullptr) cln(fmt);
  if (del != nullptr) del(meta, "lsf");
  return status;
}

extern "C" int32_t lrmpatk(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *name,
                           const lrmpd **out) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || beh == nullptr || table == nullptr ||
      name == nullptr || out == nullptr)
    return LRMERR_NULLARG;
  *out = nullptr;
  // Without the abbreviation bit nothing is looked up, and *out is already null.
  if ((beh->flag_lrmbeh & LRMB_ABBREV) == 0) return LRMERR_NOABBREV;
  lrmpctx *p = ctx->pcxp_lrmctx;
  const size_t n = std::strlen(name);
  const bool exact = caseful(beh);
  bool help = false, version = false;
  // The special words; abbreviations of them count too.
  if (n > 0 && (lrmprefix(p, name, n, "help", exact) || lrmprefix(p, name, n, "usage", exact) ||
                lrmprefix(p, name, n, "?", exact)))
    help = true;
  else if (n > 0 && lrmprefix(p, name, n, "version", exact))
    version = true;
  // A special word counts as the first match, so a table entry that fits as well makes the name
  // ambiguous: with a parameter "host", the text "h" fits both it and "help".
  bool matched = help || version;
  const lrmpd *found = nullptr;
  for (const lrmpd *pd = table; pd->name_lrmpd != nullptr; pd++) {
    // An empty name would be a prefix of everything; here it matches nothing and ends as
    // LRMERR_UNKNOWN.
    if (n == 0 || !lrmprefix(p, name, n, pd->name_lrmpd, exact)) continue;
    if (matched) {
      lrmpert(ctx, LRMERR_AMBIGUOUS, name, n);
      return LRMERR_AMBIGUOUS;
    }
    matched = true;
    found = pd;
  }
  // Not reported here, unlike an ambiguous name: lrmckv decides whether an unknown name is an
  // error or is ignored.
  if (!matched) return LRMERR_UNKNOWN;
  if (help) return lrmprh(ctx, table, beh);
  if (version) return beh->printver_lrmbeh != nullptr ? beh->printver_lrmbeh(beh->pvcx_lrmbeh) : 0;
  *out = found;
  return 0;
}

extern "C" int32_t lrmckv(lrmctx *ctx, const char *name, const lrmbeh *beh, const lrmpd *table,
                          const lrmpd **out) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || name == nullptr || beh == nullptr ||
      table == nullptr || out == nullptr)
    return LRMERR_NULLARG;
  lrmpctx *p = ctx->pcxp_lrmctx;
  // Cleared first, or the lexer could take the stop of an earlier lookup for one of this name.
  p->stop_lrmpctx = 0;
  *out = nullptr;
  if ((beh->flag_lrmbeh & LRMB_ABBREV) != 0) {
    const int32_t rc = lrmpatk(ctx, beh, table, name, out);
    if (rc == 0) {
      // Success without a descriptor means that lrmpatk handled a special word.
      if (*out == nullptr) p->stop_lrmpctx = 1;
      return 0;
    }
    // Other failures go back as they are; an ambiguous name has already been reported by lrmpatk.
    if (rc != LRMERR_UNKNOWN) return rc;
  } else {
    // The table is searched before the special words, so a parameter of its own named "help" or
    // "version" takes precedence in this mode.
    for (const lrmpd *pd = table; pd->name_lrmpd != nullptr; pd++) {
      if (lrmpcmp(p, name, pd->name_lrmpd, caseful(beh) ? 1 : 0) == 0) {
        *out = pd;
        return 0;
      }
    }
    if ((beh->flag_lrmbeh & LRMB_NOHELP) == 0 &&
        (lcslcomp(name, "help") == 0 || lcslcomp(name, "usage") == 0 || std::strcmp(name, "?") == 0)) {
      p->stop_lrmpctx = 1;
      return lrmprh(ctx, table, beh);
    }
    // Without a version routine the word falls through and is treated like an unknown name.
    if ((beh->flag_lrmbeh & LRMB_NOVERSION) == 0 && lcslcomp(name, "version") == 0 &&
        beh->printver_lrmbeh != nullptr) {
      beh->printver_lrmbeh(beh->pvcx_lrmbeh);
      p->stop_lrmpctx = 1;
      return 0;
    }
  }
  if ((beh->flag_lrmbeh & LRMB_IGNUNKNOWN) != 0) return 0;
  lrmpert(ctx, LRMERR_UNKNOWN, name, std::strlen(name));
  return LRMERR_UNKNOWN;
}
