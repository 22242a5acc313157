// Record streams over an open file ("NLF"): records written to a file are
// read back by a stream over the same file opened for reading.
#include <stdio.h>

#include "network/common/files/os_files.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

int64_t ncrsfwrt(void *bctx, const uint8_t *buf, uint32_t len) {
  slerc err;
  return snlfwrt(&err, static_cast<FILE *>(bctx), buf, len) != 0 ? 0 : len;
}

int64_t ncrsfrd(void *bctx, uint8_t *buf, uint32_t size) {
  slerc err;
  size_t count = 0;
  if (snlfrd(&err, static_cast<FILE *>(bctx), buf, size, &count) != 0) return 0;
  return static_cast<int64_t>(count);
}

int64_t ncrsffls(void *bctx, const uint8_t *buf, uint32_t len) {
  slerc err;
  if (ncrsfwrt(bctx, buf, len) != len) return 0;
  return snlffls(&err, static_cast<FILE *>(bctx)) != 0 ? 0 : len;
}

int64_t ncrsfpos(void *bctx) {
  slerc err;
  long pos = 0;
  return snlftel(&err, static_cast<FILE *>(bctx), &pos) != 0 ? 0 : pos;
}

void ncrsftrm(ncrsctx *s, uint8_t *ibuf, uint8_t *, void *) { ncrmfr(s->mctx, ibuf, NCRM_CLASS_OWN); }

const ncrsbops fileops = {ncrsfwrt, ncrsfrd, ncrsffls, ncrsfpos, ncrsftrm, nullptr, nullptr};

}  // namespace

extern "C" uint32_t ncrsfctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode,
                             uint32_t length) {
  return ncrs_buffered_record(gcx, out, arg, mode, &fileops, length);
}
