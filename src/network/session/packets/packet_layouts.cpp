// Builders and parsers of the packet bodies. A builder writes from offset
// 8 on (the header is written when the packet is sent) and returns the
// packet length, 0 when the packet would not fit the room given. A parser
// checks that every field it reads and every offset it follows lies inside
// the received length; -1 otherwise.
#include <string.h>

#include "network/session/packets/packet_layout.h"

namespace {

// The "1" of CONNECT and ACCEPT, in this machine's own byte order.
void put_one(uint8_t *p) {
  // The bytes are copied raw instead of going through nspput16, so they show how this machine
  // stores a number: 01 00 on a little-endian one, 00 01 on a big-endian one.
  const uint16_t one = 1;
  memcpy(p, &one, sizeof one);
}

// Bytes [off, off + len) lie inside a packet of `length` bytes.
bool inside(size_t length, size_t off, size_t len) { return off <= length && len <= length - off; }

// Data of `len` bytes at `off`: inline when all of it arrived, absent when
// the packet ends at the offset (it follows as DATA), malformed otherwise.
int find_data(const uint8_t *packet, size_t length, uint16_t off, uint16_t len,
              const uint8_t **data) {
  *data = nullptr;
  if (off > length) return -1;
  // Success does not mean there is data: *data stays null here even when len is not 0. With off 58
  // and len 100, a length of 58 means absent, 158 means inline, and 100 is malformed because only
  // part of the data arrived.
  if (len == 0 || length == off) return 0;
  if (!inside(length, off, len)) return -1;
  *data = packet + off;
  return 0;
}

}  // namespace

// Gives the offset of the connect data, which is also the size of everything before it. nspcnbld
// writes its fields to match these sizes, so a new field means changing both. The tests run from
// the oldest version up, and only the newest layout counts the address, which sits between the
// fixed fields and the data.
extern "C" uint16_t nspcnoff(uint16_t vsn, uint16_t adrlen) {
  if (vsn < NSPVSNOFF) return 26;
  if (vsn <= NSPVSNFLG) return 28;
  if (vsn <= NSPVSNPOL) return 50;
  return static_cast<uint16_t>(58 + adrlen);
}

extern "C" int nspcninl(size_t datalen, int shared) { return datalen <= NSPCNMXI || shared != 0; }

// The length cdl goes into the packet even when inline_data is 0. The packet then ends exactly at
// the data offset, which find_data on the other side takes as "data follows".
extern "C" size_t nspcnbld(uint8_t *packet, size_t room, const nspcn *cn, const uint8_t *data,
                           int inline_data) {
  const uint16_t vsn = cn->vsn;
  // An address counts only when the version has fields for it and both length and pointer are set.
  // Otherwise adl is 0 and the data starts at 58.
  const bool pooled = vsn > NSPVSNPOL && cn->adl != 0 && cn->adr != nullptr;
  // nspcnprs rejects a longer address as well, so it is refused before an offset is computed from
  // it.
  if (pooled && cn->adl > NSPADRMAX) return 0;
  const uint16_t adl = pooled ? cn->adl : 0;
  const uint16_t off = nspcnoff(vsn, adl);
  // With a 20-byte address the offset is 78, so 200 bytes of data make a total of 278 inline and
  // 78 otherwise.
  const size_t total = static_cast<size_t>(off) + (inline_data ? cn->cdl : 0);
  // The packet length must also fit 16 bits. Checking before the first write leaves the buffer
  // untouched on failure.
  if (total > room || total > 0xFFFF) return 0;
  // Fields that the version does not fill go out as zeros instead of whatever the buffer held
  // before.
  memset(packet + NSPHDLEN, 0, off - NSPHDLEN);
  nspput16(packet + 8, vsn);
  nspput16(packet + 10, cn->lov);
  nspput16(packet + 12, cn->gbl);
  nspput16(packet + 14, cn->sdu);
  nspput16(packet + 16, cn->tdu);
  nspput16(packet + 18, cn->cha);
  nspput16(packet + 20, cn->tar);
  put_one(packet + 22);
  nspput16(packet + 24, cn->cdl);
  if (vsn >= NSPVSNOFF) nspput16(packet + 26, off);
  if (vsn > NSPVSNFLG) {
    nspput32(packet + 28, cn->mxc);
    packet[32] = cn->inf[0];
    packet[33] = cn->inf[1];
  }
  if (vsn > NSPVSNCFI) {
    nspput32(packet + 34, cn->cfi[0]);
    nspput32(packet + 38, cn->cfi[1]);
    memcpy(packet + 42, cn->cid, NSPCIDLEN);
  }
  if (vsn > NSPVSNPOL) {
    nspput16(packet + 50, cn->lto);
    nspput16(packet + 52, cn->ltk);
    nspput16(packet + 54, adl);
    // The address always starts right after the fixed fields, so the ado of the caller's structure
    // is not used.
    nspput16(packet + 56, pooled ? 58 : 0);
    if (pooled) memcpy(packet + 58, cn->adr, adl);
  }
  if (inline_data && cn->cdl != 0) memcpy(packet + off, data, cn->cdl);
  return total;
}

// The layout follows the version argument, not the vsn read from the packet. The adr and cdp
// pointers lead into the packet, so cn is usable only as long as those bytes stay in place. After
// -1, cn may be partly filled.
extern "C" int nspcnprs(const uint8_t *packet, size_t length, uint16_t version, nspcn *cn) {
  memset(cn, 0, sizeof *cn);
  if (length < 26) return -1;
  cn->vsn = nspget16(packet + 8);
  cn->lov = nspget16(packet + 10);
  cn->gbl = nspget16(packet + 12);
  cn->sdu = nspget16(packet + 14);
  cn->tdu = nspget16(packet + 16);
  cn->cha = nspget16(packet + 18);
  cn->tar = nspget16(packet + 20);
  memcpy(cn->one, packet + 22, 2);
  cn->cdl = nspget16(packet + 24);
  // Without an offset field the data follows the 26 fixed bytes directly.
  cn->cdo = 26;
  if (version >= NSPVSNOFF) {
    if (length < 28) return -1;
    cn->cdo = nspget16(packet + 26);
  }
  if (version > NSPVSNFLG) {
    if (length < 34) return -1;
    cn->mxc = nspget32(packet + 28);
    cn->inf[0] = packet[32];
    cn->inf[1] = packet[33];
  }
  if (version > NSPVSNCFI) {
    if (length < 50) return -1;
    cn->cfi[0] = nspget32(packet + 34);
    cn->cfi[1] = nspget32(packet + 38);
    memcpy(cn->cid, packet + 42, NSPCIDLEN);
  }
  if (version > NSPVSNPOL) {
    if (length < 58) return -1;
    cn->lto = nspget16(packet + 50);
    cn->ltk = nspget16(packet + 52);
    cn->adl = nspget16(packet + 54);
    cn->ado = nspget16(packet + 56);
    // With a zero length the offset is not checked and adr stays null.
    if (cn->adl != 0) {
      if (cn->adl > NSPADRMAX || !inside(length, cn->ado, cn->adl)) return -1;
      cn->adr = packet + cn->ado;
    }
  }
  // A null cdp with a nonzero cdl tells the caller that the connect data is still to come.
  return find_data(packet, length, cn->cdo, cn->cdl, &cn->cdp);
}

// The ACCEPT counterpart of nspcnoff: 20 bytes of fixed fields, 24 with the data offset and the
// two inf bytes, 32 plus the address in the newest layout.
extern "C" uint16_t nspacoff(uint16_t vsn, uint16_t adrlen) {
  if (vsn < NSPVSNOFF) return 20;
  if (vsn <= NSPVSNPOL) return 24;
  return static_cast<uint16_t>(32 + adrlen);
}

// Works like nspcnbld, but two lengths are easily confused here: adl is the address length,
// adl_data that of the accept data.
extern "C" size_t nspacbld(uint8_t *packet, size_t room, const nspac *ac, const uint8_t *data,
                           int inline_data) {
  const uint16_t vsn = ac->vsn;
  const bool pooled = vsn > NSPVSNPOL && ac->adl != 0 && ac->adr != nullptr;
  if (pooled && ac->adl > NSPADRMAX) return 0;
  const uint16_t adl = pooled ? ac->adl : 0;
  const uint16_t off = nspacoff(vsn, adl);
  const size_t total = static_cast<size_t>(off) + (inline_data ? ac->adl_data : 0);
  if (total > room || total > 0xFFFF) return 0;
  memset(packet + NSPHDLEN, 0, off - NSPHDLEN);
  nspput16(packet + 8, vsn);
  nspput16(packet + 10, ac->gbl);
  nspput16(packet + 12, ac->sdu);
  nspput16(packet + 14, ac->tdu);
  put_one(packet + 16);
  nspput16(packet + 18, ac->adl_data);
  if (vsn >= NSPVSNOFF) nspput16(packet + 20, off);
  if (vsn > NSPVSNFLG) {
    packet[22] = ac->inf[0];
    packet[23] = ac->inf[1];
  }
  if (vsn > NSPVSNPOL) {
    nspput16(packet + 24, ac->lto);
    nspput16(packet + 26, ac->ltk);
    nspput16(packet + 28, adl);
    nspput16(packet + 30, pooled ? 32 : 0);
    if (pooled) memcpy(packet + 32, ac->adr, adl);
  }
  if (inline_data && ac->adl_data != 0) memcpy(packet + off, data, ac->adl_data);
  return total;
}

extern "C" int nspacprs(const uint8_t *packet, size_t length, nspac *ac) {
  memset(ac, 0, sizeof *ac);
  if (length < 20) return -1;
  // An ACCEPT is laid out for the version it carries.
  const uint16_t vsn = ac->vsn = nspget16(packet + 8);
  ac->gbl = nspget16(packet + 10);
  ac->sdu = nspget16(packet + 12);
  ac->tdu = nspget16(packet + 14);
  memcpy(ac->one, packet + 16, 2);
  ac->adl_data = nspget16(packet + 18);
  ac->ado_data = 20;
  if (vsn >= NSPVSNOFF) {
    // The offset field ends at 22; asking for 24 also covers the inf bytes read next without a
    // check of their own.
    if (length < 24) return -1;
    ac->ado_data = nspget16(packet + 20);
  }
  if (vsn > NSPVSNFLG) {
    ac->inf[0] = packet[22];
    ac->inf[1] = packet[23];
  }
  if (vsn > NSPVSNPOL) {
    if (length < 32) return -1;
    ac->lto = nspget16(packet + 24);
    ac->ltk = nspget16(packet + 26);
    ac->adl = nspget16(packet + 28);
    ac->ado = nspget16(packet + 30);
    if (ac->adl != 0) {
      if (ac->adl > NSPADRMAX || !inside(length, ac->ado, ac->adl)) return -1;
      ac->adr = packet + ac->ado;
    }
  }
  return find_data(packet, length, ac->ado_data, ac->adl_data, &ac->dat);
}

extern "C" size_t nsprfbld(uint8_t *packet, size_t room, uint8_t user, uint8_t system,
                           const uint8_t *data, uint16_t datalen) {
  // The sum is made in size_t so that it cannot wrap at 16 bits; the largest datalen that passes
  // the limit is 65523.
  const size_t total = 12 + static_cast<size_t>(datalen);
  if (total > room || total > 0xFFFF) return 0;
  packet[8] = user;
  packet[9] = system;
  nspput16(packet + 10, datalen);
  if (datalen != 0) memcpy(packet + 12, data, datalen);
  return total;
}

extern "C" int nsprfprs(const uint8_t *packet, size_t length, uint8_t *user, uint8_t *system,
                        const uint8_t **data, uint16_t *datalen) {
  *data = nullptr;
  *datalen = 0;
  if (length < 12) return -1;
  *user = packet[8];
  *system = packet[9];
  const uint16_t len = nspget16(packet + 10);
  // When the data is absent, *data is null while *datalen still gets the announced length. On -1
  // here both are empty, though *user and *system are already set.
  if (find_data(packet, length, 12, len, data) != 0) return -1;
  *datalen = len;
  return 0;
}

// Only the low eight bits of the distance from NSPRFBASE fit the packet. NSPRFBASE + 4 becomes 4,
// which nsprferr turns back into the same error; a distance of 260 becomes 4 too. Zero is kept for
// "no error".
extern "C" uint8_t nsprfsys(int32_t error) {
  return error == 0 ? 0 : static_cast<uint8_t>((error - NSPRFBASE) & 0xFF);
}

extern "C" int32_t nsprferr(uint8_t system) { return system == 0 ? 0 : NSPRFBASE + system; }

// The body is a 16-bit length at 8 and the data at 10, without the reason bytes of nsprfbld.
extern "C" size_t nsprdbld(uint8_t *packet, size_t room, const uint8_t *data, uint16_t datalen) {
  const size_t total = 10 + static_cast<size_t>(datalen);
  if (total > room || total > 0xFFFF) return 0;
  nspput16(packet + 8, datalen);
  if (datalen != 0) memcpy(packet + 10, data, datalen);
  return total;
}

extern "C" int nsprdprs(const uint8_t *packet, size_t length, const uint8_t **data,
                        uint16_t *datalen) {
  *data = nullptr;
  *datalen = 0;
  if (length < 10) return -1;
  const uint16_t len = nspget16(packet + 8);
  if (find_data(packet, length, 10, len, data) != 0) return -1;
  *datalen = len;
  return 0;
}

// There is no room argument: the caller must provide NSPMKLEN bytes.
extern "C" size_t nspmkbld(uint8_t *packet, uint16_t version, uint8_t type, uint8_t byte) {
  packet[8] = type;
  // Versions up to NSPVSNMK9 read the byte at 9, later ones at 10, as nspmkprs does. Position 10
  // is filled for both.
  packet[9] = version <= NSPVSNMK9 ? byte : 0;
  packet[10] = byte;
  return NSPMKLEN;
}

extern "C" int nspmkprs(const uint8_t *packet, size_t length, uint16_t version, uint8_t *type,
                        uint8_t *byte) {
  if (length < NSPMKLEN) return -1;
  *type = packet[8];
  *byte = version > NSPVSNMK9 ? packet[10] : packet[9];
  return 0;
}

// Writes up to offset 18 without a room check, so the buffer must be at least that large.
extern "C" size_t nspclcfi(uint8_t *packet, uint32_t item0, uint32_t item1) {
  nspput16(packet + 8, NSPCNLCFI);
  nspput32(packet + 10, item0);
  nspput32(packet + 14, item1);
  return 18;
}

extern "C" size_t nspclpto(uint8_t *packet, uint16_t timeout) {
  nspput16(packet + 8, NSPCNLPTO);
  nspput16(packet + 10, timeout);
  return 12;
}

// Unlike the other two control builders this one has a variable length, hence the room check and
// the 0 on failure.
extern "C" size_t nspcladr(uint8_t *packet, size_t room, const uint8_t *text, uint16_t len) {
  const size_t total = 12 + static_cast<size_t>(len);
  if (len > NSPADRMAX || total > room) return 0;
  nspput16(packet + 8, NSPCNLADR);
  nspput16(packet + 10, len);
  if (len != 0) memcpy(packet + 12, text, len);
  return total;
}

// Only the fields belonging to the command are filled; the rest stay zero. An unknown command
// returns 0 too, so callers must look at cmd before using anything else.
extern "C" int nspclprs(const uint8_t *packet, size_t length, nspcl *cl) {
  memset(cl, 0, sizeof *cl);
  if (length < 10) return -1;
  cl->cmd = nspget16(packet + 8);
  switch (cl->cmd) {
    case NSPCNLCFI:
      if (length < 18) return -1;
      cl->cfi[0] = nspget32(packet + 10);
      cl->cfi[1] = nspget32(packet + 14);
      return 0;
    case NSPCNLPTO:
      if (length < 12) return -1;
      cl->pto = nspget16(packet + 10);
      return 0;
    case NSPCNLADR:
      if (length < 12) return -1;
      cl->adl = nspget16(packet + 10);
      // The text has no offset field and always starts at 12. Bytes after it are accepted and not
      // looked at.
      if (cl->adl > NSPADRMAX || !inside(length, 12, cl->adl)) return -1;
      // Points into the packet without a copy, and is set even when the length is 0.
      cl->adr = packet + 12;
      return 0;
    default:
      return 0;  // ignored by the receiver
  }
}
