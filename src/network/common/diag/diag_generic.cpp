// The generic calls of diagnostic streams: creation, destruction and the
// calls that check the stream, open it when needed and pass to its kind.
#include <mutex>

#include "network/common/diag/diag_streams_internal.h"

namespace {

// Kinds without a lock of their own (the terminal and split kinds) open
// under this one; their opens are rare and short.
std::mutex &nlds_openlock() {
  static std::mutex lock;
  return lock;
}

// Holds the lock that a stream's open runs under: a file stream's own lock,
// the one its writes, reads and end check take, or the shared one for
// other kinds.
class nlds_openhold {
 public:
  explicit nlds_openhold(nldsh *h)
      : file_(h->nldshtype == NLDS_KIND_FILE ? static_cast<nldsfi *>(h->nldshssd) : nullptr) {
    if (file_ != nullptr)
      sltsmna(sltsini(), &file_->nldsfilock);
    else
      nlds_openlock().lock();
  }
  ~nlds_openhold() {
    if (file_ != nullptr)
      sltsmnr(sltsini(), &file_->nldsfilock);
    else
      nlds_openlock().unlock();
  }
  nlds_openhold(const nlds_openhold &) = delete;
  nlds_openhold &operator=(const nlds_openhold &) = delete;

 private:
  nldsfi *file_;
};

// Opens the stream for a call that reads or writes, when it is not open.
// Threads of a process share streams, and their first writes can meet
// here: the open runs once, under the stream's lock, and the open bit is
// set after it, so no thread opens the file twice (leaking one handle and
// writing over the other's lines) or writes through a half-made record.
int32_t nlds_ensure_open(nlepe *pe, nldsh *h) {
  if (nlds_flags(h) & NLDS_OPEN) return 0;
  nlds_openhold hold(h);
  if (nlds_flags(h) & NLDS_OPEN) return 0;
  int32_t rc = h->nldshopen(pe, h);
  if (rc == 0) nlds_flag_set(h, NLDS_OPEN);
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
  if ((nlds_flags(h) & NLDS_REGISTERED) == 0) return nlds_fail(pe, NLDS_ERR_NOTREG);
  if (mustopen && (nlds_flags(h) & NLDS_OPEN) == 0) return nlds_fail(pe, NLDS_ERR_NOTOPEN);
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
  if (nlds_flags(h) & NLDS_OPEN) {
    // A stream that could not be closed is kept; one that closed although
    // its last flush failed goes, and the flush's code is the answer.
    closed = nldsclose(pe, h);
    if (nlds_flags(h) & NLDS_OPEN) return closed;
  }
  rc = h->nldshunreg(pe, h);
  nlds_flag_clear(h, NLDS_REGISTERED);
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
  nlds_flag_clear(h, NLDS_OPEN);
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
  if (h != nullptr && (nlds_flags(h) & NLDS_REGISTERED)) {
    if (h->nldshtype == NLDS_KIND_STDOUT) return 0;
    if (h->nldshtype == NLDS_KIND_FILE) {
      const nldsfi *fi = static_cast<const nldsfi *>(h->nldshssd);
      if (fi == nullptr) return 0;
      // Another thread's first write may be opening the file, and writes
      // and reads move its position: the file is looked at under the lock
      // they take, so it is seen either not open or opened whole.
      nlds_openhold hold(h);
      if (fi->nldsfihdl == nullptr || feof(fi->nldsfihdl)) return 0;
    }
  }
  return NLDS_ERR_NOTEND;
}

}  // extern "C"
