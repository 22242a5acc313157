// File objects: made from open options validated at creation, and the
// objects of the three standard streams, made when the file manager starts
// and released when it ends.
#include <cstdio>
#include <cstring>

#include "core/files/file_objects_internal.h"

// The tag keeps its 16 bytes whatever the width of the pointers around it.
static_assert(sizeof(lfil{}.tag_lfil) == 16);

namespace {

// Fields of the standard-stream objects by stream number 1..3.
struct lfistdrow {
  // Row n-1 holds stream n. The open type, record flags and tag are copied into the object without
  // passing through the option checks of lfiplini().
  uint16_t opty;
  uint16_t rf;
  const char *tag;
};

constexpr lfistdrow kStdRows[] = {
    {LFIOPTY_INPUT, LFILRF_STD, "LFISTDIN"},
    {LFIOPTY_OUTPUT, LFILRF_STD | LFILRF_WR_ASIS, "LFISTDOUT"},
    {LFIOPTY_OUTPUT, LFILRF_STD | LFILRF_WR_ASIS, "LFISTDERR"},
};

}  // namespace

extern "C" lfil *lfiostd(lfictx *ctx, int32_t stream, uint8_t *mark) {
  // The range check protects the table index: stream 2 reads row 1, "LFISTDOUT", and 0 or 4
  // returns null with nothing recorded.
  if (stream < 1 || stream > 3) return nullptr;
  const lfistdrow &row = kStdRows[stream - 1];
  auto *obj = static_cast<lfil *>(lfipmalloc(ctx, sizeof(lfil), mark));
  if (obj == nullptr) return nullptr;
  std::memset(obj, 0, sizeof(lfil));
  obj->hr_lfil = slfigf(ctx, stream, mark);
  if (obj->hr_lfil == nullptr) {
    // The object goes back without recording, so the cleanup adds no entry of its own to the error
    // stack.
    lfipnfr(ctx, obj);
    return nullptr;
  }
  // The links stay null because standard streams are not entered in the list of file objects. They
  // are reached through the process context and released by lficstd().
  lfillik(&obj->lnk_lfil);
  obj->state_lfil = LFIL_OPEN | LFIL_STD;
  obj->name_lfil = nullptr;
  obj->buf_lfil = nullptr;
  obj->opty_lfil = row.opty;
  obj->acc_lfil = LFIACC_SEQUENTIAL;
  obj->rf_lfil = row.rf;
  obj->recl_lfil = LFIL_STDRECL;
  std::snprintf(obj->tag_lfil, sizeof(obj->tag_lfil), "%s", row.tag);
  obj->szcl_lfil = LFILSZ_UNKNOWN;
  obj->tmpname_lfil = nullptr;
  obj->grd_lfil = sltsmx{};
  obj->ocx_lfil = ctx->ocxp_lfictx;
  return obj;
}

extern "C" int32_t lficstd(lfictx *ctx, lfil *obj, uint8_t *mark) {
  if (obj == nullptr) return -2;
  int32_t rc = 0;
  // The buffer is released before the handle it was made from. A failure in any step only sets the
  // result; the remaining steps still run, so the object is gone even when -2 comes back.
  if (obj->buf_lfil != nullptr &&
      obj->buf_lfil->fr_lfib(ctx, obj->buf_lfil, mark) != 0)
    rc = -2;
  obj->buf_lfil = nullptr;
  if (slfiff(ctx, obj->hr_lfil, mark) != 0) rc = -2;
  obj->hr_lfil = nullptr;
  if (lfipfree(ctx, obj, mark) != 0) rc = -2;
  return rc;
}

void lfirecname(lfictx *ctx, uint8_t *mark, int32_t msgno, const lfino *no) {
  // A name without an extension is recorded with an empty text, so the entry always has two text
  // arguments.
  const char *ext = no->extt_lfino != nullptr ? no->extt_lfino : "";
  lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), no->base_lfino,
         static_cast<int>(lwsfttxp), ext, 0);
}

void lfirectext(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *text) {
  lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), text, 0);
}

void lfirectext2(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *a,
                 const char *b) {
  lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), a,
         static_cast<int>(lwsfttxp), b, 0);
}

// The buffer is made on first need and then kept. After a failure the field stays null, so the
// next call tries again. No guard is taken here.
bool lfihasbuf(lfictx *ctx, lfil *fo, uint8_t *mark) {
  if (fo->buf_lfil == nullptr)
    fo->buf_lfil = lfibini(ctx, fo, fo->hr_lfil, mark);
  return fo->buf_lfil != nullptr;
}

namespace {

void lfiltext(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *what) {
  lfirectext(ctx, mark, msgno, what);
}

void lficonflict(lfictx *ctx, uint8_t *mark, const char *a, const char *b) {
  lfirec(ctx, mark, LFIERR_CONFLICT, 0, static_cast<int>(lwsfttxp), a,
         static_cast<int>(lwsfttxp), b, static_cast<int>(lwsfttxp),
         "lfiplini()", 0);
}

// The checked options of a new file object.
struct lfiopts {
  // These start as the caller's values and are changed in place by lfichkopts(). They are fit for
  // use only if that check returned true.
  uint16_t opty;
  uint16_t acc;
  uint16_t rf;
  uint16_t recl;
};

// Validates and adjusts the open options; the first refusal is recorded
// and ends the check.
bool lfichkopts(lfictx *ctx, lfiopts *o, uint8_t *mark) {
  // The references write straight into the options, so later checks see the adjusted values. The
  // order matters: the access check needs the final text or binary flag, and the open-type check
  // needs the final access.
  uint16_t &rf = o->rf;
  uint16_t &opty = o->opty;
  uint16_t &acc = o->acc;
  constexpr uint16_t kReadFlags = LFILRF_FORCE_NL | LFILRF_RD_ASIS;
  constexpr uint16_t kLineFlags = kReadFlags | LFILRF_WR_ASIS;
  // Record flags.
  if ((rf & LFILRF_STREAM) != 0) {
    // A stream is binary by definition here. Clearing the text flag means that stream plus text is
    // accepted as binary instead of being refused as a contradiction.
    rf = static_cast<uint16_t>((rf | LFILRF_BIN) & ~LFILRF_TXT);
  } else if ((rf & (LFILRF_BIN | LFILRF_TXT)) == 0) {
    // With neither flag given the file is a text file, which also rules out random access further
    // down.
    rf |= LFILRF_TXT;
  } else if ((rf & LFILRF_BIN) != 0 && (rf & LFILRF_TXT) != 0) {
    lfirec(ctx, mark, LFIERR_BINTXT, 0, 0);
    return false;
  }
  // Only lfiostd() makes objects with this flag, and it does not go through this check.
  if ((rf & LFILRF_STD) != 0) {
    lfirec(ctx, mark, LFIERR_STDFLAG, 0, 0);
    return false;
  }
  // Line handling applies to text only. A stream has been turned into binary above, so it is
  // refused here too if it carries one of these flags.
  if ((rf & LFILRF_BIN) != 0 && (rf & kLineFlags) != 0) {
    lfirec(ctx, mark, LFIERR_TXTBIN, 0, 0);
    return false;
  }
  if ((rf & LFILRF_TXT) != 0) {
    // Comparing with the whole mask is true only when both read flags are set; either one alone is
    // accepted.
    if ((rf & kReadFlags) == kReadFlags) {
      lficonflict(ctx, mark, "LFILRF_RD_ASIS", "LFILRF_FORCE_NL");
      return false;
    }
    if ((rf & LFILRF_WR_ASIS) != 0 && (rf & kReadFlags) != 0) {
      lficonflict(ctx, mark, "LFILRF_WR_ASIS",
                  "LFILRF_FORCE_NL or LFIRF_RD_ASIS");
      return false;
    }
  }
  // Access.
  if ((acc & (LFIACC_SEQUENTIAL | LFIACC_RANDOM)) == 0) acc = LFIACC_SEQUENTIAL;
  if ((acc & LFIACC_SEQUENTIAL) != 0 && (acc & LFIACC_RANDOM) != 0) {
    lfirec(ctx, mark, LFIERR_BOTHACC, 0, 0);
    return false;
  }
  const bool random = acc == LFIACC_RANDOM;
  // Random access needs binary. A file opened with the stream flag passes, because that flag has
  // already set the binary one.
  if (random && (rf & LFILRF_BIN) == 0) {
    lfirec(ctx, mark, LFIERR_RANDTXT, 0, 0);
    return false;
  }
  // Open type.
  const bool in = (opty & LFIOPTY_INPUT) != 0;
  const bool out = (opty & LFIOPTY_OUTPUT) != 0;
  const bool app = (opty & LFIOPTY_APPEND) != 0;
  const bool prot = (opty & LFIOPTY_PROT) != 0;
  const bool del = (opty & LFIOPTY_DELETE) != 0;
  if (!in && !out && !app) {
    lfirec(ctx, mark, LFIERR_NODIR, 0, 0);
    return false;
  }
  if (app && (in || out)) {
    lfiltext(ctx, mark, LFIERR_APPEND, "LFIOPTY_INPUT or LFIOPTY_OUTPUT");
    return false;
  }
  // For input alone, overwrite and protect have no effect and are dropped silently, whereas delete
  // and the write flag are refused.
  if (in && !out) {
    opty &= static_cast<uint16_t>(~(LFIOPTY_OVERWRITE | LFIOPTY_PROT));
    if (del) {
      lfiltext(ctx, mark, LFIERR_INPUTOPT, "LFIOPTY_DELETE");
      return false;
    }
    if ((rf & LFILRF_WR_ASIS) != 0) {
      lfiltext(ctx, mark, LFIERR_INPUTOPT, "LFILRF_WR_ASIS");
      return false;
    }
  } else if (out && !in) {
    // Output alone is the only case in which overwrite or protect survives the check, though not
    // both together.
    if ((opty & LFIOPTY_OVERWRITE) != 0 && prot) {
      lfirec(ctx, mark, LFIERR_OVERPROT, 0, 0);
      return false;
    }
    if (prot && del) {
      lficonflict(ctx, mark, "LFIOPTY_PROT", "LFILOPTY_DELETE");
      return false;
    }
    if ((rf & kReadFlags) != 0) {
      lfirec(ctx, mark, LFIERR_OUTREAD, 0, 0);
      return false;
    }
  } else if (in && out) {
    if (prot) {
      lfirec(ctx, mark, LFIERR_IOPROT, 0, 0);
      return false;
    }
    // Overwrite is dropped rather than refused when a file is opened for both reading and writing.
    // Such a file must also use random access.
    opty &= static_cast<uint16_t>(~LFIOPTY_OVERWRITE);
    if (!random) {
      lfiltext(ctx, mark, LFIERR_INOUT, "non - LFIOPTY_RANDOM");
      return false;
    }
    if (del) {
      lfiltext(ctx, mark, LFIERR_INOUT, "LFIOPTY_DELETE");
      return false;
    }
  } else {
    // Only append by itself gets here, since a missing direction and append mixed with input or
    // output were refused above.
    if (prot) {
      lfiltext(ctx, mark, LFIERR_APPEND, "LFILOPTY_PROT");
      return false;
    }
    opty &= static_cast<uint16_t>(~LFIOPTY_OVERWRITE);
    if (del) {
      lfiltext(ctx, mark, LFIERR_APPEND, "LFILOPTY_DELETE");
      return false;
    }
    if ((rf & kReadFlags) != 0) {
      lfiltext(ctx, mark, LFIERR_APPEND, "read flags");
      return false;
    }
    // Appending with random access is allowed for streams only; plain binary is refused.
    if (random && (rf & LFILRF_STREAM) == 0) {
      lfiltext(ctx, mark, LFIERR_APPEND, "random access mode");
      return false;
    }
  }
  // Record length.
  if (o->recl > LFIL_MAXRECL) {
    // The error arguments are passed by address, so the limit needs a variable of the matching
    // 16-bit type.
    uint16_t max = LFIL_MAXRECL;
    lfirec(ctx, mark, LFIERR_RECL, 0, static_cast<int>(lwsftub2), &o->recl,
           static_cast<int>(lwsftub2), &max, 0);
    return false;
  }
  // Zero asks for the default length, and so the object never holds a zero length after this
  // check.
  if (o->recl == 0) o->recl = LFIL_DEFRECL;
  return true;
}

}  // namespace

// Does no checking of its own, so the options must already be valid. It returns an object that is
// linked into the process-wide list but not open, or null with the error recorded.
lfil *lfilnew(lfictx *ctx, uint16_t opty, uint16_t acc, uint16_t rf,
              uint16_t recl, uint32_t szcl, const char *tag, const char *where,
              uint8_t *mark) {
  auto *fo = static_cast<lfil *>(lfipmalloc(ctx, sizeof(lfil), mark));
  if (fo == nullptr) {
    lfiltext(ctx, mark, LFIERR_NOMEM, where);
    return nullptr;
  }
  std::memset(fo, 0, sizeof *fo);
  lfillik(&fo->lnk_lfil);
  fo->state_lfil = 0;
  fo->opty_lfil = opty;
  fo->acc_lfil = acc;
  fo->rf_lfil = rf;
  fo->recl_lfil = recl;
  // Up to 15 bytes of the tag and a NUL; 16 zero bytes without one.
  if (tag != nullptr)
    std::snprintf(fo->tag_lfil, sizeof fo->tag_lfil, "%s", tag);
  fo->szcl_lfil = szcl;
  fo->grd_lfil = sltsmx{};
  // lficit() compares this pointer to find the objects of the component that is ending, so it must
  // be the context the block was allocated from.
  fo->ocx_lfil = ctx->ocxp_lfictx;
  lfill *files = &ctx->prcxp_lfictx->oprcxp_lfiprctx->files_lfioprctx;
  // Linking comes after all fields are set, because from then on other threads can meet the object
  // while walking the list.
  if (lfillae(ctx, files, &fo->lnk_lfil, mark) != 0) {
    lfiltext(ctx, mark, LFIERR_CALLEE, where);
    // The object was never linked, so releasing the block is enough.
    lfipnfr(ctx, fo);
    return nullptr;
  }
  return fo;
}

extern "C" lfil *lfiplini(lfictx *ctx, uint16_t opty, uint16_t acc, uint16_t rf,
                          uint16_t recl, uint32_t szcl, const char *tag) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  lfiopts o{opty, acc, rf, recl};
  // A refusal comes before any allocation, so there is nothing to undo.
  if (!lfichkopts(ctx, &o, mark)) return nullptr;
  // Passes the adjusted options, not the arguments: a call with record length 0 creates an object
  // holding LFIL_DEFRECL.
  return lfilnew(ctx, o.opty, o.acc, o.rf, o.recl, szcl, tag, "lfiplini()",
                 mark);
}
