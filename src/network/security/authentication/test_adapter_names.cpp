// Role name parsing of the test adapter: operating-system style role names
// "ZEL_" <database> "_" <role> ["_" <flags>] are checked against a
// database and split into the role and its default and admin flags. The
// pieces are compared with the constant name strings of the
// authentication global, in the client character set.
#include <string.h>

#include "network/security/authentication/test_adapter.h"
#include "network/security/authentication/test_adapter_internal.h"
#include "network/security/common/name_strings.h"

namespace {

// 1 when the text at off begins with the piece (character-set equality).
bool naut_piece_at(nauctx *ctx, const uint8_t *text, uint32_t len, uint32_t off,
                   const lxstp *piece) {
  if (off > len || piece->lxstpsiz > len - off) return false;
  nagbl *gbl = naut_gbl(ctx);
  lxstp part{};
  if (nam_ngcso(gbl, text + off, piece->lxstpsiz, &part) != 0) return false;
  return nam_nscmp(gbl, &part, piece) == 1;
}

}  // namespace

extern "C" {

int32_t naumver(nauctx *ctx, const lxstp *name, const lxstp *database, uint32_t *rest) {
  const naugbl *ag = naut_agbl(ctx);
  const lxstp *zel = &ag->prefix_naugbl, *sep = &ag->sep_naugbl, *global = &ag->global_naugbl;
  const uint8_t *text = name->lxstpbeg.lxstpcon;
  const uint32_t len = name->lxstpsiz;
  if (text == nullptr) return 0;
  const uint32_t widest =
      global->lxstpsiz > database->lxstpsiz ? global->lxstpsiz : database->lxstpsiz;
  if (len < widest + zel->lxstpsiz + sep->lxstpsiz) return 0;
  if (!naut_piece_at(ctx, text, len, 0, zel)) return 0;
  // The database, or failing that GLOBAL, each followed by the separator.
  const uint32_t at = zel->lxstpsiz;
  uint32_t after = 0;
  if (database->lxstpsiz > 0 && naut_piece_at(ctx, text, len, at, database) &&
      naut_piece_at(ctx, text, len, at + database->lxstpsiz, sep))
    after = at + database->lxstpsiz;
  else if (naut_piece_at(ctx, text, len, at, global) &&
           naut_piece_at(ctx, text, len, at + global->lxstpsiz, sep))
    after = at + global->lxstpsiz;
  else
    return 0;
  *rest = after + sep->lxstpsiz;
  return 1;
}

int32_t naumpfl(nauctx *ctx, const uint8_t *text, uint32_t len, uint32_t *at) {
  const lxstp *sep = &naut_agbl(ctx)->sep_naugbl;
  if (sep->lxstpsiz == 0 || len < sep->lxstpsiz) return 0;
  for (uint32_t i = len - sep->lxstpsiz + 1; i-- > 0;) {
    if (naut_piece_at(ctx, text, len, i, sep)) {
      *at = i;
      return 1;
    }
  }
  return 0;
}

int32_t naumsfl(nauctx *ctx, const uint8_t *suffix, uint32_t len, int32_t *dflt, int32_t *admin) {
  const naugbl *ag = naut_agbl(ctx);
  int32_t d = 0, a = 0;
  uint32_t i = 0;
  bool ok = len > 0;
  while (ok && i < len) {
    if (naut_piece_at(ctx, suffix, len, i, &ag->a_naugbl) && a == 0) {
      a = 1;
      i += ag->a_naugbl.lxstpsiz;
    } else if (naut_piece_at(ctx, suffix, len, i, &ag->d_naugbl) && d == 0) {
      d = 1;
      i += ag->d_naugbl.lxstpsiz;
    } else {
      ok = false;
    }
  }
  *dflt = ok ? d : 0;
  *admin = ok ? a : 0;
  return ok ? 1 : 0;
}

int32_t naumrpr(nauctx *ctx, const lxstp *name, const lxstp *database, nlstrret *ret,
                int32_t *dflt, int32_t *admin) {
  *dflt = 0;
  *admin = 0;
  uint32_t rest = 0;
  if (naumver(ctx, name, database, &rest) == 0) return 0;
  const uint8_t *text = name->lxstpbeg.lxstpcon + rest;
  const uint32_t len = name->lxstpsiz - rest;
  const uint32_t seplen = naut_agbl(ctx)->sep_naugbl.lxstpsiz;
  uint32_t role_len = len;
  uint32_t at = 0;
  // A "_" as the last character leaves no suffix: the role keeps it.
  if (naumpfl(ctx, text, len, &at) == 1 && at + seplen < len &&
      naumsfl(ctx, text + at + seplen, len - at - seplen, dflt, admin) == 1)
    role_len = at;
  nlstreturn(reinterpret_cast<const char *>(text), role_len, ret);
  return 1;
}

}  // extern "C"
