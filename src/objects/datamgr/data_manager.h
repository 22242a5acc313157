// The data-manager switch: the object cache and the type manager never
// reach the server themselves; every operation that reads or writes stored
// objects goes through a data manager, a row of the switch table kodmsu.
// A data manager is connected once per service context and the connection
// gets an index 0 to 254 (255 is none) by which the cache, instances and
// REF records address it. The forwarders look the index up, build a call
// context and call the row's callback; the records of a load (the load
// list with its name records) are read by the data manager while it works.
//
// The records here are shared with the two-task layer, which marshals the
// object operations of a call context: it includes this header and reads
// the load list through koddgld and fills looked-up REFs through koddpnp.
// Everything runs on the session's one thread under the object
// environment's serialisation.
#ifndef MORVEX_OBJECTS_DATAMGR_DATA_MANAGER_H
#define MORVEX_OBJECTS_DATAMGR_DATA_MANAGER_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Connection indices.
#define KODM_NOCONNECTION 255
#define KODM_BLOCKS 16           // blocks of the user part
#define KODM_SLOTS 16            // slots of a block
#define KODM_SCHEMA 30           // bytes of a connection's schema name

// Errors.
enum {
  KOD_E_NOMANAGER = 21520,       // no data manager of that name
  KOD_E_TABLEFULL = 21521,       // all 255 connection slots are in use
  KOD_E_NOCONNECTION = 21522,    // no connection at that index
  KOD_E_TABLEVERSION = 21523,    // the table object's type has version 1 or less
  KOD_E_PICKLE = 21525,          // pickling or unpickling failed
  KOD_E_NOCALLBACK = 19501,      // internal: a switch row lacks a needed callback
  KOD_E_REQUEST = 19502,         // internal: bad request kind or reply
  KOD_E_SERVER = 19599,          // a server failure carrying the server's text
};

// Requests of kodtgei.
#define KOD_REQUEST_KINDS 6

// A load list: the requests of a look-up or load, read in order.
typedef struct kodll {
  kocls* kodllarr;               // the entries
  uint16_t kodllcnt;             // how many
  uint16_t kodllcur;             // the next one koddgld hands out
} kodll;

// The next-object source of a flush: called for each object to write with
// the generic context, the selection, the last flag and places for the
// object's REF, its type's REF record, instance, null structure, pinned
// type, operation code and whether the type was pinned.
typedef int32_t (*kodnxfn)(kgsmp* ctx, void* selection, int32_t* last, korfp** ref, korfc* typeref,
                           void** instance, void** nulls, void** type, uint32_t* op, int32_t* pinned);
typedef struct kodnx {
  kodnxfn kodnxfun;
  void* kodnxarg;                // the selection
} kodnx;

// The call context every callback gets first; zeroed for each call.
typedef struct kodcx {
  kgsmp* kodcxctx;               // the generic context
  uint8_t kodcxcon;              // the connection index
  kodll* kodcxlst;               // the load list of a look-up or load
  kodnx* kodcxnxt;               // the next-object source of a flush
  void* kodcxpcs;                // the piece state of a piece-wise write (set by the two-task layer)
} kodcx;

// The 16-byte object header the two-task layer writes in front of an
// object of a flush: the object's REF, a zero word, its type's REF body
// and a zero u16 (the in-memory record is sized for this platform).
typedef struct kodoh {
  const korfp* kodohref;         // the object's REF bytes
  uint32_t kodohzer;             // 0
  const korfp* kodohtyp;         // the REF body of the object's type
  uint16_t kodohpad;             // 0
} kodoh;

// The 16-byte request record handed to the cache with a snapshot the
// server sends during an object operation.
typedef struct kodrq {
  void* kodrqctx;                // the generic context
  uint8_t kodrqcon;              // the connection index
  uint8_t kodrqzer;              // 0
  uintptr_t kodrqval;            // the caller's value
} kodrq;

// A switch row: a name and 17 callbacks, each called with the call
// context, the manager's connection context and the service context
// first (slots 2 and 3 excepted, as their types say).
typedef void (*koudgerfn)(kodcx* cx, void* cc, void* svc, const char** text, uint32_t* len, uint32_t* pos);
typedef void (*koudpdcfn)(kodcx* cx, void* cc, void** place);
typedef void (*koudconfn)(kodcx* cx, void* svc, void** place);
typedef void (*koudtrmfn)(kodcx* cx, void* cc, void* svc);
typedef void (*koudinifn)(kodcx* cx, void* cc, void* svc, korfp* ref, const korfc* table);
typedef void (*koudnwpfn)(kodcx* cx, void* cc, void* svc, void* table, const korfp* type, korfp* ref,
                          uint8_t local);
typedef uint8_t (*koudpvlfn)(kodcx* cx, void* cc, void* svc, const korfp* ref, uint32_t len, uint8_t flag);
typedef void (*koudlstfn)(kodcx* cx, void* cc, void* svc);
typedef void (*koudgtifn)(kodcx* cx, void* cc, void* svc, void* table, char* schema, uint32_t* schemalen,
                          char* name, uint32_t* namelen);
typedef void (*koudgepfn)(kodcx* cx, void* cc, void* svc, const korfp* ref, korfp* table);
typedef void (*koudgeifn)(kodcx* cx, void* cc, void* svc, uint32_t kind, korfp* ref);
typedef void (*koudedtfn)(kodcx* cx, void* cc, void* svc, uint8_t commit);
typedef void (*koudgsffn)(kodcx* cx, void* cc, void* svc, kopfdo* fdo);
typedef struct kodmsu_row {
  const char* kodmsnam;          // 0: matched when connecting
  koudgerfn koudger;             // 1: error text, length and failing position of the last server call
  koudpdcfn koudpdc;             // 2: make the per-manager process context
  koudconfn koudcon;             // 3: connect
  koudtrmfn koudtrm;             // 4: disconnect
  koudinifn koudini;             // 5: initialise a new instance
  koudnwpfn koudnwp;             // 6: new persistent object: make its REF
  koudpvlfn koudpvl;             // 7: check a REF value
  koudlstfn koudn2p;             // 8: look objects up by name
  koudlstfn koudlod;             // 9: load objects
  koudlstfn koudfls;             // 10: flush objects
  koudgtifn koudgti;             // 11: schema and table name of a table object
  koudgepfn koudgep;             // 12: REF of an object's table
  koudlstfn koudint;             // 13: transaction start
  koudgeifn koudgei;             // 14: get a REF from the server
  koudlstfn koudbgt;             // 15: begin a transaction in the cache
  koudedtfn koudedt;             // 16: end a transaction in the cache
  koudgsffn koudgsf;             // 17: fetch the server's format descriptor
} kodmsu_row;
static_assert(sizeof(kodmsu_row) == 18 * sizeof(void*), "a switch row is a name pointer and 17 callbacks");

// The switch table of this client, ended by an all-zero row.
extern const kodmsu_row kodmsu[];

// The process part: the switch table and one word per row holding the
// manager's process context once made.
typedef struct kodop {
  const kodmsu_row* kodoptab;
  void** kodoppdc;
} kodop;

// A connection.
typedef struct kodmc {
  void* kodmcsvc;                // the service context
  void* kodmccc;                 // the manager's connection context
  uint8_t kodmcrow;              // the switch row
  kopfdo* kodmcsfd;              // the server format descriptor, made on first use
  char kodmcsch[KODM_SCHEMA];    // schema name
  uint8_t kodmcscl;              // its length
} kodmc;

// The user part: the next-free hint, then 16 blocks of 16 connection slots.
typedef kodmc* kodmb[KODM_SLOTS];
typedef struct kodou {
  uint8_t kodouhnt;              // lowest index that may be free
  kodmb* kodoublk[KODM_BLOCKS];  // made when first needed
} kodou;
static_assert(sizeof(kodmb) == KODM_SLOTS * sizeof(void*), "a block is 16 slot pointers");

// The parts in the generic context.
void kodosgi(kgsmp* ctx);
void kodopgi(kgsmp* ctx, const kodmsu_row* table);
void kodougi(kgsmp* ctx);
void kodoini(kgsmp* ctx);

// Connections.
void kodmcon(kgsmp* ctx, void* svc, const char* name, uint32_t namelen, uint8_t* index);
uint8_t kodmgcn(kgsmp* ctx, const void* svc);
void* kodmgcc(kgsmp* ctx, uint8_t index);
void kodmtrm(kgsmp* ctx, uint8_t index);
void kodossh(kgsmp* ctx, uint8_t index, const char* name, uint32_t len);
void kodosch(kgsmp* ctx, uint8_t index, char* place, uint32_t* len);
void kodoepn(kgsmp* ctx, uint8_t index, const char** text, uint32_t* len, uint32_t* pos);
void* koddgpdc(kodcx* cx);

// Forwarders.
void kodiini(kgsmp* ctx, uint8_t index, korfp* ref, const korfc* table);
void kodinwp(kgsmp* ctx, uint8_t index, void* table, const korfp* type, korfp* ref, uint8_t local);
uint8_t kodipvl(kgsmp* ctx, uint8_t index, const korfp* ref, uint32_t len, uint8_t flag);
void kodin2p(kgsmp* ctx, uint8_t index, kocls* entries, uint16_t count);
void kodclod(kgsmp* ctx, uint8_t index, kocls* entries, uint16_t count);
void kodcfls(kgsmp* ctx, uint8_t index, void* selection, kodnxfn next);
void kodcgti(kgsmp* ctx, uint8_t index, void* table, char* schema, uint32_t* schemalen, char* name,
             uint32_t* namelen);
void kodcgep(kgsmp* ctx, uint8_t index, const korfp* ref, korfp* table);
void kodtint(kgsmp* ctx, uint8_t index);
void kodtgei(kgsmp* ctx, uint8_t index, uint32_t kind, korfp* ref);
void kodtbgt(kgsmp* ctx, uint8_t index);
void kodtedt(kgsmp* ctx, uint8_t index, uint8_t commit);

// Read while the two-task layer marshals the operation of a call context.
int32_t koddgld(kodcx* cx, kocls** load_req, int32_t* last);
void koddpnp(kodcx* cx, const konam* name, const korfp* ref);
// The next object of a flush to write: 1 with its operation (KOC_FLUSH_*),
// its header and, unless it is deleted, its image and length; 0 when
// there is none or its pickling failed (the error in *error). Without the
// call context's piece state the image is whole, in the stream handle in
// *image (a new one when that is empty), and the type is unpinned;
// with it the piece state keeps the type for the later pieces.
int32_t koddgow(kodcx* cx, uint32_t* op, kodoh* header, void** image, uint32_t* length, int32_t* last,
                int32_t* error);
// Files a snapshot the server sends for an object during an operation.
void koddpsn(kodcx* cx, uintptr_t value, const uint8_t* snapshot);
// Raise an internal (koddsic) or ordinary (koddsec) error with count - 1
// typed arguments after the number; nothing when count is not positive.
void koddsic(kodcx* cx, int32_t count, int32_t error, ...);
void koddsec(kodcx* cx, int32_t count, int32_t error, ...);

// Format descriptors: the local one, and each connection's server one.
const kopfdo* kodpgcf(kgsmp* ctx);
const kopfdo* kodpgsf(kgsmp* ctx, uint8_t index);

static inline kodop* kodopp(const kgsmp* ctx) { return (kodop*)ctx->kodopa; }
static inline kodou* kodoup(const kgsmp* ctx) { return (kodou*)ctx->kgsmup->kodoua; }

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_DATA_MANAGER_H
