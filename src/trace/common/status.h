// What every trace-collection operation shares: the interface version and
// the status numbers that public calls return, the status vector through
// which internal operations report a failure upwards, and the layer's
// allocator.
//
// Public calls return a 32-bit status, 0 for success. Internal operations
// return a status vector or none (success): five 32-bit slots, allocated
// zeroed; each layer that passes a failure upwards appends its own number
// in the first zero slot, so slot 0 holds the innermost cause. When no
// vector can be allocated, the read-only vector `epcgm_status` (holding 15)
// stands in; it is never written or freed.
#ifndef MORVEX_TRACE_COMMON_STATUS_H
#define MORVEX_TRACE_COMMON_STATUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EPC_VERSION = 2,         // the interface version every call takes
  EPC_CF_ITEMS = 14,       // cross-facility items (56 bytes)
};

// Statuses of the public calls (and numbers that travel in vectors).
enum {
  EPC_ST_FACNUM = 2,       // facility number outside 1..9999999
  EPC_ST_FACTEXT_LONG = 3, // facility text too long
  EPC_ST_REGTEXT = 4,      // registration text missing (where required) or too long
  EPC_ST_DISABLED = 6,     // trace collection is switched off in the process
  EPC_ST_FACTEXT = 7,      // facility text missing or empty
  EPC_ST_HANDLE_SET = 8,   // epc_init: the caller's handle is not 0
  EPC_ST_NOMEM = 15,
  EPC_ST_NOT_ADMITTED = 23,  // the facility may not take part in the collection
  EPC_ST_NOCOL = 30,       // epc_cancel: no collection of that name
  EPC_ST_THREAD = 47,      // negative or unknown thread
  EPC_ST_ITEM = 57,        // item number outside 1 to 14
  EPC_ST_NOBLOCK = 58,     // no process block
  EPC_ST_NONAME = 60,      // collection name missing; also a write-out without a file
  EPC_ST_NOFDF = 61,       // epc_collect: facility definition file path missing
  EPC_ST_HOST = 70,        // host name unavailable
  EPC_ST_MAXEVENT = 71,    // maximum event outside 1..128
  EPC_ST_NORETURN = 72,    // buffer type 2 without a return pointer
  EPC_ST_NOBUF = 76,       // buffer type 1 without a buffer
  EPC_ST_BUFTYPE = 77,     // buffer type other than 0, 1 and 2
  EPC_ST_NOTSUPP = 78,     // the operation is not supported here
  EPC_ST_HANDLE = 183,     // handle pointer missing or handle 0
  EPC_ST_FIVECOLS = 189,   // the facility already takes part in 5 collections
  EPC_ST_VERSION = 356,    // another interface version
};

// Numbers that appear only inside vectors.
enum {
  EPC_ST_END = -1,             // end reached: no more records, not found
  EPC_ST_TAKEN = 324325,       // record or lock taken by someone else
};

#define EPC_STATVEC_SLOTS 5

// A status vector (`epcstatvec`).
typedef struct epcstatvec {
  int32_t slot[EPC_STATVEC_SLOTS];  // innermost cause first, 0 = unused
} epcstatvec;

// The vector that stands in when none can be allocated.
extern const epcstatvec epcgm_status;

// A new vector holding n in slot 0 (epcgm_status when none can be had).
epcstatvec *epcstat_new(int32_t n);
// Appends n in the first free slot of sv (a full vector, and epcgm_status,
// stay as they are); with no vector, a new one holding n. Returns the
// vector.
epcstatvec *epcstat_add(epcstatvec *sv, int32_t n);
// Slot 0 of the vector, 0 for none.
int32_t epcstat_first(const epcstatvec *sv);
// Releases a vector (none and epcgm_status are left alone).
void epcstat_free(epcstatvec *sv);
// Slot 0 of the vector, which is released: what a public call returns.
int32_t epcstat_take(epcstatvec *sv);

// The layer's allocator: zeroed memory, or null. Every allocation of trace
// collection goes through it so that its failures can be tested.
void *epcmem_alloc(size_t size);
void epcmem_free(void *p);
// A copy of a NUL-terminated text, or null.
char *epcmem_strdup(const char *s);
// Test hook: the n-th epcmem_alloc from now on (1 = the next one) fails;
// 0 disarms.
void epcmem_failnth(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_COMMON_STATUS_H
