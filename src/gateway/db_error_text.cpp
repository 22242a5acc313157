// Database error texts for error pages: the message of the cursor's or the
// logon area's last error, and for a generated block that failed to compile
// the mismatches between the form's arguments and the procedure's.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/request_args.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

namespace {

// The explanation is kept within this many characters.
constexpr size_t kExplanationSize = 4096;

// The compilation error of a generated block.
constexpr uint16_t kBlockCompileError = 6550;
// A call that heard nothing from its server within the network's receive
// time-out.
constexpr uint16_t kReceiveTimedOut = 12535;

char *message_of(wwwctx *ctx, uint16_t code, const char *explanation) {
  char text[WWW_TEXT_SIZE];
  text[0] = '\0';
  oerhms(&ctx->dbctx->lda, static_cast<int16_t>(code), text, sizeof text);
  size_t len = strnlen(text, sizeof text - 1);
  size_t extra = explanation != nullptr ? strlen(explanation) : 0;
  char *result = static_cast<char *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(len + extra + 5), nullptr, 0));
  memcpy(result, text, len);
  if (extra > 0) memcpy(result + len, explanation, extra);
  return result;
}

bool in_list(char **list, const char *name) {
  for (char **p = list; p != nullptr && *p != nullptr; ++p) {
    if (lcslcomp(*p, name) == 0) return true;
  }
  return false;
}

void append_name(char *text, bool *first, const char *name) {
  if (!*first) swwwsnt_StrNCat(text, ",", kExplanationSize);
  swwwsnt_StrNCat(text, name, kExplanationSize);
  *first = false;
}

}  // namespace

extern "C" char *wwwuoec_ZelErrCDA(wwwctx *ctx) {
  uint16_t code = ctx->dbctx->cda.rc;
  if (code != kBlockCompileError || ctx->descnames == nullptr) {
    return message_of(ctx, code, nullptr);
  }
  char *text = static_cast<char *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(kExplanationSize), nullptr, 0));
  swwwsnt_StrNCat(text, "\r\nVARIABLES IN FORM NOT IN PROCEDURE: ", kExplanationSize);
  char **form = wwwpun_UniqueNames(ctx);
  bool first = true;
  for (char **p = form; *p != nullptr; ++p) {
    if (!in_list(ctx->descnames, *p)) append_name(text, &first, *p);
  }
  bool mismatch = !first;
  swwwsnt_StrNCat(text, "\r\nNON-DEFAULT VARIABLES IN PROCEDURE NOT IN FORM: ", kExplanationSize);
  first = true;
  for (int32_t i = 0; ctx->descnames[i] != nullptr; ++i) {
    if (ctx->descdefault[i] == 0 && !in_list(form, ctx->descnames[i])) {
      append_name(text, &first, ctx->descnames[i]);
      mismatch = true;
    }
  }
  // The request's arguments fit no call of the procedure.
  if (mismatch) wwwusfs_SetFailStatus(ctx, 400);
  swwwsnt_StrNCat(text, "\r\n", kExplanationSize);
  char *result = message_of(ctx, code, text);
  wwwumfd_FreeDebug(ctx, text);
  return result;
}

extern "C" char *wwwuoel_ZelErrLDA(wwwctx *ctx) {
  return message_of(ctx, ctx->dbctx->lda.rc, nullptr);
}

extern "C" void wwwudce_DieCursorError(wwwctx *ctx) {
  // A server that stopped answering, or a connection that went away during
  // the request, is not a fault of the page: the status says which it was.
  // The request may or may not have been carried out by then.
  if (ctx->dbctx->cda.rc == kReceiveTimedOut) {
    wwwusfs_SetFailStatus(ctx, 504);
    wwwud_Die(ctx, "%s\r\nThe database did not answer in time: the request was given up after "
                   "the network's receive time-out.",
              wwwuoec_ZelErrCDA(ctx));
  }
  if (wwwdclc_ConnectionLost(ctx->dbctx)) {
    wwwusfs_SetFailStatus(ctx, 503);
    wwwud_Die(ctx, "%s\r\nThe connection to the database was lost during the request.",
              wwwuoec_ZelErrCDA(ctx));
  }
  wwwud_Die(ctx, "%s", wwwuoec_ZelErrCDA(ctx));
}
