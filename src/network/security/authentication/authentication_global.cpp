// The authentication service's part of the security global: the constant
// names it compares with, whether authentication is required, and the
// configured list of authentication services.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/authentication_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_params.h"

namespace {

// Loads two configuration parameters and a set of constant names into one zeroed naugbl record
// that hangs on the security global. nau_gin converts the constants before it reads the
// parameters, because nau_listmode classifies a one-entry service list by comparing it with the
// converted NONE and ALL names. If a step fails, everything built so far is released and the
// global's pointer stays as it was; nau_gtm undoes a successful start.
constexpr char kRequired[] = "wirlex.authentication_required";
constexpr char kServices[] = "wirlex.authentication_services";

void nau_freelist(nausvcl *list) {
  if (list->names_nausvcl != nullptr) {
    for (uint32_t i = 0; i < list->count_nausvcl; ++i) nau_freename(&list->names_nausvcl[i]);
    free(list->names_nausvcl);
  }
  // Clearing count and pointer makes a second release harmless: nau_gin releases the list again
  // after nau_gparams has already done so on a failure.
  memset(list, 0, sizeof *list);
}

int32_t nau_constant(nagbl *gbl, const char *text, lxstp *out) {
  return nam_ngcso(gbl, text, static_cast<uint32_t>(strlen(text)), out);
}

int32_t nau_gparams(naugbl *ag) {
  nagbl *gbl = ag->gbl_naugbl;
  int32_t required = 0;
  int32_t err = nam_gbp(gbl, kRequired, sizeof kRequired - 1, &required);
  if (err == NAE_PARAM_NOT_FOUND) {
    required = 0;
  } else if (err != 0) {
    return err;
  }
  ag->required_naugbl = required ? 1 : 0;
  uint32_t count = 0;
  if (int32_t e = nam_gic(gbl, kServices, sizeof kServices - 1, 0, &count)) return e;
  nausvcl *list = &ag->list_naugbl;
  if (count == 0) {
    // Set explicitly, since the zero left by calloc would read as NAU_LIST_NONE.
    list->mode_nausvcl = NAU_LIST_ABSENT;
    return 0;
  }
  list->names_nausvcl = static_cast<lxstp *>(calloc(count, sizeof(lxstp)));
  if (list->names_nausvcl == nullptr) return NAE_NO_MEMORY;
  // The full count is set before the names are filled. If the third of five fails, nau_freelist
  // still walks all five, and the unfilled ones hold null texts from calloc.
  list->count_nausvcl = count;
  for (uint32_t i = 0; i < count; ++i) {
    const char *text = nullptr;
    size_t len = 0;
    // Values are numbered from 1, hence i + 1.
    err = nam_gnsp(gbl, kServices, sizeof kServices - 1, i + 1, &text, &len);
    if (err == 0) err = nam_ngmcso(gbl, text, static_cast<uint32_t>(len), &list->names_nausvcl[i]);
    if (err != 0) {
      nau_freelist(list);
      return err;
    }
  }
  list->mode_nausvcl = nau_listmode(ag, list);
  return 0;
}

}  // namespace

int32_t nau_listmode(naugbl *ag, const nausvcl *list) {
  if (list->count_nausvcl == 0) return NAU_LIST_ABSENT;
  // NONE and ALL are special only when they stand alone; in a longer list they count as ordinary
  // names.
  if (list->count_nausvcl > 1) return NAU_LIST_NAMES;
  nagbl *gbl = ag->gbl_naugbl;
  if (nam_nscmp(gbl, &list->names_nausvcl[0], &ag->none_naugbl)) return NAU_LIST_NONE;
  if (nam_nscmp(gbl, &list->names_nausvcl[0], &ag->all_naugbl)) return NAU_LIST_ALL;
  return NAU_LIST_NAMES;
}

void nau_dropsvcl(nausvcl *list) { nau_freelist(list); }

extern "C" {

int32_t nau_gin(nagbl *gbl) {
  if (gbl == nullptr) return NAE_INTERNAL;
  natrentry(gbl->gd_nagbl, NAU_FN_GIN);
  auto *ag = static_cast<naugbl *>(calloc(1, sizeof(naugbl)));
  if (ag == nullptr) return natrexit(gbl->gd_nagbl, NAU_FN_GIN, NAE_NO_MEMORY);
  ag->gbl_naugbl = gbl;
  int32_t err = 0;
  const struct {
    const char *text;
    lxstp *name;
  } constants[] = {
      {"ZEL_", &ag->prefix_naugbl}, {"_", &ag->sep_naugbl},   {"A", &ag->a_naugbl},
      {"D", &ag->d_naugbl},         {"NONE", &ag->none_naugbl}, {"ALL", &ag->all_naugbl},
      {"GLOBAL", &ag->global_naugbl},
  };
  for (const auto &c : constants)
    if (err == 0) err = nau_constant(gbl, c.text, c.name);
  if (err == 0) err = nau_gparams(ag);
  if (err != 0) {
    nau_freelist(&ag->list_naugbl);
    free(ag);
    return natrexit(gbl->gd_nagbl, NAU_FN_GIN, err);
  }
  // Stored last, so the global refers only to a complete record.
  gbl->nau_nagbl = ag;
  return natrexit(gbl->gd_nagbl, NAU_FN_GIN, 0);
}

int32_t nau_gtm(nagbl *gbl) {
  if (gbl == nullptr || gbl->nau_nagbl == nullptr) return 0;
  auto *ag = static_cast<naugbl *>(gbl->nau_nagbl);
  nau_freelist(&ag->list_naugbl);
  free(ag);
  gbl->nau_nagbl = nullptr;
  return 0;
}

}  // extern "C"
