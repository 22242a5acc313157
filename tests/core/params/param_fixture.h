// A parameter context over the process meta context, with the messages it
// reports collected, and a scratch directory for parameter files.
#ifndef MORVEX_TESTS_CORE_PARAM_FIXTURE_H
#define MORVEX_TESTS_CORE_PARAM_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/params/param_manager.h"
#include "core/registry/meta_process.h"

// A descriptor with a name, a type, a position and flags; the rest empty.
inline lrmpd named(const char *name, uint8_t type, int16_t pos = -1, uint32_t flags = 0) {
  lrmpd d{};
  d.name_lrmpd = name;
  d.type_lrmpd = type;
  d.pos_lrmpd = pos;
  d.flag_lrmpd = flags;
  return d;
}

class ParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meta_ = lpminit();
    ASSERT_NE(meta_, nullptr);
    meta_->excrec_lslmc = 1;
    char tmpl[] = "/tmp/morvex_params_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ctx_ = lrmini(nullptr, collect, &msgs_, 0, nullptr, nullptr);
    ASSERT_NE(ctx_, nullptr);
    depth_ = lwemged(meta_->comstk_lslmc);
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      // Reported errors never stay on the error stack.
      EXPECT_EQ(lwemged(meta_->comstk_lslmc), depth_);
      EXPECT_EQ(lrmtrm(ctx_), 0);
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    meta_->excrec_lslmc = 0;
    EXPECT_EQ(lpmterm(meta_), 0);
  }

  static void collect(void *mctx, const char *text) {
    static_cast<std::vector<std::string> *>(mctx)->push_back(text);
  }

  // Writes a file in the scratch directory; its path.
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string last() const { return msgs_.empty() ? "" : msgs_.back(); }

  int32_t giv(const char *name, int32_t *v, uint32_t index = 0, const char *qual = nullptr) {
    return lrmgiv(ctx_, qual, nullptr, 0, name, index, v);
  }
  std::string gsv(const char *name, uint32_t index = 0, const char *qual = nullptr) {
    const char *t = nullptr;
    size_t n = 0;
    return lrmgsp(ctx_, qual, nullptr, 0, name, index, &t, &n) == 0 ? std::string(t, n) : "<none>";
  }
  int32_t origin(const char *name, std::string *src = nullptr, uint32_t index = 0) {
    int32_t o = -1;
    char buf[4096] = {};
    if (lrmgps(ctx_, nullptr, nullptr, 0, name, index, &o, buf, sizeof buf) != 0) return -1;
    if (src != nullptr) *src = buf;
    return o;
  }

  lslmc *meta_ = nullptr;
  lrmctx *ctx_ = nullptr;
  std::vector<std::string> msgs_;
  std::string dir_;
  uint32_t depth_ = 0;
};

#endif  // MORVEX_TESTS_CORE_PARAM_FIXTURE_H
