// Shared setting of the gateway core's tests: an administration directory
// with a gateway configuration file and the error pages (each page file holds
// "<page NAME>"), GQ_GATEWAY_CFG naming it, and a simulated database attached
// behind the cursor interface, with a user and a few procedures.
#ifndef MORVEX_TESTS_GATEWAY_FIXTURE_H
#define MORVEX_TESTS_GATEWAY_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "cursorsim/cursorsim.h"
#include "dbsim/dbsim.h"
#include "frontsim/frontsim.h"
#include "gateway/gateway_context.h"

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the gateway configuration file.
  void write_config(const std::string &text) const;
  // Writes a file of the administration directory.
  void write_file(const std::string &name, const std::string &text) const;
  std::string read_file(const std::string &name) const;
  std::string path(const std::string &name) const { return dir_ + "/admin/" + name; }

  // A context like Init's with the configuration read, without a request.
  wwwctx *make_context(ZhvContext *host);

  // The first column of a query's rows on the test database, as text.
  std::vector<std::string> column(const std::string &query) const {
    std::vector<std::string> out;
    for (const auto &row : db_->rows(query)) out.push_back(row.empty() ? "" : row[0]);
    return out;
  }
  // The statement texts the database ran, in order (its log).
  std::vector<std::string> executed() const {
    return column("SELECT text FROM dbsim_statements ORDER BY seq");
  }

  std::string dir_;
  std::unique_ptr<dbsim::Database> db_;
};

// A front end's template (Init's, over the configuration written) with the
// database context its requests use; both are released after the test.
class ServedGatewayTest : public GatewayTest {
 protected:
  void TearDown() override {
    if (db_ctx_.loggedon) {
      oclose(&db_ctx_.cda);
      ologof(&db_ctx_.lda);
    }
    wwwxfc_FreeContext(templ_);
    GatewayTest::TearDown();
  }
  // Reads the configuration anew into the template, as a restarted front
  // end would.
  void reinit() {
    wwwxfc_FreeContext(templ_);
    ZhvContext init_host;
    templ_ = frontsim::init(&init_host);
    ASSERT_NE(templ_, nullptr);
  }

  wwwctx *templ_ = nullptr;
  wwwdbctx db_ctx_{};
};

// The same with a request context like Init's (the configuration config()
// read) on a scripted host, for tests of the core's parts.
class GatewayContextTest : public GatewayTest {
 protected:
  virtual const char *config() const;
  void SetUp() override {
    GatewayTest::SetUp();
    write_config(config());
    ctx_ = make_context(&host_);
  }
  void TearDown() override {
    wwwxfc_FreeContext(ctx_);
    GatewayTest::TearDown();
  }
  ZhvContext host_;
  wwwctx *ctx_ = nullptr;
};

// The standard configuration of these tests: DAD "sales" with its own
// credentials, DAD "web" with request credentials (name prefix "WEB_"), DAD
// "kept" that keeps its connection.
extern const char kStandardConfig[];

// Runs `body` with the recovery point of ctx armed, as an entry point does;
// true when a fatal error jumped back to it.
template <typename Body>
bool fatal_in(wwwctx *ctx, Body body) {
  ctx->armed = 1;
  if (sigsetjmp(ctx->jmp, 1) != 0) {
    ctx->armed = 0;
    return true;
  }
  body();
  ctx->armed = 0;
  return false;
}

#endif  // MORVEX_TESTS_GATEWAY_FIXTURE_H
