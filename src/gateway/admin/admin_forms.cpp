// Applying the posted forms of the administration pages: each builds a new
// record from the form, rewrites its configuration file and shows the page
// again with the outcome. The front end hears of a written change.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/admin/admin_internal.h"
#include "gateway/gateway_config.h"
#include "gateway/listener_config/listener_config.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

constexpr size_t kPathSize = 256;
// Posted field names are formatted within this many bytes.
constexpr size_t kNameSize = 32;

// Replaces *field with a copy of value (null stays null).
void set_text(char **field, const char *value) {
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// The configuration files' writers format each line within this many
// bytes and cut a longer one; a value the form cannot save whole is refused
// instead of being saved cut.
constexpr size_t kFileLine = 1024;
constexpr char kTooLong[] = "A value is too long for a line of the configuration file.";

// Whether a line of the fixed characters (separators and the line end)
// and the two texts fits a written line whole.
bool fits(size_t fixed, const char *a, const char *b) {
  return fixed + strlen(a) + strlen(b) < kFileLine;
}

bool has_control(const char *text) {
  for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return true;
  }
  return false;
}

// path with its last component replaced by page, into out.
void sibling(const char *path, const char *page, char *out, size_t size) {
  swwwsnc_StrNCpy(out, path, size);
  char *slash = strrchr(out, '/');
  if (slash != nullptr) slash[1] = '\0';
  swwwsnt_StrNCat(out, page, size);
}

// The posted arguments; false when the front end has none to give.
bool posted(ZhvContext *host, NameValueEntry **entries, int32_t *count) {
  *entries = nullptr;
  *count = 0;
  return wwwbgpc_GetParsedContent(host, entries, count) == 0;
}

// The listener settings the form does not carry: from the file as it is.
void keep_unposted(wwwlcfg *cfg, const wwwlcfg *current) {
  set_text(&cfg->onlyclient, current->onlyclient);
  set_text(&cfg->serverport, current->serverport);
  set_text(&cfg->readtimeouttext, current->readtimeouttext);
  set_text(&cfg->maxbodytext, current->maxbodytext);
}

// Texts of the values the start-up check would not take as written, each
// followed by "." and joined with blanks, are gathered in this many bytes.
constexpr size_t kFaultsSize = 2048;

void add_fault(char *faults, size_t size, const char *why) {
  if (faults[0] != '\0') swwwsnt_StrNCat(faults, " ", size);
  swwwsnt_StrNCat(faults, why, size);
  swwwsnt_StrNCat(faults, ".", size);
}

// Fills the listener record from the form; false with *reason when a value
// could end its line in the file, or when the listener would not take it
// as written (the start-up check's own verdict, said in faults).
bool listener_from_form(wwwlcfg *cfg, const NameValueEntry *args, int32_t n, const char **reason,
                        char *faults, size_t size) {
  const struct {
    const char *name;
    char *wwwlcfg::*field;
  } settings[] = {
      {"HomePage", &wwwlcfg::homepage},
      {"DefaultMimeType", &wwwlcfg::defmime},
      {"MaxFileCache", &wwwlcfg::filecachetext},
      {"MaxFileThreads", &wwwlcfg::filethrtext},
      {"MaxDispatcherThreads", &wwwlcfg::dispthrtext},
      {"LoggingLevel", &wwwlcfg::loglevtext},
  };
  for (const auto &s : settings) {
    const char *value = wwwbgne_GetNamedEntry(s.name, args, n);
    if (value == nullptr) continue;
    if (has_control(value)) {
      *reason = "A setting holds a line break or another control character.";
      return false;
    }
    if (!fits(strlen(" = \n"), s.name, value)) {
      *reason = kTooLong;
      return false;
    }
    char why[kFileLine + 128], reading[32];
    if (wwwlcsv_CheckServerValue(s.name, value, why, sizeof why, reading, sizeof reading) !=
        WWWL_VALUE_TAKEN)
      add_fault(faults, size, why);
    set_text(&(cfg->*s.field), value);
  }
  if (faults[0] != '\0') {
    *reason = faults;
    return false;
  }
  // Kilobytes as entered; the byte count saturates instead of overflowing.
  int64_t cache = cfg->filecachetext != nullptr ? strtoll(cfg->filecachetext, nullptr, 10) : 0;
  cfg->filecache = cache > 0 && cache <= INT32_MAX / 1024 ? static_cast<int32_t>(cache * 1024) : 0;
  cfg->loglevel = wwwlcll_LogLevel(cfg->loglevtext);
  const struct {
    const char *prefix;
    int (*add)(wwwlcfg *, const char *, const char *);
  } lists[] = {{"DirMaps", wwwlcadm_AddDirMap}, {"MimeTypes", wwwlcamt_AddMimeType}};
  for (const auto &list : lists) {
    for (int32_t i = 0;; ++i) {
      char name[kNameSize];
      swwwusnp_SNPrintf(name, sizeof name, "%s.%d.1", list.prefix, i);
      const char *first = wwwbgne_GetNamedEntry(name, args, n);
      swwwusnp_SNPrintf(name, sizeof name, "%s.%d.2", list.prefix, i);
      const char *second = wwwbgne_GetNamedEntry(name, args, n);
      if (first == nullptr || second == nullptr) break;
      if (has_control(first) || has_control(second)) {
        *reason = "A directory mapping or MIME type holds a line break or another control "
                  "character.";
        return false;
      }
      if (!fits(strlen("  \n"), first, second)) {
        *reason = kTooLong;
        return false;
      }
      if (!list.add(cfg, first, second)) {
        *reason = "Out of memory.";
        return false;
      }
    }
  }
  return true;
}

// The DAD named name (any case) of cfg, or null.
const wwwdad *find_dad(const wwwcfgstate *cfg, const char *name) {
  for (int32_t i = 0; cfg->dads != nullptr && i <= cfg->lastdad; ++i) {
    const char *n = cfg->dads[i].values[WWWDAD_NAME];
    if (n != nullptr && name != nullptr && lcslcomp(n, name) == 0) return &cfg->dads[i];
  }
  return nullptr;
}

// Appends a zeroed DAD record, growing the array by 100 when full; null
// when memory runs out.
wwwdad *append_dad(wwwcfgstate *cfg) {
  if (cfg->lastdad + 1 >= cfg->dadcap) {
    int32_t cap = cfg->dadcap + WWWCFG_DAD_STEP;
    wwwdad *dads = static_cast<wwwdad *>(realloc(cfg->dads, sizeof(wwwdad) * cap));
    if (dads == nullptr) return nullptr;
    cfg->dads = dads;
    cfg->dadcap = cap;
  }
  wwwdad *dad = &cfg->dads[++cfg->lastdad];
  memset(dad, 0, sizeof *dad);
  return dad;
}

// Whether a DAD's connmax as the form gives it is one pagegate starts with
// (empty: unset, the default); else its fault goes to faults.
void check_connmax(const char *dadname, const char *value, char *faults, size_t size) {
  char *v = wwwssw_StripWhitespace(strdup(value));
  if (v != nullptr && v[0] != '\0' && !wwwsvcm_ValidConnMax(v)) {
    char why[kFileLine + 160];
    swwwusnp_SNPrintf(why, sizeof why, "DAD %s: connmax = %s is not a whole number from 1 to %d",
                      dadname, v, WWW_THREADS_LIMIT);
    add_fault(faults, size, why);
  }
  free(v);
}

// Fills the gateway record's DAD rows from the form; a row ends the list at
// the first of its fields that is missing. A password left empty keeps the
// one current holds for a DAD of the same name. False with *reason when a
// DAD name could not be used, two rows name the same DAD, or a value is one
// that pagegate's start-up would refuse (said in faults).
bool dads_from_form(wwwcfgstate *cfg, const wwwcfgstate *current, const NameValueEntry *args,
                    int32_t n, const char **reason, char *faults, size_t size) {
  for (int32_t d = 0;; ++d) {
    const char *values[WWWDAD_NKEYS];
    for (int k = 0; k < WWWDAD_NKEYS; ++k) {
      char name[kNameSize];
      swwwusnp_SNPrintf(name, sizeof name, "DadAttrs.%d.%d", d, k);
      values[k] = wwwbgne_GetNamedEntry(name, args, n);
      if (values[k] == nullptr) {
        if (faults[0] == '\0') return true;
        *reason = faults;
        return false;
      }
    }
    const char *dadname = values[WWWDAD_NAME];
    if (dadname[0] != '\0' && !wwwavdn_ValidDadName(dadname)) {
      *reason = "A DAD name may hold only letters, digits, '_', '-' and '.'.";
      return false;
    }
    // Requests find a DAD by its name without regard to case, so of two
    // rows of one name the second would be written but never used.
    if (dadname[0] != '\0' && find_dad(cfg, dadname) != nullptr) {
      *reason = "Two DADs have the same name.";
      return false;
    }
    if (values[WWWDAD_PASSWORD][0] == '\0') {
      const wwwdad *old = find_dad(current, dadname);
      if (old != nullptr && old->values[WWWDAD_PASSWORD] != nullptr)
        values[WWWDAD_PASSWORD] = old->values[WWWDAD_PASSWORD];
    }
    for (int k = WWWDAD_NAME + 1; k < WWWDAD_NKEYS; ++k) {
      if (!fits(strlen("   =  \n"), wwwsnames[k], values[k])) {
        *reason = kTooLong;
        return false;
      }
    }
    // A row without a name is not written.
    if (dadname[0] != '\0') check_connmax(dadname, values[WWWDAD_CONNMAX], faults, size);
    wwwdad *dad = append_dad(cfg);
    if (dad == nullptr) {
      *reason = "Out of memory.";
      return false;
    }
    for (int k = 0; k < WWWDAD_NKEYS; ++k) set_text(&dad->values[k], values[k]);
    // The form does not show the allowed list: a DAD of the same name
    // keeps its own.
    const wwwdad *old = find_dad(current, dadname);
    if (old != nullptr) set_text(&dad->allowed, old->allowed);
  }
}

wwwcfgstate *new_state() {
  wwwcfgstate *cfg = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
  if (cfg != nullptr) cfg->lastdad = -1;
  return cfg;
}

}  // namespace

extern "C" void wwwaslc_SetListenerCfg(ZhvContext *host, const char *path) {
  char *file = wwwalcf_ListenerCfgFile();
  if (file == nullptr) return;
  wwwlcfg *cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
  wwwlcfg *current = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
  NameValueEntry *args = nullptr;
  int32_t n = 0;
  if (cfg != nullptr && current != nullptr && posted(host, &args, &n)) {
    wwwlcrs_ReadServerCfg(current, file);
    keep_unposted(cfg, current);
    const char *reason = "";
    char faults[kFaultsSize] = "";
    int32_t ok = listener_from_form(cfg, args, n, &reason, faults, sizeof faults) &&
                 wwwlcws_WriteServerCfg(cfg, file);
    char page[kPathSize];
    sibling(path, "listener.htm", page, sizeof page);
    wwwaglp_GenerateListenerPage(host, page, 1, ok, reason);
    if (ok) wwwbsc_SettingsChanged(host);
  }
  wwwlcfc_FreeContext(current);
  wwwlcfc_FreeContext(cfg);
  free(file);
}

extern "C" void wwwasgc_SetGatewayCfg(wwwctx *ctx, const char *path, int32_t mode) {
  wwwcfgstate *cfg = new_state();
  wwwcfgstate *current = new_state();
  NameValueEntry *args = nullptr;
  int32_t n = 0;
  if (cfg != nullptr && current != nullptr && posted(ctx->host, &args, &n)) {
    // The settings of the gateway section are not on the form: they stay.
    set_text(&cfg->adminPath, ctx->cfg->adminPath);
    set_text(&cfg->administrators, ctx->cfg->administrators);
    set_text(&cfg->debugModules, ctx->cfg->debugModules);
    set_text(&cfg->timingsTable, ctx->cfg->timingsTable);
    set_text(&cfg->timingsModules, ctx->cfg->timingsModules);
    set_text(&cfg->defaultDAD, wwwbgne_GetNamedEntry("DefaultDAD", args, n));
    wwwsrgc_ReadGatewayCfg(current);
    const char *reason = "";
    char faults[kFaultsSize] = "";
    int32_t ok = 1;
    if (cfg->defaultDAD != nullptr && !fits(strlen(" = \n"), "defaultDAD", cfg->defaultDAD)) {
      reason = kTooLong;
      ok = 0;
    }
    ok = ok && dads_from_form(cfg, current, args, n, &reason, faults, sizeof faults) &&
         wwwswgc_WriteGatewayCfg(cfg);
    char page[kPathSize];
    sibling(path, "gateway.htm", page, sizeof page);
    wwwaggp_GenerateGatewayPage(ctx, page, 1, ok, reason, mode);
    if (ok) wwwbsc_SettingsChanged(ctx->host);
  }
  if (current != nullptr) wwwsfcs_FreeConfigState(current);
  if (cfg != nullptr) wwwsfcs_FreeConfigState(cfg);
}

extern "C" int wwwavdn_ValidDadName(const char *name) {
  size_t len = name != nullptr ? strlen(name) : 0;
  if (len == 0 || len >= WWW_DADNAME_SIZE) return 0;
  for (const char *p = name; *p != '\0'; ++p) {
    char c = *p;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return 0;
  }
  return 1;
}

extern "C" int wwwacd_CreateDad(ZhvContext *host, const wwwdad *template_dad,
                                const NameValueEntry *args, int32_t nargs) {
  if (args == nullptr || nargs <= 0) return 0;
  const char *name = wwwbgne_GetNamedEntry(wwwsnames[WWWDAD_NAME], args, nargs);
  if (!wwwavdn_ValidDadName(name)) return 0;
  wwwcfgstate *cfg = new_state();
  if (cfg == nullptr) return 0;
  int ok = 0;
  wwwsrgc_ReadGatewayCfg(cfg);
  if (find_dad(cfg, name) == nullptr) {
    wwwdad *dad = append_dad(cfg);
    if (dad != nullptr) {
      for (int k = 0; k < WWWDAD_NKEYS; ++k) {
        const char *value = wwwbgne_GetNamedEntry(wwwsnames[k], args, nargs);
        if (value == nullptr && template_dad != nullptr) value = template_dad->values[k];
        set_text(&dad->values[k], value);
      }
      ok = wwwswgc_WriteGatewayCfg(cfg);
    }
  }
  wwwsfcs_FreeConfigState(cfg);
  if (ok) wwwbsc_SettingsChanged(host);
  return ok;
}
