// The stand-in's session over an in-memory link, its server in a thread of
// its own, for the tests of its calls.
#ifndef MORVEX_TESTS_TESTBED_STANDIN_STANDIN_LINK_H
#define MORVEX_TESTS_TESTBED_STANDIN_STANDIN_LINK_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin/standin.h"
#include "standin/standin_cursors.h"
#include "support/temp_dir.h"
#include "ttcpeer/ttcpeer.h"

namespace standinlink {

// The stand-in's session over a link of the given room each way; a
// database file of its own unless told to go without (as a server without
// one answers).
struct LinkServer {
  testsupport::temp_dir dir{"morvex-link"};
  std::string db;
  ttcpeer_link *link;
  standin_switches sw;
  standin_session session;
  ttcpeer *peer = nullptr;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  std::thread thread;

  LinkServer(int level, const std::vector<std::string> &words = {}, bool data = true, uint32_t room = 4096)
      : link(ttcpeer_link_new(room, room)) {
    std::string why, bad;
    EXPECT_TRUE(standin_parse(words, &sw, &bad)) << bad;
    db = dir / "data.db";
    EXPECT_EQ(0, standin_db_create(db, &why)) << why;
    standin_session_init(&session, &sw, standin_seed_users(), "");
    if (data) {
      EXPECT_EQ(0, standin_data_open(&session, db, &why)) << why;
    }
    peer = ttcpeer_new(level, 0, standin_handle, &session);
    ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
    ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));
    ttcpeer_timeout(link, 3000);
    thread = std::thread([this] { ttcpeer_serve(peer); });
    ttcpeer_client_fresh(client.get(), link, 870);
  }
  ~LinkServer() {
    ttcpeer_link_close(link);
    thread.join();
    ttcpeer_client_fini(client.get());
    ttcpeer_release(peer);
    standin_data_close(&session);
    ttcpeer_link_free(link);
  }
  ttcpeer_client *c() { return client.get(); }
};

}  // namespace standinlink

#endif  // MORVEX_TESTS_TESTBED_STANDIN_STANDIN_LINK_H
