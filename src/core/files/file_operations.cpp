// Operations on files by name: creating an empty file, deleting, copying,
// truncating, and asking whether a file exists, its length and its file
// system's block size.
#include "core/files/file_objects_internal.h"

namespace {

// Resolves a name for an operation: 1 it exists, 2 it does not, -2 after
// recording error 4 naming `where`.
int32_t lfiresolve(lfictx *ctx, lfino *no, const char *where, uint8_t *mark) {
  // Only a negative result adds an error here. 1 and 2 are passed on unjudged because callers
  // differ: lfipcr needs 2 (no such file), while lfipdlb needs 1.
  const int32_t rc = lfiff(ctx, no, mark);
  if (rc < 0) lfirectext(ctx, mark, LFIERR_CALLEE, where);
  return rc;
}

// A name object on which a file object is open.
bool lfiisopen(const lfino *no) { return (no->flags_lfino & LFINO_OPEN) != 0; }

// Resolves a name that must name an existing file that no file object has
// open (`op` names the operation in the refusal, or null when an open file
// is allowed): false after recording the failure.
bool lfiexisting(lfictx *ctx, lfino *no, const char *where, const char *op,
                 uint8_t *mark) {
  const int32_t rc = lfiresolve(ctx, no, where, mark);
  if (rc < 0) return false;
  if (rc == 2) {
    lfirecname(ctx, mark, LFIERR_NOFILE, no);
    return false;
  }
  // A null `op` skips this test, which is how the length and block-size queries work on a file
  // that is still open; lfiptrim passes its name and is refused.
  if (op != nullptr && lfiisopen(no)) {
    lfirectext2(ctx, mark, LFIERR_STATE, op, "opened");
    return false;
  }
  return true;
}

}  // namespace

// Makes the file by running an ordinary open and close on a temporary name object and file object,
// with nothing written between them. Returns 0 only when both succeed, otherwise -2.
extern "C" int32_t lfipcr(lfictx *ctx, const lfifa *fa) {
  // Errors are recorded through the context, so a null one can only be reported by the return
  // value.
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fa == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfipcr().");
    return -2;
  }
  // This copy serves the error texts alone; lfipmknam still gets the caller's pointer, null
  // included.
  const char *root = fa->root_lfifa != nullptr ? fa->root_lfifa : "";
  lfino *no = lficallee(ctx, mark, [&] {
    return lfipmknam(ctx, fa->patho_lfifa, fa->root_lfifa, fa->ext_lfifa,
                     fa->exmode_lfifa);
  });
  if (no == nullptr) {
    lfirectext(ctx, mark, LFIERR_CREATE, root);
    return -2;
  }
  // Every exit after this point must call drop, since the name object belongs to this function.
  // Its result is ignored: a failed release does not change the return code.
  auto drop = [&] { lficallee(ctx, mark, [&] { return lfipfno(ctx, no); }); };
  const int32_t rc = lfiresolve(ctx, no, "lfipcr()", mark);
  // Only 2 lets the creation go on. For 1 the refusal is recorded here; for a negative result
  // lfiresolve has already recorded it.
  if (rc != 2) {
    if (rc == 1) lfirectext(ctx, mark, LFIERR_CREATE, root);
    drop();
    return -2;
  }
  uint16_t recl = fa->recl_lfifa;
  // 57344 passes and 57345 is refused, although the 16-bit field could hold up to 65535. Zero
  // passes too and becomes 270 below.
  if (recl > LFIL_MAXRECL) {
    uint16_t max = LFIL_MAXRECL;
    lfirec(ctx, mark, LFIERR_RECL, 0, static_cast<int>(lwsftub2), &recl,
           static_cast<int>(lwsftub2), &max, 0);
    drop();
    return -2;
  }
  if (recl == 0) recl = LFIL_DEFRECL;
  // Output without overwrite or protect makes lfipopn refuse a file that has appeared since the
  // check above, so existing data is not replaced.
  lfil *fo = lfilnew(ctx, LFIOPTY_OUTPUT, LFIACC_SEQUENTIAL, LFILRF_BIN, recl,
                     fa->szflg_lfifa, fa->fc_lfifa, "lfipcr()", mark);
  if (fo == nullptr) {
    drop();
    return -2;
  }
  const bool opened =
      lficallee(ctx, mark, [&] { return lfipopn(ctx, fo, no); }) == 0;
  // The close runs even after a failed open, because both results are taken before either is
  // tested.
  const bool closed =
      lficallee(ctx, mark, [&] { return lfipcls(ctx, fo); }) == 0;
  if (!opened || !closed) lfirectext(ctx, mark, LFIERR_CREATE, root);
  drop();
  return opened && closed ? 0 : -2;
}

// Deletes by the name's flags and the system name it already holds, without resolving it again.
// lfipopn sets LFINO_CREATED only when the delete option was given and the file did not exist
// before.
extern "C" int32_t lfipdel(lfictx *ctx, lfino *no) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfidel()");
    return -2;
  }
  lfihold hold(ctx, &no->grd_lfino);
  if ((no->flags_lfino & LFINO_CREATED) == 0) {
    lfirec(ctx, mark, LFIERR_NOTMINE, 0, 0);
    return -2;
  }
  // lfipopn clears LFINO_CLOSED, so a name whose file is still open stops here.
  if ((no->flags_lfino & LFINO_CLOSED) == 0) {
    lfirectext2(ctx, mark, LFIERR_STATE, "lfidel()", "opened");
    return -2;
  }
  if (slfirf(ctx, no->sn_lfino, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfidel()");
    return -2;
  }
  // The file this manager made is gone: a second delete is refused.
  no->flags_lfino &= static_cast<uint16_t>(~LFINO_CREATED);
  return 0;
}

// Unlike lfipdel, this does not ask for LFINO_CREATED: it resolves the name and relies on the
// ownership check instead.
extern "C" int32_t lfipdlb(lfictx *ctx, lfino *no) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfidlb()");
    return -2;
  }
  const int32_t rc = lfiresolve(ctx, no, "lfipdlb()", mark);
  if (rc < 0) return -2;
  // Held through the removal; lfipopn sets LFINO_OPEN under this same guard.
  lfihold hold(ctx, &no->grd_lfino);
  if (rc == 2) {
    lfirecname(ctx, mark, LFIERR_NODELETE, no);
    return -2;
  }
  if (slfipfoc(ctx, no->sn_lfino, mark) != 0) {
    lfirecname(ctx, mark, LFIERR_NOTOWNER, no);
    return -2;
  }
  if (lfiisopen(no)) {
    lfirectext2(ctx, mark, LFIERR_STATE, "lfidlb()", "opened");
    return -2;
  }
  if (slfirf(ctx, no->sn_lfino, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfidlb().");
    return -2;
  }
  return 0;
}

// Needs an existing source that is not open and a target that does not exist; an existing target
// is refused, not overwritten.
extern "C" int32_t lfipfcp(lfictx *ctx, lfino *src, lfino *dst) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (src == nullptr || dst == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfifcp().");
    return -2;
  }
  const int32_t s = lfiresolve(ctx, src, "lfipfcp()", mark);
  if (s < 0) return -2;
  if (s == 2) {
    lfirecname(ctx, mark, LFIERR_NOFILE, src);
    return -2;
  }
  // One language handle serves both the target lookup and lfinewname below, so the target is
  // resolved with lfiffli directly instead of lfiresolve.
  lfilang lang(ctx, mark);
  if (lang.get() == nullptr) return -2;
  const int32_t d = lfiffli(ctx, lang.get(), dst, mark);
  if (d < 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfipfcp()");
    return -2;
  }
  if (d == 1) {
    lfirecname(ctx, mark, LFIERR_TARGET, dst);
    return -2;
  }
  if (lfiisopen(src)) {
    lfirectext2(ctx, mark, LFIERR_STATE, "lfifcp()", "opened");
    return -2;
  }
  // The copy is made where an open would make the file.
  if (lfinewname(ctx, lang.get(), dst, mark) != 0 ||
      slfifcp(ctx, src->sn_lfino, dst->sn_lfino, mark) != 0) {
    // Either step may have failed: when lfinewname does, the copy is not tried.
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfipfcp()");
    return -2;
  }
  return 0;
}

extern "C" int32_t lfipsfex(lfictx *ctx, lfino *no) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfifex().");
    return -2;
  }
  const int32_t rc = lfiresolve(ctx, no, "lfipsfe()", mark);
  if (rc < 0) return -2;
  // Zero means the file exists, so the result must not be read as a boolean. A missing file gives
  // 2 and records no error, unlike in the other queries.
  return rc == 1 ? 0 : 2;
}

extern "C" int32_t lfipslen(lfictx *ctx, lfino *no, uint64_t *len) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr || len == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfilen().");
    return -2;
  }
  // A missing file is an error here, not a length of zero.
  if (!lfiexisting(ctx, no, "lfipsln()", nullptr, mark)) return -2;
  if (slfipsln(ctx, no->sn_lfino, len, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfipsln()");
    return -2;
  }
  return 0;
}

extern "C" int32_t lfipsgbs(lfictx *ctx, lfino *no, uint32_t *size) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr || size == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfigblsz().");
    return -2;
  }
  if (!lfiexisting(ctx, no, "lfipsln()", nullptr, mark)) return -2;
  if (slfipsbs(ctx, no->sn_lfino, size, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfipsgbs()");
    return -2;
  }
  return 0;
}

extern "C" int32_t lfiptrim(lfictx *ctx, lfino *no, uint64_t len) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfitrim().");
    return -2;
  }
  // The name must resolve to an existing file first, because the truncation below uses the system
  // name in sn_lfino.
  if (!lfiexisting(ctx, no, "lfiptrim()", "lfitrim()", mark)) return -2;
  if (slfitrim(ctx, no->sn_lfino, len, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfiptrim()");
    return -2;
  }
  return 0;
}
