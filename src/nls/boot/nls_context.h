// The globalization call context `lxglo`, the loader callback record `lxlfn`
// and the process-wide object table that contexts share.
//
// Every globalization service takes an `lxglo` as its last argument: it
// carries the status of the last operation, the conversion and cursor state,
// the object table (one slot per entry of the boot image, slot 0 holding the
// boot image itself) and the loader callbacks that fill and release it.
//
// The first lxinitc of a process (or lxlinit with the shared flag) boots the
// shared table; each lxlinit with the shared flag counts one more user and
// is paired with one lxlterm. The shared table and its count are kept
// without locks: a threaded program boots it before it starts threads.
#ifndef MORVEX_NLS_NLS_CONTEXT_H
#define MORVEX_NLS_NLS_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Status codes of lxgloerr set by language-data loading.
enum {
  LXE_OK = 0,
  LXE_NOMEM = 5,       // no loader callbacks, or memory refused; no object table
  LXE_NAMEITEM = 13,   // item code not usable for a name lookup
  LXE_NOTFOUND = 14,   // name not found
  LXE_BOOTDATA = 22,   // no usable boot file: the built-in boot image is in use
  LXE_LOADOBJ = 23,    // loading an object file failed
  LXE_UNLOAD = 24,     // releasing a table: an unload or free callback failed
};

// One conversion range (an edge of the wire character-set graph).
typedef struct lxgar {
  int16_t lxgarsta;      // source character-set id
  int16_t lxgarend;      // destination character-set id
  uint16_t lxgarfid;     // conversion object id
  int8_t lxgarsgh;       // cost of the conversion
  int8_t lxgarfla;       // flags
  uint16_t lxgartab[4];  // reserved
} lxgar;

// A chosen conversion path.
typedef struct lxgpc {
  int16_t lxgpcsta;      // start character-set id
  int16_t lxgpcend;      // end character-set id
  lxgar lxgpcpth[6];     // the ranges of the path
} lxgpc;

// Resumable conversion state.
typedef struct lxgst {
  uint8_t lxgstsss;        // source shift state (1 = multi-byte mode)
  uint8_t lxgstdss;        // destination shift state (1 = multi-byte mode)
  uint8_t lxgstsrc[4];     // bytes of a source character that arrived incomplete
  uint8_t lxgstdst[5];     // converted bytes that did not fit into the output
  uint8_t lxgstbuf[2];     // work bytes of the byte-stream conversions
  uint8_t lxgstbfs[6 * 5]; // [0] pending source bytes, [1] pending output bytes
} lxgst;

typedef struct lxlfn lxlfn;

// The globalization call context (caller's memory).
typedef struct lxglo {
  uint32_t lxgloerr;        // status of the last operation, 0 = success
  uint32_t lxglobrd;        // source bytes consumed by the last character operation
  lxgpc lxglon2l;           // conversion path record
  lxgpc lxglol2n;           // second conversion path record
  uint32_t lxglobwr;        // bytes written by the last character operation
  lxgst lxglonst;           // conversion shift state
  uint8_t lxglowss;         // conversion state byte
  uint8_t lxglonss;         // a source's shift mode kept between calls
  uint8_t lxglonps;         // cursor state byte
  void** lxgloobl;          // the object table in use
  const lxlfn* lxglocbk;    // the loader callbacks in use
  uint16_t lxglowarn;       // warning of the last operation, 0 = none
  uint16_t lxgloid[2];      // ids of the two most recently resolved character sets
  uint16_t lxgloidx[2];     // their object-table indexes
  uint8_t lxglotop;         // which cache slot is replaced next (0 or 1)
  uint8_t lxglopad[15];     // reserved
} lxglo;

// Loader callbacks: six pairs of a function and the context passed to it as
// its first argument. Release callbacks return non-zero on success.
struct lxlfn {
  // obtain memory (null for failure)
  void* (*lxlfnalc)(void* ctx, size_t size);
  void* lxlfnacx;
  // release memory
  int (*lxlfnfre)(void* ctx, void* ptr);
  void* lxlfnfcx;
  // load the object file into table slot `index` and return the object
  void* (*lxlfnlod)(void* ctx, const char* name, void** table, uint16_t index);
  void* lxlfnlcx;
  // unload the object in the slot and clear the slot
  int (*lxlfnunl)(void* ctx, void** slot);
  void* lxlfnucx;
  // load a boot image; source 0 = profile directory, else installation data
  void* (*lxlfnlbb)(void* ctx, const char* name, int source);
  void* lxlfnbcx;
  // unload a boot image
  int (*lxlfnubb)(void* ctx, void* image);
  void* lxlfntcx;
};

// Initialises a context. A null table takes the shared table (booting it on
// first use); a null record takes the shared or the default record. The
// status is in ctx->lxgloerr: 0, 5 (no table) or 22 (built-in data).
void lxinitc(lxglo* ctx, void** table, const lxlfn* cbk, int shared);
// Boots a table from the boot files (or the built-in image, status 22).
// With `shared`, the first call registers the process-wide table and every
// later call counts one more user and returns it.
void** lxlinit(const lxlfn* cbk, int shared, uint32_t* status);
// Builds a table from the built-in boot image and objects.
void** lxlinid(const lxlfn* cbk);
// Leaves the shared table (released with its last user) or releases the
// context's own table. Returns 1.
int lxlterm(lxglo* ctx);
// Releases the context's table now; a null context or the shared table also
// clears the shared registration. Returns 1.
int lxlfterm(lxglo* ctx);
// 1 when a shared table is registered.
int lxlsaved(void);
// Releases every object, the table and the boot image: 0, or 24 when a
// callback reported failure.
uint32_t lxdunld(const lxlfn* cbk, void** table);
// Start-up step of the globalization component; always 0.
int lxzinit(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NLS_CONTEXT_H
