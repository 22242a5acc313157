// The error manager (facility "LEM" of product "DADOZID"): a richer
// interface over the lightweight error stack, registered as basic slot 1 of
// the process meta context.
//
// Errors are recorded with a facility, a number, a severity and typed
// arguments; internal errors of a facility are recorded under its
// internal-error number. Every operation is reached through the operation
// table lemfun, copied into the sub-library descriptor that registration
// stores in the meta context; a client instance gets its own copy of that
// descriptor. Message texts and protected frames build on these records.
#ifndef MORVEX_CORE_ERROR_MANAGER_H
#define MORVEX_CORE_ERROR_MANAGER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "core/os/jump_buffer.h"
#include "core/os/os_services.h"
#include "core/threads/thread_services.h"
#include "core/errors/typed_args.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lemctx lemctx;
typedef struct lmshd lmshd;  // message handle of a message file

// Internal-error and fatal-error numbers of the facility "LEM".
#define LEMERR_INTERNAL 900
#define LEMERR_FATAL 901

// Internal codes under LEMERR_INTERNAL.
enum {
  LEMIC_ARG = 30,     // an argument is null or out of range (name, operation)
  LEMIC_CALLEE = 31,  // a called operation failed (operation, callee)
  LEMIC_NOCTX = 32,   // a required context could not be made (what, operation)
  LEMIC_OTHER = 33    // other failures (operation, reason)
};

// Message-handle entries of the private context.
#define LEM_NMSGHANDLES 24

// Internal codes of the raising operations (under LEMERR_INTERNAL).
enum {
  LEMIC_NOFRAME = 4,       // a raise found no frame
  LEMIC_FRAMEEND = 666,    // a frame ended while it was not the newest
  LEMIC_EMPTY = 900,       // a re-raise found an empty stack
  LEMIC_SEVERITY = 17091   // an action by severity got an unknown severity
};

// A protected frame, owned by the caller (usually in its own stack frame).
// The caller fills its jump buffer with slgset at the point of return;
// set, run, remove: a raise comes back there with the frame removed and
// slgset giving the raised number.
typedef struct lemfr {
  struct lemfr *prev_lemfr;  // the next older frame
  slgbuf jumpbuf_lemfr;      // filled by the caller when it sets the frame
  uint8_t flags_lemfr;       // for the caller
} lemfr;

// Frame descriptor of a context.
typedef struct lemfrd {
  lemfr *topfr_lemfrd;          // the newest frame, null when none
  uint32_t topfrdepth_lemfrd;   // number of frames
  lemctx *lemcx_lemfrd;         // back to the context
} lemfrd;

// Alternative-message routine: (client value, message number) -> another
// message number, or 0.
typedef int32_t (*lwemsfalt)(uint32_t client, int32_t msgno);
typedef void (*lwemsfgen)(void);

// Callback record; only alt_lwemsf is used here, the others are carried.
typedef struct lwemsf {
  lwemsfalt alt_lwemsf;
  lwemsfgen gen_lwemsf;
  lwemsfgen popint_lwemsf;
  lwemsfgen pop_lwemsf;
} lwemsf;

// One open message handle of the private context.
typedef struct lemmh {
  char *product_lemmh;         // product name (owned copy)
  char *facility_lemmh;        // facility name (owned copy)
  char lang_lemmh[4];          // language code
  lmshd *msghandle_lemmh;      // message handle (owned)
  void *cache_lemmh;           // cache area lent to the handle, or null
  const char *mesgdir_lemmh;   // directory of the file, or null (not copied)
} lemmh;

// Flags of a context's own state.
#define LEMPO_OWNCB 0x01u     // the callback record is owned
#define LEMPO_OWNPR 0x02u     // the primary context is owned
#define LEMPO_PRELOAD 0x04u   // message files are preloaded into caches
#define LEMPO_OWNSTK 0x08u    // the error stack is owned

// A context's own state.
typedef struct lempoctx {
  lslmc *meta_lempoctx;         // the meta context
  uint32_t client_lempoctx;     // client value, handed to callbacks
  lwemictx *stk_lempoctx;       // the lightweight error stack
  void *lsfctx_lempoctx;        // formatter context, made on first use
  lxhnd *hnd_lempoctx;          // language handle of texts, made on first use
  lxglo glo_lempoctx;           // globalization context
  uint32_t cachesz_lempoctx;    // message-cache size, 0 = none
  uint8_t flags_lempoctx;       // LEMPO_*
  sltsctx *ts_lempoctx;         // thread services
  uint32_t tid_lempoctx;        // held marker of the context lock
  sltsmx mx_lempoctx;           // the context lock
} lempoctx;

// Private context, shared by every context of the process.
typedef struct lemprctx {
  lslmc *meta_lemprctx;      // the meta context
  lslpd *pd_lemprctx;        // the error manager's descriptor
  lslpd *lsfpd_lemprctx;     // the formatter package's descriptor, or null
  lmmhp *tophp_lemprctx;     // top heap: all of the error manager's memory
  lwemfa *fac_lemprctx;      // facility "LEM" (900, 901)
  uint8_t openmhs_lemprctx;  // message-handle entries in use
  lemmh lmscache_lemprctx[LEM_NMSGHANDLES];
  uint32_t tid_lemprctx;     // held marker of the primary lock
  sltsmx mutex_lemprctx;     // the primary lock
} lemprctx;

// Error-manager context.
struct lemctx {
  lemfrd *fdsc_lemctx;        // frame descriptor
  lwemsf *callbacks_lemctx;   // callback record
  lempoctx *octx_lemctx;      // own state
  lemprctx *primary_lemctx;   // private context of the process
  lslpd *prdsc_lemctx;        // the error manager's descriptor
  const char *mesgdir_lemctx; // message-file directory, or null
};

// Operation slots of lemfun.
typedef enum lemfid {
  LEMBEM = 0, LEMCRS = 1, LEMCSS = 2, LEMDEC = 3, LEMGED = 4, LEMFAA = 5,
  LEMFAF = 6, LEMFEC = 7, LEMFIC = 8, LEMFRE = 9, LEMGEC = 10, LEMGEF = 11,
  LEMGEM = 12, LEMGEP = 13, LEMGET = 14, LEMGSE = 15, LEMGSV = 16,
  LEMINI = 17, LEMREC = 18, LEMREV = 19, LEMRIC = 20, LEMRIV = 21,
  LEMRSC = 22, LEMSEC = 23, LEMSEV = 24, LEMSIC = 25, LEMSIV = 26,
  LEMSLI = 27, LEMSMC = 28, LEMASI = 29, LEMCES = 30, LEMCHK = 31,
  LEMGPD = 32, LEMRES = 33, LEMRSE = 34, LEMFRR = 35, LEMFRS = 36,
  LEMBAS = 37, LEMBAR = 38, LEMGIA = 39, LEMFRI = 40, LEMMRK = 41,
  LEMCMK = 42, LEMDTM = 43, LEMGNP = 44, LEMPAN = 45, LEMTRS = 46,
  LEMTFS = 47, LEMTFR = 48, LEMTFE = 49, LEMTFI = 50, LEMTAS = 51,
  LEMTCR = 52, LEMTCS = 53, LEMTEC = 54, LEMTEV = 55, LEMTIC = 56,
  LEMTIV = 57, LEMTEF = 58, LEMTAV = 59, LEMMEC = 60, LEMMIC = 61,
  LEMMFE = 62
} lemfid;
#define LEMARRSZ 63

// The operation table copied into every descriptor, in lemfid order.
extern const lslpdfn lemfun[LEMARRSZ];

// Registration and contexts.
int32_t lemrist(lslmc *meta, void *ignored, int32_t phase);
lemctx *lempint(lemctx *ctx, lslmc *meta, lwemsf *callbacks, uint32_t client,
                const char *lname, lwemictx *stack);
lemctx *lempini(lemctx *ctx, lslmc *meta, lwemsf *callbacks, uint32_t client,
                const char *lname);
lemprctx *lempin(lemprctx *pr, lslmc *meta);
void lempfre(lemctx *ctx);
// Client instances: the instance's meta context gets its own copy of the
// descriptor (its basic slot 1), pointing at the registered context.
int32_t lempcis(lslmc *meta, lemctx **out, void *instance);
// Releases that copy; ctx is the context lempcis gave.
int32_t lempcit(lslmc *meta, lemctx *ctx, void *instance);

// Recording.
void lemprec(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev, ...);
void lemprev(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev,
             va_list ap);
void lempric(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, ...);
void lempriv(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev,
             va_list ap);
void lemprsc(lemctx *ctx, lwemfa *fac, const slerc *ose);
// Fills the argument-list environment of the context; 0 / -1.
int32_t lempsll(lemctx *ctx, lwsfdenv *env, int32_t *marked);
// Records an internal error when the meta context records errors; the
// first entry a call records is marked.
void lemprc(lemctx *ctx, lwemfa *fac, int32_t number, int32_t icode,
            const slerc *ose, int32_t *marked, ...);

// Forwarding operations over the context's stack.
void lempdec(lemctx *ctx, uint32_t count);
uint32_t lempged(lemctx *ctx);
lwemfa *lempfaa(lemctx *ctx, void *parent, const char *product,
                const char *facility, int32_t interr, int32_t fatal);
int32_t lempfaf(lemctx *ctx, lwemfa *fac);
int32_t lempgec(lemctx *ctx, uint32_t depth);
int32_t lempgef(lemctx *ctx, uint32_t depth, char *buf, int32_t len);
lwsfdsc *lempgep(lemctx *ctx, uint32_t depth);
int32_t lempget(lemctx *ctx, uint32_t depth);
slerc *lempgse(lemctx *ctx, uint32_t depth);
int32_t lempgsv(lemctx *ctx, uint32_t depth);
void lempces(lemctx *ctx);
int32_t lempgpd(lemctx *ctx, uint32_t depth, char *buf, int32_t len);
void lempres(lemctx *ctx);
void lempbas(lemctx *ctx);
void lempbar(lemctx *ctx);
int32_t lempgia(lemctx *ctx, uint32_t depth);
void lempmrk(lemctx *ctx);
void lempcmk(lemctx *ctx);
void lempdtm(lemctx *ctx);
lwsfty lempgnp(lemctx *ctx, uint32_t depth, uint32_t k, void **valp);

// Finding an entry: its depth, or -1.
int32_t lempchk(lemctx *ctx, const char *product, const char *facility,
                int32_t number, uint32_t start);
void lempanic(void);
// Writes a text and a newline on the standard output.
void slemdsp(const char *text);

// Frames: initialises a frame descriptor of the context.
void lempfri(lemctx *ctx, lemfrd *fd);
void lemptfs(lemfrd *fd, lemfr *frame);
void lemptfr(lemfrd *fd, lemfr *frame);
void lempfrs(lemctx *ctx, lemfr *frame);
void lempfrr(lemctx *ctx, lemfr *frame);
void lemptef(lemfrd *fd, lemfr *frame);

// Raising on a frame descriptor: each transfers control to the newest
// frame (a fatal error to the outermost), or, without a frame, records
// internal error 4 and returns.
void lemptpo(lemfrd *fd, lwemfa *fac, int32_t number, int32_t *marked);
void lemptec(lemfrd *fd, lwemfa *fac, int32_t number, int32_t sev, ...);
void lemptev(lemfrd *fd, lwemfa *fac, int32_t number, int32_t sev, va_list ap);
void lemptic(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, ...);
void lemptiv(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, va_list ap);
int32_t lemptcr(lemfrd *fd, lwemfa *fac, const slerc *ose);
void lemptcs(lemfrd *fd, lwemfa *fac, const slerc *ose);
void lemptfe(lemfrd *fd, lwemfa *fac, int32_t number);
void lemptfi(lemfrd *fd, lwemfa *fac, int32_t icode);
void lempmfe(lemfrd *fd, lwemfa *fac);
void lempmec(lemfrd *fd, lwemfa *fac, int32_t number);
void lempmic(lemfrd *fd, lwemfa *fac, int32_t number);
void lemptrs(lemfrd *fd);
void lemptas(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, ...);
void lemptav(lemfrd *fd, lwemfa *fac, int32_t icode, int32_t sev, va_list ap);

// The same on a context's own descriptor.
void lempsec(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev, ...);
void lempsev(lemctx *ctx, lwemfa *fac, int32_t number, int32_t sev, va_list ap);
void lempsic(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, ...);
void lempsiv(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, va_list ap);
void lempasi(lemctx *ctx, lwemfa *fac, int32_t icode, int32_t sev, ...);
int32_t lempcrs(lemctx *ctx, lwemfa *fac, const slerc *ose);
void lempcss(lemctx *ctx, lwemfa *fac, const slerc *ose);
void lempfec(lemctx *ctx, lwemfa *fac, int32_t number);
void lempfic(lemctx *ctx, lwemfa *fac, int32_t icode);
void lemprse(lemctx *ctx);

// Text environment of a context: 0, or -1 when it cannot be made.
int32_t lempilx(lemctx *ctx, int32_t *marked);
// Makes the context's formatter context when it is missing.
void lempllp(lemctx *ctx, int32_t *marked);
// Language of texts (null: the environment's).
void lempsli(lemctx *ctx, const lxhnd *lang);
// Message-cache size and preloading of the message files opened from now.
void lempsmc(lemctx *ctx, uint32_t size, int32_t preload);

// Texts. Facility and product lengths are those of the names with their
// NUL. lempgfm gives the text's length when the message was found, else 0
// (the buffer still holds a text); lempgem the bytes of one entry's text;
// lempbem those of the newest entry, or of all entries with the all flag.
int32_t lempgfm(lemctx *ctx, const char *fac, int32_t faclen, const char *prod,
                int32_t prodlen, int32_t number, char *buf, int32_t size);
int32_t lempgem(lemctx *ctx, uint32_t depth, char *buf, int32_t len);
int32_t lempbem(lemctx *ctx, int32_t all, char *buf, int32_t len);

// The message-handle entry of a facility in the stack's language (lempgsh:
// in the context's message directory), opened on first use; null when no
// file can be opened.
lemmh *lempgmh(lemctx *ctx, const char *fac, int32_t faclen, const char *prod,
               int32_t prodlen);
lemmh *lempgsh(lemctx *ctx, const char *fac, int32_t faclen, const char *prod,
               int32_t prodlen);
// Closes the message-handle entries in use, from the last to the first.
void lempcmhs(lemctx *ctx, lemprctx *pr);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_ERROR_MANAGER_H
