// KEY and PACKET of an IPC ADDRESS. A key becomes part of a file name, so
// it is held to letters, digits and "$-._" after an optional leading "#".
#include <ctype.h>
#include <stdio.h>

#include "network/transport/ipc/ipc_adapter.h"

namespace {

// Converts between the KEY and PACKET parameters of an IPC address and the ntusaddr that holds
// them. ntusb2ad reads both from the parsed tree, checks them and fills the address; ntusad2b
// formats them as text items and adds them to a tree. Failures go into res through fail, and the
// caller gets -1.
const char *const ntuslutb[] = {"KEY", "PACKET", nullptr};
// Positions in ntuslutb, and so in the values and lengths arrays of ntusb2ad; the order of the two
// must match.
enum { kKey = 0, kPacket = 1 };

int fail(ntres *res, int32_t error) {
  ntresset(res, 0, error, 0);
  return -1;
}

bool key_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '-' || c == '.' || c == '_';
}

int add_item(nlnvb *address, const char *item, int n, ntres *res) {
  nlnvb *node = nullptr;
  nlnvse se;
  if (n <= 0 || nlnvcrb(item, static_cast<uint32_t>(n), &node, &se) != 0 ||
      nlnvibb(node, address) != 0) {
    nlnvdeb(node);
    return fail(res, NTE_NOMEM);
  }
  return 0;
}

}  // namespace

extern "C" {

int ntusb2ad(nlstdgd *, nlnvb *address, ntaddr *addr, ntres *res) {
  ntusaddr *ipc = &addr->ntaddu.ntadduipc;
  memset(ipc->ntuskey, 0, sizeof ipc->ntuskey);
  ipc->ntuspkt = 0;
  // A partial address keeps the empty KEY and zero PACKET set above; a listening open then
  // generates a key.
  if (addr->ntaddflg & NTADD_PARTIAL) return 0;
  const char *values[2];
  uint32_t lengths[2];
  if (nlnvlet(address, ntuslutb, values, lengths) != 0) return fail(res, NTE_BADADDR);
  char stranger[NTADD_NAMESIZE + 1];
  uint32_t strangerlen = 0;
  if (nlnvcet(address, ntuslutb, ntapl, stranger, NTADD_NAMESIZE, &strangerlen) != 0)
    return fail(res, NTE_BADADDR);
  if (lengths[kKey] > NTUS_KEYMAX) return fail(res, NTE_INVALID);
  if (lengths[kKey] != 0) {
    memcpy(ipc->ntuskey, values[kKey], lengths[kKey]);
    ipc->ntuskey[lengths[kKey]] = '\0';
    // A leading "#" is skipped, so "#812.1" passes, while "a/b" is refused at the "/" and the
    // stored key is emptied.
    for (uint32_t i = ipc->ntuskey[0] == '#' ? 1 : 0; i < lengths[kKey]; ++i)
      if (!key_char(ipc->ntuskey[i])) {
        ipc->ntuskey[0] = '\0';
        return fail(res, NTE_INVALID);
      }
  }
  ipc->ntuskeyp = ipc->ntuskey;
  if (lengths[kPacket] != 0) {
    const char *p = values[kPacket];
    if (p[0] < '0' || p[0] > '9') return fail(res, NTE_INVALID);
    uint32_t value = 0;
    // Testing after each digit also keeps the 32-bit sum from overflowing: "65536" reaches 6553 *
    // 10 + 6 and is refused.
    for (uint32_t i = 0; i < lengths[kPacket] && p[i] >= '0' && p[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint32_t>(p[i] - '0');
      // A size the 16-bit field cannot hold would wrap to a small one.
      if (value > 65535) return fail(res, NTE_INVALID);
    }
    ipc->ntuspkt = static_cast<uint16_t>(value);
  }
  return 0;
}

int ntusad2b(nlstdgd *, nlnvb *address, ntaddr *addr, ntres *res) {
  const ntusaddr *ipc = &addr->ntaddu.ntadduipc;
  char item[sizeof ipc->ntuskey + 16];
  int n = snprintf(item, sizeof item, "(KEY=%.*s)", NTUS_KEYMAX, ipc->ntuskey);
  if (add_item(address, item, n, res) != 0) return fail(res, NTE_NOMEM);
  // Zero stands for no PACKET, as in ntusb2ad, so the item is left out.
  if (ipc->ntuspkt != 0) {
    n = snprintf(item, sizeof item, "(PACKET=%u)", static_cast<unsigned>(ipc->ntuspkt));
    if (add_item(address, item, n, res) != 0) return fail(res, NTE_NOMEM);
  }
  return 0;
}

}  // extern "C"
