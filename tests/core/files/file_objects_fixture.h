// File objects reached the way callers reach them: every operation through
// the operation table of the process file manager, with errors recorded;
// files in a scratch directory; and readers of files and error arguments.
#ifndef MORVEX_TESTS_CORE_FILES_FIXTURE_H
#define MORVEX_TESTS_CORE_FILES_FIXTURE_H

#include <fstream>
#include <iterator>
#include <string>

#include "core/filenames/file_names_fixture.h"
#include "core/files/file_buffers.h"
#include "core/files/file_objects.h"

class FileObjectsTest : public FileNamesTest {
 protected:
  void TearDown() override {
    slfifailnth(0, 0, 0, 0);
    slfishortnth(0, 0);
    FileNamesTest::TearDown();
  }

  // The operations of the table.
  lfil *ini(uint16_t opty, uint16_t acc, uint16_t rf, uint16_t recl,
            uint32_t szcl = LFILSZ_UNKNOWN, const char *tag = nullptr) {
    return op<lfil *(*)(lfictx *, uint16_t, uint16_t, uint16_t, uint16_t,
                        uint32_t, const char *)>(LFILINI)(ctx_, opty, acc, rf,
                                                          recl, szcl, tag);
  }
  int32_t opn(lfil *fo, lfino *no) {
    return op<int32_t (*)(lfictx *, lfil *, lfino *)>(LFIOPN)(ctx_, fo, no);
  }
  int32_t cls(lfil *fo) {
    return op<int32_t (*)(lfictx *, lfil *)>(LFICLS)(ctx_, fo);
  }
  int32_t abt(lfil *fo) {
    return op<int32_t (*)(lfictx *, lfil *)>(LFIABT)(ctx_, fo);
  }
  int32_t flu(lfil *fo) {
    return op<int32_t (*)(lfictx *, lfil *)>(LFIFLU)(ctx_, fo);
  }
  int32_t rd(lfil *fo, void *buf, int32_t len, lfifuntype slot = LFIRD) {
    return op<int32_t (*)(lfictx *, lfil *, void *, int32_t)>(slot)(ctx_, fo,
                                                                    buf, len);
  }
  int32_t wr(lfil *fo, const std::string &data, lfifuntype slot = LFIWR) {
    return op<int32_t (*)(lfictx *, lfil *, const void *, int32_t)>(slot)(
        ctx_, fo, data.data(), static_cast<int32_t>(data.size()));
  }
  int32_t sek(lfil *fo, uint32_t lo, uint32_t hi = 0,
              lfifuntype slot = LFISEK) {
    return op<int32_t (*)(lfictx *, lfil *, uint32_t, uint32_t)>(slot)(ctx_, fo,
                                                                       lo, hi);
  }
  int32_t skb(lfil *fo, int32_t origin, uint32_t distance, int32_t dir) {
    return op<int32_t (*)(lfictx *, lfil *, int32_t, uint32_t, int32_t)>(
        LFISKB)(ctx_, fo, origin, distance, dir);
  }
  int32_t stel(lfil *fo, uint64_t *pos) {
    return op<int32_t (*)(lfictx *, lfil *, uint64_t *)>(LFITELL)(ctx_, fo,
                                                                  pos);
  }
  int32_t cr(const lfifa *fa) {
    return op<int32_t (*)(lfictx *, const lfifa *)>(LFICR)(ctx_, fa);
  }
  int32_t onname(lfifuntype slot, lfino *no) {
    return op<int32_t (*)(lfictx *, lfino *)>(slot)(ctx_, no);
  }
  int32_t fcp(lfino *src, lfino *dst) {
    return op<int32_t (*)(lfictx *, lfino *, lfino *)>(LFIFCP)(ctx_, src, dst);
  }
  int32_t len(lfino *no, uint64_t *out) {
    return op<int32_t (*)(lfictx *, lfino *, uint64_t *)>(LFILEN)(ctx_, no,
                                                                  out);
  }
  int32_t gbs(lfino *no, uint32_t *out) {
    return op<int32_t (*)(lfictx *, lfino *, uint32_t *)>(LFIGBLSZ)(ctx_, no,
                                                                    out);
  }
  int32_t trim(lfino *no, uint64_t n) {
    return op<int32_t (*)(lfictx *, lfino *, uint64_t)>(LFITRIM)(ctx_, no, n);
  }

  // A name object for a file of the scratch directory (its text's own
  // extension kept).
  lfino *name(const std::string &rel) {
    return mknam(nullptr, path(rel).c_str(), 0, LFIMKM_ROOT);
  }
  // A file object with the options, opened on a new name for rel; null
  // when either step fails (the name is then freed). *no receives the name.
  lfil *open(const std::string &rel, uint16_t opty, uint16_t acc, uint16_t rf,
             uint16_t recl, lfino **no = nullptr) {
    lfino *n = name(rel);
    lfil *fo = n != nullptr ? ini(opty, acc, rf, recl) : nullptr;
    if (fo == nullptr || opn(fo, n) != 0) {
      if (fo != nullptr) cls(fo);
      if (n != nullptr) fno(n);
      return nullptr;
    }
    if (no != nullptr) *no = n;
    return fo;
  }
  // Closes a file object and frees its name: 0 when both succeed.
  int32_t done(lfil *fo, lfino *no) {
    const int32_t rc = cls(fo);
    return fno(no) == 0 ? rc : -2;
  }

  // Reads everything a file object gives in pieces of `piece` bytes.
  std::string drain(lfil *fo, int32_t piece) {
    std::string all(static_cast<size_t>(piece), '\0');
    std::string out;
    for (int32_t n; (n = rd(fo, all.data(), piece)) >= 0;)
      out.append(all.data(), static_cast<size_t>(n));
    return out;
  }

  // Files of the scratch directory.
  std::string slurp(const std::string &rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }
  void spit(const std::string &rel, const std::string &content) const {
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  bool exists(const std::string &rel) const {
    return std::filesystem::exists(std::filesystem::symlink_status(path(rel)));
  }

  // Argument k of entry n as a signed or unsigned number.
  int64_t num(uint32_t n, uint32_t k) {
    void *val = nullptr;
    const lwsfty t = lwemgnp(stk(), n, k, &val);
    if (val == nullptr) return INT64_MIN;
    const auto *v = static_cast<const lwsfdvu *>(val);
    switch (t) {
      case lwsftsb4:
        return v->sb4;
      case lwsftub4:
        return v->ub4;
      case lwsftub2:
        return v->ub2;
      default:
        return INT64_MIN;
    }
  }
  // Message numbers of the stack, newest first.
  std::vector<int32_t> errnums() {
    std::vector<int32_t> out;
    for (uint32_t i = 1; i <= depth(); i++) out.push_back(errnum(i));
    return out;
  }
};

// Short names of the open options, for the tests' tables of cases.
namespace lfiopts {
inline constexpr uint16_t IN = LFIOPTY_INPUT, OUT = LFIOPTY_OUTPUT,
                          OVER = LFIOPTY_OVERWRITE, PROT = LFIOPTY_PROT,
                          APP = LFIOPTY_APPEND, DEL = LFIOPTY_DELETE;
inline constexpr uint16_t SEQ = LFIACC_SEQUENTIAL, RND = LFIACC_RANDOM;
inline constexpr uint16_t BIN = LFILRF_BIN, TXT = LFILRF_TXT, STD = LFILRF_STD,
                          FNL = LFILRF_FORCE_NL, RDA = LFILRF_RD_ASIS,
                          WRA = LFILRF_WR_ASIS, STM = LFILRF_STREAM;
}  // namespace lfiopts

#endif  // MORVEX_TESTS_CORE_FILES_FIXTURE_H
