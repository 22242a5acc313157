// The image stream handlers and the image size; see image_streams.h.
#include "objects/images/image_streams.h"

#include "kernel/errors/kernel_errors.h"

namespace {

koxsihdl* handle(void* hdl) { return static_cast<koxsihdl*>(hdl); }

// An error of the stream raises the handler's internal error; fewer
// bytes than asked, 22813.
void check(kgsmp* ctx, kghssms st, uint32_t done, uint32_t asked, const char* name) {
  // The status is tested before the count, so a failing stream raises under the handler's own name
  // and 22813 is left for calls that succeeded but moved too little.
  if (st != KGHSSOK) kgesin(ctx, ctx->kgefac, name, 0);
  if (done != asked) kgesec0(ctx, ctx->kgefac, KOXS_E_SHORT);
}

}  // namespace

extern "C" {

// The entries are positional, so their order must stay that of kopmihdl's fields: read, write,
// move, zero, copy, which is not the order of the definitions below.
const kopmihdl koxspscbk = {koxsihread, koxsihwrite, koxsihmove, koxsihzero, koxsihcopy};

// The offset counts from the handle's base: with a base of 100, an off of 8 reads at stream offset
// 108.
int32_t koxsihread(void* hdl, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  koxsihdl* h = handle(hdl);
  kgsmp* ctx = h->ctx_koxsihdl;
  // The count goes in as the bytes asked for and comes back as the bytes moved, which is what the
  // test against len relies on.
  uint32_t n = len;
  const kghssms st = h->strm_koxsihdl->mthds_kghsstream->read_kghsscbk(ctx, h->strm_koxsihdl, h->off_koxsihdl + off,
                                                                        dst, &n);
  // A read that comes back short is as broken as one that fails: the
  // pickler asks only for bytes the image says it holds.
  if (st != KGHSSOK || n != len) kgesin(ctx, ctx->kgefac, "koxsihread1", 0);
  if (moved != nullptr) *moved = n;
  return 0;
}

int32_t koxsihwrite(void* hdl, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  koxsihdl* h = handle(hdl);
  kgsmp* ctx = h->ctx_koxsihdl;
  uint32_t n = len;
  const kghssms st = h->strm_koxsihdl->mthds_kghsstream->write_kghsscbk(ctx, h->strm_koxsihdl, h->off_koxsihdl + off,
                                                                         src, &n);
  check(ctx, st, n, len, "koxsihwrite1");
  if (moved != nullptr) *moved = n;
  // Failures raise inside check, so a return means that all len bytes were written.
  return 0;
}

void koxsihzero(void* hdl, uint32_t off, uint32_t len) {
  koxsihdl* h = handle(hdl);
  kgsmp* ctx = h->ctx_koxsihdl;
  uint32_t n = len;
  const kghssms st = h->strm_koxsihdl->mthds_kghsstream->set_kghsscbk(ctx, h->strm_koxsihdl, h->off_koxsihdl + off,
                                                                       0, &n);
  check(ctx, st, n, len, "koxsihzero1");
}

// The destination comes before the source, and both offsets count from the same base in one
// stream.
void koxsihmove(void* hdl, uint32_t to, uint32_t from, uint32_t len) {
  koxsihdl* h = handle(hdl);
  kgsmp* ctx = h->ctx_koxsihdl;
  uint32_t n = len;
  const kghssms st = h->strm_koxsihdl->mthds_kghsstream->move_kghsscbk(ctx, h->strm_koxsihdl, h->off_koxsihdl + to,
                                                                        h->off_koxsihdl + from, &n);
  check(ctx, st, n, len, "koxsihmove1");
}

// The source is a stream handle too, with a base of its own, so each offset is added to its own
// handle's base. The context is taken from the destination's handle.
void koxsihcopy(void* hdl, uint32_t off, void* src, uint32_t soff, uint32_t len) {
  koxsihdl* h = handle(hdl);
  const koxsihdl* s = handle(src);
  kgsmp* ctx = h->ctx_koxsihdl;
  uint32_t n = len;
  const kghssms st = h->strm_koxsihdl->mthds_kghsstream->copy_kghsscbk(
      ctx, h->strm_koxsihdl, h->off_koxsihdl + off, s->strm_koxsihdl, s->off_koxsihdl + soff, &n);
  check(ctx, st, n, len, "koxsihcopy1");
}

uint32_t koxsisz(kgsmp* ctx, kghsstream* strm) {
  if (strm == nullptr || strm->data_kghsstream == nullptr) return 0;
  uint8_t word[4];
  uint32_t n = sizeof word;
  // The stream is read directly, since koxsihread would raise on an empty stream, which here is a
  // valid case of size 0.
  if (strm->mthds_kghsstream->read_kghsscbk(ctx, strm, 0, word, &n) != KGHSSOK) {
    kgesin(ctx, ctx->kgefac, "koxsisz1", 0);
  }
  // This must come before the size test below, which would otherwise raise on an empty stream.
  if (n == 0) return 0;
  if (n != sizeof word) kgesin(ctx, ctx->kgefac, "koxsisz2", 0);
  // The bytes 00 00 01 02 give 258, and with the word's own 4 bytes a size of 262.
  return (uint32_t{word[0]} << 24 | uint32_t{word[1]} << 16 | uint32_t{word[2]} << 8 | word[3]) + 4;
}

}  // extern "C"
