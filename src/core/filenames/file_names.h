// File names of the file manager: name objects (a base name, an extension
// given by type or as text, and the path to search), path objects (ordered
// lists of directories, optionally with a cache of the names they hold), the
// extension table, and the per-operation globalization record that decides
// between plain-byte and multi-byte handling of names.
//
// A name object is resolved to a system name on demand: the directories of
// its path are tried in order (or its name cache is asked first), and the
// system name composed with the directory that holds the file is kept with
// the object. Opening a file on a name binds it to that directory.
//
// The operations follow the file manager's conventions (file_manager.h): the
// lfictx first, 0 / -2 or an object / null, one marked group of errors per
// failing call. The system-layer routines (slfi...) take the caller's mark
// flag last.
#ifndef MORVEX_CORE_FILE_NAMES_H
#define MORVEX_CORE_FILE_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include "core/files/file_manager.h"
#include "core/files/os_files.h"
#include "core/hash/hash_table.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Error numbers of the name and path operations (facility "LFI").
enum {
  LFIERR_PTHAD = 105,     // appending the subdirectory failed
  LFIERR_PTHMANY = 106,   // the path to extend has more than one directory
  LFIERR_NOEXT = 118,     // no extension given to change to
  LFIERR_SPLIT = 120,     // the name text could not be split (name text)
  LFIERR_EXTOPEN = 136,   // extension change on a name whose file is open
  LFIERR_UNBOUND = 138,   // name not bound to a file (operation, reason)
  LFIERR_SMALLBUF = 145,  // caller buffer too small for the full name
  LFIERR_CACHEFR = 149,   // releasing a cached path failed (operation)
  LFIERR_CACHEMK = 150,   // making the name cache failed (operation)
  LFIERR_CACHEADD = 151,  // adding an entry to the name cache failed
  LFIERR_EMPTYBASE = 1502,  // the name text has an empty base name
  LFIERR_TOOLONG = 1503,    // composed system name longer than 256 bytes
  LFIERR_OPENDIR = 1522     // opening a directory for the name cache failed
};

// Longest system name, without its NUL.
#define LFI_MAXNAME 256
// Room for the value of a path variable, its NUL included.
#define LFI_VARROOM 512

// Extension types: the index into lfiexts.
typedef enum lfiex {
  LFIEXUNK = 0,   // extension given as text
  LFIEXNONE = 1,  // no extension
  LFIEXA = 2, LFIEXACU = 3, LFIEXADA = 4, LFIEXADC = 5,
  LFIEXARG = 6, LFIEXASM = 7, LFIEXAVF = 8, LFIEXBAD = 9,
  LFIEXBAK = 10, LFIEXBCK = 11, LFIEXBSQ = 12, LFIEXC = 13,
  LFIEXCAL = 14, LFIEXCHK = 15, LFIEXCLI = 16, LFIEXCOB = 17,
  LFIEXCOM = 18, LFIEXCSH = 19, LFIEXCTL = 20, LFIEXD = 21,
  LFIEXDAT = 22, LFIEXDBF = 23, LFIEXDBG = 24, LFIEXDCL = 25,
  LFIEXDEF = 26, LFIEXDEI = 27, LFIEXDF = 28, LFIEXDIF = 29,
  LFIEXDIR = 30, LFIEXDMP = 31, LFIEXDOC = 32, LFIEXDSC = 33,
  LFIEXDTM = 34, LFIEXERR = 35, LFIEXEVT = 36, LFIEXEXB = 37,
  LFIEXEXE = 38, LFIEXEXS = 39, LFIEXF = 40, LFIEXFIG = 41,
  LFIEXFLS = 42, LFIEXFOR = 43, LFIEXFRM = 44, LFIEXH = 45,
  LFIEXHLP = 46, LFIEXHOK = 47, LFIEXICO = 48, LFIEXIDL = 49,
  LFIEXIN = 50, LFIEXINI = 51, LFIEXINP = 52, LFIEXINS = 53,
  LFIEXKDF = 54, LFIEXKS2 = 55, LFIEXKV1 = 56, LFIEXKV2 = 57,
  LFIEXKYS = 58, LFIEXL = 59, LFIEXLBL = 60, LFIEXLDF = 61,
  LFIEXLHS = 62, LFIEXLIB = 63, LFIEXLIS = 64, LFIEXLLS = 65,
  LFIEXLNK = 66, LFIEXLOG = 67, LFIEXLST = 68, LFIEXLTX = 69,
  LFIEXM4 = 70, LFIEXMAC = 71, LFIEXMAD = 72, LFIEXMAK = 73,
  LFIEXMAP = 74, LFIEXMAR = 75, LFIEXMC = 76, LFIEXMCO = 77,
  LFIEXME = 78, LFIEXMFO = 79, LFIEXMIF = 80, LFIEXMK = 81,
  LFIEXMLN = 82, LFIEXMM = 83, LFIEXMN = 84, LFIEXMPA = 85,
  LFIEXMPL = 86, LFIEXMS = 87, LFIEXMSB = 88, LFIEXMSG = 89,
  LFIEXNX = 90, LFIEXO = 91, LFIEXOBJ = 92, LFIEXODL = 93,
  LFIEXOK = 94, LFIEXOPT = 95, LFIEXZEL = 96, LFIEXORC = 97,
  LFIEXOUT = 98, LFIEXP = 99, LFIEXPAD = 100, LFIEXPAS = 101,
  LFIEXPC = 102, LFIEXPCO = 103, LFIEXPF = 104, LFIEXPFO = 105,
  LFIEXPIN = 106, LFIEXPKB = 107, LFIEXPKH = 108, LFIEXPLA = 109,
  LFIEXPLC = 110, LFIEXPLD = 111, LFIEXPLI = 112, LFIEXPLL = 113,
  LFIEXPLM = 114, LFIEXPLP = 115, LFIEXPLS = 116, LFIEXPP = 117,
  LFIEXPPA = 118, LFIEXPPL = 119, LFIEXPRD = 120, LFIEXPRN = 121,
  LFIEXPRT = 122, LFIEXPUT = 123, LFIEXPVF = 124, LFIEXQA = 125,
  LFIEXQXF = 126, LFIEXRDF = 127, LFIEXREP = 128, LFIEXRES = 129,
  LFIEXREX = 130, LFIEXRGS = 131, LFIEXRO = 132, LFIEXROS = 133,
  LFIEXRPF = 134, LFIEXRPT = 135, LFIEXRSP = 136, LFIEXRUL = 137,
  LFIEXS = 138, LFIEXSAD = 139, LFIEXSAV = 140, LFIEXSC = 141,
  LFIEXSCO = 142, LFIEXSCR = 143, LFIEXSFO = 144, LFIEXSH = 145,
  LFIEXSLF = 146, LFIEXSOP = 147, LFIEXSPC = 148, LFIEXSPL = 149,
  LFIEXSQL = 150, LFIEXSR = 151, LFIEXSUC = 152, LFIEXT = 153,
  LFIEXTAL = 154, LFIEXTCL = 155, LFIEXTER = 156, LFIEXTFM = 157,
  LFIEXTIF = 158, LFIEXTLG = 159, LFIEXTRC = 160, LFIEXTSC = 161,
  LFIEXTUP = 162, LFIEXTXT = 163, LFIEXVER = 164, LFIEXVRF = 165,
  LFIEXY = 166, LFIEXZOO = 167, LFIEXPCC = 168, LFIEXTNM = 169,
  LFIEXINC = 170, LFIEXSMI = 171, LFIEXOBS = 172, LFIEXMPG = 173,
  LFIEXMSI = 174, LFIEXPLB = 175, LFIEXFMT = 176, LFIEXFMB = 177,
  LFIEXPRS = 178, LFIEXTRA = 179, LFIEXALI = 180, LFIEXBR = 181,
  LFIEXCLG = 182, LFIEXDFD = 183, LFIEXDFF = 184, LFIEXDTR = 185,
  LFIEXFMX = 186, LFIEXITR = 187, LFIEXMMB = 188, LFIEXMMT = 189,
  LFIEXMMX = 190, LFIEXPL = 191, LFIEXTAB = 192, LFIEXTRN = 193,
  LFIEXXPM = 194, LFIEXTMP = 195, LFIEXV1 = 196, LFIEXWRK = 197,
  LFIEXBAT = 198, LFIEXCS = 199, LFIEXHTM = 200, LFIEXHML = 201,
  LFIEXOBB = 202, LFIEXOBN = 203, LFIEXOCP = 204, LFIEXRSQ = 205,
  LFIEXSTB = 206, LFIEXTYP = 207, LFIEXUPD = 208, LFIEXUPX = 209,
  LFIEXXBF = 210, LFIEXXDL = 211, LFIEXXMC = 212, LFIEXXMS = 213,
  LFIEXXRB = 214, LFIEXXRH = 215, LFIEXXRL = 216, LFIEXOAR = 217,
  LFIEXPLG = 218, LFIEXODB = 219, LFIEXLLG = 220, LFIEXREG = 221,
  LFIEXIDX = 222, LFIEXJAV = 223, LFIEXJVA = 224, LFIEXOHT = 225,
  LFIEXTOC = 226, LFIEXTSI = 227, LFIEXTSO = 228,
  LFIEXCOUNT = 229
} lfiex;

// One row of the extension table.
typedef struct lfiexent {
  const char *text_lfiexent;  // the extension, or null (LFIEXUNK, LFIEXNONE)
  uint32_t ex_lfiexent;       // the row's own lfiex value
} lfiexent;
extern const lfiexent lfiexts[LFIEXCOUNT];

// Path kinds of a path text.
typedef enum lfipt {
  LFIPT_SINGLE = 1,  // the text is one directory
  LFIPT_LIST = 2,    // directories separated by ":"
  LFIPT_VAR = 3      // the text names an environment variable holding a list
} lfipt;

// Make modes of a name object; the raw modes also accept a character
// device named without the extension.
typedef enum lfimkm {
  LFIMKM_EXT = 1,       // a given extension type replaces the text's
  LFIMKM_ROOT = 2,      // the text's own extension wins
  LFIMKM_EXT_RAW = 3,
  LFIMKM_ROOT_RAW = 4
} lfimkm;

// State flags of a name object.
#define LFINO_BOUND 0x0001u    // the system name names the file found or created
#define LFINO_OPEN 0x0002u     // a file object is open on it
#define LFINO_CLOSED 0x0004u   // it was opened and closed again
#define LFINO_CREATED 0x0008u  // the last open with delete permission created it

// Kinds of a path object.
#define LFIPO_PLAIN 0u   // listed in the path list
#define LFIPO_NAME 1u    // made from a name text's directory, owned by the name
#define LFIPO_CACHED 2u  // listed, with a name cache

// A directory entry of a path: its text always ends with "/".
typedef struct lfipde {
  char *text_lfipde;            // owned text
  struct lfipde *next_lfipde;   // the next directory, or null
} lfipde;

// Path object.
struct lfipo {
  lfille lnk_lfipo;        // the path list (kinds 0 and 2)
  lfipde *last_lfipo;      // last directory entry
  lfipde *first_lfipo;     // first directory entry
  uint32_t kind_lfipo;     // LFIPO_*
  sltsmx grd_lfipo;        // held by every operation on the object
  LhtStrTab *cache_lfipo;  // file name -> directory entry (cached paths)
  lfioctx *ocx_lfipo;      // allocation context that made it
};

// Name object.
struct lfino {
  lfille lnk_lfino;       // the name list
  char *base_lfino;       // base name (owned)
  uint32_t ext_lfino;     // extension type (lfiex)
  char *extt_lfino;       // extension text (owned), or null for none
  lfipo *path_lfino;      // path to search, or null
  lfipde *cur_lfino;      // entry the system name was last composed with
  slfisn *sn_lfino;       // system name holder (owned), or null
  uint16_t flags_lfino;   // LFINO_*
  uint32_t mkm_lfino;     // make mode as given (lfimkm)
  sltsmx grd_lfino;       // held by every operation on the object
  lfioctx *ocx_lfino;     // allocation context that made it
};

// Globalization record of one operation.
typedef struct lfipli {
  void **lxobj_lfipli;        // language data of the file manager
  lxhnd hnd_lfipli;           // handle of the current language environment
  lxhnd *hndp_lfipli;         // the handle as lxhcurrlangid returned it
  uint8_t *tslfirs_lfipli;    // string terminator: "\n" in the handle's set
  size_t tslfirsl_lfipli;     // its length
  uint8_t *tslfirl_lfipli;    // line terminator: "\n" likewise
  size_t tslfirll_lfipli;     // its length
  uint8_t *rtcsnl_lfipli;     // newline of the national set, converted
  size_t rtcsnll_lfipli;      // its length
  lxglo glo_lfipli;           // globalization context the record's calls use
} lfipli;

// True when names are plain bytes: a single-byte set without a linguistic
// sort. Otherwise names are walked by characters, so that no byte inside a
// multi-byte character is taken for "/", "." or ":".
static inline int lfiplain(const lfipli *li) {
  return (li->hnd_lfipli.lxhndflg & LXHND_BYTEEXACT) != 0;
}

// Name objects (operation-table slots in brackets).
lfino *lfipmknam(lfictx *ctx, lfipo *path, const char *name, uint32_t ext,
                 uint32_t mkm);                                   // LFIMKNAM
int32_t lfipfno(lfictx *ctx, lfino *no);                          // LFIFNO
int32_t lfipchty(lfictx *ctx, lfino *no, uint32_t ext);           // LFICHTY
const char *lfipgnam(lfictx *ctx, lfino *no);                     // LFIGNAM
int32_t lfipeno(lfictx *ctx, lfino *no, lfipo **path, const char **base,
                uint32_t *ext);                                   // LFIENO
int32_t lfipgfn(lfictx *ctx, lfino *no, char *buf, size_t size);  // LFIGFN
int32_t lfipsiso(lfictx *ctx, lfino *no);                         // LFIISOP
// Resolves the name: 1 the file exists, 2 it does not, -2 failure.
int32_t lfiff(lfictx *ctx, lfino *no, uint8_t *mark);

// Path objects.
lfipo *lfipmkpth(lfictx *ctx, lfipo *path, const char *text,
                 uint32_t kind);                                  // LFIMKPTH
int32_t lfippthad(lfictx *ctx, lfipo *path, const char *sub,
                  size_t len);                                    // LFIPTHAD
int32_t lfipfpo(lfictx *ctx, lfipo *path);                        // LFIFPO
lfipo *lfipmkcache(lfictx *ctx, const char *text, uint32_t kind,
                   uint32_t size);                                // LFIMKCACHE
int32_t lfipfcache(lfictx *ctx, lfipo *path);                     // LFIFCACHE

// Extensions and the globalization record.
char *lfiextt(lfictx *ctx, uint32_t ext, uint8_t *mark);
lfipli *lfilic(lfictx *ctx, uint8_t *mark);
int32_t lfilif(lfictx *ctx, lfipli *li, uint8_t *mark);

// System-layer name routines.
// Splits a name text into directory (with its final "/"), base name and
// extension, each owned or null: 0 / -2.
int32_t slfipn(lfictx *ctx, lfipli *li, const char *text, char **dir,
               char **base, char **ext, uint8_t *mark);
// Composes directory entry text (or none) + base + "." + extension (when
// there is an extension text) into a fresh holder (holder null) or into the
// given one; returns the holder, or null.
slfisn *slfign(lfictx *ctx, lfipli *li, const lfipde *dir, const char *base,
               const char *ext, slfisn *holder, uint8_t *mark);
// The directory entries of a path text; *last receives the last one.
lfipde *slfimp(lfictx *ctx, lfipli *li, const char *text, uint32_t kind,
               lfipde **last, uint8_t *mark);
// One entry from len bytes of text, with "/" appended when missing.
lfipde *slfimp_mkent(lfictx *ctx, const char *text, size_t len,
                     uint8_t *mark);
// Appends a subdirectory to an entry: 0 / -2.
int32_t slfipa(lfictx *ctx, lfipde *ent, const char *sub, size_t len,
               uint8_t *mark);
// A new unlisted one-directory path (kind 0) with a copy of the entry.
lfipo *slfidp(lfictx *ctx, const lfipde *ent, uint8_t *mark);
// Adds the names in the entry's directory to the path's name cache: 0 / -2.
int32_t slfifi(lfictx *ctx, lfipli *li, lfipo *path, lfipde *ent,
               uint8_t *mark);
// Does the name's system name exist: 1 / 2, -2 failure.
int32_t slfifx(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark);
// Releases a system name holder and its text: 0 / -2.
int32_t slfifn(lfictx *ctx, slfisn *holder, uint8_t *mark);
// Releases a chain of directory entries: 0 / -2.
int32_t slfifp(lfictx *ctx, lfipde *first, uint8_t *mark);
// A new holder with the name's system name followed by ".temp".
slfisn *slfitn(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_FILE_NAMES_H
