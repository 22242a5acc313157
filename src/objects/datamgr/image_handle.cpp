// Images over segmented memory; see image_handle.h.
#include "objects/datamgr/image_handle.h"

#include "kernel/heap/heap.h"

namespace {

// Byte items up to the largest image a stream of 1024-byte segments
// addresses in page-table mode.
constexpr uint32_t kImageItems = 0x4000000;

}  // namespace

extern "C" {

// Builds three process-heap chunks from the inside out, so that the handle points to the stream
// and the stream to the segment record. The caller owns the result and returns it through kodpfih,
// as whole_image does when pickling fails.
koxsihdl* kodpaih(kgsmp* ctx) {
  auto* seg = static_cast<kghsseg*>(kghalf(ctx, ctx->kgsmpg, sizeof(kghsseg), 1, nullptr, "kodpaih kghsseg"));
  // The limit of 0x4000000 one-byte items comes to 65536 segments of 1024 bytes.
  kghssgai(ctx, seg, ctx->kgsmpg, 0, 0, kImageItems, 1, KODP_IMAGE_SEGMENT, 0, KGHSSG_FREEABLE | KGHSSG_PAGEOPT,
           "kodpaih image", nullptr);
  auto* s = static_cast<kghsstream*>(kghalf(ctx, ctx->kgsmpg, sizeof(kghsstream), 1, nullptr, "kodpaih kghsstream"));
  s->mthds_kghsstream = &kghssaproc;
  s->data_kghsstream = seg;
  auto* h = static_cast<koxsihdl*>(kghalf(ctx, ctx->kgsmpg, sizeof(koxsihdl), 1, nullptr, "kodpaih koxsihdl"));
  h->ctx_koxsihdl = ctx;
  h->off_koxsihdl = 0;
  h->strm_koxsihdl = s;
  h->spare_koxsihdl = nullptr;
  return h;
}

// Reads inward from the handle but frees the innermost first, since each record holds the pointer
// to the next. whole_image passes null when the caller brought its own image.
void kodpfih(kgsmp* ctx, koxsihdl* handle) {
  if (handle == nullptr) return;
  kghsstream* s = handle->strm_koxsihdl;
  if (s != nullptr) {
    auto* seg = static_cast<kghsseg*>(s->data_kghsstream);
    if (seg != nullptr) {
      kghssgfr(ctx, seg, nullptr, "kodpfih image");
      kghfrf(ctx, ctx->kgsmpg, seg, "kodpfih kghsseg");
    }
    kghfrf(ctx, ctx->kgsmpg, s, "kodpfih kghsstream");
  }
  kghfrf(ctx, ctx->kgsmpg, handle, "kodpfih koxsihdl");
}

}  // extern "C"
