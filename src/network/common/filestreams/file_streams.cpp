// Read-only file streams beside the diagnostic streams: the pair (file
// kind, attribute 16) made here wraps a file opened for reading, and the
// calls below act on its handle themselves; any other stream goes to the
// diagnostic-stream calls.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/files/os_files.h"
#include "network/common/filestreams/file_streams_internal.h"

namespace {

int32_t fail(nlepe *pe, int32_t code) {
  return nlepepe(pe, NLEPE_FAC_NETWORK, code, NLEPE_KIND_PUSH);
}

// Copies the OS error into the record before fail pushes the code, so the entry pushed on top
// already has its cause beneath it. A null pe skips only the copy.
int32_t osfail(nlepe *pe, const slerc *err, int32_t code) {
  if (pe != nullptr) {
    pe->nlepesrc = *err;
    pe->nlepesemfi = NLEPE_FAC_OS;
  }
  return fail(pe, code);
}

// The cast is unchecked, so callers must first have nlfireadonly accept h, which also rules out a
// null nldshssd.
FILE *handle_of(const nldsh *h) { return static_cast<const nlfiro *>(h->nldshssd)->nlfirohdl; }

}  // namespace

bool nlfireadonly(const nldsh *h) {
  // A diagnostic stream is registered; a read-only file stream never is,
  // so a diagnostic file stream given attribute 16 is not taken for one.
  return h != nullptr && h->nldshtype == NLDS_KIND_FILE && h->nldshattr == NLFI_ATTR_READONLY &&
         (h->nldshflag & NLDS_REGISTERED) == 0 && h->nldshssd != nullptr;
}

extern "C" {

int32_t nlfiini(nlstdgd *gd, nlepe *pe, nldsh **out, nlpatab *ptable, uint32_t kind, uint8_t attr,
                const nlfn *fn) {
  (void)gd;
  if (kind != NLDS_KIND_FILE || attr != NLFI_ATTR_READONLY)
    return nldsinit(pe, out, ptable, kind, attr, fn);
  if (out == nullptr) return fail(pe, NLDS_ERR_NOSTREAM);
  *out = nullptr;
  auto *h = static_cast<nldsh *>(slalloc(sizeof(nldsh)));
  auto *ro = static_cast<nlfiro *>(slalloc(sizeof(nlfiro)));
  // One test covers both allocations: free ignores null, so whichever succeeded is released.
  if (h == nullptr || ro == nullptr) {
    free(h);
    free(ro);
    return fail(pe, NLDS_ERR_NOMEM);
  }
  // Zeroing also leaves NLDS_REGISTERED clear in nldshflag, without which nlfireadonly would
  // reject the new stream.
  memset(h, 0, sizeof *h);
  memset(ro, 0, sizeof *ro);
  slerc err;
  snlfohr opened;
  const char *name = fn != nullptr ? fn->nlfnsname : nullptr;
  // A null name short-circuits the open and leaves err unset, which is why the failure path copies
  // err only when a name was given.
  if (name == nullptr ||
      snlfohd(&err, SNLF_READ, name, fn->nlfnssize, &opened) != 0) {
    free(h);
    free(ro);
    if (name == nullptr) return fail(pe, NLDS_ERR_FOPEN);
    return osfail(pe, &err, NLDS_ERR_FOPEN);
  }
  // Nothing after this can fail, so the stream owns the open handle until nlfidst closes it.
  ro->nlfirohdl = opened.snlfohrhdl;
  h->nldshtype = NLDS_KIND_FILE;
  h->nldshattr = NLFI_ATTR_READONLY;
  h->nldshssd = ro;
  *out = h;
  return 0;
}

int32_t nlfidst(nlstdgd *gd, nlepe *pe, nldsh **hp) {
  (void)gd;
  if (hp == nullptr || !nlfireadonly(*hp)) return nldsdestroy(pe, hp);
  nldsh *h = *hp;
  slerc err;
  // The handle lives in the nlfiro record, so the close must come before that record is freed.
  snlfchd(&err, handle_of(h));
  free(h->nldshssd);
  free(h);
  *hp = nullptr;
  return 0;
}

int32_t nlfird(nlstdgd *gd, nlepe *pe, nldsh *h, char *buf, size_t size, size_t *outlen) {
  (void)gd;
  if (outlen != nullptr) *outlen = 0;
  const bool ro = nlfireadonly(h);
  // A null h makes ro false and goes to nldsread without being dereferenced; a stream of kind
  // NLDS_KIND_STDOUT stays here and reads standard input.
  if (!ro && (h == nullptr || h->nldshtype != NLDS_KIND_STDOUT))
    return nldsread(pe, h, buf, size, outlen);
  slerc err;
  const int32_t rc = ro ? snlfglh(&err, handle_of(h), buf, size, outlen)
                        : snlfglt(&err, buf, size, outlen);
  if (rc != 0) return osfail(pe, &err, NLDS_ERR_FREAD);
  return 0;
}

int32_t nlfiwr(nlstdgd *gd, nlepe *pe, nldsh *h, const void *bytes, size_t len) {
  (void)gd;
  // Formatted output does not reach this refusal: nlfivfpf calls nldswrite itself and drops the
  // text for a read-only stream.
  if (nlfireadonly(h)) return fail(pe, NLDS_ERR_FWRITE);
  return nldswrite(pe, h, bytes, len);
}

int32_t nlfifl(nlstdgd *gd, nlepe *pe, nldsh *h) {
  (void)gd;
  return nldsflush(pe, h);
}

int32_t nlfiacc(int mode, const char *name, size_t len) {
  slerc err;
  // The null test must come first to keep snlfacc from getting a null name.
  if (name == nullptr || snlfacc(&err, mode, name, len) != 0) return NLFI_ERR_ACCESS;
  return 0;
}

int32_t nlfitel(nldsh *h, long *pos) {
  if (!nlfireadonly(h)) return NLDS_ERR_NOKIND;
  slerc err;
  return snlftel(&err, handle_of(h), pos) != 0 ? NLDS_ERR_FTELL : 0;
}

int32_t nlfisek(nldsh *h, int whence, long offset) {
  // With no error record to fill, the OS detail in err is dropped and only the code reaches the
  // caller.
  if (!nlfireadonly(h)) return NLDS_ERR_NOKIND;
  slerc err;
  return snlfsek(&err, handle_of(h), whence, offset) != 0 ? NLDS_ERR_FTELL : 0;
}

}  // extern "C"
