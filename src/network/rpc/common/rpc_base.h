// What every part of the remote-call layer shares: the status codes, the
// memory classes, the memory-hook table through which the layer allocates,
// and the small records that travel between its parts.
//
// Status codes are 32-bit: bits 28-31 the class (0x8 error, 0xc resource
// exhausted, 0x4 warning), bits 16-27 the facility (1 streams, 2
// marshalling, 3 operations, 4 registry), the low 16 bits 0x8000 plus a
// number (0x0001 for out of memory). 0 is success. The codes have no
// message texts.
#ifndef MORVEX_NETWORK_RPC_COMMON_RPC_BASE_H
#define MORVEX_NETWORK_RPC_COMMON_RPC_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Facility 1: streams.
static const uint32_t NCRS_E_NOMEM = 0xc0010001u;       // out of memory
static const uint32_t NCRS_E_NOBACKEND = 0xc0010003u;   // back-end name not in the table
static const uint32_t NCRS_E_EOF = 0x80018003u;         // end of input
static const uint32_t NCRS_E_WRITE = 0x80018004u;       // write failed or short; memory output full
static const uint32_t NCRS_E_FLUSH = 0x80018005u;       // flush wrote fewer bytes than buffered
static const uint32_t NCRS_E_NOTAVAIL = 0x80018006u;    // not for this stream kind, or outside the buffer
static const uint32_t NCRS_E_NOPOS = 0x80018007u;       // position asked in a mode without one
static const uint32_t NCRS_E_PASTEND = 0x80018009u;     // read past the record; peer integers too long
static const uint32_t NCRS_E_DGFLUSH = 0x8001800au;     // flush on a datagram stream
static const uint32_t NCRS_E_SENDTO = 0x8001800bu;      // send-to failed
static const uint32_t NCRS_E_RECVFROM = 0x8001800cu;    // receive-from failed
static const uint32_t NCRS_E_SOCKTYPE = 0x8001800du;    // neither a stream nor a datagram socket
static const uint32_t NCRS_E_DECRYPT = 0x80018012u;     // decryption failed
static const uint32_t NCRS_E_CHECKSUM = 0x80018013u;    // checksum mismatch
static const uint32_t NCRS_E_WOULDBLOCK = 0x80018014u;  // the transport would block

// Facility 2: marshalling and representations.
static const uint32_t NCRF_E_NOMEM = 0xc0020001u;      // out of memory
static const uint32_t NCRF_E_SHORT = 0xc0020002u;      // buffer too short (descriptor, string, array)
static const uint32_t NCRF_E_KIND = 0xc0028003u;       // element kind not known
static const uint32_t NCRF_E_DESC = 0xc0028004u;       // malformed type descriptor
static const uint32_t NCRF_E_MODE = 0xc0028005u;       // stream in none of the modes 0, 1, 2
static const uint32_t NCRF_E_FLOATKIND = 0xc0028006u;  // floating-point kind not in 1-5
static const uint32_t NCRF_E_BADREP = 0xc0028007u;     // malformed representation descriptor
static const uint32_t NCRF_E_STREAMCB = 0xc0028008u;   // a chunked stream's callback failed
static const uint32_t NCRF_E_NOCALL = 0xc002800au;     // the conversion context has no owner
static const uint32_t NCRF_E_CACHEFULL = 0xc002800bu;  // more than 20 peer representations

// Facility 3: operations.
static const uint32_t NCRO_E_NOMEM = 0xc0030001u;       // out of memory
static const uint32_t NCRO_E_NOSLOT = 0x80038002u;      // no free service or call slot
static const uint32_t NCRO_E_NOTTHISCALL = 0x80038003u; // the message belongs to another call
static const uint32_t NCRO_E_BADTYPE = 0x80038004u;     // message type not recognised
static const uint32_t NCRO_E_NOCALL = 0x80038005u;      // no call in use matches the message
static const uint32_t NCRO_E_STATE = 0x80038006u;       // wrong state; a listening binding used for calls
static const uint32_t NCRO_E_BUSY = 0x80038007u;        // a step is in progress
static const uint32_t NCRO_E_STATUS = 0x80038008u;      // a status word arrived instead
static const uint32_t NCRO_E_NEGOTIATE = 0x80038009u;   // negotiation failed
static const uint32_t NCRO_E_CALLBACK = 0x8003800au;    // a marshalling callback failed
static const uint32_t NCRO_E_STREAMMODE = 0x8003800cu;  // stream mode allows neither direction
static const uint32_t NCRO_E_NOTAVAIL = 0x8003800du;    // feature not available
static const uint32_t NCRO_E_NOPEERADDR = 0x8003800eu;  // datagram binding without a peer address
static const uint32_t NCRO_E_IDS = 0x80038010u;         // call ids inconsistent with the call
static const uint32_t NCRO_E_RESOLVE = 0x80038012u;     // address not resolved or connected
static const uint32_t NCRO_E_NOTINUSE = 0x80038014u;    // call context not in use
static const uint32_t NCRO_E_RESET = 0x80038015u;       // reset received instead
static const uint32_t NCRO_E_NOBREAK = 0x80038016u;     // no break channel or peer address; send failed
static const uint32_t NCRO_E_NOBREAKPENDING = 0x80038017u;  // no endpoint or area; no break from a known peer
static const uint32_t NCRO_E_LIST = 0x80038019u;        // address list failed
static const uint32_t NCRO_E_NOREP = 0x8003801cu;       // the peer wants a conversion nobody offered
static const uint32_t NCRO_E_RDZV = 0x8003801du;        // "RDZV" bindings are not supported

// Facility 3, packing.
static const uint32_t NCRO_E_PACKSHORT = 0x8003801au;   // pack buffer too small
static const uint32_t NCRO_E_PACKREP = 0x8003801bu;     // converting pack without a target representation

// Facility 4: the registry.
static const uint32_t NCRR_E_NOMEM = 0xc0040001u;       // out of memory
static const uint32_t NCRR_E_NODESC = 0x80048002u;      // no instance descriptor
static const uint32_t NCRR_E_EXISTS = 0x80048003u;      // an instance of this interface name is registered
static const uint32_t NCRR_E_BADHDL = 0x80048004u;      // invalid (unregistered) instance handle
static const uint32_t NCRR_E_BADPROC = 0x80048005u;     // procedure handle null or not registered
static const uint32_t NCRR_E_PROCEXISTS = 0x80048008u;  // a procedure of this name is registered
static const uint32_t NCRR_E_NS409 = 0x8004800au;       // names service result 409
static const uint32_t NCRR_E_NS = 0x8004800bu;          // names service failure
static const uint32_t NCRR_W_ADDRTYPE = 0x4004800cu;    // address type not 0x1 or 0x2 (warning)
static const uint32_t NCRR_E_NS419 = 0x8004800du;       // names service result 419
static const uint32_t NCRR_E_NONAME = 0x8004800eu;      // no name given
static const uint32_t NCRR_E_LONGNAME = 0x8004800fu;    // name too long, or no global context
static const uint32_t NCRR_E_NONEXT = 0x80048010u;      // no further instance of the interface
static const uint32_t NCRR_E_NOINST = 0x80048011u;      // no instance of that name
static const uint32_t NCRR_E_NOADDR = 0x80048012u;      // no address to list
static const uint32_t NCRR_E_RECEXISTS = 0x80048013u;   // names-service record exists already
static const uint32_t NCRR_E_NOTFOUND = 0x80048014u;    // name not found in the names service
static const uint32_t NCRR_E_PACK = 0x80048015u;        // a record could not be packed or unpacked
static const uint32_t NCRR_E_NOPDESC = 0x80048016u;     // no procedure descriptor

// Memory classes passed to the hooks: memory that holds received values and
// goes to the caller, and the layer's own records.
enum { NCRM_CLASS_USER = 1, NCRM_CLASS_OWN = 2 };

// Memory hooks: the table copied into every global context. Each hook gets
// ctx first; the class tells whose memory it is.
typedef struct ncrmctx {
  void *ctx;                                                  // passed first to every hook
  void *(*alloc)(void *ctx, size_t size, uint16_t cls);       // allocate, or null
  void *(*calloc)(void *ctx, size_t size, uint16_t cls);      // allocate zero-filled
  void *(*realloc)(void *ctx, void *ptr, size_t size, uint16_t cls);
  void (*free)(void *ctx, void *ptr, uint16_t cls);
} ncrmctx;

// The system-allocator hooks of the default table (context and class are
// ignored).
void *ncrmnla(void *ctx, size_t size, uint16_t cls);
void *ncrmnlc(void *ctx, size_t size, uint16_t cls);
void *ncrmnlr(void *ctx, void *ptr, size_t size, uint16_t cls);
void ncrmnlf(void *ctx, void *ptr, uint16_t cls);
// The default table.
extern const ncrmctx ncrmdflt;

// The wrappers the layer allocates through: each calls the matching hook
// with the table's context and passes the class through.
void *ncrmal(const ncrmctx *m, size_t size, uint16_t cls);
void *ncrmalc(const ncrmctx *m, size_t size, uint16_t cls);
void *ncrmrl(const ncrmctx *m, void *ptr, size_t size, uint16_t cls);
void ncrmfr(const ncrmctx *m, void *ptr, uint16_t cls);

// A counted block {size, address}: opaque call data, a peer's transport
// address, a host-name text.
typedef struct ncrodes {
  uint32_t size;  // bytes at addr
  void *addr;
} ncrodes;

// A version range (or, once agreed, the version in hi).
typedef struct ncrovsn {
  uint16_t hi;   // highest acceptable version
  uint16_t low;  // lowest acceptable version
} ncrovsn;

// The default version range a service offers.
enum { NCRO_VSN_HI = 900, NCRO_VSN_LOW = 700 };

// Call ids of a message: the sender's call slot and the receiver's as the
// sender knows it.
typedef struct ncrotid {
  uint16_t loc;  // sender's call id
  uint16_t rem;  // receiver's call id; NCRO_TID_UNKNOWN while not known
} ncrotid;

enum { NCRO_TID_UNKNOWN = 1024 };

typedef struct ncrogcx ncrogcx;
typedef struct ncroscx ncroscx;
typedef struct ncroccx ncroccx;
typedef struct ncrsctx ncrsctx;
typedef struct ncrfctx ncrfctx;
typedef struct ncrfid ncrfid;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_COMMON_RPC_BASE_H
