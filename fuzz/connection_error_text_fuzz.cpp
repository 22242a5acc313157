// The error text a server left in a connection, read back as the message of
// the connection's current error: a cached text is used only when it names
// that error, and the result always fits the caller's buffer.
//
// Input: two bytes of the current error number (most significant first), a
// byte for the caller's buffer size less one, a byte whose top bit makes the
// cached length claim more than the buffer holds (by its low seven bits)
// and whose low bit picks the protocol level, then the cached text.
#include <string.h>

#include <vector>

#include "callif/errors/error_handles.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  const uint16_t current = static_cast<uint16_t>(data[0] << 8 | data[1]);
  const size_t room = static_cast<size_t>(data[2]) + 1;
  const uint8_t flags = data[3];
  std::vector<uint8_t> text(data + 4, data + size);
  hst.hstebuf = text.empty() ? nullptr : text.data();
  hst.hstebfs = static_cast<uint32_t>(text.size());
  hst.hstebfl = static_cast<uint32_t>(text.size()) + ((flags & 0x80) != 0 ? (flags & 0x7e) : 0);
  hst.hstoer.oerrcd = current;
  hst.hstpro = (flags & 1) != 0 ? 5 : 3;
  constexpr char guard = '\x7f';
  std::vector<char> out(room + 16, guard);
  const size_t n = kpugemh(&hst, out.data(), room);
  FUZZ_CHECK(n < room);
  FUZZ_CHECK(out[n] == '\0');
  for (size_t i = room; i < out.size(); i++) FUZZ_CHECK(out[i] == guard);
  if (hst.hstebfl != 0 && !text.empty()) {
    // The cached text was used: a prefix of it, never past what it holds.
    FUZZ_CHECK(n <= text.size());
    FUZZ_CHECK(memcmp(out.data(), text.data(), n) == 0);
  } else if (room > 4) {
    // The local message file's text of the current error.
    FUZZ_CHECK(memcmp(out.data(), "ZEL-", 4) == 0 || memcmp(out.data(), "Erro", 4) == 0);
  }
  return 0;
}
