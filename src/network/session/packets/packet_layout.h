// The session packet on the wire: the 8-byte header, the layout of every
// packet type and the 16-bit checksum. Everything here works on plain
// bytes: builders write a packet body into a caller's buffer, parsers read
// one back and check every offset and length against the packet's own
// length before use, so a packet from the peer can never make them read
// past what arrived.
//
// Multi-byte numbers are big-endian, except the "1" of CONNECT and ACCEPT,
// which each side writes in its own byte order so the peer can tell, and
// the 8-byte connection identifier and 16-byte session identifier, which
// travel as stored.
#ifndef MORVEX_NETWORK_SESSION_PACKETS_PACKET_LAYOUT_H
#define MORVEX_NETWORK_SESSION_PACKETS_PACKET_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Header: offsets and sizes.
enum {
  NSPHDLN = 0,    // 2: total length, header and appended identifier included
  NSPHDPSM = 2,   // 2: packet checksum, or 0
  NSPHDTYP = 4,   // 1: packet type
  NSPHDFLG = 5,   // 1: header flags
  NSPHDHSM = 6,   // 2: header checksum, or 0
  NSPHDLEN = 8,   // header length
  NSPDADAT = 10,  // first user byte of a DATA packet (after the data flags)
  NSPSIDLEN = 16, // the session identifier appended under NSPHFSID
  NSPCIDLEN = 8,  // the connection identifier of CONNECT
  NSPMKLEN = 11,  // every MARKER packet
  NSPTMAX = 19,   // highest type a reader accepts
};

// Header flag bits.
enum { NSPHFSID = 0x01 };  // a 16-byte session identifier follows the data

// Packet types (the names the trace prints).
enum {
  NSPTCN = 1,    // CONNECT
  NSPTAC = 2,    // ACCEPT
  NSPTRF = 4,    // REFUSE
  NSPTRD = 5,    // REDIRECT
  NSPTDA = 6,    // DATA
  NSPTCLS = 9,   // unnamed: the peer has closed the connection
  NSPTRS = 11,   // RESEND
  NSPTMK = 12,   // MARKER
  NSPTCNL = 14,  // CONTROL (versions above 308)
};

// DATA flags (big-endian at offset 8).
enum {
  NSPDAFTRN = 0x0001,  // hands the right to send to the peer (half duplex)
  NSPDAFRCF = 0x0002,  // asks for confirmation
  NSPDAFCFM = 0x0004,  // confirms
  NSPDAFMOR = 0x0020,  // more data follows: the send buffer filled up
  NSPDAFEOF = 0x0040,  // end of data: the sender disconnects
  NSPDAFIMM = 0x0080,  // wants an immediate confirmation
  NSPDAFFLT = 0x0100,  // a flush handing over the turn from the receive state
  NSPDAFTRL = 0x0200,  // with NSPDAFCFM: a one-byte trailer is expected
};

// MARKER types (offset 8).
enum { NSPMKDAT = 0, NSPMKDT1 = 1, NSPMKATN = 2 };

// CONTROL commands (offset 8).
enum {
  NSPCNLCFI = 1,  // two 4-byte trace-collection items at 10 and 14 (18 bytes)
  NSPCNLPTO = 2,  // the sender's pool time-out at 10 (12 bytes)
  NSPCNLIG3 = 3,  // accepted and ignored
  NSPCNLADR = 4,  // address text length at 10, the text from 12
  NSPCNLIG5 = 5,  // accepted and ignored
};

// Versions at which the layouts change.
enum {
  NSPVSNOFF = 300,  // CONNECT and ACCEPT carry a data offset from here
  NSPVSNMK9 = 304,  // MARKER also carries its byte at 9 up to here
  NSPVSNFLG = 305,  // connection flags above this
  NSPVSNCFI = 308,  // trace-collection items and CONTROL packets above this
  NSPVSNPOL = 309,  // pool time-out, tick and address above this
};

// Connect data travels inside the CONNECT up to this many bytes; longer data
// follows as DATA packets (unless the transport is shared).
enum { NSPCNMXI = 230 };
// Longest address text a CONNECT, ACCEPT or CONTROL carries.
enum { NSPADRMAX = 1000 };
// REFUSE: session errors travel as their distance from this base.
enum { NSPRFBASE = 12530, NSPRFAPP = 34, NSPRFFIL = 64 };

// Big-endian numbers in packets.
static inline void nspput16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
static inline uint16_t nspget16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }
static inline void nspput32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}
static inline uint32_t nspget32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// The 16-bit checksum of the first length bytes: one's complement sum of
// little-endian 16-bit words, complemented. An odd length first stores a
// zero byte at buffer[length], which the buffer must have room for.
uint16_t nsck16(uint8_t *buffer, size_t length);

// Writes the header of a packet of `length` bytes (identifier included)
// and, as `checks` asks (NSPCKPKT, NSPCKHDR), its checksums: the packet
// checksum over the first `span` bytes (the packet without its appended
// identifier), then the header checksum over the 8 header bytes. The
// packet checksum's odd-length zero byte lands at packet[span].
enum { NSPCKHDR = 0x08, NSPCKPKT = 0x10 };  // the global option bits that ask for them
void nsphdwr(uint8_t *packet, uint16_t length, uint8_t type, uint8_t flags, uint16_t checks,
             size_t span);
// Checks the header checksum of a received header when `checks` asks for
// it or the field is non-zero: 0 when it matches (or is not checked), -1
// otherwise. The header is left as it was.
int nsphdck(uint8_t *header, uint16_t checks);
// Checks the packet checksum over the first `span` bytes, summed with both
// checksum fields zero (the packet is left as it was; the buffer needs a
// byte past the span). 0 when it matches, -1 otherwise.
int nsppkck(uint8_t *packet, size_t span);
// The trace name of a packet type, or null for an unnamed one.
const char *nsptnam(uint8_t type);

// CONNECT fields. The builder writes the fields that the layout version
// (vsn) carries; the parser reads those that `version` (the negotiated
// version) carries and leaves the others zero.
typedef struct nspcn {
  uint16_t vsn;               //  8 version of the caller
  uint16_t lov;               // 10 lowest version the caller accepts
  uint16_t gbl;               // 12 global service options wanted
  uint16_t sdu;               // 14 session data unit
  uint16_t tdu;               // 16 transport data unit
  uint16_t cha;               // 18 transport characteristics
  uint16_t tar;               // 20 line turnaround value
  uint8_t one[2];             // 22 the number 1 in the sender's byte order
  uint16_t cdl;               // 24 length of connect data
  uint16_t cdo;               // 26 offset of connect data
  uint32_t mxc;               // 28 largest connect data the caller can receive
  uint8_t inf[2];             // 32, 33 connection flags 0 and 1
  uint32_t cfi[2];            // 34, 38 trace-collection items
  uint8_t cid[NSPCIDLEN];     // 42 connection identifier
  uint16_t lto;               // 50 pool time-out
  uint16_t ltk;               // 52 pool tick
  uint16_t adl;               // 54 address text length
  uint16_t ado;               // 56 address text offset
  const uint8_t *adr;         // the address text (in the packet, when parsed)
  const uint8_t *cdp;         // the connect data carried inline (parsed), or null
} nspcn;

// Offset of the connect data in a CONNECT laid out for version vsn with an
// address text of adrlen bytes.
uint16_t nspcnoff(uint16_t vsn, uint16_t adrlen);
// Whether connect data of this length goes inside the CONNECT.
int nspcninl(size_t datalen, int shared);
// Lays the CONNECT body out in packet (room bytes): every field from 8 up
// to the data offset, then the data when `inline_data` is set. cn->cdl is
// the full connect-data length either way, the address (cn->adr, cn->adl)
// is written only from version 310 and when cn->lto is non-zero; the "1"
// is written here. Returns the packet length, or 0 when it does not fit.
size_t nspcnbld(uint8_t *packet, size_t room, const nspcn *cn, const uint8_t *data,
                int inline_data);
// Reads a received CONNECT of `length` bytes. -1 when the packet is too
// short for the fields of `version` or an offset points outside it.
int nspcnprs(const uint8_t *packet, size_t length, uint16_t version, nspcn *cn);

// ACCEPT fields, at their offsets for the negotiated version.
typedef struct nspac {
  uint16_t vsn;        //  8 negotiated version
  uint16_t gbl;        // 10 negotiated global service options
  uint16_t sdu;        // 12
  uint16_t tdu;        // 14
  uint8_t one[2];      // 16 the number 1 in the sender's byte order
  uint16_t adl_data;   // 18 length of accept data
  uint16_t ado_data;   // 20 offset of accept data
  uint8_t inf[2];      // 22, 23 connection flags
  uint16_t lto;        // 24 pool time-out
  uint16_t ltk;        // 26 pool tick
  uint16_t adl;        // 28 address text length
  uint16_t ado;        // 30 address text offset
  const uint8_t *adr;  // address text
  const uint8_t *dat;  // accept data carried inline (parsed), or null
} nspac;

uint16_t nspacoff(uint16_t vsn, uint16_t adrlen);
size_t nspacbld(uint8_t *packet, size_t room, const nspac *ac, const uint8_t *data,
                int inline_data);
int nspacprs(const uint8_t *packet, size_t length, nspac *ac);

// REFUSE: user reason, system reason, data.
size_t nsprfbld(uint8_t *packet, size_t room, uint8_t user, uint8_t system, const uint8_t *data,
                uint16_t datalen);
int nsprfprs(const uint8_t *packet, size_t length, uint8_t *user, uint8_t *system,
             const uint8_t **data, uint16_t *datalen);
// A session error as the system reason of a REFUSE, and back (0 for 0).
uint8_t nsprfsys(int32_t error);
int32_t nsprferr(uint8_t system);

// REDIRECT: the new address.
size_t nsprdbld(uint8_t *packet, size_t room, const uint8_t *data, uint16_t datalen);
int nsprdprs(const uint8_t *packet, size_t length, const uint8_t **data, uint16_t *datalen);

// MARKER: always 11 bytes; the data byte sits at 10, and also at 9 for a
// connection of version 304 or lower.
size_t nspmkbld(uint8_t *packet, uint16_t version, uint8_t type, uint8_t byte);
int nspmkprs(const uint8_t *packet, size_t length, uint16_t version, uint8_t *type,
             uint8_t *byte);

// DATA flags.
static inline void nspdaput(uint8_t *packet, uint16_t flags) { nspput16(packet + 8, flags); }
static inline uint16_t nspdaget(const uint8_t *packet) { return nspget16(packet + 8); }

// CONTROL packets.
size_t nspclcfi(uint8_t *packet, uint32_t item0, uint32_t item1);        // 18 bytes
size_t nspclpto(uint8_t *packet, uint16_t timeout);                      // 12 bytes
size_t nspcladr(uint8_t *packet, size_t room, const uint8_t *text, uint16_t len);
// A received CONTROL: the command, and what it carries (fields not carried
// by the command are left zero). -1 when the packet is too short for its
// command.
typedef struct nspcl {
  uint16_t cmd;
  uint32_t cfi[2];       // command 1
  uint16_t pto;          // command 2
  uint16_t adl;          // command 4
  const uint8_t *adr;
} nspcl;
int nspclprs(const uint8_t *packet, size_t length, nspcl *cl);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_PACKETS_PACKET_LAYOUT_H
