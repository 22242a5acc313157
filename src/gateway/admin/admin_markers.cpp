// The marker operations of the administration page templates: each writes
// what replaces its marker. Every value taken from a configuration file or
// from the request is written HTML-escaped; passwords are never written.
// A marker of the other template writes nothing, so a template can never
// make an operation read the wrong kind of configuration.
#include <stdio.h>
#include <string.h>

#include "gateway/admin/admin_internal.h"
#include "gateway/gateway_config.h"
#include "gateway/listener_config/listener_config.h"
#include "gateway/sosd/sosd.h"

namespace {

// Field names are formatted within this many bytes.
constexpr size_t kNameSize = 32;
// Rows of the DAD loop's template are read in pieces of at most this many bytes.
constexpr int kRowPieceSize = 1024;

const wwwlcfg *listener_cfg(const wwwapage *page) {
  return page->gateway ? nullptr : static_cast<const wwwlcfg *>(page->cfg);
}

const wwwcfgstate *gateway_cfg(const wwwapage *page) {
  return page->gateway ? static_cast<const wwwcfgstate *>(page->cfg) : nullptr;
}

void listener_field(ZhvContext *host, const wwwapage *page, const char *type, const char *name,
                    char *const wwwlcfg::*field) {
  const wwwlcfg *cfg = listener_cfg(page);
  if (cfg != nullptr) wwwawf_WriteField(host, type, name, cfg->*field, nullptr);
}

// The rows of a list of pairs (directory mappings or MIME types): one pair
// of text fields per entry, then `spare` empty pairs for new entries.
template <typename Pair>
void pair_rows(ZhvContext *host, const char *prefix, int32_t count, int32_t spare, Pair pair) {
  for (int32_t i = 0; i < count + spare; ++i) {
    const char *first = nullptr;
    const char *second = nullptr;
    if (i < count) pair(i, &first, &second);
    char name[kNameSize];
    swwwusnp_SNPrintf(name, sizeof name, "%s.%d.1", prefix, i);
    wwwawf_WriteField(host, "text", name, first, nullptr);
    swwwusnp_SNPrintf(name, sizeof name, "%s.%d.2", prefix, i);
    wwwawf_WriteField(host, "text", name, second, "<BR>");
  }
}

// The DAD markers, in the order of the DAD keys.
const char *const wwwadas[WWWDAD_NKEYS] = {
    "#dad_name#",    "#connstr#",      "#password#",   "#user_name#",     "#def_page#",
    "#doc_table#",   "#doc_path#",     "#doc_proc#",   "#name_prefix#",   "#always_describe#",
    "#after_proc#",  "#before_proc#",  "#reuse#",      "#connmax#",
};

// The field of DAD key k in row d; dad is null for the empty row.
void dad_field(ZhvContext *host, const wwwdad *dad, int32_t d, int k) {
  char name[kNameSize];
  swwwusnp_SNPrintf(name, sizeof name, "DadAttrs.%d.%d", d, k);
  const char *value = dad != nullptr ? dad->values[k] : nullptr;
  switch (k) {
    case WWWDAD_PASSWORD:
      // Never shown back: left empty, the stored password is kept.
      wwwawf_WriteField(host, "password", name, nullptr, nullptr);
      break;
    case WWWDAD_NAME_PREFIX:
    case WWWDAD_ALWAYS_DESCRIBE:
    case WWWDAD_AFTER_PROC:
    case WWWDAD_BEFORE_PROC:
      wwwawf_WriteField(host, "hidden", name, value, nullptr);
      break;
    default:
      wwwawf_WriteField(host, "text", name, value, nullptr);
  }
}

// Writes one line of the row template for row d.
void row_line(ZhvContext *host, const char *line, const wwwdad *dad, int32_t d) {
  for (int k = 0; k < WWWDAD_NKEYS; ++k) {
    const char *at = strstr(line, wwwadas[k]);
    if (at == nullptr) continue;
    wwwbcw_ClientWrite(host, line, static_cast<int32_t>(at - line));
    dad_field(host, dad, d, k);
    wwwawt_WriteText(host, at + strlen(wwwadas[k]));
    return;
  }
  wwwawt_WriteText(host, line);
}

// The marker itself, or nothing when show is true.
void section_edge(ZhvContext *host, const wwwapage *page, bool show) {
  if (!show) wwwawt_WriteText(host, page->tag);
}

}  // namespace

extern "C" void wwwadhp_DumpHomePage(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "text", "HomePage", &wwwlcfg::homepage);
}

extern "C" void wwwaddm_DumpDefaultMime(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "text", "DefaultMimeType", &wwwlcfg::defmime);
}

extern "C" void wwwadft_DumpFileCache(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "hidden", "MaxFileCache", &wwwlcfg::filecachetext);
}

extern "C" void wwwadsp_DumpServerPort(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "hidden", "ServerPort", &wwwlcfg::serverport);
}

extern "C" void wwwadoc_DumpOnlyClient(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "hidden", "OnlyClient", &wwwlcfg::onlyclient);
}

extern "C" void wwwadft_DumpFileThreads(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "text", "MaxFileThreads", &wwwlcfg::filethrtext);
}

extern "C" void wwwaddt_DumpDispThreads(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "text", "MaxDispatcherThreads", &wwwlcfg::dispthrtext);
}

extern "C" void wwwadll_DumpLogLevel(ZhvContext *host, wwwapage *page) {
  listener_field(host, page, "text", "LoggingLevel", &wwwlcfg::loglevtext);
}

extern "C" void wwwaddm_DumpDirMaps(ZhvContext *host, wwwapage *page) {
  const wwwlcfg *cfg = listener_cfg(page);
  if (cfg == nullptr) return;
  pair_rows(host, "DirMaps", cfg->ndirmaps, 2, [cfg](int32_t i, const char **a, const char **b) {
    *a = cfg->dirmaps[i].physical;
    *b = cfg->dirmaps[i].virt;
  });
}

extern "C" void wwwadmt_DumpMimeTypes(ZhvContext *host, wwwapage *page) {
  const wwwlcfg *cfg = listener_cfg(page);
  if (cfg == nullptr) return;
  pair_rows(host, "MimeTypes", cfg->nmime, 3, [cfg](int32_t i, const char **a, const char **b) {
    *a = cfg->mimetypes[i];
    *b = cfg->mimeexts[i];
  });
}

extern "C" void wwwadss_DumpSuccessStatus(ZhvContext *host, wwwapage *page) {
  section_edge(host, page, page->changed && page->ok);
}

extern "C" void wwwadfs_DumpFailureStatus(ZhvContext *host, wwwapage *page) {
  section_edge(host, page, page->changed && !page->ok);
}

extern "C" void wwwadfr_DumpFailureReason(ZhvContext *host, wwwapage *page) {
  if (page->changed && !page->ok)
    wwwawe_WriteEscaped(host, page->reason);
  else
    wwwawt_WriteText(host, page->tag);
}

extern "C" void wwwadl_DumpLoop(ZhvContext *host, wwwapage *page) {
  const wwwcfgstate *cfg = gateway_cfg(page);
  if (cfg == nullptr || page->tmpl == nullptr) return;
  long start = ftell(page->tmpl);
  if (start < 0) return;
  // One row per DAD and one more, empty, for a new DAD.
  int32_t ndads = cfg->dads != nullptr ? cfg->lastdad + 1 : 0;
  char line[kRowPieceSize];
  for (int32_t d = 0; d <= ndads; ++d) {
    if (fseek(page->tmpl, start, SEEK_SET) != 0) return;
    const wwwdad *dad = d < ndads ? &cfg->dads[d] : nullptr;
    while (swwwfgs_FGetS(line, sizeof line, page->tmpl) != nullptr) {
      if (strstr(line, "#end_loop#") != nullptr) break;
      row_line(host, line, dad, d);
    }
  }
}

extern "C" void wwwaddd_DumpDefaultDad(ZhvContext *host, wwwapage *page) {
  const wwwcfgstate *cfg = gateway_cfg(page);
  if (cfg != nullptr) wwwawf_WriteField(host, "text", "DefaultDAD", cfg->defaultDAD, nullptr);
}

extern "C" void wwwadls_DumpListenerStatus(ZhvContext *host, wwwapage *page) {
  section_edge(host, page, wwwbgfe_GetFrontEnd(host) == WWWB_FRONTEND_LISTENER);
}

extern "C" void wwwadsn_DumpSchemaName(ZhvContext *host, wwwapage *page) {
  const char *query = wwwbgev_GetEnvironmentVariable(host, "QUERY_STRING");
  if (query != nullptr && query[0] != '\0') {
    const char *eq = strchr(query, '=');
    if (eq != nullptr && static_cast<size_t>(eq - query) == 6 && strncmp(query, "schema", 6) == 0) {
      wwwawe_WriteEscaped(host, eq + 1);
      return;
    }
  }
  // A page that links here named SCHEMA.PROC names its schema; one of the
  // administration pages themselves (the page a form was posted from) names
  // none, nor does the server's own name.
  const char *referer = wwwbgev_GetEnvironmentVariable(host, "HTTP_REFERER");
  const wwwcfgstate *cfg = gateway_cfg(page);
  if (referer != nullptr) {
    char ref[1024];
    swwwsnc_StrNCpy(ref, referer, sizeof ref);
    ref[strcspn(ref, "?#")] = '\0';
    const char *scheme = strstr(ref, "://");
    char *path = scheme != nullptr ? strchr(const_cast<char *>(scheme) + 3, '/') : ref;
    bool admin = path != nullptr && cfg != nullptr && cfg->adminPath != nullptr &&
                 cfg->adminPath[0] != '\0' && strstr(path, cfg->adminPath) != nullptr;
    char *slash = path != nullptr && !admin ? strrchr(path, '/') : nullptr;
    char *dot = slash != nullptr ? strchr(slash, '.') : nullptr;
    if (dot != nullptr && dot > slash + 1) {
      *dot = '\0';
      wwwawe_WriteEscaped(host, slash + 1);
      return;
    }
  }
  wwwawe_WriteEscaped(host, page->schema);
}
