// frontsim: a front end for the gateway core's tests. It defines the sixteen
// client-binding operations over a scripted request (CGI variables, parsed
// arguments, Basic credentials, a body) and records everything the core
// sends back: each write, the log messages, the realm, redirects. It can
// also play a client that goes away (writes fail) or a closed connection.
#ifndef MORVEX_TESTBED_FRONTSIM_H
#define MORVEX_TESTBED_FRONTSIM_H

#include <stdint.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/client_binding.h"
#include "gateway/gateway_context.h"

// The front end's host context. It begins, like every front end's, with the
// gateway context and the front-end flag.
struct ZhvContext {
  wwwctx *gateway = nullptr;
  int32_t frontend = 2;
  wwwxentry entry{};

  // The request.
  std::map<std::string, std::string> env;                 // CGI variables
  std::vector<std::pair<std::string, std::string>> args;  // parsed arguments
  std::optional<std::string> user, password;              // Basic credentials
  std::string body;                                       // request body
  size_t body_read = 0;

  // What the core sent.
  std::vector<std::string> writes;
  std::vector<std::pair<int32_t, std::string>> log;
  std::string realm;
  int32_t scheme = 0;
  std::vector<std::string> redirects;
  bool closed = false;
  int settings_changed = 0;

  // Faults: writes fail once this many bytes were written (-1: never); the
  // client's connection is gone (ConnectionOpen answers 0).
  long fail_writes_after = -1;
  bool connection_lost = false;

  // Storage behind what the binding hands out.
  std::deque<std::string> arg_texts;
  std::vector<NameValueEntry> entries;
  std::vector<std::string> env_texts;
  std::vector<char *> env_array;

  // Sets the variables of a request for script and path (with the server
  // variables every request carries).
  void request(const std::string &script, const std::string &path_info,
               const std::string &query = "");
  // Everything written, in order, as one text.
  std::string output() const;
  // The status of the response: the first write when it is "Status: ...",
  // else empty.
  std::string status() const;
  // All log texts at level, joined.
  std::string log_at(int32_t level) const;
  // All log texts, joined.
  std::string all_log() const;
};

namespace frontsim {

// What a front end does for one request: Auth, then Exec when authorized and
// the client is still connected, then Shut. With dbctx the request context is
// a copy of templ with that database context, the way the listener makes
// it; without, templ itself serves the request and Shut frees it, the CGI
// way. Returns the authorized flag.
int32_t serve(ZhvContext *host, wwwctx *templ, wwwdbctx *dbctx);
// Init through the callback record; the template context, or null.
wwwctx *init(ZhvContext *host);

}  // namespace frontsim

#endif  // MORVEX_TESTBED_FRONTSIM_H
