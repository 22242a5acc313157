// Releases of what the identity and role questions handed out, the session
// key, and the security services' shared memory.
#include "network/common/context/global_context.h"
#include "network/security/authentication/role_name_interface.h"
#include "network/security/services/services.h"
#include "network/session/control/session_control.h"
#include "network/session/native/native_services.h"
#include "network/session/security/security_internal.h"

namespace {

// A list or name that the transport's answers built belongs to this
// interface, which releases it itself; the native-service context releases
// its own.
bool built_here(const nscxd *cxd, const nszshared *shared) {
  return nszrolepath(cxd, shared) == NSZ_PATH_TRANSPORT;
}

int32_t free_roles(nscxd *cxd, nszshared *shared, nszroles *roles, bool client) {
  if (built_here(cxd, shared)) return nszroles_release(roles);
  nszsrc src = nszpick(cxd, shared, 0);
  int32_t err = client ? nazscrlf_client_roles_free(src.na, roles)
                       : nazsorlf_other_roles_free(src.na, roles);
  return err != 0 ? NSE_NA_ROLES : 0;
}

}  // namespace

extern "C" {

int32_t nszorolefree(nscxd *cxd, nszshared *shared, nszroles *roles) {
  return free_roles(cxd, shared, roles, false);
}

int32_t nszcrolefree(nscxd *cxd, nszshared *shared, nszroles *roles) {
  return free_roles(cxd, shared, roles, true);
}

int32_t nsznamefree(nscxd *cxd, nszshared *shared, lxstp *name) {
  if (name == nullptr) return NSE_NA_NAME;
  if (built_here(cxd, shared)) {
    nau_freename(name);
    return 0;
  }
  nszsrc src = nszpick(cxd, shared, 0);
  if (src.na == nullptr) return NSE_NA_NAME;
  return nazsfreename(src.na, name) != 0 ? NSE_NA_NAME : 0;
}

int32_t nszssk(nscxd *cxd, const uint8_t *key, uint32_t len) {
  nszsrc src = nszpick(cxd, nullptr, 0);
  if (src.na == nullptr) {
    nttrc(src.gd, NSZFN_SSK, 6, "no native services in use\n");
    return NSE_UNSUPPORTED;
  }
  int32_t err = nassky(src.na, key, len);
  if (err == 0) return 0;
  nserrbd(cxd, NSOP_CONTROL, err, 0);
  return err;
}

}  // extern "C"

namespace {

// A shared-memory question: the context gets its global when it has
// none; any failure is "not available", recorded unless the services did
// not support the question.
template <typename Ask>
int32_t shared_memory(nscxd *cxd, nszshared *shared, Ask ask) {
  nszsrc src = nszpick(cxd, shared, NSZFN_SSK);
  if (src.na != nullptr && src.na->gd_nactx == nullptr) src.na->gd_nactx = src.gd;
  int32_t err = ask(src.na);
  if (err == 0) return 0;
  if (err != NSE_NA_UNSUPPORTED && cxd != nullptr) nserrbd(cxd, NSOP_CONTROL, err, 0);
  return NSE_UNSUPPORTED;
}

}  // namespace

extern "C" {

int32_t nszgsms_get_shared_memory_size(nscxd *cxd, nszshared *shared, uint32_t *size) {
  return shared_memory(cxd, shared,
                       [size](nactx *na) { return nazsgsms_get_shared_memory_size(na, size); });
}

int32_t nszfsm_fill_shared_memory(nscxd *cxd, nszshared *shared, void *data, uint32_t len) {
  return shared_memory(cxd, shared,
                       [data, len](nactx *na) { return nazsfsm_fill_shared_memory(na, data, len); });
}

int32_t nszlsm_location_shared_memory(void *location) {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  // The common mutex word is held while the location is handed over when
  // the process runs thread-safe.
  const bool hold = gd->nlctx_nlstdgd != nullptr;
  if (hold) sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  int32_t err = nazslsm_location_shared_memory(nullptr, gd, location);
  if (hold) sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  nlstdtrm(&gd);
  return err != 0 ? NSE_NA_SHARED : 0;
}

}  // extern "C"
