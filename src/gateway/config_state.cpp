// The parsed gateway configuration: its key table, release, the timing test
// and whitespace stripping of values.
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/gateway_config.h"
#include "gateway/gateway_context.h"

// Holds the DAD key names and the helpers that release a parsed configuration, test a module for
// timing and trim a value. The writer pairs wwwsnames[k] with values[k], so the order here must
// follow the WWWDAD_ indexes.
extern "C" const char *const wwwsnames[WWWDAD_NKEYS] = {
    "name",           "connect_string", "password",      "username",    "default_page",
    "document_table", "document_path",  "document_proc", "name_prefix", "always_describe",
    "after_proc",     "before_proc",    "reuse",         "connmax"};

extern "C" void wwwsfcs_FreeConfigState(wwwcfgstate *cfg) {
  if (cfg == nullptr) return;
  free(cfg->debugModules);
  free(cfg->defaultDAD);
  free(cfg->timingsTable);
  free(cfg->timingsModules);
  free(cfg->administrators);
  free(cfg->adminPath);
  // lastdad is an index, not a count: 2 frees three records, and the -1 of a new context frees
  // none.
  for (int32_t i = 0; cfg->dads != nullptr && i <= cfg->lastdad; ++i) {
    for (char *value : cfg->dads[i].values) free(value);
    free(cfg->dads[i].allowed);
  }
  free(cfg->dads);
  free(cfg);
}

extern "C" int wwwsit_IsTimed(wwwctx *ctx, const char *module) {
  const char *timed = ctx->cfg != nullptr ? ctx->cfg->timingsModules : nullptr;
  if (timed == nullptr) return 0;
  // Any substring of the list matches, case included, while "all" counts only as the entire
  // setting.
  return strstr(timed, module) != nullptr || lcslcomp(timed, "all") == 0;
}

// Consumes text, even when malloc fails and null comes back; the caller frees the result.
extern "C" char *wwwssw_StripWhitespace(char *text) {
  if (text == nullptr) return nullptr;
  const char *ws = " \t\r\n";
  const char *start = text + strspn(text, ws);
  // For "  a b \n" start is "a b \n", and len drops from 5 to 3.
  size_t len = strlen(start);
  while (len > 0 && strchr(ws, start[len - 1]) != nullptr) --len;
  char *copy = static_cast<char *>(malloc(len + 1));
  if (copy != nullptr) {
    memcpy(copy, start, len);
    copy[len] = '\0';
  }
  free(text);
  return copy;
}
