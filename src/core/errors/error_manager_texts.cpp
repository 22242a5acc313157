// Message texts of error-manager contexts: the text environment of a
// context (globalization context, language handle, formatter context), the
// language of its texts, and the rendering of stack entries as "FAC-NNNNN:
// text" with the entry's arguments filled in.
#include <cstring>

#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"
#include "core/errors/error_stack_records.h"
#include "core/format/formatter.h"
#include "core/messages/message_files.h"
#include "core/registry/product_registry.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/handles/language_handles.h"
#include "nls/text/cursor_strings.h"
#include "nls/text/string_cursor.h"

namespace {

// Work buffers of one entry's text, and the name buffers of an entry.
constexpr size_t kWork = 768;
constexpr size_t kName = 10;
// The block that receives the name is one byte longer, so a name filling all 50 bytes still gets
// its NUL.
constexpr size_t kLangName = 50;

// A formatter operation of the context's formatter.
template <typename F>
F lemlsfop(lemctx *ctx, int slot) {
  // The cast to F is unchecked: the type given by the caller must match the operation in that
  // slot.
  lslpd *pd = ctx->primary_lemctx != nullptr ? ctx->primary_lemctx->lsfpd_lemprctx : nullptr;
  return reinterpret_cast<F>(lslpdop(pd, static_cast<uint32_t>(slot)));
}

// Reads a handle's language abbreviation into the 4-byte language code.
void lemlangcode(lemctx *ctx, const lxhnd *h, char code[4]) {
  // Zeroed so that a short abbreviation is padded: two letters give those letters and two zero
  // bytes. lemhandle compares all four bytes with memcmp. A code that uses all four has no NUL.
  char abbr[8] = {};
  lxhlinfo(h, LXLABBR, abbr, sizeof abbr, &ctx->octx_lemctx->glo_lempoctx);
  std::memcpy(code, abbr, 4);
}

// Makes sure the context's language handle exists; false when it cannot
// be allocated. With created, the stack's language code follows it.
bool lemmakehandle(lemctx *ctx, bool created) {
  lempoctx *o = ctx->octx_lemctx;
  // An existing handle is kept as it is; lempsli is what changes its language.
  if (o->hnd_lempoctx != nullptr) return true;
  lemmem m;
  if (!lemmemof(o->meta_lempoctx, &m)) return false;
  auto *h = static_cast<lxhnd *>(lemalloc(m, sizeof(lxhnd), __LINE__));
  if (h == nullptr) return false;
  auto *name = static_cast<char *>(lemalloc(m, kLangName + 1, __LINE__));
  bool built = false;
  // Having no memory for the name is not a failure; the handle then takes the current language
  // below.
  if (name != nullptr) {
    lwemgfl(o->stk_lempoctx, name, kLangName);
    name[kLangName] = '\0';
    if (name[0] != '\0')
      built = lxhlntoid(name, std::strlen(name), h, &o->glo_lempoctx) != nullptr;
    lemfree(m, name);
  }
  // Reached when the name could not be read, was empty or named no known language.
  if (!built) lxhcurrlangid(h, &o->glo_lempoctx);
  // Stored only after it has been filled in, so the context never holds a blank handle.
  o->hnd_lempoctx = h;
  char code[4];
  lemlangcode(ctx, h, code);
  // Only language data started by this call has the stack's code set from the handle; a stack that
  // already had language data keeps its code.
  if (created) lwemcln(o->stk_lempoctx, code);
  return true;
}

// Appends text to buf (NUL-terminated, size bytes) as far as it fits.
void lemappend(char *buf, size_t size, const char *text) {
  const size_t at = std::strlen(buf);
  if (at + 1 >= size) return;
  const size_t n = std::strlen(text);
  // One byte is kept for the NUL. With size 10 and six characters in buf, 10 - 1 - 6 leaves 3, so
  // a five-character text loses its last two and the NUL lands at index 9.
  const size_t take = n < size - 1 - at ? n : size - 1 - at;
  std::memcpy(buf + at, text, take);
  buf[at + take] = '\0';
}

}  // namespace

// The start of rendering: a buffer with room and the text environment.
// 0, or -1 for the buffer and 1 for the environment (the internal error
// recorded either way).
static int32_t lemtextstart(lemctx *ctx, int32_t len, const char *buf, const char *op,
                            int32_t *marked) {
  // The two failures stay apart because lempbem answers them differently: -1 makes it return len,
  // 1 makes it return 0.
  if (len <= 0 || buf == nullptr) {
    lemintern(ctx, LEMIC_ARG, "length", op, marked);
    return -1;
  }
  const uint32_t d0 = lempged(ctx);
  const int32_t made = lempilx(ctx, marked);
  lemchain(ctx, d0, marked);
  if (made == 0) return 0;
  lemintern(ctx, LEMIC_CALLEE, op, "lempilx", marked);
  return 1;
}

// May be called before every operation that needs texts: language data and a handle already
// present are reused, and only what is absent is made. Returns 0 when both are there.
extern "C" int32_t lempilx(lemctx *ctx, int32_t *marked) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr || marked == nullptr) return -1;
  lemlocks locks(ctx);
  lempoctx *o = ctx->octx_lemctx;
  bool created = false;
  if (lwemglm(stk) == nullptr) {
    // The language data is read again after the start, since a zero return alone does not prove
    // that there is any.
    if (lwemilx(stk) != 0 || lwemglm(stk) == nullptr) {
      lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, 1, nullptr, marked, lemty(lwsfttxp),
             "Error encountered in lempilx()", lemty(lwsfttxp),
             "Null metacontext returned from lxlinit()", lemty(lwsfttxp), "", lemty(lwsfttxp), "",
             lemty(lwsfttxp), "", 0);
      return -1;
    }
    // Remembered so that a later failure releases only language data this call started, never data
    // the stack already had.
    created = true;
  }
  lxinitc(&o->glo_lempoctx, static_cast<void **>(lwemglm(stk)), nullptr, 0);
  if (!lemmakehandle(ctx, created)) {
    // Nothing half made stays behind: the globalization context ends, and
    // language data started here is released again.
    std::memset(&o->glo_lempoctx, 0, sizeof o->glo_lempoctx);
    if (created) lwemlxrelease(stk);
    lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, 2, nullptr, marked, lemty(lwsfttxp),
           "Error encountered in lempilx()", lemty(lwsfttxp), "Errors returned from lemmalloc()",
           lemty(lwsfttxp), "", lemty(lwsfttxp), "", lemty(lwsfttxp), "", 0);
    return -1;
  }
  return 0;
}

// Sets up two things with different lifetimes: the formatter package, held by the primary context
// and shared through it, and the formatter context, which belongs to this operating context. A
// failure leaves the field null, so the next call tries again.
extern "C" void lempllp(lemctx *ctx, int32_t *marked) {
  if (lemstk(ctx) == nullptr || marked == nullptr) return;
  lemlocks locks(ctx);
  lempoctx *o = ctx->octx_lemctx;
  lemprctx *pr = ctx->primary_lemctx;
  if (pr->lsfpd_lemprctx == nullptr) {
    lslmc *meta = o->meta_lempoctx;
    lslpdfn load = lslpdop(meta->pd_lslmc, LPMLDPKG);
    const uint32_t before = lwemged(o->stk_lempoctx);
    pr->lsfpd_lemprctx =
        load != nullptr ? reinterpret_cast<lpmploadpkgfn>(load)(meta, "lsf") : nullptr;
    lemchain(ctx, before, marked);
    if (pr->lsfpd_lemprctx == nullptr) {
      lemintern(ctx, LEMIC_CALLEE, "lempllp", "lpmloadpkg", marked);
      return;
    }
  }
  if (o->lsfctx_lempoctx == nullptr) {
    // The formatter context starts with the language handle as it is now; later changes of
    // language reach it through lempsli.
    auto ini = lemlsfop<lsfctx *(*)(lslpd *, const lxhnd *)>(ctx, LSFINI);
    o->lsfctx_lempoctx = ini != nullptr ? ini(pr->lsfpd_lemprctx, o->hnd_lempoctx) : nullptr;
    if (o->lsfctx_lempoctx == nullptr) lemintern(ctx, LEMIC_NOCTX, "LSF context", "lempllp", marked);
  }
}

extern "C" void lempsli(lemctx *ctx, const lxhnd *lang) {
  if (lemstk(ctx) == nullptr) return;
  int32_t marked = 0;
  const uint32_t before = lempged(ctx);
  if (lempilx(ctx, &marked) != 0) {
    lemintern(ctx, LEMIC_CALLEE, "lempsli", "lempilx", &marked);
  } else {
    lemlocks locks(ctx);
    lempoctx *o = ctx->octx_lemctx;
    // The handle is overwritten in place, never replaced, so pointers to it stay good and the
    // caller keeps its own lang. A null lang means the current language of the environment.
    if (lang != nullptr) {
      *o->hnd_lempoctx = *lang;
    } else {
      lxhcurrlangid(o->hnd_lempoctx, &o->glo_lempoctx);
    }
    char code[4];
    lemlangcode(ctx, o->hnd_lempoctx, code);
    // lemhandle picks message files by this code, so the next lookup uses or opens the file of the
    // new language and leaves entries of the old one in the table.
    lwemcln(o->stk_lempoctx, code);
    auto sli = lemlsfop<void (*)(lsfctx *, const lxhnd *)>(ctx, LSFSLI);
    // With no formatter context yet there is nothing to tell: lempllp will create it from the
    // handle just changed.
    if (o->lsfctx_lempoctx != nullptr && sli != nullptr)
      sli(static_cast<lsfctx *>(o->lsfctx_lempoctx), o->hnd_lempoctx);
  }
  lemcloseup(ctx, before);
}

// Affects only message files opened later: lemopenentry reads both settings when it fills an
// entry, and entries already open keep the cache they have. Size 0 means no cache. The context's
// lock is enough here because both fields belong to the operating context.
extern "C" void lempsmc(lemctx *ctx, uint32_t size, int32_t preload) {
  if (lemstk(ctx) == nullptr) return;
  lempoctx *o = ctx->octx_lemctx;
  const int32_t taken = lwemmxa(o->ts_lempoctx, &o->mx_lempoctx, &o->tid_lempoctx);
  o->cachesz_lempoctx = size;
  if (preload != 0) {
    o->flags_lempoctx |= LEMPO_PRELOAD;
  } else {
    o->flags_lempoctx &= static_cast<uint8_t>(~LEMPO_PRELOAD);
  }
  lwemmxr(o->ts_lempoctx, &o->mx_lempoctx, &o->tid_lempoctx, taken);
}

// Writes the prefix and then the message text into buf, and returns the length of both together. 0
// means the message was not found, yet buf may still hold the prefix and a substitute text, which
// lempgem goes on to use.
extern "C" int32_t lempgfm(lemctx *ctx, const char *fac, int32_t faclen, const char *prod,
                           int32_t prodlen, int32_t number, char *buf, int32_t size) {
  if (lemstk(ctx) == nullptr) return 0;
  int32_t marked = 0;
  const uint32_t before = lempged(ctx);
  const char *bad = size <= 0 || buf == nullptr ? "length"
                    : number == 0                ? "ec"
                    : prod == nullptr            ? "prod"
                    : fac == nullptr             ? "fac"
                                                 : nullptr;
  int32_t result = 0;
  if (bad != nullptr) {
    lemintern(ctx, LEMIC_ARG, bad, "lempgfm", &marked);
  } else if (lwemglm(lemstk(ctx)) == nullptr) {
    lemintern(ctx, LEMIC_NOCTX, "lxmeta", "lempgfm", &marked);
  } else {
    lempoctx *o = ctx->octx_lemctx;
    // Emptied first because the code below appends at strlen(buf), even when there is no formatter
    // to write the prefix.
    buf[0] = '\0';
    uint32_t d0 = lempged(ctx);
    lempllp(ctx, &marked);
    lemchain(ctx, d0, &marked);
    auto lsfp = lemlsfop<int32_t (*)(lsfctx *, char *, int32_t, const char *, ...)>(ctx, LSFP);
    // Facility "LEM" with number 900 gives "LEM-00900: ", eleven characters.
    if (o->lsfctx_lempoctx != nullptr && lsfp != nullptr)
      lsfp(static_cast<lsfctx *>(o->lsfctx_lempoctx), buf, size, "%s-%05d: ", lemty(lwsfttxp), fac,
           lemty(lwsftiva), number, 0);
    d0 = lempged(ctx);
    lemmh *e = ctx->mesgdir_lemctx != nullptr ? lempgsh(ctx, fac, faclen, prod, prodlen)
                                              : lempgmh(ctx, fac, faclen, prod, prodlen);
    lemchain(ctx, d0, &marked);
    if (e == nullptr) {
      // The buffer then reads "LEM-00900: file not found", while the result stays 0.
      lemappend(buf, static_cast<size_t>(size), "file not found");
      lemintern(ctx, LEMIC_OTHER, "lempgfm", "Couldn't open message file", &marked);
    } else {
      // Held while the handle is in use: its globalization pointer and its error field are shared,
      // and another context could change them between a lookup and the test of lmshderr.
      lemlocks locks(ctx);
      lmshd *mh = e->msghandle_lemmh;
      // The handle is shared by the contexts of the process: it converts
      // through the calling context's globalization context.
      lxinitc(&o->glo_lempoctx, static_cast<void **>(lwemglm(o->stk_lempoctx)), nullptr, 0);
      mh->lmshdlxg = &o->glo_lempoctx;
      const size_t at = std::strlen(buf);
      char *rest = buf + at;
      // With the eleven-character prefix in a buffer of 768, the message gets 757 bytes, NUL
      // included.
      const size_t room = static_cast<size_t>(size) - at;
      lmsagbf(mh, static_cast<uint32_t>(number), rest, room);
      if (mh->lmshderr == LMSE_NOTFOUND && ctx->callbacks_lemctx->alt_lwemsf != nullptr) {
        // The client may offer another number for a missing message, 0 meaning none. Only the text
        // changes; the prefix keeps the original number. The callback runs with both locks held.
        const int32_t alt = ctx->callbacks_lemctx->alt_lwemsf(o->client_lempoctx, number);
        if (alt != 0) lmsagbf(mh, static_cast<uint32_t>(alt), rest, room);
      }
      if (mh->lmshderr == LMSE_NOTFOUND) {
        // Asked again with the original number, so that what ends up in the buffer belongs to it
        // and not to the alternate.
        lmsagbf(mh, static_cast<uint32_t>(number), rest, room);
        lemintern(ctx, LEMIC_ARG, "lempgfm", "lmserr", &marked);
      } else {
        result = static_cast<int32_t>(std::strlen(buf));
      }
    }
  }
  lemcloseup(ctx, before);
  return result;
}

// Renders the entry in a work buffer and copies it to buf at the end, so a short buf cuts only the
// finished text. Returns the bytes written without the NUL, or 0 on failure.
extern "C" int32_t lempgem(lemctx *ctx, uint32_t depth, char *buf, int32_t len) {
  if (lemstk(ctx) == nullptr) return 0;
  int32_t marked = 0;
  const uint32_t before = lempged(ctx);
  int32_t result = 0;
  // Kept until the function returns. lempilx, lempllp and lempgfm take the same locks again on
  // this thread, so the locks have to allow re-entry by their holder.
  lemlocks locks(ctx);
  lempoctx *o = ctx->octx_lemctx;
  lwemictx *stk = o->stk_lempoctx;
  if (lemtextstart(ctx, len, buf, "lempgem", &marked) != 0) {
    lemcloseup(ctx, before);
    return 0;
  }
  uint32_t d0 = lempged(ctx);
  lempllp(ctx, &marked);
  lemchain(ctx, d0, &marked);

  const int32_t kind = lwemget(stk, depth);
  // Operating-system entries have no message file: their text comes straight from the error
  // record, without the facility and number prefix.
  if (kind == LWEMETS) {
    const int32_t n = slcgems(lwemgse(stk, depth), buf, static_cast<size_t>(len));
    lemcloseup(ctx, before);
    return n < 1 ? 0 : n;
  }
  if (kind != LWEMETF) {
    lemintern(ctx, LEMIC_OTHER, "lempgem", "Unknown exception type", &marked);
    lemcloseup(ctx, before);
    return 0;
  }
  // The entry's arguments, counted under the list's own lock.
  auto *f = static_cast<lsfctx *>(o->lsfctx_lempoctx);
  lsfdsc args{lwemgep(stk, depth)};
  int32_t nargs = 0;
  // A formatter context exists only after its package was loaded, so the three operations are
  // called without a test of their own.
  if (f != nullptr && args.dsc_lsfdsc != nullptr) {
    lemlsfop<sltsmx *(*)(lsfctx *, lsfdsc *)>(ctx, LSFDAL)(f, &args);
    nargs = lemlsfop<int32_t (*)(lsfctx *, lsfdsc *)>(ctx, LSFDCNT)(f, &args);
    lemlsfop<sltsmx *(*)(lsfctx *, lsfdsc *)>(ctx, LSFDRL)(f, &args);
  }
  char facname[kName] = {};
  char prodname[kName] = {};
  const int32_t fl = lwemgef(stk, depth, facname, kName);
  const int32_t pl = lwemgpd(stk, depth, prodname, kName);
  facname[kName - 1] = prodname[kName - 1] = '\0';
  if (fl <= 0 || pl <= 0) {
    lemintern(ctx, LEMIC_OTHER, "lempgem", fl <= 0 ? "NULL facility name" : "NULL product name",
           &marked);
    lemcloseup(ctx, before);
    return 0;
  }
  char work[kWork] = {};
  d0 = lempged(ctx);
  const int32_t found =
      lempgfm(ctx, facname, static_cast<int32_t>(std::strlen(facname)) + 1, prodname,
              static_cast<int32_t>(std::strlen(prodname)) + 1, lwemgec(stk, depth), work,
              static_cast<int32_t>(kWork));
  lemchain(ctx, d0, &marked);
  if (found > 0) {
    // Cut on a character boundary when the text fills the buffer.
    lxstp c;
    lxmcpen(work, static_cast<uint32_t>(std::strlen(work)), &c, o->hnd_lempoctx, &o->glo_lempoctx);
    char cut[kWork] = {};
    lxstp w;
    lxmopen(cut, kWork - 1, &w, o->hnd_lempoctx, &o->glo_lempoctx, LXSTP_WRITE);
    lxicop(&w, kWork - 1, &c, static_cast<uint32_t>(std::strlen(work)), &o->glo_lempoctx);
    std::memcpy(work, cut, kWork);
  } else if (nargs > 0) {
    // The message is missing: its arguments still show.
    size_t n = std::strlen(work);
    // A final newline goes so that the arguments stay on the same line.
    if (n > 0 && work[n - 1] == '\n') work[n - 1] = '\0';
    lemappend(work, kWork, "; arguments:");
    // One placeholder per argument, filled in by the formatter below. Two arguments give
    // "LEM-00900: file not found; arguments: [%s] [%s]".
    for (int32_t i = 0; i < nargs; i++) lemappend(work, kWork, " [%s]");
  }
  const char *text = work;
  char filled[kWork] = {};
  bool failed = false;
  // Without arguments the text skips the formatter, so a per cent sign in it stays as it is.
  if (work[0] != '\0' && nargs > 0) {
    auto pd = lemlsfop<int32_t (*)(lsfctx *, char *, int32_t, const char *, lsfdsc *)>(ctx, LSFPD);
    const int32_t rc = f != nullptr && pd != nullptr
                           ? pd(f, filled, static_cast<int32_t>(kWork) - 1, work, &args)
                           : -1;
    // A failed fill still has its output copied to buf, but the caller gets 0.
    failed = rc < 0;
    text = filled;
  }
  const size_t tlen = std::strlen(text);
  // Leaves room for the NUL: 30 bytes of text with len 20 give n = 19, and the NUL goes to
  // buf[19].
  const size_t n = tlen < static_cast<size_t>(len) - 1 ? tlen : static_cast<size_t>(len) - 1;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  result = failed ? 0 : static_cast<int32_t>(n);
  lemcloseup(ctx, before);
  return result;
}

// Renders the entry at depth 1 alone when all is 0, otherwise every entry from depth 1 on, each
// ending in a newline, until the buffer is full.
extern "C" int32_t lempbem(lemctx *ctx, int32_t all, char *buf, int32_t len) {
  if (lemstk(ctx) == nullptr) return 0;
  int32_t marked = 0;
  const uint32_t before = lempged(ctx);
  const int32_t start = lemtextstart(ctx, len, buf, "lempbem", &marked);
  if (start != 0) {
    lemcloseup(ctx, before);
    // A bad buffer or length gives len back; a text environment that could not be made gives 0.
    return start < 0 ? len : 0;
  }
  uint32_t d0 = 0;
  if (all == 0) {
    d0 = lempged(ctx);
    const int32_t r = lempgem(ctx, 1, buf, len);
    lemchain(ctx, d0, &marked);
    lemcloseup(ctx, before);
    return r;
  }
  lempoctx *o = ctx->octx_lemctx;
  lwemictx *stk = o->stk_lempoctx;
  // The texts go through a cursor that never reaches the NUL's byte.
  lxstp out;
  lxmopen(buf, static_cast<uint32_t>(len) - 1, &out, o->hnd_lempoctx, &o->glo_lempoctx,
          LXSTP_WRITE);
  const uint32_t most = static_cast<uint32_t>(len) - 1;
  // Measured from the cursor's own position, so it counts what was really written, newlines
  // included.
  auto used = [&out]() {
    return static_cast<uint32_t>(out.lxstpcur.lxstpvar - out.lxstpbeg.lxstpvar);
  };
  // Taken once, so internal errors pushed while rendering do not lengthen the walk.
  const uint32_t count = lwemged(stk);
  int32_t result = 0;
  bool ended = false;
  for (uint32_t depth = 1; depth <= count && used() < most; depth++) {
    const uint32_t budget = most - used();
    char text[kWork] = {};
    int32_t got = 0;
    d0 = lempged(ctx);
    if (lwemget(stk, depth) == LWEMETF) {
      got = lempgem(ctx, depth, text, static_cast<int32_t>(kWork));
    } else {
      // The limit counts the NUL, hence budget + 1, and never exceeds the work buffer: with 40
      // bytes left the text may take 41.
      got = slcgems(lwemgse(stk, depth), text, budget + 1 < kWork ? budget + 1 : kWork);
    }
    lemchain(ctx, d0, &marked);
    if (got < 1) {
      lemintern(ctx, LEMIC_CALLEE, "lempbem", "lempgem/slgems", &marked);
      result = got;
      ended = true;
      break;
    }
    lxstp src;
    const uint32_t tlen = static_cast<uint32_t>(std::strlen(text));
    lxmcpen(text, tlen, &src, o->hnd_lempoctx, &o->glo_lempoctx);
    lxicop(&out, budget, &src, tlen, &o->glo_lempoctx);
    // got was at least 1, so the text is not empty and tlen - 1 is a valid index. Message texts
    // that bring their own newline do not get a second one.
    if (used() < most && text[tlen - 1] != '\n') lxmpuc(&out, '\n', &o->glo_lempoctx);
  }
  if (!ended) {
    // Leave a shift-state text in single-byte mode before the NUL.
    if (out.lxstpshf != 0 && out.lxstpsts == 1 && used() < most) {
      *out.lxstpcur.lxstpvar++ = o->hnd_lempoctx->lxhndshi;
      out.lxstpsts = 0;
    }
    // used() is at most len - 1, so this index stays inside buf even when the texts filled it:
    // with len 100 the last possible place is buf[99].
    buf[used()] = '\0';
    result = static_cast<int32_t>(used());
  }
  lemcloseup(ctx, before);
  return result;
}
