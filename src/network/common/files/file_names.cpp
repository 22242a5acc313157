// Building the path of a network file from its descriptor by the search
// order, and descriptors filled from a path.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/common/files/file_names.h"
#include "network/common/files/os_files.h"

namespace {

// Outcome of trying one candidate directory.
enum class nlfn_try { taken, absent, failed };

// Appends the file name to the candidate directory already in buf (length
// *len) and, when the file must exist, tests it. A candidate that does not
// exist resets the length to 0.
nlfn_try nlfn_candidate(slerc *err, const nlfn *fn, char *buf, size_t size, size_t *len) {
  if (snlfnfname(err, fn->nlfnsname, fn->nlfnssize, fn->nlfnename, fn->nlfnesize, fn->nlfnflag,
                 buf, size, len) != 0) {
    *len = 0;
    return nlfn_try::failed;
  }
  if ((fn->nlfnflag & NLFN_MUSTEXIST) == 0) return nlfn_try::taken;
  if (snlfacc(err, F_OK, buf, *len) == 0) return nlfn_try::taken;
  *len = 0;
  return nlfn_try::absent;
}

int32_t nlfn_fail(slerc *err, int32_t code) {
  if (err != nullptr) err->slercoer = code;
  return code;
}

// A private, terminated copy of n bytes of text; null (and *ok false) when
// memory runs out. Absent texts stay null.
char *nlfn_copy(const char *text, size_t n, bool *ok) {
  if (text == nullptr || n == 0) return nullptr;
  char *copy = static_cast<char *>(slalloc(n + 1));
  if (copy == nullptr) {
    *ok = false;
    return nullptr;
  }
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

}  // namespace

extern "C" {

int32_t nlfncons(slerc *err, const nlfn *fn, char *buf, size_t size, size_t *outlen) {
  slerc local = {};
  if (err == nullptr) err = &local;
  memset(err, 0, sizeof *err);
  size_t len = 0;
  if (outlen != nullptr) *outlen = 0;
  if (fn == nullptr || buf == nullptr || size == 0) return nlfn_fail(err, NLFN_ERR_TOOLONG);

  // 1. An absolute name is the answer as it stands.
  const char *name = fn->nlfnsname;
  size_t namelen = name != nullptr ? fn->nlfnssize : 0;
  if (namelen != 0 && (name[0] == '/' || (namelen >= 2 && name[0] == '.' && name[1] == '/'))) {
    if (namelen > size) return nlfn_fail(err, NLFN_ERR_TOOLONG);
    memcpy(buf, name, namelen);
    if (outlen != nullptr) *outlen = namelen;
    return 0;
  }

  nlfn_try got = nlfn_try::absent;
  // 2. The directory named by the environment variable.
  if (fn->nlfnevname != nullptr && fn->nlfnevsize != 0 &&
      snlfngenv(err, fn->nlfnevname, fn->nlfnevsize, buf, size, &len) == 0) {
    got = nlfn_candidate(err, fn, buf, size, &len);
  }
  // 3. The fixed directory.
  if (got == nlfn_try::absent && fn->nlfndname != nullptr && fn->nlfndsize != 0) {
    if (fn->nlfndsize >= size) return nlfn_fail(err, NLFN_ERR_TOOLONG);
    memcpy(buf, fn->nlfndname, fn->nlfndsize);
    len = fn->nlfndsize;
    got = nlfn_candidate(err, fn, buf, size, &len);
  }
  // 4. The installation home's product and subproduct directories (the bare
  // name when there is no home).
  if (got == nlfn_try::absent && (fn->nlfnprod != nullptr || fn->nlfnpsize != 0)) {
    if (snlfndddir(err, fn->nlfnprod, fn->nlfnpsize, fn->nlfnsprod, fn->nlfnspsize, buf, size,
                   &len) != 0)
      return err->slercoer;
    got = nlfn_candidate(err, fn, buf, size, &len);
  }
  // 5. The bare name, relative to the current directory; a file that must
  // exist and was looked for in named places is not found.
  if (got == nlfn_try::absent) {
    if ((fn->nlfnflag & NLFN_MUSTEXIST) != 0 &&
        (fn->nlfnpsize != 0 || fn->nlfndsize != 0 || fn->nlfnevsize != 0)) {
      memset(err, 0, sizeof *err);
      return nlfn_fail(err, NLFN_ERR_NOTFOUND);
    }
    len = 0;
    if (snlfnfname(err, fn->nlfnsname, fn->nlfnssize, fn->nlfnename, fn->nlfnesize, fn->nlfnflag,
                   buf, size, &len) != 0)
      got = nlfn_try::failed;
    else
      got = nlfn_try::taken;
  }
  if (got == nlfn_try::failed) return err->slercoer;
  memset(err, 0, sizeof *err);
  if (outlen != nullptr) *outlen = len;
  return 0;
}

int32_t nlfninit(slerc *err, nlfn *fn, const char *path, size_t pathlen) {
  if (err != nullptr) memset(err, 0, sizeof *err);
  if (fn == nullptr || path == nullptr) return 1;
  memset(fn, 0, sizeof *fn);
  const char *dir, *name, *ext;
  size_t dirlen, namelen, extlen;
  snlfninit(path, pathlen, &dir, &dirlen, &name, &namelen, &ext, &extlen);
  bool ok = true;
  char *d = nlfn_copy(dir, dirlen, &ok);
  char *n = nlfn_copy(name, namelen, &ok);
  char *e = nlfn_copy(ext, extlen, &ok);
  if (!ok) {
    free(d);
    free(n);
    free(e);
    return nlfn_fail(err, NLFN_ERR_NOMEM);
  }
  fn->nlfndname = d;
  fn->nlfndsize = d != nullptr ? static_cast<uint32_t>(dirlen) : 0;
  fn->nlfnsname = n;
  fn->nlfnssize = n != nullptr ? static_cast<uint32_t>(namelen) : 0;
  fn->nlfnename = e;
  fn->nlfnesize = e != nullptr ? static_cast<uint32_t>(extlen) : 0;
  return 0;
}

void nlfndstry(nlfn *fn) {
  if (fn == nullptr) return;
  const char **texts[] = {&fn->nlfnprod, &fn->nlfnsprod, &fn->nlfndname,
                          &fn->nlfnsname, &fn->nlfnename, &fn->nlfnevname};
  uint32_t *sizes[] = {&fn->nlfnpsize, &fn->nlfnspsize,
                       &fn->nlfndsize, &fn->nlfnssize, &fn->nlfnesize, &fn->nlfnevsize};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    if (*texts[i] != nullptr) free(const_cast<char *>(*texts[i]));
    *texts[i] = nullptr;
    *sizes[i] = 0;
  }
}

}  // extern "C"
