// The listener's host context of one request: its CGI environment, the
// request line and headers of HTTP/1.0, Basic credentials, the arguments, the
// home page and DAD redirects, and the status line that the first write of a
// response produces.
#include <ctype.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <string>

#include "gateway/error_pages.h"
#include "gateway/listener/listener.h"
#include "gateway/session_state.h"
#include "gateway/sosd/failure_hook.h"
#include "gateway/sosd/sosd.h"

namespace {

// Countdown of the heap-copy failure hook; 0 = off.
std::atomic<uint32_t> copy_fail_countdown{0};

// "name=value" in the n + 1 bytes that room(n) gives (null: none).
template <typename Room>
char *format_entry(const char *name, size_t namelen, const char *value, Room room) {
  const size_t valuelen = strlen(value);
  char *s = room(namelen + valuelen + 1);
  if (s != nullptr) {
    memcpy(s, name, namelen);
    s[namelen] = '=';
    memcpy(s + namelen + 1, value, valuelen + 1);
  }
  return s;
}

char *heap_room(size_t n) { return static_cast<char *>(malloc(n + 1)); }

// The entry lies in the host context's room (and is not freed on its own).
bool in_room(const ZhvContext *host, const char *entry) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(entry), room = reinterpret_cast<uintptr_t>(host->envtext);
  return p >= room && p - room < sizeof host->envtext;
}

void free_entry(const ZhvContext *host, char *entry) {
  if (!in_room(host, entry)) free(entry);
}

// The n bytes of text (then a terminator) in the host context's room, or in
// a block of their own when the room is full; null when memory ran out.
char *room_for(ZhvContext *host, size_t n) {
  if (n + 1 <= sizeof host->envtext - static_cast<size_t>(host->envfill)) {
    char *entry = host->envtext + host->envfill;
    host->envfill += static_cast<int32_t>(n + 1);
    return entry;
  }
  return heap_room(n);
}

// The entry is "name=..." for the name of namelen bytes.
bool entry_is(const char *entry, const char *name, size_t namelen) {
  return (namelen == 0 || entry[0] == name[0]) && strncmp(entry, name, namelen) == 0 &&
         entry[namelen] == '=';
}

void log_text(ZhvContext *host, int32_t level, const std::string &text) {
  wwwllm_LogMessage(host, text.c_str(), level);
}

// Answers a request that is not run: the status line, a short page, and
// the status for the access record.
void refuse(ZhvContext *host, int32_t status, const char *reason, const char *page) {
  wwwbrhe_ReturnHTTPError(host, status, reason, 0);
  std::string text = std::string("Content-Type: text/html\r\n\r\n<html><body>") + page + "</body></html>\n";
  wwwlcw_ClientWrite(host, text.data(), static_cast<int32_t>(text.size()));
  host->status = status;
}

}  // namespace

extern "C" void wwwlrhl_RefuseHeadOverLimit(ZhvContext *host, int32_t status) {
  // The page says which limit was crossed, so that whoever sent the request
  // knows what to shorten.
  char page[512];
  if (status == 414) {
    snprintf(page, sizeof page,
             "<h1>Request-URI Too Long</h1><p>The request line is longer than this server takes: "
             "at most %d bytes, its line end included. Send long arguments in the body of a POST "
             "request instead.</p>",
             WWWL_LINE - 1);
    refuse(host, 414, "Request-URI Too Long", page);
  } else {
    snprintf(page, sizeof page,
             "<h1>Request Header Fields Too Large</h1><p>A header line is longer than this server "
             "takes (at most %d bytes, its line end included), or the request line and headers "
             "together are (at most %d bytes).</p>",
             WWWL_LINE - 1, WWWL_HEAD_MAX);
    refuse(host, 431, "Request Header Fields Too Large", page);
  }
}

extern "C" void wwwlfail_FailCopyAt(uint32_t n) { copy_fail_countdown.store(n); }

extern "C" char *wwwlsd_StrDup(const char *text) {
  if (swwwfhc_FailureHookCall(copy_fail_countdown)) {
    errno = ENOMEM;
    return nullptr;
  }
  return strdup(text);
}

namespace {

// Puts "name=value" into the slots, replacing the entry of that name (the
// old one released) or after the last one: 1, or 0 when the slots are full
// or no room was given.
template <typename Room, typename Release>
int put_entry(char **slots, const char *name, const char *value, Room room, Release release) {
  const size_t namelen = strlen(name);
  int i = 0;
  for (; i < WWWL_ENV_SLOTS && slots[i] != nullptr; ++i) {
    if (!entry_is(slots[i], name, namelen)) continue;
    if (strcmp(slots[i] + namelen + 1, value) == 0) return 1;
    char *s = format_entry(name, namelen, value, room);
    if (s == nullptr) return 0;
    release(slots[i]);
    slots[i] = s;
    return 1;
  }
  if (i == WWWL_ENV_SLOTS) return 0;
  slots[i] = format_entry(name, namelen, value, room);
  return slots[i] != nullptr ? 1 : 0;
}

const char *cgi_name(const char *name) {
  return strcmp(name, "HTTP_CONTENT_LENGTH") == 0 ? "CONTENT_LENGTH" : name;
}

}  // namespace

extern "C" int wwwlPutEnv(char **slots, const char *name, const char *value) {
  return put_entry(slots, name, value, heap_room, [](char *entry) { free(entry); });
}

extern "C" int wwwlhpe_HostPutEnv(ZhvContext *host, const char *name, const char *value) {
  return put_entry(
      host->env, cgi_name(name), value != nullptr ? value : "", [host](size_t n) { return room_for(host, n); },
      [host](char *entry) { free_entry(host, entry); });
}

extern "C" int wwwliPutEnv(char **slots, const char *name, const char *value) {
  return wwwlPutEnv(slots, cgi_name(name), value != nullptr ? value : "");
}

extern "C" const char *wwwlGetEnv(ZhvContext *host, const char *name) {
  const size_t namelen = strlen(name);
  for (int i = 0; i < WWWL_ENV_SLOTS && host->env[i] != nullptr; ++i) {
    if (entry_is(host->env[i], name, namelen)) return host->env[i] + namelen + 1;
  }
  return nullptr;
}

extern "C" ZhvContext *wwwlcwc_CreateZhvContext(wwwlctx *lctx) {
  return wwwlcwh_CreateZhvContextWithHead(lctx, nullptr, 0, 0);
}

extern "C" ZhvContext *wwwlcwh_CreateZhvContextWithHead(wwwlctx *lctx, char *head, int32_t size, int32_t fill) {
  // The request line's copy is a NUL-terminated text: only the fields before
  // it start zeroed, not its four kilobytes, for every request.
  static_assert(offsetof(ZhvContext, envtext) == offsetof(ZhvContext, requestline) + sizeof(ZhvContext::requestline) &&
                    sizeof(ZhvContext) - (offsetof(ZhvContext, envtext) + sizeof(ZhvContext::envtext)) <
                        alignof(ZhvContext),
                "the request line's copy and the environment's room are the host context's last fields");
  ZhvContext *host = static_cast<ZhvContext *>(malloc(sizeof(ZhvContext)));
  if (host == nullptr) return nullptr;
  memset(host, 0, offsetof(ZhvContext, requestline));
  host->requestline[0] = '\0';
  host->sock = -1;
  host->lctx = lctx;
  if (lctx != nullptr) {
    // A copy that fails would end the list early: no context then.
    for (int i = 0; i < WWWL_ENV_SLOTS && lctx->env[i] != nullptr; ++i) {
      // Copied into the context's room; a copy that fails (the test hook of
      // wwwlsd_StrDup, or no memory for one that does not fit) is one that
      // failed there.
      const size_t len = strlen(lctx->env[i]);
      char *copy = swwwfhc_FailureHookCall(copy_fail_countdown) ? nullptr : room_for(host, len);
      if (copy != nullptr) memcpy(copy, lctx->env[i], len + 1);
      host->env[i] = copy;
      if (host->env[i] == nullptr) {
        wwwlfwc_FreeZhvContext(host);
        return nullptr;
      }
    }
    if (lctx->mainhost != nullptr) {
      host->gateway = lctx->mainhost->gateway;
      host->entry = lctx->mainhost->entry;
    }
  }
  if (head != nullptr) {
    // Taken only once nothing can fail any more: on a failure the caller
    // still owns it.
    host->inbuf = head;
    host->insize = size;
    host->infill = fill;
    return host;
  }
  host->inbuf = static_cast<char *>(calloc(1, WWWL_INBUF));
  host->insize = WWWL_INBUF;
  if (host->inbuf == nullptr) {
    wwwlfwc_FreeZhvContext(host);
    return nullptr;
  }
  return host;
}

extern "C" int wwwluwc_UpdateZhvCtx(ZhvContext *host) {
  // A worker's requests use its output buffer one after another: making and
  // freeing 8 KB for each cost more than the copy into it, and left the heap
  // to be consolidated again and again.
  if (host->outbuf == nullptr && host->thread != nullptr) {
    swwwlthd *thread = host->thread;
    if (thread->outbuf == nullptr) thread->outbuf = static_cast<char *>(malloc(WWWL_OUTBUF));
    host->outbuf = thread->outbuf;
    host->outborrowed = host->outbuf != nullptr;
  }
  if (host->outbuf == nullptr) host->outbuf = static_cast<char *>(malloc(WWWL_OUTBUF));
  host->outfill = 0;
  return host->outbuf != nullptr ? 1 : 0;
}

extern "C" void wwwlfwc_FreeZhvContext(ZhvContext *host) {
  if (host == nullptr) return;
  free(host->password);
  free(host->user);
  free(host->challenge);
  for (int i = 0; i < WWWL_ENV_SLOTS && host->env[i] != nullptr; ++i) free_entry(host, host->env[i]);
  for (int32_t i = 0; i < host->nargs; ++i) {
    free(host->args[i].name);
    free(host->args[i].value);
  }
  free(host->args);
  free(host->translated);
  free(host->inbuf);
  if (!host->outborrowed) free(host->outbuf);
  free(host);
}

extern "C" int wwwlprl_ProcessRequestLine(ZhvContext *host) {
  if (host->lineread) return 1;
  char line[WWWL_LINE];
  if (swwwlsrs_SReadS(host, line, sizeof line) == nullptr) return 0;
  // A line that filled the buffer without its line end was cut: a cut
  // request is never run.
  size_t n = strlen(line);
  if (n == sizeof line - 1 && line[n - 1] != '\n') {
    wwwlrhl_RefuseHeadOverLimit(host, 414);
    return 0;
  }
  size_t keep = strcspn(line, "\r\n");
  if (keep >= sizeof host->requestline) keep = sizeof host->requestline - 1;
  memcpy(host->requestline, line, keep);
  host->requestline[keep] = '\0';

  char *p = line;
  while (*p == ' ') ++p;
  size_t mlen = strcspn(p, " \r\n");
  std::string method(p, mlen);
  p += mlen;
  wwwlhpe_HostPutEnv(host, "REQUEST_METHOD", method.c_str());
  char *version = strstr(p, " HTTP");
  if (version != nullptr) {
    *version = '\0';
  } else {
    // HTTP/0.9: no headers follow and nothing but the body is ever sent.
    host->versionless = 1;
    host->headersread = 1;
  }
  while (*p == ' ') ++p;
  while (*p == '?') ++p;
  size_t plen = strcspn(p, "?\r\n");
  std::string path(p, plen);
  p += plen;
  std::string query;
  if (*p == '?') query.assign(p + 1, strcspn(p + 1, "\r\n"));
  // Blanks after the path belong to the protocol word, not the path.
  while (!path.empty() && path.back() == ' ') path.pop_back();
  while (!query.empty() && query.back() == ' ') query.pop_back();
  wwwlhpe_HostPutEnv(host, "QUERY_STRING", query.c_str());
  wwwlhpe_HostPutEnv(host, "SCRIPT_NAME", "");
  wwwlhpe_HostPutEnv(host, "PATH_INFO", path.c_str());
  host->method = wwwlGetEnv(host, "REQUEST_METHOD");
  host->lineread = 1;
  return 1;
}

extern "C" int wwwlph_ProcessHeaders(ZhvContext *host) {
  if (host->headersread) return 1;
  char line[WWWL_LINE];
  size_t total = 0;
  for (;;) {
    if (swwwlsrs_SReadS(host, line, sizeof line) == nullptr) {
      wwwllm_LogMessage(host, "request abandoned by ua (when processing headers)\n", 4);
      return 0;
    }
    size_t n = strlen(line);
    total += n;
    if ((n == sizeof line - 1 && line[n - 1] != '\n') || total > WWWL_HEAD_MAX) {
      wwwlrhl_RefuseHeadOverLimit(host, 431);
      return 0;
    }
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\n'))
      line[--n] = '\0';
    if (n == 0) break;
    char *colon = strchr(line, ':');
    const char *value = "";
    if (colon != nullptr) {
      *colon = '\0';
      value = colon + 1;
      while (*value == ' ' || *value == '\t') ++value;
    }
    // "HTTP_" and at most 250 bytes of the name.
    char name[256];
    const size_t namelen = strnlen(line, 250);
    memcpy(name, "HTTP_", 5);
    memcpy(name + 5, line, namelen);
    name[5 + namelen] = '\0';
    for (char *q = name + 5; *q != '\0'; ++q) {
      *q = static_cast<char>(toupper(static_cast<unsigned char>(*q)));
      if (*q == '-') *q = '_';
    }
    wwwlhpe_HostPutEnv(host, name, value);
  }
  host->headersread = 1;
  wwwlsup_SetUserPassword(host);
  return 1;
}

// A body is taken only with a Content-Length that is a plain decimal number
// within the configured maximum; anything else is answered before a byte of
// the body is read or a buffer for it made. 1: go on; 0: answered (400 or 413).
extern "C" int wwwlcbl_CheckBodyLength(ZhvContext *host) {
  const char *text = wwwlGetEnv(host, "CONTENT_LENGTH");
  if (text == nullptr) return 1;
  const char *p = text;
  while (*p == ' ') ++p;
  bool digits = *p != '\0';
  int64_t value = 0;
  for (; *p != '\0' && *p != ' '; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) {
      digits = false;
      break;
    }
    if (value > (INT64_MAX - 9) / 10) {
      value = INT64_MAX;
      continue;
    }
    value = value * 10 + (*p - '0');
  }
  while (*p == ' ') ++p;
  if (!digits || *p != '\0') {
    refuse(host, 400, "Bad Request", "Bad Content-Length");
    return 0;
  }
  const wwwlcfg *cfg = host->lctx != nullptr ? wwwlgcf_Config(host->lctx) : nullptr;
  int64_t max = cfg != nullptr ? cfg->maxbody : 0;
  if (max > 0 && value > max) {
    char page[512];
    snprintf(page, sizeof page,
             "<h1>Request Entity Too Large</h1><p>The request body of %lld bytes is larger than "
             "this server takes: at most %lld bytes (the listener's MaxBodySize).</p>",
             static_cast<long long>(value), static_cast<long long>(max));
    refuse(host, 413, "Request Entity Too Large", page);
    return 0;
  }
  return 1;
}

extern "C" int wwwlb64_Decode(const char *text, char *out, size_t size) {
  // Characters outside the alphabet (padding included) count as zero bits.
  size_t n = 0;
  out[0] = '\0';
  while (*text != '\0') {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      uint32_t v = 0;
      char c = *text;
      if (c != '\0') ++text;
      if (c >= 'A' && c <= 'Z') v = static_cast<uint32_t>(c - 'A');
      else if (c >= 'a' && c <= 'z') v = static_cast<uint32_t>(c - 'a' + 26);
      else if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0' + 52);
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      bits = (bits << 6) | v;
    }
    for (int shift = 16; shift >= 0; shift -= 8) {
      char byte = static_cast<char>((bits >> shift) & 0xff);
      if (byte != '\0' && n + 1 < size) {
        out[n++] = byte;
        out[n] = '\0';
      }
    }
  }
  return static_cast<int>(n);
}

extern "C" void wwwlsup_SetUserPassword(ZhvContext *host) {
  if (host->user != nullptr) return;
  const char *auth = wwwlGetEnv(host, "HTTP_AUTHORIZATION");
  if (auth == nullptr) return;
  char copy[1772];
  snprintf(copy, sizeof copy, "%s", auth);
  char *p = copy;
  while (*p == ' ') ++p;
  p += strcspn(p, " ");  // the scheme
  while (*p == ' ') ++p;
  if (*p == '\0') return;
  char decoded[50];
  wwwlb64_Decode(p, decoded, sizeof decoded);
  char *colon = strchr(decoded, ':');
  if (colon == nullptr) {
    host->user = wwwlsd_StrDup(decoded);
    return;
  }
  *colon = '\0';
  char *pw = colon + 1;
  pw[strcspn(pw, "\n")] = '\0';
  // Both or neither: a user without the password given with it (or the
  // reverse) would log on as someone the client did not name.
  host->user = wwwlsd_StrDup(decoded);
  host->password = host->user != nullptr ? wwwlsd_StrDup(pw) : nullptr;
  if (host->password == nullptr) {
    free(host->user);
    host->user = nullptr;
  }
}

extern "C" int wwwlrp_RequestPath(ZhvContext *host, char *buf, size_t size) {
  const char *script = wwwlGetEnv(host, "SCRIPT_NAME");
  const char *pinfo = wwwlGetEnv(host, "PATH_INFO");
  if (script == nullptr || pinfo == nullptr) {
    const char *texts[] = {"Content-type: text/html\r\n\r\n", "Environment variable SCRIPT_NAME/PATH_INFO ",
                           "not set and it must be", "<br>"};
    for (const char *t : texts) wwwlcw_ClientWrite(host, t, static_cast<int32_t>(strlen(t)));
    return 0;
  }
  if (*script != '\0') {
    snprintf(buf, size, "/%s%s", script + 1, pinfo);
  } else if (size > 0) {
    // As snprintf would write it, cut to the buffer.
    const size_t n = strnlen(pinfo, size - 1);
    memcpy(buf, pinfo, n);
    buf[n] = '\0';
  }
  return 1;
}

extern "C" int wwwlihp_IsHomePage(ZhvContext *host) {
  char path[WWWL_LINE];
  if (!wwwlrp_RequestPath(host, path, sizeof path)) return 0;
  const char *home = host->lctx != nullptr ? wwwlgcf_Config(host->lctx)->homepage : nullptr;
  if (strcmp(path, "/") != 0 || home == nullptr || *home == '\0' || strcmp(home, "/") == 0)
    return 0;
  wwwlrhr_ReturnHTTPRedirect(host, home, 1);
  return 1;
}

extern "C" char *wwwlgpt_GetPathTranslated(ZhvContext *host) {
  char path[WWWL_LINE];
  if (!wwwlrp_RequestPath(host, path, sizeof path)) return nullptr;
  // A decoded NUL or control character has no business in a file name (a
  // NUL would cut it short): such a path is no file's, and the dispatcher
  // refuses it.
  if (wwwudcc_DecodeURLCheckControls(path)) return nullptr;
  return wwwlcpt_PathTranslated(wwwlgcf_Config(host->lctx), path);
}

extern "C" int wwwlgdi_GetDadIndex(ZhvContext *host, const wwwcfgstate *cfg, wwwureq *req,
                                   char **target) {
  *req = wwwureq{};
  req->dadindex = -1;
  *target = nullptr;
  const char *script = wwwlGetEnv(host, "SCRIPT_NAME");
  const char *pinfo = wwwlGetEnv(host, "PATH_INFO");
  if (script == nullptr || pinfo == nullptr || cfg == nullptr) return 0;
  // The administration directory only matters where an administration path
  // is set.
  char *admindir = cfg->adminPath != nullptr ? wwwagad_GetAdminDir() : nullptr;
  char out[WWWL_LINE];
  wwwurr_ResolveRequest(cfg, script, pinfo, admindir, out, sizeof out, req);
  free(admindir);
  if (req->found && req->redirect) *target = wwwlsd_StrDup(out);
  return req->found;
}

extern "C" void wwwlrbp_RefuseBadPath(ZhvContext *host) {
  refuse(host, 400, "Bad Request",
         "<h1>Bad Request</h1><p>The request's path holds a control character (after its "
         "%-escapes are decoded), which no page, procedure or file name holds.</p>");
}

extern "C" int wwwlgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries,
                                        int32_t *count) {
  if (host->parsed) {
    *entries = host->args;
    *count = host->nargs;
    return host->argsnul ? WWWB_ARGS_NUL : 0;
  }
  *count = 0;
  const char *method = wwwlGetEnv(host, "REQUEST_METHOD");
  if (method == nullptr) return 1;
  std::string text;
  bool post = false;
  if (method[0] == 'G' || method[0] == 'H') {
    wwwllm_LogMessage(host, method[0] == 'G' ? "GET\n" : "HEAD\n", -1);
    const char *q = wwwlGetEnv(host, "QUERY_STRING");
    if (q == nullptr) return 1;
    text = q;
  } else if (strncmp(method, "POST", 4) == 0) {
    wwwllm_LogMessage(host, "POST\n", -1);
    const char *cl = wwwlGetEnv(host, "CONTENT_LENGTH");
    if (cl == nullptr) return 1;
    // The dispatcher refused lengths that are malformed or above the maximum.
    long long length = strtoll(cl, nullptr, 10);
    if (length < 0) return 1;
    char *body = static_cast<char *>(malloc(static_cast<size_t>(length) + 5));
    if (body == nullptr) return 1;
    if (length > 0 && !swwwlsr_SRead(host, body, 1, static_cast<int32_t>(length))) {
      free(body);
      return 1;
    }
    text.assign(body, static_cast<size_t>(length));
    free(body);
    post = true;
  } else {
    return 1;
  }
  wwwllh_LogHeaders(host);
  if (text.empty()) {
    host->parsed = 1;
    *entries = nullptr;
    return 0;
  }
  // A form body can carry passwords: only its size goes to the log.
  if (post) {
    log_text(host, -1, "[" + std::to_string(text.size()) + " bytes of form data]\n");
    log_text(host, 4, "[form_data] (" + std::to_string(text.size()) + " bytes)\n");
  } else {
    log_text(host, -1, text + "\n");
  }
  size_t n = 1;
  for (char c : text) n += c == '&';
  NameValueEntry *array = static_cast<NameValueEntry *>(calloc(n + 1, sizeof(NameValueEntry)));
  if (array == nullptr) return 1;
  int32_t stored = 0;
  int nul = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    size_t eq = piece.find('=');
    if (eq != std::string::npos) {
      array[stored].name = wwwlsd_StrDup(piece.substr(0, eq).c_str());
      array[stored].value = array[stored].name != nullptr ? wwwlsd_StrDup(piece.substr(eq + 1).c_str()) : nullptr;
      if (array[stored].value == nullptr) {
        // Out of memory: no arguments rather than some of them.
        for (int32_t i = 0; i <= stored; ++i) {
          free(array[i].name);
          free(array[i].value);
        }
        free(array);
        return 1;
      }
      nul |= wwwudcn_DecodeURLCheckNul(array[stored].name);
      nul |= wwwudcn_DecodeURLCheckNul(array[stored].value);
      ++stored;
    }
    start = end + 1;
  }
  host->args = array;
  host->nargs = stored;
  host->parsed = 1;
  host->argsnul = nul;
  *entries = array;
  *count = stored;
  return nul ? WWWB_ARGS_NUL : 0;
}

namespace {

// The methods served for a static file and for a page.
const char kFileMethods[] = "GET, HEAD";
const char kPageMethods[] = "GET, HEAD, POST";

bool is_head(const ZhvContext *host) { return host->method != nullptr && strcmp(host->method, "HEAD") == 0; }

// Writes the bytes of a response after its status line: all of them, except
// that a HEAD request gets nothing past the empty line that ends the head.
int write_response(ZhvContext *host, const char *b, int32_t length) {
  int32_t send = length;
  if (host->headend < 3) {
    for (int32_t i = 0; i < length; ++i) {
      char c = b[i];
      int32_t &s = host->headend;
      if (c == '\n')
        s = s == 1 || s == 2 ? 3 : 1;
      else if (c == '\r' && s == 1)
        s = 2;
      else
        s = 0;
      if (s == 3) {
        if (is_head(host)) send = i + 1;
        break;
      }
    }
  } else if (is_head(host)) {
    send = 0;
  }
  if (send == 0) return length;
  return swwwlsw_SWrite(host, b, 1, send) ? length : 0;
}

}  // namespace

extern "C" int wwwlcm_CheckMethod(ZhvContext *host) {
  const char *m = host->method != nullptr ? host->method : "";
  bool file = host->translated != nullptr;
  if (strcmp(m, "GET") == 0 || strcmp(m, "HEAD") == 0 || (!file && strcmp(m, "POST") == 0)) return 1;
  std::string allow = std::string("Allow: ") + (file ? kFileMethods : kPageMethods) + "\r\n";
  wwwbrhe_ReturnHTTPError(host, 405, "Method Not Allowed", 0);
  std::string text = allow + "Content-Type: text/html\r\n\r\n<html><body>Method not allowed</body></html>\n";
  wwwlcw_ClientWrite(host, text.data(), static_cast<int32_t>(text.size()));
  host->status = 405;
  return 0;
}

extern "C" int wwwlcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length) {
  if (length <= 0) return 0;
  const char *b = static_cast<const char *>(bytes);
  if (host->headstarted) return write_response(host, b, length);
  host->headstarted = 1;
  char date[128], dateline[250];
  swwwlgd_GetDate(host, date, sizeof date);
  snprintf(dateline, sizeof dateline, "Date: %s\r\n", date);
  std::string head;
  bool send_bytes = true;
  if (length >= 9 && strncasecmp(b, "Location:", 9) == 0) {
    host->status = 302;
    head = std::string("HTTP/1.0 302 Found\r\nServer: pagegate/2.0\r\n") + dateline;
  } else if (length >= 6 && strncasecmp(b, "Status", 6) == 0) {
    std::string rest = length > 7 ? std::string(b + 7, static_cast<size_t>(length - 7)) : "";
    host->status = atoi(rest.c_str());
    // A status written without its phrase ("Status: 404") gets the
    // standard one: the status line always carries one.
    const size_t code = rest.find_first_not_of(' ');
    const size_t after = code == std::string::npos ? std::string::npos : rest.find(' ', code);
    if (after == std::string::npos || rest.find_first_not_of(' ', after) == std::string::npos) {
      rest.erase(after == std::string::npos ? rest.size() : after);
      rest = rest + " " + wwwbrp_ReasonPhrase(host->status);
    }
    head = "HTTP/1.0" + rest + "\r\nServer: pagegate/2.0\r\n" + dateline;
    send_bytes = false;
  } else {
    host->status = 200;
    // Built in place: each sum of texts made a string of its own.
    head.reserve(128);
    head += "HTTP/1.0 200 OK\r\n";
    head += dateline;
    head += "Allow: ";
    head += host->translated != nullptr ? kFileMethods : kPageMethods;
    head += "\r\nServer: pagegate/2.0\r\n";
  }
  if (!host->versionless) {
    if (!swwwlsw_SWrite(host, head.data(), 1, static_cast<int32_t>(head.size()))) return 0;
    if (!send_bytes) return length;
  } else if (!send_bytes) {
    return length;
  }
  return write_response(host, b, length);
}

extern "C" int wwwlrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t close) {
  const char *name = wwwlGetEnv(host, "SERVER_NAME");
  const char *port = wwwlGetEnv(host, "SERVER_PORT");
  char text[WWWL_LINE];
  if (port != nullptr && *port != '\0' && strcmp(port, "80") != 0)
    snprintf(text, sizeof text, "Location: http://%s:%s%s\r\n\r\n", name ? name : "", port, path);
  else
    snprintf(text, sizeof text, "Location: http://%s%s\r\n\r\n", name ? name : "", path);
  int rc = wwwlcw_ClientWrite(host, text, static_cast<int32_t>(strlen(text)));
  if (close) swwwlsc_SClose(host);
  host->redirected = 1;
  return rc;
}
