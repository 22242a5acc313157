// Two ends of the in-memory link driven from one thread: what side a sends
// is handed to side b by flush(), and every byte a handed over is kept.
#ifndef MORVEX_TESTS_TWOTASK_TWOTASK_PAIR_H
#define MORVEX_TESTS_TWOTASK_TWOTASK_PAIR_H

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ttcpeer/ttcpeer.h"

struct TwoTaskPair {
  ttcpeer_link *link;
  std::unique_ptr<ttcpeer_side> a{new ttcpeer_side};
  std::unique_ptr<ttcpeer_side> b{new ttcpeer_side};

  TwoTaskPair(uint32_t abuf, uint32_t bbuf, int level, int raw = 1)
      : link(ttcpeer_link_new(abuf, bbuf)) {
    ttcpeer_side_init(a.get(), link, TTCPEER_CLIENT, level, raw);
    ttcpeer_side_init(b.get(), link, TTCPEER_SERVER, level, raw);
    ttcpeer_timeout(link, 300);
  }
  ~TwoTaskPair() {
    ttcpeer_side_fini(a.get());
    ttcpeer_side_fini(b.get());
    ttcpeer_link_free(link);
  }
  TwoTaskPair(const TwoTaskPair &) = delete;
  TwoTaskPair &operator=(const TwoTaskPair &) = delete;

  hstdef *A() { return &a->hst; }
  hstdef *B() { return &b->hst; }
  // Everything a has sent so far (its buffer handed over first).
  std::vector<uint8_t> wire() {
    ttcpeer_flush(A());
    return ttcpeer_sent(link, TTCPEER_CLIENT);
  }
};

// The allocations of a connection that CountAllocations gave counting
// callbacks, while they are live (one count: a test sets it up anew).
inline int &LiveAllocations() {
  static int live = 0;
  return live;
}
inline void CountAllocations(hstdef *hst) {
  LiveAllocations() = 0;
  hst->hstmalc = [](void *, size_t n, const char *) -> void * {
    ++LiveAllocations();
    return malloc(n);
  };
  hst->hstmfre = [](void *, void *mem, const char *) {
    --LiveAllocations();
    free(mem);
  };
}

// Runs a step of side a again and again with the transport stopping once
// in each run, as the driver's runs would (each starts the state stack at
// its first frame, the frames kept); the stops are counted, the last result
// returned.
template <class Step>
int32_t RunStopping(TwoTaskPair &p, int *stops, Step step) {
  int32_t e = 0;
  *stops = 0;
  for (int runs = 0; runs < 10000; ++runs) {
    ttcpeer_block_after(p.link, 1, TTC_ERR_WOULDBLOCK);
    p.A()->hsttts = reinterpret_cast<ttsdef *>(p.a->stack);
    e = step();
    if (e != TTC_ERR_WOULDBLOCK) break;
    ++*stops;
  }
  ttcpeer_block_after(p.link, -1, 0);
  return e;
}

// The server reads a row message (7) of n values from the client.
inline int32_t ReadValues(ttcpeer_call *c, int n, std::vector<std::string> *out) {
  uint8_t m = 0;
  int32_t e = ttcrcvb(c->hst, &m, 1);
  if (e != 0) return e;
  if (m != TTC_MSG_RXD) return TTC_ERR_PROTOCOL;
  for (int k = 0; k < n; ++k) {
    char buf[512];
    int32_t word = 0;
    if ((e = ttcmove(c->hst, buf, sizeof buf, TTC_T_BIN, TTC_RECEIVE, &word)) != 0) return e;
    out->push_back(std::string(buf, static_cast<size_t>(word)));
  }
  return 0;
}

// Bytes written out by hand: B({254, 3, 1, 2, 3, 0}).
inline std::vector<uint8_t> B(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

// n bytes counting up from a start value.
inline std::vector<uint8_t> Seq(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
  return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// n bytes of v from `from` (fewer at its end).
inline std::vector<uint8_t> Slice(const std::vector<uint8_t> &v, size_t from, size_t n) {
  if (from >= v.size()) return {};
  const size_t end = v.size() - from < n ? v.size() : from + n;
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(end));
}

// A text as it travels: its bytes, then (with nul) its terminating 0.
inline std::vector<uint8_t> Text(const char *s, bool nul = true) {
  std::vector<uint8_t> out(s, s + strlen(s));
  if (nul) out.push_back(0);
  return out;
}

// The character set block of a server whose set is 870 (UTF8): id 870 =
// 0x0366, flags 0, ten ranges, each {source, destination, cost} with the
// ids least significant byte first (832 = 0x340, 840 = 0x348, 850 = 0x352,
// 865 = 0x361, 799 = 0x31F).
inline std::vector<uint8_t> Block870() {
  return B({0x66, 0x03, 0x00, 0x0A, 0x00,  //
            0x66, 0x03, 0x40, 0x03, 1,  0x40, 0x03, 0x66, 0x03, 1,   //
            0x66, 0x03, 0x48, 0x03, 1,  0x48, 0x03, 0x66, 0x03, 1,   //
            0x66, 0x03, 0x52, 0x03, 1,  0x52, 0x03, 0x66, 0x03, 1,   //
            0x66, 0x03, 0x61, 0x03, 1,  0x61, 0x03, 0x66, 0x03, 1,   //
            0x66, 0x03, 0x1F, 0x03, 8,  0x1F, 0x03, 0x66, 0x03, 1});
}

#endif  // MORVEX_TESTS_TWOTASK_TWOTASK_PAIR_H
