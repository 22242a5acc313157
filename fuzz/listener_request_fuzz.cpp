// Fuzz target: what pagegate reads from a client. The input is the raw bytes
// of a connection (request line, headers, body), read through the listener's
// socket streams. Checked properties:
//  - request line, headers, the body length check and the argument parser
//    stay within their buffers whatever the bytes;
//  - a static path that comes out of the translation always lies inside the
//    one mapped directory.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gateway/listener/listener.h"

namespace {

wwwlctx *listener() {
  static wwwlctx *lctx = [] {
    wwwlctx *l = static_cast<wwwlctx *>(calloc(1, sizeof(wwwlctx)));
    l->cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
    l->cfg->defmime = strdup("application/octet-stream");
    l->cfg->maxbody = 4096;
    l->cfg->readtimeout = 1;
    l->cfg->dirmaps = static_cast<wwwldirmap *>(calloc(1, sizeof(wwwldirmap)));
    l->cfg->dirmaps[0] = {strdup("/nonexistent/pub/"), strdup("/pub/"), 5};
    l->cfg->ndirmaps = 1;
    wwwliPutEnv(l->env, "SERVER_NAME", "fuzz.example");
    wwwliPutEnv(l->env, "SERVER_PORT", "8080");
    return l;
  }();
  return lctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  size_t off = 0;
  while (off < size) {
    ssize_t n = send(fds[1], data + off, size - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  ZhvContext *host = wwwlcwc_CreateZhvContext(listener());
  host->sock = fds[0];
  if (wwwlprl_ProcessRequestLine(host) && wwwlph_ProcessHeaders(host) &&
      wwwlcbl_CheckBodyLength(host)) {
    char *path = wwwlgpt_GetPathTranslated(host);
    if (path != nullptr) {
      if (strncmp(path, "/nonexistent/pub/", 17) != 0 || strstr(path, "/../") != nullptr) abort();
      free(path);
    }
    NameValueEntry *entries = nullptr;
    int32_t count = 0;
    wwwlgpc_GetParsedContent(host, &entries, &count);
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].name == nullptr || entries[i].value == nullptr) abort();
    }
  }
  swwwlsc_SClose(host);
  wwwlfwc_FreeZhvContext(host);
  close(fds[1]);
  return 0;
}
