// The registries of trace collection: collect.dat (the collections of the
// host, 1100-byte records) and facility.dat (the facilities registered by
// running processes, 212-byte records), both files of fixed-size records
// shared through mappings (trace/adminfile). The operations that the two
// share with regid.dat (open, close, create, map and read the header, set
// the extension count, read a record, walk) are one family over a table of
// each file's name, record size and status numbers.
//
// A registry resolves its path when it opens: the whole value of "EPC_COL",
// "EPC_FAC" or "EPC_REGID" when set and not empty, else the administration
// directory below the installation home and "collect.dat", "facility.dat"
// or "regid.dat". Files are opened for reading and writing and never
// created on open. Each registry has one context per process (a
// process-wide record); operations take it first and answer 120, 190 or
// 103 when none is given. Read, next, set extension and the lookups open
// and map the file first when that has not happened yet in the process.
//
// Records are changed in place through the shared mapping; only taking,
// freeing and growing go through the file's locks. Record addresses are
// good until the next operation on the same registry, which may remap the
// file when another process grew it: keep offsets across calls.
#ifndef MORVEX_TRACE_REGISTRY_REGISTRY_H
#define MORVEX_TRACE_REGISTRY_REGISTRY_H

#include "trace/adminfile/admin_file.h"

#ifdef __cplusplus
extern "C" {
#endif

struct epcusrprc;

// Status numbers of the registries.
enum {
  EPCCOL_ST_MARKER = 30,     // record at the remembered offset not of the asked marker and kind
  EPCCOL_ST_NOOFFSET = 73,   // delete without an offset
  EPCCOL_ST_ADD = 113,
  EPCCOL_ST_CLOSE = 114,
  EPCCOL_ST_DUPLICATE = 116, // collection already registered
  EPCCOL_ST_CREATE = 117,
  EPCCOL_ST_DELETE = 118,
  EPCCOL_ST_FINDREAD = 119,  // read at the remembered offset failed
  EPCCOL_ST_NOCTX = 120,
  EPCCOL_ST_NONAME = 121,    // delete without a name
  EPCCOL_ST_NEXT = 122,
  EPCCOL_ST_OPEN = 123,
  EPCCOL_ST_READ = 124,
  EPCCOL_ST_HEADER = 125,
  EPCCOL_ST_SETEXT = 126,
  EPCFAC_ST_NOCTX = 190,
  EPCFAC_ST_ADD = 191,
  EPCFAC_ST_CREATE = 192,
  EPCFAC_ST_SETEXT = 193,
  EPCFAC_ST_UPDATE = 194,
  EPCFAC_ST_NEXT = 195,
  EPCFAC_ST_HEADER = 196,
  EPCFAC_ST_READ = 197,
  EPCFAC_ST_FREE = 198,
  EPCFAC_ST_CLOSE = 199,
  EPCFAC_ST_OPEN = 200,
  EPCFAC_ST_DELREGID = 355,  // deleting a facility's registration id failed
};

#define EPCCOL_RECSIZE 1100u
#define EPCFAC_RECSIZE 212u
#define EPCCOL_FACS 5u           // facility entries of a collection
#define EPCFAC_COLS 5u           // collections a facility takes part in
#define EPCCOL_NAME_SIZE 255u
#define EPCCOL_PATH_SIZE 256u
#define EPCFAC_TEXT_SIZE 11u
#define EPC_MAX_EVENT 128u

// Markers.
enum {
  EPCFAC_INUSE = 1,          // facility record; also the marker of a record being added
  EPCCOL_ACTIVE = 3,         // collection record, active
  EPCCOL_ENDED = 5,          // collection record, ended
  EPCCOL_EVFLAGS = 6,        // event flags record
  EPCCOL_ITFLAGS = 7,        // item flags record
};

// Collection kinds.
enum { EPCCOL_KIND_PROGRAM = 1, EPCCOL_KIND_ADMIN = 2 };

// facility.dat record: one per registered facility and process.
typedef struct epcfacrec {
  uint8_t marker[4];        // 1 in use
  uint8_t offset[4];        // own offset: the facility handle
  uint8_t buftype;          // event flag buffer type 0, 1 or 2
  uint8_t zero1[3];
  uint8_t pid[4];           // process that registered (rewritten at every collection start)
  uint8_t prodid[4];        // product id
  uint8_t facnum[4];        // facility number
  uint8_t maxevent[2];      // maximum event number, 1 to 128
  uint8_t seenchange;       // the change byte when the process last recomputed its collections
  uint8_t change;           // changed by whoever alters the facility's collections from outside
  uint8_t enable[EPC_MAX_EVENT];  // byte e-1 (record byte 27+e): event e enabled
  uint8_t evbuf[4];         // event flag buffer address: always 0 here (the address is
                            // kept with the process's own record of the facility)
  uint8_t detail[4];        // regid.dat offset of the registration detail, 0 if none
  uint8_t head[4];          // regid.dat offset of the first registration head, 0 if none
  uint8_t cols[EPCFAC_COLS][4];  // collect.dat offsets of its collections, 0 = free slot
  uint8_t zero2[2];
  uint8_t factext[EPCFAC_TEXT_SIZE];  // facility text, terminated
  uint8_t login[8];         // login name, not terminated when 8 long
  uint8_t zero3[3];
} epcfacrec;
static_assert(sizeof(epcfacrec) == EPCFAC_RECSIZE, "facility.dat records are 212 bytes");
static_assert(offsetof(epcfacrec, enable) == 28 && offsetof(epcfacrec, evbuf) == 156 &&
                  offsetof(epcfacrec, cols) == 168 && offsetof(epcfacrec, factext) == 190 &&
                  offsetof(epcfacrec, login) == 201,
              "facility.dat record layout");

// A facility entry of a collection record.
typedef struct epccolfac {
  uint8_t prodid[4];        // product id
  uint8_t facnum[4];        // facility number, 0 = empty entry
  uint8_t name[20];         // facility name
  uint8_t version[12];      // facility version text
  uint8_t nevents[4];       // number of events
  uint8_t evflags[4];       // collect.dat offset of the event flags record
  uint8_t itflags[4];       // collect.dat offset of the item flags record
  uint8_t zero[4];
} epccolfac;
static_assert(sizeof(epccolfac) == 56 && offsetof(epccolfac, evflags) == 44,
              "collection facility entries are 56 bytes");

// collect.dat collection record (marker 3 active, 5 ended).
typedef struct epccolrec {
  uint8_t marker[4];        // 3 active, 5 ended
  uint8_t offset[4];        // own offset: the collection id
  uint8_t kind[4];          // 1 started by a program, 2 set up by administration
  uint8_t nregid[4];        // registration-id records in the definition file
  uint8_t regidoff[4];      // offset of the first of them
  uint8_t nproc[4];         // process restriction records in the definition file
  uint8_t procoff[4];       // offset of the first of them
  uint8_t zero1[4];
  uint8_t date[7];          // schedule date: year (16-bit), month, day, hour, minute, second
  uint8_t zero2[1];
  uint8_t msec[4];          // milliseconds of the schedule date
  uint8_t jobid[4];
  uint8_t maxsize[4];       // maximum data file size, 0 for no limit
  uint8_t name[EPCCOL_NAME_SIZE];  // collection name, terminated
  uint8_t cdf[EPCCOL_PATH_SIZE];   // definition file path
  uint8_t dat[EPCCOL_PATH_SIZE];   // data file path
  uint8_t zero3[1];
  epccolfac facs[EPCCOL_FACS];
} epccolrec;
static_assert(sizeof(epccolrec) == EPCCOL_RECSIZE, "collect.dat records are 1100 bytes");
static_assert(offsetof(epccolrec, name) == 52 && offsetof(epccolrec, cdf) == 307 &&
                  offsetof(epccolrec, dat) == 563 && offsetof(epccolrec, facs) == 820,
              "collection record layout");

// collect.dat event flags record (marker 6): the 144 bytes used.
typedef struct epccolevf {
  uint8_t marker[4];
  uint8_t offset[4];
  uint8_t kind[4];          // the owning collection's kind
  uint8_t flags[132];       // flags[e]: event e enabled (record byte 12 + e)
} epccolevf;
static_assert(sizeof(epccolevf) == 144, "event flags records use 144 bytes");

// collect.dat item flags record (marker 7): the 788 bytes used; 6 bytes per
// event e at record byte 12 + 6e: resource mask (bits 0 to 6), 0,
// cross-facility mask (16-bit, items 1 to 14 in bits 0 to 13), data flag, 0.
typedef struct epccolitf {
  uint8_t marker[4];
  uint8_t offset[4];
  uint8_t kind[4];
  uint8_t items[776];       // items[6e ...]: event e
} epccolitf;
static_assert(sizeof(epccolitf) == 788, "item flags records use 788 bytes");

// The registry family: what differs between the three files.
typedef struct epcregfam {
  const char *env;          // variable that may name the file
  const char *file;         // file name in the administration directory
  uint32_t recsize;
  int32_t noctx, open, close, create, header, setext, read, next;
  int32_t purge;            // mapping the header counts the purge counter
} epcregfam;

extern const epcregfam epccol_family;
extern const epcregfam epcfac_family;
extern const epcregfam epcrid_family;

// The family operations over a registry's table.
epcstatvec *epcreg_open(const epcregfam *fam, epcregctx *ctx);
epcstatvec *epcreg_close(const epcregfam *fam, epcregctx *ctx);
epcstatvec *epcreg_create(const epcregfam *fam, epcregctx *ctx, uint32_t count);
epcstatvec *epcreg_mread_header(const epcregfam *fam, epcregctx *ctx);
epcstatvec *epcreg_fread_header(const epcregfam *fam, epcregctx *ctx, epciohdr *copy);
epcstatvec *epcreg_set_extend(const epcregfam *fam, epcregctx *ctx, uint32_t count);
epcstatvec *epcreg_read(const epcregfam *fam, epcregctx *ctx, uint32_t off, uint8_t **rec);
// The record after *rec, or the first when *rec is none (-1 at the end).
epcstatvec *epcreg_next(const epcregfam *fam, epcregctx *ctx, uint8_t **rec);
// The offset of a record of the context's mapping.
uint32_t epcreg_offset_of(const epcregctx *ctx, const uint8_t *rec);

// The process's registry contexts.
extern epcregctx epcgcol;
extern epcregctx epcgfac;

// collect.dat.
epcstatvec *epccol_open(epcregctx *ctx);
epcstatvec *epccol_close(epcregctx *ctx);
epcstatvec *epccol_create(epcregctx *ctx, uint32_t count);
epcstatvec *epccol_mread_header(epcregctx *ctx);
// Reads the header into copy instead of mapping; counts the copy's purge
// counter.
epcstatvec *epccol_fread_header(epcregctx *ctx, epciohdr *copy);
epcstatvec *epccol_set_extend(epcregctx *ctx, uint32_t count);
epcstatvec *epccol_read(epcregctx *ctx, uint32_t off, uint8_t **rec);
epcstatvec *epccol_next(epcregctx *ctx, uint8_t **rec);
// The next record in use (marker not 0) / active (marker 3).
epcstatvec *epccolused_next(epcregctx *ctx, uint8_t **rec);
epcstatvec *epccolact_next(epcregctx *ctx, uint8_t **rec);
// Finds a record of kind by name (case ignored), from a remembered offset
// (in/out; 0: none) and with an optional marker filter. -1 when not found.
epcstatvec *epccol_find(epcregctx *ctx, const char *name, uint32_t kind, uint32_t *off,
                        const uint32_t *filter, uint8_t **rec);
// Adds a record made from image (144 bytes for marker 6, 788 for 7, 1100
// otherwise): its marker and own offset are written into the image too.
epcstatvec *epccol_add(epcregctx *ctx, uint8_t *image, uint32_t *off, uint32_t marker);
// Removes a record and, for a collection, its flags records.
epcstatvec *epccol_delete(epcregctx *ctx, const char *name, uint32_t kind, uint32_t marker,
                          uint32_t *off);
// Marks an active collection ended.
epcstatvec *epccol_cancel(const char *name, uint32_t kind, uint32_t off, epcregctx *ctx);
// The entry (0 to 4) of the facility in the collection, 5 when absent.
int32_t epccolindex_of_fac(const epcfacrec *fac, const epccolrec *col);

// facility.dat.
epcstatvec *epcfac_open(epcregctx *ctx);
epcstatvec *epcfac_close(epcregctx *ctx);
epcstatvec *epcfac_create(epcregctx *ctx, uint32_t count);
epcstatvec *epcfac_mread_header(epcregctx *ctx);
epcstatvec *epcfac_fread_header(epcregctx *ctx, epciohdr *copy);
epcstatvec *epcfac_set_extend(epcregctx *ctx, uint32_t count);
epcstatvec *epcfac_read(epcregctx *ctx, uint32_t handle, uint8_t **rec);
epcstatvec *epcfac_next(epcregctx *ctx, uint8_t **rec);
epcstatvec *epcfac_next_used(epcregctx *ctx, uint8_t **rec);
// Takes a free record (marker 1). A failure closes facility.dat in the
// process, so that the next call opens and maps it afresh.
epcstatvec *epcfac_add(epcregctx *ctx, uint8_t **rec);
// Confirms a record changed in place: success when the file is mapped.
epcstatvec *epcfac_update(epcregctx *ctx, uint8_t *rec);
epcstatvec *epcfac_delete(epcregctx *ctx, uint32_t handle);
// Detaches the facility from one collection, recomputing its enable flags
// (into out when given) without it.
epcstatvec *epcfacstop_collection(epcregctx *ctx, epcregctx *colctx, uint32_t *handle,
                                  uint8_t *colrec, uint32_t *out);
// Deletes one registration id of the facility (all of them without a text).
epcstatvec *epcfac_del_regid(uint8_t *facrec, const char *text, struct epcusrprc *prc);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_REGISTRY_REGISTRY_H
