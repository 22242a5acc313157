// The two parsing entries: a parameter string and a parameter file (with
// the chain of files being read, which refuses a file that includes
// itself), and the result an entry gives after its parse.
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "core/params/param_internal.h"

namespace {

// The result of a parse, in the order the entries give it.
int32_t lrmpresult(lrmctx *ctx, lrmpstate *st, int8_t res, const lrmbeh *beh,
                   const lrmpd *table) {
  lrmpctx *p = ctx->pcxp_lrmctx;
  if (st->err_lrmps != 0) return st->err_lrmps;
  if (res < 0) {
    lrmperr(ctx, LRMERR_ENGINE, 0);
    return LRMERR_ENGINE;
  }
  if (res > 0) return LRMERR_SYNTAX;
  if (p->nested_lrmpctx != 0 || st->stop_lrmps != 0) return 0;
  if (p->cb_lrmpctx == nullptr) return lrmsmv(ctx, beh, table);
  if (p->cb_lrmpctx->lrmcbfin == nullptr) return 0;
  char msg[256];
  size_t len = 0;
  const uint32_t rc = p->cb_lrmpctx->lrmcbfin(p->cbcx_lrmpctx, msg, sizeof msg, &len);
  if (rc != 0 && rc != 1 && p->msg_lrmpctx != nullptr) {
    msg[len < sizeof msg ? len : sizeof msg - 1] = '\0';
    p->msg_lrmpctx(p->mctx_lrmpctx, msg);
  }
  return static_cast<int32_t>(rc);
}

void lrmphpfree(lrmpstate *st) {
  if (st->heap_lrmps == nullptr) return;
  auto f = reinterpret_cast<lmmghpfreefn>(lslpdop(st->mm_lrmps, LMMPHPFREE));
  f(static_cast<lmmctx *>(st->mm_lrmps->ctx_lslpd), st->heap_lrmps, 0);
  st->heap_lrmps = nullptr;
}

bool lrmpargs(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *text) {
  return ctx != nullptr && ctx->pcxp_lrmctx != nullptr && beh != nullptr && text != nullptr &&
         (table != nullptr || ctx->pcxp_lrmctx->cb_lrmpctx != nullptr);
}

// Prepares a parse of the given source kind: false (106 reported) when its
// heap cannot be made.
bool lrmpprep(lrmctx *ctx, lrmpstate *st, pz5cb *cb, const lrmbeh *beh, const lrmpd *table,
              uint8_t source) {
  lrmpgpi(ctx, st, cb, beh, table);
  if (st->heap_lrmps == nullptr) {
    lrmperr(ctx, LRMERR_NOMEM, 0);
    return false;
  }
  st->source_lrmps = source;
  return true;
}

}  // namespace

extern "C" int32_t lrmprun(lrmpstate *st, pz5cb *cb) {
  lemctx *lem = st->lem_lrmps;
  lemfrd *fd = lem->fdsc_lemctx;
  volatile int8_t res = 0;
  lemfr fr{};
  if (slgset(&fr.jumpbuf_lemfr) == 0) {
    lemptfs(fd, &fr);
    res = lrmpzpparse(st, cb, 0, 0);
    lemptfr(fd, &fr);
  } else {
    lempbas(lem);
    lempres(lem);
    lemptef(fd, &fr);
  }
  return res;
}

extern "C" int32_t lrmpst(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *text) {
  if (!lrmpargs(ctx, beh, table, text)) return LRMERR_NULLARG;
  size_t len = std::strlen(text);
  if (len > LRM_MAXSTRING) {
    // The lexer's reading position is 16 bits.
    size_t most = LRM_MAXSTRING;
    lrmperr(ctx, LRMERR_TOOLONG, static_cast<int>(lwsftszt), &len, static_cast<int>(lwsftszt),
            &most, 0);
    return LRMERR_TOOLONG;
  }
  lrmpstate st;
  pz5cb cb;
  if (!lrmpprep(ctx, &st, &cb, beh, table, LRMS_STRING)) return LRMERR_NOMEM;
  st.text_lrmps = text;
  st.count_lrmps = static_cast<uint16_t>(len);
  const int8_t res = static_cast<int8_t>(lrmprun(&st, &cb));
  lrmphpfree(&st);
  return lrmpresult(ctx, &st, res, beh, table);
}

extern "C" int32_t lrmpfi(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const char *name) {
  if (!lrmpargs(ctx, beh, table, name)) return LRMERR_NULLARG;
  lrmpctx *p = ctx->pcxp_lrmctx;
  lrmpstate st;
  pz5cb cb;
  if (!lrmpprep(ctx, &st, &cb, beh, table, LRMS_FILE)) return LRMERR_NOMEM;
  lfictx *lfi = static_cast<lfictx *>(p->meta_lrmpctx->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
  char translated[512];
  if (beh->translate_lrmbeh != nullptr) {
    int32_t status = 1;
    size_t outlen = 0;
    beh->translate_lrmbeh(&status, name, std::strlen(name), translated, sizeof translated, &outlen);
    if (status == 0) {
      if (outlen >= sizeof translated) {
        lrmpert(ctx, LRMERR_OPEN, name, std::strlen(name));
        lrmphpfree(&st);
        return LRMERR_OPEN;
      }
      translated[outlen] = '\0';
      name = translated;
    }
  }
  const uint32_t before = lempged(p->lem_lrmpctx);
  lfino *no = lfipmknam(lfi, nullptr, name, LFIEXNONE, LFIMKM_ROOT);
  // Only a regular file is read: opening a FIFO waits for a writer that may
  // never come, and a device has no end to read to. Either is a file that
  // cannot be opened.
  char full[PATH_MAX];
  struct stat sb {};
  const bool regular = no != nullptr && lfipgfn(lfi, no, full, sizeof full) == 0 &&
                       stat(full, &sb) == 0 && S_ISREG(sb.st_mode);
  lfil *fo = regular ? lfiplini(lfi, LFIOPTY_INPUT, LFIACC_SEQUENTIAL,
                                LFILRF_TXT | LFILRF_FORCE_NL, 1000, LFILSZ_UNKNOWN, nullptr)
                     : nullptr;
  if (fo == nullptr || lfipopn(lfi, fo, no) != 0) {
    if (fo != nullptr) lfipcls(lfi, fo);
    if (no != nullptr) lfipfno(lfi, no);
    // The file manager's own records give way to the report below.
    const uint32_t after = lempged(p->lem_lrmpctx);
    if (after > before) lempdec(p->lem_lrmpctx, after - before);
    lrmpert(ctx, LRMERR_OPEN, name, std::strlen(name));
    lrmphpfree(&st);
    return LRMERR_OPEN;
  }
  // A file already being read (the same file under any name) would include
  // itself without end, giving the parameter that names it again: 112
  // naming that parameter (the includer reports 113 with the file).
  lrmpinc inc{};
  for (const lrmpinc *i = p->files_lrmpctx; i != nullptr; i = i->outer_lrmpinc) {
    if (i->dev_lrmpinc == sb.st_dev && i->ino_lrmpinc == sb.st_ino) {
      lfipcls(lfi, fo);
      lfipfno(lfi, no);
      const char *key = p->inckey_lrmpctx != nullptr ? p->inckey_lrmpctx : name;
      lrmpert(ctx, LRMERR_TWICE, key, std::strlen(key));
      lrmphpfree(&st);
      return LRMERR_TWICE;
    }
  }
  st.buf_lrmps = static_cast<char *>(lrmphalloc(&st, LRMP_READBUF, "lrmpfi.c", 138));
  if (st.buf_lrmps == nullptr) {
    lrmperr(ctx, LRMERR_NOMEM, 0);
    lfipcls(lfi, fo);
    lfipfno(lfi, no);
    lrmphpfree(&st);
    return LRMERR_NOMEM;
  }
  inc = lrmpinc{sb.st_dev, sb.st_ino, p->files_lrmpctx};
  p->files_lrmpctx = &inc;
  st.lfi_lrmps = lfi;
  st.fo_lrmps = fo;
  st.no_lrmps = no;
  st.file_lrmps = name;
  st.text_lrmps = st.buf_lrmps;
  const int8_t res = static_cast<int8_t>(lrmprun(&st, &cb));
  p->files_lrmpctx = inc.outer_lrmpinc;
  lrmphfree(&st, st.buf_lrmps);
  lfipcls(lfi, fo);
  lfipfno(lfi, no);
  // What the file manager recorded while reading has been reported as the
  // parameter manager's own error.
  const uint32_t after = lempged(p->lem_lrmpctx);
  if (after > before) lempdec(p->lem_lrmpctx, after - before);
  lrmphpfree(&st);
  return lrmpresult(ctx, &st, res, beh, table);
}
