// Fuzz target: what a request's path and cookies do in the gateway. The input
// is SCRIPT_NAME, PATH_INFO and the cookie header separated by newlines.
// Checked properties:
//  - URL decoding never lengthens a text;
//  - DAD selection stays within its path buffer, and a redirect path holds no
//    control character (it goes into a Location header);
//  - the one resolution of a request (what pagegate's dispatcher and the
//    core both act on) stays within its path buffer, finds nothing for a
//    path with a control byte, leaves none in a procedure it found, and
//    calls a request a debug session exactly when the procedure text it
//    gives the core is one;
//  - the cookie readers stay within their buffers.
#include <stdint.h>
#include <string.h>

#include <string>

#include "frontsim/frontsim.h"
#include "fuzz_support.h"
#include "gateway/error_pages.h"
#include "gateway/session_state.h"

namespace {

// A configuration of three DADs with a default DAD and an administration
// path, made once.
wwwcfgstate *config() {
  static wwwcfgstate *cfg = [] {
    wwwcfgstate *c = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
    c->dadcap = 3;
    c->lastdad = 2;
    c->dads = static_cast<wwwdad *>(calloc(3, sizeof(wwwdad)));
    const char *names[] = {"sales", "web", "docs"};
    for (int i = 0; i < 3; ++i) c->dads[i].values[WWWDAD_NAME] = strdup(names[i]);
    c->dads[0].values[WWWDAD_DEFAULT_PAGE] = strdup("home");
    c->dads[0].values[WWWDAD_DOCUMENT_PATH] = strdup("docs");
    c->dads[0].values[WWWDAD_DOCUMENT_TABLE] = strdup("SCOTT.DOCS");
    c->defaultDAD = strdup("sales");
    c->adminPath = strdup("/admin_/");
    return c;
  }();
  return cfg;
}

std::string part(const std::string &in, size_t *at) {
  size_t end = in.find('\n', *at);
  if (end == std::string::npos) end = in.size();
  std::string p = in.substr(*at, end - *at);
  *at = end < in.size() ? end + 1 : end;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string in(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  std::string script = part(in, &at);
  std::string pinfo = part(in, &at);
  std::string cookie = part(in, &at);

  std::string decoded = pinfo;
  wwwudu_DecodeURL(decoded.data());
  FUZZ_CHECK(strlen(decoded.c_str()) <= pinfo.size());

  for (size_t size_of_path : {size_t{256}, size_t{16}}) {
    std::string copy = decoded;
    char path[256];
    memset(path, 'Z', sizeof path);
    int32_t dad = -1, service = -1, redirect = 0;
    int found = wwwurvp_ResolveVirtualPath(config(), script.c_str(), copy.data(), &dad, &service,
                                           path, size_of_path, &redirect);
    FUZZ_CHECK(found == 0 || found == 1);
    FUZZ_CHECK(memchr(path, '\0', size_of_path) != nullptr);
    if (found && redirect) {
      for (const char *p = path; *p != '\0'; ++p) {
        FUZZ_CHECK(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f);
      }
    } else if (found) {
      FUZZ_CHECK(dad >= 0 && dad <= config()->lastdad);
      FUZZ_CHECK(service >= 0 && service <= 2);
    }
  }

  for (size_t size_of_path : {size_t{256}, size_t{16}}) {
    char path[256];
    memset(path, 'Z', sizeof path);
    wwwureq req;
    wwwurr_ResolveRequest(config(), script.c_str(), pinfo.c_str(), "/adm/", path, size_of_path, &req);
    FUZZ_CHECK(memchr(path, '\0', size_of_path) != nullptr);
    FUZZ_CHECK(!(req.badpath && req.found));
    if (req.found && !req.redirect) {
      FUZZ_CHECK(req.dadindex >= 0 && req.dadindex <= config()->lastdad);
      for (const char *p = path; *p != '\0'; ++p) {
        FUZZ_CHECK(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f);
      }
    }
    const bool procedure = req.found && !req.redirect && !req.admin && !req.refused &&
                           req.servicetype == WWW_SERVICE_PROC;
    FUZZ_CHECK(req.debug == (procedure ? wwwudsk_DebugSessionKind(path) : WWWU_DEBUG_NONE));
    FUZZ_CHECK(!req.refused || (req.found && !req.redirect && !req.admin && req.debug == WWWU_DEBUG_NONE));
  }

  ZhvContext host;
  host.request(script, pinfo);
  host.env["HTTP_COOKIE"] = cookie;
  char id[31];
  memset(id, 'Z', sizeof id);
  if (wwwugds_GetDebugSession(&host, id, sizeof id))
    FUZZ_CHECK(memchr(id, '\0', sizeof id) != nullptr);
  int set = wwwuids_IsDebugSet(&host);
  FUZZ_CHECK(set == 0 || set == 1);
  wwwuemt_Ext2MimeType(&host);
  return 0;
}
