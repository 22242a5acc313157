// The generic context `kgsmp`: the first argument of every kernel generic
// service and of every service of the object runtime and the library cache.
//
// The context meets three kinds of state: per-process state in the context
// itself, state a server would share between processes (the shared part
// `kgsms`) and per-session state (the session part `kgsmu`). Each layer owns
// a named area in one of the parts. The position of every area within its
// part is published as a read-only 32-bit constant named after the area
// (kgsmsp_, kghpga_, kgsmsg_, ...); code that only knows the context as
// memory locates areas by loading these constants, and kernel code uses the
// same positions through the records below. The areas lie in the order
// listed; their sizes follow from their types on this platform.
//
// The context also points to a service vector: a read-only table of 266
// pointer-sized slots holding the callbacks and constants through which
// generic code reaches the host program (trace output, events, latches,
// error numbers, default texts), and through slot 225 the memory service
// vector of extent callbacks.
//
// Set-up order (the host's part): kgefpi, store the vector in kgsfpt, clear
// a switch word and store its address in kgsdtf, kghinp with skgmmpsz, then
// create the top-level heaps.
#ifndef MORVEX_KERNEL_GENERIC_CONTEXT_H
#define MORVEX_KERNEL_GENERIC_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kgsfv kgsfv;

// Slots of the service vector that generic code reads.
enum {
  KGSF_WRF = 0,        // formatted trace output (context, format, ...); called without a test
  KGSF_OUT = 1,        // write bytes to the user's output (context, bytes, length)
  KGSF_TRC = 2,        // write bytes to the trace (context, bytes, length)
  KGSF_FLS = 3,        // flush output (context)
  KGSF_TRCNAME = 4,    // trace file name into a buffer, returns its length
  KGSF_EVENT = 7,      // event level (context, event); asked only while the switch word is set
  KGSF_DUMP = 8,       // error-area dump (context, level)
  KGSF_LATGET = 9,     // latch get; its presence makes option-1 heaps shared
  KGSF_LATFRE = 10,    // latch free
  KGSF_PROTCHK = 11,   // (context): 0 when heap pages may be protected
  KGSF_WAIT = 12,      // library cache wait (context, seconds, event word, object, lock, mode)
  KGSF_POST = 13,      // post a process (context, process, location)
  KGSF_PENDINT = 14,   // (context): an error number that ends a wait, 0 none
  KGSF_HCHKOK = 15,    // heap-check permission when a heap is freed
  KGSF_BGCHK = 15,     // the same slot asked by the library cache: (context, process)
                       //   non-zero for a background process
  KGSF_ALIVE = 16,     // (context, process): 0 when the process is dead
  KGSF_DLCONT = 17,    // (context, process): non-zero lets a request wait on after a deadlock
  KGSF_OWNINV = 18,    // (context, owner): non-zero when releasing X may invalidate dependents
  KGSF_SESPRC = 19,    // (context, session): its process or null
  KGSF_NOTESES = 20,   // note a session (context, session or null)
  KGSF_WAITABT = 21,   // (context): non-zero ends a lock wait with the deadlock error
  KGSF_OWNCHK = 23,    // (context, owner, flag word): whether a lock or pin must be kept
  KGSF_WLATGET = 25,   // whole-cache latch get (context, latch, text, 0, location)
  KGSF_WLATFRE = 26,   // whole-cache latch free (context, latch, text)
  KGSF_BGWAITE = 28,   // number: error of a background process out of wait budget
  KGSF_LAT2GET = 29,   // second latch get (context, held, wanted, text, 0, location)
  KGSF_FATAL = 22,     // fatal exit when no error frame exists; called without a test
  KGSF_SOTYPES = 33,   // state-object type table
  KGSF_FFOFF = 34,     // file framework: offset of its word in the kgsupg_ record
  KGSF_FFOS = 35,      // file framework: operating-system callback record
  KGSF_SOSVC = 38,     // state-object service offset
  KGSF_SVPOFF = 40,    // number: where a session state object holds its savepoint number
  KGSF_CHPOFF = 41,    // number: where a call owner holds its heap
  KGSF_LATINI = 43,    // initialise a latch (context, parent latch word, latch storage)
  KGSF_LATSIZE = 44,   // number: bytes of one latch
  KGSF_WLATHLD = 45,   // (context, latch): non-zero when the caller holds the whole-cache latch
  KGSF_KGLSF = 46,     // slots 46 to 177: the library cache's client record
  KGSF_LISTEVT = 200,  // event of the list checks
  KGESF_GEN = 205,     // message formatter override
  KGESF_ALT = 206,     // message-number mapper
  KGESF_POP = 207,     // unwind notification (context, frame depth)
  KGESF_PRD = 212,     // product name of the default messages
  KGESF_FAC = 213,     // default facility name and message prefix
  KGESF_STL = 214,     // default language text
  KGESF_INT = 219,     // internal error number when no facility is given
  KGESF_FTL = 220,     // fatal error number when no facility is given
  KGSF_MSFP = 225,     // the cell holding the memory service vector's address
  KGSF_PROT = 226,     // page protection (context, address, length, mode)
  KGSF_NOPGA = 232,    // error number for exhausted process memory
  KGSF_NOSGA = 233,    // error number for exhausted shared memory
  KGSF_HCHKEVT = 234,  // event whose level is the heap check level
};
#define KGSFV_SLOTS 266

// Modes of page protection.
#define KGSF_PROT_RO 1
#define KGSF_PROT_NONE 2
#define KGSF_PROT_RW 3

typedef int (*kgsfwrffn)(kgsmp* ctx, const char* format, ...);
typedef void (*kgsfoutfn)(kgsmp* ctx, const void* bytes, size_t len);
typedef void (*kgsfflsfn)(kgsmp* ctx);
typedef size_t (*kgsftrnfn)(kgsmp* ctx, char* buf);
typedef int32_t (*kgsfpecfn)(kgsmp* ctx, int32_t event);
typedef void (*kgsfdmpfn)(kgsmp* ctx, int32_t level);
typedef void (*kgsflgtfn)(kgsmp* ctx, void* latch, int32_t mode, void* addr, uintptr_t* loc);
typedef void (*kgsflfrfn)(kgsmp* ctx, void* latch);
typedef void (*kgsflinfn)(kgsmp* ctx, void* parent, void* latch);
typedef void (*kgsfwlgfn)(kgsmp* ctx, void* latch, const char* text, int32_t mode, uintptr_t* loc);
typedef void (*kgsfwlffn)(kgsmp* ctx, void* latch, const char* text);
typedef void (*kgsfl2gfn)(kgsmp* ctx, void* held, void* wanted, const char* text, int32_t mode,
                          uintptr_t* loc);
typedef int (*kgsfchkfn)(kgsmp* ctx);
typedef int (*kgsfhokfn)(kgsmp* ctx, void* word);
typedef void (*kgsffatfn)(kgsmp* ctx);
typedef size_t (*kgesfgenfn)(kgsmp* ctx, char* out, size_t room, int32_t errnum, int32_t* nitems,
                             const uint8_t* const* items, const size_t* lens);
typedef int32_t (*kgesfaltfn)(kgsmp* ctx, int32_t errnum);
typedef void (*kgesfpopfn)(kgsmp* ctx, int32_t depth);
typedef void (*kgsfprtfn)(kgsmp* ctx, void* addr, size_t len, int32_t mode);
typedef struct kgsso* (*kgsfsprfn)(kgsmp* ctx, struct kgsso* session);
// Library cache waits and posts: wait (seconds, wait-event word, handle or
// object, lock, mode x 10 + namespace); post a process; note a session;
// ask whether an owner's lock or pin must be kept (flag word preset to 1).
typedef void (*kgsfwatfn)(kgsmp* ctx, int32_t seconds, uintptr_t* event, void* object, void* lock,
                          int32_t mode);
typedef void (*kgsfpstfn)(kgsmp* ctx, struct kgsso* process, uintptr_t* loc);
typedef void (*kgsfnsefn)(kgsmp* ctx, struct kgsso* session);
typedef int (*kgsfochfn)(kgsmp* ctx, struct kgsso* owner, uint32_t* flag);

// One slot: a function of the slot's role, a text, a small number, a
// pointer to data, or nothing (zero).
typedef union kgsfve {
  const void* kgsfvptr;          // data (tables, records)
  const char* kgsfvtxt;          // a text
  intptr_t kgsfvnum;             // a small number
  const kgsmve* const* kgsfvmsp; // slot 225: the memory-vector cell
  kgsfwrffn kgsfvwrf;
  kgsfoutfn kgsfvout;
  kgsfflsfn kgsfvfls;
  kgsftrnfn kgsfvtrn;
  kgsfpecfn kgsfvpec;
  kgsfdmpfn kgsfvdmp;
  kgsflgtfn kgsfvlgt;
  kgsflfrfn kgsfvlfr;
  kgsflinfn kgsfvlin;
  kgsfwlgfn kgsfvwlg;
  kgsfwlffn kgsfvwlf;
  kgsfl2gfn kgsfvl2g;
  kgsfchkfn kgsfvchk;
  kgsfhokfn kgsfvhok;
  kgsffatfn kgsfvfat;
  kgesfgenfn kgsfvgen;
  kgesfaltfn kgsfvalt;
  kgesfpopfn kgsfvpop;
  kgsfprtfn kgsfvprt;
  kgsfsprfn kgsfvspr;
  kgsfwatfn kgsfvwat;
  kgsfpstfn kgsfvpst;
  kgsfnsefn kgsfvnse;
  kgsfochfn kgsfvoch;
} kgsfve;

struct kgsfv {
  kgsfve kgsfvslt[KGSFV_SLOTS];
};

// Area types that are more than one word.
typedef void* kgsfpat[2];        // per-process callbacks; the file framework uses the second
typedef void* kgsupgt[5];        // words handed to the layers' callbacks
typedef struct kghxsgt {
  uintptr_t kghxsgcnt;           // number of registered fixed pools
  void* kghxsgreg;               // the registry
} kghxsgt;

// The areas of the three parts, in order: (type, field, published constant).
#define KGSMP_AREAS(X) \
  X(struct kgsms*, kgsmsp, kgsmsp_) \
  X(struct kgsmu*, kgsmup, kgsmup_) \
  X(kghds*, kgsmpg, kgsmpg_) \
  X(void*, kgsmp0, kgsmp0_) \
  X(void*, kgsmp1, kgsmp1_) \
  X(void*, kgsmp2, kgsmp2_) \
  X(void*, kgsmp3, kgsmp3_) \
  X(void*, kgsmp4, kgsmp4_) \
  X(void*, kgsmp5, kgsmp5_) \
  X(void*, kgsmp6, kgsmp6_) \
  X(void*, kgsmp7, kgsmp7_) \
  X(void*, kgsmp8, kgsmp8_) \
  X(void*, kgsmp9, kgsmp9_) \
  X(kghpg, kghpga, kghpga_) \
  X(kgefa*, kgefac, kgefac_) \
  X(lxglo*, kgelxg, kgelxg_) \
  X(kgepg, kgepga, kgepga_) \
  X(int32_t, kgeemsg, kgeemsg_) \
  X(void*, kglpga, kglpga_) \
  X(void*, kgipga, kgipga_) \
  X(uint32_t*, kgsdtf, kgsdtf_) \
  X(const kgsfv*, kgsfpt, kgsfpt_) \
  X(kgsfpat, kgsfpa, kgsfpa_) \
  X(kgsupgt, kgsupg, kgsupg_) \
  X(void*, kgsudtx, kgsudtx_) \
  X(uint32_t, kghxrf, kghxrf_) \
  X(void*, kgffpg, kgffpg_) \
  X(void*, kocpga, kocpga_) \
  X(void*, kodopa, kodopa_) \
  X(void*, koipga, koipga_) \
  X(void*, kolpga, kolpga_) \
  X(void*, kotpga, kotpga_) \
  X(void*, kohpga, kohpga_) \
  X(void*, kolfpga, kolfpga_) \
  X(void*, kolbpga, kolbpga_) \
  X(void*, kgxppg, kgxppg_) \

#define KGSMS_AREAS(X) \
  X(kghds*, kgsmsg, kgsmsg_) \
  X(void*, kgsms0, kgsms0_) \
  X(void*, kgsms1, kgsms1_) \
  X(void*, kgsms2, kgsms2_) \
  X(void*, kgsms3, kgsms3_) \
  X(void*, kgsms4, kgsms4_) \
  X(void*, kgsms5, kgsms5_) \
  X(void*, kgsms6, kgsms6_) \
  X(void*, kgsms7, kgsms7_) \
  X(void*, kgsms8, kgsms8_) \
  X(void*, kgsms9, kgsms9_) \
  X(void*, kghlat, kghlat_p) \
  X(kghre, kghrec, kghrec_) \
  X(uintptr_t, kghla01, kghla01_) \
  X(uintptr_t, kghla02, kghla02_) \
  X(uintptr_t, kghla03, kghla03_) \
  X(uintptr_t, kghla04, kghla04_) \
  X(uintptr_t, kghla05, kghla05_) \
  X(uintptr_t, kghla06, kghla06_) \
  X(uintptr_t, kghla07, kghla07_) \
  X(uintptr_t, kghla08, kghla08_) \
  X(uintptr_t, kghla09, kghla09_) \
  X(uintptr_t, kghla10, kghla10_) \
  X(uintptr_t, kghla11, kghla11_) \
  X(uintptr_t, kghla12, kghla12_) \
  X(uintptr_t, kghla13, kghla13_) \
  X(uintptr_t, kghla14, kghla14_) \
  X(uintptr_t, kghla15, kghla15_) \
  X(uintptr_t, kghla16, kghla16_) \
  X(uintptr_t, kghla17, kghla17_) \
  X(uintptr_t, kghla18, kghla18_) \
  X(uintptr_t, kghla19, kghla19_) \
  X(uintptr_t, kghla20, kghla20_) \
  X(uintptr_t, kghla21, kghla21_) \
  X(uintptr_t, kghla22, kghla22_) \
  X(uintptr_t, kghla23, kghla23_) \
  X(uintptr_t, kghla24, kghla24_) \
  X(uintptr_t, kghla25, kghla25_) \
  X(uintptr_t, kghla26, kghla26_) \
  X(uintptr_t, kghla27, kghla27_) \
  X(uintptr_t, kghla28, kghla28_) \
  X(uintptr_t, kghla29, kghla29_) \
  X(uintptr_t, kghla30, kghla30_) \
  X(uintptr_t, kghla31, kghla31_) \
  X(uintptr_t, kghla32, kghla32_) \
  X(uintptr_t, kghla33, kghla33_) \
  X(uintptr_t, kghla34, kghla34_) \
  X(uintptr_t, kghla35, kghla35_) \
  X(uintptr_t, kghla36, kghla36_) \
  X(uintptr_t, kghla37, kghla37_) \
  X(uintptr_t, kghla38, kghla38_) \
  X(uintptr_t, kghla39, kghla39_) \
  X(uintptr_t, kghla40, kghla40_) \
  X(void*, kglsga, kglsga_) \
  X(void*, kgllat, kgllat_p) \
  X(void*, kglllt, kglllt_p) \
  X(uintptr_t, kgllck, kgllck_) \
  X(uintptr_t, kglpnn, kglpnn_) \
  X(uintptr_t, kglllk, kglllk_) \
  X(uintptr_t, kglwpi, kglwpi_) \
  X(uintptr_t, kglwlo, kglwlo_) \
  X(uintptr_t, kglwll, kglwll_) \
  X(uintptr_t, kglla01, kglla01_) \
  X(uintptr_t, kglla02, kglla02_) \
  X(uintptr_t, kglla03, kglla03_) \
  X(uintptr_t, kglla04, kglla04_) \
  X(uintptr_t, kglla05, kglla05_) \
  X(uintptr_t, kglla06, kglla06_) \
  X(uintptr_t, kglla07, kglla07_) \
  X(uintptr_t, kglla08, kglla08_) \
  X(uintptr_t, kglla09, kglla09_) \
  X(uintptr_t, kglla10, kglla10_) \
  X(uintptr_t, kglla11, kglla11_) \
  X(uintptr_t, kglla12, kglla12_) \
  X(uintptr_t, kglla13, kglla13_) \
  X(uintptr_t, kglla49, kglla49_) \
  X(uintptr_t, kglla50, kglla50_) \
  X(uintptr_t, kglla14, kglla14_) \
  X(uintptr_t, kglla15, kglla15_) \
  X(uintptr_t, kglla16, kglla16_) \
  X(uintptr_t, kglla17, kglla17_) \
  X(uintptr_t, kglla18, kglla18_) \
  X(uintptr_t, kglla19, kglla19_) \
  X(uintptr_t, kglla20, kglla20_) \
  X(uintptr_t, kglla21, kglla21_) \
  X(uintptr_t, kglla22, kglla22_) \
  X(uintptr_t, kglla23, kglla23_) \
  X(uintptr_t, kglla24, kglla24_) \
  X(uintptr_t, kglla25, kglla25_) \
  X(uintptr_t, kglla26, kglla26_) \
  X(uintptr_t, kglla27, kglla27_) \
  X(uintptr_t, kglla28, kglla28_) \
  X(uintptr_t, kglla29, kglla29_) \
  X(uintptr_t, kglla30, kglla30_) \
  X(uintptr_t, kglla31, kglla31_) \
  X(uintptr_t, kglla32, kglla32_) \
  X(uintptr_t, kglla33, kglla33_) \
  X(uintptr_t, kglla34, kglla34_) \
  X(uintptr_t, kglla35, kglla35_) \
  X(uintptr_t, kglla36, kglla36_) \
  X(uintptr_t, kglla37, kglla37_) \
  X(uintptr_t, kglla38, kglla38_) \
  X(uintptr_t, kglla39, kglla39_) \
  X(uintptr_t, kglla40, kglla40_) \
  X(uintptr_t, kglla41, kglla41_) \
  X(uintptr_t, kglla42, kglla42_) \
  X(uintptr_t, kglla43, kglla43_) \
  X(uintptr_t, kglla44, kglla44_) \
  X(uintptr_t, kglla48, kglla48_) \
  X(uintptr_t, kglla51, kglla51_) \
  X(uintptr_t, kglla52, kglla52_) \
  X(uintptr_t, kglla53, kglla53_) \
  X(uintptr_t, kglla54, kglla54_) \
  X(uintptr_t, kglla45, kglla45_) \
  X(uintptr_t, kglla46, kglla46_) \
  X(uintptr_t, kglla47, kglla47_) \
  X(uintptr_t, kglla55, kglla55_) \
  X(uintptr_t, kglla56, kglla56_) \
  X(uintptr_t, kgl2l01, kgl2l01_) \
  X(uintptr_t, kgl2l02, kgl2l02_) \
  X(uintptr_t, kgl2l03, kgl2l03_) \
  X(uintptr_t, kgl2l04, kgl2l04_) \
  X(uintptr_t, kgl2l05, kgl2l05_) \
  X(uintptr_t, kgl2l06, kgl2l06_) \
  X(uintptr_t, kgl2l07, kgl2l07_) \
  X(uintptr_t, kgl2l31, kgl2l31_) \
  X(uintptr_t, kgl2l32, kgl2l32_) \
  X(uintptr_t, kgl2l08, kgl2l08_) \
  X(uintptr_t, kgl2l09, kgl2l09_) \
  X(uintptr_t, kgl2l10, kgl2l10_) \
  X(uintptr_t, kgl2l11, kgl2l11_) \
  X(uintptr_t, kgl2l12, kgl2l12_) \
  X(uintptr_t, kgl2l13, kgl2l13_) \
  X(uintptr_t, kgl2l14, kgl2l14_) \
  X(uintptr_t, kgl2l15, kgl2l15_) \
  X(uintptr_t, kgl2l16, kgl2l16_) \
  X(uintptr_t, kgl2l17, kgl2l17_) \
  X(uintptr_t, kgl2l18, kgl2l18_) \
  X(uintptr_t, kgl2l19, kgl2l19_) \
  X(uintptr_t, kgl2l20, kgl2l20_) \
  X(uintptr_t, kgl2l21, kgl2l21_) \
  X(uintptr_t, kgl2l22, kgl2l22_) \
  X(uintptr_t, kgl2l23, kgl2l23_) \
  X(uintptr_t, kgl2l24, kgl2l24_) \
  X(uintptr_t, kgl2l25, kgl2l25_) \
  X(uintptr_t, kgl2l26, kgl2l26_) \
  X(uintptr_t, kgl2l33, kgl2l33_) \
  X(uintptr_t, kgl2l34, kgl2l34_) \
  X(uintptr_t, kgl2l35, kgl2l35_) \
  X(uintptr_t, kgl2l36, kgl2l36_) \
  X(uintptr_t, kgl2l27, kgl2l27_) \
  X(uintptr_t, kgl2l28, kgl2l28_) \
  X(uintptr_t, kgl2l29, kgl2l29_) \
  X(uintptr_t, kgl2l30, kgl2l30_) \
  X(uintptr_t, kgl2l37, kgl2l37_) \
  X(uintptr_t, kgl2l38, kgl2l38_) \
  X(uintptr_t, kglpo01, kglpo01_) \
  X(uintptr_t, kglpo02, kglpo02_) \
  X(uintptr_t, kglpo03, kglpo03_) \
  X(uintptr_t, kglpo04, kglpo04_) \
  X(uintptr_t, kglpo05, kglpo05_) \
  X(uintptr_t, kglpo06, kglpo06_) \
  X(uintptr_t, kgl2p01, kgl2p01_) \
  X(uintptr_t, kgl2p02, kgl2p02_) \
  X(uintptr_t, kgl2p03, kgl2p03_) \
  X(uintptr_t, kgl2p04, kgl2p04_) \
  X(uintptr_t, kgl2p05, kgl2p05_) \
  X(uintptr_t, kgl2p06, kgl2p06_) \
  X(void*, kgisga, kgisga_) \
  X(uintptr_t, kgsfmi, kgsfmi_) \
  X(uintptr_t, kgsfsg, kgsfsg_) \
  X(void*, kgsusli, kgsusli_) \
  X(uintptr_t, kgsusnc, kgsusnc_) \
  X(kghxsgt, kghxsg, kghxsg_) \
  X(void*, kgksg, kgksg_) \
  X(void*, kgklat, kgklat_p) \
  X(uintptr_t, kgkla1, kgkla1_) \
  X(uintptr_t, kgkla2, kgkla2_) \
  X(uintptr_t, kgkla3, kgkla3_) \
  X(uintptr_t, kgkla4, kgkla4_) \
  X(uintptr_t, kgkla5, kgkla5_) \
  X(uintptr_t, kgkla6, kgkla6_) \
  X(uintptr_t, kgki, kgki_) \
  X(void*, kgffsg, kgffsg_) \
  X(void*, kgffla, kgffla_p) \
  X(uintptr_t, kgffl1, kgffl1_) \
  X(uintptr_t, kgffl2, kgffl2_) \
  X(uintptr_t, kgffi, kgffi_) \
  X(uintptr_t, kgffif, kgffif_) \
  X(uintptr_t, kgffof, kgffof_) \
  X(void*, kocsga, kocsga_) \
  X(void*, kodosa, kodosa_) \
  X(void*, kolsga, kolsga_) \
  X(void*, kotsga, kotsga_) \
  X(void*, kohsga, kohsga_) \
  X(void*, kolfsga, kolfsga_) \
  X(uintptr_t, kolfcl, kolfcl_) \
  X(uintptr_t, kolfex, kolfex_) \
  X(uintptr_t, kolfio, kolfio_) \
  X(uintptr_t, kolfgl, kolfgl_) \
  X(uintptr_t, kolfop, kolfop_) \
  X(uintptr_t, kolfrd, kolfrd_) \
  X(uintptr_t, kolfsk, kolfsk_) \
  X(uintptr_t, kolfpt, kolfpt_) \
  X(uintptr_t, kolfnm, kolfnm_) \
  X(void*, kolbsga, kolbsga_) \
  X(void*, kgxpsg, kgxpsg_) \
  X(void*, kglfsga, kglfsga_) \
  X(void*, kgsloq, kgsloq_) \

#define KGSMU_AREAS(X) \
  X(kghds*, kgsmug, kgsmug_) \
  X(void*, kgsmu0, kgsmu0_) \
  X(void*, kgsmu1, kgsmu1_) \
  X(void*, kgsmu2, kgsmu2_) \
  X(void*, kgsmu3, kgsmu3_) \
  X(void*, kgsmu4, kgsmu4_) \
  X(void*, kgsmu5, kgsmu5_) \
  X(void*, kgsmu6, kgsmu6_) \
  X(void*, kgsmu7, kgsmu7_) \
  X(void*, kgsmu8, kgsmu8_) \
  X(void*, kgsmu9, kgsmu9_) \
  X(void*, kgluga, kgluga_) \
  X(void*, kgiuga, kgiuga_) \
  X(void*, kgsulid, kgsulid_) \
  X(void*, kgsuglo, kgsuglo_) \
  X(void*, kocuga, kocuga_) \
  X(void*, kodoua, kodoua_) \
  X(void*, koluga, koluga_) \
  X(void*, kotuga, kotuga_) \
  X(void*, kopuga, kopuga_) \
  X(void*, kohuga, kohuga_) \
  X(void*, kolfuga, kolfuga_) \
  X(void*, kolbuga, kolbuga_) \

#define KGSM_FIELD(type, field, constant) type field;

// Process part: the context itself.
struct kgsmp {
  KGSMP_AREAS(KGSM_FIELD)
};

// Shared part, reached through kgsmsp.
typedef struct kgsms {
  KGSMS_AREAS(KGSM_FIELD)
} kgsms;

// Session part, reached through kgsmup.
typedef struct kgsmu {
  KGSMU_AREAS(KGSM_FIELD)
} kgsmu;

#undef KGSM_FIELD

// The published positions.
#define KGSM_POSITION(type, field, constant) extern const uint32_t constant;
KGSMP_AREAS(KGSM_POSITION)
KGSMS_AREAS(KGSM_POSITION)
KGSMU_AREAS(KGSM_POSITION)
#undef KGSM_POSITION

// A slot of the context's service vector.
static inline const kgsfve* kgsfslot(const kgsmp* ctx, int slot) {
  return &ctx->kgsfpt->kgsfvslt[slot];
}

// The memory-vector entry at a byte offset; null when the vector has no
// memory vector.
static inline const kgsmve* kgsmvent(const kgsmp* ctx, int32_t offset) {
  const kgsmve* const* cell = kgsfslot(ctx, KGSF_MSFP)->kgsfvmsp;
  return cell != NULL ? &(*cell)[KGSMV_INDEX(offset)] : NULL;
}

// The heap that holds records shared between processes: the top-level
// shared heap, or the process heap of a context that has none.
static inline kghds* kgsshp(const kgsmp* ctx) {
  const kgsms* sh = ctx->kgsmsp;
  return sh != NULL && sh->kgsmsg != NULL ? sh->kgsmsg : ctx->kgsmpg;
}

// Bytes between two latches of an array of them: the host's latch size
// (slot 44) rounded up to the heap grain, so that every latch is aligned
// for any type; one grain when the host names no size, so that latches
// stay distinct.
static inline size_t kgslatstr(const kgsmp* ctx) {
  const size_t size = (size_t)kgsfslot(ctx, KGSF_LATSIZE)->kgsfvnum;
  const size_t n = size == 0 ? 1 : size;
  return (n + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN;
}

// The level of an event, 0 unless the switch word is set and the vector
// can say.
int32_t kgsevlvl(kgsmp* ctx, int32_t event);

// Operating-system callbacks of the generic services.
int skguwrf(kgsmp* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void skguout(kgsmp* ctx, const void* bytes, size_t len);
void skgufls(kgsmp* ctx);
int32_t skgupec(kgsmp* ctx, int32_t event);
__attribute__((noreturn)) void skgucrsh(kgsmp* ctx);
void* skgualo(kgsmp* ctx, size_t size);
void skgufre(kgsmp* ctx, void* memory);
uint32_t skgmmpsz(void);
void sskgmmprt(slerc* result);
void skgmmprt(void);

// Exit status of skgucrsh.
#define SKGU_CRASH_STATUS 3

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_GENERIC_CONTEXT_H
