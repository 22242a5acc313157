// What the trace tests share: a trace file in a temporary directory,
// the message context that holds the trace texts, and a stand-in for trace
// collection that keeps what it is handed.
#ifndef MORVEX_TESTS_NETWORK_COMMON_TRACE_SUPPORT_H
#define MORVEX_TESTS_NETWORK_COMMON_TRACE_SUPPORT_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/common/diag/file_stream.h"
#include "network/common/messages/message_context.h"
#include "network/common/trace/trace.h"
#include "network/common/trace/trace_collection.h"
#include "support/child_wait.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace tracetest {

// Runs body (returning the child's exit status) in a forked child and
// waits for it within 20 seconds: its status.
template <typename Body>
int in_child(Body body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int rc = body();
    fflush(nullptr);
    _exit(rc);
  }
  return pid < 0 ? -1 : testsupport::wait_child_for(pid, 20);
}

// The last code pushed onto the record, or 0.
inline int32_t top(const nlepe &pe) {
  return pe.nlepenerrs ? pe.nlepestk[pe.nlepenerrs - 1].nlertcode : 0;
}

// A trace file: a file stream on dir/name whose text the test reads back.
struct TraceFile : testsupport::FileStream {
  TraceFile(const std::string &d, const std::string &n, uint32_t maxsize = 0)
      : FileStream(d, n, 0, maxsize) {}
  std::string text() const { return testsupport::slurp(path()); }
};

// The trace texts come from the global's message context: one is started
// for the test and the global's slot given back afterwards.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = nlstdgbl.nlsgdnec;
    ASSERT_EQ(0, nleminz(nullptr, &mc_, nullptr, nullptr, 0, nullptr, nullptr));
    nlstdgbl.nlsgdnec = mc_;
  }
  void TearDown() override {
    nlstdgbl.nlsgdnec = saved_;
    nlemdestroy(nullptr, &mc_);
  }
  // A context at a level on a fresh trace file.
  nldtcx *make(TraceFile &f, const char *level) {
    nldtcfg cfg = {};
    cfg.nldtcfghaslevel = 1;
    cfg.nldtcfglevel = {level, strlen(level)};
    nldtcx *cx = nullptr;
    nlepe pe = {};
    EXPECT_EQ(0, nldtincfg(&pe, &cx, f.h, &cfg));
    return cx;
  }
  testsupport::temp_dir dir_;
  nlemcx *mc_ = nullptr;
  nlemcx *saved_ = nullptr;
};

// What the stand-in for trace collection was handed.
struct Posted {
  uint32_t id;
  std::vector<uint8_t> data;
  bool ectx;
};

struct Collection {
  static inline std::vector<Posted> events;
  static inline std::vector<std::string> regs;
  static inline int flushes = 0;
  static inline int drops = 0;
  static inline int32_t init_status = 0;
  static inline int32_t collect_status = 0;
  static inline uint32_t items[NLDT_EPC_CFITEMS] = {};
  static inline uint32_t block[129] = {};
  static inline std::string collect_name;
  static inline uint32_t vector[NLDT_EPC_CFITEMS] = {};
  static inline uint32_t timed_number = 0;
  static inline bool timed_cfv = false;

  static void reset() {
    events.clear();
    regs.clear();
    flushes = drops = 0;
    init_status = collect_status = 0;
    memset(items, 0, sizeof items);
    memset(block, 0, sizeof block);
    collect_name.clear();
    timed_number = 0;
    timed_cfv = false;
  }
  static int32_t init(const char *, uint32_t **b, uint32_t *handle) {
    if (init_status != 0) return init_status;
    *b = block;
    *handle = 77;
    return 0;
  }
  static int32_t collect(const uint32_t *v, const char *name, const char *, uint32_t) {
    memcpy(vector, v, sizeof vector);
    collect_name = name;
    return collect_status;
  }
  static int32_t cfvalue(uint32_t item, uint32_t value, uint32_t **out) {
    items[item - 1] = value;
    if (out) *out = &items[item - 1];
    return 0;
  }
  static int32_t event(uint32_t id, const void *data, size_t len, const uint32_t *ectx, uint32_t) {
    const auto *p = static_cast<const uint8_t *>(data);
    events.push_back({id, std::vector<uint8_t>(p, p + len), ectx != nullptr});
    return 0;
  }
  static int32_t timed(uint32_t id, uint32_t *seq, const void *data, size_t len,
                       const uint32_t *cfv, uint32_t) {
    if (seq == nullptr) return 38;
    EXPECT_EQ(NLDT_EV_TIMED, id);
    EXPECT_EQ(4u, len);
    memcpy(&timed_number, data, 4);
    timed_cfv = cfv != nullptr;
    (*seq)++;
    return 0;
  }
  static int32_t flush() {
    flushes++;
    return 0;
  }
  static int32_t addreg(const char *text, uint32_t item, uint32_t) {
    EXPECT_EQ(3u, item);
    regs.push_back(text);
    return 0;
  }
  static int32_t remreg(uint32_t item, uint32_t) {
    EXPECT_EQ(3u, item);
    regs.clear();
    return 0;
  }
  static int32_t drop(uint32_t) {
    drops++;
    return 0;
  }
  static const nldtepc row;
};
inline const nldtepc Collection::row = {Collection::init,  Collection::collect, Collection::cfvalue,
                                        Collection::event, Collection::timed,   Collection::timed,
                                        Collection::flush, Collection::addreg,  Collection::remreg,
                                        Collection::drop};

// Little readers of an event record (host byte order).
inline uint32_t rd32(const std::vector<uint8_t> &d, size_t at) {
  uint32_t v;
  memcpy(&v, d.data() + at, 4);
  return v;
}
inline uint16_t rd16(const std::vector<uint8_t> &d, size_t at) {
  uint16_t v;
  memcpy(&v, d.data() + at, 2);
  return v;
}
inline uint64_t rd64(const std::vector<uint8_t> &d, size_t at) {
  uint64_t v;
  memcpy(&v, d.data() + at, 8);
  return v;
}

}  // namespace tracetest

#endif  // MORVEX_TESTS_NETWORK_COMMON_TRACE_SUPPORT_H
