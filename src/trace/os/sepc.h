// The operating-system layer of trace collection: every contact of trace
// collection with the system goes through these `sepc` operations. Paths
// below the installation home, unbuffered file handles, record locks,
// shared mappings, host and process identity, process liveness, time and
// the exit hook.
//
// Paths are built from TUMBIX_HOME, read afresh on every call (or, when it
// is unset, the installed home the library knows). A home that is unset,
// longer than 255 bytes, or too long to leave room for "/evcoll/admin" in
// a 256-byte path (more than 242 characters) is refused with 163.
//
// One thread at a time per process: like the rest of trace collection this
// layer guards nothing but the page size, which it learns once.
#ifndef MORVEX_TRACE_OS_SEPC_H
#define MORVEX_TRACE_OS_SEPC_H

#include <stddef.h>
#include <stdint.h>

#include "trace/common/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Numbers of this layer.
enum {
  SEPC_ST_HOST = 70,         // host name unavailable
  SEPC_ST_MMAP = 84,         // mapping failed
  SEPC_ST_MUNMAP = 85,       // unmapping failed
  SEPC_ST_NOMAP = 86,        // unmapping before any mapping in this process
  SEPC_ST_TIME = 94,         // time unavailable
  SEPC_ST_HOME = 163,        // installation home unset or too long
  SEPC_ST_ADMIN_MEM = 164,   // no memory for the administration directory (after 15)
  SEPC_ST_PRODUCT_MEM = 165, // no memory for the product directory (after 15)
  SEPC_ST_ZEL_MEM = 168,     // no memory for a path below the home (after 15)
};

#define SEPC_HOME_MAX 255u        // bytes of TUMBIX_HOME read
#define SEPC_HOME_ROOM 242u       // longest home that "/evcoll/admin" fits after
#define SEPC_ENV_PATH_MAX 255u    // bytes of an EPC_COL/EPC_FAC/EPC_REGID value
#define SEPC_HOST_SIZE 64u
#define SEPC_LOGIN_SIZE 8u
#define SEPC_MACHINE_SIZE 32u
#define SEPC_STATS 7u
#define SEPC_GRANULARITY 1000u

// Paths. Each result is allocated (epcmem_alloc) and freed by the caller.

// The home followed by "/evcoll/admin".
epcstatvec *sepcfadmin_dir(char **path);
// The home followed by "/evcoll".
epcstatvec *sepcfproduct_dir(char **path);
// The value of the variable envname (none: not looked at) when it is set,
// not empty and at most 255 bytes long; otherwise the administration
// directory, "/", the file name and, with slash set, another "/".
epcstatvec *sepcfget_admin_path(char **path, const char *envname, const char *file, int32_t slash);
// The home with rel appended directly (no separator added).
epcstatvec *sepcfgof_get_zel_fpath(const char *rel, char **path);

// Files: unbuffered handles over one open descriptor.

typedef struct sepcfile {
  int fd;  // the open descriptor
} sepcfile;

// Open flags of sepcffopen.
enum {
  SEPCF_READ = 0x1,    // read only
  SEPCF_RDWR = 0x2,    // read and write
  SEPCF_CREATE = 0x4,  // create when missing (mode 0666 less the umask)
  SEPCF_TRUNC = 0x8,   // truncate
  SEPCF_APPEND = 0x10, // every write at the end
};

// Seek origins.
enum { SEPCF_SET = 0, SEPCF_CUR = 1, SEPCF_END = 2 };

sepcfile *sepcffopen(const char *path, uint32_t flags);
sepcfile *sepcffdopen(int fd);
// 0 (also for none); -1 when closing fails; the handle is released.
int32_t sepcffclose(sepcfile *fh);
// 0, or -1; 0 for no handle.
int32_t sepcffseek(sepcfile *fh, int64_t offset, int32_t origin);
// Whole items read: 0 at end of file, for a zero size or count and for no
// handle; -1 on error.
int64_t sepcffread(void *buf, size_t size, size_t count, sepcfile *fh);
// Whole items written: 0 on error, for a zero size or count, for no handle.
int64_t sepcffwrite(const void *buf, size_t size, size_t count, sepcfile *fh);
int32_t sepcffflush(sepcfile *fh);
int32_t sepcffileno(const sepcfile *fh);
int64_t sepcffoffset(const sepcfile *fh);
int64_t sepcffsize(int fd);
int32_t sepcfchmodrw(const char *path);
int32_t sepcffsync(int fd);
int32_t sepcfdel(const char *path);

// Locks and mapping.

// The one lock command: set a record lock without waiting.
enum { SEPC_SETLK = 1 };
// Lock types.
enum { SEPC_WRLCK = 1, SEPC_UNLCK = 2 };

// Result of the record-lock request: 0, or -1 when refused or failed.
int32_t sepclckf(sepcfile *fh, int32_t cmd, int32_t type, int64_t start, int32_t origin,
                 int64_t length);
// Maps length bytes of the file at offset, shared, readable and writable;
// the mapping starts at the offset rounded down to a page and *addr points
// at the offset itself. 0, or 84 with *addr null.
int32_t sepcmmap(void **addr, sepcfile *fh, size_t length, int64_t offset);
// Unmaps what sepcmmap returned: 0; 85 when unmapping fails; 86 when
// nothing was mapped yet in this process.
int32_t sepcmunmap(sepcfile *fh, void *addr, size_t length);
// The system's page size (learnt once).
size_t sepcpagesize(void);

// Process and host.

// The host name, NUL-terminated within size: 0, or 70.
int32_t sepcoget_host(char *buf, size_t size);
// The process's user name in 8 bytes: zero-filled, not terminated when 8
// long; "NoUserId" when the process has none.
void sepcoget_login(char login[SEPC_LOGIN_SIZE]);
uint32_t sepcoget_pid(void);
// This platform supplies neither text: both are left empty.
void sepcoget_machine(char machine[SEPC_MACHINE_SIZE], char version[SEPC_MACHINE_SIZE]);
// The process's resource use, as events record it: 0, or 1 when the
// system gives none (all 7 are then 0).
enum {
  SEPC_STAT_USER_MS = 0,    // user CPU time, milliseconds
  SEPC_STAT_SYSTEM_MS = 1,  // system CPU time, milliseconds
  SEPC_STAT_MAXRSS_KB = 2,  // largest resident set, kilobytes
  SEPC_STAT_MINFLT = 3,     // page faults served without I/O
  SEPC_STAT_MAJFLT = 4,     // page faults that needed I/O
  SEPC_STAT_NVCSW = 5,      // voluntary context switches
  SEPC_STAT_NIVCSW = 6,     // involuntary context switches
};
int32_t sepcp_get_stats(uint32_t stats[SEPC_STATS]);
// 1 when the process exists (also when it belongs to another user), else 0.
int32_t sepcpping(int32_t pid);
// Registers fn to run at normal process exit: 0, or -1.
int32_t sepceatexit(void (*fn)(void));

// Time.

typedef struct sepctime {
  uint32_t sec;   // seconds since the epoch
  uint32_t usec;  // microseconds
} sepctime;

typedef struct sepcdate {
  uint16_t year;
  uint8_t month;   // 1 to 12
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
} sepcdate;

epcstatvec *sepct_seconds(sepctime *t);
// The local date of time 0.
epcstatvec *sepct_epoch(sepcdate *d);
void sepct_granularity(uint32_t *g);
sepctime *sepct_copy_seconds(const sepctime *src, sepctime *dst);
int32_t sepct_sleep(uint32_t seconds);

// Fault injection for tests: the n-th call of a kind from now on (1 = the
// next one) fails as the system call would; 0 disarms.
typedef enum sepcfault {
  SEPCFT_OPEN = 0,
  SEPCFT_READ,
  SEPCFT_WRITE,
  SEPCFT_SEEK,
  SEPCFT_MMAP,
  SEPCFT_MUNMAP,
  SEPCFT_STAT,
  SEPCFT_HOST,
  SEPCFT_TIME,
  SEPCFT_KINDS
} sepcfault;
void sepcfailnth(sepcfault kind, uint32_t n);
// True when an armed failure of the kind is due (for this layer's calls).
int32_t sepcfault_due(sepcfault kind);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_OS_SEPC_H
