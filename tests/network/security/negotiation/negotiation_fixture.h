// A negotiation context over scripted transport callbacks: sends are
// captured byte for byte, receives hand out queued chunks (each cut to the
// size asked for) and record every size asked for. The security context's
// progress word is recorded at every call.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_NEGOTIATION_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SECURITY_NEGOTIATION_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <initializer_list>
#include <vector>

#include "network/common/errors/error_record.h"
#include "network/security/negotiation/negotiation.h"

namespace natest {

using bytes = std::vector<uint8_t>;

struct Script {
  nactx *sec = nullptr;
  std::vector<bytes> sent;
  int32_t send_result = 0;          // 0: the length; else returned as is
  std::deque<bytes> chunks;         // next receives; an empty deque fails the call
  std::deque<int32_t> failures;     // a negative entry fails that receive
  std::vector<size_t> asked;        // maximum lengths asked for
  std::vector<uint32_t> progress;   // progress word seen inside each call
};

inline int32_t script_send(void *h, const void *buf, size_t len) {
  auto *s = static_cast<Script *>(h);
  s->progress.push_back(s->sec->progress_nactx);
  const auto *p = static_cast<const uint8_t *>(buf);
  s->sent.emplace_back(p, p + len);
  return s->send_result != 0 ? s->send_result : static_cast<int32_t>(len);
}

inline int32_t script_receive(void *h, void *buf, size_t max) {
  auto *s = static_cast<Script *>(h);
  s->progress.push_back(s->sec->progress_nactx);
  s->asked.push_back(max);
  if (!s->failures.empty()) {
    int32_t f = s->failures.front();
    s->failures.pop_front();
    if (f < 0) return f;
  }
  if (s->chunks.empty()) return -1;
  bytes c = s->chunks.front();
  s->chunks.pop_front();
  size_t n = c.size() < max ? c.size() : max;
  if (n > 0) memcpy(buf, c.data(), n);
  return static_cast<int32_t>(n);
}

class Negotiation : public ::testing::Test {
 protected:
  void SetUp() override {
    gd.nlsgdnpe = &pe;
    sec.gd_nactx = &gd;
    script.sec = &sec;
    ASSERT_EQ(nacomin(&sec, &script, script_send, script_receive, &cx), 0);
  }
  void TearDown() override { EXPECT_EQ(nacomtm(cx), 0); }

  // Sends the outgoing packet and returns its bytes.
  bytes send() {
    EXPECT_EQ(nacomsn(cx), 0);
    return script.sent.empty() ? bytes{} : script.sent.back();
  }
  // Queues bytes for the next receive (as one chunk) and receives them.
  int32_t receive(const bytes &b) {
    script.chunks.push_back(b);
    return nacomrc(cx);
  }

  nlepe pe{};
  nlstdgd gd{};
  nactx sec{};
  Script script;
  nacomctx *cx = nullptr;
};

// A packet header followed by body bytes, with the total length taken from
// them unless one is given.
inline bytes packet(uint16_t services, uint8_t errors, const bytes &body, int total = -1) {
  size_t t = total >= 0 ? static_cast<size_t>(total) : 13 + body.size();
  bytes b = {0xDE, 0xAD, 0xBE, 0xEF, static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t),
             0x08, 0x00, 0x50, 0x00, static_cast<uint8_t>(services >> 8),
             static_cast<uint8_t>(services), errors};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace natest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_NEGOTIATION_FIXTURE_H
