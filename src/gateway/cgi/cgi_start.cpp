// cgigate's start-up: the configuration file, the host context and the one
// request of the process.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gateway/cgi/cgi_host.h"
#include "gateway/gateway_config.h"
#include "gateway/sosd/sosd.h"

namespace {

void write_text(const char *text) { fputs(text, stdout); }

// The configuration path named on the sidecar file's GQ_GATEWAY_CFG line:
// the token after the name, delimited by blanks, '=', CR or LF.
int config_from_sidecar(const char *program) {
  char path[WWWG_PATH_SIZE];
  if (strlen(program) >= sizeof path - sizeof ".app") return 0;
  swwwsnc_StrNCpy(path, program, sizeof path);
  char *slash = strrchr(path, '/');
  if (slash == nullptr) return 0;
  char *dot = strchr(slash, '.');
  if (dot != nullptr) *dot = '\0';
  swwwsnt_StrNCat(path, ".app", sizeof path);
  FILE *f = fopen(path, "rt");
  if (f == nullptr) return 0;
  char line[WWWG_PATH_SIZE];
  int found = 0;
  while (!found && fgets(line, sizeof line, f) != nullptr) {
    char *at = strstr(line, "GQ_GATEWAY_CFG");
    if (at == nullptr) continue;
    char *save = nullptr;
    char *token = strtok_r(at + strlen("GQ_GATEWAY_CFG"), " \t=\r\n", &save);
    if (token == nullptr) continue;
    swwwpe_PutEnv("GQ_GATEWAY_CFG", token);
    found = 1;
  }
  fclose(f);
  return found;
}

// A configuration that the core could not use (it cannot be read, or it
// names no DAD) would answer every request with a login prompt: the web
// server's error log gets the file and the reason, the client a 500 page
// that names neither. True when the request can go on.
bool configuration_usable(const char *program) {
  const char *path = swwwge_GetEnv("GQ_GATEWAY_CFG");
  const char *name = program != nullptr ? program : "cgigate";
  FILE *f = path != nullptr ? fopen(path, "rt") : nullptr;
  bool usable = f != nullptr;
  if (f == nullptr) {
    fprintf(stderr, "%s: cannot read the gateway configuration %s: %s\n", name,
            path != nullptr ? path : "(unset)", strerror(errno));
  } else {
    fclose(f);
    int32_t dads = 0;
    // Lines the reader ignores are said; how many connections a DAD may
    // hold is the listener's setting, not cgigate's.
    wwwsccg_CheckGatewayFile(path, name, stderr, 0, &dads);
    usable = dads > 0;
  }
  if (!usable) {
    write_text("Status: 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n");
    write_text("<html><body><h1>500 Internal Server Error</h1>"
               "<p>The gateway configuration cannot be used.</p></body></html>\n");
  }
  return usable;
}

}  // namespace

extern "C" int wwwgccf_CheckConfigFile(const char *program) {
  if (swwwge_GetEnv("GQ_GATEWAY_CFG") != nullptr) return 1;
  // HTTP_GQ_GATEWAY_CFG is a request header that any client can send: the
  // configuration (database accounts, directories) is not the client's to
  // choose, so only the server's environment and the sidecar file count.
  if (program == nullptr) return 0;
  return config_from_sidecar(program);
}

extern "C" ZhvContext *wwwgcwc_CreateZhvContext(void) {
  if (swwwge_GetEnv("PATH_INFO") == nullptr) swwwpe_PutEnv("PATH_INFO", "/");
  const char *missing = nullptr;
  if (swwwge_GetEnv("SCRIPT_NAME") == nullptr || swwwge_GetEnv("PATH_INFO") == nullptr)
    missing = "Environment variable SCRIPT_NAME/PATH_INFO is";
  else if (swwwge_GetEnv("GQ_GATEWAY_CFG") == nullptr)
    missing = "Environment variable GQ_GATEWAY_CFG is";
  if (missing != nullptr) {
    write_text("Content-type: text/html\r\n\r\n");
    write_text(missing);
    write_text("not set and it must be");
    write_text("<br>");
    return nullptr;
  }
  ZhvContext *host = static_cast<ZhvContext *>(calloc(1, sizeof(ZhvContext)));
  if (host == nullptr) return nullptr;
  host->frontend = 1;
  for (int i = 0; i < 4; ++i) host->groups[i] = host->bits + 6 * i;
  return host;
}

extern "C" void wwwgfc_FreeZhvContext(ZhvContext *host) {
  if (host == nullptr) return;
  free(host->realm);
  free(host->argtext);
  free(host->entries);
  free(host);
}

extern "C" int wwwgInitCartridge(ZhvContext *host) {
  wwwxent_Entry(&host->entry);
  host->entry.init(host, &host->gateway);
  return 1;
}

extern "C" void wwwgOtherMain(ZhvContext *host) {
  host->method = wwwbgev_GetEnvironmentVariable(host, "REQUEST_METHOD");
  swwwssm_SetStreamModes();
  wwwgInitCartridge(host);
  // Init's result is not used: without a readable configuration Auth
  // answers with the error page. Only a context that could not be made ends
  // the request here.
  if (host->gateway == nullptr) return;
  wwwgsup_SetUserPassword(host);
  int32_t authorized = 0;
  host->entry.auth(host, host->gateway, &authorized);
  // One request per process: Shut always logs off.
  if (host->gateway->dbctx != nullptr) host->gateway->dbctx->keep = 0;
  if (!host->closed && authorized) host->entry.exec(host, host->gateway);
  host->entry.shut(host, host->gateway);
  host->gateway = nullptr;
  wwwgeh_EndHead(host);
}

extern "C" int wwwgmi_MainInit(int argc, char **argv, char **envp) {
  swwwse_SetEnvironment(envp);
  if (!wwwgccf_CheckConfigFile(argc > 0 ? argv[0] : nullptr)) {
    fprintf(stderr, "%s: no gateway configuration: GQ_GATEWAY_CFG is not set and no .app file "
            "beside the program names one\n", argc > 0 ? argv[0] : "cgigate");
    write_text("Content-type: text/html\r\n\r\n");
    write_text("Name of the config file couldn't be determined.");
    write_text("<br>");
    fflush(stdout);
    return 0;
  }
  if (!configuration_usable(argc > 0 ? argv[0] : nullptr)) {
    fflush(stdout);
    return 0;
  }
  ZhvContext *host = wwwgcwc_CreateZhvContext();
  if (host != nullptr) {
    wwwgOtherMain(host);
    wwwgfc_FreeZhvContext(host);
  }
  fflush(stdout);
  return 0;
}
