// What the toolkit tests share: hex and byte helpers, a toolkit context for
// the length of a test, memory callbacks that count what they hand out, a
// trace callback that keeps the lines it is given, and DER built by hand
// for RSA keys given by their published components.
#ifndef MORVEX_TESTS_NETWORK_TOOLKIT_SUPPORT_H
#define MORVEX_TESTS_NETWORK_TOOLKIT_SUPPORT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "network/toolkit/common/toolkit.h"

namespace nztest {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string &text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A counted byte area as bytes; a null one is empty.
inline Bytes bytes_of(const uint8_t *p, uint32_t n) { return p == nullptr ? Bytes{} : Bytes(p, p + n); }

// Runs a shell command (the openssl cross-checks); its exit status.
inline int sh(const std::string &cmd) {
  const int rc = system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string tohex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Memory callbacks that count the blocks they hand out and can be told to
// refuse.
struct Tracker {
  std::map<void *, size_t> live;
  int allocs = 0;
  int frees = 0;
  bool refuse = false;
  int32_t free_reason = 0;

  static void *alloc(void *self, size_t size, int32_t *reason) {
    auto *t = static_cast<Tracker *>(self);
    ++t->allocs;
    if (t->refuse) {
      *reason = 77;
      return nullptr;
    }
    void *p = malloc(size);
    t->live[p] = size;
    return p;
  }
  static void *grow(void *self, void *block, size_t size, int32_t *reason) {
    auto *t = static_cast<Tracker *>(self);
    if (t->refuse) {
      *reason = 78;
      return nullptr;
    }
    t->live.erase(block);
    void *p = realloc(block, size);
    t->live[p] = size;
    return p;
  }
  static int32_t release(void *self, void **block) {
    auto *t = static_cast<Tracker *>(self);
    ++t->frees;
    if (t->free_reason != 0) return t->free_reason;
    t->live.erase(*block);
    free(*block);
    return 0;
  }
  void fill(nzinitparams &p) {
    p.malloc_nzinitparams = alloc;
    p.realloc_nzinitparams = grow;
    p.free_nzinitparams = release;
    p.memctx_nzinitparams = this;
  }
};

// Memory callbacks whose allocation number left (counting from 0) fails;
// none fails while left is -1.
struct Countdown : Tracker {
  int left = -1;
  static void *alloc(void *self, size_t size, int32_t *reason) {
    auto *t = static_cast<Countdown *>(self);
    if (t->left >= 0 && t->left-- == 0) {
      *reason = 5;
      return nullptr;
    }
    return Tracker::alloc(self, size, reason);
  }
  void fill(nzinitparams &p) {
    Tracker::fill(p);
    p.malloc_nzinitparams = alloc;
  }
};

// One line handed to a trace callback.
struct Line {
  int32_t level;
  int32_t function;
  int32_t msgno;
  std::string name;
  std::string format;
};

// A trace callback that keeps its lines.
struct Lines {
  std::vector<Line> lines;
  static void callback(void *self, int32_t level, int32_t function, int32_t msgno,
                       const char *name, const char *format, va_list *) {
    static_cast<Lines *>(self)->lines.push_back({level, function, msgno, name, format});
  }
  bool has(int32_t function, int32_t msgno) const {
    for (const Line &l : lines)
      if (l.function == function && l.msgno == msgno) return true;
    return false;
  }
};

// A toolkit context for the length of a test.
struct Context {
  nzctx *ctx = nullptr;
  nzerror status = -1;
  explicit Context(const nzinitparams *params = nullptr) {
    status = nzdsi_initialize(&ctx, params);
  }
  ~Context() {
    if (ctx != nullptr) nzdst_terminate(&ctx);
  }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
};

// A context whose memory the tracker counts, and the blocks live once it
// was made (the context's own).
struct TrackedContext {
  Tracker t;
  nzinitparams p{};
  Context c;
  size_t before = 0;
  TrackedContext() : c((t.fill(p), &p)) { before = t.live.size(); }
};

// --- DER built by hand ---

inline Bytes der(uint8_t tag, const Bytes &body) {
  Bytes out{tag};
  const size_t n = body.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A positive INTEGER from big-endian bytes.
inline Bytes integer(Bytes v) {
  while (v.size() > 1 && v[0] == 0 && v[1] < 0x80) v.erase(v.begin());
  if (v.empty() || v[0] >= 0x80) v.insert(v.begin(), 0);
  return der(0x02, v);
}

// AlgorithmIdentifier of rsaEncryption.
inline Bytes rsa_algorithm() {
  return der(0x30, cat({der(0x06, hex("2a864886f70d010101")), der(0x05, {})}));
}

// The published components of an RSA key.
struct RsaKey {
  Bytes n, e, d, p, q, dp, dq, qinv;
  // SubjectPublicKeyInfo.
  Bytes spki() const {
    const Bytes pub = der(0x30, cat({integer(n), integer(e)}));
    return der(0x30, cat({rsa_algorithm(), der(0x03, cat({Bytes{0}, pub}))}));
  }
  // PKCS #8 PrivateKeyInfo.
  Bytes pkcs8() const {
    const Bytes rsa = der(0x30, cat({integer({0}), integer(n), integer(e), integer(d), integer(p),
                                     integer(q), integer(dp), integer(dq), integer(qinv)}));
    return der(0x30, cat({integer({0}), rsa_algorithm(), der(0x04, rsa)}));
  }
};

}  // namespace nztest

#endif  // MORVEX_TESTS_NETWORK_TOOLKIT_SUPPORT_H
