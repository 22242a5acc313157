// The stand-in server's LOBs (see standin_lobs.h).
#include "standin/standin_lobs.h"

#include <string.h>

#include <map>
#include <string>
#include <vector>

struct standin_lobs {
  std::map<std::string, std::vector<uint8_t>> data;
};

namespace {

// Operation codes of the call record.
enum { OP_LENGTH = 1, OP_READ = 2, OP_ERASE = 8, OP_TRIM = 32, OP_WRITE = 64, OP_CHUNK = 16384 };

constexpr uint8_t LOB_DATA_MSG = 14;

uint32_t get16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

bool is_clob(const uint8_t *loc) { return (loc[4] & 0x06) != 0; }

uint32_t width_of(const uint8_t *loc) {
  if (!is_clob(loc)) return 1;
  const uint32_t w = get16(loc + 8);
  return w != 0 ? w : 1;
}

uint32_t representation(const uint8_t *loc) { return is_clob(loc) ? TTC_T_CHR : TTC_T_BIN; }

int32_t send_data(ttcpeer_call *call, const uint8_t *loc, std::vector<uint8_t> &bytes) {
  int32_t e = ttcpeer_send_byte(call, LOB_DATA_MSG);
  if (e != 0) return e;
  int32_t word = 0;
  uint8_t none = 0;
  uint8_t *p = bytes.empty() ? &none : bytes.data();
  return ttcmove(call->hst, p, static_cast<int32_t>(bytes.size()), representation(loc), TTC_SEND, &word);
}

// Reads the client's message 14: one value, whatever pieces it came in.
int32_t receive_data(ttcpeer_call *call, const uint8_t *loc, std::vector<uint8_t> *out) {
  uint8_t m = 0;
  int32_t e = ttcrcvb(call->hst, &m, 1);
  if (e != 0) return e;
  if (m != LOB_DATA_MSG) return TTC_ERR_PROTOCOL;
  uint8_t part[4096];
  int32_t word = 0;
  for (;;) {
    int32_t w = word < 0 ? word : 0;
    e = ttcmove(call->hst, part, sizeof part, representation(loc), TTC_RECEIVE, &w);
    if (e != 0) return e;
    const size_t n = w < 0 ? sizeof part : static_cast<size_t>(w);
    if (out->size() + n > STANDIN_CALL_MEMORY) return TTC_ERR_NOMEM;
    out->insert(out->end(), part, part + n);
    if (w >= 0) return 0;
    word = w;
  }
}

}  // namespace

int32_t standin_lob_answer(standin_session *s, ttcpeer_call *call) {
  lobdef *r = static_cast<lobdef *>(call->record);
  if (r->lobops == 4096) return 0;  // close all files
  const uint8_t *loc = r->lobsrc;
  if (loc == nullptr || r->lobslen < 20) return 0;
  if (!s->lobs) s->lobs = std::make_shared<standin_lobs>();
  std::vector<uint8_t> &lob = s->lobs->data[std::string(reinterpret_cast<const char *>(loc + 10), 10)];
  const uint32_t width = width_of(loc);
  const uint64_t at = r->lobsoff != 0 ? static_cast<uint64_t>(r->lobsoff - 1) * width : 0;
  switch (r->lobops) {
    case OP_LENGTH:
      if (r->lobamt != nullptr) *r->lobamt = static_cast<uint32_t>(lob.size() / width);
      return 0;
    case OP_CHUNK:
      if (r->lobamt != nullptr) *r->lobamt = s->sw != nullptr ? s->sw->lob_chunk : standin_switches{}.lob_chunk;
      return 0;
    case OP_READ: {
      const uint32_t amount = r->lobamt != nullptr ? *r->lobamt : 0;
      std::vector<uint8_t> bytes;
      if (at < lob.size()) {
        uint64_t n = lob.size() - at;
        if (amount != 0 && static_cast<uint64_t>(amount) * width < n) n = static_cast<uint64_t>(amount) * width;
        bytes.assign(lob.begin() + static_cast<ptrdiff_t>(at), lob.begin() + static_cast<ptrdiff_t>(at + n));
      }
      const int32_t e = send_data(call, loc, bytes);
      if (e != 0) return e;
      if (r->lobamt != nullptr) *r->lobamt = amount == 0 ? 0 : static_cast<uint32_t>(bytes.size() / width);
      return 0;
    }
    case OP_WRITE: {
      std::vector<uint8_t> bytes;
      const int32_t e = receive_data(call, loc, &bytes);
      if (e != 0) return e;
      if (at + bytes.size() > STANDIN_CALL_MEMORY) return TTC_ERR_NOMEM;
      if (lob.size() < at + bytes.size()) lob.resize(at + bytes.size());
      if (!bytes.empty()) memcpy(lob.data() + at, bytes.data(), bytes.size());
      if (r->lobamt != nullptr) *r->lobamt = static_cast<uint32_t>(bytes.size() / width);
      return 0;
    }
    case OP_TRIM:
      if (r->lobamt != nullptr && static_cast<uint64_t>(*r->lobamt) * width < lob.size())
        lob.resize(static_cast<size_t>(*r->lobamt) * width);
      return 0;
    case OP_ERASE:
      if (r->lobamt != nullptr && at < lob.size()) {
        const uint64_t n = static_cast<uint64_t>(*r->lobamt) * width;
        const uint64_t end = at + n < lob.size() ? at + n : lob.size();
        memset(lob.data() + at, 0, static_cast<size_t>(end - at));
        *r->lobamt = static_cast<uint32_t>((end - at) / width);
      }
      return 0;
    default:
      return 0;
  }
}
