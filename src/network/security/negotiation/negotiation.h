// The security negotiation packet: one context per connection holds the
// packet under construction and the last packet received. Services add
// typed values (or an error status) to their own block of the outgoing
// packet and read the values of their block in the received one; only this
// codec touches bytes, and it reaches the peer only through the send and
// receive callbacks its creator hands over.
//
// Wire format (every integer big-endian):
//   packet     magic DE AD BE EF, total length (2), release 0x08005000 (4),
//              service count (2), error count (1), then the blocks
//   block      service id (2), sub-packet count (2), status (4), sub-packets
//   sub-packet data length (2), type code (2), data
//   array      one raw sub-packet: magic (4), element type (2), count (4),
//              then the elements, each big-endian of its type's size
//
// A received packet is checked against the bytes the receive callback
// actually delivered: every block, sub-packet and array must lie inside
// them, or the packet is refused.
#ifndef MORVEX_NETWORK_SECURITY_NEGOTIATION_H
#define MORVEX_NETWORK_SECURITY_NEGOTIATION_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/security/common/security_records.h"
#include "network/security/common/service_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NACOM_EYE 0xFEEBDAEDu
#define NACOM_VERSION 0x01001000u
#define NACOM_HEADER_LEN 13u     // packet header
#define NACOM_BLOCK_HDR_LEN 8u   // service block header
#define NACOM_SUB_HDR_LEN 4u     // sub-packet header
#define NACOM_ARRAY_HDR_LEN 10u  // array value header
#define NACOM_FIRST_RECEIVE 2048u// bytes asked of the first receive
#define NACOM_MAX_PACKET 65535u  // the total length is a 16-bit field
#define NACOM_INLINE 8u          // outgoing data kept in the sub-packet itself

// Data type codes of a sub-packet.
enum {
  NACOM_STRING = 0,
  NACOM_RAW = 1,
  NACOM_UB1 = 2,
  NACOM_UB2 = 3,
  NACOM_UB4 = 4,
  NACOM_VERSION_STAMP = 5,
  NACOM_STATUS = 6,
  NACOM_UNNAMED = 7,  // variable length, passes the type check, never converted
  NACOM_MAXTYPE = 7,
};

// Direction of nacomer.
enum { NACOM_RECEIVED = 0, NACOM_OUTGOING = 1 };

// Transport callbacks: (handle, buffer, length) -> bytes moved, negative on
// failure.
typedef int32_t (*nacomsndf)(void *handle, const void *buf, size_t len);
typedef int32_t (*nacomrcvf)(void *handle, void *buf, size_t max);
// String converters: (destination, source, length).
typedef void (*nacomcvtf)(void *dst, const void *src, size_t len);

typedef struct nacomsub {
  uint16_t len_nacomsub;           // data length
  uint16_t type_nacomsub;          // data type code
  uint32_t owned_nacomsub;         // 1: data is a heap copy freed after assembly
  uint8_t inline_nacomsub[NACOM_INLINE];
  const uint8_t *data_nacomsub;    // inline buffer, heap copy, or into the received bytes
  struct nacomsub *next_nacomsub;
} nacomsub;

typedef struct nacomsvc {
  uint16_t id_nacomsvc;            // service id
  uint16_t count_nacomsvc;         // sub-packets
  uint32_t status_nacomsvc;        // 0, or the error the service reports
  nacomsub *first_nacomsvc;
  nacomsub *last_nacomsvc;
  nacomsub *cursor_nacomsvc;       // received blocks: next sub-packet to read
  const nasvc *row_nacomsvc;       // received blocks: the service's row, null if unknown
  struct nacomsvc *next_nacomsvc;
} nacomsvc;

typedef struct nacompkt {
  uint32_t release_nacompkt;       // NA_RELEASE when sent; kept unchecked when received
  uint16_t svccount_nacompkt;      // service blocks
  uint8_t *buf_nacompkt;           // assembled or received bytes (owned)
  uint16_t total_nacompkt;         // their length
  uint16_t datalen_nacompkt;       // sum of the sub-packets' data lengths
  uint16_t subcount_nacompkt;      // sub-packets over all blocks
  uint8_t errcount_nacompkt;       // blocks with a non-zero status
  nacomsvc *first_nacompkt;        // blocks in order of creation or arrival
  nacomsvc *cache_nacompkt;        // received block found last
} nacompkt;

typedef struct nacomctx {
  uint32_t eye_nacomctx;           // NACOM_EYE
  uint32_t version_nacomctx;       // NACOM_VERSION
  void *handle_nacomctx;           // first argument of the callbacks
  nlstdgd *gd_nacomctx;            // network global context
  uint8_t magic_nacomctx[4];       // DE AD BE EF
  nacomsndf send_nacomctx;
  nacomrcvf receive_nacomctx;
  nacomcvtf outcvt_nacomctx;       // outbound string converter, or null
  nacomcvtf incvt_nacomctx;        // inbound string converter, or null
  nactx *nactx_nacomctx;           // the connection's security context
  nacompkt in_nacomctx;            // last packet received
  nacompkt out_nacomctx;           // packet under construction
  nacomsvc *cache_nacomctx;        // outgoing block found last
} nacomctx;

// Creates the context (12634 without memory).
int32_t nacomin(nactx *ctx, void *handle, nacomsndf send, nacomrcvf receive, nacomctx **out);
// Adds a fixed-size value of type 2 to 6 (types 0, 1 and 7 add an empty
// sub-packet; above 7: 2511).
int32_t nacomsu(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t value);
// A non-zero status marks the block; status 0 adds a copy of the data.
int32_t nacomsd(nacomctx *cx, uint16_t svc, uint32_t status, uint16_t type, const void *data,
                size_t len);
// Adds an array of count host-order elements of 2 or 4 bytes.
int32_t nacomsa(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t count, const void *elements);
// Assembles and sends the outgoing packet, then discards it.
int32_t nacomsn(nacomctx *cx);
// Receives and parses the next packet.
int32_t nacomrc(nacomctx *cx);
// Reads the next value of the service's received block.
int32_t nacomrp(nacomctx *cx, uint16_t svc, uint16_t type, void *dst, uint16_t *len);
// Reads the next value of the block as an array; *elements is the
// caller's to free.
int32_t nacomra(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t *count, void **elements);
// The type of the next unread value of the block without consuming it.
int32_t nacomtd(nacomctx *cx, uint16_t svc, uint16_t *type);
// The first error status the outgoing (1) or received (0) packet carries.
int32_t nacomer(nacomctx *cx, int32_t direction);
// Discards both packets and frees the context; 0.
int32_t nacomtm(nacomctx *cx);

// The version text of a release number: "Quorvane/Network Security: "
// followed by the network version line of product "Quorvane", into buf
// (size bytes, terminated; cut when it does not fit). Returns buf.
char *nacomgenban(uint32_t release, char *buf, size_t size);

// Size of a data type (0 = variable) and its traced name; null for a code
// above 7.
int32_t nacomvd(uint16_t type, uint32_t *size, const char **name);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_NEGOTIATION_H
