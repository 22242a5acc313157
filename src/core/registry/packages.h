// Packages and program calls of the product manager.
//
// A package is a library of the system that registers with the product
// manager by name and hands out an interface: loading it (LPMLDPKG) gives the
// package's interface descriptor. The product manager keeps one package
// block per name and one package instance per loaded package, and calls the
// package's entry routine to start it on the first load and to stop it when
// the last reference goes. A program call (LPMCALL) runs a program of the
// product table in-process on its own instance; the program may leave early
// with LPMEXITPROG. All packages are linked in: the product table maps their
// names to entry routines.
#ifndef MORVEX_CORE_PACKAGES_H
#define MORVEX_CORE_PACKAGES_H

#include <stddef.h>
#include <stdint.h>

#include "core/registry/meta_context.h"
#include "core/registry/product_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entry routine of a package or program: (meta context copy of the instance,
// primary context, mode, argument count, argument vector) -> 0 success,
// nonzero failure.
typedef int32_t (*lpmpentry)(lslmc *meta, void *primary, int32_t mode,
                             int32_t argc, char **argv);

// Modes the product manager passes to a package's entry routine.
#define LPMP_MODE_START 1
#define LPMP_MODE_STOP 2

// Product-table flags.
#define SLPMPT_HASENTRY 0x0001u  // the entry routine is present
#define SLPMPT_END 0x8000u       // ends the table

// Product-table entry.
struct slpmpt {
  const char *name_slpmpt;  // package or program name
  uint32_t nlen_slpmpt;     // its length
  const char *file_slpmpt;  // library file (unused: everything is linked in)
  uint32_t flen_slpmpt;
  const char *sym_slpmpt;   // entry symbol (unused)
  uint32_t slen_slpmpt;
  lpmpentry fp_slpmpt;      // entry routine
  uint16_t flags_slpmpt;    // SLPMPT_*
};

// Package-block flags.
#define LPMPPB_NEW 0x02u      // set at creation
#define LPMPPB_LOCATED 0x04u  // entry routine known
#define LPMPPB_READY 0x08u    // interface ready
#define LPMPPB_STARTED 0x10u  // the entry routine accepted the start

// System part of a package block.
typedef struct slpmppb {
  lpmll *list_slpmppb;  // the product manager's system list
  void *word_slpmppb;   // cleared by slpmapb and slpmfpb
} slpmppb;

// Package block; the name bytes and a NUL follow it in the same allocation.
struct lpmppb {
  lpmlle lnk_lpmppb;     // package-block list
  uint32_t flags_lpmppb; // LPMPPB_*
  lpmpentry fp_lpmppb;   // entry routine (once located)
  char *name_lpmppb;     // the block's own copy of the name
  lslpd *ifc_lpmppb;     // interface descriptor, or null
  int32_t refs_lpmppb;   // reference count
  slpmppb sys_lpmppb;    // system part
  uint32_t nlen_lpmppb;  // name length
};

// Call-stack element.
typedef struct lpmcse {
  lpmlle lnk_lpmcse;
  lpmpins *caller_lpmcse;  // the calling instance
  uint8_t active_lpmcse;   // 1 while pushed
} lpmcse;

// Operations of the descriptor (lpmfunindx slots).
void *lpmpmkpri(lslmc *meta, size_t size);
lslpd *lpmparrfuncs(lslmc *meta, void *value, uint32_t count,
                    const lslpdfn *routines);
int32_t lpmpcall(lslmc *meta, const char *name, int32_t mode, int32_t count,
                 char **args);
int32_t lpmpdelete(lslmc *meta, const char *name);
lslpd *lpmploadpkg(lslmc *meta, const char *name);
void lpmpexitprog(lslmc *meta, int32_t value);

// Package blocks.
int32_t lpmpapb(lslmc *meta, lpmpcx *pm, lpmppb **out, const char *name,
                uint32_t nlen, uint8_t *errflag);
int32_t lpmpfpb(lslmc *meta, lpmpcx *pm, lpmppb *pb, lpmpins *inst,
                int32_t *remaining, uint8_t *errflag);
// The block of that exact name, or null (the caller holds the list busy).
lpmppb *lpmpfindpb(lpmpcx *pm, const char *name, uint32_t nlen);
int32_t slpmapb(lslmc *meta, slpmppb *sys);
int32_t slpmfpb(lslmc *meta, slpmppb *sys, uint8_t *errflag);

// The product table.
const slpmpt *slpmgpt(void);
int32_t slpmloc(lslmc *meta, slpmppb *sys, const char *name, uint32_t nlen,
                lpmpentry *fp);
// Chooses the file of the highest minor version for a name "<prefix>.so.N"
// in a directory: 2 with the path in out (bounded by outsize), 1 when only
// other major versions exist, 0 otherwise.
int32_t slpmlocfver(const char *dir, const char *file, char *out,
                    size_t outsize);
// Replaces the product table of the registry reached from meta (for tests);
// null restores the built-in table. Returns the table replaced.
const slpmpt *slpmspt(lslmc *meta, const slpmpt *table);

// Call stack: 0 / -1 (lpmcsmem: 1 found, 2 none, -1 null argument).
int32_t lpmcsin(lslmc *meta, lpmll *stack, uint8_t *errflag);
int32_t lpmcste(lslmc *meta, lpmll *stack, uint8_t *errflag);
int32_t lpmcspu(lslmc *meta, lpmll *stack, lpmcse *elem, uint8_t *errflag);
int32_t lpmcsmem(lslmc *meta, lpmll *stack, lpmcse **out, uint8_t *errflag);
int32_t lpmcspo(lslmc *meta, lpmll *stack, lpmcse **out, int32_t remove,
                uint8_t *errflag);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PACKAGES_H
