// brokergate's entry points: the broker's record gets four functions that
// forward to the core's Init, Exec, Shut and Auth, with the results mapped.
//
// The core's Shut frees the request context that Init made, while a broker
// may call Init once and then Auth, Exec and Shut for every request with the
// context Init handed out. So the broker gets a handle of its own that
// outlives Shut: Shut ends the handle's request and empties it, and the next
// Auth on the handle begins a new request with a fresh Init (which reads the
// configuration anew, as every CGI request does). Handles are freed when the
// cartridge is unloaded.
#include <pthread.h>
#include <stdlib.h>

#include "gateway/cartridge/cartridge.h"
#include "gateway/gateway_context.h"

namespace {

struct wwwrhandle {
  wwwctx *ctx;          // the running request's context, null between requests
  wwwrhandle *next;     // every handle made, for the unload
};

pthread_mutex_t handles_lock = PTHREAD_MUTEX_INITIALIZER;
wwwrhandle *handles = nullptr;

__attribute__((destructor)) void free_handles() {
  pthread_mutex_lock(&handles_lock);
  while (handles != nullptr) {
    wwwrhandle *h = handles;
    handles = h->next;
    free(h);
  }
  pthread_mutex_unlock(&handles_lock);
}

ZhvContext *as_host(void *host) { return static_cast<ZhvContext *>(host); }

}  // namespace

extern "C" int wwwrcrc_ConvertReturnCode(int code) {
  return code == WWWR_RC_1 || code == WWWR_RC_2 ? code : 0;
}

extern "C" int wwwrcrc_ConvertBackReturnCode(int code) {
  return code == WWWR_RC_1 || code == WWWR_RC_2 ? code : 0;
}

extern "C" int wwwri_Init(void *host, void **out) {
  wwwrhandle *h = static_cast<wwwrhandle *>(calloc(1, sizeof(wwwrhandle)));
  *out = h;
  if (h == nullptr) return wwwrcrc_ConvertReturnCode(1);
  pthread_mutex_lock(&handles_lock);
  h->next = handles;
  handles = h;
  pthread_mutex_unlock(&handles_lock);
  return wwwrcrc_ConvertReturnCode(wwwxi_Init(as_host(host), &h->ctx));
}

extern "C" int wwwra_Auth(void *host, void *ctx, int32_t *authorized) {
  wwwrhandle *h = static_cast<wwwrhandle *>(ctx);
  *authorized = 0;
  wwwrbnr_NewRequest(host);
  if (h == nullptr) return 0;
  // Shut ended the last request on this handle: this is a new one.
  if (h->ctx == nullptr) wwwxi_Init(as_host(host), &h->ctx);
  if (h->ctx == nullptr) return 0;
  return wwwrcrc_ConvertReturnCode(wwwxa_Auth(as_host(host), h->ctx, authorized));
}

extern "C" int wwwre_Exec(void *host, void *ctx) {
  wwwrhandle *h = static_cast<wwwrhandle *>(ctx);
  if (h == nullptr || h->ctx == nullptr) return 0;
  wwwrbnr_NewRequest(host);
  return wwwrcrc_ConvertReturnCode(wwwxe_Exec(as_host(host), h->ctx, 1));
}

extern "C" int wwwrs_Shut(void *host, void *ctx) {
  wwwrhandle *h = static_cast<wwwrhandle *>(ctx);
  if (h == nullptr || h->ctx == nullptr) return 0;
  wwwctx *running = h->ctx;
  h->ctx = nullptr;
  return wwwrcrc_ConvertReturnCode(wwwxs_Shut(as_host(host), running));
}

extern "C" __attribute__((visibility("default"))) int wwwre_Entry(wwwrentry *record) {
  record->init = wwwri_Init;
  record->exec = wwwre_Exec;
  record->shut = wwwrs_Shut;
  record->auth = wwwra_Auth;
  return 0;
}
