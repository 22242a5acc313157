// The timing log: how long chosen steps of a request take, read from the
// database's own timer so that every gateway process shares one clock, and
// recorded as rows of the configured timings table within the request's
// transaction. A failure here never fails the request.
#include <stdlib.h>
#include <string.h>

#include "gateway/client_binding.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwt"

namespace {

const char kInsertFormat[] =
    "    insert into %s (url,msg,start_hsecs,stop_hsecs,userid,remote_addr,         "
    "http_user_agent)         values (:url,:msg,:start_hsecs,:stop_hsecs,:userid,:remote_addr,"
    "         :http_user_agent)";

// A tracked copy of text, the empty text for null.
char *copy_of(wwwctx *ctx, const char *text) {
  return wwwusdd_StringDupDebug(ctx, text != nullptr ? text : "", nullptr, 0);
}

int32_t *integer_of(wwwctx *ctx, int32_t value) {
  int32_t *p = static_cast<int32_t *>(wwwumad_AllocDebug(ctx, sizeof(int32_t), nullptr, 0));
  *p = value;
  return p;
}

}  // namespace

extern "C" int32_t wwwtgh_GetHsecs(wwwctx *ctx) {
  if (ctx->cfg == nullptr || ctx->cfg->timingsTable == nullptr) return 0;
  char value[25] = "";
  if (wwwdsi_SelectInto(ctx, "select hsecs from sys.v_$timer", value, sizeof value) != 0) return 0;
  return static_cast<int32_t>(strtol(value, nullptr, 10));
}

extern "C" void wwwtlt_LogTimings(wwwctx *ctx, int32_t start, int32_t stop, const char *label) {
  const char *table = ctx->cfg != nullptr ? ctx->cfg->timingsTable : nullptr;
  if (table == nullptr || !wwwsit_IsTimed(ctx, label)) return;
  const char *user = wwwbguid_GetUserID(ctx->host);
  if (user == nullptr && ctx->dadindex >= 0 && ctx->dadindex <= ctx->cfg->lastdad)
    user = ctx->cfg->dads[ctx->dadindex].values[WWWDAD_USERNAME];

  char statement[512];
  swwwusnp_SNPrintf(statement, sizeof statement, kInsertFormat, table);
  Cda_Def *cda = &ctx->dbctx->cda;
  int rc = oparse(cda, statement, -1, 0, 2);
  if (rc != 0) {
    WWW_TRACE(ctx, "Return code %d from %s", rc, statement);
    WWW_TRACE(ctx, "%s", wwwuoec_ZelErrCDA(ctx));
    return;
  }
  if (wwwusb_SBind(ctx, ":url", copy_of(ctx, ctx->url), -1) != 0 ||
      wwwusb_SBind(ctx, ":msg", copy_of(ctx, label), -1) != 0 ||
      wwwunb_NBind(ctx, ":start_hsecs", integer_of(ctx, start)) != 0 ||
      wwwunb_NBind(ctx, ":stop_hsecs", integer_of(ctx, stop)) != 0 ||
      wwwusb_SBind(ctx, ":userid", copy_of(ctx, user), -1) != 0 ||
      wwwusb_SBind(ctx, ":remote_addr", copy_of(ctx, wwwuwge_ZhvGetEnv(ctx, "REMOTE_ADDR")), -1) !=
          0 ||
      wwwusb_SBind(ctx, ":http_user_agent",
                   copy_of(ctx, wwwuwge_ZhvGetEnv(ctx, "HTTP_USER_AGENT")), -1) != 0) {
    WWW_TRACE(ctx, "Bind Failed");
    WWW_TRACE(ctx, "%s", wwwuoec_ZelErrCDA(ctx));
    return;
  }
  rc = oexec(cda);
  if (rc != 0) {
    WWW_TRACE(ctx, "reeturn code %d from oexec of %s", rc, statement);
    WWW_TRACE(ctx, "%s", wwwuoec_ZelErrCDA(ctx));
    return;
  }
  WWW_TRACE(ctx, "return code 0 from insert into %s", table);
}
