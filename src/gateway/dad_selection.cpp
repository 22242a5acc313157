// Selection of the DAD, the service type and the procedure path of a request
// from SCRIPT_NAME and the decoded PATH_INFO.
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/gateway_database.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

// A DAD name or a path component is cut at this many characters.
constexpr size_t kNameSize = 64;

// Index of the DAD named name (any case), first in file order; -1 if none.
int32_t find_dad(const wwwcfgstate *cfg, const char *name) {
  for (int32_t i = 0; cfg->dads != nullptr && i <= cfg->lastdad; ++i) {
    const char *dadname = cfg->dads[i].values[WWWDAD_NAME];
    if (dadname != nullptr && lcslcomp(dadname, name) == 0) return i;
  }
  return -1;
}

// Copies the text up to end (or its end) into buf of size bytes, cut.
void copy_part(char *buf, size_t size, const char *text, const char *end) {
  size_t len = end != nullptr ? static_cast<size_t>(end - text) : strlen(text);
  if (len > size - 1) len = size - 1;
  memcpy(buf, text, len);
  buf[len] = '\0';
}

// A redirect path goes into a Location header: every control character,
// which a decoded PATH_INFO can hold (%0d%0a), is sent percent-encoded so the
// header can never be split. False when the encoded path does not fit.
bool encode_controls(char *path, size_t size) {
  size_t len = strlen(path);
  size_t extra = 0;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f) extra += 2;
  }
  if (extra == 0) return true;
  if (len + extra + 1 > size) return false;
  path[len + extra] = '\0';
  for (size_t i = len; i-- > 0;) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f) {
      const char *hex = "0123456789ABCDEF";
      path[i + extra] = hex[c & 0xf];
      path[i + extra - 1] = hex[c >> 4];
      path[i + extra - 2] = '%';
      extra -= 2;
    } else {
      path[i + extra] = path[i];
    }
  }
  return true;
}

// Answers a redirect to path: 1 when the caller takes redirects.
int redirect_to(char *path, size_t size, int32_t *redirect) {
  if (redirect == nullptr || !encode_controls(path, size)) return 0;
  *redirect = 1;
  return 1;
}

// Cuts s at its last "?"; the first character is never examined.
void cut_at_last_question(char *s) {
  if (s[0] == '\0') return;
  char *q = strrchr(s + 1, '?');
  if (q != nullptr) *q = '\0';
}

// The administration page a request asks for: when the request's path
// ("/" and SCRIPT_NAME without its first character, then the decoded
// PATH_INFO) holds adminPath, path becomes the administration directory
// followed by what follows adminPath. 1 when it does; -1 when SCRIPT_NAME
// holds a control byte.
int admin_page(const wwwcfgstate *cfg, const char *script, const char *pinfo,
               const char *admindir, char *path, size_t size) {
  if (cfg->adminPath == nullptr || cfg->adminPath[0] == '\0' || admindir == nullptr) return 0;
  char joined[WWW_PROC_SIZE];
  const char *text = pinfo;
  if (script[0] != '\0') {
    swwwusnp_SNPrintf(joined, sizeof joined, "/%s", script + 1);
    if (wwwudcc_DecodeURLCheckControls(joined)) return -1;
    swwwsnt_StrNCat(joined, pinfo, sizeof joined);
    text = joined;
  }
  const char *at = strstr(text, cfg->adminPath);
  if (at == nullptr) return 0;
  // The page's file within 256 characters, as the administration pages
  // take it.
  char file[256];
  swwwusnp_SNPrintf(file, sizeof file, "%s%s", admindir, at + strlen(cfg->adminPath));
  swwwsnc_StrNCpy(path, file, size);
  return 1;
}

const char kGetDebugSession[] = "DEBUG_CARTX.GetDebugSession";
const char kResetDebugSession[] = "DEBUG_CARTX.ResetDebugSession";

bool starts_with_admin_path(const wwwcfgstate *cfg, const char *pinfo) {
  if (cfg->adminPath == nullptr) return false;
  size_t n = strlen(cfg->adminPath);
  return strnlen(pinfo, n) == n && lcmlcomp(pinfo, cfg->adminPath, n) == 0;
}

}  // namespace

extern "C" int wwwurvp_ResolveVirtualPath(const wwwcfgstate *cfg, const char *script, char *pinfo,
                                          int32_t *dadindex, int32_t *servicetype, char *path,
                                          size_t size, int32_t *redirect) {
  if (size == 0) return 0;
  path[0] = '\0';
  if (script == nullptr) script = "";
  const char *rest = pinfo[0] == '/' ? pinfo + 1 : pinfo;
  const char *slash = strchr(rest, '/');
  char candidate[kNameSize];
  copy_part(candidate, sizeof candidate, rest, slash);
  if (slash != nullptr) swwwsnc_StrNCpy(path, slash + 1, size);

  int32_t dad = find_dad(cfg, candidate);
  if (dad < 0) {
    int32_t def = cfg->defaultDAD != nullptr ? find_dad(cfg, cfg->defaultDAD) : -1;
    if (def < 0) return 0;
    const wwwdad *d = &cfg->dads[def];
    if (starts_with_admin_path(cfg, pinfo)) {
      char owner[kNameSize];
      wwwugds_GetDocumentSchema(d, owner, sizeof owner);
      size_t olen = strlen(owner);
      if (olen > 0 && owner[olen - 1] == '.') owner[olen - 1] = '\0';
      swwwusnp_SNPrintf(path, size, "%s/%s%s?schema=%s", script, d->values[WWWDAD_NAME], pinfo,
                        owner);
    } else if (strcmp(pinfo, "/") == 0) {
      swwwusnp_SNPrintf(path, size, "%s/%s%s", script, d->values[WWWDAD_NAME], pinfo);
    } else {
      return 0;
    }
    return redirect_to(path, size, redirect);
  }

  const wwwdad *d = &cfg->dads[dad];
  if (slash == nullptr && lcslcomp(rest, d->values[WWWDAD_NAME]) == 0) {
    // /DAD without the closing "/".
    swwwusnp_SNPrintf(path, size, "%s%s/", script, pinfo);
    return redirect_to(path, size, redirect);
  }

  *servicetype = WWW_SERVICE_PROC;
  if (path[0] == '\0') {
    if (d->values[WWWDAD_DEFAULT_PAGE] == nullptr) return 0;
    swwwsnc_StrNCpy(path, d->values[WWWDAD_DEFAULT_PAGE], size);
  }
  char *sub_end = strchr(path, '/');
  if (sub_end != nullptr) {
    char sub[kNameSize];
    copy_part(sub, sizeof sub, path, sub_end);
    memmove(path, sub_end + 1, strlen(sub_end + 1) + 1);
    const char *docpath = d->values[WWWDAD_DOCUMENT_PATH];
    if (sub[0] != '\0') {
      if (docpath != nullptr && strncmp(sub, docpath, strlen(docpath)) == 0) {
        *servicetype = WWW_SERVICE_DOCUMENT;
      } else if (strcmp(sub, "kly") == 0) {
        *servicetype = WWW_SERVICE_PROC;
      } else if (cfg->adminPath != nullptr && strstr(pinfo, cfg->adminPath) != nullptr) {
        *servicetype = WWW_SERVICE_ADMIN;
      } else {
        return 0;
      }
    } else if (strchr(path, '/') != nullptr) {
      return 0;
    }
  }
  *dadindex = dad;
  return 1;
}

extern "C" int32_t wwwudsk_DebugSessionKind(const char *proc) {
  if (proc == nullptr) return WWWU_DEBUG_NONE;
  if (lcslcomp(proc, kGetDebugSession) == 0) return WWWU_DEBUG_START;
  if (lcslcomp(proc, kResetDebugSession) == 0) return WWWU_DEBUG_RESET;
  return WWWU_DEBUG_NONE;
}

extern "C" void wwwurr_ResolveRequest(const wwwcfgstate *cfg, const char *script, const char *pinfo,
                                      const char *admindir, char *path, size_t size, wwwureq *req) {
  *req = wwwureq{};
  req->dadindex = -1;
  if (size == 0) return;
  path[0] = '\0';
  if (script == nullptr) script = "";
  if (pinfo == nullptr) pinfo = "";
  // PATH_INFO decoded once: everything below looks at this text.
  const size_t len = strlen(pinfo);
  char local[1024];
  char *decoded = len < sizeof local ? local : static_cast<char *>(malloc(len + 1));
  if (decoded == nullptr) return;
  memcpy(decoded, pinfo, len + 1);
  // A control byte has no place in a procedure, document or file name, and
  // a NUL would cut the name short of what was asked for.
  if (wwwudcc_DecodeURLCheckControls(decoded)) {
    req->badpath = 1;
  } else {
    cut_at_last_question(decoded);
    req->found = wwwurvp_ResolveVirtualPath(cfg, script, decoded, &req->dadindex,
                                            &req->servicetype, path, size, &req->redirect);
    if (req->found && !req->redirect) {
      const int admin = admin_page(cfg, script, decoded, admindir, path, size);
      if (admin < 0) {
        req->badpath = 1;
        req->found = 0;
        req->dadindex = -1;
        path[0] = '\0';
      }
      req->admin = admin > 0 ? 1 : 0;
    }
  }
  if (decoded != local) free(decoded);
  if (!req->found || req->redirect || req->admin || req->servicetype != WWW_SERVICE_PROC) return;

  // The procedure as the URL spells it: the system's own packages are
  // refused, unless the DAD names them.
  if (wwwdisp_IsSystemProcedure(&cfg->dads[req->dadindex], path)) {
    req->refused = 1;
    return;
  }
  if (lcslcomp(path, "GetDebugSession") == 0)
    swwwsnc_StrNCpy(path, kGetDebugSession, size);
  else if (lcslcomp(path, "ResetDebugSession") == 0)
    swwwsnc_StrNCpy(path, kResetDebugSession, size);
  req->debug = wwwudsk_DebugSessionKind(path);
}
