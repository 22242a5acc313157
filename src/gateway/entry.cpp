// The gateway core's entry points: Init reads the configuration once; Auth
// chooses the DAD, checks credentials and logs on; Exec runs the request;
// Shut ends it. Auth and Exec (and Init) arm the request context's recovery
// point, to which every fatal error of the core jumps back.
//
// Between arming the recovery point and returning, these functions hold no
// object with a destructor: a fatal error unwinds straight through them.
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/admin_pages.h"
#include "gateway/debug/debug_session.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/request_args.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwx"

namespace {

// The DAD the request selected, or null before a selection.
const wwwdad *selected_dad(const wwwctx *ctx) {
  if (ctx->dadindex < 0 || ctx->dadindex > ctx->cfg->lastdad) return nullptr;
  return &ctx->cfg->dads[ctx->dadindex];
}

bool reuse_is_yes(const wwwctx *ctx) {
  const wwwdad *dad = selected_dad(ctx);
  return dad != nullptr && dad->values[WWWDAD_REUSE] != nullptr &&
         strcmp(dad->values[WWWDAD_REUSE], "Yes") == 0;
}

// The Basic challenge of a request that is not authorized.
void challenge(wwwctx *ctx) {
  wwwbrhe_ReturnHTTPError(ctx->host, 401, "", 0);
  char stamp[128];
  stamp[0] = '\0';
  if (wwwuits_IsTimestampSet(ctx)) {
    const char *value = wwwugt_GetTimestamp(ctx);
    if (value != nullptr) swwwsnc_StrNCpy(stamp, value, sizeof stamp);
  } else if (wwwuils_IsLogoutSet(ctx)) {
    swwwsnc_StrNCpy(stamp, swwwctg_CurrentTimeGMT(), sizeof stamp);
    char *blank = strrchr(stamp, ' ');
    if (blank != nullptr) *blank = '\0';
    wwwustc_SetTimestampCookie(ctx, stamp);
  }
  // The time stamp can come from the request's cookie: it must stay inside
  // the quoted realm of one header line.
  for (char *p = stamp; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == '"' || *p == 0x7f) *p = ' ';
  }
  char line[256];
  if (stamp[0] != '\0') {
    swwwusnp_SNPrintf(line, sizeof line, "WWW-Authenticate: Basic realm=\"%s[@%s]\"\r\n",
                      ctx->dbctx->dadname, stamp);
  } else {
    swwwusnp_SNPrintf(line, sizeof line, "WWW-Authenticate: Basic realm=\"%s\"\r\n",
                      ctx->dbctx->dadname);
  }
  wwwbcw_ClientWrite(ctx->host, line, static_cast<int32_t>(strlen(line)));
  wwwudep_DumpErrorPage(ctx, 0, "invalidd.htm", ctx->dbctx->dadname);
}

// The end of every Exec, the early ones included: release what the request
// made, so that nothing of it waits for Shut.
void end_request(wwwctx *ctx) {
  WWW_TRACE(ctx, "Going to heap release...");
  wwwumfad_FreeAllDebug(ctx);
  wwwpua_UnbuildArgList(ctx);
  ctx->upload = nullptr;
  ctx->authcalled = 0;
  ctx->descnames = nullptr;
  ctx->descdefault = nullptr;
  ctx->url = nullptr;
  ctx->armed = 0;
}

}  // namespace

extern "C" int wwwxent_Entry(wwwxentry *record) {
  record->init = wwwxi_Init;
  record->exec = wwwxe_Exec1;
  record->shut = wwwxs_Shut;
  record->auth = wwwxa_Auth;
  return 0;
}

extern "C" int wwwxi_Init(ZhvContext *host, wwwctx **out) {
  wwwctx *ctx = wwwxcc_CreateContext(nullptr, nullptr);
  *out = ctx;
  if (ctx == nullptr) return 1;
  ctx->cfg->lastdad = -1;
  ctx->host = host;
  ctx->armed = 1;
  if (sigsetjmp(ctx->jmp, 1) != 0) {
    ctx->armed = 0;
    wwwufm_FormatMessage(host, WWW_LOG_DEBUG, "Failed initialization");
    return 1;
  }
  if (!wwwsrgc_ReadGatewayCfg(ctx->cfg)) {
    ctx->armed = 0;
    wwwufm_FormatMessage(host, WWW_LOG_DEBUG, "Can't open config file");
    return 1;
  }
  WWW_TRACE(ctx, "Initialized successfully");
  ctx->armed = 0;
  return 0;
}

extern "C" int wwwxa_Auth(ZhvContext *host, wwwctx *ctx, int32_t *authorized) {
  ctx->host = host;
  *authorized = 0;
  volatile int32_t auth = 0;
  volatile int jumps = 0;
  ctx->armed = 1;
  // Fatal errors are raised by the core's own calls, never from a signal
  // handler or inside a section that changes the signal mask, so the mask
  // is the same at the jump: saving it would cost a system call a request.
  if (sigsetjmp(ctx->jmp, 0) != 0) {
    // A fatal error: not authorized; the client still gets the challenge.
    // A second one (during the challenge itself) ends Auth at once.
    auth = 0;
    wwwblm_LogMessage(host, "Failure\n", WWW_LOG_STANDARD);
    bool first = jumps == 0;
    jumps = jumps + 1;
    // A request refused with a page of its own is not asked for credentials
    // behind it.
    if (first && wwwbco_ConnectionOpen(host) && !wwwbhs_HeadSent(host)) challenge(ctx);
    ctx->armed = 0;
    *authorized = 0;
    return 0;
  }

  int32_t redirect = 0;
  wwwusss_SetSessionState(ctx, &redirect);
  if (redirect) {
    wwwbrhr_ReturnHTTPRedirect(host, ctx->proc, 1);
    ctx->armed = 0;
    return 0;
  }
  ctx->authcalled = 1;

  // The selection found the administration path (the procedure text is
  // then the page's file in the administration directory).
  if (ctx->admin) {
    // The pages rewrite the configuration files and show the DADs: with
    // nobody named as administrator they are closed; otherwise the
    // request's own Basic credentials must log on, whatever the DAD holds,
    // and name an administrator (checked by the logon).
    if (ctx->cfg->administrators == nullptr || ctx->cfg->administrators[0] == '\0') {
      WWW_TRACE(ctx, "Administration refused: no administrators are configured");
      wwwusep_SimpleErrorPage(host, 403, nullptr);
      ctx->armed = 0;
      return 0;
    }
    ctx->reqcreds = 1;
  }

  if (lcslcomp(ctx->proc, "LogMeOff") == 0) {
    wwwbsa_SetAuthorization(host, WWWB_SCHEME_BASIC, ctx->dbctx->dadname, 0);
    wwwuslc_SetLogoutCookie(ctx);
    *authorized = 1;
    ctx->armed = 0;
    return 0;
  }
  wwwbsa_SetAuthorization(host, WWWB_SCHEME_BASIC, ctx->dbctx->dadname, 0);

  if (ctx->reqcreds) {
    if (wwwuils_IsLogoutSet(ctx) && !wwwuits_IsTimestampSet(ctx)) {
      auth = 0;  // the browser is asked again
    } else {
      const char *user = wwwbguid_GetUserID(host);
      const char *password = wwwbgpw_GetPassword(host);
      auth = user != nullptr && password != nullptr ? wwwdlon_LogOn(ctx, user, password) : 0;
    }
  } else {
    WWW_TRACE(ctx, "Auth info from .APP file is being used");
    auth = wwwdlon_LogOn(ctx, nullptr, nullptr);
  }

  if (auth == 0 && wwwbco_ConnectionOpen(host))
    challenge(ctx);
  else
    WWW_TRACE(ctx, "Going to select...");
  ctx->armed = 0;
  *authorized = auth;
  return 0;
}

extern "C" int wwwxe_Exec(ZhvContext *host, wwwctx *ctx, int32_t mode) {
  ctx->host = host;
  ctx->armed = 1;
  // As in Auth: the signal mask needs no saving.
  if (sigsetjmp(ctx->jmp, 0) != 0) {
    WWW_TRACE(ctx, "We have longjumped back");
    wwwdloff_LogOff(ctx, 1);
    WWW_TRACE(ctx, "And rolled back");
    end_request(ctx);
    return 0;
  }

  if (lcslcomp(ctx->proc, "LogMeOff") == 0) {
    if (ctx->reqcreds) {
      wwwuwp_ZhvPrintf(ctx, "Pragma: no-cache\r\n");
      wwwuwp_ZhvPrintf(ctx, "Expires: Wednesday, 27-Dec-95 05:29:10 GMT\r\n");
      wwwudep_DumpErrorPage(ctx, 0, "deauthok.htm", nullptr);
    } else {
      wwwudep_DumpErrorPage(ctx, 0, "deauthfail.htm", nullptr);
    }
    end_request(ctx);
    return 0;
  }

  // The administration pages, as Auth's selection found them (the procedure
  // text is then the page's file in the administration directory).
  if (ctx->admin) {
    if (!wwwaiar_IsAdminRequest(ctx)) {
      wwwusep_SimpleErrorPage(host, 403, nullptr);
    } else if (!wwwahar_HandleAdminRequest(ctx, ctx->proc, mode)) {
      wwwusep_SimpleErrorPage(host, 404, nullptr);
    }
    end_request(ctx);
    return 0;
  }

  // The shorthands GetDebugSession and ResetDebugSession were renamed, and
  // the system's own packages refused, by the selection (Auth's, or the one
  // below), which pagegate's dispatcher made in the same way.
  if (!ctx->authcalled) {
    WWW_TRACE(ctx, "Authenticating in EXEC since authenticate routine not called");
    int32_t redirect = 0;
    wwwusss_SetSessionState(ctx, &redirect);
    if (redirect) {
      wwwbrhr_ReturnHTTPRedirect(host, ctx->proc, 1);
      end_request(ctx);
      return 0;
    }
    if (ctx->admin) {
      // The administration pages log on with the request's own
      // credentials, which only Auth takes.
      wwwusep_SimpleErrorPage(host, 403, nullptr);
      end_request(ctx);
      return 0;
    }
    if (!wwwdlon_LogOn(ctx, nullptr, nullptr)) {
      wwwud_Die(ctx, "Unable to wwwdlon_LogOn For This Service");
    }
  }

  if (ctx->reqcreds) {
    if (wwwuils_IsLogoutSet(ctx)) wwwurlc_ResetLogoutCookie(ctx);
    if (wwwuits_IsTimestampSet(ctx)) wwwurtc_ResetTimestampCookie(ctx);
  }

  const int32_t debug = ctx->servicetype == WWW_SERVICE_PROC && !ctx->admin
                            ? wwwudsk_DebugSessionKind(ctx->proc)
                            : WWWU_DEBUG_NONE;
  bool get_debug = debug == WWWU_DEBUG_START;
  bool reset_debug = debug == WWWU_DEBUG_RESET;
  if (get_debug) {
    if (wwwdgds_GetDebugSession(ctx) == 0) {
      wwwusdc_SetDebugCookie(ctx);
      // The session id belongs to this database session: the connection
      // must survive this very request, not only the ones after it.
      ctx->dbctx->debugging = 1;
      ctx->dbctx->keep = 1;
    }
  } else if (reset_debug) {
    wwwurdc_ResetDebugCookie(ctx);
  }

  wwwpba_BuildArgList(ctx);
  if (ctx->dbctx->debugging && !get_debug && !reset_debug)
    wwwddodb_JqvDoBlock(ctx);
  else
    wwwdodb_JqvDoBlock(ctx);

  if (reset_debug) {
    ctx->dbctx->debugging = 0;
    ctx->dbctx->keep = reuse_is_yes(ctx) ? 1 : 0;
  }
  wwwdloff_LogOff(ctx, 0);
  if (get_debug) {
    ctx->dbctx->debugging = 1;
    ctx->dbctx->keep = 1;
  }
  WWW_TRACE(ctx, "Normal completion");
  end_request(ctx);
  return 0;
}

extern "C" int wwwxe_Exec1(ZhvContext *host, wwwctx *ctx) { return wwwxe_Exec(host, ctx, 1); }

extern "C" int wwwxs_Shut(ZhvContext *host, wwwctx *ctx) {
  ctx->host = host;
  WWW_TRACE(ctx, "Shutdown has been called");
  wwwxfc_FreeContext(ctx);
  return 0;
}
