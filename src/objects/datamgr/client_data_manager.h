// The client data manager: the row "TUMBIX" of the switch table. Its
// callbacks carry each object operation that needs the server (new object
// ids, look-up by name, load, flush, a REF from the server, the server's
// format descriptor) to the server through the handle interface's server
// call, and answer the local ones (REF checks, table REFs and names, cache
// transactions) without a round trip. It also fills the fixed-layout
// headers that the two-task layer sends for each entry of a look-up or
// load, and files the REFs that come back for look-ups by name.
//
// The records here are shared with the two-task layer and the handle
// interface, which include this header; their sizes are this platform's
// (sizeof), with the fields in the order the other side reads them.
#ifndef MORVEX_OBJECTS_DATAMGR_CLIENT_DATA_MANAGER_H
#define MORVEX_OBJECTS_DATAMGR_CLIENT_DATA_MANAGER_H

#include <stddef.h>
#include <stdint.h>

#include "objects/datamgr/data_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors.
enum {
  KOUD_E_TABLETYPE = 21524,      // the type REF of a new object does not name its table's type
  KOUD_E_BUSY = 19550,           // internal: a server call while one is under way
  KOUD_E_NOID = 19554,           // internal: no local object id could be generated
};

// Server operations.
enum {
  KOUD_OP_NEWIDS = 2,            // a batch of object ids
  KOUD_OP_NAMES = 3,             // look objects up by name
  KOUD_OP_LOAD = 4,              // load objects
  KOUD_OP_FLUSH = 5,             // write objects
  KOUD_OP_GETREF = 6,            // a REF of a request kind
  KOUD_OP_FORMAT = 9,            // the server's format descriptor
};

#define KOUD_BATCH 50              // ids asked for at a time
#define KOUD_TYPEGET_ALL 1         // koclsgto: all types are wanted
#define KOUD_COR_FLAG 0x02         // the retrieval handle's flag the load header passes on
#define KOUD_BUSY 0x02             // koudccflg: a server call runs

// The connection context (made by koudcon).
typedef struct koudcc {
  uint8_t koudccflg;             // KOUD_BUSY
  uint32_t koudcccnt;            // object ids still available from the server
  uint8_t koudccoid[KOIDF_SIZE]; // the next of them
} koudcc;

// The process context: where kokidgen keeps the network global context.
typedef struct koudpc {
  nlstdgd* koudpcgd;
} koudpc;

// The request handed to the server call, zeroed for each call: the call
// context, the operation and its arguments.
typedef struct koudrq {
  kodcx* koudrqcx;               // the call context (its load list or next-object source)
  uint32_t koudrqop;             // KOUD_OP_*
  union {
    struct {
      uint32_t count;            // asked (50); the reply sets what it gives
      korfp* ref;                // the reply sets the first 16 bytes: the first id
    } ids;                       // operation 2
    struct {
      uint16_t kind;
      korfp* ref;
    } getref;                    // operation 6
    kopfdo* format;              // operation 9
  } koudrqarg;
} koudrq;

// The load header sent for each entry of a load (filled by koudslh).
#define KOUD_LH_LOCK 0x01        // the entry asks for an exclusive lock
#define KOUD_LH_LAST 0x02        // the last entry
#define KOUD_LH_DESCRIBED 0x04   // the retrieval handle has component descriptors
#define KOUD_LH_COHFLAG 0x08     // the retrieval handle's flag bit 2
typedef struct koudlh {
  const korfp* koudlhref;        // the object's REF body
  uint16_t koudlhrsz;            // its size (length + 2); 0 without one
  const uint8_t* koudlhsnp;      // the snapshot
  uint16_t koudlhssz;            // 24 with a snapshot, else 0
  uint32_t koudlhlvl;            // the retrieval handle's depth level
  uint8_t koudlhflg;             // KOUD_LH_*
} koudlh;

// The name header sent for each entry of a look-up by name (koudsnp) and
// read back with the answer's REF (koudpnp).
#define KOUD_NH_LAST 0x01        // the last entry
#define KOUD_NH_TYPES 0x02       // the entry asks for all types (type-get option 1)
typedef struct koudnh {
  uint32_t koudnhnsp;            // namespace
  const uint8_t* koudnhsch;      // schema name
  uint8_t koudnhscl;             // its length
  const korfp* koudnhscp;        // the type's REF body, or none
  uint16_t koudnhssz;            // its size (length + 2) when set
  const uint8_t* koudnhtxt;      // object name
  uint8_t koudnhlen;             // its length
  uint8_t koudnhnfl;             // konamflg
  const korfp* koudnhref;        // the answer's REF body (empty when sending)
  uint8_t koudnhflg;             // KOUD_NH_*
} koudnh;

// What the client data manager needs of the handle interface, installed
// by it once per process before any connection: the server call (0 or an
// error number), the error text and failing position of the service
// context's server handle after a failed call, and the parts of a
// complex-object retrieval handle that a load header carries.
typedef struct koudhi {
  int32_t (*call_koudhi)(void* svc, koudrq* request);
  void (*error_koudhi)(void* svc, const char** text, uint32_t* len, uint32_t* pos);
  void (*cor_koudhi)(const void* cor, uint32_t* level, uint32_t* flags, const void** descriptors);
} koudhi;
void koudhiset(const koudhi* hi);

// Allocation for data managers: the user heap's permanent memory, and the
// process heap's freeable memory with its free; koddcfr frees nothing.
void* koddcal(kodcx* cx, size_t size);
void koddcfr(kodcx* cx, void* p);
void* koddpal(kodcx* cx, size_t size);
void koddpfr(kodcx* cx, void* p);

// The row's callbacks.
void koudpdc(kodcx* cx, void* cc, void** place);
void koudcon(kodcx* cx, void* svc, void** place);
void koudtrm(kodcx* cx, void* cc, void* svc);
void koudint(kodcx* cx, void* cc, void* svc);
void koudini(kodcx* cx, void* cc, void* svc, korfp* ref, const korfc* table);
void koudnwp(kodcx* cx, void* cc, void* svc, void* table, const korfp* type, korfp* ref, uint8_t local);
uint8_t koudpvl(kodcx* cx, void* cc, void* svc, const korfp* ref, uint32_t len, uint8_t flag);
void koudn2p(kodcx* cx, void* cc, void* svc);
void koudlod(kodcx* cx, void* cc, void* svc);
void koudfls(kodcx* cx, void* cc, void* svc);
void koudgti(kodcx* cx, void* cc, void* svc, void* table, char* schema, uint32_t* schemalen, char* name,
             uint32_t* namelen);
void koudgep(kodcx* cx, void* cc, void* svc, const korfp* ref, korfp* table);
void koudgei(kodcx* cx, void* cc, void* svc, uint32_t kind, korfp* ref);
void koudbgt(kodcx* cx, void* cc, void* svc);
void koudedt(kodcx* cx, void* cc, void* svc, uint8_t commit);
void koudgsf(kodcx* cx, void* cc, void* svc, kopfdo* fdo);
void koudger(kodcx* cx, void* cc, void* svc, const char** text, uint32_t* len, uint32_t* pos);

// The two-task layer's headers; `holder` starts with the call context.
int32_t koudslh(void* holder, koudlh* header, const void** cor);
int32_t koudsnp(void* holder, koudnh* header);
void koudpnp(void* holder, const koudnh* header);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_CLIENT_DATA_MANAGER_H
