// A file manager reached the way callers reach it: through the operation
// table of the meta context that lpminit gives, with errors recorded; a
// scratch directory for files; and readers of the name and path objects.
#ifndef MORVEX_TESTS_CORE_FILENAMES_FIXTURE_H
#define MORVEX_TESTS_CORE_FILENAMES_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors/error_stack.h"
#include "core/errors/typed_args.h"
#include "core/filenames/file_names.h"
#include "core/registry/meta_process.h"

class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meta_ = lpminit();
    ASSERT_NE(meta_, nullptr);
    meta_->excrec_lslmc = 1;
    pd_ = meta_->basic_lslmc[LSLMC_SLOT_FIL];
    ctx_ = static_cast<lfictx *>(pd_->ctx_lslpd);
    char tmpl[] = "/tmp/morvex-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
    meta_->excrec_lslmc = 0;
    EXPECT_EQ(lpmterm(meta_), 0);
  }

  // An operation of the table, in its own type.
  template <typename Fn>
  Fn op(lfifuntype slot) {
    return reinterpret_cast<Fn>(pd_->hdr_lslpd.funcs_lslpdh[slot]);
  }
  lfino *mknam(lfipo *path, const char *name, uint32_t ext, uint32_t mkm) {
    return op<lfino *(*)(lfictx *, lfipo *, const char *, uint32_t, uint32_t)>(
        LFIMKNAM)(ctx_, path, name, ext, mkm);
  }
  int32_t fno(lfino *no) {
    return op<int32_t (*)(lfictx *, lfino *)>(LFIFNO)(ctx_, no);
  }
  lfipo *mkpth(lfipo *path, const char *text, uint32_t kind) {
    return op<lfipo *(*)(lfictx *, lfipo *, const char *, uint32_t)>(LFIMKPTH)(
        ctx_, path, text, kind);
  }
  int32_t fpo(lfipo *path) {
    return op<int32_t (*)(lfictx *, lfipo *)>(LFIFPO)(ctx_, path);
  }
  lfipo *mkcache(const char *text, uint32_t kind, uint32_t size) {
    return op<lfipo *(*)(lfictx *, const char *, uint32_t, uint32_t)>(
        LFIMKCACHE)(ctx_, text, kind, size);
  }
  int32_t fcache(lfipo *path) {
    return op<int32_t (*)(lfictx *, lfipo *)>(LFIFCACHE)(ctx_, path);
  }
  // The full name through LFIGFN, or "failed".
  std::string gfn(lfino *no, size_t size = 1024) {
    std::vector<char> buf(size + 1, '#');
    if (op<int32_t (*)(lfictx *, lfino *, char *, size_t)>(LFIGFN)(
            ctx_, no, buf.data(), size) != 0)
      return "failed";
    return buf.data();
  }

  // The directory texts of a path.
  static std::vector<std::string> entries(const lfipo *path) {
    std::vector<std::string> out;
    for (const lfipde *e = path->first_lfipo; e != nullptr; e = e->next_lfipde)
      out.push_back(e->text_lfipde);
    return out;
  }
  // Is the object in the file manager's path or name list?
  bool listed(const lfipo *path) { return inlist(&oprcx()->paths_lfioprctx, &path->lnk_lfipo); }
  bool listed(const lfino *no) { return inlist(&oprcx()->names_lfioprctx, &no->lnk_lfino); }

  // A file (or directory) below the scratch directory.
  std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
  void touch(const std::string &rel) { std::ofstream(path(rel)) << "x"; }
  void mkdir(const std::string &rel) { std::filesystem::create_directories(path(rel)); }

  // The error stack.
  lwemictx *stk() { return meta_->comstk_lslmc; }
  uint32_t depth() { return lwemged(stk()); }
  int32_t errnum(uint32_t n = 1) { return lwemgec(stk(), n); }
  int32_t icode(uint32_t n = 1) { return lwemgia(stk(), n); }
  std::string text(uint32_t n, uint32_t k) {
    void *val = nullptr;
    if (lwemgnp(stk(), n, k, &val) != lwsfttxp || val == nullptr) return "?";
    return *static_cast<const char *const *>(val);
  }
  int marks() {
    int m = 0;
    for (uint32_t i = 1; i <= depth(); i++) m += lwemimk(stk(), i) == 1;
    return m;
  }
  void clear() { lwemces(stk()); }

  lfioprctx *oprcx() { return ctx_->prcxp_lfictx->oprcxp_lfiprctx; }

  lslmc *meta_ = nullptr;
  lslpd *pd_ = nullptr;
  lfictx *ctx_ = nullptr;
  std::string dir_;

 private:
  bool inlist(const lfill *list, const lfille *elem) {
    for (const lfille *e = list->head_lfill.next_lfille;
         e != nullptr && e != &list->tail_lfill; e = e->next_lfille)
      if (e == elem) return true;
    return false;
  }
};

#endif  // MORVEX_TESTS_CORE_FILENAMES_FIXTURE_H
