// The default loader of language data: the constant callback record
// `lxldcbk`, its functions, and the file-system side of loading (which
// directory, which file names, how files are opened and read).
//
// Boot files are looked up in the directory named by ZEL_NLS_PROFILE33
// (profile boot file lx2boot.nlb) and then in ZEL_NLS33, or else below the
// installation home (TUMBIX_HOME, or the installed home when it is unset) in
// "xcommon/nls/admin/data" (lx1boot.nlb).
// Object files are always read from the installation data directory. Files
// are read whole; a file that ends before the size its entry or header
// states is refused.
#ifndef MORVEX_NLS_NLS_LOADER_H
#define MORVEX_NLS_NLS_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Directory of the installation language data below TUMBIX_HOME.
#define LXLD_DATA_DIR "xcommon/nls/admin/data"
// Extension of every language-data file.
#define LXLD_EXT ".nlb"
// Room for a directory read from the environment.
#define LXLD_DIR_BUF 512u
// At most this many bytes of TUMBIX_HOME are used.
#define LXLD_HOME_MAX 490u

// The version text of the boot format and its packed form.
#define LXLD_VERSION_TEXT "2.1.0.0.0"
#define LXLD_VERSION_PACKED ((2u << 24) | (1u << 20))

// Language-data file handle.
typedef struct slxcfh {
  uint16_t replace;    // rename the temporary path onto the final one at close
  char* path;          // the final path
  char* tmppath;       // the temporary path (null unless replacing)
  int fd;              // open file descriptor
} slxcfh;

// The default callback record and its constant context: four words of which
// only the fourth is read; it points back to lxldcbk.
extern const lxlfn lxldcbk;
extern void* const lxldctx[4];

// Null: the default record. Otherwise fills the record's empty function
// slots with the defaults (context lxldctx); an empty boot unloader gets the
// record's free pair. The second argument is ignored.
const lxlfn* lxldini(lxlfn* cbk, int unused);
// Gives back a record from lxldini; returns 1.
int lxldfcb(const lxlfn* cbk);
// Default allocator: null for size 0, otherwise malloc.
void* lxldalc(void* ctx, size_t size);
// Default release: free unless null; returns 1.
int lxldfre(void* ctx, void* ptr);
// Default boot loader: reads <dir><name>.nlb whole; source 0 = profile
// directory only, non-zero = installation data directory. Null on failure.
void* lxldlbb(void* ctx, const char* name, int source);
// Default object loader: reads the object file into new memory, stores it in
// table slot `index` and returns it; null on failure.
void* lxldlod(void* ctx, const char* name, void** table, uint16_t index);
// Default unloader: clears the slot and releases its object. Empty slot: 1.
int lxldunl(void* ctx, void** slot);

// Opens a language-data file for reading: profile non-zero = the profile
// directory only, 0 = the installation data directory.
slxcfh* lxlfopn(void* ctx, const char* name, int profile);
// Reads the size of entry `index` into buf and closes the file: 1, or 0 when
// the file cannot be read or ends early.
int lxlfrd(void* ctx, slxcfh* fh, void* buf, void** table, uint16_t index);
// Size of the object an object file name (lxTIIII) denotes; 0 when unknown.
uint16_t lxlgsz(const char* name, void** table);

// Reads a directory from the environment variable into buf, appending "/"
// when missing. Returns its length with the "/", or <= 0 (absent, empty,
// error; -1 when the value and "/" and NUL do not fit in size).
ptrdiff_t slxldgnv(const char* var, char* buf, size_t size);
// The same for the installation home (TUMBIX_HOME, else the installed home).
ptrdiff_t slxldghm(char* buf, size_t size);
// Builds dir/name+ext and opens it: mode "r" reads; any other mode writes,
// through a ".tmp" file renamed at close when the file exists.
slxcfh* slxcfot(const char* dir, const char* name, const char* ext, const char* mode);
// Closes (and renames a replaced file); the close or rename result, 0 for null.
int slxcfct(slxcfh* fh);

// Boot file name without extension: lx<num>boot. With a formatting context
// (a formatter handle) the name is made by its print operation, else by
// the C library.
void lxfgnb(void* fmt, unsigned num, char* buf, size_t size);
// Object file name without extension: lx<type hex digit><id as four hex
// digits>; a formatting context as for lxfgnb.
void lxfgno(void* fmt, unsigned type, unsigned id, char* buf, size_t size);
// Copies the version text "2.1.0.0.0" with its NUL (10 bytes).
void lxfgver(char* buf);
// Packs a version text of five dot-separated numbers: 0, or 22 (out unchanged).
uint32_t lxfbver(uint32_t* out, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NLS_LOADER_H
