// The server's comparison of the client's service list with its own, its
// reply, and the list of services absent at the peer. Lists are entries of
// {id, level}; comparison marks an entry whose id the other list lacks.
#include <stdlib.h>

#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"
#include "network/security/supervisor/supervisor_internal.h"

namespace {

static_assert(sizeof(nasvclevel) == 2 * sizeof(uint16_t),
              "a service list travels as an array of 16-bit values");

// A list during comparison.
struct naslist {
  uint32_t count;    // entries
  uint32_t common;   // entries the other list has too
  nasvclevel *entries;
};

// nas_sil: whether the id is in the list.
bool nas_sil(const naslist &list, uint16_t id) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.entries[i].id_nasvclevel == id) return true;
  return false;
}

// nas_svsl: marks every entry of a whose id b lacks; fail is the error of
// a pass that finds a needed entry absent.
int32_t nas_svsl(naslist &a, const naslist &b, int32_t fail) {
  int32_t err = 0;
  for (uint32_t i = 0; i < a.count; ++i) {
    nasvclevel &e = a.entries[i];
    if (nas_sil(b, e.id_nasvclevel)) continue;
    if (e.level_nasvclevel == NAS_NEEDED) {
      e.level_nasvclevel = NAS_NEEDED_ABSENT;
      err = fail;
    } else {
      e.level_nasvclevel = NAS_ABSENT;
      a.common--;
    }
  }
  return err;
}

// The status and the marked client list.
int32_t nas_reply(nacomctx *cx, uint16_t status, const naslist &client) {
  if (int32_t e = nacomsu(cx, NA_SVC_SUPERVISOR, NACOM_STATUS, status)) return e;
  return nacomsa(cx, NA_SVC_SUPERVISOR, NACOM_UB2, 2 * client.count, client.entries);
}

// nas_pusl: status 63 and the name of every own entry the client lacks.
int32_t nas_pusl(nacomctx *cx, const naslist &server) {
  if (int32_t e = nacomsu(cx, NA_SVC_SUPERVISOR, NACOM_STATUS, NAS_STATUS_SERVER_NEEDS)) return e;
  for (uint32_t i = 0; i < server.count; ++i) {
    if (server.entries[i].level_nasvclevel != NAS_ABSENT) continue;
    char name[32];
    size_t len = 0;
    nam_gss(server.entries[i].id_nasvclevel, name, sizeof name, &len);
    if (int32_t e = nacomsd(cx, NA_SVC_SUPERVISOR, 0, NACOM_STRING, name, len)) return e;
  }
  return 0;
}

int32_t nas_compare(nactx *ctx) {
  nacomctx *cx = ctx->nacom_nactx;
  if (cx == nullptr || ctx->svclist_nactx == nullptr) return NAE_INTERNAL;
  uint32_t n = 0;
  void *elements = nullptr;
  if (int32_t e = nacomra(cx, NA_SVC_SUPERVISOR, NACOM_UB2, &n, &elements)) return e;
  naslist client{n / 2, n / 2, static_cast<nasvclevel *>(elements)};
  naslist server{ctx->svccount_nactx, ctx->svccount_nactx, ctx->svclist_nactx};
  int32_t err = nas_svsl(client, server, NAE_SERVER_LACKS);
  if (err != 0) {
    nas_reply(cx, NAS_STATUS_CLIENT_NEEDS, client);
  } else if ((err = nas_svsl(server, client, NAE_CLIENT_LACKS)) != 0) {
    nas_pusl(cx, server);
  } else {
    err = nas_reply(cx, NAS_STATUS_OK, client);
  }
  free(elements);
  return err;
}

int32_t nas_absent(nactx *ctx) {
  free(ctx->absent_nactx);
  ctx->absent_nactx = nullptr;
  ctx->absent_count_nactx = 0;
  void *rows = nullptr;
  const uint32_t n = ctx->svccount_nactx;
  if (int32_t e = nam_mal(ctx, (n == 0 ? 1 : n) * sizeof(const nasvc *), &rows)) return e;
  ctx->absent_nactx = rows;
  auto **list = static_cast<const nasvc **>(rows);
  for (uint32_t i = 0; i < n; ++i) {
    const nasvclevel &e = ctx->svclist_nactx[i];
    if (e.level_nasvclevel != NAS_ABSENT) break;
    // nas_gse: the entry's row (null for an id no row has).
    list[ctx->absent_count_nactx++] = nasvcfind(e.id_nasvclevel);
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t nas_sval(nactx *ctx) {
  natrentry(ctx->gd_nactx, NAS_FN_SVAL);
  return natrexit(ctx->gd_nactx, NAS_FN_SVAL, nas_compare(ctx));
}

int32_t nas_gusl(nactx *ctx) {
  natrentry(ctx->gd_nactx, NAS_FN_GUSL);
  return natrexit(ctx->gd_nactx, NAS_FN_GUSL, nas_absent(ctx));
}

}  // extern "C"
