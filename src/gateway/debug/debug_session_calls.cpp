// The database calls that manage a debugging session's identity: obtaining
// an id, resetting the session on its own connection, and cleaning a
// session up from a fresh connection; and what the listener's cleanup thread
// does with a debugging connection. None of them raises a fatal error.
#include <stdlib.h>
#include <string.h>

#include "gateway/debug/debug_session.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

int run(Cda_Def *cda, const char *text) {
  int rc = oparse(cda, text, -1, 0, 2);
  return rc != 0 ? rc : oexec(cda);
}

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

}  // namespace

extern "C" int wwwddvi_ValidDebugId(const char *id) {
  if (id == nullptr || id[0] == '\0') return 0;
  size_t n = 0;
  for (; id[n] != '\0'; ++n) {
    if (n >= WWW_DEBUGID_SIZE - 1 || !id_char(id[n])) return 0;
  }
  return 1;
}

extern "C" int wwwdgds_GetDebugSession(wwwctx *ctx) {
  static const char text[] = "begin   DEBUG_CARTX.GetDebugSessionId(:id); end;";
  Cda_Def *cda = &ctx->dbctx->cda;
  char id[WWW_DEBUGID_SIZE] = "";
  int rc = oparse(cda, text, -1, 0, 2);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from '%s'", rc, text);
    return rc;
  }
  rc = wwwusb_SBind(ctx, ":id", id, sizeof id);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from wwwusb_SBind on '%s'", rc, text);
    return rc;
  }
  rc = oexec(cda);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from oexfet on '%s'", rc, text);
    return rc;
  }
  // The id goes into a cookie and routes later requests to this connection:
  // one that could break the header or that the cookie check would refuse
  // is no session.
  if (!wwwddvi_ValidDebugId(id)) {
    WWW_TRACE(ctx, "unusable debug session id from '%s'", text);
    return -1;
  }
  // The id is the key to the session: the trace does not show it.
  WWW_TRACE(ctx, "Obtained debug session id  '%s'", "********");
  swwwsnc_StrNCpy(ctx->dbctx->debugid, id, sizeof ctx->dbctx->debugid);
  return 0;
}

extern "C" int wwwdrds_ResetDebugSession(wwwdbctx *dbctx) {
  return run(&dbctx->cda, "begin   DEBUG_CARTX.ResetDebugSession; end;");
}

extern "C" int wwwdcds_CleanupDebugSession(wwwdbctx *dbctx) {
  // A connection of its own, so that this works whatever state the session's
  // connection is in.
  wwwdbctx *temp = static_cast<wwwdbctx *>(calloc(1, sizeof(wwwdbctx)));
  if (temp == nullptr) return -1;
  int rc = olog(&temp->lda, temp->hda, dbctx->user, -1, dbctx->password, -1,
                dbctx->connect[0] != '\0' ? dbctx->connect : nullptr, -1, 0);
  if (rc == 0) {
    rc = oopen(&temp->cda, &temp->lda, nullptr, -1, -1, nullptr, -1);
    if (rc == 0) {
      rc = oparse(&temp->cda, "begin   DEBUG_CARTX.CleanupDebugSession(:id); end;", -1, 0, 2);
      if (rc == 0) {
        rc = obndrv(&temp->cda, ":id", -1, reinterpret_cast<uint8_t *>(dbctx->debugid),
                    static_cast<int32_t>(strlen(dbctx->debugid)) + 2, CDA_TYPE_STRING, -1, nullptr,
                    nullptr, -1, -1);
      }
      if (rc == 0) rc = oexec(&temp->cda);
      oclose(&temp->cda);
    }
    ologof(&temp->lda);
  }
  free(temp);
  return rc;
}
