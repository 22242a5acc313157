// Trace output of the object environment through the client's output and
// flush functions (standard output without a client), and its fatal exit.
#include <stdarg.h>
#include <stdio.h>

#include "objects/kernel_services/object_kernel_services.h"

namespace {

const koosf* client(kgsmp* ctx, void** cctx) {
  const vtuenv* env = static_cast<const vtuenv*>(ctx->kgsmp2);
  if (env == nullptr || env->clientsf_vtuenv == nullptr) return nullptr;
  *cctx = env->clienctx_vtuenv;
  return env->clientsf_vtuenv;
}

// A formatted line longer than the buffer is cut to it.
constexpr size_t kLine = 256;

}  // namespace

extern "C" int kogwrf(kgsmp* ctx, const char* format, ...) {
  char line[kLine];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n < 0) return n;
  const size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  kogout(ctx, line, len);
  return static_cast<int>(len);
}

extern "C" void kogout(kgsmp* ctx, const void* text, size_t len) {
  void* cctx = nullptr;
  const koosf* sf = client(ctx, &cctx);
  if (sf != nullptr && sf->output_koosf != nullptr) {
    sf->output_koosf(cctx, static_cast<const char*>(text), len);
  } else {
    skguout(ctx, text, len);
  }
}

extern "C" void kogfls(kgsmp* ctx) {
  void* cctx = nullptr;
  const koosf* sf = client(ctx, &cctx);
  if (sf != nullptr && sf->flush_koosf != nullptr) {
    sf->flush_koosf(cctx);
  } else {
    skgufls(ctx);
  }
}

extern "C" void kogcrsh(kgsmp* ctx) { skgucrsh(ctx); }
