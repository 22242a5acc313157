// IPC endpoints for the adapter's tests. Keys carry the test process's id
// and a counter, so tests that ctest runs side by side never share a
// socket file; every test removes what it made.
#ifndef MORVEX_TESTS_NETWORK_TRANSPORT_IPC_FIXTURE_H
#define MORVEX_TESTS_NETWORK_TRANSPORT_IPC_FIXTURE_H

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "network/transport/ipc/ipc_adapter.h"
#include "network/transport/tcp/tcp_fixture.h"

class IpcTest : public TcpTest {
 public:
  void SetUp() override {
    TcpTest::SetUp();
    remove_own_generated();
  }
  void TearDown() override {
    remove_own_generated();
    for (const std::string &key : keys_) unlink(path_of(ntusmaindir, key).c_str());
    TcpTest::TearDown();
  }
  // A key no other test uses.
  std::string key() {
    std::string k = "t" + std::to_string(getpid()) + "_" + std::to_string(keys_.size());
    keys_.push_back(k);
    return k;
  }
  static std::string path_of(const char *dir, const std::string &key) {
    return std::string(dir) + "/s" + key;
  }
  static bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  int open_ipc(int op, const std::string &extra, Endpoint *ep, uint16_t options = 0) {
    ntaddr addr;
    if (bind("(ADDRESS=(PROTOCOL=ipc)" + extra + ")", &addr) != 0) return -2;
    ep->info.ntinfser[1] = options;
    return ntconn(gd, op, &addr, &ep->vec, &ep->cxd, &ep->info, &ep->res);
  }
  int answer_ipc(Endpoint *listener, Endpoint *ep) {
    if (!readable(listener->fd(), POLLIN)) return -3;
    return ntanswer(gd, listener->vec, &listener->cxd, nullptr, &ep->vec, &ep->cxd, &ep->info,
                    &ep->res);
  }
  static std::string key_of(const ntaddr &a) { return a.ntaddu.ntadduipc.ntuskey; }

 private:
  // Socket files "#<this pid>.<n>" can only be left by a process that had
  // this id before and is gone.
  static void remove_own_generated() {
    std::string prefix = "s#" + std::to_string(getpid()) + ".";
    DIR *d = opendir(ntusmaindir);
    if (d == nullptr) return;
    while (struct dirent *e = readdir(d))
      if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        unlink((std::string(ntusmaindir) + "/" + e->d_name).c_str());
    closedir(d);
  }
  std::vector<std::string> keys_;
};

#endif  // MORVEX_TESTS_NETWORK_TRANSPORT_IPC_FIXTURE_H
