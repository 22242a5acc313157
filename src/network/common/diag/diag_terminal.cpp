// Diagnostic streams on the process's standard output and standard error.
#include "network/common/diag/diag_streams_internal.h"
#include "network/common/files/os_files.h"

namespace {

// Codes of one terminal kind.
struct nldst_codes {
  uint32_t ostype;  // snlfoty type
  int32_t open, close, write, vfp, flush;
};

const nldst_codes nldst_stdout = {SNLF_STDOUT, NLDS_ERR_OUTOPEN, NLDS_ERR_OUTCLOSE,
                                  NLDS_ERR_OUTWRITE, NLDS_ERR_OUTVFP, NLDS_ERR_OUTFLUSH};
const nldst_codes nldst_stderr = {SNLF_STDERR, NLDS_ERR_ERROPEN, NLDS_ERR_ERRCLOSE,
                                  NLDS_ERR_ERRWRITE, NLDS_ERR_ERRVFP, NLDS_ERR_ERRFLUSH};

// A type other than standard error falls to the standard-output row, which suffices because
// nldstrg stores only those two values.
const nldst_codes &nldst_codes_of(const nldsh *h) {
  return h->nldshtype == NLDS_KIND_STDERR ? nldst_stderr : nldst_stdout;
}

FILE *nldst_hdl(const nldsh *h) { return static_cast<const nldstt *>(h->nldshssd)->nldstthdl; }

// On failure the record's handle is left as it was and the generic layer does not set the open
// bit, so the next read or write tries the open again.
int32_t nldstopen(nlepe *pe, nldsh *h) {
  slerc os = {};
  snlfohr out = {};
  if (snlfoty(&os, nldst_codes_of(h).ostype, &out) != 0)
    return nlds_osfail(pe, &os, nldst_codes_of(h).open);
  // The handle must be stored before returning: the caller sets the open bit right after, and
  // other threads then use the handle without a lock.
  static_cast<nldstt *>(h->nldshssd)->nldstthdl = out.snlfohrhdl;
  return 0;
}

// The old handle stays in the record, but nldsclose clears the open bit on success, so the next
// write opens again and replaces it.
int32_t nldstclose(nlepe *pe, nldsh *h) {
  slerc os = {};
  if (snlfchd(&os, nldst_hdl(h)) != 0) return nlds_osfail(pe, &os, nldst_codes_of(h).close);
  return 0;
}

int32_t nldstunreg(nlepe *, nldsh *h) {
  free(h->nldshssd);
  h->nldshssd = nullptr;
  return 0;
}

int32_t nldstread(nlepe *pe, nldsh *, void *, size_t, size_t *count) {
  if (count != nullptr) *count = 0;
  return nlds_fail(pe, NLDS_ERR_NOREAD);
}

int32_t nldstwrite(nlepe *pe, nldsh *h, const void *bytes, size_t len) {
  slerc os = {};
  if (snlfwrt(&os, nldst_hdl(h), bytes, len) != 0) return nlds_osfail(pe, &os, nldst_codes_of(h).write);
  return 0;
}

int32_t nldstvfp(nlepe *pe, nldsh *h, const char *format, va_list args) {
  // Only formatted writes are diverted. nldstwrite still goes to the terminal, and nldsvfprintf
  // has already opened the stream by this point. A failure here pushes the kind's code with no
  // operating-system error beside it.
  if (h->nldshuseapi & NLDS_USEAPI_BUF) {
    // Into the error record's text buffer, bounded by its capacity.
    if (nlepevfmt(pe, format, args) < 0) return nlds_fail(pe, nldst_codes_of(h).vfp);
    return 0;
  }
  slerc os = {};
  if (snlfvfp(&os, nldst_hdl(h), format, args) != 0) return nlds_osfail(pe, &os, nldst_codes_of(h).vfp);
  return 0;
}

int32_t nldstflush(nlepe *pe, nldsh *h) {
  slerc os = {};
  if (snlffls(&os, nldst_hdl(h)) != 0) return nlds_osfail(pe, &os, nldst_codes_of(h).flush);
  return 0;
}

// Leaves info untouched, since a terminal stream has nothing to tell beyond the kind and
// attributes nldsinfo already gave.
int32_t nldstinfo(nlepe *, nldsh *, void *) { return 0; }

const nldsops nldst_ops = {nldstopen, nldstclose, nldstunreg, nldstread,
                           nldstwrite, nldstvfp, nldstflush, nldstinfo};

}  // namespace

// The record is allocated before the handle is touched, so a failure leaves the handle
// unregistered for nldsinit to free. nlds_install comes last because it sets the registered bit.
extern "C" int32_t nldstrg(nlepe *pe, nldsh *h, uint16_t kind) {
  if (h == nullptr) return nlds_fail(pe, NLDS_ERR_NOSTREAM);
  nldstt *rec = static_cast<nldstt *>(nlds_zalloc(sizeof(nldstt)));
  if (rec == nullptr) return nlds_fail(pe, NLDS_ERR_NOMEM);
  h->nldshtype = kind == NLDS_KIND_STDERR ? NLDS_KIND_STDERR : NLDS_KIND_STDOUT;
  h->nldshssd = rec;
  nlds_install(h, &nldst_ops);
  return 0;
}
