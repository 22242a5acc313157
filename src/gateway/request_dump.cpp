// The request dump written with every fatal error: to the log and, for an
// error page, to the client, which gets all of it but the environment. The
// log shows the request's environment, except the secrets it carries: Basic
// credentials and cookie values are masked.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/gateway_trace.h"
#include "gateway/request_args.h"
#include "gateway/sosd/sosd.h"

#define WWW_TRACE_MODULE "gateway/wwwp"

// Variables whose value is a credential: only the scheme stays readable.
static const char *const kCredentialVariables[] = {"HTTP_AUTHORIZATION", "HTTP_AUTHORIZED",
                                                   "HTTP_PROXY_AUTHORIZATION", nullptr};

extern "C" int wwwpicv_IsCredentialVariable(const char *name) {
  for (const char *const *v = kCredentialVariables; *v != nullptr; ++v) {
    if (strcmp(name, *v) == 0) return 1;
  }
  return 0;
}

namespace {

// One line of the dump.
void dump_line(wwwctx *ctx, int32_t toclient, const char *line) {
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "%s", line);
  if (toclient) wwwuwp_ZhvPrintf(ctx, "%s\r\n", line);
}

// The name of the i-th argument; a missing one (the list is dumped while it
// is being checked) counts as empty.
const char *arg_name(const wwwctx *ctx, int32_t i) {
  return ctx->args[i].name != nullptr ? ctx->args[i].name : "";
}

bool names_variable(const char *entry, const char *name) {
  size_t n = strlen(name);
  return strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// Writes entry into line with its secret parts replaced by "********".
void mask_entry(const char *entry, char *line, size_t size) {
  for (const char *const *v = kCredentialVariables; *v != nullptr; ++v) {
    const char *name = *v;
    if (!names_variable(entry, name)) continue;
    const char *value = entry + strlen(name) + 1;
    size_t scheme = strcspn(value, " ");
    if (value[scheme] == ' ') {
      swwwusnp_SNPrintf(line, size, "    %s=%.*s ********", name, static_cast<int>(scheme), value);
    } else {
      swwwusnp_SNPrintf(line, size, "    %s=********", name);
    }
    return;
  }
  if (names_variable(entry, "HTTP_COOKIE")) {
    // Each cookie keeps its name; its value is masked.
    swwwusnp_SNPrintf(line, size, "    HTTP_COOKIE=");
    const char *p = entry + sizeof "HTTP_COOKIE";
    while (*p != '\0') {
      size_t cookie = strcspn(p, ";");
      size_t name = strcspn(p, "=;");
      char part[WWW_TEXT_SIZE];
      if (name < cookie) {
        swwwusnp_SNPrintf(part, sizeof part, "%.*s=********", static_cast<int>(name), p);
      } else {
        swwwusnp_SNPrintf(part, sizeof part, "%.*s", static_cast<int>(cookie), p);
      }
      swwwsnt_StrNCat(line, part, size);
      p += cookie;
      if (*p == ';') {
        swwwsnt_StrNCat(line, ";", size);
        ++p;
      }
    }
    return;
  }
  swwwusnp_SNPrintf(line, size, "    %s", entry);
}

}  // namespace

extern "C" void wwwpdv_DumpValues(wwwctx *ctx, int32_t toclient) {
  char line[WWW_TEXT_SIZE];
  WWW_TRACE(ctx, "Trying to print em out...%d", ctx->nargs);
  swwwusnp_SNPrintf(line, sizeof line, "  DAD name: %s", ctx->dbctx->dadname);
  dump_line(ctx, toclient, line);
  swwwusnp_SNPrintf(line, sizeof line, "  PROCEDURE  : %s", ctx->proc);
  dump_line(ctx, toclient, line);
  const char *user = wwwbguid_GetUserID(ctx->host);
  if (user != nullptr) {
    swwwusnp_SNPrintf(line, sizeof line, "  USER       : %s", user);
    dump_line(ctx, toclient, line);
  }
  const char *query = wwwbgev_GetEnvironmentVariable(ctx->host, "QUERY_STRING");
  const char *vars[] = {"SERVER_NAME", "SERVER_PORT", "SCRIPT_NAME", "PATH_INFO"};
  const char *values[4];
  for (int i = 0; i < 4; ++i) {
    values[i] = wwwbgev_GetEnvironmentVariable(ctx->host, vars[i]);
    if (values[i] == nullptr) values[i] = "";
  }
  swwwusnp_SNPrintf(line, sizeof line, "  URL        : http://%s:%s%s%s%s%s", values[0], values[1],
                    values[2], values[3], query != nullptr ? "?" : "",
                    query != nullptr ? query : "");
  dump_line(ctx, toclient, line);

  dump_line(ctx, toclient, "  PARAMETERS :");
  dump_line(ctx, toclient, "  ===========");
  // Each name once, in the order of its first occurrence, with all its
  // values; nothing is allocated, so the dump works when memory ran out.
  // With the list's index the groups are followed directly, so that a
  // request of many arguments is dumped in time proportional to its size.
  const wwwpargindex *x = ctx->argindex;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    const char *name = arg_name(ctx, i);
    bool first = true;
    if (x != nullptr) {
      first = x->group[i] == i;
    } else {
      for (int32_t j = 0; j < i && first; ++j) first = lcslcomp(arg_name(ctx, j), name) != 0;
    }
    if (!first) continue;
    WWW_TRACE(ctx, "looping  %d", i);
    swwwusnp_SNPrintf(line, sizeof line, "  %s:", name);
    dump_line(ctx, toclient, line);
    for (int32_t j = i; j >= 0 && j < ctx->nargs;) {
      if (x != nullptr || lcslcomp(arg_name(ctx, j), name) == 0) {
        swwwusnp_SNPrintf(line, sizeof line, "   %.800s",
                          ctx->args[j].value != nullptr ? ctx->args[j].value : "");
        dump_line(ctx, toclient, line);
      }
      j = x != nullptr ? x->next[j] : j + 1;
    }
  }

  // The environment goes to the log only: the page names the request's
  // DAD, procedure, user, URL and arguments, which its visitor sent, but
  // not the server's variables and the visitor's headers (a CGI front end's
  // environment is the web server's whole process environment).
  dump_line(ctx, 0, "");
  dump_line(ctx, 0, "  ENVIRONMENT:");
  dump_line(ctx, 0, "  ============");
  char **env = wwwbge_GetEnvironment(ctx->host);
  for (int32_t i = 0; env != nullptr && env[i] != nullptr; ++i) {
    mask_entry(env[i], line, sizeof line);
    dump_line(ctx, 0, line);
  }
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "[error end]\r\n");
  WWW_TRACE(ctx, "Done printing...");
}
