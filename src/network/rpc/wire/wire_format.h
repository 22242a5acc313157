// What two remote-call peers exchange: the message header and the body of
// each message type, the negotiation and break-address messages and the two
// forms of the call header. Values are written in the sender's own
// representation by the formatters and the interpreter; the receiver
// converts them using the sender's descriptor unless negotiation made the
// sender convert.
//
// The header is 6 bytes (type, flags, sender id, receiver id written one
// after another) for negotiation messages and on datagram bindings, and
// otherwise the record ncromsg marshalled by the interpreter.
#ifndef MORVEX_NETWORK_RPC_WIRE_WIRE_FORMAT_H
#define MORVEX_NETWORK_RPC_WIRE_WIRE_FORMAT_H

#include <stdint.h>

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/ops/operation_layer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Message types.
enum {
  NCROM_NEGOTIATE = 1,
  NCROM_CALL = 2,
  NCROM_STATUS = 3,    // status word
  NCROM_ACK = 4,
  NCROM_INARGS = 5,
  NCROM_OUTRES = 7,
  NCROM_END = 8,
  NCROM_TRANSFER = 9,
  NCROM_DGEND = 10,    // end of datagram
  NCROM_BREAKADDR = 11,
  NCROM_RESET = 12,
  NCROM_ACCEPTED = 13,
};

// Message flags.
enum {
  NCROMF_END_NOW = 0x1,   // end requested at once
  NCROMF_CONFIRM = 0x2,   // the call header is confirmed with an end message
  NCROMF_SERIAL = 0x4,    // the arguments follow in the same unit without a header
  NCROMF_FIXED = 0x8,     // the call header is in its fixed form
};

// The 6-byte form of the header.
enum { NCROM_SHORT_HEADER = 6 };

// The body of a negotiation message.
typedef struct ncronegb {
  ncrovsn vsn;    // highest and lowest acceptable version
  uint16_t and_;  // options that need both sides
  uint16_t or_;   // flags either side may raise
} ncronegb;

// Negotiation bits of and_ and or_.
enum {
  NCRON_SECURITY = 0x10,
  NCRON_NO_SECURITY = 0x20,
  NCRON_BREAK = 0x40,
  NCRON_NO_BREAK = 0x80,
  NCRON_SENDER_CONVERTS = 0x100,
  NCRON_CAN_CONVERT = 0x200,
  NCRON_BREAK_SEND_ONLY = 0x800,
  NCRON_USER_BITS = 0xf,
  NCRON_AGAIN = 0xffff,  // a highest version asking for the offer again
};

// The body of a break-address message.
typedef struct ncrobrm {
  uint8_t flg;     // 0x1 this side cannot take part
  uint16_t ept;    // the UDP port of the sender's break socket
  uint32_t size;   // length of the host-name text
  char *addr;      // the host-name text
} ncrobrm;

// The descriptors of the record forms: the message header, and the fixed
// form of the call header. The pointers they hold are not followed.
extern const ncrftypc ncroxmsg_t_ctx[];
extern const ncrftypc ncroxpid_t_ctx[];

// Writes (stream mode 1) or reads (mode 0) a message header and the body of
// its type through the conversion context. shortform selects the 6-byte
// header. A reader's body record (msg->ptr) is used only for a message of
// the type msg->typ names on entry (any type when it names none). A reader
// given no body record, or one that receives another type, allocates one
// (class 1) and records it, with the identity and opaque data of a call
// header, on the allocation stack stk while it has room (stk may be null).
// The wire's pointer values never become local pointers. 0, NCRO_E_BADTYPE
// for a type without a known body (types 1-13 but 6), or a formatter's,
// interpreter's or stream's code.
uint32_t ncroxhdr(ncrfctx *cx, ncromsg *msg, uint32_t shortform, ncrolifo *stk);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_WIRE_WIRE_FORMAT_H
