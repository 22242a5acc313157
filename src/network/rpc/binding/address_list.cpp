// Address lists: a "LIST" binding names a list of addresses, and service
// creation makes one service per address it connects. The list is read as
// a name-value text whose entries are the addresses; equal entries (as the
// name-value printer writes them) count once. What the list asks for:
//  - by default, the first address that connects (one service);
//  - with NCROB_LIST_ALL, every distinct address, or nothing at all;
//  - with NCROB_LIST_EVERY, every distinct address that connects.
// Each address is connected as a client "RSLV" binding of its own, so a
// socket address gets a socket and any other address a session connection,
// each owned by its service.
//
// The multi-address call (ncromlc) sends one call to every address of a
// list over such services and destroys them.
#include <stdlib.h>
#include <string.h>

#include "network/common/nvtree/nvtree.h"
#include "network/rpc/binding/binding.h"
#include "network/rpc/calls/call_phases.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

// The longest entry text.
constexpr uint32_t kEntryText = 256;

// List kinds (ncrolist.flg).
enum : uint16_t {
  kStopAtFirst = 0x2,
  kAllMustSucceed = 0x4,
  kEveryAddress = 0x8,
};

// List states (ncrolist.state).
enum : uint32_t { kSetUp = 0, kCreate = 1, kDone = 4, kFailed = 5 };

void free_texts(ncrolist *l) {
  if (l->fra != nullptr) {
    for (uint32_t i = 0; i < l->nent; ++i) free(l->fra[i]);
    free(l->fra);
  }
  l->fra = nullptr;
}

// Set-up: the list kind, the entries as texts, equal ones once. 0, or
// NCRO_E_LIST (NCRO_E_NOMEM when memory runs out).
uint32_t set_up(ncrogcx *gcx, ncrobcx *bcx) {
  ncrolist *l = &bcx->list;
  const uint32_t wanted = l->nscx;
  l->nent = l->nadd = l->nsuc = l->next = 0;
  l->fra = nullptr;
  l->state = kFailed;
  l->flg = (bcx->flg & NCROB_LIST_ALL) != 0     ? kAllMustSucceed
           : (bcx->flg & NCROB_LIST_EVERY) != 0 ? kEveryAddress
                                                 : kStopAtFirst;
  if (l->flg == kStopAtFirst) l->nscx = 1;
  const char *text = static_cast<const char *>(bcx->xpt);
  if (text == nullptr) return NCRO_E_LIST;
  nlnvb *root = nullptr;
  nlnvse se{};
  if (nlnvcrb(text, static_cast<uint32_t>(strlen(text)), &root, &se) != 0 || root == nullptr)
    return NCRO_E_LIST;
  uint32_t n = 0;
  uint32_t rc = nlnvnnv(root, &n) != 0 || n == 0 ? NCRO_E_LIST : 0;
  // Every address gets a service slot of its own.
  if (rc == 0 && l->flg != kStopAtFirst && (wanted < n || gcx->nsc < n)) rc = NCRO_E_LIST;
  if (rc == 0) {
    l->fra = static_cast<char **>(calloc(n, sizeof(char *)));
    if (l->fra == nullptr) rc = NCRO_E_NOMEM;
  }
  for (uint32_t i = 0; rc == 0 && i < n; ++i) {
    nlnvb *entry = nullptr;
    char *t = static_cast<char *>(calloc(1, kEntryText + 1));
    uint32_t len = 0;
    if (t == nullptr) {
      rc = NCRO_E_NOMEM;
    } else if (nlnvgin(root, i + 1, &entry) != 0 || entry == nullptr ||
               nlnvcrs(entry, t, kEntryText + 1, &len) != 0 || len > kEntryText) {
      free(t);
      rc = NCRO_E_LIST;
    } else {
      t[len] = '\0';
      bool seen = false;
      for (uint32_t j = 0; j < l->nent && !seen; ++j) seen = strcmp(l->fra[j], t) == 0;
      if (seen) t[0] = '\0';  // a later duplicate: an empty entry
      else ++l->nadd;
      l->fra[l->nent++] = t;
    }
  }
  nlnvdeb(root);
  if (rc != 0) {
    free_texts(l);
    return rc;
  }
  l->state = kCreate;
  return 0;
}

void destroy_all(ncroscx **out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    ncrodsc(out[i]);
    out[i] = nullptr;
  }
}

}  // namespace

extern "C" {

uint32_t ncro_list_services(ncrogcx *gcx, ncroscx **out, const void *spm, ncrobcx *bcx) {
  ncrolist *l = &bcx->list;
  if (uint32_t rc = set_up(gcx, bcx)) {
    l->nscx = 0;
    return rc == NCRO_E_NOMEM ? rc : NCRO_E_LIST;
  }
  uint32_t made = 0;
  uint32_t failed = 0;
  while (l->next < l->nent) {
    const char *entry = l->fra[l->next++];
    if (entry[0] == '\0') continue;
    if (l->flg == kStopAtFirst && l->nsuc > 0) break;
    ncrobcx one;
    memset(&one, 0, sizeof one);
    one.typ = "RSLV";
    one.xpt = const_cast<char *>(entry);
    one.flg = NCROB_CLIENT | (bcx->flg & (NCROB_AGREED | NCROB_TRACE | NCROB_OWN_NSINF |
                                          NCROB_NSINF_DEFAULT | NCROB_OWN_CDATA | NCROB_OPTION_10));
    one.qrm = bcx->qrm;
    one.vsn = bcx->vsn;
    ncroscx *scx = nullptr;
    const uint32_t rc = ncrocsc(gcx, &scx, static_cast<ncrospm *>(const_cast<void *>(spm)), &one);
    if (rc != 0) {
      // An address that does not connect is skipped, except where every
      // one must; anything else ends the list.
      if (rc != NCRO_E_RESOLVE || l->flg == kAllMustSucceed) {
        failed = 1;
        break;
      }
      continue;
    }
    out[made++] = scx;
    ++l->nsuc;
  }
  free_texts(l);
  if (failed != 0 || l->nsuc == 0 || (l->flg == kAllMustSucceed && l->nsuc < l->nadd)) {
    destroy_all(out, made);
    l->state = kFailed;
    l->nscx = 0;
    return NCRO_E_LIST;
  }
  l->state = kDone;
  l->nscx = l->nsuc;
  return 0;
}

uint32_t ncromlc(ncrogcx *gcx, const char *list, void *pidp, void *callback, void *arg) {
  auto *pid = static_cast<ncropid *>(pidp);
  if (gcx == nullptr || list == nullptr || pid == nullptr) return NCRO_E_LIST;
  if (pid->nou != 0) return NCRO_E_NOTAVAIL;
  nlnvb *root = nullptr;
  nlnvse se{};
  uint32_t n = 0;
  if (nlnvcrb(list, static_cast<uint32_t>(strlen(list)), &root, &se) != 0 || root == nullptr)
    return NCRO_E_LIST;
  const uint32_t counted = nlnvnnv(root, &n);
  nlnvdeb(root);
  if (counted != 0 || n == 0) return NCRO_E_LIST;
  auto **services = static_cast<ncroscx **>(ncrmalc(gcx->mctx, n * sizeof(ncroscx *), NCRM_CLASS_OWN));
  if (services == nullptr) return NCRO_E_NOMEM;
  ncrobcx b;
  memset(&b, 0, sizeof b);
  b.typ = "LIST";
  b.xpt = const_cast<char *>(list);
  b.flg = NCROB_LIST_EVERY;
  b.list.nscx = n;
  const uint32_t created = ncrocsc(gcx, services, nullptr, &b);
  uint32_t start_rc = 0, send_rc = 0;
  bool sent = false;
  for (uint32_t i = 0; created == 0 && i < b.list.nscx; ++i) {
    ncroscx *scx = services[i];
    ncroccx *c = nullptr;
    ncropid one = *pid;
    uint32_t rc = ncrospi(scx, &c, &one);
    if (rc != 0) {
      start_rc = rc;
    } else {
      if (pid->nin != 0) rc = ncrosin(c, reinterpret_cast<ncrocbf>(callback), arg);
      // The call goes out before its service ends.
      if (rc == 0) rc = ncrofls(scx);
      if (rc != 0) send_rc = rc;
      else sent = true;
    }
    ncrodsc(scx);
  }
  ncrmfr(gcx->mctx, services, NCRM_CLASS_OWN);
  if (sent) return 0;
  if (created != 0) return created;
  return start_rc != 0 ? start_rc : send_rc;
}

}  // extern "C"
