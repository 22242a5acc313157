// The hooks that carry a connection's trace-collection items to its peer:
// the two 32-bit items of the process, read from trace collection, sent
// in a CONTROL packet, and set again from what the peer sent.
#include <stdint.h>
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/common/trace/trace_collection.h"
#include "network/common/utils/network_utils.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packets.h"
#include "trace/items/cross_items.h"

namespace {
constexpr uint32_t kFnSndCFI = 3157;  // the message number of "nsepcSndCFI"
}  // namespace

extern "C" void nsepcGetCFI(nsctx *ctx) {
  uint32_t *items = nullptr;
  if (epc_get_cf_items(EPC_VERSION, nullptr, 0, &items) != 0) items = nullptr;
  ctx->nsctxcfp = items;
  if (items != nullptr) {
    ctx->nsctxcfi.nsctxcfi0 = items[0];
    ctx->nsctxcfi.nsctxcfi1 = items[1];
  }
}

extern "C" void nsepcIniCFI(nsctx *ctx) {
  nsepcGetCFI(ctx);
  nlstdgd *gd = ctx->nsctxgbd.nsgbdnpd;
  nlidg8(gd, ctx->nsctxcid);
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  ctx->nsctxcfi.nsctxcfictx = ctx;
  // The trace keeps a 32-bit owner value with the identifier: the low half
  // of the context's address names it within the process.
  nldtotCF3(gd->nlsgdntc, ctx->nsctxcid,
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx)));
}

extern "C" int nsepcSndCFI(nsctx *ctx) {
  if (ctx->nsctxcfp != nullptr) {
    ctx->nsctxcfi.nsctxcfi0 = ctx->nsctxcfp[0];
    ctx->nsctxcfi.nsctxcfi1 = ctx->nsctxcfp[1];
  }
  // Room for the packet, an appended session identifier and the spare
  // byte of the checksum.
  uint8_t packet[18 + NSPSIDLEN + 1];
  nsbfs bfs;
  memset(&bfs, 0, sizeof bfs);
  bfs.nsbfsbpt = packet;
  bfs.nsbfsbln = 18 + NSPSIDLEN;
  bfs.nsbfsdln = static_cast<uint32_t>(
      nspclcfi(packet, ctx->nsctxcfi.nsctxcfi0, ctx->nsctxcfi.nsctxcfi1));
  if (nspsend(ctx, NSPTCNL, &bfs) != 0) {
    nsptrc(ctx, kFnSndCFI, NLDT_LEVEL_ERR, "error sending %s packet\n", "NSPTCNL");
    return nsperr(ctx, 1);
  }
  return 0;
}

extern "C" void nsepcSetCFI(nsctx *ctx) {
  uint32_t *item = nullptr;
  if (epc_cf_value(EPC_VERSION, 1, ctx->nsctxcfi.nsctxcfi0, 0, &item) != 0 || item == nullptr)
    return;
  ctx->nsctxcfp = item;
  item[1] = ctx->nsctxcfi.nsctxcfi1;
}
