// LOB buffering: pages of internal LOBs kept in client memory so that many
// small reads and writes of one LOB cost few round trips. Reads are served
// from cached pages, writes change cached pages, and a flush writes the
// changed pages back. The handle interface owns the session's pool and
// reaches the server; it hands these operations a switch of callbacks
// (`kolbst`) and a LOB context that every callback receives first.
//
// Pages are keyed by the locator's LOB id (bytes 10-19) and snapshot (bytes
// 52-75) and the page number. Offsets and amounts count characters of the
// LOB (bytes for a BLOB); character o of a LOB whose characters are w bytes
// wide starts at byte (o - 1) x w + 1, and a page holds whole characters
// only (its usable size is the page size rounded down to a multiple of w),
// so every page transfer moves whole characters.
//
// One locator at a time may hold changed pages of a LOB (locator byte 6 bit
// 0x40); a page holding buffered writes is never dropped nor invalidated
// before a flush has written it.
#ifndef MORVEX_OBJECTS_DATATYPES_LOB_BUFFERING_H
#define MORVEX_OBJECTS_DATATYPES_LOB_BUFFERING_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "nls/boot/nls_context.h"
#include "objects/datatypes/datatypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t kolblen;  // an amount in characters
typedef uint32_t kolboff;  // an offset in characters, from 1
typedef int16_t kolbslen;

// Bytes of the LOB id a page is keyed by, and where it sits in a locator.
#define KOLB_LOBID 10u
#define KOLB_LOBID_AT 10u

// A page slot.
typedef struct kolbb {
  uint8_t* datkolbb;         // the page buffer, allocated on first use
  struct kolbb* lprkolbb;    // previous in the recency list: less recently used
  struct kolbb* lnxkolbb;    // next in the recency list: more recently used
  int32_t bctkolbb;          // valid bytes in the page; -1 marks the list head
  uint8_t lidkolbb[KOLB_LOBID];           // LOB id of the page
  uint8_t snpkolbb[KOLL_SNAPSHOT_SIZE];   // snapshot of the page
  int32_t blnkolbb;          // page number; -1 when none
  uint8_t flgkolbb;          // KOLBB_* state bits
} kolbb;

// State bits of a slot.
#define KOLBB_INVALID 0x01u   // must not be found; freed at the least recently used end
#define KOLBB_PARTIAL 0x02u   // holds the LOB's end: only bctkolbb bytes are valid
#define KOLBB_CLEAN 0x04u     // as read from the server; may be replaced
#define KOLBB_MODIFIED 0x08u  // holds buffered writes not yet written back
#define KOLBB_FREE 0x10u      // holds no page
#define KOLBB_KEPT 0x20u      // written back and kept for reads and writes

// The recency list is circular and runs through its head: the head's next
// slot is the least recently used, its previous slot the most recently used.

// The buffer state of a session.
typedef struct kolbus {
  kolbb* bplkolbus;    // the pool: bmckolbus slots
  kolbb* lrukolbus;    // head of the recency list
  uint16_t bszkolbus;  // page size in bytes
  uint16_t bmckolbus;  // number of slots
  uint8_t flgkolbus;   // 1 when set up
} kolbus;

// The callbacks of the service provider; each takes the LOB context first.
typedef struct kolbsc {
  // The locator the LOB context refers to.
  void (*glkolbsc)(void* lctx, kollloc** loc);
  // The client's character-set information for CLOB transfers.
  void (*gxkolbsc)(void* lctx, lxglo** glo, uint16_t* csid, uint8_t* form, uint16_t* width);
  // Unbuffered page transfers: offset and amount in characters (the amount
  // is replaced by what moved); 0 or an error number.
  int32_t (*rdkolbsc)(void* lctx, kolboff offset, kolblen* amount, uint8_t* buf, kolblen bufsize, uint16_t csid,
                      uint8_t form);
  int32_t (*wrkolbsc)(void* lctx, kolboff offset, kolblen* amount, uint8_t* buf, kolblen bufsize, uint16_t csid,
                      uint8_t form);
  // Page buffers.
  void (*alokolbsc)(void* lctx, size_t size, const char* comment, void** out);
  void (*frekolbsc)(void* lctx, void* p, const char* comment);
  // The session's pool and recency list head.
  void (*gbpkolbsc)(void* lctx, kolbb** pool);
  void (*gflkolbsc)(void* lctx, kolbb** head);
  // Creates the session's buffer state and pool when absent.
  void (*usikolbsc)(void* lctx, uint16_t pgsize, uint16_t count, kolbus** state);
} kolbsc;

// The buffering switch: the provider's name and its callbacks.
typedef struct kolbst {
  const char* namkolbst;
  kolbsc csfkolbst;
} kolbst;

// The process-level record, in the generic context's kolbpga.
typedef struct kolbpg {
  const kolbst* cstkolbpg;  // the switch in use
  uint8_t flgkolbpg;        // 1 when set up
} kolbpg;

// The shared-level record, in the shared context's kolbsga.
typedef struct kolbsg {
  int32_t kolbsgxxx;
} kolbsg;

// Pool size asked of usikolbsc, and the largest amount of one call.
#define KOLB_PAGESIZE 32768u
#define KOLB_PAGES 16u

// Datatype codes of the LOBs that are buffered.
#define KOLB_CLOB 112u
#define KOLB_BLOB 113u

// Errors.
enum {
  KOLB_E_LOCATOR = 22275,   // empty, file or uninitialised locator
  KOLB_E_NOTBUF = 22276,    // buffering not enabled; nothing written to flush
  KOLB_E_DUPWRITE = 22277,  // another locator holds changed pages of the LOB
  KOLB_E_NOSLOT = 22280,    // no free or clean slot to replace
  KOLB_E_GAP = 22282,       // a write beyond the end of the data plus one
  KOLB_E_BUFSHORT = 22921,  // buffer shorter than client width x amount
  KOLB_E_END32 = 22925,     // offset plus amount beyond 32 bits
  KOLB_E_TOOBIG = 24809,    // amount above 16 pages
};

// Page size for a LOB's chunk size: the largest multiple of the chunk not
// above 32768, a larger chunk itself (cut to 16 bits), the hint for 0.
uint16_t kolbpsz(uint32_t chunk, uint16_t hint);
// Lays out a new buffer state over a pool of count zeroed slots and a
// zeroed head: all slots free with page number -1, linked in pool order
// (slot 0 least recently used); flag 1.
void kolbusi(kolbus* state, kolbb* pool, kolbb* head, uint16_t pgsize, uint16_t count);

kolbsg* kolbsgi(kgsmp* ctx);
void kolbpgi(kgsmp* ctx, const kolbst* sw);
void kolbpgt(kgsmp* ctx);

int32_t kolbread(kgsmp* ctx, void* lctx, kolbus* state, kolboff offset, kolblen* amount, uint8_t* buf,
                 kolblen buflen, uint16_t dty);
int32_t kolbwrite(kgsmp* ctx, void* lctx, kolbus* state, kolboff offset, kolblen* amount, const uint8_t* buf,
                  kolblen buflen, uint16_t dty);
int32_t kolbflush(kgsmp* ctx, void* lctx, kolbus* state, int writeback, int keep);
int kolbinuse(kgsmp* ctx, const kolbus* state, const kollloc* loc);
int kolbisdupwr(kgsmp* ctx, const kolbus* state, const kollloc* loc);
// Finds or loads the page holding byte position pos (from 1); the slot
// and the position in the page (from 1) come back. cs is the LOB's
// character-set object (padding a partial page), csid and form go to the
// transfer, width is the LOB's character width, noconv 1 when no
// character-set conversion takes place.
int32_t kolbgetb(kgsmp* ctx, void* lctx, kolbus* state, kollloc* loc, uint32_t pos, uint32_t* inpage, kolbb** slot,
                 uint16_t dty, const uint8_t* cs, uint16_t csid, uint8_t form, uint16_t width, int noconv);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_LOB_BUFFERING_H
