// Name objects: made from a name text, an extension type and a make mode;
// their extension changed; their system name and parts read; freed.
#include <cstring>

#include "core/filenames/file_names_internal.h"

namespace {

lfill *lfinames(lfictx *ctx) {
  return &ctx->prcxp_lfictx->oprcxp_lfiprctx->names_lfioprctx;
}

// The extension text of a type given by the caller: *text receives an owned
// copy, or null for a type without text. False after recording a type
// outside the table or a failed copy.
bool lfitypetext(lfictx *ctx, uint32_t ext, char **text, uint8_t *mark) {
  *text = lfiextt(ctx, ext, mark);
  // The range test stands first so that a type outside the table never indexes it.
  return *text != nullptr ||
         (ext < LFIEXCOUNT && lfiexts[ext].text_lfiexent == nullptr);
}

void lfiunbound(lfictx *ctx, uint8_t *mark, const char *op) {
  lfirec(ctx, mark, LFIERR_UNBOUND, 0, static_cast<int>(lwsfttxp), op,
         static_cast<int>(lwsfttxp), "not bound to a file", 0);
}

// Releases the parts of a name object that is being given up.
void lfidropname(lfictx *ctx, char *base, char *ext, lfipo *owned,
                 uint8_t *mark) {
  if (base != nullptr) lfipnfr(ctx, base);
  if (ext != nullptr) lfipnfr(ctx, ext);
  if (owned != nullptr) lfifreepath(ctx, owned, mark);
}

}  // namespace

// The steps are split, extension, path, object, list. Until the object is made the pieces belong
// to this function, so each failure exit has to release exactly those that exist by then. A path
// passed in stays the caller's and is not freed on any exit.
extern "C" lfino *lfipmknam(lfictx *ctx, lfipo *path, const char *name,
                            uint32_t ext, uint32_t mkm) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (name == nullptr) {
    lfibadarg(ctx, mark, "lfimknam()");
    return nullptr;
  }
  lfilang lang(ctx, mark);
  lfipli *li = lang.get();
  if (li == nullptr) return nullptr;
  char *dir = nullptr, *base = nullptr, *textext = nullptr;
  if (slfipn(ctx, li, name, &dir, &base, &textext, mark) != 0) {
    lfirec(ctx, mark, LFIERR_SPLIT, 0, static_cast<int>(lwsfttxp), name, 0);
    return nullptr;
  }

  // Extension. The raw modes choose like their plain twins.
  const bool root = mkm == LFIMKM_ROOT || mkm == LFIMKM_ROOT_RAW;
  uint32_t type = LFIEXNONE;
  char *extt = nullptr;
  // Four outcomes, shown for the texts "data" and "data.txt". With LFIEXUNK, "data" gets LFIEXNONE
  // and "data.txt" keeps "txt" as LFIEXUNK. With a type given, "data" takes the type's text;
  // "data.txt" takes it too and loses "txt", unless a root mode is set, where "txt" is kept and
  // the given type is ignored.
  if (ext == LFIEXUNK && textext == nullptr) {
    type = LFIEXNONE;
  } else if ((ext != LFIEXUNK && !root) || textext == nullptr) {
    type = ext;
    if (!lfitypetext(ctx, ext, &extt, mark)) {
      // The directory goes in the slot for the base name here, as the helper merely frees what it
      // is given; the base name follows separately.
      lfidropname(ctx, dir, textext, nullptr, mark);
      lfipnfr(ctx, base);
      return nullptr;
    }
  } else {
    type = LFIEXUNK;
    extt = textext;
    // Ownership moves to extt; without the null the release below would free the text the object
    // is about to keep.
    textext = nullptr;
  }
  if (textext != nullptr) lfipnfr(ctx, textext);

  // Path: the caller's, else one of the name's own from its directory.
  lfipo *own = nullptr;
  // The caller's path takes precedence: for "/tmp/a.txt" with a path given, the "/tmp/" is dropped
  // and the name is looked for along that path. With neither a path nor a directory the object has
  // no path at all, and lfiffli composes the bare name.
  if (path == nullptr && dir != nullptr) {
    lfipde *last = nullptr;
    lfipde *first = slfimp(ctx, li, dir, LFIPT_SINGLE, &last, mark);
    own = first != nullptr ? lfinewpath(ctx, first, last, LFIPO_NAME, mark)
                           : nullptr;
    if (own == nullptr) {
      // A failed lfinewpath leaves the entries with its caller, so they are freed here; when
      // slfimp itself failed there are none.
      if (first != nullptr) slfifp(ctx, first, mark);
      lfidropname(ctx, dir, extt, nullptr, mark);
      lfipnfr(ctx, base);
      return nullptr;
    }
  }
  if (dir != nullptr) lfipnfr(ctx, dir);

  auto *no = static_cast<lfino *>(lfipmalloc(ctx, sizeof(lfino), mark));
  if (no == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "lfimknam()",
           0);
    lfidropname(ctx, base, extt, own, mark);
    return nullptr;
  }
  std::memset(no, 0, sizeof *no);
  // The link is set up after the memset, which would otherwise wipe it.
  lfillik(&no->lnk_lfino);
  no->base_lfino = base;
  no->ext_lfino = type;
  no->extt_lfino = extt;
  no->path_lfino = path != nullptr ? path : own;
  no->cur_lfino = nullptr;
  no->sn_lfino = nullptr;
  no->flags_lfino = 0;
  no->mkm_lfino = mkm;
  no->grd_lfino = sltsmx{};
  no->ocx_lfino = ctx->ocxp_lfictx;
  // Joining the list comes last, when the object is complete. A failure before or at this point
  // therefore needs no unlinking, and a path of the name's own goes with the other parts.
  if (lfillae(ctx, lfinames(ctx), &no->lnk_lfino, mark) != 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfimknam()",
           0);
    lfidropname(ctx, base, extt, own, mark);
    lfipnfr(ctx, no);
    return nullptr;
  }
  return no;
}

extern "C" int32_t lfipfno(lfictx *ctx, lfino *no) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfibadarg(ctx, mark, "lfifno()");
    return -2;
  }
  {
    // The guard lives inside the object, so this block must end and let go of it before the
    // object's memory is freed below.
    lfihold hold(ctx, &no->grd_lfino);
    // Unlinking comes before any part is released, so a failure here returns with the name's parts
    // untouched.
    if (lfillre(ctx, lfinames(ctx), &no->lnk_lfino, mark) != 0) {
      lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfifno()",
             0);
      return -2;
    }
    // A bound name's path was made for it at the open; a kind-1 path came
    // from its own text. Any other path is the caller's.
    lfipo *path = no->path_lfino;
    if (path != nullptr && ((no->flags_lfino & LFINO_BOUND) != 0 ||
                            path->kind_lfipo == LFIPO_NAME)) {
      if (lfifreepath(ctx, path, mark) != 0) return -2;
    }
    no->path_lfino = nullptr;
    // The base name, extension and system name are all tried before a failure is reported.
    bool ok = lfipfree(ctx, no->base_lfino, mark) == 0;
    if (no->extt_lfino != nullptr && lfipfree(ctx, no->extt_lfino, mark) != 0)
      ok = false;
    if (no->sn_lfino != nullptr && slfifn(ctx, no->sn_lfino, mark) != 0)
      ok = false;
    if (!ok) {
      lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfifno()",
             0);
      return -2;
    }
  }
  if (lfipfree(ctx, no, mark) != 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfifno()",
           0);
    return -2;
  }
  return 0;
}

// The new extension text and, for a bound name, the new system name are made before the old ones
// are touched, so a failure leaves the name as it was. An open name is refused, because its system
// name must go on matching the open file.
extern "C" int32_t lfipchty(lfictx *ctx, lfino *no, uint32_t ext) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfibadarg(ctx, mark, "lfichty()");
    return -2;
  }
  lfihold hold(ctx, &no->grd_lfino);
  if (ext == LFIEXUNK) {
    lfirec(ctx, mark, LFIERR_NOEXT, 0, 0);
    return -2;
  }
  if ((no->flags_lfino & LFINO_OPEN) != 0) {
    lfirec(ctx, mark, LFIERR_EXTOPEN, 0, 0);
    return -2;
  }
  char *text = nullptr;
  if (!lfitypetext(ctx, ext, &text, mark)) return -2;
  char *oldtext = no->extt_lfino;
  if ((no->flags_lfino & LFINO_BOUND) != 0) {
    lfilang lang(ctx, mark);
    // The null holder makes slfign build a fresh one. Passing the name's own holder would free the
    // old text inside it. The current directory entry is reused, so "/tmp/a.txt" given the text
    // "log" becomes "/tmp/a.log".
    slfisn *sn = lang.get() != nullptr
                     ? slfign(ctx, lang.get(), no->cur_lfino, no->base_lfino,
                              text, nullptr, mark)
                     : nullptr;
    if (sn == nullptr) {
      if (text != nullptr && lfipfree(ctx, text, mark) != 0)
        lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp),
               "lfichty()", 0);
      return -2;
    }
    slfifn(ctx, no->sn_lfino, mark);
    no->sn_lfino = sn;
    no->flags_lfino &= static_cast<uint16_t>(~LFINO_CLOSED);
  }
  // An unbound name changes only its type and text; lfiffli composes its system name when it is
  // next resolved.
  no->ext_lfino = ext;
  no->extt_lfino = text;
  if (oldtext != nullptr) lfipfree(ctx, oldtext, mark);
  return 0;
}

// The text returned still belongs to the name object. The caller must not free it, nor use it
// after lfipchty has replaced the system name or lfipfno has freed the object.
extern "C" const char *lfipgnam(lfictx *ctx, lfino *no) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfibadarg(ctx, mark, "lfignam()");
    return nullptr;
  }
  lfihold hold(ctx, &no->grd_lfino);
  if ((no->flags_lfino & LFINO_BOUND) == 0 || no->sn_lfino == nullptr) {
    lfiunbound(ctx, mark, "lfignam()");
    return nullptr;
  }
  return no->sn_lfino->name_slfisn;
}

// Each output may be null when it is not wanted. The path is a new object for the caller to free,
// while the base name is the object's own text and lasts no longer than it does. A name without a
// current directory yields a null path and still succeeds.
extern "C" int32_t lfipeno(lfictx *ctx, lfino *no, lfipo **path,
                           const char **base, uint32_t *ext) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfibadarg(ctx, mark, "lfieno()");
    return -2;
  }
  lfihold hold(ctx, &no->grd_lfino);
  if ((no->flags_lfino & LFINO_BOUND) == 0) {
    lfiunbound(ctx, mark, "lfipeno()");
    return -2;
  }
  if (path != nullptr) {
    *path = nullptr;
    if (no->cur_lfino != nullptr) {
      lfipo *po = slfidp(ctx, no->cur_lfino, mark);
      if (po == nullptr) return -2;
      lfill *paths = &ctx->prcxp_lfictx->oprcxp_lfiprctx->paths_lfioprctx;
      // The path joins the list that lfifreepath later takes it off, unless its kind is
      // LFIPO_NAME.
      if (lfillae(ctx, paths, &po->lnk_lfipo, mark) != 0) {
        lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp),
               "lfipeno()", 0);
        // The entries and the object are released one by one, because lfifreepath could try to
        // unlink a path that never joined the list.
        slfifp(ctx, po->first_lfipo, mark);
        lfipnfr(ctx, po);
        return -2;
      }
      *path = po;
    }
  }
  if (base != nullptr) *base = no->base_lfino;
  if (ext != nullptr) *ext = no->ext_lfino;
  return 0;
}

// The result is not a truth value: 0 means open, 1 not open and -2 a null name.
extern "C" int32_t lfipsiso(lfictx *ctx, lfino *no) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfibadarg(ctx, mark, "lfiiso().");
    return -2;
  }
  lfihold hold(ctx, &no->grd_lfino);
  return (no->flags_lfino & LFINO_OPEN) != 0 ? 0 : 1;
}
