// The calls the stand-in broker exports to its cartridges. The host context
// is the broker's Request.
#include <stdio.h>
#include <string.h>

#include <string>

#include "broker/request.h"
#include "gateway/cartridge/broker_calls.h"

namespace {

// Answers a cartridge's callbacks out of the one Request passed as the host pointer. Writes
// collect in its status and out strings until the closed flag is set, reads advance a cursor
// through its body, and environment and form lookups return pointers into storage the Request
// owns. The cast is unchecked, so host must really point to a broker::Request.
broker::Request *req(void *host) { return static_cast<broker::Request *>(host); }

const char *mime_of(const char *extension) {
  static const struct {
    const char *ext, *type;
  } types[] = {{"html", "text/html"}, {"htm", "text/html"}, {"txt", "text/plain"},
               {"gif", "image/gif"},  {"jpg", "image/jpeg"}, {"css", "text/css"}};
  if (extension != nullptr) {
    for (const auto &t : types) {
      if (strcasecmp(extension, t.ext) == 0) return t.type;
    }
  }
  return "text/html";
}

}  // namespace

extern "C" {

int ZHVClientWrite(void *host, const void *bytes, int32_t length) {
  broker::Request *r = req(host);
  if (length <= 0) return 0;
  if (r->closed) return 0;
  std::string text(static_cast<const char *>(bytes), static_cast<size_t>(length));
  // Only the very first output can become the status, and that whole write is taken. Once either
  // string holds text, a later "Status: " is ordinary output.
  if (r->out.empty() && r->status.empty() && text.compare(0, 8, "Status: ") == 0)
    r->status = text;
  else
    r->out += text;
  return length;
}

int ZHVClientRead(void *host, void *buffer, int32_t size) {
  broker::Request *r = req(host);
  if (size <= 0 || r->body_read >= r->body.size()) return 0;
  // Successive reads continue where the last stopped: a 25-byte body read with size 10 yields 10,
  // 10, 5, then 0.
  size_t n = std::min(static_cast<size_t>(size), r->body.size() - r->body_read);
  memcpy(buffer, r->body.data() + r->body_read, n);
  r->body_read += n;
  return static_cast<int>(n);
}

const char *ZHVGetEnvironmentVariable(void *host, const char *name) {
  broker::Request *r = req(host);
  auto it = r->env.find(name);
  return it == r->env.end() ? nullptr : it->second.c_str();
}

void ZHVLogMessage(void *host, const char *text, int32_t level) {
  broker::Request *r = req(host);
  FILE *f = r->log_path != nullptr ? fopen(r->log_path, "a") : nullptr;
  // Falls back to stderr both when no log path is set and when the file cannot be opened.
  fprintf(f != nullptr ? f : stderr, "[%d] %s\n", level, text);
  if (f != nullptr) fclose(f);
}

char **ZHVGetEnvironment(void *host) {
  broker::Request *r = req(host);
  r->env_texts.clear();
  r->env_array.clear();
  for (const auto &[name, value] : r->env) r->env_texts.push_back(name + "=" + value);
  // Pointers are taken in a second pass, because growing env_texts could move the strings. They
  // last until the next call rebuilds both vectors.
  for (std::string &t : r->env_texts) r->env_array.push_back(t.data());
  r->env_array.push_back(nullptr);
  return r->env_array.data();
}

const char *ZHVGetUserID(void *host) {
  broker::Request *r = req(host);
  // Null means no credentials came, which differs from an empty user name.
  return r->has_credentials ? r->user.c_str() : nullptr;
}

const char *ZHVGetPassword(void *host) {
  broker::Request *r = req(host);
  return r->has_credentials ? r->password.c_str() : nullptr;
}

int ZHVSetAuthorization(void *host, int32_t, const char *realm, int32_t) {
  req(host)->realm = realm != nullptr ? realm : "";
  return 0;
}

const char *ZHVGetReqMimeType(void *host) {
  const char *path = ZHVGetEnvironmentVariable(host, "PATH_INFO");
  // The last dot counts even inside a directory: "/a.b/c" gives "b/c", which matches no type and
  // falls back to text/html.
  const char *dot = path != nullptr ? strrchr(path, '.') : nullptr;
  return mime_of(dot != nullptr ? dot + 1 : nullptr);
}

const char *ZHVGetMimeType(void *, const char *extension) { return mime_of(extension); }

int ZHVGetParsedContent(void *host, NameValueEntry **entries, int32_t *count) {
  broker::Request *r = req(host);
  *count = 0;
  const std::string &method = r->env["REQUEST_METHOD"];
  r->arg_text = method == "GET" || method == "HEAD" ? r->env["QUERY_STRING"] : r->body;
  r->entries.clear();
  // Split in place: each name and value ends where its '=' or '&' was.
  std::string &text = r->arg_text;
  size_t pos = 0;
  std::vector<std::pair<size_t, size_t>> spans;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    size_t eq = text.find('=', pos);
    // Pieces without '=' are dropped: "a=1&b&c=x%20y" records (0,1) and (6,7), giving a="1" and
    // c="x y".
    if (eq != std::string::npos && eq < amp) spans.push_back({pos, eq});
    pos = amp + 1;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') text[i] = '\0';
  }
  for (const auto &[name, eq] : spans) {
    text[eq] = '\0';
    char *n = text.data() + name;
    char *v = text.data() + eq + 1;
    // Decoding waits until the separators are gone, so an encoded '&' or '=' stays part of its
    // value. The entries point into arg_text and last until the next call replaces it.
    for (char *p : {n, v}) {
      std::string decoded = p;
      broker::url_decode(&decoded);
      memcpy(p, decoded.c_str(), decoded.size() + 1);  // never longer
    }
    r->entries.push_back({n, v});
  }
  *entries = r->entries.data();
  *count = static_cast<int32_t>(r->entries.size());
  // 1 and 2 are the results the cartridge passes on to the core (1 is the
  // core's error); anything else, 0 here, is success.
  return 0;
}

int ZHVReturnHTTPRedirect(void *host, const char *path, int32_t end) {
  broker::Request *r = req(host);
  std::string text = "Location: ";
  // Line breaks become spaces so the path cannot end the Location header early.
  for (const char *p = path != nullptr ? path : ""; *p != '\0'; ++p)
    text += (*p == '\r' || *p == '\n') ? ' ' : *p;
  text += "\r\n\r\n";
  int rc = ZHVClientWrite(host, text.data(), static_cast<int32_t>(text.size()));
  // Set only after the write, which would otherwise be discarded.
  if (end != 0) r->closed = true;
  return rc;
}

int ZHVCloseHTTPHeader(void *host) {
  req(host)->closed = true;
  return 1;
}

}  // extern "C"
