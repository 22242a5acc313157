// The file manager (facility "LFI" of product "DADOZID"): a portable view of
// files, registered as basic slot 3 of the process meta context.
//
// Other layers reach it only through the descriptor that registration
// stores in the meta context: they take basic_lslmc[3], pass its context
// (an lfictx) first and call the slot of the operation they want
// (lfifuntype). The registration entry and the component entries of product
// instances are the only functions called by name from outside.
//
// Results: 0 for success and -2 for failure unless said otherwise;
// operations that make an object return it or null. Every public operation
// keeps a one-byte mark flag, 0 at entry, and passes its address down: the
// first error it records marks its entry, so that one call leaves one group.
#ifndef MORVEX_CORE_FILE_MANAGER_H
#define MORVEX_CORE_FILE_MANAGER_H

#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "core/threads/thread_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lfictx lfictx;
typedef struct lfil lfil;    // file object
typedef struct lfino lfino;  // name object
typedef struct lfipo lfipo;  // path object

// Error numbers of the facility "LFI".
enum {
  LFIERR_NOMEM = 2,        // memory exhausted (place)
  LFIERR_INTERNAL = 3,     // internal error (internal code, text)
  LFIERR_CALLEE = 4,       // a called routine failed (caller's name)
  LFIERR_RELEASE = 5,      // a release failed (releasing routine)
  LFIERR_BADARG = 6,       // null or invalid argument (operation)
  LFIERR_NLS = 7,          // a globalization call failed
  LFIERR_LINK = 8,         // linking an object into its list failed
  LFIERR_NOTOPEN = 100,    // file object not open (operation)
  LFIERR_NOTOUT = 101,     // write on a file not opened for output or append
  LFIERR_NOTRANDOM = 102,  // positioning on a file without random access
  LFIERR_SEEK = 103,       // positioning failed
  LFIERR_NOTIN = 104,      // read on a file not opened for input
  LFIERR_SYSTEM = 1500     // a system-layer step failed (routine)
};
#define LFIERR_FATAL 4  // fatal-error number of the facility

// Internal codes under LFIERR_INTERNAL.
enum {
  LFIIC_NOEXT = 1,       // "Extension not in list"
  LFIIC_NOTAIL = 2,      // "lfipmkp() pop's tail is NULL"
  LFIIC_BADKIND = 3,     // bad stream or path kind
  LFIIC_EXPAND = 4,      // environment-variable expansion failed
  LFIIC_NULLNAME = 5,    // null name or path text
  LFIIC_NOTMEMBER = 7    // "List element not found"
};

// Memory-manager flags the file manager passes.
#define LFI_MMNOREC LMM_FNOREC    // record no error
#define LFI_MMNOMARK LMM_FNOMARK  // record without marking

// Links that begin every listed object (name, path and file objects).
typedef struct lfille {
  struct lfille *next_lfille;  // forward link
  struct lfille *prev_lfille;  // backward link
} lfille;

// A list: head sentinel (first element, always-null backward link), tail
// sentinel (always-null forward link, last element), then the guard. New
// elements go to the front.
typedef struct lfill {
  lfille head_lfill;
  lfille tail_lfill;
  sltsmx grd_lfill;
} lfill;

// Allocation context: where one lfictx allocates.
typedef struct lfioctx {
  lmmctx *mm_lfioctx;   // memory-manager context of the meta context
  lmmhp *heap_lfioctx;  // its top heap when the context was made
} lfioctx;

// Process state.
typedef struct lfioprctx {
  lslmc *meta_lfioprctx;      // meta context that registered the manager
  lwemfa *fac_lfioprctx;      // facility "LFI"
  lfill names_lfioprctx;      // every name object
  lfill paths_lfioprctx;      // every path object
  lfill files_lfioprctx;      // every file object from creation to close
  void **lxobj_lfioprctx;     // language data of the manager, or null
  sltsmx lxgrd_lfioprctx;     // guard over lxobj_lfioprctx
  sltsctx *ts_lfioprctx;      // thread services
} lfioprctx;

// Process context, shared by every lfictx of the process.
typedef struct lfiprctx {
  lfil *stdin_lfiprctx;        // standard input
  lfil *stdout_lfiprctx;       // standard output
  lfil *stderr_lfiprctx;       // standard error
  lfioprctx *oprcxp_lfiprctx;  // process state
} lfiprctx;

// File-manager context, one per meta context.
struct lfictx {
  lslmc *meta_lfictx;         // the meta context it belongs to
  lfiprctx *prcxp_lfictx;     // the process context
  lfioctx *ocxp_lfictx;       // the allocation context
};

// Operation slots of the descriptor.
typedef enum lfifuntype {
  LFILINI = 0, LFIMKNAM = 1, LFIPTHAD = 2, LFICHTY = 3, LFIGNAM = 4,
  LFIFNO = 5, LFIOPN = 6, LFICLS = 7, LFIRD = 8, LFIWR = 9, LFISEK = 10,
  LFIFLU = 11, LFIABT = 12, LFIMKPTH = 13, LFIFPO = 14, LFIDEL = 15,
  LFIENO = 16, LFISKB = 17, LFICR = 18, LFIDLB = 19, LFIFEX = 20,
  LFILEN = 21, LFIOLDRD_OBSOLETE = 22, LFIOLDWR_OBSOLETE = 23, LFITELL = 24,
  LFITRIM = 25, LFIISOP = 26, LFIFCP = 27, LFIGFN = 28, LFIFCACHE = 29,
  LFIMKCACHE = 30, LFIGBLSZ = 31, LFILSEK = 32
} lfifuntype;
#define LFIFUN_SIZE 33

// The operation table copied into every descriptor, in lfifuntype order.
// The name, path and file operations fill their slots where they are
// defined.
extern const lslpdfn lfifun[LFIFUN_SIZE];

// Types of the release operations the end of the manager calls.
typedef int32_t (*lfipclsfn)(lfictx *, lfil *);
typedef int32_t (*lfipfnofn)(lfictx *, lfino *);
typedef int32_t (*lfipfpofn)(lfictx *, lfipo *);

// Registration and life cycle.
int32_t lfirist(lslmc *meta, void *hwa, int32_t phase);
int32_t lficis(lslmc *meta, lfictx **out, lslmc *cmeta);
int32_t lficit(lslmc *meta, lfictx *ctx, lslmc *cmeta);
int32_t lfiboot(lfictx *ctx, lfiprctx *prcx, uint8_t *mark);
int32_t lficlean(lfictx *ctx, lfiprctx *prcx, uint8_t *mark);
lfil *lfiostd(lfictx *ctx, int32_t stream, uint8_t *mark);
int32_t lficstd(lfictx *ctx, lfil *obj, uint8_t *mark);
lfioctx *lfiocc(lslmc *meta, uint8_t *mark);
int32_t lfiocf(lslmc *meta, lfioctx *ocx, uint8_t *mark);

// The file manager that registered with the process, whose heap lasts
// as long as the process state: the one a product instance's file manager
// was made from. Null when the meta context has no file manager.
lfictx *lfiregistered(lslmc *meta);

// Memory of the allocation context.
void *lfipmalloc(lfictx *ctx, size_t size, uint8_t *mark);
int32_t lfipfree(lfictx *ctx, void *block, uint8_t *mark);
int32_t lfipnfr(lfictx *ctx, void *block);
// lfipnfr in the shape of a hash table's visit routine: (the lfictx, key,
// value) releases the key; 0, or -2 when the release failed.
int32_t lfipdest(void *ctx, void *key, void *value);

// Lists.
int32_t lfillil(lfictx *ctx, lfill *list, uint8_t *mark);
int32_t lfillae(lfictx *ctx, lfill *list, lfille *elem, uint8_t *mark);
int32_t lfillre(lfictx *ctx, lfill *list, lfille *elem, uint8_t *mark);
lfille *lfillnx(lfictx *ctx, lfill *list, lfille *elem, uint8_t *mark);
int32_t lfillmem(lfictx *ctx, lfill *list, lfille *elem, uint8_t *mark);
void lfillik(lfille *elem);

// Records one error of the facility: message number, internal code, then
// pairs of type code and value ended by type code 0.
void lfirec(lfictx *ctx, uint8_t *mark, int32_t msgno, int32_t icode, ...);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_FILE_MANAGER_H
