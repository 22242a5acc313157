// Files derived from the gateway configuration path (GQ_GATEWAY_CFG): the
// listener configuration file beside it, the administration directory that
// holds it (with the page templates and error pages) and the log directory.
#include <stdlib.h>
#include <string.h>

#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

// The paths are formed in buffers of this size.
constexpr size_t kPathSize = 256;

// The configuration path copied into path (kPathSize bytes, cut); false when
// GQ_GATEWAY_CFG is not set.
bool config_path(char *path) {
  const char *cfg = swwwge_GetEnv("GQ_GATEWAY_CFG");
  if (cfg == nullptr) return false;
  swwwsnc_StrNCpy(path, cfg, kPathSize);
  return true;
}

}  // namespace

extern "C" char *wwwalcf_ListenerCfgFile(void) {
  char path[kPathSize];
  if (!config_path(path)) return nullptr;
  char *dot = strrchr(path, '.');
  if (dot == nullptr) return nullptr;
  *dot = '\0';
  swwwsnt_StrNCat(path, ".cfg", sizeof path);
  return strdup(path);
}

extern "C" char *wwwagad_GetAdminDir(void) {
  char path[kPathSize];
  if (!config_path(path)) return nullptr;
  char *slash = strrchr(path, '/');
  if (slash == nullptr) return nullptr;
  slash[1] = '\0';
  return strdup(path);
}

extern "C" char *wwwagld_GetLogDir(void) {
  const char *cfg = swwwge_GetEnv("GQ_GATEWAY_CFG");
  if (cfg == nullptr) return nullptr;
  // Up to and including the second "/" from the end, then "log/":
  // /u/app/admin/gw.app gives /u/app/log/.
  size_t len = strlen(cfg);
  const char *last = nullptr;
  const char *second = nullptr;
  for (const char *p = cfg + len; p > cfg + 1;) {
    --p;
    if (*p != '/') continue;
    if (last == nullptr) {
      last = p;
    } else {
      second = p;
      break;
    }
  }
  if (second == nullptr) return strdup(cfg);
  size_t keep = static_cast<size_t>(second - cfg) + 1;
  char *dir = static_cast<char *>(malloc(keep + sizeof "log/"));
  if (dir == nullptr) return nullptr;
  memcpy(dir, cfg, keep);
  memcpy(dir + keep, "log/", sizeof "log/");
  return dir;
}
