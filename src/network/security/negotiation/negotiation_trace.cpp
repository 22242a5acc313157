// The codec's trace lines shared by its operations: entry, failure and
// exit, service names, and the version text of a release number.
#include <stdio.h>
#include <string.h>

#include "network/security/common/security_texts.h"
#include "network/security/negotiation/negotiation_internal.h"

namespace {

// Product name of the version line.
constexpr char kProduct[] = "Quorvane";
// Room for the network version line of the product name.
constexpr size_t kVersionLine = 128;

}  // namespace

void nacomentry(const nacomctx *cx, uint32_t fn) {
  natrentry(cx != nullptr ? cx->gd_nacomctx : nullptr, fn);
}

int32_t nacomexit(const nacomctx *cx, uint32_t fn, int32_t err) {
  natrexit(cx != nullptr ? cx->gd_nacomctx : nullptr, fn, err == NAE_NO_DATA ? 0 : err);
  return err;
}

const char *nacomsvcname(uint32_t id, char *buf, size_t size) {
  return nam_gss(id, buf, size, nullptr);
}

extern "C" char *nacomgenban(uint32_t release, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return buf;
  char line[kVersionLine];
  size_t len = 0;
  nlbamsg(kProduct, sizeof kProduct - 1, release, NLBAMSG_PRODUCTION, line, sizeof line, &len);
  snprintf(buf, size, "%s%.*s", nams_banner_prefix, static_cast<int>(len), line);
  return buf;
}
