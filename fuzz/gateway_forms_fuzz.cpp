// Fuzz target: what a request's arguments do in the gateway core. The first
// byte chooses the form of the request:
//  - even: the rest is a multipart/form-data body (boundary "B"), announced
//    with its own length or, every fourth input, with a longer one;
//  - odd: the rest is a query string split at "&" and "=" the way a front
//    end hands its parsed arguments to the core.
// Checked properties:
//  - the body is never read beyond its announced length or its end;
//  - a request either ends in a fatal error or yields a list whose every
//    entry has a name and a value, with at most as many unique names as
//    entries and a unique-name array that agrees with the count;
//  - a name that passes the block's name check holds only identifier
//    characters and dots;
//  - the reader leaves no upload state behind and the request's memory is
//    released.
#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "frontsim/frontsim.h"
#include "fuzz_support.h"
#include "gateway/gateway_database.h"
#include "gateway/request_args.h"
#include "gateway/tracked_memory.h"

namespace {

bool identifier_or_dot(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#' || c == '.';
}

void split_query(ZhvContext *host, const std::string &query) {
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    size_t eq = pair.find('=');
    host->args.emplace_back(pair.substr(0, eq),
                            eq == std::string::npos ? std::string() : pair.substr(eq + 1));
    at = end + 1;
  }
}

// Checks one name against the block's name check.
void check_name(wwwctx *ctx, const char *name) {
  ctx->armed = 1;
  if (sigsetjmp(ctx->jmp, 1) == 0) {
    wwwdcnv_CheckNameValidity(ctx, name);
    for (const char *p = name; *p != '\0'; ++p) FUZZ_CHECK(identifier_or_dot(*p));
  }
  ctx->armed = 0;
  ctx->dying = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  ZhvContext host;
  host.request("/pls", "/sales/show");
  bool multipart = (data[0] & 1) == 0;
  size_t announced = rest.size() + ((data[0] & 6) == 6 ? 7 : 0);
  if (multipart) {
    host.env["CONTENT_TYPE"] = "multipart/form-data; boundary=B";
    host.env["CONTENT_LENGTH"] = std::to_string(announced);
    host.body = rest;
  } else {
    split_query(&host, rest);
  }

  wwwctx *ctx = wwwxcc_CreateContext(nullptr, nullptr);
  FUZZ_CHECK(ctx != nullptr);
  ctx->host = &host;
  host.gateway = ctx;
  ctx->armed = 1;
  if (sigsetjmp(ctx->jmp, 1) == 0) {
    wwwpba_BuildArgList(ctx);
    ctx->armed = 0;
    FUZZ_CHECK(ctx->nunique <= ctx->nargs);
    for (int32_t i = 0; i < ctx->nargs; ++i) {
      FUZZ_CHECK(ctx->args[i].name != nullptr && ctx->args[i].value != nullptr);
    }
    char **unique = wwwpun_UniqueNames(ctx);
    for (int32_t i = 0; i < ctx->nunique; ++i) {
      FUZZ_CHECK(unique[i] != nullptr);
      int32_t count = 0, width = 0;
      wwwpmlo_MaxLenOccurrences(ctx, unique[i], &width, &count);
      FUZZ_CHECK(count >= 1 && width >= 2);
      check_name(ctx, unique[i]);
    }
    FUZZ_CHECK(unique[ctx->nunique] == nullptr);
    FUZZ_CHECK(ctx->upload == nullptr);
  }
  ctx->armed = 0;
  FUZZ_CHECK(host.body_read <= host.body.size() && host.body_read <= announced);
  wwwumfad_FreeAllDebug(ctx);
  FUZZ_CHECK(ctx->alloctotal == 0);
  wwwpua_UnbuildArgList(ctx);
  ctx->upload = nullptr;
  wwwxfc_FreeContext(ctx);
  return 0;
}
