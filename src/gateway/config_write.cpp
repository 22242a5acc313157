// Writer of the gateway configuration file. The new text goes to a temporary
// file beside the old one, which is renamed over it only when every line was
// written: a failed write leaves the old file as it was.
#include <string.h>

#include "gateway/gateway_config.h"
#include "gateway/sosd/sosd.h"

namespace {

// Each line is formatted within this many characters.
constexpr size_t kLineSize = 1024;

bool is_set(const char *value) { return value != nullptr && value[0] != '\0'; }

bool put_line(FILE *f, char *line, int n) { return swwwfwl_FWriteLine(f, line, n) != 0; }

bool put_setting(FILE *f, const char *format, const char *comment, const char *key,
                 const char *value) {
  char line[kLineSize];
  int n = is_set(value) ? swwwusnp_SNPrintf(line, sizeof line, format, key, value)
                        : swwwusnp_SNPrintf(line, sizeof line, comment, key);
  return put_line(f, line, n);
}

bool put_text(FILE *f, const char *text) {
  char line[kLineSize];
  int n = swwwusnp_SNPrintf(line, sizeof line, "%s", text);
  return put_line(f, line, n);
}

bool write_settings(FILE *f, const wwwcfgstate *cfg) {
  const struct {
    const char *key;
    const char *value;
  } gateway[] = {
      {"timingsTable", cfg->timingsTable},     {"defaultDAD", cfg->defaultDAD},
      {"administrators", cfg->administrators}, {"adminPath", cfg->adminPath},
      {"debugModules", cfg->debugModules},     {"timingsModules", cfg->timingsModules},
  };
  if (!put_text(f, ";\n") || !put_text(f, "[GQGATEWAY]\n")) return false;
  for (const auto &g : gateway) {
    if (!put_setting(f, "%s = %s\n", ";%s = \n", g.key, g.value)) return false;
  }
  for (int32_t d = 0; d <= cfg->lastdad; ++d) {
    const wwwdad *dad = &cfg->dads[d];
    if (!is_set(dad->values[WWWDAD_NAME])) continue;
    char header[kLineSize];
    int n = swwwusnp_SNPrintf(header, sizeof header, "[DAD_%s]\n", dad->values[WWWDAD_NAME]);
    if (!put_text(f, ";\n") || !put_line(f, header, n)) return false;
    for (int k = WWWDAD_NAME + 1; k < WWWDAD_NKEYS; ++k) {
      if (!put_setting(f, "%s   =  %s\n", ";%s   = \n", wwwsnames[k], dad->values[k])) {
        return false;
      }
    }
    if (is_set(dad->allowed) && !put_setting(f, "%s   =  %s\n", ";%s   = \n", WWWDAD_ALLOWED_KEY, dad->allowed))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int wwwswgf_WriteGatewayFile(const wwwcfgstate *cfg, const char *path) {
  // Fewer than two DAD records are refused, the file stays untouched.
  if (cfg->lastdad <= 0 || path == nullptr) return 0;
  char tmpname[4096];
  FILE *f = swwwftc_TempCreate(path, tmpname, sizeof tmpname);
  if (f == nullptr) return 0;
  if (!write_settings(f, cfg)) {
    swwwftd_TempDiscard(f, tmpname);
    return 0;
  }
  return swwwftk_TempKeep(f, tmpname, path);
}

extern "C" int wwwswgc_WriteGatewayCfg(const wwwcfgstate *cfg) {
  return wwwswgf_WriteGatewayFile(cfg, swwwge_GetEnv("GQ_GATEWAY_CFG"));
}
