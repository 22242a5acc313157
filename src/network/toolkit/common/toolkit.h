// The security toolkit's context and the utilities every toolkit function
// uses: the context `nzctx` with its memory callbacks and trace settings,
// the process-wide toolkit record that hangs off the network global
// context, counted texts, messages of facility 37 and the trace path, and
// the status codes `nzerror`.
//
// Every toolkit function takes the context first and returns an nzerror: 0
// for success, else one of the codes below (no message texts belong to
// them). What the toolkit allocates for a caller is freed with the matching
// free or destroy function, which clears the caller's pointer. A context is
// used by one thread at a time.
//
// Secrets (keys, passwords) never reach a trace line in the clear.
#ifndef MORVEX_NETWORK_TOOLKIT_TOOLKIT_H
#define MORVEX_NETWORK_TOOLKIT_TOOLKIT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/diag/diag_streams.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// The status of every toolkit function.
typedef int32_t nzerror;

enum {
  NZERROR_OK = 0,
  NZERROR_GENERIC = 28750,
  NZERROR_NO_MEMORY = 28751,
  NZERROR_DATA_SOURCE_INIT_FAILED = 28752,
  NZERROR_DATA_SOURCE_TERM_FAILED = 28753,
  NZERROR_OBJECT_STORE_FAILED = 28754,
  NZERROR_OBJECT_GET_FAILED = 28755,
  NZERROR_MEMORY_ALLOC_FAILED = 28756,
  NZERROR_MEMORY_ALLOC_0_BYTES = 28757,
  NZERROR_MEMORY_FREE_FAILED = 28758,
  NZERROR_FILE_OPEN_FAILED = 28759,
  NZERROR_LIST_CREATION_FAILED = 28760,
  NZERROR_NO_ELEMENT = 28761,
  NZERROR_ELEMENT_ADD_FAILED = 28762,
  NZERROR_PARAMETER_BAD_TYPE = 28763,
  NZERROR_PARAMETER_RETRIEVAL = 28764,
  NZERROR_NO_LIST = 28765,
  NZERROR_TERMINATE_FAIL = 28766,
  NZERROR_BAD_VERSION_NUMBER = 28767,
  NZERROR_BAD_MAGIC_NUMBER = 28768,
  NZERROR_METHOD_NOT_FOUND = 28769,
  NZERROR_ALREADY_INITIALIZED = 28770,
  NZERROR_NOT_INITIALIZED = 28771,
  NZERROR_BAD_FILE_ID = 28772,
  NZERROR_WRITE_MAGIC_VERSION = 28773,
  NZERROR_FILE_WRITE_FAILED = 28774,
  NZERROR_FILE_CLOSE_FAILED = 28775,
  NZERROR_OUTPUT_BUFFER_TOO_SMALL = 28776,
  NZERROR_BINDING_CREATION_FAILED = 28777,
  NZERROR_PARAMETER_MALFORMED = 28778,
  NZERROR_PARAMETER_NO_METHOD = 28779,
  NZERROR_BAD_PARAMETER_METHOD = 28780,
  NZERROR_PARAMETER_NO_DATA = 28781,
  NZERROR_NOT_ALLOCATED = 28782,
  NZERROR_INVALID_PARAMETER = 28783,
  NZERROR_FILE_NAME_TRANSLATION = 28784,
  NZERROR_NO_SUCH_PARAMETER = 28785,
  NZERROR_DECRYPT_FAILED = 28786,
  NZERROR_ENCRYPT_FAILED = 28787,
  NZERROR_INVALID_INPUT = 28788,
  NZERROR_NAME_TYPE_NOT_FOUND = 28789,
  NZERROR_NLS_STRING_OPEN_FAILED = 28790,
  NZERROR_CERTIFICATE_VERIFY = 28791,
  NZERROR_JQV_VXDTK_FAILED = 28792,
  NZERROR_JQV_BIND_FAILED = 28793,
  NZERROR_ATTRIBUTE_INIT = 28794,
  NZERROR_ATTRIBUTE_FINISH_FAILED = 28795,
  NZERROR_UNSUPPORTED_METHOD = 28796,
  NZERROR_INVALID_KEY_DATA_TYPE = 28797,
  NZEROR_BIND_SUBKEY_COUNT = 28798,
  NZERROR_AUTH_SHARED_MEMORY = 28799,
  NZERROR_RIO_OPEN = 28800,
  NZERROR_RIO_OBJECT_TYPE = 28801,
  NZERROR_RIO_MODE = 28802,
  NZERROR_RIO_IO = 28803,
  NZERROR_RIO_CLOSE = 28804,
  NZERROR_RIO_RETRIEVE = 28805,
  NZERROR_RIO_STORE = 28806,
  NZERROR_RIO_UPDATE = 28807,
  NZERROR_RIO_INFO = 28808,
  NZERROR_RIO_DELETE = 28809,
  NZERROR_KD_CREATE = 28810,
  NZERROR_RIO_ACCESS_DESCRIPTOR = 28811,
  NZERROR_RIO_RECORD = 28812,
  NZERROR_RIO_RECORD_TYPE = 28813,
  NZERROR_VXDTK_TUMBIX_TO_REAL = 28814,
  NZERROR_VXDTK_REAL_TO_TUMBIX = 28815,
  NZERROR_TK_VXDTK_NO_PASSWORD = 28816,
  NZERROR_TK_VXDTK_GENERIC = 28817,
  NZERROR_TK_VXDTK_NO_CONTEXT = 28818,
  NZERROR_TK_VXDTK_NO_DIST_NAME = 28819,
  NZERROR_TK_VXDTK_NO_STATE = 28820,
  NZERROR_TK_VXDTK_NO_INPUT = 28821,
  NZERROR_TK_VXDTK_NO_SEED = 28822,
  NZERROR_TK_VXDTK_NO_BYTES = 28823,
  NZERROR_TK_INVALID_STATE = 28824,
  NZERROR_TK_VXDTK_NO_ENG_FUNC = 28825,
  NZERROR_TK_INV_ENG_FUNC = 28826,
  NZERROR_TK_INV_CIPHR_TYPE = 28827,
  NZERROR_TK_INV_IDENT_TYPE = 28828,
  NZERROR_TK_VXDTK_NO_CIPHER_TYPE = 28829,
  NZERROR_TK_VXDTK_NO_IDENT_TYPE = 28830,
  NZERROR_TK_VXDTK_NO_DATA_FMT = 28831,
  NZERROR_TK_INV_DATA_FMT = 28832,
  NZERROR_TK_VXDTK_INSUFF_INFO = 28833,
  NZERROR_TK_VXDTK_BUF_TOO_SMALL = 28834,
  NZERROR_TK_VXDTK_INV_IDENT_DESC = 28835,
  NZERROR_TK_VXDTK_WALLET_NOTOPEN = 28836,
  NZERROR_TK_VXDTK_NO_WALLET = 28837,
  NZERROR_TK_VXDTK_NO_IDENTITY = 28838,
  NZERROR_TK_VXDTK_NO_PERSONA = 28839,
  NZERROR_TK_VXDTK_WALLET_OPEN = 28840,
  NZERROR_UNSUPPORTED = 28841,
  NZERROR_FILE_BAD_PERMISSION = 28842,
  NZERROR_FILE_OSD_ERROR = 28843,
  NZERROR_TK_BYTES_NEEDED = 29228,
  NZERROR_TK_BAD_MAGIC_NUMBER = 29229,
  NZERROR_TK_BAD_HEADER_LENGTH = 29230,
  NZERROR_TK_CE_INIT = 29231,
  NZERROR_TK_CE_KEYINIT = 29232,
  NZERROR_TK_CE_ENCODE_KEY = 29233,
  NZERROR_TK_CE_DECODE_KEY = 29234,
  NZERROR_TK_CE_GEYKEYINFO = 29235,
  NZERROR_TK_SEED_RANDOM = 29236,
  NZERROR_TK_CE_ALGFINISH = 29237,
  NZERROR_TK_CE_ALGAPPLY = 29238,
  NZERROR_TK_CE_ALGINIT = 29239,
  NZERROR_TK_ALGORITHM = 29240,
  NZERROR_TK_CANNOT_GROW = 29241,
  NZERROR_TK_KEYSIZE = 29242,
  NZERROR_TK_KEYTYPE = 29243,
  NZERROR_TK_VXDTK_NO_WRL = 29244,
  NZERROR_TK_CE_FUNC = 29245,
  NZERROR_TK_TDU_FORMAT = 29246,
  NZERROR_TK_NOTOPEN = 29247,
  NZERROR_TK_WRLTYPE = 29248,
  NZERROR_TK_CE_STATE = 29249,
  NZERROR_LAST_ERROR = 29249,
  NZERROR_THIS_MUST_BE_LAST = 29250,
};

// A counted text. Texts made by nzustralloc and nzusnt_save_null_terminate
// carry a NUL that the length does not count; those of nzstr_alloc and
// nzstr_copy carry none.
typedef struct nzstring {
  char *text_nzstring;
  uint32_t len_nzstring;
} nzstring;

// The caller's memory callbacks. The allocator and reallocator return a
// block or null (with a reason of their own); the free callback takes the
// address of the pointer and returns 0 or a reason.
typedef void *(*nzmalloc_fn)(void *memctx, size_t size, int32_t *reason);
typedef void *(*nzrealloc_fn)(void *memctx, void *block, size_t size, int32_t *reason);
typedef int32_t (*nzfree_fn)(void *memctx, void **block);

// The trace callback: the trace context, the toolkit level (1 errors, 2
// administration, 3 support), the function and message numbers, the
// function's name and the message's text (both from facility 37), and the
// address of the argument list, which begins with the standard trace words
// (event bits, their 0, the message number) followed by the format's
// arguments.
typedef void (*nztrcb_fn)(void *trcctx, int32_t level, int32_t function, int32_t msgno,
                          const char *name, const char *format, va_list *args);

struct nzgblctx;
struct nzdsctx;
struct nzkrand;

// The toolkit context, allocated through its own memory callbacks (or the
// system allocator) and opaque to callers.
typedef struct nzctx {
  nlstdgd *gd_nzctx;              // the network global context obtained at creation
  struct nzdsctx *ds_nzctx;       // the data layer
  struct nzgblctx *gbl_nzctx;     // the process-wide toolkit record
  struct nzkrand **rand_nzctx;    // one-word cell holding the seeded random generator
  uint32_t trclevel_nzctx;        // highest trace level passed on
  nztrcb_fn trccb_nzctx;          // tracing is on when this and the level are non-zero
  void *trcctx_nzctx;             // handed back to the trace callback
  nzmalloc_fn malloc_nzctx;       // the memory callbacks (null: the system allocator)
  nzrealloc_fn realloc_nzctx;
  nzfree_fn free_nzctx;
  void *memctx_nzctx;             // handed to the memory callbacks
  uint32_t connmode_nzctx;        // security-server log-on: 0 as configured, 1 no
                                  // authentication service, 2 authentication required
} nzctx;

// Storage-method numbers.
enum { NZ_METHOD_FILE = 21, NZ_METHOD_DATABASE = 22 };
#define NZ_INIT_METHODS 5

// The initialisation parameters of nzdsi_initialize, cleared by the caller
// before it fills them.
typedef struct nzinitparams {
  uint32_t methods_nzinitparams[NZ_INIT_METHODS];  // storage methods (callers put 21; not read)
  uint32_t reserved_nzinitparams;                  // 0
  nzmalloc_fn malloc_nzinitparams;                 // null: the system allocator
  nzrealloc_fn realloc_nzinitparams;
  nzfree_fn free_nzinitparams;
  void *memctx_nzinitparams;
  uint32_t trclevel_nzinitparams;
  nztrcb_fn trccb_nzinitparams;
  void *trcctx_nzinitparams;
} nzinitparams;

struct nzdcpdsr;

// The process-wide toolkit record, created by the first context of the
// process, kept in the network global context's nz_nlstdgd and shared by
// later contexts while its use count is above 0. The four language items
// are those of the network message context.
typedef struct nzgblctx {
  lxhnd *langhnd_nzgblctx;         // the language handle held by the message context
  void **boot_nzgblctx;            // the message context's language data
  nlstdgd *gd_nzgblctx;            // the network global context
  uint32_t usecnt_nzgblctx;        // contexts that hold the record
  lxhnd *handle_nzgblctx;          // the message context's own handle area
  lxglo *glo_nzgblctx;             // the message context's globalization call context
  struct nzdcpdsr *defsrc_nzgblctx;  // default sources of the security parameters
  void *shmloc_nzgblctx;           // shared-memory location (0 at creation)
} nzgblctx;

struct nzdpmctx;
struct nzddrctx;
struct nzirhdl;

// The data layer of a context. A storage handle is null while closed.
typedef struct nzdsctx {
  struct nzdpmctx **mclist_nzdsctx;  // cell holding the head of the method-context list
  struct nzirhdl *keystore_nzdsctx;   // storage handle for encrypted private keys
  struct nzirhdl *certstore_nzdsctx;  // storage handle for certificates
  struct nzirhdl *attrstore_nzdsctx;  // storage handle for attributes
  struct nzddrctx *driver_nzdsctx;   // the crypto driver context
} nzdsctx;

// --- Context (context.cpp, global_record.cpp) ---

// Creates a context; the first non-zero status is returned and the context
// made so far is left for nzdst_terminate.
nzerror nzdsi_initialize(nzctx **out, const nzinitparams *params);
// Ends a context and nulls the caller's pointer; storage handles the data
// layer still holds are closed first.
nzerror nzdst_terminate(nzctx **ctx);
nzerror nz_init(nzctx **out, nlstdgd *gd, uint32_t trclevel, nztrcb_fn trccb, void *trcctx,
                nzmalloc_fn alloc, nzrealloc_fn realloc_fn, nzfree_fn free_fn, void *memctx);
nzerror nz_term(nzctx **ctx);
nzerror nzgblinitialize(nzctx *ctx, void *ignored);
nzerror nzgblterminate(nzctx *ctx);
nzerror nzgbllsm_location_shared_memory(nzctx *ctx, void *location);
// The standard network open with all options empty.
nzerror nzdsngi_nl_global_init(nlstdgd **out);

// --- Memory and counted texts (memory.cpp) ---

void *nzumalloc(nzctx *ctx, size_t size, nzerror *status);
void *nzumrealloc(nzctx *ctx, void *block, size_t size, nzerror *status);
// Frees *block and nulls it; 28751 for a null address, 28758 when the free
// callback refuses.
nzerror nzumfree(nzctx *ctx, void **block);
// A copy of the context whose memory is the system allocator's: for what
// outlives the context (the process-wide record and what hangs from it).
nzctx nzumsystem(const nzctx *ctx);
nzerror nzustralloc(nzctx *ctx, const nzstring *in, nzstring *out);
// Copies text and a NUL into *buf when len < size (*allocated 0), else into
// a new block stored in *buf (*allocated 1; the caller frees it).
nzerror nzusnt_save_null_terminate(nzctx *ctx, const char *text, uint32_t len, char **buf,
                                   uint32_t size, uint32_t *allocated);
nzerror nzstr_alloc(nzctx *ctx, nzstring *out, const char *text, uint32_t len);
nzerror nzstr_copy(nzctx *ctx, nzstring *out, const nzstring *in);
nzerror nzstrfc_free_content(nzctx *ctx, nzstring *str);

// --- Language (nls_string.cpp) ---

nzerror nzuons_open_nls_string(nzctx *ctx, const char *text, uint32_t len, lxstp *out);

// --- Messages of facility 37 (messages.cpp) ---

#define NZ_FACILITY 37
// Size of the work buffers the trace and message calls render texts into.
#define NZ_MSGBUF 257u

// The message text into buf (size bytes, terminated), or "NZ MESSAGE NOT
// FOUND: <number>"; out, when given, points at buf.
nzerror nzulmsg_getmsg(nzctx *ctx, int32_t facility, int32_t number, char *buf, size_t size,
                       nzstring *out);
// The message's text formatted over the arguments into out (size bytes,
// terminated, cut to fit).
nzerror nzulmsv_vsprintf(nzctx *ctx, int32_t facility, char *out, size_t size, int32_t number,
                         va_list args);
nzerror nzulmss_sprintf(nzctx *ctx, int32_t facility, char *out, size_t size, int32_t number, ...);
// The formatted message and a new line written to a network file stream;
// nothing when the stream is null. The _nocr_ form writes no new line.
nzerror nzulmsf_fprintf(nzctx *ctx, int32_t facility, nldsh *file, int32_t number, ...);
nzerror nzulmsnf_nocr_fprintf(nzctx *ctx, int32_t facility, nldsh *file, int32_t number, ...);

// --- Tracing (trace.cpp) ---

// Registers facility 37 ("NETWORK", "NLT") with the network message
// context of the context's global.
nzerror nzutrcinit(nzctx *ctx);
// nzutrace(ctx, level, function, event bits..., 0, message number, arguments...)
void nzutrace(nzctx *ctx, int32_t level, int32_t function, ...);
// The exit line of a traced operation: 5024 with the status at level 1 when
// it is not 0, else 11001 at level 3. Returns the status.
nzerror nzutr_exit(nzctx *ctx, int32_t function, nzerror status);
// The trace callback of the toolkit start and the security-server adapter:
// lines go to the network trace engine of the process's global context.
void nzutrcb(void *trcctx, int32_t level, int32_t function, int32_t msgno, const char *name,
             const char *format, va_list *args);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_TOOLKIT_H
