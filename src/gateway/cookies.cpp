// The gateway's cookies: those the core sets are saved in the request context
// and sent with the next response header; those the request carries are read
// from HTTP_COOKIE.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/debug/debug_session.h"
#include "gateway/error_pages.h"
#include "gateway/sosd/sosd.h"
#include "gateway/text_helpers.h"
#include "gateway/tracked_memory.h"

namespace {

// The request's cookie header is read within this many bytes.
constexpr size_t kCookieHeaderSize = 4096;

// Walks the tokens of the request's cookie header as the gateway always has:
// split at ";" with the gateway tokenizer, the first character of every token
// after the first skipped (the blank after the ";"). Calls visit(token) for
// each token that begins with name and "=" (compared with or without regard
// to case) until visit returns false.
template <typename Visit>
void scan_cookies(ZhvContext *host, const char *name, bool caseless, Visit visit) {
  const char *header = wwwbgev_GetEnvironmentVariable(host, "HTTP_COOKIE");
  if (header == nullptr) return;
  char copy[kCookieHeaderSize];
  swwwsnc_StrNCpy(copy, header, sizeof copy);
  size_t n = strlen(name);
  char *state = nullptr;
  bool first = true;
  for (char *tok = wwwust_StrTok(&state, copy, ";"); tok != nullptr;
       tok = wwwust_StrTok(&state, nullptr, ";")) {
    if (!first && *tok != '\0') ++tok;
    first = false;
    if (strnlen(tok, n + 1) < n + 1 || tok[n] != '=') continue;
    bool match = caseless ? lcmlcomp(tok, name, n) == 0 : strncmp(tok, name, n) == 0;
    if (match && !visit(tok + n + 1)) return;
  }
}

// The value of the last token for name (any case), or null.
const char *last_value(ZhvContext *host, const char *name, char *buf, size_t size) {
  const char *found = nullptr;
  scan_cookies(host, name, true, [&](const char *value) {
    swwwsnc_StrNCpy(buf, value, size);
    found = buf;
    return true;
  });
  return found;
}

// 1 when the first token for name (exact case) carries more than 5
// characters of value.
int long_value_set(ZhvContext *host, const char *name) {
  int set = 0;
  scan_cookies(host, name, false, [&](const char *value) {
    if (strlen(value) > 5) {
      set = 1;
      return false;
    }
    return true;
  });
  return set;
}

void add_formatted(wwwctx *ctx, const char *name, const char *value) {
  char text[WWW_COOKIE_SIZE];
  swwwusnp_SNPrintf(text, sizeof text, "%s=%s", name, value);
  wwwuac_AddCookie(ctx, text);
}

}  // namespace

extern "C" int wwwuac_AddCookie(wwwctx *ctx, const char *text) {
  if (ctx->ncookies >= WWW_COOKIE_SLOTS) return 0;
  swwwsnc_StrNCpy(ctx->cookies[ctx->ncookies++], text, WWW_COOKIE_SIZE);
  return 1;
}

extern "C" int wwwursc_ReturnSavedCookies(wwwctx *ctx) {
  for (int32_t i = 0; i < ctx->ncookies; ++i) {
    wwwbrhc_ReturnHTTPCookie(ctx->host, ctx->cookies[i], nullptr, "/", nullptr);
  }
  ctx->ncookies = 0;
  return 1;
}

extern "C" void wwwuslc_SetLogoutCookie(wwwctx *ctx) {
  wwwuac_AddCookie(ctx, "DAV_GATEWAY_LOGOUT=YES");
}

extern "C" void wwwurlc_ResetLogoutCookie(wwwctx *ctx) {
  wwwuac_AddCookie(ctx, "DAV_GATEWAY_LOGOUT=NO");
}

extern "C" void wwwustc_SetTimestampCookie(wwwctx *ctx, const char *value) {
  add_formatted(ctx, "DAV_TIMESTAMP", value);
}

extern "C" void wwwurtc_ResetTimestampCookie(wwwctx *ctx) {
  wwwuac_AddCookie(ctx, "DAV_TIMESTAMP=");
}

extern "C" void wwwusdc_SetDebugCookie(wwwctx *ctx) {
  add_formatted(ctx, "DAV_DEBUG", ctx->dbctx->debugid);
}

extern "C" void wwwurdc_ResetDebugCookie(wwwctx *ctx) { wwwuac_AddCookie(ctx, "DAV_DEBUG="); }

extern "C" int wwwurdi_ResetDebugImmediate(ZhvContext *host) {
  wwwbrhc_ReturnHTTPCookie(host, "DAV_DEBUG=", nullptr, "/", nullptr);
  return 1;
}

extern "C" int wwwuils_IsLogoutSet(wwwctx *ctx) {
  int set = 0;
  scan_cookies(ctx->host, "DAV_GATEWAY_LOGOUT", true, [&](const char *value) {
    if (strnlen(value, 3) == 3 && lcmlcomp(value, "YES", 3) == 0) {
      set = 1;
      return false;
    }
    return true;
  });
  return set;
}

extern "C" const char *wwwugt_GetTimestamp(wwwctx *ctx) {
  char buf[kCookieHeaderSize];
  const char *value = last_value(ctx->host, "DAV_TIMESTAMP", buf, sizeof buf);
  return value != nullptr ? wwwusdd_StringDupDebug(ctx, value, nullptr, 0) : nullptr;
}

extern "C" int wwwuits_IsTimestampSet(wwwctx *ctx) {
  return long_value_set(ctx->host, "DAV_TIMESTAMP");
}

extern "C" int wwwugds_GetDebugSession(ZhvContext *host, char *buf, size_t size) {
  char value[kCookieHeaderSize];
  if (last_value(host, "DAV_DEBUG", value, sizeof value) == nullptr || value[0] == '\0') return 0;
  // Only an id of the shape the gateway hands out is one; anything else
  // (too long, odd characters) names no session.
  if (!wwwddvi_ValidDebugId(value)) return 0;
  swwwsnc_StrNCpy(buf, value, size);
  return 1;
}

extern "C" int wwwuids_IsDebugSet(ZhvContext *host) { return long_value_set(host, "DAV_DEBUG"); }
