// The administrator test: who may use the administration pages and the
// administration commands of a page's command set.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/admin_pages.h"
#include "gateway/sosd/sosd.h"
#include "gateway/text_helpers.h"

extern "C" int wwwaidu_IsAdminUser(wwwctx *ctx, const char *user) {
  const char *admins = ctx->cfg->administrators;
  // Nobody is named: administration stays switched off rather than open to
  // everybody, since the pages rewrite the configuration files.
  if (admins == nullptr || admins[0] == '\0' || user == nullptr) return 0;
  if (lcslcomp(admins, "all") == 0) return 1;
  char list[1024];
  swwwsnc_StrNCpy(list, admins, sizeof list);
  char *state = nullptr;
  for (char *entry = wwwust_StrTok(&state, list, ","); entry != nullptr;
       entry = wwwust_StrTok(&state, nullptr, ",")) {
    if (lcslcomp(entry, user) == 0) return 1;
  }
  return 0;
}

extern "C" int wwwaiar_IsAdminRequest(wwwctx *ctx) {
  return ctx->admin && ctx->authcalled && ctx->reqcreds && ctx->dbctx->loggedon &&
         wwwaidu_IsAdminUser(ctx, ctx->user);
}
