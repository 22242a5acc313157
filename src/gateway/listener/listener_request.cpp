// What a worker does with the request it was handed: a file thread sends a
// static file, an SQL thread runs the gateway core (Auth, Exec, Shut) over
// its kept database connection. wwwlProcessRequest does either for a host
// context whose request line has not been read yet.
#include <sys/socket.h>
#include <sys/time.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_config.h"
#include "gateway/listener/listener.h"

// A client that sends nothing, or stops reading, holds a dispatcher or a
// worker only for the read time-out: 1, or 0 when the time-outs could not
// be set (the connection is then not served, since nothing would bound it).
// A socket that inherited the time-outs in force from the listening socket
// already has them: two system calls a request fewer.
extern "C" int swwwlsso_SetSocketOptions(wwwlctx *lctx, swwwlnode *node) {
  int32_t seconds = wwwlgcf_Config(lctx)->readtimeout;
  if (node->hastimeouts && node->timeouts == seconds) return 1;
  struct timeval tv = {seconds, 0};
  if (setsockopt(node->sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      setsockopt(node->sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return 0;
  }
  return 1;
}

// The gateway request: a request context over the thread's kept database
// connection, Auth, Exec when authorized and the client is still there, Shut.
extern "C" void wwwlOtherMain(ZhvContext *host) {
  wwwctx *ctx = wwwxcc_CreateContext(host->gateway, host->dbctx);
  if (ctx == nullptr) {
    wwwusep_SimpleErrorPage(host, 500, nullptr);
    return;
  }
  host->gateway = ctx;
  int32_t authorized = 0;
  host->entry.auth(host, ctx, &authorized);
  if (!host->closed && authorized == 1) host->entry.exec(host, ctx);
  host->entry.shut(host, ctx);
  host->gateway = nullptr;
}

extern "C" void wwwlnd_NoDad(ZhvContext *host, const wwwcfgstate *cfg) {
  if (cfg != nullptr && cfg->dads != nullptr && cfg->lastdad >= 0) {
    wwwusep_SimpleErrorPage(host, 404, nullptr);
    return;
  }
  // The visitor learns that the site has no procedure pages; the file's
  // path is the administrator's, on standard error and in the listener log.
  static const char kPage[] =
      "Content-Type: text/html\r\n\r\n<html><body><h1>Not Found</h1><p>No DAD is configured: "
      "this gateway serves no procedure pages until its configuration names a DAD.</p>"
      "</body></html>\n";
  wwwbrhe_ReturnHTTPError(host, 404, nullptr, 0);
  wwwlcw_ClientWrite(host, kPage, static_cast<int32_t>(sizeof kPage - 1));
  wwwbchh_CloseHTTPHeader(host);
}

extern "C" int wwwlProcessSqlRequest(ZhvContext *host) {
  if (!wwwlph_ProcessHeaders(host)) return 0;
  if (!wwwluwc_UpdateZhvCtx(host)) {
    wwwusep_SimpleErrorPage(host, 500, nullptr);
    return 1;
  }
  wwwlOtherMain(host);
  return 1;
}

extern "C" int wwwlProcessFileRequest(ZhvContext *host, const char *path) {
  wwwllm_LogMessage(host, "GET\n", -1);
  // With the output buffer the head and a small file leave in one block.
  wwwluwc_UpdateZhvCtx(host);
  if (path == nullptr || !swwwltf_TransmitFile(host, path)) {
    wwwusep_SimpleErrorPage(host, 404, nullptr);
    return 0;
  }
  return 1;
}

// 1 when the request was served, 0 when its request line or headers could
// not be read or its body length was refused (answered with 400 or 413); the
// caller closes the connection either way.
extern "C" int wwwlProcessRequest(ZhvContext *host) {
  if (!wwwlprl_ProcessRequestLine(host)) return 0;
  wwwllpi_LogPathInfo(host);
  // The headers are read for a file too, so that no unread request is left
  // behind when the connection closes.
  if (!wwwlph_ProcessHeaders(host) || !wwwlcbl_CheckBodyLength(host)) return 0;
  if (host->translated == nullptr) host->translated = wwwlgpt_GetPathTranslated(host);
  if (host->translated != nullptr) {
    wwwlProcessFileRequest(host, host->translated);
    return 1;
  }
  return wwwlProcessSqlRequest(host);
}
