// Reader of the gateway configuration file (format in gateway_config.h).
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/gateway_config.h"
#include "gateway/sosd/sosd.h"

namespace {

// Lines are read in pieces of at most this many characters.
constexpr size_t kLineSize = 1024;

enum Section { kNone, kGateway, kDad };

// Gateway keys and the field each one sets.
struct GatewayKey {
  const char *name;
  char *wwwcfgstate::*field;
};
const GatewayKey kGatewayKeys[] = {
    {"debugModules", &wwwcfgstate::debugModules},     {"timingsTable", &wwwcfgstate::timingsTable},
    {"timingsModules", &wwwcfgstate::timingsModules}, {"defaultDAD", &wwwcfgstate::defaultDAD},
    {"administrators", &wwwcfgstate::administrators}, {"adminPath", &wwwcfgstate::adminPath},
};

// Stores value in *slot, freeing what was there.
void set_text(char **slot, char *value) {
  free(*slot);
  *slot = value;
}

// Appends a zeroed DAD record named by the header text after "[DAD_" (up to
// the next "]"); false when memory runs out or the name is empty.
bool add_dad(wwwcfgstate *cfg, const char *header) {
  const char *name = header + 5;
  size_t len = strcspn(name, "]");
  if (len == 0) return false;  // "[DAD_]" names nothing: its lines are ignored
  if (cfg->lastdad + 1 >= cfg->dadcap) {
    int32_t cap = cfg->dadcap + WWWCFG_DAD_STEP;
    wwwdad *grown = static_cast<wwwdad *>(realloc(cfg->dads, sizeof(wwwdad) * cap));
    if (grown == nullptr) return false;
    cfg->dads = grown;
    cfg->dadcap = cap;
  }
  char *copy = strndup(name, len);
  if (copy == nullptr) return false;
  wwwdad *dad = &cfg->dads[++cfg->lastdad];
  memset(dad, 0, sizeof *dad);
  dad->values[WWWDAD_NAME] = copy;
  return true;
}

// Splits a key line: the key is the first word, ended by "=" or a blank; the
// value follows the blanks and "=" signs after it and ends before any
// further "=". Returns false for a line without a value.
bool split_key_line(char *line, char **key, char **value) {
  char *p = line + strspn(line, " ");
  *key = p;
  p += strcspn(p, "= ");
  if (*p == '\0') return false;
  *p++ = '\0';
  p += strspn(p, "= ");
  if (*p == '\0') return false;
  p[strcspn(p, "=")] = '\0';
  *value = p;
  return true;
}

void read_key_line(wwwcfgstate *cfg, Section section, char *line) {
  char *key;
  char *raw;
  if (!split_key_line(line, &key, &raw)) return;
  char *value = wwwssw_StripWhitespace(strdup(raw));
  if (value == nullptr) return;
  if (section == kDad) {
    wwwdad *dad = &cfg->dads[cfg->lastdad];
    for (int k = WWWDAD_NAME + 1; k < WWWDAD_NKEYS; ++k) {
      if (lcslcomp(key, wwwsnames[k]) == 0) {
        set_text(&dad->values[k], value);
        return;
      }
    }
    if (lcslcomp(key, WWWDAD_ALLOWED_KEY) == 0) {
      set_text(&dad->allowed, value);
      return;
    }
  } else {
    for (const GatewayKey &g : kGatewayKeys) {
      if (lcslcomp(key, g.name) == 0) {
        set_text(&(cfg->*g.field), value);
        return;
      }
    }
  }
  free(value);  // an unknown key
}

}  // namespace

extern "C" int wwwsrgf_ReadGatewayFile(wwwcfgstate *cfg, const char *path) {
  FILE *f = path != nullptr ? swwwfo_FOpen(path, "rt") : nullptr;
  if (f == nullptr) return 0;
  cfg->lastdad = -1;
  Section section = kNone;
  char line[kLineSize];
  while (swwwfgs_FGetS(line, sizeof line, f) != nullptr) {
    size_t len = 0;
    for (char *p = line; *p != '\0'; ++p, ++len) {
      if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
    }
    while (len > 0 && line[len - 1] == ' ') line[--len] = '\0';
    if (line[0] == ';') {
      // A DAD written by the writer always has comment lines, and its unset
      // name_prefix comes back as the empty text.
      if (section == kDad && cfg->dads[cfg->lastdad].values[WWWDAD_NAME_PREFIX] == nullptr) {
        cfg->dads[cfg->lastdad].values[WWWDAD_NAME_PREFIX] = strdup("");
      }
    } else if (line[0] == '[') {
      section = kNone;
      if (lcmlcomp(line, "[DAD_", 5) == 0) {
        if (add_dad(cfg, line)) section = kDad;
      } else if (len >= 11 && lcmlcomp(line, "[GQGATEWAY]", 11) == 0) {
        section = kGateway;
      }
    } else if (section != kNone && len > 0) {
      read_key_line(cfg, section, line);
    }
  }
  swwwfc_FClose(f);
  return 1;
}

namespace {

__attribute__((format(printf, 5, 6))) void say(FILE *out, const char *program, const char *path,
                                               int32_t line, const char *format, ...) {
  fprintf(out, "%s: %s line %d: ", program, path, static_cast<int>(line));
  va_list args;
  va_start(args, format);
  vfprintf(out, format, args);
  va_end(args);
  fputc('\n', out);
}

// Whether key is one of the section's keys.
bool known_key(Section section, const char *key) {
  if (section == kDad) {
    for (int k = WWWDAD_NAME + 1; k < WWWDAD_NKEYS; ++k)
      if (lcslcomp(key, wwwsnames[k]) == 0) return true;
    return false;
  }
  for (const GatewayKey &g : kGatewayKeys)
    if (lcslcomp(key, g.name) == 0) return true;
  return false;
}

}  // namespace

extern "C" int wwwsccg_CheckGatewayFile(const char *path, const char *program, FILE *out,
                                        int listener, int32_t *dads_out) {
  if (dads_out != nullptr) *dads_out = 0;
  FILE *f = path != nullptr ? swwwfo_FOpen(path, "rt") : nullptr;
  if (f == nullptr) return 1;  // the reader says so
  Section section = kNone;
  bool any_section = false, usable = true;
  int32_t dads = 0;
  char line[kLineSize];
  swwwflines lines{};
  int nul = 0;
  for (int32_t n; (n = swwwfnl_FNextLinePiece(&lines, line, sizeof line, f, &nul)) > 0;) {
    // The reader sees a line's text up to a NUL byte.
    if (nul) say(out, program, path, n, "holds a NUL byte; the rest of the line after it is ignored");
    size_t len = strlen(line);
    for (char *p = line; *p != '\0'; ++p)
      if (*p == '\n' || *p == '\r' || *p == '\t') *p = ' ';
    while (len > 0 && line[len - 1] == ' ') line[--len] = '\0';
    if (line[0] == ';') continue;
    if (line[0] == '[') {
      any_section = true;
      section = kNone;
      if (lcmlcomp(line, "[DAD_", 5) == 0) {
        if (strcspn(line + 5, "]") == 0)
          say(out, program, path, n, "%s names no DAD; its lines are ignored", line);
        else
          section = kDad, ++dads;
      } else if (len >= 11 && lcmlcomp(line, "[GQGATEWAY]", 11) == 0) {
        section = kGateway;
      } else {
        say(out, program, path, n, "section %s is neither [GQGATEWAY] nor [DAD_name]; its lines are ignored", line);
      }
      continue;
    }
    if (len == 0 || line[strspn(line, " ")] == '\0') continue;
    if (!any_section) {
      say(out, program, path, n, "\"%s\" is before any section; ignored", line);
      continue;
    }
    if (section == kNone) continue;
    char *key;
    char *raw;
    if (!split_key_line(line, &key, &raw)) {
      say(out, program, path, n, "\"%s\" has no value; ignored", key);
      continue;
    }
    if (!known_key(section, key)) {
      say(out, program, path, n, "unknown setting \"%s\"; ignored", key);
      continue;
    }
    // How many connections a DAD may hold is read by nothing else: a value
    // that is not a whole number within the limit refuses the start.
    if (listener && section == kDad && lcslcomp(key, wwwsnames[WWWDAD_CONNMAX]) == 0) {
      char *value = wwwssw_StripWhitespace(strdup(raw));
      const char *v = value != nullptr ? value : "";
      if (!wwwsvcm_ValidConnMax(v)) {
        say(out, program, path, n, "%s = %s is not a whole number from 1 to %d; not started", key,
            v, WWW_THREADS_LIMIT);
        usable = false;
      }
      free(value);
    }
  }
  swwwfc_FClose(f);
  if (dads == 0)
    fprintf(out, "%s: %s has no [DAD_name] section: no request finds a DAD\n", program, path);
  if (dads_out != nullptr) *dads_out = dads;
  return usable ? 1 : 0;
}

extern "C" int wwwsvcm_ValidConnMax(const char *value) {
  if (value == nullptr || value[0] < '0' || value[0] > '9') return 0;
  char *end = nullptr;
  long max = strtol(value, &end, 10);
  return *end == '\0' && max > 0 && max <= WWW_THREADS_LIMIT ? 1 : 0;
}

extern "C" int wwwsrgc_ReadGatewayCfg(wwwcfgstate *cfg) {
  return wwwsrgf_ReadGatewayFile(cfg, swwwge_GetEnv("GQ_GATEWAY_CFG"));
}
