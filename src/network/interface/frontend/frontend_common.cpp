// Helpers the front end's files share.
#include <string.h>
#include <strings.h>

#include "network/common/params/params.h"
#include "network/interface/frontend/frontend_internal.h"

bool nif_param_on(nlstdgd *gbl, const char *key) {
  if (gbl == nullptr || gbl->nlsgdnpc == nullptr) return false;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  int32_t on = 0;
  return nlpagbp(&quiet, gbl->nlsgdnpc, key, strlen(key), 0, &on) == 0 && on == 1;
}

int32_t nif_map_nv(uint32_t nverr, int32_t detail) {
  if (nverr == 0) return 0;
  // Callers without a parse detail pass 0, so for them even NLNVE_PARSE ends as NIF_NONAME;
  // NIF_SYNTAX needs a detail from NLNVE_EOT to NLNVE_SLASH.
  if (nverr == NLNVE_PARSE && detail >= NLNVE_EOT && detail <= NLNVE_SLASH) return NIF_SYNTAX;
  if (nverr == NLNVE_NOMEM) return NIF_NOMEM;
  if (nverr == NLNVE_SMALL) return NIF_TOOLONG;
  return NIF_NONAME;
}

bool nif_named(nlnvb *node, const char *name) {
  const char *n = nullptr;
  uint32_t len = 0;
  if (node == nullptr || nlnvgtn(node, &n, &len) != 0) return false;
  // The lengths must agree first: strncasecmp stops after len characters, so a node named DESC
  // would otherwise match DESCRIPTION.
  return len == strlen(name) && strncasecmp(n, name, len) == 0;
}
