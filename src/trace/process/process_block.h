// The process block of trace collection: one per process, reached through
// `epc__usrprc_ptr`, holding the process's registry contexts, the
// collections it writes to, its thread records and cross-facility items,
// the facilities it registered (init list) and its identity. Also the
// process-wide disabled switch.
//
// Per process and unguarded, like the rest of trace collection: one thread
// at a time.
#ifndef MORVEX_TRACE_PROCESS_PROCESS_BLOCK_H
#define MORVEX_TRACE_PROCESS_PROCESS_BLOCK_H

#include "trace/regid/registration_ids.h"
#include "trace/registry/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EPC_ACTIVE_SLOTS 5u
#define EPC_TASK_BLOCKS 64u
#define EPC_BASELINES 6u

// A facility handle: the offset of the facility's record in facility.dat.
typedef uint32_t epcfachandle;

struct epcactcol;   // an active collection descriptor
struct epctaskblk;  // a task block of thread records

// A facility registered by this process. The event flag buffer's address
// lives here (facility.dat keeps 0 in its 32-bit field, which cannot hold
// an address of this process).
typedef struct epcinitnode {
  epcfachandle handle;        // the facility's handle
  struct epcinitnode *next;
  uint32_t *evbuf;            // its event flag buffer (129 words), none for type 0
  uint8_t buftype;            // 0 none, 1 the caller's, 2 allocated by the library
} epcinitnode;

// A cross-facility callback registration.
typedef struct epccfcb {
  uint32_t item;              // item number 1..14
  int32_t thread;             // thread id, 0 for the process
  void (*fn)(void *arg);
  void *arg;
  struct epccfcb *next;
  struct epccfcb *prev;
} epccfcb;

// The process block (`epcusrprc`).
typedef struct epcusrprc {
  epcregctx *col;                                  // collect.dat context
  epcridctx *rid;                                  // regid.dat context
  epcregctx *fac;                                  // facility.dat context
  uint32_t actid[EPC_ACTIVE_SLOTS];                // collections written, 0 = free slot
  struct epcactcol *actcol[EPC_ACTIVE_SLOTS];      // their descriptors
  struct epctaskblk *tasks[EPC_TASK_BLOCKS];       // thread record blocks
  uint32_t curthread;                              // current thread id (epc_thread_id)
  uint32_t nactive;                                // active collection descriptors
  uint32_t evid_cur, evid_low, evid_high;          // event id counter
  uint32_t pid;                                    // 0: not yet initialised
  uint32_t evict;                                  // last active slot evicted
  uint32_t baseline[EPC_BASELINES];                // baseline resource values
  uint32_t cfitems[EPC_CF_ITEMS];                  // the process's cross-facility items
  epcinitnode *initlist;                           // facilities registered here
  epccfcb *callbacks;                              // cross-facility callbacks
  char login[SEPC_LOGIN_SIZE];                     // not terminated when 8 long
  char host[SEPC_HOST_SIZE];
} epcusrprc;

extern epcusrprc *epc__usrprc_ptr;

// Creates the block when there is none and initialises it: host (70 when
// unavailable: the block stays uninitialised), process id, login, the
// registry contexts, and the exit handler registered. 0, 15 or 70.
int32_t epcinit_process_block(void);
// The disabled switch: off until set, then on for the life of the process.
int32_t epcdisabled(void);
void epcset_disabled(void);
// Undoes the process's part in trace collection: its facilities and their
// registration ids, its collections, the registries; frees the block.
void epc_exit_handler(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_PROCESS_PROCESS_BLOCK_H
