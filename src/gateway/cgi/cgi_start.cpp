// cgigate's start-up: the configuration file, the host context and the one
// request of the process.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "gateway/cgi/cgi_host.h"
#include "gateway/gateway_config.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

void write_text(const char *text) { fputs(text, stdout); }

// The sidecar file of the program at path: the path with everything from
// the first "." after its last "/" replaced by ".app" (".app" appended when
// there is none), into out; false when the path names no folder or is too
// long.
bool sidecar_path(const char *program, char *out, size_t size) {
  if (program == nullptr || strlen(program) >= size - sizeof ".app") return false;
  swwwsnc_StrNCpy(out, program, size);
  char *slash = strrchr(out, '/');
  if (slash == nullptr) return false;
  char *dot = strchr(slash, '.');
  if (dot != nullptr) *dot = '\0';
  swwwsnt_StrNCat(out, ".app", size);
  return true;
}

// The configuration path named on the sidecar file's GQ_GATEWAY_CFG line:
// the token after the name, delimited by blanks, '=', CR or LF.
int config_from_sidecar(const char *program) {
  char path[WWWG_PATH_SIZE];
  if (!sidecar_path(program, path, sizeof path)) return 0;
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

// A page that says the request could not be served at all: the status line
// first, so that the web server answers 500 and not 200.
void write_failure_head() {
  write_text("Status: 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n");
}

// Run by a web server: it sets the variables every CGI request carries.
// Run from a shell, it is not.
bool is_cgi_request() {
  return swwwge_GetEnv("GATEWAY_INTERFACE") != nullptr ||
         swwwge_GetEnv("REQUEST_METHOD") != nullptr;
}

void usage(FILE *to, const char *program) {
  fprintf(to,
          "usage: cgigate           (run by a web server, once per request)\n"
          "       cgigate --help\n"
          "\n"
          "cgigate is the gateway as a CGI program: the web server runs it with the\n"
          "request's variables (REQUEST_METHOD, SCRIPT_NAME, PATH_INFO, QUERY_STRING, ...)\n"
          "in its environment and the request's body on its standard input, and sends\n"
          "on to the client what it writes to its standard output.\n"
          "\n"
          "Its configuration is the gateway's file (such as gw.app) that\n"
          "  GQ_GATEWAY_CFG names in the web server's environment, or else\n"
          "  the GQ_GATEWAY_CFG line of the file beside the program named like it\n"
          "  with the extension .app, such as\n"
          "      GQ_GATEWAY_CFG = /srv/site/admin/gw.app\n"
          "  (a request cannot name it). Without one every request gets 500.\n"
          "\n"
          "It logs to ymk_gateway.log in the folder log beside the configuration's\n"
          "folder (for /srv/site/admin/gw.app: /srv/site/log/ymk_gateway.log), and to\n"
          "its standard error (the web server's error log) what it cannot write there.\n");
  // Where this program, started as it was, finds its configuration.
  fprintf(to, "\nStarted as %s:\n", program);
  const char *cfg = swwwge_GetEnv("GQ_GATEWAY_CFG");
  fprintf(to, "  GQ_GATEWAY_CFG      %s\n", cfg != nullptr ? cfg : "(not set)");
  char sidecar[WWWG_PATH_SIZE];
  if (!sidecar_path(program, sidecar, sizeof sidecar)) {
    fputs("  beside the program  (the name holds no folder: a web server runs the program\n"
          "                      by its whole path)\n", to);
  } else if (access(sidecar, F_OK) != 0) {
    fprintf(to, "  beside the program  %s: %s\n", sidecar, strerror(errno));
  } else {
    fprintf(to, "  beside the program  %s\n", sidecar);
    if (cfg == nullptr && !config_from_sidecar(program))
      fputs("                      (it has no GQ_GATEWAY_CFG line that names a file)\n", to);
  }
  const char *found = swwwge_GetEnv("GQ_GATEWAY_CFG");
  if (found == nullptr) {
    fputs("  configuration       none: every request gets 500\n", to);
    return;
  }
  char *logs = wwwagld_GetLogDir();
  fprintf(to, "  configuration       %s\n  log                 %symk_gateway.log\n", found,
          logs != nullptr ? logs : "");
  free(logs);
}

// The command line of a program started from a shell: -1 when it asks for
// nothing, else the exit status after the usage (--help) or the complaint
// about a switch it does not know. A CGI request never reads its arguments:
// a web server may pass the words of a query string as arguments.
int command_line(int argc, char **argv) {
  if (is_cgi_request()) return -1;
  const char *program = argc > 0 ? argv[0] : "cgigate";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout, program);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      fprintf(stderr, "%s: unknown switch %s\n", program, argv[i]);
      usage(stderr, program);
      return 2;
    }
  }
  return -1;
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
    write_failure_head();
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
    write_failure_head();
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
  int status = command_line(argc, argv);
  if (status >= 0) return status;
  if (!wwwgccf_CheckConfigFile(argc > 0 ? argv[0] : nullptr)) {
    char sidecar[WWWG_PATH_SIZE];
    bool named = sidecar_path(argc > 0 ? argv[0] : nullptr, sidecar, sizeof sidecar);
    fprintf(stderr, "%s: no gateway configuration: GQ_GATEWAY_CFG is not set and %s%s names none\n",
            argc > 0 ? argv[0] : "cgigate", named ? sidecar : "no .app file beside the program",
            named ? " (beside the program)" : "");
    write_failure_head();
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
