// The object cache's records and lookup: the anchor that owns everything
// the cache keeps for a session, a descriptor per cached object with the
// object's REF, state, pins and instance, the handles through which REF
// records point at descriptors (valid while their incarnation matches),
// the growing hash table of persistent descriptors by object id, the LRU
// list of unpinned ones, and the lookup-or-create on which every cache
// operation rests.
//
// Everything lives in the session heap or in duration 10 of the object
// heap. The cache is per session and used by one thread at a time under
// the object environment's serialisation.
#ifndef MORVEX_OBJECTS_CACHE_OBJECT_CACHE_H
#define MORVEX_OBJECTS_CACHE_OBJECT_CACHE_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/lists/generic_lists.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char kocname[];     // "object cache"

// Descriptor flags (kocdsflg).
#define KOCDS_SOC 0x1            // made through an allocator callback: never hashed nor freed by the cache
#define KOCDS_TRN 0x2            // transient
#define KOCDS_SUR 0x4            // surrogate
#define KOCDS_LCK 0x8            // locked on the server
#define KOCDS_EXS 0x10           // the object exists
#define KOCDS_NEX 0x20           // the object does not exist
#define KOCDS_NEW 0x40           // to be inserted
#define KOCDS_UPD 0x80           // to be updated
#define KOCDS_DEL 0x100          // to be deleted
#define KOCDS_INV 0x200          // invalid: ordinary lookups skip it
#define KOCDS_KEEP 0x400         // kept by kocmkl
#define KOCDS_SNAPSHOT 0x800     // a snapshot copy
#define KOCDS_CURRENT 0x1000     // the current version
#define KOCDS_IMAGE 0x2000       // an image copy
#define KOCDS_REFRESH 0x8000     // refresh pending
#define KOCDS_INTXN 0x10000      // loaded in the current transaction
#define KOCDS_FLUSHSEL 0x20000   // selected for the running flush
#define KOCDS_BUSY 0x40000       // an operation works on it
#define KOCDS_DIRTY (KOCDS_NEW | KOCDS_UPD | KOCDS_DEL)

#define KOCDS_MAGIC 0xA6D3
#define KOCDS_PERMPIN 0xFFFE     // a permanent pin
#define KOC_SNAPSHOT 24          // bytes of a snapshot slot

// Anchor flags.
#define KOCCA_WALKING 0x1        // a purge, free or dump walks the lists
#define KOCCA_TERMINATING 0x2
#define KOCCA_REFRESHING 0x4

// Copy kinds of kocdsgt.
#define KOC_COPY_IMAGE 1
#define KOC_COPY_ORDINARY 2
#define KOC_COPY_ANY 4

// Filter bits of kochtfc.
#define KOCHT_KEEPTYPES 0x1      // keep type descriptors
#define KOCHT_KEEPSELF 0x2       // keep objects that are their own type
#define KOCHT_KEEPOTHERS 0x4     // keep objects that are not their own type

// Pin options and durations.
#define KOC_PIN_DEFAULT 1
#define KOC_PIN_ANY 3
#define KOC_PIN_RECENT 4
#define KOC_PIN_LATEST 5
#define KOC_PIN_SNAPSHOT 6       // a pin at a given snapshot, treated like ANY
#define KOC_LOCK_NONE 1
#define KOC_LOCK_X 2

// Pin flags of kocgpn.
#define KOCGPN_IMAGE 0x1         // pin the image copy itself
#define KOCGPN_NOPIN 0x2         // return the object at hand without pinning
#define KOCGPN_CALL 0x2000       // duration 12 for both the allocation and the pin

// Modes of kocobld.
#define KOCOBLD_LOAD 0x1
#define KOCOBLD_MISSINGOK 0x2    // an object that does not exist is no error

// Descriptor flags kocioc takes from its callers.
#define KOCIOC_KEEP 0x14408      // kept of a replaced descriptor's flags
#define KOCIOC_TAKE 0x607D       // taken of the call's flags
#define KOCIOC_NODATA 0x20       // a descriptor without instance is wanted
#define KOC_CONNECTIONS_ALL 255

// Events.
#define KOC_EVENTS 9
#define KOC_EVENT_BEFORE_FLUSH 1
#define KOC_EVENT_AFTER_FLUSH 2
#define KOC_EVENT_BEFORE_REFRESH 3
#define KOC_EVENT_AFTER_REFRESH 4
#define KOC_EVENT_WHEN_MARK_UPDATED 5
#define KOC_EVENT_WHEN_MARK_DELETED 6
#define KOC_EVENT_WHEN_UNMARK 7
#define KOC_EVENT_WHEN_LOCK 8

// Refresh kinds of kocrfh and kocrfu.
#define KOC_REFRESH_PINNED 0     // pinned objects (or the one descriptor given)
#define KOC_REFRESH_LOADED 1     // objects loaded in the transaction
#define KOC_REFRESH_FLUSHED 2    // objects a flush-refresh just wrote

// Properties of kocgpr.
#define KOC_PROPERTY_DIRTIED 1
#define KOC_PROPERTY_LOADED 2
#define KOC_PROPERTY_LOCKED 3

// Operation codes a flush hands the data manager, combined by or.
#define KOC_FLUSH_INSERT 1
#define KOC_FLUSH_DELETE 2
#define KOC_FLUSH_UPDATE 4

// Dump levels.
#define KOC_DUMP_DESCRIPTOR 0
#define KOC_DUMP_INSTANCE 1
#define KOC_DUMP_VALUES 2

// Errors.
enum {
  KOC_E_ARGUMENT = 19100,    // internal, with a code
  KOC_E_CACHED = 19101,      // internal: a new object's REF is already cached
  KOC_E_SURROGATE = 19102,   // internal: surrogate resolution gave no outcome
  KOC_E_SOCSUR = 19103,      // internal: a surrogate REF or a SOC or SUR object
  KOC_E_ALLCONN = 19105,     // internal: connection number 255
  KOC_E_OTHERTXN = 19106,    // internal: registered in another transaction
  KOC_E_TYPEREF = 19112,     // internal assertion: a type REF is required
  KOC_E_IMAGEPINNED = 19115, // internal: the image copy to be replaced is pinned
  KOC_E_SURVALUE = 19114,    // internal: a user value of a surrogate
  KOC_E_SOCPIN = 19116,      // internal: SOC and SUR pinned outside 11 and 12
  KOC_E_TOPLEVEL = 19711,    // internal: a second top-level transaction on a connection
  KOC_E_CONNECTIONS = 21560, // REFs of several connections, or one missing
  KOC_E_NOTFOUND = 21700,    // the object does not exist
  KOC_E_INVALID = 21701,     // invalidated, or chosen for a flush of another connection or transaction
  KOC_E_TRANSIENT = 21702,   // a transient object no longer cached
  KOC_E_NOTMARKED = 21703,   // a flush of an object that is not marked
  KOC_E_MARKEDLEFT = 21704,  // marked objects left at termination
  KOC_E_NOOID = 19108,       // internal: a persistent REF without object id
  KOC_E_NOCONNECTION = 21705,
  KOC_E_PINDURATION = 21707,
  KOC_E_TRNFLUSH = 21708,    // a flush or lock of a transient object
  KOC_E_REFRESHMARKED = 21709,  // a refresh of one marked object
  KOC_E_NOTCACHED = 21710,
};

struct kocds;
struct koccn;
struct kocsc;

// A handle: outlives its descriptor and is recycled, first in first out,
// until its incarnation is exhausted.
typedef struct kochd {
  uint32_t kochdinc;             // incarnation
  union {
    struct kocds* kochd_dsc;     // the descriptor
    void* kochd_fnx;             // not used by the cache
  };
  struct kochd* kochdnxt;        // next on the free or retired list
} kochd;

// A descriptor; its REF copy and its snapshot slot follow it.
typedef struct kocds {
  korfp* kocdsrfp;               // the REF copy after the record, or none
  struct koccn* kocdscon;        // the cache connection
  uint8_t* kocdssnp;             // the snapshot slot after the REF copy
  kochd* kocdshdl;               // its handle
  kgglk kocdslst;                // in the LRU list, or in a cache duration record's list
  kgglk kocdsbkt;                // in its hash bucket
  struct kocsc* kocdsscx;        // made on first need
  uint32_t kocdsflg;             // KOCDS_*
  uint16_t kocdsald;             // allocation duration of the object
  uint16_t kocdspnd;             // pin duration; 0 while unpinned
  uint16_t kocdsmag;             // KOCDS_MAGIC
  uint16_t kocdspin;             // pin count
  void* kocdsobj;                // the object instance, or none
} kocds;

// Flush registration of a descriptor.
typedef struct kocsc {
  kocds* kocscdsc;               // the descriptor
  void* kocsctxs;                // the transaction it is registered in, or none
  kgglk kocscdrt;                // link in one of that transaction's lists
  void* kocscscs;                // a user value
} kocsc;

// A connection of the cache (the fields its transactions and durations
// add come with them).
typedef struct koccn {
  uint8_t koccncon;              // connection number; 255 is never one
  uint16_t koccnflg;             // not used by the cache
  uint16_t koccnddr;             // own session duration, 0 until begun
  uint16_t koccntcd;             // own call duration, 0 until begun
  uint16_t koccnttd;             // own transaction duration, 0 until begun
  struct kocca* koccncac;        // the anchor
  void* koccnctx;                // the current transaction
  void* koccnttx;                // the top-level transaction
  kgglk koccntxs;                // its transactions, oldest first
  uint16_t koccndum;             // the duration of the connection dump
  kgglk koccndur;                // cache duration records
  kgglk koccnlst;                // in the anchor's connection list
  uint32_t koccnpin;             // pinned descriptors that are neither TRN nor SUR
} koccn;

// A cache duration record: the descriptors a connection has pinned in one
// duration (keys 10, 11 and 12 stand for the connection's own children of
// those durations).
typedef struct kocdr {
  uint16_t kocdrkey;             // the duration
  kgglk kocdrdsc;                // pinned descriptors, linked through kocdslst
  kgglk kocdrlnk;                // in the connection's koccndur
} kocdr;

// A transaction of a connection.
#define KOCTX_TOPLEVEL 0x1
typedef struct koctx {
  uint32_t koctxid;              // chosen by the caller; 0 for the one made on demand
  uint32_t koctxflg;             // KOCTX_*
  uint32_t koctxcnt;             // marked descriptors
  kgglk koctxmrk;                // marked descriptors' kocsc records
  kgglk koctxsec;                // locked and loaded ones, and marked transient ones
  kgglk koctxlnk;                // in the connection's koccntxs
} koctx;

// A flush selection, on the stack of the operation that flushes, read by
// kocfsgt as the data manager asks for the next object.
#define KOCFS_ONE 0x1            // the one descriptor
#define KOCFS_MARKED 0x2         // walk the transaction's marked list
#define KOCFS_SELECTED 0x4       // walk it taking only descriptors already selected
typedef struct kocfs {
  uint8_t kocfsflg;              // KOCFS_*
  kocds* kocfsdsc;               // the one descriptor, cleared once handed out
  kgglk* kocfshed;               // the marked list walked
  kgglk* kocfspos;               // the element last handed out, or none
} kocfs;

// The argument of the end-of-duration callback.
typedef struct kocdra {
  kgsmp* kocdractx;
  koccn* kocdracon;
} kocdra;

// The hash table: a three-level directory of 256 pointers at each level
// over pages of 256 buckets; 2^(c+8) buckets.
#define KOCHT_FANOUT 256
typedef struct kocht {
  void* kochtdir[KOCHT_FANOUT];  // level 1: arrays of level 2, of level 3, of pages
  uint32_t kochtcnt;             // entries
  int8_t kochtexp;               // c
} kocht;

// A name record: an object named by namespace, schema and name, and
// optionally the REF of its type.
#define KONAM_TEXT 30
typedef struct konam {
  uint16_t konamnsp;             // namespace
  uint8_t konamsch[KONAM_TEXT];  // schema name
  uint8_t konamscl;              // its length; 0 matches any schema
  const korfp* konamscp;         // the type's REF body, or none
  uint8_t konamtxt[KONAM_TEXT];  // object name
  uint8_t konamlen;              // its length
  uint8_t konamflg;              // flags
} konam;

// A load request: one object the data manager is asked to load.
typedef struct kocls {
  uint8_t koclscon;              // connection
  uint8_t koclsrfs;              // refresh: reuse the existing descriptor
  uint8_t koclscur;              // the current version is wanted
  uint8_t koclspni;              // pin the image copy
  korfp* koclsprf;               // the REF; a look-up by name fills it
  const konam* koclsnam;         // name record, for pins by name
  void* koclscor;                // complex-object retrieval descriptor
  const uint8_t* koclssnp;       // snapshot
  uint16_t koclsadr;             // allocation duration
  uint32_t koclsgto;             // type-get option
  uint32_t koclslck;             // lock option
  uint32_t koclspno;             // pin option
  kochd* koclsobj;               // the descriptor that received the object
  kochd* koclsimg;               // the image copy that received it
} kocls;

// A load context, on the stack of the operation that loads.
#define KOCLC_TEMPLATE 0x1
typedef struct koclc {
  uint8_t koclcflg;              // KOCLC_*
  kocls koclctpl;                // for objects that arrive unasked
  kocls* koclcarr;               // the objects asked for
  uint32_t koclccnt;
  kgglk koclclnk;                // in the anchor's load-context list
} koclc;

// An event callback: (context, event, object).
typedef void (*kocevfn)(void* ctx, uint32_t event, void* object);
typedef struct kocev {
  void* kocevctx;
  kocevfn kocevcbk;
} kocev;

// The anchor.
#define KOCCA_TYPEREF (KORFP_HEADER + KOIDF_SIZE)
typedef struct kocca {
  uint8_t koccaflg;              // KOCCA_*
  kocht* koccaht;                // made with the first persistent descriptor
  uint32_t koccahtm;             // 1 once the table is made
  kochd* koccafhf;               // free handles: first
  kochd* koccafhl;               // last
  uint32_t koccafhc;             // count
  kochd* koccarth;               // retired handles
  uint8_t koccatyp[KOCCA_TYPEREF];  // the type-of-types REF
  uint32_t koccadpo;             // default pin option
  uint16_t koccadad;             // default allocation duration
  uint16_t koccadpd;             // default pin duration
  uint16_t koccaptc;             // pending type code
  kgglk koccalru;                // unpinned descriptors, oldest first
  kgglk koccacns;                // connections
  koccn* koccalcn;               // the connection of the last creation
  kgglk koccalcx;                // load contexts, newest last
  kocev koccaevt[KOC_EVENTS];    // entry e for event e; 0 unused
} kocca;

// An iterator over REF records: the next record or none, setting *last
// with the last one.
typedef korfc* (*kocitfn)(void* arg, int32_t* last);
// A callback of kocgpr: (context, instance).
typedef void (*kocgpfn)(void* ctx, void* instance);

// Statistics.
typedef struct kocst {
  uint32_t kocstpin, kocsthit, kocsttht, kocstorf, kocstrfs, kocstofs, kocstfls, kocstshr, kocstcnt, kocstpnd,
      kocstsiz;
} kocst;

// The records in the three parts of the generic context.
typedef struct kocsg {
  kocst kocsgst;                 // not updated by this cache
} kocsg;
typedef struct kocpg {
  uintptr_t kocpgwrd;            // not read
} kocpg;
typedef struct kocug {
  kocst kocugst;
  kocca* kocugcac;               // the anchor
} kocug;

// The object id of the type of all type descriptors.
extern const uint8_t koctyoid[KOIDF_SIZE];

void kocsgi(kgsmp* ctx);
void kocpgi(kgsmp* ctx);
void kocugi(kgsmp* ctx);
kocca* koccagt(kgsmp* ctx);

kocds* kocdsgt(kgsmp* ctx, korfc* rec, const uint8_t* snapshot, int32_t create, int32_t accept_invalid,
               int32_t accept_noinstance, int32_t ignore_version, uint32_t kind);
kocds* kocdsal(kgsmp* ctx, const korfp* ref, const uint8_t* snapshot, koccn* con, kohalcfn alloc, void* actx);
// The descriptor that a REF record's cached handle names while its
// incarnation matches, else none.
kocds* kocrfhd(const korfc* rec);
void kocdsfr(kgsmp* ctx, kocds* d, int32_t force);
void kochtex(kgsmp* ctx, kocht* table, kghds* heap);
void kochtfc(kgsmp* ctx, kocds* d, uint32_t filter);
void kochtfr(kgsmp* ctx, kocht* table);
void kochdfr(kgsmp* ctx, kochd* hd, kocca* lists, kghds* heap, int32_t free_now);
kocsc* kocscal(kgsmp* ctx, kocds* d, kohalcfn alloc, void* actx);
kocls* kocllgc(koclc* lctx, const korfp* ref);

// The buckets, and the bucket of an object id.
uint32_t kochtbk(const kocht* table);
kgglk* kochtbp(kocht* table, uint32_t i);

// Defaults, events and the pending type code.
void kocsdp(kgsmp* ctx, uint32_t pinopt, uint16_t alloc, uint16_t pin);
void kocgdp(kgsmp* ctx, uint32_t* pinopt, uint16_t* alloc, uint16_t* pin);
void kocscb(kgsmp* ctx, uint32_t event, void* cbctx, kocevfn callback);
void kocstc(kgsmp* ctx, uint16_t tc);
uint16_t kocgtc(kgsmp* ctx);
// The snapshot the server sends for an object of an operation, with the
// data manager's request record: this cache keeps no snapshots.
void kocssn(const void* request, const uint8_t* snapshot);

// The descriptor of a cached object instance, or none.
kocds* kocdsof(const void* instance);
// The same, raising 21710 for an instance that is none.
kocds* kocdsci(kgsmp* ctx, const void* instance);

// Connections: found, or made first in the anchor's list.
koccn* koccngt(kgsmp* ctx, uint8_t con, int32_t create);
koccn* koccnal(kgsmp* ctx, uint8_t con);

// The REF record of an instance's type; with copy set the REF goes into
// the record's buffer (or a new one), else the record shares it.
void kocgtr(kgsmp* ctx, const void* instance, korfc* out, int32_t copy);

// Connections as the data manager opens and closes them.
void kocecn(kgsmp* ctx, uint8_t con);
void koctcn(kgsmp* ctx, uint8_t con);

// Cache duration records; the end-of-duration callback that frees or
// unpins what was pinned in an ending duration; ending a duration.
kocdr* kocdral(kgsmp* ctx, koccn* con, uint16_t dur, int32_t map, uint8_t flags, int32_t begin);
kocdr* kocdrgt(kgsmp* ctx, koccn* con, uint16_t key);
void kocdrtr(void* arg, uint16_t dur, int32_t ended);
void kocedd(kgsmp* ctx, uint8_t con, uint16_t dur);

// The connection's own child of duration 10, 11 or 12, begun on first need.
uint16_t koccnod(kgsmp* ctx, koccn* con, uint16_t dur);
// The record of a pin or allocation duration, made when missing.
kocdr* kocdrmk(kgsmp* ctx, koccn* con, uint16_t dur);

// Registers a descriptor in its connection's current transaction.
void koctxin(kgsmp* ctx, kocds* d, uint32_t bits);

// Filing arriving objects: whether an object needs loading, the instance
// an arriving object is built into, and its filing under a descriptor.
int32_t koccin(kgsmp* ctx, const korfp* ref, uint8_t con, const uint8_t* snapshot, kocls* load_req);
void* kociih(kgsmp* ctx, uint16_t tc, const korfp* ref, uint8_t con, const kopfdo* fdo, const korfp* tref,
             const koptds* tds, const koptds* ntds, const koplds* olds, const koplds* nlds, size_t size,
             int32_t trefreq, const char* comment, uint32_t iflags, void** nullout, kocls* load_req);
void kocioc(kgsmp* ctx, const korfp* ref, uint8_t con, const uint8_t* snapshot, kocls* load_req, uint32_t dflags,
            void* instance, kohalcfn alloc, void* actx);

// Pinning and loading.
void* kocgpn(kgsmp* ctx, korfc* rec, void* cor, const uint8_t* snapshot, uint32_t pinopt, uintptr_t ignored,
             uint16_t alloc, uint16_t pin, uint32_t lock, uint16_t flags);
void* kocpin(kgsmp* ctx, korfc* rec, uint32_t pinopt, uintptr_t ignored, uint16_t alloc, uint16_t pin,
             uint32_t lock, uintptr_t ignored2);
void* kocpnm(kgsmp* ctx, const konam* name, uint32_t pinopt, uint16_t alloc, uint16_t pin, korfc* rec);
void kocapn(kgsmp* ctx, korfc** recs, uint32_t count, void** cors, uint32_t ncors, uint32_t pinopt, uint16_t pin,
            uintptr_t ignored, void** out, uint32_t* failed);
void kocapm(kgsmp* ctx, const konam* names, uint32_t count, uint8_t con, uint32_t pinopt, uint16_t alloc,
            uint16_t pin, uint32_t gto, void** out);
void kocunp(kgsmp* ctx, void* instance, int32_t all);
void kocrup(kgsmp* ctx, korfc* rec);
void* kocnew(kgsmp* ctx, const korfp* ref, uint8_t con, const kopfdo* fdo, const korfp* tref, const koplds* olds,
             const koplds* nlds, size_t size, uint16_t alloc, uint16_t pin, const char* comment, void** nullout,
             uint32_t iflags, uint32_t dflags);
kocds* kocobld(kgsmp* ctx, korfc* rec, void* cor, const uint8_t* snapshot, uint16_t alloc, uint32_t lock,
               uint32_t pinopt, uint16_t flags, uint32_t mode);
// Unpickles an image copy into a cached object (the load record
// says how it is filed); the new descriptor. Without KOCGPN_NOPIN the new
// object takes over the copy's lock; the copy is left to the cache.
kocds* kocdsun(kgsmp* ctx, kocds* image, kocca* anchor, korfc* rec, kocls* spec, uint16_t flags);
int32_t kocdspn(kgsmp* ctx, kocds* d, uint16_t pin);
void kocdsup(kgsmp* ctx, kocds* d, int32_t all);
void kocgor(kgsmp* ctx, const void* instance, korfc* out, int32_t copy);
void kocrpl(kgsmp* ctx, void* cached, void* instance);

// Marking, unmarking, invalidating and the user value.
void kocupd(kgsmp* ctx, void* instance);
void kocdel(kgsmp* ctx, korfc* rec);
void kocumd(kgsmp* ctx, void* instance);
void kocumr(kgsmp* ctx, korfc* rec);
void kocmkl(kgsmp* ctx, void* instance);
void kocuml(kgsmp* ctx, void* instance);
void kocpur(kgsmp* ctx, void* instance);
void kocpud(kgsmp* ctx, void* instance);
void kocrpr(kgsmp* ctx, korfc* rec);
void kocrpd(kgsmp* ctx, korfc* rec);
void kocsuc(kgsmp* ctx, void* instance, void* value, kohalcfn alloc, void* actx);
void* kocguc(kgsmp* ctx, void* instance);
void kocssc(kgsmp* ctx, kochd* handle, void* value);
void* kocgsc(kgsmp* ctx, kochd* handle);

// Locking, flushing and refreshing.
void koclck(kgsmp* ctx, void* instance);
void kocfls(kgsmp* ctx, void* instance);
void kocfrh(kgsmp* ctx, void* instance);
int32_t kocfsgt(kgsmp* ctx, void* selection, int32_t* last, korfp** ref, korfc* typeref, void** instance,
                void** nulls, void** type, uint32_t* op, int32_t* pinned);
void kocfsu(kgsmp* ctx, uint8_t con, void* itarg, kocitfn it, korfc* failed);
void kocfru(kgsmp* ctx, uint8_t con, void* itarg, kocitfn it, korfc* failed);
void kocrfh(kgsmp* ctx, koccn* con, kocds* d, uint32_t kind, void* itarg, kocitfn it, uint32_t lock,
            korfc* failed);
void kocrfu(kgsmp* ctx, uint8_t con, uint32_t kind, void* itarg, kocitfn it, korfc* failed);

// Connection-wide operations.
void kocgpr(kgsmp* ctx, uint8_t con, uint32_t property, void* cbctx, kocgpfn callback);
void kocupu(kgsmp* ctx, uint8_t con);
void kocpru(kgsmp* ctx, uint8_t con);
void kocumu(kgsmp* ctx, uint8_t con);

// Durations and the cache-level free.
uint16_t kocbgd(kgsmp* ctx, uint8_t con, uint16_t parent, uint8_t flags);
void kocfrd(kgsmp* ctx, uint8_t con);
void kocedc(kgsmp* ctx, uint8_t con);
void koccnfr(kgsmp* ctx, koccn* con);

// Transactions: begin and end, the top-level flag, the flush of a
// connection, the post-flush step and the clean-up of a failed flush.
void kocbeg(kgsmp* ctx, uint8_t con, uint32_t id, int32_t toplevel);
int32_t kocend(kgsmp* ctx, uint8_t con, uint32_t id, int32_t commit);
int32_t koctxed(kgsmp* ctx, koccn* con, uint32_t id, int32_t commit);
int32_t koccdr(kgsmp* ctx, uint8_t con, uint32_t id);
void koccnfl(kgsmp* ctx, koccn* con, korfc* failed);
void koctxfl(kgsmp* ctx, kocds* d, koccn* con, kgglk* list);
void koctxcl(kgsmp* ctx, koccn* con, uint32_t failing, korfc* failed);
void koctxfu(kgsmp* ctx, uint8_t con);
void koctmu(kgsmp* ctx);

// Size management, statistics and dumps.
void kocinu(kgsmp* ctx);
void kochpfr(kgsmp* ctx);
void kocstu(kgsmp* ctx);
void kocstupnd(kgsmp* ctx);
void kocdmu(kgsmp* ctx, uint8_t con, uint32_t level, uint32_t indent);
void koccndm(kgsmp* ctx, koccn* con, uint32_t level, uint32_t indent);
void kocdsdm(kgsmp* ctx, kocds* d, uint32_t level, uint32_t indent);
void kocdmp(kgsmp* ctx, void* instance, uint32_t level, uint32_t indent);
void kocobdm(kgsmp* ctx, const void* memory, size_t len, uint32_t indent);
// The argument of kocpcdm: the context and the indent.
typedef struct kocpca {
  kgsmp* kocpcactx;
  uint32_t kocpcaind;
} kocpca;
void kocpcdm(void* arg, const void* value);

static inline kocug* kocugp(const kgsmp* ctx) { return (kocug*)ctx->kgsmup->kocuga; }

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_CACHE_OBJECT_CACHE_H
