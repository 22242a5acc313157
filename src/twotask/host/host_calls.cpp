// The interface's smaller calls: break and reset, cancel, fetch options,
// the row id text of the last row, the server session operations, the
// server version and the message text of the last error.
#include <stdio.h>
#include <string.h>

#include "callif/errors/error_handles.h"
#include "twotask/host/upi_internal.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
constexpr int32_t kRowIdChars = 18;

// Writes the low 6 * digits bits of value as base-64 digits, most
// significant first.
char *base64_group(char *out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) *out++ = kBase64[(value >> (6 * i)) & 0x3F];
  return out;
}

char *hex_group(char *out, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(value >> (4 * i)) & 0xF];
  return out;
}

// A server known to be of the older numbering or an old major version.
bool older_server(const hstex1 *ext) {
  if ((ext->hx1flg & UPI_HX1_VERSION) == 0) return false;
  const uint32_t v = ext->hx1svvsn;
  const uint32_t major = v >> 24;
  const uint32_t minor = (v >> 20) & 0xFu;
  return v <= 999999u || (v <= 0x7FFFFFFu && major != 7) || (major == 7 && minor == 0);
}

// A session operation: the checks every one makes, then code 84 (69 for
// older servers). 0 or the error.
int32_t session_call(hstdef *hst, siddef *rec) {
  if (!upi_connected(hst)) return upi_store(hst, UPI_ERR_NOTCONN);
  int taken = 0;
  const int32_t g = upi_enter(hst, &taken);
  if (g != 0) return g;
  const int32_t r = upisrtr(hst, 69, 84, rec);
  upiunguard(hst, taken);
  return r;
}

void set_session(hstdef *hst, const sesdef &s) {
  hstex1 *ext = upi_ext(hst);
  if (ext != nullptr && hst->hstpro >= 4) ext->hx1ses = s;
}

}  // namespace

extern "C" int32_t upibrk(hstdef *hst) {
  hst = upi_host(hst);
  if (!upi_connected(hst) || hst->hstifv == nullptr) return UPI_ERR_NOTCONN;
  return hst->hstifv->ifcvbrkf(&hst->hstifc, hst->hstifv->ifcvbrkw);
}

extern "C" int32_t upirst(hstdef *hst) {
  hst = upi_host(hst);
  int taken = 0;
  const int32_t g = upi_enter(hst, &taken);
  if (g != 0) return g;
  hstnb *nb = upi_nb(hst);
  // Nothing pending: there is no call to repeat. A blocking host has a
  // call pending only while a piecewise call waits for the program's next
  // piece; after a break that call is run to its end as well, which takes
  // the reset and the server's answer, so the host is free again.
  if (nb->hstnbfc == 0) {
    upiunguard(hst, taken);
    return 0;
  }
  if ((hst->hstflg & UPI_HST_NONBLOCKING) == 0) hst->hstflg |= HST_ABANDON;
  int32_t r;
  do {
    ucadef *u = &upi_nb(hst)->hstnbuca;
    r = upirtrc(hst, static_cast<uint32_t>(upi_nb(hst)->hstnbfc), u->ucapis, u, u->ucauac,
                u->ucacallp, u->ucacallc, u->ucacctx, u->ucactyp, u->ucacal2p, u->ucacal2c);
  } while (r == UPI_ERR_WOULDBLOCK && upi_ext(hst) != nullptr && upi_nb(hst)->hstnbfc != 0);
  // The mark is for the resumed call alone, whether or not its run came.
  hst->hstflg &= ~static_cast<uint32_t>(HST_ABANDON);
  upiunguard(hst, taken);
  return hst->hstoer.oerrcd;
}

extern "C" int32_t upicco(hstdef *hst, int32_t cursor) {
  hst = upi_host(hst);
  int taken = 0;
  if (upi_ext(hst) != nullptr) {
    const int32_t g = upiguard(hst, 1, &taken);
    if (g != 0) return g;
  }
  clsdef rec{cursor};
  const int32_t r = upirtr(hst, 20, &rec);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upisfe(hstdef *hst, int32_t cursor, int32_t first, int32_t second) {
  hst = upi_host(hst);
  int taken = 0;
  const int32_t g = upi_enter(hst, &taken);
  if (g != 0) return g;
  sfedef rec{cursor, first, second};
  const int32_t r = upirtr(hst, 16, &rec);
  upiunguard(hst, taken);
  return r;
}

extern "C" uint32_t upifat(hstdef *hst) {
  return static_cast<uint32_t>(upi_host(hst)->hstoer.oerflg) & 0x02u;
}

extern "C" void upig2ec(const riddef *rid, char *buffer) {
  char *p = buffer;
  p = base64_group(p, rid->ridtid.tidrba, 6);
  p = base64_group(p, rid->ridtid.tidpid, 3);
  p = base64_group(p, rid->ridrba, 6);
  base64_group(p, rid->ridsqn, 3);
}

extern "C" int32_t upigrd(hstdef *hst, char *buffer, int32_t size) {
  hst = upi_host(hst);
  // The text is 18 characters: a smaller buffer is refused untouched.
  if (buffer == nullptr || size < kRowIdChars) return 0;
  int taken = 0;
  const int32_t g = upi_enter(hst, &taken);
  if (g != 0) return g;
  for (int32_t i = kRowIdChars; i < size; ++i) buffer[i] = ' ';
  const riddef &rid = hst->hstoer.oerrid;
  if (rid.ridtid.tidrba != 0) {
    upig2ec(&rid, buffer);
  } else {
    char *p = hex_group(buffer, rid.ridrba, 8);
    *p++ = '.';
    p = hex_group(p, rid.ridsqn, 4);
    *p++ = '.';
    hex_group(p, rid.ridtid.tidpid, 4);
  }
  upiunguard(hst, taken);
  return kRowIdChars;
}

extern "C" int32_t upissw(hstdef *hst, const sesdef *session, int32_t input, const char *text,
                          int32_t length, uint32_t *output) {
  hst = upi_host(hst);
  if (session == nullptr || session->sesidx == 0) return upi_store(hst, UPI_ERR_BADSESSION);
  uint32_t idx = session->sesidx;
  uint16_t ser = session->sesser;
  siddef rec{&idx, &ser, 1, const_cast<char *>(text), length, input, output};
  const int32_t r = session_call(hst, &rec);
  if (r == 0) set_session(hst, *session);
  return r;
}

extern "C" int32_t upisid(hstdef *hst, sesdef *session) {
  hst = upi_host(hst);
  siddef rec{&session->sesidx, &session->sesser, 2, nullptr, 0, 0, nullptr};
  const int32_t r = session_call(hst, &rec);
  if (r == 0) set_session(hst, *session);
  return r;
}

extern "C" int32_t upisdt(hstdef *hst, int32_t input, uint32_t output, uint32_t *flag) {
  hst = upi_host(hst);
  if (hst->hstpro >= 4 && upi_ext(hst) != nullptr) {
    const int32_t k = kpusdt(hst);
    const uint32_t before = flag != nullptr ? *flag : 0;
    if (flag != nullptr) *flag = static_cast<uint32_t>(k);
    if (k != 0 && before == 0) return k;
  }
  uint32_t idx = 0;
  uint16_t ser = 0;
  uint32_t word = output;
  siddef rec{&idx, &ser, 3, nullptr, 0, input, &word};
  return session_call(hst, &rec);
}

namespace {

// The flag of a dropped or cleaned-up session: the server's word, or 1
// for an older server; a set flag drops the session's cursor data.
void session_flag(hstdef *hst, uint32_t word, uint32_t *flag) {
  hstex1 *ext = upi_ext(hst);
  const uint32_t value = ext != nullptr && older_server(ext) ? 1u : word;
  if (flag != nullptr) *flag = value;
  if (value != 0 && hst->hstpro >= 4) kpusdl(hst, 0);
}

}  // namespace

extern "C" int32_t upisdl(hstdef *hst, const sesdef *session, const char *text, int32_t length,
                          int32_t input, uint32_t *flag) {
  hst = upi_host(hst);
  if (session == nullptr || session->sesidx == 0) return upi_store(hst, UPI_ERR_BADSESSION);
  uint32_t idx = session->sesidx;
  uint16_t ser = session->sesser;
  uint32_t word = flag != nullptr ? *flag : 0;
  siddef rec{&idx, &ser, 4, const_cast<char *>(text), length, input, &word};
  const int32_t r = session_call(hst, &rec);
  if (r == 0) session_flag(hst, word, flag);
  return r;
}

extern "C" int32_t upiscl(hstdef *hst, sesdef *session, const char *text, int32_t length,
                          uint32_t *flag) {
  hst = upi_host(hst);
  uint32_t word = flag != nullptr ? *flag : 0;
  siddef rec{&session->sesidx, &session->sesser, 5, const_cast<char *>(text), length, 0, &word};
  const int32_t r = session_call(hst, &rec);
  if (r == 0) {
    session_flag(hst, word, flag);
    set_session(hst, *session);
  }
  return r;
}

namespace {

// The version calls: the buffer preset, the call, the text terminated.
// The version number, or the call's error.
template <typename Rec>
int32_t version_call(hstdef *hst, uint32_t fcode, char *buffer, int32_t size, bool fallback) {
  if (buffer != nullptr && size > 0) {
    const int32_t n = size < static_cast<int32_t>(sizeof UPI_VERSION_PRESET)
                          ? size
                          : static_cast<int32_t>(sizeof UPI_VERSION_PRESET);
    memcpy(buffer, UPI_VERSION_PRESET, static_cast<size_t>(n));
  }
  uint16_t len = 0;
  uint32_t number = 0;
  Rec rec{buffer, size, &len, &number};
  const int32_t r = upirtr(hst, fcode, &rec);
  if (r == 0) {
    if (buffer != nullptr && size > 0) buffer[len < size - 1 ? len : size - 1] = '\0';
    return static_cast<int32_t>(number);
  }
  if (fallback && (r == UPI_ERR_UNKNOWN_CALL || r == UPI_ERR_UNSUPPORTED))
    return upivsn(hst, buffer, size);
  return hst->hstoer.oerrcd;
}

}  // namespace

extern "C" int32_t upiver(hstdef *hst, char *buffer, int32_t size) {
  hst = upi_host(hst);
  int taken = 0;
  const int32_t g = upiguard(hst, 1, &taken);
  if (g != 0) return g;
  const int32_t r = version_call<verdef>(hst, 59, buffer, size, true);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upivsn(hstdef *hst, char *buffer, int32_t size) {
  hst = upi_host(hst);
  int taken = 0;
  const int32_t g = upiguard(hst, 1, &taken);
  if (g != 0) return g;
  const int32_t r = version_call<vsndef>(hst, 18, buffer, size, false);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upilem(int32_t error, char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  return static_cast<int32_t>(kpugeml(error, buffer, static_cast<size_t>(size)));
}

namespace {

// The stored text of the last error when it names that error: its start
// and length, else null (the stored text is dropped).
const char *stored_text(hstdef *hst, int32_t *len) {
  const char *text = reinterpret_cast<const char *>(hst->hstebuf);
  uint32_t room = hst->hstebfs;
  if (text == nullptr) {
    text = hst->hsteun.hstext->hx1heb;
    room = sizeof hst->hsteun.hstext->hx1heb;
  }
  int32_t n = static_cast<int32_t>(hst->hstebfl < room ? hst->hstebfl : room);
  int32_t at = 0;
  while (at < n && text[at] == ' ') ++at;
  uint32_t number = 0;
  if (n - at >= 10) {
    if (memcmp(text + at, "ZEL-", 4) != 0) {
      hst->hstebfl = 0;
      return nullptr;
    }
    for (int32_t i = at + 4; i < n && text[i] >= '0' && text[i] <= '9' && number < 100000u; ++i)
      number = number * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  if (number != hst->hstoer.oerrcd) {
    hst->hstebfl = 0;
    return nullptr;
  }
  *len = n;
  return text;
}

}  // namespace

extern "C" int32_t upigml(hstdef *hst, char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  hst = upi_host(hst);
  int taken = 0;
  upiguard(hst, 0, &taken);
  int32_t result;
  if (hst->hstebfl != 0) {
    if (hst->hstebuf == nullptr && upi_ext(hst) == nullptr) {
      upiunguard(hst, taken);
      return upi_store(hst, UPI_ERR_NOEXT);
    }
    int32_t len = 0;
    const char *text = stored_text(hst, &len);
    if (text != nullptr) {
      result = len < size - 1 ? len : size - 1;
      memmove(buffer, text, static_cast<size_t>(result));
      buffer[result] = '\0';
      upiunguard(hst, taken);
      return result;
    }
  }
  // The local message file first: it holds the texts of the library's own
  // numbers, which a server may not know. The server is asked only for a
  // number the file lacks, and only over a connection that is there: a
  // round trip on a host without one would start a local server just to
  // look up a text. The host's status still names the error afterwards.
  const uint16_t error = hst->hstoer.oerrcd;
  const int32_t oserr = hst->hstoer.oerose;
  int32_t found = 0;
  result = static_cast<int32_t>(kpu_local_message(error, buffer, static_cast<size_t>(size), &found));
  if (found == 0 && upi_connected(hst)) {
    const int32_t most = hst->hstpro >= 4 ? 3072 : 504;
    uint16_t got = 0;
    gemdef rec{error, oserr, buffer, size < most ? size : most, &got};
    if (upirtr(hst, 21, &rec) == 0) {
      result = got < size - 1 ? got : size - 1;
      buffer[result] = '\0';
    } else {
      result = upilem(error, buffer, size);
    }
  }
  hst->hstoer.oerrcd = error;
  hst->hstoer.oerose = oserr;
  upiunguard(hst, taken);
  return result;
}

extern "C" int32_t upigem(hstdef *hst, char *buffer) { return upigml(hst, buffer, 200); }
