// The version banner of the routing layer: the caller's product line, the
// network substrate's line and one line per transport adapter, composed
// with bounded writes into the caller's buffer.
#include <string.h>

#include "network/routing/common/routing_trace.h"
#include "network/routing/record/record_internal.h"
#include "network/transport/framework/transport.h"

namespace {

// The substrate's name and version (8.0.5.0.0), production status.
constexpr char kSubstrate[] = "QRM";
constexpr uint32_t kSubstrateVersion = 0x08005000u;
// The adapters asked for, by position.
constexpr int32_t kAdapters = 3;
// The longest line nlbamsg writes beyond the name.
constexpr size_t kBannerLine = 128;

// The text composed so far; room is always kept for the terminator.
struct banner {
  char *buf;
  size_t size;
  size_t len;
};

bool add(banner *b, const char *text, size_t n) {
  if (n >= b->size - b->len) return false;
  memcpy(b->buf + b->len, text, n);
  b->len += n;
  b->buf[b->len] = '\0';
  return true;
}

}  // namespace

int32_t nruvers_from(nlstdgd *gbl, nsgbu *sg, const char *product, size_t plen, uint32_t version,
                     uint32_t status, char *buf, size_t *len, nri_adapter_text lookup) {
  if (buf == nullptr || len == nullptr || *len == 0) return -1;
  nlu_trace_io(gbl, NRFN_VERS, 1);
  banner b{buf, *len, 0};
  buf[0] = '\0';
  bool ok = true;
  char line[kBannerLine + 256];
  if (product != nullptr && plen != 0) {
    size_t n = 0;
    nlbamsg(product, plen, version, status, line, sizeof line, &n);
    ok = n != 0 && add(&b, line, n) && add(&b, "\n\t", 2);
  }
  if (ok) {
    size_t n = sizeof line;
    nrtnsvrs(gbl, line, &n);
    ok = n != 0 && add(&b, line, n) && add(&b, "\n", 1);
  }
  for (int32_t index = 1; ok && index <= kAdapters; ++index) {
    size_t n = 0;
    const int32_t rc = lookup(sg, index, NTLOOKUP_BANNER, line, sizeof line, &n);
    // 12558: the adapter is not loaded; 12562: no usable session global.
    if (rc == NSE_NOTINIT) continue;
    if (rc == NSE_BADGLOBAL) break;
    if (rc == NSE_BUFSIZE) ok = false;
    if (rc != 0 && rc != NSE_NOSLOT) continue;
    if (n >= sizeof line) n = 0;
    ok = ok && add(&b, "\t", 1) && add(&b, line, strnlen(line, n)) && add(&b, "\n", 1);
    // 12540: the list ends with this adapter.
    if (rc == NSE_NOSLOT) break;
  }
  nlu_trace_io(gbl, NRFN_VERS, 0);
  if (!ok) {
    buf[0] = '\0';
    *len = 0;
    return -1;
  }
  *len = b.len;
  return static_cast<int32_t>(b.len);
}

extern "C" {

void nrtnsvrs(nlstdgd *, char *buf, size_t *len) {
  if (buf == nullptr || len == nullptr) return;
  size_t n = 0;
  nlbamsg(kSubstrate, sizeof kSubstrate - 1, kSubstrateVersion, NLBAMSG_PRODUCTION, buf, *len, &n);
  *len = n;
}

}  // extern "C"
