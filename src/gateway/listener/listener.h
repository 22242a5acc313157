// pagegate, the gateway's own HTTP/1.0 listener: its configuration file, the
// host context of one request (the listener's side of the client binding),
// socket streams and static files, per-thread logs, the thread primitives,
// the request queue with its dispatcher, file, SQL and cleanup threads, and
// the program's start-up, accept loop and stop.
//
// One request travels: accept (main thread) -> request queue -> dispatcher
// (reads the request line and headers, picks a static file or a DAD) -> file
// thread or the DAD's SQL thread (Auth, Exec, Shut through the core) ->
// access record -> connection closed.
#ifndef MORVEX_GATEWAY_LISTENER_H
#define MORVEX_GATEWAY_LISTENER_H

#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "core/threads/thread_services.h"
#include "gateway/client_binding.h"
#include "gateway/gateway_context.h"
#include "gateway/listener_config/listener_config.h"
#include "gateway/session_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Thread primitives ----------------------------------------------------------

typedef sltsmxt swwwcmutex;
typedef struct swwwcevent swwwcevent;
typedef void *(*swwwcproc)(void *arg);

int swwwcsu_Startup(void);
int swwwcsd_Shutdown(void);
uintptr_t swwwccti_CurrentThreadId(void);
int swwwcct_CreateThread(swwwcproc function, void *argument);
// The error (errno value) of the last thread start that failed, 0 before any.
int swwwcte_ThreadStartError(void);
// Test hook: the n-th thread start from now on (1 = the next one) fails
// with EAGAIN, once. 0 switches the hook off.
void swwwcfail_FailThreadAt(uint32_t n);
swwwcmutex *swwwccm_CreateMutex(void);
int swwwcdm_DeleteMutex(swwwcmutex *mutex);
int swwwcam_AcquireMutex(swwwcmutex *mutex);
int swwwcrm_ReleaseMutex(swwwcmutex *mutex);
swwwcevent *swwwcce_CreateEvent(void);
int swwwcde_DeleteEvent(swwwcevent *event);
int swwwcse_SetEvent(swwwcevent *event);
int swwwcwe_WaitForEvent(swwwcevent *event);
// Waits at most milliseconds: 1 when the event was set, 0 on time-out.
int swwwcwet_WaitForEventTimed(swwwcevent *event, int32_t milliseconds);
// The broadcast form: a set wakes every thread waiting at that moment and is
// not remembered; a wait waits for the next set.
int swwwcse_SetBCEvent(swwwcevent *event);
int swwwcwe_WaitForBCEvent(swwwcevent *event);
// Raises the calling thread's priority: 1 when the services set it.
int swwwctip_IncreasePriority(void);
// Sockets need no start-up on this platform: 1.
int swwwss_SocketStartup(void);
// The official name of the host with the dotted IPv4 address, cut to fit
// length bytes: 1, or 0 when the address is malformed or has no name.
int swwwghn_GetHostName(const char *dotted, char *buffer, size_t length);

// --- Threads, nodes and the pool ------------------------------------------------

enum { WWWL_KIND_LISTENER = 1, WWWL_KIND_DISPATCHER, WWWL_KIND_FILE, WWWL_KIND_SQL,
       WWWL_KIND_CLEANUP };

typedef struct wwwlctx wwwlctx;

// A thread record, made by swwwlnt_NewThread (zero-filled) and freed by
// swwwldt_DeleteThread. The busy and stop flags are read by other threads
// without a lock, so they are atomic.
typedef struct swwwlthd {
  struct swwwlthd *next;
  int32_t kind;
  int32_t number;
  char dadname[65];         // SQL threads
  std::atomic<int32_t> busy;
  std::atomic<int32_t> stop;
  swwwcevent *wake;
  ZhvContext *host;         // the request being served
  struct swwwlnode *node;   // handed over by a dispatcher
  wwwdbctx *dbctx;          // SQL threads: the kept connection
  // SQL threads, under mtxDispatch: the request handed over starts or runs
  // in a debug session, and a request that carried the session's cookie has
  // reached the thread since it took the session (an unused session is
  // released as soon as an idle connection would be).
  int32_t debugstart;
  int32_t debugused;
  wwwlctx *lctx;
  FILE *log;
  char logbuf[8192];
  int32_t logfill;
  // The output buffer (WWWL_OUTBUF bytes) that the thread's requests borrow
  // one after another: made at its first request, freed with the record.
  char *outbuf;
} swwwlthd;

typedef struct swwwlnode {
  struct swwwlnode *next;
  int sock;
  struct sockaddr_in peer;
  int32_t id;
  int32_t attempts;
  int32_t dispatched;
  int32_t abandoned;
  swwwlthd *requeuer;
  ZhvContext *host;
  // The request head as the accept thread read it (heap, handed to the host
  // context as its input buffer; null when the node came without one), its
  // buffer size and the bytes in it, and the answer a head over a limit gets
  // (414 or 431; 0 for a complete head).
  char *head;
  int32_t headsize;
  int32_t headfill;
  int32_t headstatus;
  // 1 when the socket came from accept with its read and send time-outs
  // already at timeouts seconds (inherited from the listening socket, which
  // the accept thread gives the ReadTimeout), so that a dispatch need not
  // set them again.
  int32_t hastimeouts;
  int32_t timeouts;
  // The monotonic millisecond by which the whole request body must have
  // arrived (0: no body to wait for): a client that sends it a byte now and
  // then must not hold the connection for ever.
  int64_t bodydeadline;
  // The DAD whose SQL threads were all busy at the last dispatch attempt
  // (empty for a static file): what a requeue checks for an idle worker.
  char waitdad[65];
  // The listener's count of switches to new settings when waitdad was found:
  // an SQL thread of that DAD takes the page itself only under the same
  // settings (after a switch the request may name another DAD).
  uint32_t waitsettings;
  // The request starts a debug session (as its dispatch found): a worker
  // that takes it from the requeue list weighs the DAD's connections again.
  int32_t debugstart;
} swwwlnode;

typedef struct swwwldadgroup {
  struct swwwldadgroup *next;
  char name[65];
  int32_t max;
  int32_t count;
  swwwlthd *threads;
} swwwldadgroup;

typedef struct swwwlpool {
  swwwlnode *incoming, *incomingtail;  // accepted, not yet taken (mtxReqQueue)
  swwwlnode *working, *workingtail;    // taken from incoming in one batch (mtxDispatch)
  swwwlnode *requeue, *requeuetail;    // found no free worker (mtxDispatch)
  int32_t requeuedpages;               // of them, pages (not static files) (mtxDispatch)
  int32_t requests;
  swwwlthd *dispatchers;
  int32_t ndispatchers;  // running dispatcher threads
  swwwlthd *files;
  int32_t nfiles;
  swwwldadgroup *groups;
  int32_t nsql;
  swwwlthd *cleanup;
  int32_t ncleanup;      // 1 while the cleanup thread runs
} swwwlpool;

// --- Listener context and host context -------------------------------------------

#define WWWL_ENV_SLOTS 128
#define WWWL_INBUF 2048
#define WWWL_OUTBUF 8192
#define WWWL_LINE 4096
#define WWWL_ENV_TEXT 2048
// The most bytes of a request head (request line, header lines and the
// empty line that ends them); each line, its line end included, must also
// fit WWWL_LINE - 1 bytes. A longer request line is answered 414, a longer
// header line or head 431.
#define WWWL_HEAD_MAX 16384
// A request body has twice ReadTimeout seconds plus a second for each
// WWWL_BODY_RATE bytes of it to arrive, however it trickles in: a steady
// slow client gets through, one that sends a byte now and then does not.
#define WWWL_BODY_RATE 1024

// A listener configuration that a switch to new settings replaced.
struct wwwlretired {
  wwwlcfg *cfg;
  struct wwwlretired *next;
};

struct wwwlctx {
  char *env[WWWL_ENV_SLOTS + 1];
  ZhvContext *mainhost;
  wwwlcfg *cfg;  // read through wwwlgcf_Config
  swwwlpool pool;
  int32_t port;
  char hostname[256];
  struct wwwlretired *retired;  // replaced configurations, freed with the context
  uint32_t settings;  // switches to new settings so far (changed under mtxReqQueue and mtxDispatch)
};

// The listener configuration in force. A switch to new settings replaces it
// while the accept thread, the cleanup thread and a dispatcher in mid-round
// may be reading it: the pointer is read and written atomically, and a
// replaced configuration stays readable (in the retired list) until the
// listener context is freed.
inline wwwlcfg *wwwlgcf_Config(const wwwlctx *lctx) {
  return std::atomic_ref<wwwlcfg *>(const_cast<wwwlctx *>(lctx)->cfg).load(std::memory_order_acquire);
}

// The listener's host context: one per request (and the main one, which
// holds the gateway context of Init).
struct ZhvContext {
  wwwctx *gateway;
  int32_t frontend;  // 0: the listener
  const char *method;
  wwwlctx *lctx;
  wwwxentry entry;
  wwwdbctx *dbctx;
  int32_t lineread, headersread, headstarted, versionless;
  int sock;
  swwwlthd *thread, *fallback;
  int32_t redirected, closed;
  int32_t infill;
  char *inbuf;
  int32_t insize;  // size of inbuf: WWWL_INBUF, or the head buffer the accept thread filled
  int32_t outfill;
  char *outbuf;
  int32_t outborrowed;  // outbuf is the thread's (thread->outbuf), not freed with the context
  char *password, *user, *challenge;
  char *env[WWWL_ENV_SLOTS + 1];
  NameValueEntry *args;
  int32_t nargs;
  int32_t parsed;
  int32_t argsnul;  // a decoded argument of the parsed content held a NUL
  int64_t bodydeadline;  // the node's: the body's reads end by then (0: none)
  char *translated;
  int64_t reqtime;
  int32_t status;
  int64_t sent;
  // Where the bytes written are in the response head: 0 in a line, 1 after
  // a line end, 2 after a carriage return that follows one, 3 past the
  // empty line (the body). A HEAD request's body is not sent.
  int32_t headend;
  int32_t envfill;  // bytes of envtext in use
  char requestline[4128];
  // Room for the environment entries of the request ("NAME=value" texts, one
  // after another), which most requests' entries fit; an entry that does not
  // fit, or that was put with wwwlPutEnv, is a heap string of its own. Not
  // zero-filled when the context is made (nor is requestline).
  char envtext[WWWL_ENV_TEXT];
};

extern swwwcmutex *mtxReqQueue;
extern swwwcmutex *mtxDispatch;
extern swwwcevent *evtReqQueue;
// The listening socket (-1 when closed) and the listener's state bits; the
// SIGTERM handler changes both, so both are atomic (and lock-free).
extern std::atomic<int> sockListener;
extern std::atomic<int32_t> stateListener;
#define WWWL_STATE_CHANGED 4
#define WWWL_STATE_STOPPING 8

// A heap copy of text, or null when memory ran out (or the test hook below
// made it fail); every heap copy of the request parser is made here.
char *wwwlsd_StrDup(const char *text);
// Test hook: the n-th heap copy from now on (1 = the next one) fails, once.
// 0 switches the hook off.
void wwwlfail_FailCopyAt(uint32_t n);

// Host context (request parsing, CGI environment, response head).
ZhvContext *wwwlcwc_CreateZhvContext(wwwlctx *lctx);
// The same with the request head the accept thread read (size bytes of
// heap, fill of them read) as its input buffer, which the context owns once
// made; null when it could not be made, the head still the caller's.
ZhvContext *wwwlcwh_CreateZhvContextWithHead(wwwlctx *lctx, char *head, int32_t size, int32_t fill);
int wwwluwc_UpdateZhvCtx(ZhvContext *host);
void wwwlfwc_FreeZhvContext(ZhvContext *host);
int wwwlPutEnv(char **slots, const char *name, const char *value);
int wwwliPutEnv(char **slots, const char *name, const char *value);
// wwwliPutEnv on the host context's own environment, its entries made in the
// context's room while it lasts. A host context's entries are replaced only
// through it (wwwlPutEnv would free an entry of the room).
int wwwlhpe_HostPutEnv(ZhvContext *host, const char *name, const char *value);
const char *wwwlGetEnv(ZhvContext *host, const char *name);
int wwwlprl_ProcessRequestLine(ZhvContext *host);
int wwwlph_ProcessHeaders(ZhvContext *host);
int wwwlcbl_CheckBodyLength(ZhvContext *host);
// 1 when the request's method is served for what it asks (GET and HEAD
// everywhere, POST for pages); else answers 405 with the methods that are
// served there, and 0.
int wwwlcm_CheckMethod(ZhvContext *host);
// Answers a request whose head is over a limit: 414 for the request line,
// 431 for a header line or the whole head. Nothing of it is run.
void wwwlrhl_RefuseHeadOverLimit(ZhvContext *host, int32_t status);
int wwwlihp_IsHomePage(ZhvContext *host);
char *wwwlgpt_GetPathTranslated(ZhvContext *host);
// What the gateway core will make of the request's path (the one resolution
// of session_state.h): 1 when a DAD was selected or a redirect built (then
// *target is a heap copy of where to, which the caller frees), else 0 (a
// path holding a control byte has req->badpath set).
int wwwlgdi_GetDadIndex(ZhvContext *host, const wwwcfgstate *cfg, wwwureq *req, char **target);
// Answers a request whose decoded path holds a control byte with 400 and a
// short page. Nothing of it is run.
void wwwlrbp_RefuseBadPath(ZhvContext *host);
void wwwlsup_SetUserPassword(ZhvContext *host);
int wwwlb64_Decode(const char *text, char *out, size_t size);
int wwwlgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries, int32_t *count);
int wwwlcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length);
int wwwlrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t close);
// The request path: "/" + SCRIPT_NAME[1..] + PATH_INFO, or PATH_INFO.
int wwwlrp_RequestPath(ZhvContext *host, char *buf, size_t size);

// Socket streams and static files.
char *swwwlsrs_SReadS(ZhvContext *host, char *buffer, int32_t count);
int swwwlsr_SRead(ZhvContext *host, void *buffer, int32_t size, int32_t count);
int swwwlsw_SWrite(ZhvContext *host, const void *bytes, int32_t size, int32_t count);
int swwwlsw_SWriteS(ZhvContext *host, const char *text);
int swwwlswi_SWriteInternal(ZhvContext *host, const void *bytes, int32_t size, int32_t count);
int swwwlsf_SFlush(ZhvContext *host);
int swwwlsc_SClose(ZhvContext *host);
int swwwlctl_CurrentTimeLocal(ZhvContext *host, char *out, size_t size);
int swwwlgd_GetDate(ZhvContext *host, char *out, size_t size);
int swwwlged_GetExpiresDate(ZhvContext *host, char *out, size_t size);
int swwwltf_TransmitFile(ZhvContext *host, const char *path);

// Logs.
int wwwlntl_NeedToLog(int32_t configured, int32_t level);
int wwwllm_LogMessage(ZhvContext *host, const char *text, int32_t level);
void swwwlfm_FormatMessage(wwwlctx *lctx, swwwlthd *thread, int32_t level, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int swwwllm_LogMessage(swwwlthd *thread, int32_t configured, const char *text, int32_t level);
int swwwlile_InternalLogEntry(swwwlthd *thread, const char *text);
int swwwlglf_GetLogFileName(swwwlthd *thread, char *buffer, size_t size);
int swwwlclf_CloseLogFile(swwwlthd *thread);
int swwwllr_LogRequest(swwwlthd *thread, int32_t id);
int wwwllh_LogHeaders(ZhvContext *host);
int wwwllpi_LogPathInfo(ZhvContext *host);

// Requests: the work of a file thread, of an SQL thread (Auth, Exec, Shut
// through the core) and of a thread that would do both.
int wwwlProcessSqlRequest(ZhvContext *host);
int wwwlProcessFileRequest(ZhvContext *host, const char *path);
void wwwlOtherMain(ZhvContext *host);
int wwwlProcessRequest(ZhvContext *host);
int swwwlsso_SetSocketOptions(wwwlctx *lctx, swwwlnode *node);
// Answers a request that names no DAD of cfg with 404: the site's own page,
// or, while cfg has no DAD at all, a page that says so.
void wwwlnd_NoDad(ZhvContext *host, const wwwcfgstate *cfg);

// The request heads of new connections, read by the accept thread before a
// connection is queued: a connection goes to a dispatcher only once its
// whole head has arrived (so a slow or idle client never holds a
// dispatcher), within one deadline (ReadTimeout seconds from the accept); a
// client that misses it is dropped and logged.
typedef struct swwwlhscan {
  int32_t scanned;    // bytes looked at
  int32_t linestart;  // offset of the line being read
  int32_t lines;      // complete lines so far
  int32_t complete;   // 1: the head is complete, or over a limit (status)
  int32_t status;     // 414 or 431 over a limit, else 0
} swwwlhscan;
// Scans the bytes of buf up to n that the last call did not see: 1 when the
// head is complete (the empty line after the headers, or the end of a
// request line without a protocol version) or over a limit (status), else 0.
int swwwlhs_HeadScan(swwwlhscan *scan, const char *buf, int32_t n);
// Sets up the wait for heads: 1, or 0 (errno) when it cannot.
int swwwlpi_PollerInit(wwwlctx *lctx, int listener, int wake);
// Waits until the listening socket can be read; meanwhile reads the heads
// that arrive, queues the complete ones and drops the clients whose deadline
// passed. 0, or -1 with errno when the wait failed or the wake pipe was
// written (EBADF: stop).
int swwwlpw_PollerWait(wwwlctx *lctx, int listener);
// A connection just accepted: read at once what already arrived; queued when
// its head is complete, else waited for.
void swwwlpa_PollerAdd(wwwlctx *lctx, int sock, const struct sockaddr_in *peer);
// Queues the heads completed since the last call, under one lock.
void swwwlpf_PollerFlush(wwwlctx *lctx);
// Closes every connection still waiting for its head and the wait itself.
void swwwlpe_PollerEnd(wwwlctx *lctx);

// The dotted text of an IPv4 address (as inet_ntop writes it) into out, which
// holds INET_ADDRSTRLEN bytes.
void swwwldq_DottedQuad(const struct in_addr *address, char *out);

// Queue and workers.
int swwwlqr_QueueRequest(wwwlctx *lctx, int sock, const struct sockaddr_in *peer);
// Appends nodes (linked by next) to the incoming queue under one lock and
// wakes a dispatcher: the number queued.
int swwwlqb_QueueBatch(wwwlctx *lctx, swwwlnode *nodes);
int swwwlsd_StartDispatcher(wwwlctx *lctx);
int swwwlsct_StartCleanupThread(wwwlctx *lctx);
swwwlthd *swwwlnt_NewThread(wwwlctx *lctx, int32_t kind, int32_t number);
void swwwldt_DeleteThread(swwwlthd *thread);
int swwwltat_TerminateAllThreads(wwwlctx *lctx);
int swwwlati_AllThreadsIdle(wwwlctx *lctx);
// Closes the cursor and logs the connection off when it is logged on.
void swwwllo_LogOff(wwwdbctx *db);
// The most SQL threads a DAD may have: its connmax, 10 when it has none.
int32_t swwwlcmx_ConnMax(const wwwdad *dad);
// One round of the cleanup thread over every SQL thread (mtxDispatch taken
// inside): idle connections, idle and hung debug sessions.
void swwwlcr_CleanupRound(wwwlctx *lctx);

// Switching to rewritten configuration files without a restart.
int swwwlsc_SettingsChanged(void);
int wwwlucs_UpdateConfigSettings(wwwlctx *lctx);
int wwwlats_AdjustThreadState(wwwlctx *lctx);
// A new main host context with its listener thread record, Init run on it;
// null when Init fails. wwwlfmh_FreeMainHost undoes it.
ZhvContext *wwwlInitCartridge(wwwlctx *lctx);
void wwwlfmh_FreeMainHost(ZhvContext *host);

// Start-up, main loop and stop.
int swwwlmi_MainInit(int argc, char **argv);
int swwwlhl_HTTPListen(const char *hostname, int32_t port);
// Says on standard error which lines of the listener and gateway files are
// not read as written and whether the log folder is missing: 1, or 0 when
// a file cannot be read or a setting refuses the start. *dads (when not
// null) gets the number of DADs of the gateway file.
int swwwlccf_CheckConfiguration(int32_t *dads);
void swwwlst_SigTerm(int sig);
// Waits until the listening socket can be read: 0, or -1 with errno set when
// the wait failed, the socket reported an error, a hang-up or an invalid
// descriptor, or the listener was told to stop (the SIGTERM handler closed
// the socket: EBADF).
int swwwlps_PollSocket(int socket);
// Nonzero when the last poll or accept failure (errno) ends the accept loop:
// every error but the transient ones (EINTR, EAGAIN, ECONNABORTED, the
// network errors a pending connection passes on, and running out of
// descriptors or memory, which pause first), and any error once stopping.
int swwwlaef_AccessErrorFatal(void);
// The accept loop: accepts and queues connections until a poll or accept
// failure is fatal; message receives the stop message ("Fatal error: poll
// failed (errno 9)"). Transient failures are logged and the loop goes on.
void swwwlal_AcceptLoop(wwwlctx *lctx, char *message, size_t size);
int wwwlsli_SaveListenerId(const char *hostname, const char *port);
int wwwlsl_StopListener(const char *hostname, const char *port);
// Takes this process's line out of the pid file of port (the file goes when
// no line is left): 1, or 0 when the file could not be rewritten.
int wwwlrli_RemoveListenerId(const char *port);
char *wwwlpf_PidFileName(const char *port);
wwwlctx *wwwlclc_CreateListenerContext(const char *hostname, int32_t port);
void wwwlflc_FreeListenerContext(wwwlctx *lctx);
int swwwlsu_StartUp(void);
void swwwlsd_ShutDown(void);
// The program: "hostname portno [start | stop]".
int wwwlmain_Main(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_LISTENER_H
