// A writer of message files for the tests, independent of the build's
// message compiler: the caller decides how records fall into data blocks,
// so that tests can reach several level-2 index blocks, single-record
// blocks and damaged files. Also a fixture with a language-data table,
// handles and a temporary directory.
#ifndef MORVEX_TESTS_CORE_MESSAGES_MSB_FIXTURE_H
#define MORVEX_TESTS_CORE_MESSAGES_MSB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages/message_files.h"
#include "nls/language_data_fixture.h"
#include "nls/nls_test_support.h"

namespace msbtest {

struct rec {
  uint16_t number;
  uint16_t attr;
  std::string text;
};
using block = std::vector<rec>;  // the records of one data block

inline void put2(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  b.at(off) = static_cast<uint8_t>(v);
  b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}
inline void put4(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  put2(b, off, v & 0xFFFF);
  put2(b, off + 2, v >> 16);
}

// The blocks of one table, in file order, and its two counts.
struct table {
  std::vector<std::vector<uint8_t>> blocks;
  uint32_t l2n = 0, dn = 0;
};

inline table make_table(const std::vector<block>& data) {
  table t;
  if (data.empty()) return t;
  std::vector<uint8_t> l1(512, 0);
  std::vector<std::vector<uint8_t>> l2s, ds;
  for (size_t d = 0; d < data.size(); ++d) {
    const block& recs = data[d];
    std::vector<uint8_t> b(512, 0);
    put2(b, 0, static_cast<uint32_t>(recs.size()));
    size_t off = 2 + 6 * recs.size() + 6;
    for (size_t k = 0; k < recs.size(); ++k) {
      put2(b, 2 + 6 * k, recs[k].number);
      put2(b, 4 + 6 * k, recs[k].attr);
      put2(b, 6 + 6 * k, static_cast<uint32_t>(off));
      memcpy(b.data() + off, recs[k].text.data(), recs[k].text.size());
      off += recs[k].text.size();
    }
    put2(b, 6 + 6 * recs.size(), static_cast<uint32_t>(off));
    ds.push_back(b);
    if (d % 256 == 0) l2s.emplace_back(512, 0);
    put2(l2s.back(), 2 * (d % 256), recs.back().number);
    put2(l1, 2 * (d / 256), recs.back().number);
  }
  t.blocks.push_back(l1);
  t.blocks.insert(t.blocks.end(), l2s.begin(), l2s.end());
  t.blocks.insert(t.blocks.end(), ds.begin(), ds.end());
  t.l2n = static_cast<uint32_t>(l2s.size());
  t.dn = static_cast<uint32_t>(ds.size());
  return t;
}

// A whole file: the character-set name as given (plain bytes), level 2.
inline std::vector<uint8_t> make_file(const std::vector<block>& primary,
                                      const std::vector<block>& extension = {},
                                      const std::string& charset = "US7ASCII") {
  table p = make_table(primary), e = make_table(extension);
  std::vector<uint8_t> f(512, 0);
  memcpy(f.data(), charset.data(), charset.size());
  put4(f, 52, 2);
  put4(f, 64, p.l2n);
  put4(f, 68, p.dn);
  put4(f, 248, e.l2n);
  put4(f, 252, e.dn);
  if (p.blocks.empty()) f.resize(1024, 0);
  for (const auto& b : p.blocks) f.insert(f.end(), b.begin(), b.end());
  for (const auto& b : e.blocks) f.insert(f.end(), b.begin(), b.end());
  return f;
}

// Data blocks of count single records numbered first, first + step, ...
// with the texts "m<number>".
inline std::vector<block> single_records(uint32_t count, uint16_t first, uint16_t step) {
  std::vector<block> bs;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t n = static_cast<uint16_t>(first + i * step);
    bs.push_back({{n, static_cast<uint16_t>(n ^ 0x5a5a), "m" + std::to_string(n)}});
  }
  return bs;
}

class MessageFiles : public nlsdata::LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    us = handle("AMERICAN_AMERICA.US7ASCII");
    de = handle("GERMAN_GERMANY.WE8ISO8859P1");
    utf8 = handle("AMERICAN_AMERICA.UTF8");
  }
  void TearDown() override {
    lmsatrm(&h);
    LanguageData::TearDown();
  }

  // Writes a file into the temporary directory and returns its path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto p = dir.path() / name;
    nlstest::write_file(p, bytes);
    return p.string();
  }
  // Opens a file by path in the American language.
  lmshd* open_path(const std::string& path, const lxhnd* lang = nullptr, uint32_t* size = nullptr) {
    uint32_t ignored = 0;
    return lmsaitp(&h, "TESTPROD", "TST", 0, lang ? lang : &us, &ctx, size ? size : &ignored,
                   path.c_str());
  }
  std::string text(uint32_t n) { return lmsagbf(&h, n, nullptr, 0); }

  lxhnd us{}, de{}, utf8{};
  lmshd h{};
  nlstest::temp_dir dir;
};

}  // namespace msbtest

#endif  // MORVEX_TESTS_CORE_MESSAGES_MSB_FIXTURE_H
