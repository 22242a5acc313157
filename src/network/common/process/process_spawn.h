// Process spawning: a program described by a name-value address such as
//
//   (ADDRESS=(PROGRAM=srv)(ARGV0=x)(ARGS=a,b)(ENVS=A=1,B=2)(DETACH=no))
//
// becomes a process descriptor (nlpcaini), and the descriptor a running
// program (snlpcss): detached into a session of its own by default, or as a
// direct child of the caller that the caller reaps (DETACH=no).
//
// The library runs inside threaded programs, so everything the new program
// needs (its path, argument vector and environment) is built before fork;
// the child then calls only async-signal-safe functions and ends with
// _exit when it cannot run the program.
#ifndef MORVEX_NETWORK_COMMON_PROCESS_SPAWN_H
#define MORVEX_NETWORK_COMMON_PROCESS_SPAWN_H

#include <stdint.h>

#include "core/os/os_services.h"
#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"

#ifdef __cplusplus
extern "C" {
#endif

// snlpcdflg bits.
#define SNLPCD_NODETACH 0x1u  // start the program as a direct child, not waited for

// A process descriptor; every text points into the working storage and is
// NUL-terminated.
typedef struct snlpcd {
  int32_t snlpcdpid;     // process id (not set by the spawner)
  char *snlpcdwks;       // working storage holding every text below
  uint32_t snlpcdwkl;    // its size
  char *snlpcdprg;       // program
  uint32_t snlpcdpsize;
  char *snlpcdtyp;       // TYPE value
  uint32_t snlpcdtsize;
  char *snlpcdin;        // IN value
  uint32_t snlpcdisize;
  char *snlpcdout;       // OUT value
  uint32_t snlpcdosize;
  nlnvb *snlpcdpbnd;     // copy of the address's PRIVS binding
  nlnvb *snlpcdobnd;     // copy of the address's OSDS binding
  int32_t snlpcdtimo;    // TIMEOUT value
  uint16_t snlpcdflg;    // SNLPCD_NODETACH
  char **snlpcdarg;      // argument vector, NULL-terminated; NULL when empty
  uint32_t snlpcdargl;   // its allocation count (slots, the NULL included)
  char **snlpcdenv;      // environment entries, NULL-terminated
  uint32_t snlpcdenvl;   // their count
} snlpcd;

// The address keys, in the order of the descriptor's value table.
extern const char *const nlpclutab[];
// The paths tried, in order, to find the address in a parsed text.
extern const char *const nlpcptab[];

// Starts the program an address text names: 0 when it was started; 1 when
// the address names no program or the start failed; the name-value codes
// when the text does not parse or holds none of the paths of nlpcptab.
int32_t nlpcsp(nlstdgd *gd, const char *text, uint32_t length);
// Fills a descriptor from an address binding (named ADDRESS, for its PRIVS
// and OSDS elements to be found): 0, or the name-value code of the failure
// (the descriptor is then empty).
int32_t nlpcaini(nlstdgd *gd, nlnvb *address, snlpcd *pd);
// Frees what nlpcaini allocated and empties the descriptor: 0.
int32_t nlpcatrm(nlstdgd *gd, snlpcd *pd);

// Starts the descriptor's program: 0 in the caller, -1 when the program
// cannot be resolved, its start cannot be prepared or fork fails. A
// failing exec is not reported.
int32_t snlpcss(nlstdgd *gd, slerc *err, snlpcd *pd);
// snlpcss with a record of its own.
int32_t snlpcsp(nlstdgd *gd, snlpcd *pd);
// Makes the calling process a session leader: 0 (async-signal-safe).
int32_t snlpcdetach(nlstdgd *gd, slerc *err, snlpcd *pd);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_PROCESS_SPAWN_H
