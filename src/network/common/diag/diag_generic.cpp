// The generic calls of diagnostic streams: creation, destruction and the
// calls that check the stream, open it when needed and pass to its kind.
#include "network/common/diag/diag_streams_internal.h"

namespace {

// Opens the stream for a call that reads or writes, when it is not open.
int32_t nlds_ensure_open(nlepe *pe, nldsh *h) {
  if (h->nldshflag & NLDS_OPEN) return 0;
  int32_t rc = h->nldshopen(pe, h);
  if (rc == 0) h->nldshflag |= NLDS_OPEN;
  return rc;
}

bool nlds_all_set(const nldsh *h) {
  return h->nldshopen && h->nldshclose && h->nldshunreg && h->nldshread && h->nldshwrite &&
         h->nldshvfp && h->nldshflush && h->nldshinfo;
}

}  // namespace

extern "C" {

int32_t nldsc1(nlepe *pe, nldsh *h, int32_t mustopen) {
  if (h == nullptr) return nlds_fail(pe, NLDS_ERR_NOSTREAM);
  if ((h->nldshflag & NLDS_REGISTERED) == 0) return nlds_fail(pe, NLDS_ERR_NOTREG);
  if (mustopen && (h->nldshflag & NLDS_OPEN) == 0) return nlds_fail(pe, NLDS_ERR_NOTOPEN);
  return 0;
}

int32_t nldsinit(nlepe *pe, nldsh **out, struct nlpatab *ptable, uint32_t kinds, uint8_t attr,
                 const void *desc) {
  (void)ptable;
  if (out == nullptr) return nlds_fail(pe, NLDS_ERR_NOSTREAM);
  if (kinds & NLDS_KIND_REJECTED) return nlds_fail(pe, NLDS_ERR_BADKIND);
  nldsh *h = static_cast<nldsh *>(nlds_zalloc(sizeof(nldsh)));
  if (h == nullptr) return nlds_fail(pe, NLDS_ERR_NOMEM);
  int32_t rc;
  if (kinds & NLDS_KIND_STDOUT) {
    rc = nldstrg(pe, h, NLDS_KIND_STDOUT);
  } else if (kinds & NLDS_KIND_STDERR) {
    rc = nldstrg(pe, h, NLDS_KIND_STDERR);
  } else if (kinds & NLDS_KIND_FILE) {
    rc = nldsfrg(pe, h, attr, static_cast<const nlfn *>(desc));
  } else if (kinds & NLDS_KIND_SPLIT) {
    rc = nldssrg(pe, h, static_cast<nldsh *const *>(desc));
  } else {
    rc = nlds_fail(pe, NLDS_ERR_NOKIND);
  }
  if (rc == 0 && !nlds_all_set(h)) {
    if (h->nldshunreg) h->nldshunreg(pe, h);
    rc = nlds_fail(pe, NLDS_ERR_BADKIND);
  }
  if (rc != 0) {
    free(h);
    return rc;
  }
  *out = h;
  return 0;
}

int32_t nldsdestroy(nlepe *pe, nldsh **hp) {
  if (hp == nullptr) return nlds_fail(pe, NLDS_ERR_NOSTREAM);
  nldsh *h = *hp;
  int32_t rc = nldsc1(pe, h, 0);
  if (rc != 0) return rc;
  int32_t closed = 0;
  if (h->nldshflag & NLDS_OPEN) {
    // A stream that could not be closed is kept; one that closed although
    // its last flush failed goes, and the flush's code is the answer.
    closed = nldsclose(pe, h);
    if (h->nldshflag & NLDS_OPEN) return closed;
  }
  rc = h->nldshunreg(pe, h);
  h->nldshflag &= static_cast<uint8_t>(~NLDS_REGISTERED);
  free(h);
  *hp = nullptr;
  return closed != 0 ? closed : rc;
}

int32_t nldsopen(nlepe *pe, nldsh *h) {
  int32_t rc = nldsc1(pe, h, 0);
  if (rc != 0) return rc;
  return nlds_ensure_open(pe, h);
}

int32_t nldsclose(nlepe *pe, nldsh *h) {
  int32_t rc = nldsc1(pe, h, 1);
  if (rc != 0) return rc;
  // The stream is closed even when the flush fails; the flush's code is
  // then the answer.
  int32_t flushed = h->nldshflush(pe, h);
  rc = h->nldshclose(pe, h);
  if (rc != 0) return rc;
  h->nldshflag &= static_cast<uint8_t>(~NLDS_OPEN);
  return flushed;
}

int32_t nldsflush(nlepe *pe, nldsh *h) {
  int32_t rc = nldsc1(pe, h, 1);
  if (rc != 0) return rc;
  return h->nldshflush(pe, h);
}

int32_t nldsread(nlepe *pe, nldsh *h, void *buf, size_t size, size_t *count) {
  if (count != nullptr) *count = 0;
  int32_t rc = nldsc1(pe, h, 0);
  if (rc == 0) rc = nlds_ensure_open(pe, h);
  if (rc != 0) return rc;
  return h->nldshread(pe, h, buf, size, count);
}

int32_t nldswrite(nlepe *pe, nldsh *h, const void *bytes, size_t len) {
  int32_t rc = nldsc1(pe, h, 0);
  if (rc == 0) rc = nlds_ensure_open(pe, h);
  if (rc != 0) return rc;
  return h->nldshwrite(pe, h, bytes, len);
}

int32_t nldsvfprintf(nlepe *pe, nldsh *h, const char *format, va_list args) {
  int32_t rc = nldsc1(pe, h, 0);
  if (rc == 0) rc = nlds_ensure_open(pe, h);
  if (rc != 0) return rc;
  return h->nldshvfp(pe, h, format, args);
}

int32_t nldsfprintf(nlepe *pe, nldsh *h, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t rc = nldsvfprintf(pe, h, format, args);
  va_end(args);
  return rc;
}

int32_t nldsinfo(nlepe *pe, nldsh *h, uint16_t *kind, uint8_t *attr, void *info) {
  int32_t rc = nldsc1(pe, h, 0);
  if (rc != 0) return rc;
  if (kind != nullptr) *kind = h->nldshtype;
  if (attr != nullptr) *attr = h->nldshattr;
  if (info == nullptr) return 0;
  return h->nldshinfo(pe, h, info);
}

int32_t nldsend(nldsh *h) {
  if (h != nullptr && (h->nldshflag & NLDS_REGISTERED)) {
    if (h->nldshtype == NLDS_KIND_STDOUT) return 0;
    if (h->nldshtype == NLDS_KIND_FILE) {
      const nldsfi *fi = static_cast<const nldsfi *>(h->nldshssd);
      if (fi == nullptr || fi->nldsfihdl == nullptr || feof(fi->nldsfihdl)) return 0;
    }
  }
  return NLDS_ERR_NOTEND;
}

}  // extern "C"
