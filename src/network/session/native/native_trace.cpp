// The trace of a connection's two native-service flag bytes: the OR and
// the AND of both sides' offers, each with the meaning of its bits.
#include "network/session/native/native_internal.h"
#include "network/session/packets/packets.h"

namespace {

const struct {
  uint8_t bit;
  const char *text;
} kMeanings[] = {
    {NSNAF_WANTED, "native service(s) is (are) wanted\n"},
    {NSNAF_CMAN, "a connection manager is involved in the connection\n"},
    {NSNAF_DISABLED, "NA disabled remotely for this connection\n"},
    {NSNAF_UNAVAIL, "NA services unavailable on both processes - negotiation not needed\n"},
    {NSNAF_REQUIRED, "NA services are required\n"},
};

}  // namespace

extern "C" void nsnatraceinfo(const char *name, uint32_t function, const char *prefix, nscxd *cxd,
                              const nsinf *inf) {
  const nsctx *ctx = nsnactx(cxd);
  if (ctx == nullptr) return;
  if (prefix == nullptr) prefix = "";
  const uint8_t *bytes = inf != nullptr ? inf->nsinfflg : ctx->nsctxinf;
  const char *const names[2] = {"or", "and"};
  for (int i = 0; i < 2; ++i) {
    nsptrc(ctx, function, 6, "%s%s[%d] (%s): 0x%x\n", prefix, name != nullptr ? name : "flags", i,
           names[i], bytes[i]);
    if (bytes[i] == 0) continue;
    nsptrc(ctx, function, 6, "%sTranslations follow:\n", prefix);
    for (const auto &m : kMeanings)
      if ((bytes[i] & m.bit) != 0) nsptrc(ctx, function, 6, "%s%s", prefix, m.text);
  }
}
