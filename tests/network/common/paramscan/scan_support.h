// Helpers of the typed parameter tests: a global with an error stack to
// read recorded codes from, a callback that notes every entry it is handed
// as text.
#ifndef MORVEX_TESTS_NETWORK_COMMON_PARAMSCAN_SCAN_SUPPORT_H
#define MORVEX_TESTS_NETWORK_COMMON_PARAMSCAN_SCAN_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/common/context/global_context.h"
#include "network/common/errors/error_stack.h"
#include "network/common/errors/error_support.h"
#include "network/common/paramscan/param_scan.h"
#include "support/file_text.h"
#include "support/leak_check.h"
#include "support/temp_dir.h"

namespace pstest {

using Global = ertest::Global;

// What the callback was handed for one entry.
struct Seen {
  int32_t line;
  std::vector<std::string> keys;
  std::string value;  // the value printed back, or "" without entry
  std::string key;    // the entry's key as written
  std::string lkey;   // and lower-cased
  int32_t result;
};

// A callback that notes each entry and, when keep is set, keeps the entries
// (released by the recorder's destructor).
struct Recorder {
  std::vector<Seen> seen;
  std::vector<nlpuent *> kept;
  bool keep = false;
  ~Recorder() {
    for (nlpuent *e : kept) {
      nlpuval *v = e->val_nlpuent;
      e->val_nlpuent = nullptr;
      free(e->lkey_nlpuent);
      free(e->key_nlpuent);
      free(e->src_nlpuent);
      free(e);
      nlpudev(nullptr, &v);
    }
  }
  static void cb(nlstdgd *gd, const nlpusrc *, int32_t line, char **keys, int32_t nkeys,
                 nlpuent **entry, int32_t result, void *ctx) {
    auto *r = static_cast<Recorder *>(ctx);
    Seen s{line, {}, "", "", "", result};
    for (int32_t i = 0; i < nkeys; i++) s.keys.emplace_back(keys[i]);
    if (*entry != nullptr) {
      nlpuent *e = *entry;
      char buf[4096];
      size_t len = 0;
      if (nlpucrs(gd, e->val_nlpuent, buf, sizeof buf, &len) == 0) s.value.assign(buf, len);
      s.key = e->key_nlpuent;
      s.lkey = e->lkey_nlpuent;
      if (r->keep) {
        r->kept.push_back(e);
        *entry = nullptr;
      }
    }
    r->seen.push_back(s);
  }
};

// Iterates over a file holding text; the recorder notes the entries.
inline int32_t scan_text(Global &g, const testsupport::temp_dir &dir, const std::string &text,
                         Recorder &rec, const std::string &name = "scan.zel") {
  const std::string path = dir / name;
  testsupport::spit(path, text);
  nlpusrc src = {path.c_str(), static_cast<int32_t>(path.size()), NLPU_SRC_FILE};
  return nlpuiterate(&g.gd, &src, 0, Recorder::cb, &rec);
}

// A value parsed from text, released at the end of the scope.
struct Value {
  nlpuval *v = nullptr;
  explicit Value(const std::string &text) {
    std::string w = text;
    nlpucval(nullptr, &v, w.data(), w.size());
  }
  ~Value() {
    if (v != nullptr) nlpudev(nullptr, &v);
  }
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;
  std::string print() const {
    char buf[4096];
    size_t len = 0;
    if (nlpucrs(nullptr, v, buf, sizeof buf, &len) != 0) return "<none>";
    return std::string(buf, len);
  }
};

}  // namespace pstest

#endif  // MORVEX_TESTS_NETWORK_COMMON_PARAMSCAN_SCAN_SUPPORT_H
