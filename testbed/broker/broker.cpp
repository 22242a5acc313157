// broker: a small stand-in web request broker. It loads a cartridge (a
// shared object exporting wwwre_Entry), fills its callback record through
// that entry, calls Init once, and then serves HTTP/1.0 requests on a
// loopback port, one at a time: Auth, Exec when authorized, Shut. The
// cartridge reaches the request through the ZHV calls this program exports.
//
//   broker CARTRIDGE [--port N] [--requests N] [--mount /PREFIX] [--log FILE]
//
// It prints "port N" on standard output once it listens (N = the port it
// got, so a test can ask for port 0) and exits after --requests requests,
// or when a request line is "QUIT".
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "broker/request.h"
#include "gateway/cartridge/broker_calls.h"

namespace {

struct Options {
  const char *cartridge = nullptr;
  int port = 0;
  long requests = -1;
  std::string mount = "/pls";
  const char *log = nullptr;
};

bool parse_options(int argc, char **argv, Options *opt) {
  if (argc < 2) return false;
  opt->cartridge = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--port")
      opt->port = atoi(argv[i + 1]);
    else if (name == "--requests")
      opt->requests = atol(argv[i + 1]);
    else if (name == "--mount")
      opt->mount = argv[i + 1];
    else if (name == "--log")
      opt->log = argv[i + 1];
    else
      return false;
  }
  return true;
}

int listen_loopback(int port, int *bound) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parse_options(argc, argv, &opt)) {
    fprintf(stderr, "usage: broker CARTRIDGE [--port N] [--requests N] [--mount /PREFIX] [--log FILE]\n");
    return 2;
  }
  void *lib = dlopen(opt.cartridge, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    fprintf(stderr, "broker: cannot load %s: %s\n", opt.cartridge, dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<wwwre_entry_fn>(dlsym(lib, "wwwre_Entry"));
  if (entry == nullptr) {
    fprintf(stderr, "broker: %s has no wwwre_Entry\n", opt.cartridge);
    return 1;
  }
  wwwrentry record{};
  entry(&record);
  if (record.init == nullptr || record.exec == nullptr || record.shut == nullptr ||
      record.auth == nullptr) {
    fprintf(stderr, "broker: the cartridge left a slot empty\n");
    return 1;
  }

  int port = 0;
  int server = listen_loopback(opt.port, &port);
  if (server < 0) {
    perror("broker: listen");
    return 1;
  }

  // Init once, with a host context of its own; the cartridge's context is
  // then used for every request (and Shut is called after each).
  broker::Request init_request;
  init_request.log_path = opt.log;
  void *cartridge_ctx = nullptr;
  record.init(&init_request, &cartridge_ctx);

  printf("port %d\n", port);
  fflush(stdout);

  for (long served = 0; opt.requests < 0 || served < opt.requests; ++served) {
    int client = accept(server, nullptr, nullptr);
    if (client < 0) continue;
    timeval tv{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    broker::Request request;
    request.log_path = opt.log;
    request.server_port = port;
    bool quit = false;
    if (broker::read_request(client, opt.mount, &request, &quit)) {
      int32_t authorized = 0;
      record.auth(&request, cartridge_ctx, &authorized);
      if (authorized == 1) record.exec(&request, cartridge_ctx);
      record.shut(&request, cartridge_ctx);
      broker::send_response(client, request);
    } else if (!quit) {
      broker::send_error(client, 400, "Bad Request");
    }
    close(client);
    if (quit) break;
  }
  close(server);
  return 0;
}
