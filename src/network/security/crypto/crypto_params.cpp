// The level and the preference list of a crypto service, read from the
// parameter files by role, and the trace of a list.
//
// A lookup that finds nothing leaves no entry on the error stack: the
// parameter readers take theirs off themselves, so these readers take off
// only the entry a failed lookup left behind. Taking one more would drop an
// entry some earlier caller pushed (or mark an empty stack as underflowed)
// on every connection that runs on defaults.
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/errors/error_record.h"
#include "network/security/common/security_params.h"
#include "network/security/crypto/crypto_internal.h"

namespace {

const struct {
  const char *word;
  int32_t level;
} kLevels[] = {
    {"ACCEPTED", NAE_ACCEPTED},
    {"REJECTED", NAE_REJECTED},
    {"REQUESTED", NAE_REQUESTED},
    {"REQUIRED", NAE_REQUIRED},
};

// Takes the entry a failed lookup left off the error stack.
void naedrop(nactx *ctx) {
  if (ctx->gd_nactx != nullptr) nlepeje(ctx->gd_nactx->nlsgdnpe, 1);
}

bool same_word(const char *text, size_t len, const char *word) {
  return len == strlen(word) && lcmlcomp(text, word, len) == 0;
}

// The role's parameter of a pair.
const char *by_role(nactx *ctx, const char *const names[2]) {
  return names[ctx->role_nactx == 1 ? 1 : 0];
}

}  // namespace

int32_t naequad(nactx *ctx, const char *param, int32_t *level) {
  const char *text = nullptr;
  size_t len = 0;
  int32_t rc = nam_gnsp(ctx->gbl_nactx, param, strlen(param), 1, &text, &len);
  if (rc == NAE_PARAM_NOT_FOUND) {
    NAETRACE(ctx, NAE_FN_QUAD, 16, NAE_MSG_DEFAULT_LEVEL, "parameter %s not found, level %s\n",
             param, "ACCEPTED");
    *level = NAE_ACCEPTED;
    return 0;
  }
  if (rc != 0) {
    naedrop(ctx);
    return NAE_PARAM_LOOKUP;
  }
  for (const auto &l : kLevels) {
    if (same_word(text, len, l.word)) {
      *level = l.level;
      return 0;
    }
  }
  NAETRACE(ctx, NAE_FN_QUAD, 1, NAE_MSG_FAILED, "%s: failed with error %d\n", param,
           NAE_PARAM_LOOKUP);
  return NAE_PARAM_LOOKUP;
}

int32_t naesno(nactx *ctx, const naekind *k, int32_t level, uint8_t **list, uint32_t *len) {
  *list = nullptr;
  *len = 0;
  const uint32_t count = *k->count_naekind;
  uint8_t *ids = nullptr;
  uint32_t n = 0;
  if (level == NAE_REJECTED) {
    ids = static_cast<uint8_t *>(slalloc(1));
    if (ids == nullptr) return NAE_NO_MEMORY;
    ids[0] = 0;
    *list = ids;
    *len = 1;
    return 0;
  }
  const char *param = by_role(ctx, k->types_naekind);
  uint32_t items = 0;
  int32_t rc = nam_gic(ctx->gbl_nactx, param, strlen(param), 1, &items);
  if (rc == NAE_PARAM_NOT_FOUND || rc == NAE_PARAM_NOT_LIST) {
    NAETRACE(ctx, NAE_FN_SNO, 16, NAE_MSG_ALL, "%s: all available algorithms\n",
             k->name_naekind);
    ids = static_cast<uint8_t *>(slalloc(size_t{count} + 1));
    if (ids == nullptr) return NAE_NO_MEMORY;
    if (count > 0) memcpy(ids, k->default_naekind, count);
    n = count;
  } else if (rc != 0) {
    return rc;
  } else if (items == 0) {
    return NAE_PARAM_NOT_LIST;
  } else {
    ids = static_cast<uint8_t *>(slalloc(size_t{items} + 1));
    if (ids == nullptr) return NAE_NO_MEMORY;
    for (uint32_t i = 1; i <= items; i++) {
      const char *name = nullptr;
      size_t nlen = 0;
      rc = nam_gnsp(ctx->gbl_nactx, param, strlen(param), i, &name, &nlen);
      if (rc != 0) {
        if (rc != NAE_PARAM_NOT_FOUND) naedrop(ctx);
        naefree(ids);
        return NAE_PARAM_LOOKUP;
      }
      uint32_t at = count;
      for (uint32_t j = 0; j < count && at == count; j++) {
        const naename &e = k->names_naekind[j];
        if (e.len_naename == nlen && lcmlcomp(e.name_naename, name, nlen) == 0) at = j;
      }
      if (at == count) {
        NAETRACE(ctx, NAE_FN_SNO, 1, NAE_MSG_FAILED, "%s: failed with error %d\n",
                 k->name_naekind, NAE_UNKNOWN_ALGORITHM);
        naefree(ids);
        return NAE_UNKNOWN_ALGORITHM;
      }
      ids[n++] = k->names_naekind[at].id_naename;
    }
  }
  // None (0) goes in front for ACCEPTED, at the end for REQUESTED, and is
  // left out for REQUIRED.
  if (level == NAE_ACCEPTED) {
    memmove(ids + 1, ids, n);
    ids[0] = 0;
    ++n;
  } else if (level == NAE_REQUESTED) {
    ids[n++] = 0;
  }
  *list = ids;
  *len = n;
  return 0;
}

void naetrlist(nactx *ctx, const naekind *k, const uint8_t *list, uint32_t len, int client) {
  NAETRACE(ctx, NAE_FN_SNO, 16, NAE_MSG_LIST, "%s %s list%s:\n", k->name_naekind,
           client ? "client" : "server", client ? "" : ", in decreasing order of preference");
  for (uint32_t i = 0; i < len; i++) {
    const char *name = list[i] == 0 ? "none" : "unknown";
    int nlen = static_cast<int>(strlen(name));
    uint8_t at = 0;
    if (list[i] != 0 && naeindx(list[i], &at, k->names_naekind, *k->count_naekind) == 0) {
      name = k->names_naekind[at].name_naename;
      nlen = static_cast<int>(k->names_naekind[at].len_naename);
    }
    NAETRACE(ctx, NAE_FN_SNO, 16, NAE_MSG_LIST_ENTRY, "\t%u: id %u (%.*s)\n", i + 1,
             static_cast<unsigned>(list[i]), nlen, name);
  }
}
