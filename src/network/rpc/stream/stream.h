// Streams: the byte channel one service context (or one packing operation)
// reads and writes. The record stream frames messages into records and
// fragments over a transport (a session connection, a file or a connected
// socket); the datagram stream runs over a datagram socket; the memory
// stream over caller-supplied buffers. A back-end is chosen by name from
// ncrstab. The formatters and the interpreter work directly on the
// stream's buffer window and call the stream's operations only when the
// window is exhausted.
//
// Record framing: the first transport write of a stream starts with the
// sender's representation descriptor, its length byte holding the length
// padded to the stream alignment (padding zero). Then fragments follow: a
// 4-byte length word in the sender's representation (bit 31 marks a
// record's last fragment), then that many bytes. Every message is one
// record; short records share a write, padded to the alignment.
#ifndef MORVEX_NETWORK_RPC_STREAM_STREAM_H
#define MORVEX_NETWORK_RPC_STREAM_STREAM_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stream modes.
enum {
  NCRS_READ = 0,
  NCRS_WRITE = 1,
  NCRS_FREE = 2,   // decoded values are released; formatters do no I/O
  NCRS_FRESH = 3,  // created for both directions, nothing done yet
};

// The last-fragment bit of a length word.
#define NCRS_LAST 0x80000000u

// An operation table of a stream kind. Every slot takes the stream first;
// all but getpos and getbuf return a status.
typedef struct ncrsops {
  uint32_t (*getbytes)(ncrsctx *s, void *dst, uint32_t len);        // exactly len bytes beyond the window
  uint32_t (*putbytes)(ncrsctx *s, const void *src, uint32_t len);  // len bytes beyond the window
  uint32_t (*flush)(ncrsctx *s);                                    // write out buffered output
  uint32_t (*skip)(ncrsctx *s, uint32_t len);                       // skip input
  int64_t (*getpos)(ncrsctx *s);                                    // -1 in a mode without one
  uint32_t (*setpos)(ncrsctx *s, int64_t pos);
  uint8_t *(*getbuf)(ncrsctx *s, uint32_t len);                     // len contiguous bytes, or null
  uint32_t (*terminate)(ncrsctx **s);                               // ends the stream, clears *s
} ncrsops;

// The interpreter's saved addresses of one object: one ncrffadr per pointer
// field.
typedef struct ncrffadr {
  uint32_t idx;   // pointers saved so far
  uint32_t sdx;   // pointers handed out so far
  uint32_t siz;   // capacity of addrs
  void **addrs;   // the saved pointer values
} ncrffadr;

typedef struct ncrsxadr {
  void *address;      // the object whose pointers were saved
  ncrffadr *faddrs;   // one per pointer field
  uint32_t numf;      // entries of faddrs used
} ncrsxadr;

enum { NCRS_FXSZ = 30 };  // saved-address entries a stream starts with

// The common head of every stream.
struct ncrsctx {
  uint32_t mode;               // NCRS_READ, NCRS_WRITE, NCRS_FREE, NCRS_FRESH
  ncrogcx *ncrogbl;            // the owning global context
  const ncrmctx *mctx;         // memory hooks
  ncroscx *sct;                // the owning service context (null for packing)
  const ncrsops *operations;
  uint8_t *inpos;              // readable window [inpos, inlmt)
  uint8_t *inlmt;
  uint8_t *outpos;             // writable window [outpos, outlmt)
  uint8_t *outlmt;
  ncrsxadr *fxad;              // saved-address table of the interpreter
  uint32_t fxsz;
  uint32_t fdx;
  void *private_;              // the stream kind's own state
  uint32_t is_rec;             // 1 for a record stream
};

// A back-end constructor: (global context, out stream, back-end argument,
// mode, buffer length).
typedef uint32_t (*ncrsctor)(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode,
                             uint32_t length);

// A row of the back-end table; the table ends with a row whose constructor
// is null.
typedef struct ncrstabe {
  ncrsctor ctor;
  const char *name;       // "BNS", "QRM", "NLF", "NLM", "SOC"
  const char *ctorname;   // the constructor's name
  const char *tag;
} ncrstabe;

extern const ncrstabe ncrstab[];

// The smallest buffer a back-end with buffers of its own takes.
static const uint32_t NCRS_MINBUF = 8192;
static const uint32_t NCRS_DGTAIL = 128;

// The operations of a record stream's back-end. write, read and flush
// return the bytes moved, -1 when the transport would block, 0 on failure.
typedef struct ncrsbops {
  int64_t (*write)(void *bctx, const uint8_t *buf, uint32_t len);
  int64_t (*read)(void *bctx, uint8_t *buf, uint32_t size);
  int64_t (*flush)(void *bctx, const uint8_t *buf, uint32_t len);
  int64_t (*position)(void *bctx);
  void (*terminate)(ncrsctx *s, uint8_t *ibuf, uint8_t *obuf, void *bctx);
  int64_t (*writev)(void *bctx, const struct iovec *seg, int count);  // sockets only
  int64_t (*readv)(void *bctx, const struct iovec *seg, int count);   // sockets only
} ncrsbops;

// The operations of a datagram stream's back-end: status codes.
typedef struct ncrsdops {
  uint32_t (*sendto)(void *bctx, const uint8_t *buf, uint32_t len, const void *addr);
  uint32_t (*recvfrom)(void *bctx, uint8_t *buf, uint32_t *len, void *addr);
} ncrsdops;

// A memory descriptor: the buffers of a memory stream.
typedef struct ncrsmem {
  ncrogcx *gcx;    // owning global context
  uint8_t *ibuf;   // input
  uint8_t *obuf;   // output
  uint32_t ilen;
  uint32_t olen;
} ncrsmem;

// The socket record of the "SOC" back-end (filled by the socket functions):
// the IPv4 address, its length 16, a second length word 20, the datagram
// flag and the descriptor.
typedef struct ncrssock {
  struct sockaddr_in addr;
  uint32_t alen;
  uint32_t alen2;
  uint32_t dgram;
  int32_t fd;
} ncrssock;

// A datagram peer's transport address: the socket address and its length.
typedef struct ncrssadr {
  struct sockaddr_in sin;
  uint32_t len;
} ncrssadr;

// Creating and ending streams.
uint32_t ncrscctx(ncrogcx *gcx, ncrsctx **out, const char *name, void *arg, uint32_t mode,
                  uint32_t length);
uint32_t ncrsctrm(ncrsctx **s);

// The stream kinds' constructors.
uint32_t ncrsrctx(ncrogcx *gcx, ncrsctx **out, void *bctx, uint32_t mode, const ncrsbops *bops,
                  uint8_t *ibuf, uint32_t isz, uint8_t *obuf, uint32_t osz);
uint32_t ncrsdctx(ncrogcx *gcx, ncrsctx **out, void *bctx, uint32_t mode, const ncrsdops *dops,
                  uint8_t *ibuf, uint32_t isz, uint8_t *obuf, uint32_t osz);
uint32_t ncrsmctx(ncrogcx *gcx, ncrsctx **s, ncrsmem *mem, uint32_t mode);
uint32_t ncrsmcmem(ncrogcx *gcx, ncrsmem **mem, uint8_t *ibuf, uint32_t ilen, uint8_t *obuf,
                   uint32_t olen);
uint32_t ncrsmtmem(ncrsmem **mem);

// The back-ends' constructors (rows of ncrstab).
uint32_t ncrsbctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t length);
uint32_t ncrstctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t length);
uint32_t ncrsfctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t length);
uint32_t ncrssctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t length);

// Record level (record streams).
uint32_t ncrsrwrt(ncrsctx *s, uint32_t last);   // writes the buffer
uint32_t ncrsrend(ncrsctx *s, uint32_t final);  // ends the current record
uint32_t ncrsrnxt(ncrsctx *s);                  // moves to the next record
uint32_t ncrsrghd(ncrsctx *s);                  // reads a fragment header
uint32_t ncrsrgfi(ncrsctx *s);                  // reads the peer's descriptor
ncrfid *ncrsrfid(ncrsctx *s);                   // the peer's representation record
int32_t ncrsrdat(ncrsctx *s);                   // 1 when input follows the current record

// Datagram level (datagram streams).
uint32_t ncrsdsto(ncrsctx *s, const void *peer);  // sends the buffered datagram
uint32_t ncrsdrnt(ncrsctx *s, void *peer);        // receives the next datagram
uint32_t ncrsdgfs(ncrsctx *s);                    // buffer size of the current direction

// Socket functions of the "SOC" back-end: 0, or 1 on failure (the socket
// closed).
int32_t sncrsscbs_clnt_bind_socket(ncrssock *rec, const char *host, uint16_t port, uint32_t dgram);
int32_t sncrsssbs_serv_bind_socket(ncrssock *rec, uint16_t port, uint32_t dgram);
int32_t sncrsssbs_serv_listen_socket(ncrssock *rec, uint16_t *port, uint32_t dgram);
int32_t sncrsssbs_serv_accept_socket(ncrssock *rec, const ncrssock *listening);
int32_t sncrssnbl_non_blocking(int32_t fd, int32_t on);
int32_t sncrsswbl_would_block(void);
int32_t sncrssintr_sig_intr(void);
// The socket back-end's transfers: bytes moved, -1 would block, 0 failure.
int64_t ncrsswrt(void *bctx, const uint8_t *buf, uint32_t len);
int64_t ncrssrd(void *bctx, uint8_t *buf, uint32_t size);
int64_t sncrsswv(void *bctx, const struct iovec *seg, int count);
int64_t sncrssrv(void *bctx, const struct iovec *seg, int count);
enum { SNCRSSIOV_MAX = 8 };  // segments a vector transfer takes at most

#ifdef __cplusplus
}

// The socket record the binding code lays out: 16 bytes of address, two
// length words, the flag and the descriptor; a datagram peer's address is
// the socket address and its length.
static_assert(sizeof(ncrssock) == 32 && offsetof(ncrssock, alen) == 16 &&
                  offsetof(ncrssock, alen2) == 20,
              "the socket record");
static_assert(sizeof(ncrssadr) == 20, "a datagram peer's address");
#endif

#endif  // MORVEX_NETWORK_RPC_STREAM_STREAM_H
