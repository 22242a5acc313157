// Diagnostic streams on a named file. Writes go to the end of what was
// written; reads keep their own offset in the same file. A file stream
// that was closed appends when it opens again.
#include <string.h>

#include "network/common/diag/diag_streams_internal.h"
#include "network/common/files/os_files.h"

namespace {

nldsfi *nldsf_rec(nldsh *h) { return static_cast<nldsfi *>(h->nldshssd); }

// Connections of several threads write one trace file: the position read
// before a write and the write, or a read with its seeks, are one step for
// the other threads.
struct nldsf_hold {
  nldsfi *fi;
  explicit nldsf_hold(nldsfi *f) : fi(f) { sltsmna(sltsini(), &fi->nldsfilock); }
  ~nldsf_hold() { sltsmnr(sltsini(), &fi->nldsfilock); }
  nldsf_hold(const nldsf_hold &) = delete;
  nldsf_hold &operator=(const nldsf_hold &) = delete;
};

// The file is opened readable as well as writable, so that the stream's
// reads work beside its writes; an append open starts at the file's end so
// that the position before a write is where the write goes.
int32_t nldsfopen(nlepe *pe, nldsh *h) {
  nldsfi *fi = nldsf_rec(h);
  bool reopen = (fi->nldsfiflag & NLDSFI_CLOSED) != 0;
  bool append = reopen || (h->nldshattr & NLDS_ATTR_APPEND) != 0;
  uint32_t mode = append ? (SNLF_READ | SNLF_WRITE | SNLF_APPEND)
                         : (SNLF_READ | SNLF_WRITE | SNLF_CREATE);
  slerc os = {};
  snlfohr out = {};
  if (snlfohd(&os, mode, fi->nldsfiname, fi->nldsfinsize, &out) != 0)
    return nlds_osfail(pe, &os, NLDS_ERR_FOPEN);
  if (append && snlfsek(&os, out.snlfohrhdl, SEEK_END, 0) != 0) {
    slerc ignored = {};
    snlfchd(&ignored, out.snlfohrhdl);
    return nlds_osfail(pe, &os, NLDS_ERR_FOPEN);
  }
  fi->nldsfihdl = out.snlfohrhdl;
  if (!reopen) {
    fi->nldsfirof = 0;
    fi->nldsfiwof = 0;
  }
  fi->nldsfiflag &= static_cast<uint8_t>(~NLDSFI_CLOSED);
  return 0;
}

// The flush and the close take the lock the writes, reads and the open take:
// a read's seek away and back, or a write past its position check, is one
// step for them too, and the C library stream is not closed under a write
// in progress. (A write that starts after the close still finds no stream:
// closing a stream that other threads write is the caller's to avoid.)
int32_t nldsfclose(nlepe *pe, nldsh *h) {
  nldsfi *fi = nldsf_rec(h);
  nldsf_hold hold(fi);
  slerc os = {};
  int32_t rc = snlfchd(&os, fi->nldsfihdl);
  // The C library stream is gone either way.
  fi->nldsfihdl = nullptr;
  fi->nldsfiflag |= NLDSFI_CLOSED;
  if (rc != 0) return nlds_osfail(pe, &os, NLDS_ERR_FCLOSE);
  return 0;
}

int32_t nldsfunreg(nlepe *, nldsh *h) {
  nldsfi *fi = nldsf_rec(h);
  if (fi != nullptr && (fi->nldsfiflag & NLDSFI_NAMEALLOC)) free(fi->nldsfiname);
  if (fi != nullptr) sltsmxd(sltsini(), &fi->nldsfilock);
  free(fi);
  h->nldshssd = nullptr;
  return 0;
}

// Reads the write position into nldsfiwof; 240 once the file has reached
// its maximum size.
int32_t nldsf_before_write(nlepe *pe, nldsfi *fi) {
  slerc os = {};
  long pos = 0;
  if (snlftel(&os, fi->nldsfihdl, &pos) != 0) return nlds_osfail(pe, &os, NLDS_ERR_FTELL);
  fi->nldsfiwof = pos > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pos);
  if (static_cast<unsigned long>(pos) >= fi->nldsfimaxsize) return nlds_fail(pe, NLDS_ERR_FMAX);
  return 0;
}

int32_t nldsfwrite(nlepe *pe, nldsh *h, const void *bytes, size_t len) {
  nldsfi *fi = nldsf_rec(h);
  nldsf_hold hold(fi);
  int32_t rc = nldsf_before_write(pe, fi);
  if (rc != 0) return rc;
  slerc os = {};
  if (snlfwrt(&os, fi->nldsfihdl, bytes, len) != 0) return nlds_osfail(pe, &os, NLDS_ERR_FWRITE);
  return 0;
}

int32_t nldsfvfp(nlepe *pe, nldsh *h, const char *format, va_list args) {
  nldsfi *fi = nldsf_rec(h);
  nldsf_hold hold(fi);
  int32_t rc = nldsf_before_write(pe, fi);
  if (rc != 0) return rc;
  slerc os = {};
  if (snlfvfp(&os, fi->nldsfihdl, format, args) != 0) return nlds_osfail(pe, &os, NLDS_ERR_FVFP);
  return 0;
}

int32_t nldsfread(nlepe *pe, nldsh *h, void *buf, size_t size, size_t *count) {
  nldsfi *fi = nldsf_rec(h);
  nldsf_hold hold(fi);
  slerc os = {};
  long pos = 0;
  if (snlftel(&os, fi->nldsfihdl, &pos) != 0) return nlds_osfail(pe, &os, NLDS_ERR_FTELL);
  fi->nldsfiwof = pos > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pos);
  if (snlfsek(&os, fi->nldsfihdl, SEEK_SET, static_cast<long>(fi->nldsfirof)) != 0)
    return nlds_osfail(pe, &os, NLDS_ERR_FSEEK);
  size_t got = 0;
  int32_t rd = snlfrd(&os, fi->nldsfihdl, buf, size, &got);
  slerc readerr = os;
  fi->nldsfirof += static_cast<uint32_t>(got);
  if (count != nullptr) *count = got;
  // Back to the write position, whether or not the read found anything.
  slerc back = {};
  if (snlfsek(&back, fi->nldsfihdl, SEEK_SET, pos) != 0) return nlds_osfail(pe, &back, NLDS_ERR_FSEEK);
  if (rd != 0) return nlds_osfail(pe, &readerr, NLDS_ERR_FREAD);
  return 0;
}

int32_t nldsfflush(nlepe *pe, nldsh *h) {
  nldsfi *fi = nldsf_rec(h);
  nldsf_hold hold(fi);
  slerc os = {};
  if (snlffls(&os, fi->nldsfihdl) != 0) return nlds_osfail(pe, &os, NLDS_ERR_FFLUSH);
  return 0;
}

int32_t nldsfinfo(nlepe *, nldsh *h, void *info) {
  const nldsfi *fi = nldsf_rec(h);
  nldsif *out = static_cast<nldsif *>(info);
  uint32_t n = fi->nldsfinsize < NLDS_MAXNAME ? fi->nldsfinsize : NLDS_MAXNAME;
  if (n != 0) memcpy(out->nldsifname, fi->nldsfiname, n);
  out->nldsifname[n] = '\0';
  out->nldsiflen = n;
  return 0;
}

const nldsops nldsf_ops = {nldsfopen, nldsfclose, nldsfunreg, nldsfread,
                           nldsfwrite, nldsfvfp, nldsfflush, nldsfinfo};

}  // namespace

extern "C" int32_t nldsfrg(nlepe *pe, nldsh *h, uint8_t attr, const nlfn *desc) {
  if (h == nullptr) return nlds_fail(pe, NLDS_ERR_NOSTREAM);
  h->nldshtype = NLDS_KIND_FILE;
  h->nldshattr = static_cast<uint8_t>((h->nldshattr & ~NLDS_ATTR_APPEND) | (attr & NLDS_ATTR_APPEND));
  h->nldshsoa = nullptr;
  nldsfi *fi = static_cast<nldsfi *>(nlds_zalloc(sizeof(nldsfi)));
  if (fi == nullptr) return nlds_fail(pe, NLDS_ERR_NOMEM);
  if (desc != nullptr) {
    char name[NLDS_MAXNAME];
    size_t len = 0;
    slerc os = {};
    if (nlfncons(&os, desc, name, sizeof name, &len) != 0) {
      free(fi);
      return nlds_osfail(pe, &os, NLDS_ERR_FNAME);
    }
    fi->nldsfiname = static_cast<char *>(slalloc(len + 1));
    if (fi->nldsfiname == nullptr) {
      free(fi);
      return nlds_fail(pe, NLDS_ERR_NOMEM);
    }
    memcpy(fi->nldsfiname, name, len);
    fi->nldsfiname[len] = '\0';
    fi->nldsfinsize = static_cast<uint32_t>(len);
    fi->nldsfiflag |= NLDSFI_NAMEALLOC;
    fi->nldsfimaxsize = desc->nlfnmxsize;
  }
  if (fi->nldsfimaxsize == 0) fi->nldsfimaxsize = UINT32_MAX;
  if (sltsmxi(sltsini(), &fi->nldsfilock) != 0) {
    if (fi->nldsfiflag & NLDSFI_NAMEALLOC) free(fi->nldsfiname);
    free(fi);
    return nlds_fail(pe, NLDS_ERR_NOMEM);
  }
  h->nldshssd = fi;
  nlds_install(h, &nldsf_ops);
  return 0;
}
