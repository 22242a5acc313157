// One request of the stand-in broker: what it read from the client, the CGI
// variables it made of that, and the response the cartridge wrote. It is
// the host context that the cartridge passes back in every ZHV call.
#ifndef MORVEX_TESTBED_BROKER_REQUEST_H
#define MORVEX_TESTBED_BROKER_REQUEST_H

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gateway/client_binding.h"

namespace broker {

struct Request {
  const char *log_path = nullptr;  // log file, or null for standard error
  int server_port = 0;
  std::map<std::string, std::string> env;  // CGI variables
  std::string body;
  size_t body_read = 0;
  std::string user, password;
  bool has_credentials = false;
  // The response as the cartridge wrote it (CGI output), and its end.
  std::string status;  // the first write when it was a status
  std::string out;
  bool closed = false;
  std::string realm;
  // Storage behind what the calls hand out.
  std::vector<std::string> env_texts;
  std::vector<char *> env_array;
  std::string arg_text;
  std::vector<NameValueEntry> entries;
};

// Reads one request from the socket and fills the request's variables;
// requests under mount get SCRIPT_NAME mount and the rest as PATH_INFO.
// false on a malformed or oversized request; quit is set on "QUIT".
bool read_request(int fd, const std::string &mount, Request *request, bool *quit);
// Turns the CGI output into an HTTP/1.0 response and sends it.
void send_response(int fd, const Request &request);
void send_error(int fd, int status, const char *reason);
// Decodes %XX and '+' in place.
void url_decode(std::string *text);

}  // namespace broker

#endif  // MORVEX_TESTBED_BROKER_REQUEST_H
