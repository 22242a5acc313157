// What the names tests share: a network global context of their own (not
// the process's) with a message context that knows the names facilities,
// an error stack, a log file, a trace file and a parameter table read from
// a file the test writes; and a runner for code that may raise.
#ifndef MORVEX_TESTS_NETWORK_NAMES_FIXTURE_H
#define MORVEX_TESTS_NETWORK_NAMES_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>

#include "network/common/context/global_context.h"
#include "network/common/diag/file_stream.h"
#include "network/common/errors/error_stack.h"
#include "network/common/errors/error_support.h"
#include "network/common/messages/message_context.h"
#include "network/common/params/params.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace namestest {

using ertest::guarded;

// An error-stack entry {facility, number}, for comparing with err().
inline std::pair<int, int> E(int facility, int number) { return {facility, number}; }

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = new testsupport::FileStream(dir_.path().string(), "names.log");
    trc_ = new testsupport::FileStream(dir_.path().string(), "names.trc");
    ASSERT_EQ(0, nleminz(nullptr, &mcx_, nullptr, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(0, nlemfireg(nullptr, mcx_, NNF_FACILITY, "NETWORK", 7, "NNF", 3));
    ASSERT_EQ(0, nlerinit(nullptr, &cx_, mcx_, log_->h));
    gd.nlsgdnpe = &pe_;
    gd.nlsgdnls = log_->h;
    gd.nlsgdnec = mcx_;
    gd.nlsgdnsc = cx_;
  }
  void TearDown() override {
    if (gd.nlsgdpyvt != nullptr) nncidei(&gd);
    nncpsetclock(nullptr);
    if (tab_ != nullptr) nlpatrm(nullptr, &tab_);
    nlerdestroy(nullptr, &cx_);
    nlemdestroy(nullptr, &mcx_);
    delete trc_;
    delete log_;
  }
  // Loads the parameter table from text.
  void params(const std::string &text) {
    std::string path = dir_ / "params.zel";
    testsupport::spit(path, text);
    if (tab_ != nullptr) nlpatrm(nullptr, &tab_);
    gd.nlsgdnpc = nullptr;
    nlfn fn{};
    fn.nlfnsname = path.c_str();
    fn.nlfnssize = static_cast<uint32_t>(path.size());
    nlepe pe{};
    EXPECT_EQ(0, nlpains(&pe, &tab_, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr)) << text;
    gd.nlsgdnpc = tab_;
  }
  // The names client context, made from the current parameters.
  nncpctx *client() {
    nncpctx *ctx = nullptr;
    EXPECT_EQ(0, nncpcin_maybe_init(&gd, &ctx, 0));
    return ctx;
  }
  // The n-th entry of the error stack from the top: {facility, number}.
  std::pair<int, int> err(int n = 1) const { return {nlergmfi(cx_, n), nlergoc(cx_, n)}; }
  int depth() const { return cx_->nlercxcd; }
  void clear_errors() {
    cx_->nlercxcd = 0;
    cx_->nlercxsl = 0;
  }
  // The first parameter of the top entry, as text.
  std::string arg1() {
    nlerinf inf{};
    if (nlergmco(cx_, 1, &inf) != 0 || inf.narg_nlerinf < 1) return "";
    return std::string(inf.args_nlerinf[0], inf.argl_nlerinf[0]);
  }
  std::string log_text() const { return testsupport::slurp(log_->path()); }
  std::string trace_text() {
    nlepe pe{};
    nldsflush(&pe, trc_->h);
    return testsupport::slurp(trc_->path());
  }

  testsupport::temp_dir dir_;
  testsupport::FileStream *log_ = nullptr;
  testsupport::FileStream *trc_ = nullptr;
  nlemcx *mcx_ = nullptr;
  nlercx *cx_ = nullptr;
  nlpatab *tab_ = nullptr;
  nlepe pe_{};
  nlstdgd gd{};
};

}  // namespace namestest

#endif  // MORVEX_TESTS_NETWORK_NAMES_FIXTURE_H
