// Reading a request and writing its response for the stand-in broker.
#include "broker/request.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace broker {

namespace {

// A request is read from a socket into CGI variables, credentials and a body, and what the
// cartridge wrote is sent back behind an HTTP/1.0 status line. read_request gathers bytes up to
// the blank line, splits the request line, turns the headers into variables and then reads the
// rest of the body. send_response and send_error both write through send_all. The two limits bound
// what a client can make the broker hold in memory.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;

// send may take only part of the data, so the loop goes on from the count already sent.
// MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE.
bool send_all(int fd, const std::string &data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Returns -1 for a character that is no hex digit, which url_decode uses to leave a broken escape
// alone.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each character adds six bits, and a byte leaves as soon as eight are there. For "TW" the values
// 19 and 22 give 19 * 64 + 22 = 1238 in 12 bits; shifted right by 4 that is 77, "M". Padding or
// any other foreign character ends the decoding.
std::string base64_decode(const std::string &in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : in) {
    size_t v = chars.find(c);
    if (v == std::string::npos) break;
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

// "%41" becomes 4 * 16 + 1 = 65, "A", while a cut-off "%4" is copied as it stands.
void url_decode(std::string *text) {
  std::string out;
  for (size_t i = 0; i < text->size(); ++i) {
    char c = (*text)[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text->size() + 0 && hex((*text)[i + 1]) >= 0 &&
               hex((*text)[i + 2]) >= 0) {
      out += static_cast<char>(hex((*text)[i + 1]) * 16 + hex((*text)[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  *text = out;
}

bool read_request(int fd, const std::string &mount, Request *request, bool *quit) {
  std::string data;
  char buf[4096];
  size_t head_end;
  // The search runs again over all data after each receive, so a terminator split between two
  // receives is found.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.compare(0, 4, "QUIT") == 0) {
      *quit = true;
      return false;
    }
    // The limit is tested before each receive, so data can pass it by at most one buffer.
    if (data.size() > kMaxHead) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  // A receive may already have brought the start of the body, which must not be lost.
  std::string rest = data.substr(head_end + 4);

  size_t eol = head.find("\r\n");
  std::string line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
  // A request line needs three parts, so one without a protocol is refused.
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string query;
  size_t q = target.find('?');
  if (q != std::string::npos) {
    query = target.substr(q + 1);
    target.resize(q);
  }

  auto &env = request->env;
  env["REQUEST_METHOD"] = method;
  env["SERVER_PROTOCOL"] = line.substr(sp2 + 1);
  env["SERVER_SOFTWARE"] = "broker/1.0";
  env["SERVER_NAME"] = "127.0.0.1";
  env["SERVER_PORT"] = std::to_string(request->server_port);
  env["REMOTE_ADDR"] = "127.0.0.1";
  env["GATEWAY_INTERFACE"] = "CGI/1.1";
  // A target without "?" leaves the variable unset, while a bare "?" sets it to the empty string.
  if (q != std::string::npos) env["QUERY_STRING"] = query;
  // With the mount "/app", the target "/app/hello" gives SCRIPT_NAME "/app" and PATH_INFO
  // "/hello".
  if (target.compare(0, mount.size(), mount) == 0) {
    env["SCRIPT_NAME"] = mount;
    env["PATH_INFO"] = target.substr(mount.size());
  } else {
    env["SCRIPT_NAME"] = "";
    env["PATH_INFO"] = target;
  }
  if (env["PATH_INFO"].empty()) env["PATH_INFO"] = "/";

  size_t length = 0;
  // Without any header there is no line end in head, and the loop below is skipped.
  size_t pos = eol == std::string::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string header = head.substr(pos, next - pos);
    pos = next + 2;
    size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = header.substr(0, colon);
    std::string value = trim(header.substr(colon + 1));
    std::string var;
    // "User-Agent" becomes USER_AGENT and is stored as HTTP_USER_AGENT. The two content headers go
    // without the prefix, as CGI names them.
    for (char c : name) var += c == '-' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (var == "CONTENT_LENGTH") {
      length = strtoul(value.c_str(), nullptr, 10);
      env["CONTENT_LENGTH"] = value;
    } else if (var == "CONTENT_TYPE") {
      env["CONTENT_TYPE"] = value;
    } else {
      env["HTTP_" + var] = value;
    }
    if (var == "AUTHORIZATION" && value.compare(0, 6, "Basic ") == 0) {
      std::string decoded = base64_decode(trim(value.substr(6)));
      // The first colon separates the two, so a password may itself contain colons. Without a
      // colon the whole text is the user.
      size_t c = decoded.find(':');
      request->user = decoded.substr(0, c);
      request->password = c == std::string::npos ? "" : decoded.substr(c + 1);
      request->has_credentials = true;
      env["REMOTE_USER"] = request->user;
    }
  }
  if (length > kMaxBody) return false;
  // If the client stops sending early, the request goes on with the shorter body.
  while (rest.size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, static_cast<size_t>(n));
  }
  request->body = rest.substr(0, length);
  return true;
}

void send_response(int fd, const Request &request) {
  // The cartridge writes a status alone as its first write ("Status: 401 "
  // or "Status: 404 Not Found", no line end); a page that starts with a
  // Location header is a redirect.
  std::string status = "200 OK";
  if (!request.status.empty()) {
    // The eight characters of "Status: " are cut off, so a status that is set must be at least
    // that long. "Status: 401 " leaves "401", which gets its reason added; "404 Not Found" is kept
    // whole.
    status = trim(request.status.substr(8));
    if (status.size() <= 3) status += status == "401" ? " Unauthorized" : " Error";
  } else if (request.out.compare(0, 9, "Location:") == 0) {
    status = "302 Found";
  }
  // No blank line is added, so request.out has to bring its remaining headers and the blank line
  // itself.
  send_all(fd, "HTTP/1.0 " + status + "\r\nServer: broker/1.0\r\n" + request.out);
}

void send_error(int fd, int status, const char *reason) {
  std::string text = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: text/plain\r\n\r\n" + reason + "\n";
  send_all(fd, text);
}

}  // namespace broker
