// The request's argument list and the queries over it.
#include "gateway/request_args.h"

#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_trace.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwp"

extern "C" void wwwppfd_ParseFormData(wwwctx *ctx);

namespace {

// True when the i-th argument's name occurred earlier in the list (any case).
bool seen_before(const wwwctx *ctx, int32_t i) {
  for (int32_t j = 0; j < i; ++j) {
    if (lcslcomp(ctx->args[j].name, ctx->args[i].name) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" void wwwpba_BuildArgList(wwwctx *ctx) {
  const char *type = wwwuwge_ZhvGetEnv(ctx, "HTTP_CONTENT_TYPE");
  if (type == nullptr) type = wwwuwge_ZhvGetEnv(ctx, "CONTENT_TYPE");
  if (type != nullptr && strstr(type, "multipart/form-data") != nullptr &&
      strstr(type, "boundary=") != nullptr) {
    WWW_TRACE(ctx, "Building Arglist based on Multipart/Form-data encoded data");
    wwwufm_FormatMessage(ctx->host, WWW_LOG_TEST, "POST\n");
    wwwblh_LogHeaders(ctx->host);
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ETEST, "[multipart begin]\n");
    wwwppfd_ParseFormData(ctx);
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ETEST, "\n[multipart end]\n");
  } else {
    WWW_TRACE(ctx, "Building Arglist based on Parsed Content from ZHV");
    wwwbgpc_GetParsedContent(ctx->host, &ctx->args, &ctx->nargs);
    if (ctx->args == nullptr || ctx->nargs < 0) ctx->nargs = 0;
  }
  ctx->nunique = 0;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    NameValueEntry *arg = &ctx->args[i];
    if (arg->name == nullptr || arg->name[0] == '\0' || strcmp(arg->name, "\"") == 0) {
      wwwud_Die(ctx, "Incorrect or empty variable name in form. Variable value is %s",
                arg->value != nullptr ? arg->value : "");
    }
    // The two coordinates of an image button (go.x, go.y) both come under
    // the button's name.
    size_t len = strlen(arg->name);
    if (len >= 3 && arg->name[len - 2] == '.') arg->name[len - 2] = '\0';
    if (!seen_before(ctx, i)) ++ctx->nunique;
  }
  WWW_TRACE(ctx, "Arglist built, %d unique entries", ctx->nunique);
}

extern "C" void wwwpua_UnbuildArgList(wwwctx *ctx) {
  ctx->nargs = 0;
  ctx->argcap = 0;
  ctx->args = nullptr;
  ctx->nunique = 0;
}

extern "C" int32_t wwwpunc_UniqueNamesCount(wwwctx *ctx) { return ctx->nunique; }

extern "C" char **wwwpun_UniqueNames(wwwctx *ctx) {
  char **names = static_cast<char **>(wwwumad_AllocDebug(
      ctx, static_cast<int32_t>(sizeof(char *)) * (ctx->nunique + 1), nullptr, 0));
  int32_t n = 0;
  for (int32_t i = 0; i < ctx->nargs && n < ctx->nunique; ++i) {
    if (!seen_before(ctx, i)) names[n++] = ctx->args[i].name;
  }
  return names;
}

extern "C" void wwwpmlo_MaxLenOccurrences(wwwctx *ctx, const char *name, int32_t *width,
                                          int32_t *count) {
  size_t longest = 0;
  *count = 0;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    if (lcslcomp(ctx->args[i].name, name) != 0) continue;
    ++*count;
    size_t len = ctx->args[i].value != nullptr ? strlen(ctx->args[i].value) : 0;
    if (len > longest) longest = len;
  }
  *width = static_cast<int32_t>(longest > INT32_MAX - 2 ? INT32_MAX - 2 : longest) + 2;
}

extern "C" char **wwwpaov_ArrayOfValues(wwwctx *ctx, const char *name, int32_t *count) {
  int32_t width;
  wwwpmlo_MaxLenOccurrences(ctx, name, &width, count);
  char **values = static_cast<char **>(wwwumad_AllocDebug(
      ctx, static_cast<int32_t>(sizeof(char *)) * (*count + 1), nullptr, 0));
  int32_t n = 0;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    if (lcslcomp(ctx->args[i].name, name) == 0) {
      values[n++] = ctx->args[i].value != nullptr ? ctx->args[i].value : const_cast<char *>("");
    }
  }
  return values;
}

extern "C" char *wwwpv_Values(wwwctx *ctx, const char *name, int32_t *width, int32_t *count) {
  wwwpmlo_MaxLenOccurrences(ctx, name, width, count);
  int64_t bytes = static_cast<int64_t>(*width) * *count;
  if (bytes > INT32_MAX) wwwud_Die(ctx, "Memory Allocation failure for size %d", -1);
  char *slots = static_cast<char *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(bytes), nullptr, 0));
  int32_t n = 0;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    if (lcslcomp(ctx->args[i].name, name) != 0) continue;
    const char *value = ctx->args[i].value != nullptr ? ctx->args[i].value : "";
    memcpy(slots + static_cast<size_t>(n) * *width, value, strlen(value) + 1);
    ++n;
  }
  return slots;
}
