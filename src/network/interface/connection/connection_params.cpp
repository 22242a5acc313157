// The parameters the open reads: switches and numbers of the network
// global's parameter table, and the session data unit a connect text asks
// for.
#include <stdlib.h>
#include <string.h>

#include "network/common/params/params.h"
#include "network/interface/connection/connection_internal.h"

// A missing table, a failed lookup and a value other than 1 all read as off, so callers can't tell
// absent from switched off.
int niparbool(nlstdgd *gd, const char *key) {
  if (gd == nullptr || gd->nlsgdnpc == nullptr) return 0;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  int32_t on = 0;
  if (nlpagbp(&quiet, gd->nlsgdnpc, key, strlen(key), 0, &on) != 0) return 0;
  return on == 1 ? 1 : 0;
}

int niparint(nlstdgd *gd, const char *key, int32_t *out) {
  if (gd == nullptr || gd->nlsgdnpc == nullptr) return 0;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  // The lookup fills this local, so a default the caller put in *out survives a failed lookup.
  int32_t value = 0;
  if (nlpagip(&quiet, gd->nlsgdnpc, key, strlen(key), 0, &value) != 0) return 0;
  *out = value;
  return 1;
}

void nisdu(nlnvb *tree, nsinf *inf) {
  if (tree == nullptr) return;
  const char *text = nullptr;
  uint32_t len = 0;
  nlnvse se{};
  static const char path[] = "DESCRIPTION/SDU";
  // Ten characters plus the terminator exactly fill digits; longer text leaves nsinfsdu as it was.
  if (nlnvgap(tree, path, sizeof path - 1, &text, &len, &se) != 0 || len == 0 || len > 10) return;
  char digits[11];
  memcpy(digits, text, len);
  digits[len] = '\0';
  char *end = nullptr;
  const unsigned long sdu = strtoul(digits, &end, 10);
  // Trailing characters reject the whole value: "8192x" stops at the x and changes nothing.
  if (end == digits || *end != '\0') return;
  inf->nsinfsdu = static_cast<uint32_t>(sdu);
}
