// The scripted front end of the gateway core's tests (see frontsim.h).
#include "frontsim/frontsim.h"

#include <string.h>

namespace {

// Null means the variable is unset, which is distinct from one set to an empty text. The pointer
// leads into env itself, so it holds only while that entry stays in place.
const std::string *variable(const ZhvContext *host, const char *name) {
  auto it = host->env.find(name);
  return it == host->env.end() ? nullptr : &it->second;
}

}  // namespace

void ZhvContext::request(const std::string &script, const std::string &path_info,
                         const std::string &query) {
  env["SCRIPT_NAME"] = script;
  env["PATH_INFO"] = path_info;
  env["SERVER_NAME"] = "gw.example";
  env["SERVER_PORT"] = "8080";
  env["REQUEST_METHOD"] = "GET";
  env["REMOTE_ADDR"] = "192.0.2.7";
  // An empty query adds no QUERY_STRING, so the core sees the variable as unset rather than empty.
  // One set by an earlier call on the same host stays.
  if (!query.empty()) env["QUERY_STRING"] = query;
}

std::string ZhvContext::output() const {
  std::string out;
  for (const std::string &w : writes) out += w;
  return out;
}

std::string ZhvContext::status() const {
  // Only the first write is examined, and it is returned whole, with whatever follows the status
  // line in it. A first write shorter than seven bytes compares unequal and gives "".
  if (writes.empty() || writes[0].compare(0, 7, "Status:") != 0) return "";
  return writes[0];
}

std::string ZhvContext::log_at(int32_t level) const {
  std::string out;
  for (const auto &entry : log) {
    if (entry.first == level) out += entry.second;
  }
  return out;
}

std::string ZhvContext::all_log() const {
  std::string out;
  for (const auto &entry : log) out += entry.second;
  return out;
}

namespace frontsim {

// The entry table must be filled before its init can be called. On a nonzero result the context is
// freed and gateway cleared, so neither the caller nor the host keeps a pointer to it.
wwwctx *init(ZhvContext *host) {
  memset(&host->entry, 0, sizeof host->entry);
  wwwxent_Entry(&host->entry);
  wwwctx *ctx = nullptr;
  int rc = host->entry.init(host, &ctx);
  host->gateway = ctx;
  if (rc != 0) {
    wwwxfc_FreeContext(ctx);
    host->gateway = nullptr;
    return nullptr;
  }
  return ctx;
}

// Runs one request in the order auth, exec, shut. With a dbctx the request gets a context created
// from templ; without one, templ itself is used and goes to shut. The return value is what auth
// reported, whether or not exec ran.
int32_t serve(ZhvContext *host, wwwctx *templ, wwwdbctx *dbctx) {
  if (host->entry.auth == nullptr) wwwxent_Entry(&host->entry);
  wwwctx *ctx = dbctx != nullptr ? wwwxcc_CreateContext(templ, dbctx) : templ;
  host->gateway = ctx;
  int32_t authorized = 0;
  host->entry.auth(host, ctx, &authorized);
  // A redirect or closed header during auth makes the connection count as not open, so exec is
  // skipped, while shut still runs.
  if (authorized == 1 && wwwbco_ConnectionOpen(host)) host->entry.exec(host, ctx);
  host->entry.shut(host, ctx);
  host->gateway = nullptr;
  return authorized;
}

}  // namespace frontsim

// --- The client binding -----------------------------------------------------------

extern "C" int wwwbcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length) {
  if (length <= 0) return 0;
  if (host->fail_writes_after >= 0) {
    // Counted only when a fault is scripted: a response of many writes
    // stays linear.
    size_t written = 0;
    for (const std::string &w : host->writes) written += w.size();
    // A write that would pass the limit is refused whole. With a limit of 10 and 8 bytes written,
    // 3 more return 0 and leave no trace, while 2 more still succeed.
    if (written + static_cast<size_t>(length) > static_cast<size_t>(host->fail_writes_after)) {
      return 0;
    }
  }
  host->writes.emplace_back(static_cast<const char *>(bytes), static_cast<size_t>(length));
  return length;
}

extern "C" int wwwbcr_ClientRead(ZhvContext *host, void *buffer, int32_t size) {
  size_t left = host->body.size() - host->body_read;
  // Clamps to what is left: with 10 bytes in the body and 8 read, a size of 4 yields 2, and the
  // next call yields 0. A negative size reads nothing.
  size_t n = size < 0 ? 0 : static_cast<size_t>(size) < left ? static_cast<size_t>(size) : left;
  memcpy(buffer, host->body.data() + host->body_read, n);
  host->body_read += n;
  return static_cast<int>(n);
}

extern "C" const char *wwwbgev_GetEnvironmentVariable(ZhvContext *host, const char *name) {
  const std::string *v = variable(host, name);
  return v != nullptr ? v->c_str() : nullptr;
}

extern "C" void wwwblm_LogMessage(ZhvContext *host, const char *text, int32_t level) {
  host->log.emplace_back(level, text);
}

extern "C" void wwwblh_LogHeaders(ZhvContext *) {}

extern "C" char **wwwbge_GetEnvironment(ZhvContext *host) {
  host->env_texts.clear();
  for (const auto &v : host->env) host->env_texts.push_back(v.first + "=" + v.second);
  host->env_array.clear();
  // Pointers are taken in a second pass, once env_texts has stopped growing, so no later insertion
  // can move a text. They last until the next call rebuilds both lists.
  for (std::string &t : host->env_texts) host->env_array.push_back(t.data());
  host->env_array.push_back(nullptr);
  return host->env_array.data();
}

extern "C" const char *wwwbguid_GetUserID(ZhvContext *host) {
  // No user gives null, while an empty user name gives "".
  return host->user ? host->user->c_str() : nullptr;
}

extern "C" const char *wwwbgpw_GetPassword(ZhvContext *host) {
  return host->password ? host->password->c_str() : nullptr;
}

extern "C" int wwwbsa_SetAuthorization(ZhvContext *host, int32_t scheme, const char *realm,
                                       int32_t) {
  host->scheme = scheme;
  host->realm = realm != nullptr ? realm : "";
  return 0;
}

extern "C" const char *wwwbgrmt_GetReqMimeType(ZhvContext *) { return "text/html"; }

extern "C" const char *wwwbgmt_GetMimeType(ZhvContext *, const char *extension) {
  if (strcmp(extension, "gif") == 0) return "image/gif";
  return "text/html";
}

extern "C" int wwwbgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries,
                                        int32_t *count) {
  // The texts must be writable and live until Shut: the core may shorten a
  // name in place.
  host->arg_texts.clear();
  host->entries.clear();
  for (const auto &a : host->args) {
    host->arg_texts.push_back(a.first);
    // This pointer is taken while arg_texts still grows, so it relies on a container whose
    // push_back leaves existing elements in place.
    char *name = host->arg_texts.back().data();
    host->arg_texts.push_back(a.second);
    char *value = host->arg_texts.back().data();
    host->entries.push_back({name, value});
  }
  *entries = host->entries.empty() ? nullptr : host->entries.data();
  *count = static_cast<int32_t>(host->entries.size());
  return 0;
}

extern "C" int wwwbsc_SettingsChanged(ZhvContext *host) {
  ++host->settings_changed;
  return 1;
}

extern "C" int wwwbrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t end) {
  host->redirects.push_back(path);
  std::string header = std::string("Location: ") + path + "\r\n\r\n";
  // The header goes through the ordinary write, so it shows up in output() and can hit a scripted
  // write fault. The result is then 0, yet a nonzero end still closes the connection.
  int rc = wwwbcw_ClientWrite(host, header.data(), static_cast<int32_t>(header.size()));
  if (end) host->closed = true;
  return rc;
}

extern "C" int wwwbchh_CloseHTTPHeader(ZhvContext *host) {
  host->closed = true;
  return 1;
}

extern "C" int wwwbco_ConnectionOpen(ZhvContext *host) {
  return host->connection_lost || host->closed ? 0 : 1;
}

extern "C" int32_t wwwbgfe_GetFrontEnd(ZhvContext *host) { return host->frontend; }

// Judged by recorded writes alone: a refused write, or closing the header without writing, does
// not count as sent.
extern "C" int wwwbhs_HeadSent(ZhvContext *host) { return host->writes.empty() ? 0 : 1; }
