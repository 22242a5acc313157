// The records of the handle call interface: the common header every handle
// begins with, one record per handle type and per descriptor type, the
// type codes, flag bits, sizes and error numbers they share.
//
// A handle is a typed record that the library allocates and hands to the
// caller as an opaque pointer. Every handle begins with `kpdGH`; handles
// that a call may lock add a recursive mutex (`kpdGHM`); the environment,
// statement, describe and server handles add their own heap (`kpdGHH`),
// whose descriptor lies in the same allocation behind the record. Every
// other handle and descriptor lives in its parent's heap.
//
// These are in-memory records: their fields are in the order the interface
// describes them and their sizes follow from their types on this platform
// (the records hold pointers). Only the sizes callers see are fixed: the
// transaction id (`xid_t`, 140 bytes) and the locator areas (88 and 532).
#ifndef MORVEX_CALLIF_HANDLES_HANDLE_RECORDS_H
#define MORVEX_CALLIF_HANDLES_HANDLE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "callif/kernel_services/kernel_services.h"
#include "core/threads/thread_services.h"
#include "kernel/context/generic_context.h"
#include "nls/handles/language_handles.h"
#include "twotask/host/host_context.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/column/cursor_context.h"
#include "twotask/column/define_conversion.h"
#include "twotask/failover/failover_records.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Type codes (`kpuhtyp`): handles 1 to 12, descriptors 50 to 60, one code
// space.
enum {
  KPU_HTYPE_ENV = 1,     // environment
  KPU_HTYPE_ERROR = 2,   // error
  KPU_HTYPE_SVCCTX = 3,  // service context
  KPU_HTYPE_STMT = 4,    // statement
  KPU_HTYPE_BIND = 5,    // bind
  KPU_HTYPE_DEFINE = 6,  // define
  KPU_HTYPE_DESCRIBE = 7,
  KPU_HTYPE_SERVER = 8,
  KPU_HTYPE_SESSION = 9,
  KPU_HTYPE_TRANS = 10,
  KPU_HTYPE_COMPLEXOBJ = 11,
  KPU_HTYPE_SECURITY = 12,
  KPU_HTYPE_FIRST = KPU_HTYPE_ENV,
  KPU_HTYPE_LAST = KPU_HTYPE_SECURITY,

  KPU_DTYPE_LOB = 50,         // LOB locator
  KPU_DTYPE_SNAP = 51,        // snapshot
  KPU_DTYPE_RSET = 52,        // result set: a statement handle
  KPU_DTYPE_PARAM = 53,       // parameter
  KPU_DTYPE_ROWID = 54,       // row id
  KPU_DTYPE_COMPLEXOBJCOMP = 55,
  KPU_DTYPE_FILE = 56,        // file locator
  KPU_DTYPE_AQENQ_OPTIONS = 57,
  KPU_DTYPE_AQDEQ_OPTIONS = 58,
  KPU_DTYPE_AQMSG_PROPERTIES = 59,
  KPU_DTYPE_AQAGENT = 60,
  KPU_DTYPE_FIRST = KPU_DTYPE_LOB,
  KPU_DTYPE_LAST = KPU_DTYPE_AQAGENT,
};

// The check word of a valid handle; 0 once freed.
#define KPU_CHECKWORD 0xf8e9dacbu

// Results of the handle calls.
#define KPU_SUCCESS 0
#define KPU_SUCCESS_WITH_INFO 1
#define KPU_NO_DATA 100
#define KPU_ERROR (-1)
#define KPU_INVALID_HANDLE (-2)

// Error numbers of the handle interface and the ones it records for its
// neighbours. KPU_E_NOHEAP (24311) comes with the kernel services.
enum {
  KPU_E_NOMEM = 1019,        // memory exhausted
  KPU_E_DESCRIBE = 1459,     // the describe a column count needs failed
  KPU_E_NOCONNECT = 3114,    // the connection is not open
  KPU_E_NOOBJECTS = 21301,   // an object operation without object mode
  KPU_E_EXTRAMEM = 24312,    // extra memory size and pointer not given together
  KPU_E_ATTR = 24315,        // attribute not valid for the handle type, or no value
  KPU_E_HTYPE = 24316,       // handle type without attributes
  KPU_E_DIAGREC = 24319,     // no memory for the diagnostic record
  KPU_E_CALLBACKS = 24321,   // memory callbacks given only in part
  KPU_E_LANGOBJ = 24322,     // the language object cannot be loaded
  KPU_E_NOTATTACHED = 24325, // server replaced while never attached
  KPU_E_TOOLONG = 24326,     // value longer than the attribute can hold
  KPU_E_CSFORM = 24328,      // character set form other than 1 or 2
  KPU_E_MUTEXTYPE = 24330,   // handle type outside 1 to 12 in the mutex check
  KPU_E_LOGONSVC = 24336,    // attribute written on a one-call logon's service context
  KPU_E_NOTEXEC = 24338,     // column count or row id read before execute or describe
  KPU_E_NOTTHREADED = 24341, // mode 8 in a process that is not threaded
  KPU_E_INUSE = 24368,       // handle freed while a call of this thread holds it
  KPU_E_XIDLEN = 24750,      // transaction id written with a length other than 140
};

// Environment modes of kpuinit: 0, or KPU_ENV_NOMUTEX for an environment
// without mutexes in a threaded process.
#define KPU_ENV_NOMUTEX 0x08u

// Bits of GenFlg_kpdGH.
#define KPU_GEN_OWNHEAP 0x01u  // the handle's own heap is initialised

// Bits of Flags_kpdGH that the handle calls set or test (per type).
#define KPU_ENV_THREADED 0x08u     // environment: its handles' mutexes are used
#define KPU_STM_UNPREPARED 0x200u  // statement: not prepared yet
#define KPU_STM_EXECUTED 0x400u    // statement: executed
#define KPU_STM_DESCRIBED 0x800u   // statement: described
#define KPU_SVC_LOGON 0x200u       // service context: made by the one-call logon
#define KPU_SVC_SESSWITCH 0x01u    // service context: session switch for the next call
#define KPU_SVC_SERVERSET 0x04u    // service context: a server was set
#define KPU_SVC_SESSIONSET 0x08u   // service context: a session was set
#define KPU_SVC_NOTREADONLY 0x80u  // service context: attribute 44 reads 1 while clear
#define KPU_SRV_ATTACHED 0x01u     // server: attached through the handle interface
#define KPU_SRV_NONBLOCK 0x10u     // server: non-blocking mode
#define KPU_USR_BEGUN 0x01u        // session: begun
#define KPU_USR_OWNUSER 0x04u      // session: owns its copy of the user name
#define KPU_USR_OWNPASS 0x08u      // session: owns its copy of the password
#define KPU_ERR_DIAGREC 0x04u      // error: the diagnostic record is allocated
#define KPU_DSC_FLAG250 0x01u      // describe: set through attribute 250
#define KPU_COH_FLAG53 0x02u       // complex object: attribute 53

// Bit 0x10000 of hstflg: the connection was attached through the handle
// interface.
#define KPU_HST_ATTACHED 0x10000u

// Extra memory behind a record starts at this boundary and is reserved in
// multiples of it.
#define KPU_EXTRA_ALIGN 8u

// The size of a record and its inline parts, rounded to the extra-memory
// boundary: where extra memory starts.
#define KPU_ROUND_EXTRA(n) (((size_t)(n) + KPU_EXTRA_ALIGN - 1) / KPU_EXTRA_ALIGN * KPU_EXTRA_ALIGN)

// ---------------------------------------------------------------------------
// The common header and its two extensions.

typedef struct kpdEnv kpdEnv;

typedef struct kpdGH {
  uint32_t CheckWd_kpdGH;      // KPU_CHECKWORD while valid; 0 once freed
  uint8_t GenFlg_kpdGH;        // KPU_GEN_*
  uint8_t Type_kpdGH;          // type code; 0 once freed
  struct kpdGH *Parent_kpdGH;  // the handle whose heap holds this one; null for the environment
  kpdEnv *Env_kpdGH;           // the environment; the environment points to itself
  uint32_t Flags_kpdGH;        // per-type state bits
  uint32_t Fncode_kpdGH;       // function code, readable as attribute 1
} kpdGH;

// A recursive mutex: the thread services' mutex, the recursion count and
// the owner thread (no thread when free).
typedef struct kpdGHM {
  kpdGH Gen_kpdGHM;
  sltsmxt mutex_kpdGHM;        // used only in a threaded environment
  int16_t mxctr_kpdGHM;        // re-entries of the owner beyond the first
  sltstidr tid_kpdGHM;         // owner thread
} kpdGHM;

// The heap descriptor of a handle's own heap: a kernel heap descriptor and
// its three free-list buckets.
typedef struct kpgmds {
  kghds kpgmdsds;
  kghbk kpgmdsbk[KPUMM_BUCKETS];
} kpgmds;

typedef struct kpdGHH {
  kpdGHM Gen_kpdGHH;
  kpgmds *Heap_kpdGHH;         // the own heap, directly behind the record
} kpdGHH;

// ---------------------------------------------------------------------------
// Handles.

// Environment (1). One process allocation holds, in this order: this
// record, the generic context, the heap descriptor, the trigger word and
// the caller's extra memory.
struct kpdEnv {
  kpdGHH Gen_kpdEnv;
  void *objenv_kpdEnv;         // object environment; null until object mode makes one
  sltsmxt mutexEhp_kpdEnv;     // guards the heap tree of the environment
  int16_t mxctrEhp_kpdEnv;
  sltstidr tidEhp_kpdEnv;
  kgsmp *pga_kpdEnv;           // the generic context inside this allocation
  uint32_t *trigger_kpdEnv;    // event trigger word inside this allocation
  const void *osc_kpdEnv;      // object service vector
  void *pctx_kpdEnv;           // pickler context
  int32_t errno_kpdEnv;        // last error recorded on the environment itself
  lxglo glo_kpdEnv;            // globalization context
  lxhnd *lxh_kpdEnv;           // language handle of the current language, or null
  lx_langid lxd_kpdEnv;        // its id
  lxhnd *nlxh_kpdEnv;          // national language handle, or null
  lx_langid nlxd_kpdEnv;       // its id
  // Memory of the two language handles.
  lxhnd lxhbuf_kpdEnv;
  lxhnd nlxhbuf_kpdEnv;
  // The free callback that released memory must go back through: the one
  // in force when the environment was allocated, and its context (null:
  // the system allocator).
  void (*mfreefp_kpdEnv)(void *ctx, void *memory);
  void *mctxp_kpdEnv;
};

// The one diagnostic record of an error handle.
typedef struct kpdDiagRec {
  uint8_t MsgTyp_kpdDiagRec;   // not set by the recording calls
  int32_t DwepErrNo_kpdDiagRec;  // the error number
  oerdef OerMsgs_kpdDiagRec;   // not set by the recording calls
  char *MsgText_kpdDiagRec;    // the error handle's text buffer
} kpdDiagRec;

#define KPU_ERRBUF_SIZE 1024u

// Error (2).
typedef struct kpdErr {
  kpdGHM Gen_kpdErr;
  uint8_t RecNum_kpdErr;       // diagnostic records: 0 or 1
  kpdDiagRec *DiagRecs_kpdErr; // allocated on the first error
  char embuf_kpdErr[KPU_ERRBUF_SIZE];  // message text of the record
  uint32_t embufsz_kpdErr;     // KPU_ERRBUF_SIZE
  uint32_t errmsgl_kpdErr;     // length of the text
} kpdErr;

struct kpdSrv;
struct kpdUsr;
struct kpdTxn;
struct kpdStm;
struct kwfcsch;   // failover context of a connection, made at attach
struct kpdcctx;   // cursor-cache entry of a statement
struct kpdcclst;  // node of a session's cancel list
struct kpuuc;     // column record of a define or describe
struct kpdct;     // define conversion context
struct kpdNmPsn;  // placeholder record of a statement
struct kpcds;     // describe node

// Service context (3).
typedef struct kpdSvc {
  kpdGHM Gen_kpdSvc;
  uint16_t sqlcode_kpdSvc;
  uint32_t NumStmtsInFchSt_kpdSvc;
  struct kpdSrv *Server_kpdSvc;   // attached server
  struct kpdTxn *Txtion_kpdSvc;   // transaction
  struct kpdUsr *User_kpdSvc;     // session
  struct kpdStm *stmhp_kpdSvc;    // statement
  struct kwfcsch *Failover_kpdSvc;
  // Called before a call of the cursor layer with (connection, call record
  // or null); a non-zero answer is the call's result and the call is not
  // sent.
  int32_t (*befupi_kpdSvc)(hstdef *hst, void *call);
  // Called after a statement's call and after commit and rollback with
  // (connection, call record or null, result, flag, last); its answer
  // replaces a result of 0.
  int32_t (*aftupi_kpdSvc)(hstdef *hst, void *call, int32_t result, int32_t flag, int32_t last);
} kpdSvc;

// Server (8). Its hstdef's memory callbacks are the server's own heap.
typedef struct kpdSrv {
  kpdGHH Gen_kpdSrv;
  hstdef Hst_kpdSrv;           // the connection context
  struct kwfcsch *Failover_kpdSrv;  // failover context, made at attach
  char *cinm_kpdSrv;           // attribute 25, copied into the server's heap
  char *cxnm_kpdSrv;           // attribute 26
  sesdef actses_kpdSrv;        // active session id
} kpdSrv;

// The number of cursor-cache buckets of a session.
#define KPU_USR_BUCKETS 7

typedef struct kpdBkt {
  uint32_t cnt_kpdBkt;         // entries in the bucket
  struct kpdcctx *head_kpdBkt; // the first
} kpdBkt;

// Longest user name or password a session keeps.
#define KPU_USR_MAXLEN 255u

// Session (9).
typedef struct kpdUsr {
  kpdGHM Gen_kpdUsr;
  uint8_t *Username_kpdUsr;
  uint8_t UserLen_kpdUsr;
  uint8_t *Password_kpdUsr;
  uint8_t PassLen_kpdUsr;
  sesdef Sesid_kpdUsr;         // session index and serial
  kpdBkt bkt_kpdUsr[KPU_USR_BUCKETS];  // cursor cache
  struct kpdcctx *iclst_kpdUsr;    // close list
  uint32_t niclst_kpdUsr;
  struct kpdcclst *cclst_kpdUsr;   // cancel list
  uint32_t ncclst_kpdUsr;
  uint32_t FailSer_kpdUsr;
  lxhnd *lxhp_kpdUsr;          // the session's own language handle, owned
  lx_langid lxd_kpdUsr;        // its id, or null
  void *lbs_kpdUsr;            // LOB buffering state
} kpdUsr;

// Transaction id: 140 bytes, as callers exchange it.
#define KPU_XID_DATA 128
typedef struct xid_t {
  int32_t formatID;
  int32_t gtrid_length;        // global transaction id bytes at the start of data
  int32_t bqual_length;        // branch qualifier bytes behind them
  char data[KPU_XID_DATA];
} xid_t;

// Transaction (10).
typedef struct kpdTxn {
  kpdGHM Gen_kpdTxn;
  xid_t *XID_kpdTxn;           // owned, allocated on first use
  uint8_t *Context_kpdTxn;     // the server's transaction context from a start
  uint32_t Length_kpdTxn;
  uint32_t Appval_kpdTxn;
  uint32_t Timeout_kpdTxn;
  uint32_t Jqvflgs_kpdTxn;
  uint32_t Pigback_kpdTxn;
  uint32_t Xaflgs_kpdTxn;
} kpdTxn;

// Statement (4). Fields that later calls fill are named here in their
// order.
typedef struct kpdStm {
  kpdGHH Gen_kpdStm;
  uint8_t *rowerr_kpdStm;      // one byte per row of the current call
  uint8_t TumbixSynt_kpdStm;
  int32_t Crsr_kpdStm;         // server cursor number
  kpucx V7StmtHndl_kpdStm;     // what one execute or fetch sends: text, binds, defines
  uint32_t StmtType_kpdStm;
  struct kpdNmPsn *HeadNmPsnList_kpdStm;
  struct kpdNmPsn *TailNmPsnList_kpdStm;
  struct kpdDfn *DfnList_kpdStm;
  uint32_t NumDfns_kpdStm;
  void *SnapIn_kpdStm;
  void *SnapOut_kpdStm;
  uint16_t ExecutionModes_kpdStm;
  uint32_t numCols_kpdStm;
  kpdSvc *SvcCtx_kpdStm;       // service context of the last execute
  uint32_t rowCount_kpdStm;
  uint16_t SQLFnCode_kpdStm;
  uint32_t TopRowCountPreFch_kpdStm;
  uint32_t TopSzPreFch_kpdStm;
  uint32_t NstdRowCountPreFch_kpdStm;
  uint32_t NstdSzPreFch_kpdStm;
  uint8_t FetchOrientation_kpdStm;
  uint32_t FetchOffset_kpdStm;
  uint32_t sqlcode_kpdStm;
  struct kpdcctx *v8scctx_kpdStm;  // cursor-cache entries, protocol 5 and above
  struct kpdcctx *v7scctx_kpdStm;  // and protocol 4
  struct kwfcstm *Failover_kpdStm;
  uint32_t rowsiz_kpdStm;
  uint32_t clientRowsize_kpdStm;
  uint32_t prefRows_kpdStm;
  uint32_t maxLongSize_kpdStm;
  uint8_t *tempBuf_kpdStm;
  uint32_t tempSize_kpdStm;
  udsdef *uds_kpdStm;          // column descriptions
  struct kpuuc *kpuuc_kpdStm;  // column records
  uint8_t *newbfp_kpdStm;
  uint8_t *origbfp_kpdStm;
  uint32_t prefChunkLen_kpdStm;
  uint32_t prefBufLen_kpdStm;
  uint32_t prefOffset_kpdStm;
  struct kpdct *dfnCnvCtx_kpdStm;
  uint8_t *intermBuf_kpdStm;
  uint32_t intermSize_kpdStm;
  riddef rid_kpdStm;           // row id of the last row processed
  uint32_t pieceCol_kpdStm;
  uint32_t pieceRow_kpdStm;
  uint32_t pieceOff_kpdStm;
  uint32_t intermLen_kpdStm;
  kghmk *hndlDurMrk_kpdStm;    // mark the binds and defines are tied to
  kghmk *reqDurMrk_kpdStm;     // mark of one request
  uint16_t indB_kpdStm;
  uint16_t rlenB_kpdStm;
  uint16_t rcodeB_kpdStm;
  uint32_t maxColSize_kpdStm;
  int16_t oerepo_kpdStm;       // parse error offset of the last call
  kghmk *colDurMrk_kpdStm;     // mark set after the column records: the prefetch arrays follow it
  kghmk *prefDurMrk_kpdStm;    // mark set after the prefetch arrays: the prefetch buffer follows it
} kpdStm;

// Bind (5). Fields that the bind calls add come later.
typedef struct kpdBnd {
  kpdGH Gen_kpdBnd;
  struct kpcoc *objctx_kpdBnd; // object context, owned
  uint32_t ChrCnt_kpdBnd;      // character count (form 2 only)
  uint16_t pdscl_kpdBnd;
  uint8_t *pdfmt_kpdBnd;
  uint16_t chrsetId_kpdBnd;
  uint8_t chrsetForm_kpdBnd;   // 1 implicit, 2 national, 3 set through the id
  int32_t maxdsz_kpdBnd;
  void *ocbfp2_kpdBnd;
  void *octxp2_kpdBnd;
  uint32_t retrows_kpdBnd;     // rows a returning bind received
  void *icbfp_kpdBnd;          // in-bind callback (kpuinbcb) and its context
  void *ictxp_kpdBnd;
  uint32_t pcwsLen_kpdBnd;     // length of the piece the in-bind callback gave
  void *refp_kpdBnd;           // the REF the in-bind callback gave, the object context's element
  int16_t dscInd_kpdBnd;       // where an out-bind callback's missing indicator
  uint16_t dscRc_kpdBnd;       // and return code go
} kpdBnd;

// The program's callbacks that give and take values element by element,
// piece by piece; each answers KPU_CALLBACK_DONE to go on. An in-bind
// callback gives a value (iteration, element; data, length, piece,
// indicator out), an out-bind callback and a dynamic define's callback a
// buffer (and the slots for its length, indicator and return code).
#define KPU_CALLBACK_DONE (-24200)
typedef int32_t (*kpuinbcb)(void *ctx, struct kpdBnd *bnd, uint32_t iter, uint32_t index, void **bufpp,
                            uint32_t *alenp, uint8_t *piecep, void **indpp);
typedef int32_t (*kpuoutbcb)(void *ctx, struct kpdBnd *bnd, uint32_t iter, uint32_t index, void **bufpp,
                             uint32_t **alenpp, uint8_t *piecep, void **indpp, uint16_t **rcodepp);
struct kpdDfn;
typedef int32_t (*kpudfncb)(void *ctx, struct kpdDfn *dfn, uint32_t iter, void **bufpp, uint32_t **alenpp,
                            uint8_t *piecep, void **indpp, uint16_t **rcodepp);

// The object context of a bind and its format descriptor copy.
#define KPU_OBJCTX_FDOSIZE 100u

// Define (6).
typedef struct kpdDfn {
  kpdGH Gen_kpdDfn;
  struct kpuuc *DfnCtx_kpdDfn; // the column record it feeds
  uint32_t Posn_kpdDfn;        // 1-based position
  uint8_t UserBindType_kpdDfn;
  uint16_t chrsetId_kpdDfn;
  uint8_t chrsetForm_kpdDfn;   // 1 implicit, 2 national
  uint32_t ChrCnt_kpdDfn;
  uint16_t pdscl_kpdDfn;
  uint8_t *pdfmt_kpdDfn;
  struct kpdDfn *next_kpdDfn;
  struct kpcoc *objctx_kpdDfn; // object context, owned
  void *valuep_kpdDfn;
  int32_t value_sz_kpdDfn;
  uint16_t dty_kpdDfn;
  void *indp_kpdDfn;
  void *rlenp_kpdDfn;
  void *rcodep_kpdDfn;
  uint32_t pvskip_kpdDfn;
  uint32_t indskip_kpdDfn;
  uint32_t rlskip_kpdDfn;
  uint32_t rcskip_kpdDfn;
  void *prefPtrArr_kpdDfn;
  void *prefAlnArr_kpdDfn;
  void *prefIndArr_kpdDfn;
  void *prefRcArr_kpdDfn;
  void *convFcn_kpdDfn;
  void *ocbfp_kpdDfn;
  void *octxp_kpdDfn;
} kpdDfn;
#ifdef __cplusplus
static_assert(offsetof(kpdDfn, chrsetId_kpdDfn) == TTC_DFN_CSID_OFF &&
                  offsetof(kpdDfn, chrsetForm_kpdDfn) == TTC_DFN_CSFRM_OFF &&
                  offsetof(kpdDfn, ChrCnt_kpdDfn) == TTC_DFN_CHRCNT_OFF &&
                  offsetof(kpdDfn, pdscl_kpdDfn) == TTC_DFN_PAD_OFF,
              "the two-task layer finds the define's character fields where the handle keeps them");
#endif

// Describe (7).
typedef struct kpdDsc {
  kpdGHH Gen_kpdDsc;
  uint32_t numCols_kpdDsc;
  udsdef *uds_kpdDsc;
  void *V7StmtHndl_kpdDsc;
  struct kpcds *kpcds_kpdDsc;  // describe result
} kpdDsc;

struct kpdCod;

// Complex object (11).
typedef struct kpdCoh {
  kpdGH Gen_kpdCoh;
  uint32_t CorLvl_kpdCoh;      // depth level
  uint32_t CodCnt_kpdCoh;      // component descriptors
  struct kpdCod *CodList_kpdCoh;
} kpdCoh;

struct lslmc;
struct nlstdgd;
struct nldsh;
struct nzctx;

// Security (12).
typedef struct kpdSec {
  kpdGHM Gen_kpdSec;
  struct lslmc *pmeta_kpdSec;     // product-registry context
  struct nlstdgd *pnlgbl_kpdSec;  // network global context
  struct nldsh *pstderr_kpdSec;   // the network file layer's error stream
  struct nldsh *pstdout_kpdSec;   // and its output stream
  struct nzctx *vkf_context_kpdSec;  // the security toolkit context
  void *symmetric_persona_kpdSec;
  void *asymmetric_persona_kpdSec;
} kpdSec;

// ---------------------------------------------------------------------------
// Descriptors. Every descriptor is cleared at allocation.

// Ahead of a LOB or file locator; the caller's pointer is the locator
// behind it.
typedef struct kpdLDsc {
  uintptr_t chkword_kpdLDsc;   // 0 while the locator lives, KPU_LDSC_FREED once freed
  kpdEnv *Parent_kpdLDsc;      // the environment
} kpdLDsc;
// The header word of a locator descriptor that was freed.
#define KPU_LDSC_FREED ((uintptr_t)0xdeadf8e9u)

#define KPU_LOB_AREA 88u       // locator bytes of a LOB locator descriptor
#define KPU_FILE_AREA 532u     // and of a file locator descriptor
// Byte 5 of a locator: its flag byte.
#define KPU_LOC_FLAGBYTE 5
#define KPU_LOC_INIT 0x08u
#define KPU_LOC_EMPTY 0x10u

// Snapshot (51).
typedef struct kpdSnp {
  uint8_t MyType_kpdSnp;       // 51
  kpdEnv *Parent_kpdSnp;
  uint8_t SCN_kpdSnp[8];       // system change number
} kpdSnp;

// Parameter (53).
typedef struct kpdPrm {
  kpdGH *Parent_kpdPrm;        // the statement or describe handle
  kpdSvc *svcCtx_kpdPrm;
  uint8_t descType_kpdPrm;     // 1: of a statement, 2: of a describe handle
  void *uni_kpdPrm;            // the column description or the describe node
} kpdPrm;

// Row id (54).
typedef struct kpdRdd {
  uint8_t MyType_kpdRdd;       // 54
  kpdEnv *Parent_kpdRdd;
  riddef rid_kpdRdd;
  char *extrid_p;              // extended row id text, owned
  uint16_t version;
  uint16_t len;
} kpdRdd;
#ifdef __cplusplus
static_assert(offsetof(kpdStm, Crsr_kpdStm) == TTC_STM_CRSROFF,
              "the two-task layer finds a result set's cursor number where the statement keeps it");
static_assert(offsetof(kpdRdd, rid_kpdRdd) == TTC_RDD_RIDOFF,
              "the two-task layer finds the row id where the descriptor keeps it");
#endif

// Complex object component (55), followed by its 16-byte type reference.
#define KPU_TYPREF_SIZE 16u
typedef struct kpdCod {
  kpdEnv *Parent_kpdCod;
  uint32_t pos_kpdCod;
  uint8_t *typref_kpdCod;      // the 16 bytes behind the record
  uint32_t level_kpdCod;
  struct kpdCod *next_kpdCod;
} kpdCod;

// Enqueue options (57).
typedef struct kpdEnqOpt {
  kpdEnv *Parent_kpdEnqOpt;
  uint8_t MyType_kpdEnqOpt;    // 57
  int32_t Visibility_kpdEnqOpt;
  struct kolraw *Relativemsgid_kpdEnqOpt;
  int32_t Seqdevn_kpdEnqOpt;
} kpdEnqOpt;

// Inline buffers of the queue descriptors.
#define KPU_AQ_NAME_SIZE 31u       // consumer and agent names
#define KPU_AQ_CORR_SIZE 129u      // correlation
#define KPU_AQ_EXCQ_SIZE 62u       // exception queue
#define KPU_AQ_ADDR_SIZE 1025u     // agent address
#define KPU_AQ_RECIPIENTS 1024u    // recipient slots
#define KPU_AQ_FREED_RECIPIENTS 32u  // slots whose agents release frees

// Dequeue options (58), followed by its consumer and correlation buffers.
typedef struct kpdDeqOpt {
  kpdEnv *Parent_kpdDeqOpt;
  uint8_t MyType_kpdDeqOpt;    // 58
  char *Consumer_kpdDeqOpt;
  uint32_t LenConsumer_kpdDeqOpt;
  int32_t DeqMode_kpdDeqOpt;
  int32_t Navigation_kpdDeqOpt;
  int32_t Visibility_kpdDeqOpt;
  int32_t Wait_kpdDeqOpt;
  struct kolraw *Msgid_kpdDeqOpt;
  char *Correlation_kpdDeqOpt;
  uint32_t LenCorrelation_kpdDeqOpt;
} kpdDeqOpt;

struct kpdAgent;

// Message properties (59), followed by its correlation and exception
// queue buffers.
typedef struct kpdMsgProp {
  kpdEnv *Parent_kpdMsgProp;
  uint8_t MyType_kpdMsgProp;   // 59
  int32_t Priority_kpdMsgProp;
  int32_t Delay_kpdMsgProp;
  int32_t Expiration_kpdMsgProp;
  char *Correlation_kpdMsgProp;
  uint32_t LenCorrelation_kpdMsgProp;
  int32_t Attempts_kpdMsgProp;
  struct kpdAgent *Recipients_kpdMsgProp[KPU_AQ_RECIPIENTS];
  uint32_t NumRecipients_kpdMsgProp;
  char *ExceptionQ_kpdMsgProp;
  uint32_t LenExceptionQ_kpdMsgProp;
  uint8_t Enqtime_kpdMsgProp[7];  // database date
  int32_t State_kpdMsgProp;
} kpdMsgProp;

// Agent (60), followed by its name and address buffers.
typedef struct kpdAgent {
  kpdEnv *Parent_kpdAgent;
  uint8_t MyType_kpdAgent;     // 60
  char *Name_kpdAgent;
  uint8_t LenName_kpdAgent;
  char *Address_kpdAgent;
  uint16_t LenAddress_kpdAgent;
  uint8_t Protocol_kpdAgent;
} kpdAgent;

#ifdef __cplusplus
}

static_assert(sizeof(xid_t) == 140, "callers exchange 140-byte transaction ids");
static_assert(sizeof(kpgmds) == KPUMM_HEAPSIZE, "a handle heap is a descriptor and three buckets");
static_assert(offsetof(kpdGHM, Gen_kpdGHM) == 0 && offsetof(kpdGHH, Gen_kpdGHH) == 0,
              "every handle begins with its header");
static_assert(sizeof(kpdLDsc) == 2 * sizeof(void *), "the locator header is two words");
static_assert(KPU_LOB_AREA == 88 && KPU_FILE_AREA == 532, "locator areas keep their sizes");
#endif

#endif  // MORVEX_CALLIF_HANDLES_HANDLE_RECORDS_H
