// What the remote-call tests share: a network global context and a
// remote-call global context over counting memory hooks (which can fail a
// chosen allocation and tell what is still held, by class), the host's
// representation, and a record-stream back-end that records every transport
// write and serves reads from a byte string, a chunk at a time.
#ifndef MORVEX_TESTS_NETWORK_RPC_FIXTURE_H
#define MORVEX_TESTS_NETWORK_RPC_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "network/common/context/global_context.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace rpctest {

using bytes = std::vector<uint8_t>;

// Memory hooks that count what is held by class and can fail the n-th
// allocation (calloc and realloc included) from the moment they are armed.
// They also keep the largest size any hook was asked for, in all and by
// class.
struct CountingHooks {
  ncrmctx table{};
  std::map<void *, uint16_t> held;
  long calls = 0;
  long fail_at = 0;  // 0: never
  size_t largest = 0;
  size_t largest_of[3] = {};  // by class (1 and 2)

  CountingHooks() {
    table.ctx = this;
    table.alloc = [](void *c, size_t n, uint16_t cls) {
      return self(c)->sized(n, cls)->take(malloc(n ? n : 1), cls);
    };
    table.calloc = [](void *c, size_t n, uint16_t cls) {
      return self(c)->sized(n, cls)->take(calloc(1, n ? n : 1), cls);
    };
    table.realloc = [](void *c, void *p, size_t n, uint16_t cls) -> void * {
      CountingHooks *h = self(c)->sized(n, cls);
      if (h->due()) return nullptr;
      h->held.erase(p);
      void *q = realloc(p, n ? n : 1);
      if (q != nullptr) h->held[q] = cls;
      return q;
    };
    table.free = [](void *c, void *p, uint16_t cls) {
      CountingHooks *h = self(c);
      auto it = h->held.find(p);
      EXPECT_NE(it, h->held.end()) << "freeing memory the hooks never gave";
      if (it != h->held.end()) {
        EXPECT_EQ(it->second, cls) << "freed with another class";
        h->held.erase(it);
      }
      ::free(p);
    };
  }
  static CountingHooks *self(void *c) { return static_cast<CountingHooks *>(c); }
  CountingHooks *sized(size_t n, uint16_t cls) {
    if (n > largest) largest = n;
    if (cls < 3 && n > largest_of[cls]) largest_of[cls] = n;
    return this;
  }
  bool due() { return ++calls == fail_at; }
  void *take(void *p, uint16_t cls) {
    if (due()) {
      ::free(p);
      return nullptr;
    }
    if (p != nullptr) held[p] = cls;
    return p;
  }
  void arm(long nth) {
    calls = 0;
    fail_at = nth;
  }
  size_t count(uint16_t cls) const {
    size_t n = 0;
    for (const auto &e : held) n += e.second == cls ? 1 : 0;
    return n;
  }
};

// A network global context (taken and dropped around each test) and a
// remote-call global context over counting hooks.
class RpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nlstdini(&gd);
    ncrogpm gpm{};
    gpm.mctx = &hooks.table;
    ASSERT_EQ(ncroini(nullptr, &gcx, &gpm, gd), 0u);
  }
  void TearDown() override {
    if (gcx != nullptr) {
      EXPECT_EQ(ncrotrm(gcx), 0u);
    }
    gcx = nullptr;
    EXPECT_TRUE(hooks.held.empty()) << hooks.held.size() << " blocks still held";
    nlstdtrm(&gd);
  }
  const ncrfid *native() {
    const ncrfid *f = nullptr;
    EXPECT_EQ(ncrfglft(gcx, &f), 0u);
    return f;
  }
  bytes native_descriptor() {
    const ncrfidn *d = nullptr;
    EXPECT_EQ(ncrfglnf(gcx, &d), 0u);
    return bytes(d->data, d->data + d->data[0]);
  }
  nlstdgd *gd = nullptr;
  CountingHooks hooks;
  ncrogcx *gcx = nullptr;
};

// A record-stream back-end over memory: every write (and flush) is kept as
// one entry; reads serve the input a chunk at a time.
struct Recorder {
  std::vector<bytes> writes;
  bytes input;
  size_t at = 0;
  size_t chunk = SIZE_MAX;
  int reads = 0;
  bool would_block = false;  // reads answer "would block" once the input is used up

  static Recorder *self(void *b) { return static_cast<Recorder *>(b); }
  static int64_t write(void *b, const uint8_t *buf, uint32_t len) {
    self(b)->writes.emplace_back(buf, buf + len);
    return len;
  }
  static int64_t read(void *b, uint8_t *buf, uint32_t size) {
    Recorder *r = self(b);
    ++r->reads;
    size_t n = r->input.size() - r->at;
    if (n == 0) return r->would_block ? -1 : 0;
    if (n > size) n = size;
    if (n > r->chunk) n = r->chunk;
    memcpy(buf, r->input.data() + r->at, n);
    r->at += n;
    return static_cast<int64_t>(n);
  }
  static int64_t position(void *) { return 0; }
  // Everything written, as one byte string.
  bytes all() const {
    bytes out;
    for (const bytes &w : writes) out.insert(out.end(), w.begin(), w.end());
    return out;
  }
};

inline const ncrsbops kRecorderOps = {Recorder::write, Recorder::read, Recorder::write,
                                      Recorder::position, nullptr, nullptr, nullptr};

// A record stream over a recorder with buffers of the given size, its
// output starting with the given descriptor and alignments (the native
// ones when desc is empty).
struct RecordStream {
  RecordStream(ncrogcx *gcx, Recorder *rec, uint32_t mode, size_t size, const bytes &desc = {},
               uint32_t b4_align = 3, uint32_t struct_align = 0)
      : in(size), out(size) {
    if (desc.empty()) {
      rc = ncrsrctx(gcx, &s, rec, mode, &kRecorderOps, in.data(), static_cast<uint32_t>(size),
                    out.data(), static_cast<uint32_t>(size));
    } else {
      rc = ncrsr_build(gcx, &s, rec, mode, &kRecorderOps, in.data(), static_cast<uint32_t>(size),
                       out.data(), static_cast<uint32_t>(size), desc.data(), b4_align, struct_align);
    }
  }
  ~RecordStream() {
    if (s != nullptr) ncrsctrm(&s);
  }
  uint32_t put(const std::string &text) {
    return s->operations->putbytes(s, text.data(), static_cast<uint32_t>(text.size()));
  }
  bytes in, out;
  ncrsctx *s = nullptr;
  uint32_t rc = 0;
};

inline bytes text_bytes(const std::string &t) { return bytes(t.begin(), t.end()); }

// A 4-byte little-endian length word.
inline bytes word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

inline bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace rpctest

// A check inside a forked peer's body: a failure prints its condition and
// returns a status that names the line, which the parent's wait reports.
#define PEER_CHECK(cond)                                                 \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      return 10 + __LINE__ % 200;                                        \
    }                                                                    \
  } while (0)

#endif  // MORVEX_TESTS_NETWORK_RPC_FIXTURE_H
