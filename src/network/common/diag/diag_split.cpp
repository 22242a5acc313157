// Split diagnostic streams: one stream that writes to two others in order.
#include "network/common/diag/diag_streams_internal.h"

namespace {

nldsh *const *nldss_pair(const nldsh *h) {
  return static_cast<const nldssu *>(h->nldshssd)->nldssustreams;
}

int32_t nldssnothing(nlepe *, nldsh *) { return 0; }

int32_t nldssunreg(nlepe *, nldsh *h) {
  // The members belong to the caller; only the pair record goes.
  free(h->nldshssd);
  h->nldshssd = nullptr;
  return 0;
}

int32_t nldssread(nlepe *pe, nldsh *, void *, size_t, size_t *count) {
  if (count != nullptr) *count = 0;
  return nlds_fail(pe, NLDS_ERR_NOREAD);
}

// Both members are always written; a failure of either one fails the split
// stream's call, so that output lost on one side is never reported as done.
int32_t nldsswrite(nlepe *pe, nldsh *h, const void *bytes, size_t len) {
  int32_t first = nldswrite(pe, nldss_pair(h)[0], bytes, len);
  int32_t second = nldswrite(pe, nldss_pair(h)[1], bytes, len);
  return first != 0 || second != 0 ? nlds_fail(pe, NLDS_ERR_SWRITE) : 0;
}

int32_t nldssvfp(nlepe *pe, nldsh *h, const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  int32_t first = nldsvfprintf(pe, nldss_pair(h)[0], format, args);
  int32_t second = nldsvfprintf(pe, nldss_pair(h)[1], format, again);
  va_end(again);
  return first != 0 || second != 0 ? nlds_fail(pe, NLDS_ERR_SVFP) : 0;
}

// A member that was never written is not open and has nothing to flush.
int32_t nldss_flush_member(nlepe *pe, nldsh *m) {
  int32_t rc = nldsc1(pe, m, 0);
  if (rc != 0) return rc;
  return (nlds_flags(m) & NLDS_OPEN) ? nldsflush(pe, m) : 0;
}

int32_t nldssflush(nlepe *pe, nldsh *h) {
  int32_t first = nldss_flush_member(pe, nldss_pair(h)[0]);
  int32_t second = nldss_flush_member(pe, nldss_pair(h)[1]);
  return first != 0 || second != 0 ? nlds_fail(pe, NLDS_ERR_SFLUSH) : 0;
}

int32_t nldssinfo(nlepe *, nldsh *h, void *info) {
  nldsh **out = static_cast<nldsh **>(info);
  out[0] = nldss_pair(h)[0];
  out[1] = nldss_pair(h)[1];
  return 0;
}

const nldsops nldss_ops = {nldssnothing, nldssnothing, nldssunreg, nldssread,
                           nldsswrite, nldssvfp, nldssflush, nldssinfo};

}  // namespace

extern "C" int32_t nldssrg(nlepe *pe, nldsh *h, nldsh *const *pair) {
  if (h == nullptr) return nlds_fail(pe, NLDS_ERR_NOSTREAM);
  if (pair == nullptr) return nlds_fail(pe, NLDS_ERR_SNOPAIR);
  nldssu *rec = static_cast<nldssu *>(nlds_zalloc(sizeof(nldssu)));
  if (rec == nullptr) return nlds_fail(pe, NLDS_ERR_NOMEM);
  rec->nldssustreams[0] = pair[0];
  rec->nldssustreams[1] = pair[1];
  h->nldshtype = NLDS_KIND_SPLIT;
  h->nldshssd = rec;
  nlds_install(h, &nldss_ops);
  return 0;
}
