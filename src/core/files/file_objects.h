// File objects of the file manager: the open options validated at creation,
// the record length, the name object a file is opened on, the system handle
// and the buffer through which data moves.
#ifndef MORVEX_CORE_FILE_OBJECTS_H
#define MORVEX_CORE_FILE_OBJECTS_H

#include <stdint.h>

#include "core/files/file_manager.h"
#include "core/files/os_files.h"

#ifdef __cplusplus
extern "C" {
#endif

// Open type (bits may combine).
#define LFIOPTY_INPUT 0x0001u
#define LFIOPTY_OUTPUT 0x0002u
#define LFIOPTY_OVERWRITE 0x0004u
#define LFIOPTY_PROT 0x0008u
#define LFIOPTY_APPEND 0x0010u
#define LFIOPTY_DELETE 0x0040u

// Access.
#define LFIACC_SEQUENTIAL 1u
#define LFIACC_RANDOM 2u

// Record flags.
#define LFILRF_BIN 0x0001u
#define LFILRF_TXT 0x0002u
#define LFILRF_STD 0x0004u
#define LFILRF_FORCE_NL 0x0008u
#define LFILRF_RD_ASIS 0x0010u
#define LFILRF_WR_ASIS 0x0020u
#define LFILRF_STREAM 0x0040u

// Size class, stored for the caller.
typedef enum lfilsz {
  LFILSZ_UNKNOWN = 1,
  LFILSZ_XSMALL = 2,
  LFILSZ_SMALL = 3,
  LFILSZ_MEDIUM = 4,
  LFILSZ_LARGE = 5,
  LFILSZ_HUGE = 6
} lfilsz;

// State bits of a file object.
#define LFIL_OPEN 0x0001u
#define LFIL_STD 0x0002u

// Record length of the standard-stream objects, and the largest one.
#define LFIL_STDRECL 1024u
#define LFIL_MAXRECL 57344u
// Tag room: up to 15 characters and a NUL.
#define LFIL_TAGSZ 16

typedef struct lfib lfib;  // buffer object (file_buffers.h)

// File object.
struct lfil {
  lfille lnk_lfil;          // file-object list (not the standard streams)
  uint16_t state_lfil;      // LFIL_OPEN, LFIL_STD
  lfino *name_lfil;         // name object it is open on, or null
  lfib *buf_lfil;           // buffer; the standard streams make theirs late
  slfihr *hr_lfil;          // system handle record
  uint16_t opty_lfil;       // open type
  uint16_t acc_lfil;        // access
  uint16_t rf_lfil;         // record flags
  uint16_t recl_lfil;       // record length (at most LFIL_MAXRECL)
  char tag_lfil[LFIL_TAGSZ];  // tag for the caller
  uint32_t szcl_lfil;       // size class (lfilsz)
  slfisn *tmpname_lfil;     // temporary name of a protected write, or null
  sltsmx grd_lfil;          // held by every operation on the object
  lfioctx *ocx_lfil;        // allocation context that made it
  uint8_t wfail_lfil;       // a write or flush failed: the data is not
                            // whole, so a protected write keeps the old file
};

// Error numbers of the file operations (facility "LFI").
enum {
  LFIERR_EXISTS = 107,     // the file exists; neither overwrite nor protect
  LFIERR_MISSING = 108,    // the file does not exist and the options need it
  LFIERR_OPENREF = 109,    // open refused (base, extension, reason)
  LFIERR_TXTBIN = 111,     // text line flags with fixed-length records
  LFIERR_APPEND = 114,     // option not allowed with append (option)
  LFIERR_CLOSESTEP = 116,  // close failed in a step (step)
  LFIERR_ABORTCLS = 119,   // abort: the close failed
  LFIERR_OVERPROT = 121,   // overwrite and protected write both asked
  LFIERR_NOTMINE = 122,    // delete of a file this manager did not create
  LFIERR_BOTHACC = 123,    // both sequential and random access asked
  LFIERR_RANDTXT = 125,    // random access without fixed-length records
  LFIERR_BINTXT = 126,     // fixed-length and text records both asked
  LFIERR_STDFLAG = 128,    // the standard-stream flag given by a caller
  LFIERR_INPUTOPT = 129,   // option not allowed with input (option)
  LFIERR_OUTREAD = 130,    // read line flags with output
  LFIERR_NODIR = 131,      // no input, output or append asked
  LFIERR_RECL = 132,       // record length above the maximum (len, max)
  LFIERR_CREATE = 133,     // file to create exists, or the create failed
  LFIERR_IOPROT = 134,     // protected write with input and output
  LFIERR_STATE = 137,      // not allowed in the object's state (op, state)
  LFIERR_CONFLICT = 139,   // two options conflict (option, option, op)
  LFIERR_INOUT = 140,      // input and output without random, or delete
  LFIERR_ABORTSTEP = 141,  // abort failed in a step (step)
  LFIERR_NOTOWNER = 142,   // file to delete belongs to another user
  LFIERR_NODELETE = 144,   // file to delete does not exist
  LFIERR_TARGET = 146,     // copy target exists
  LFIERR_NOFILE = 147,     // file does not exist (copy, length, truncate)
  LFIERR_NOTSTREAM = 148   // byte positioning on a file that is no stream
};

// Attributes of a file to create with lfipcr.
typedef struct lfifa {
  uint16_t recl_lfifa;      // record length (0: 270)
  uint32_t szflg_lfifa;     // size class (lfilsz)
  const char *fc_lfifa;     // tag text, or null
  lfipo *patho_lfifa;       // path to search, or null
  const char *root_lfifa;   // name text
  uint32_t ext_lfifa;       // extension type (lfiex)
  uint32_t exmode_lfifa;    // make mode (lfimkm)
} lfifa;

// Record length a file object gets when it is given none.
#define LFIL_DEFRECL 270u

// The file operations (operation-table slots in brackets).
lfil *lfiplini(lfictx *ctx, uint16_t opty, uint16_t acc, uint16_t rf,
               uint16_t recl, uint32_t szcl, const char *tag);  // LFILINI
int32_t lfipopn(lfictx *ctx, lfil *fo, lfino *no);              // LFIOPN
int32_t lfipcls(lfictx *ctx, lfil *fo);                         // LFICLS
int32_t lfipabt(lfictx *ctx, lfil *fo);                         // LFIABT
int32_t lfiprd(lfictx *ctx, lfil *fo, void *buf, int32_t len);  // LFIRD
int32_t lfipwr(lfictx *ctx, lfil *fo, const void *data,
               int32_t len);                                    // LFIWR
int32_t lfipolrd_OBSOLETE(lfictx *ctx, lfil *fo, void *buf,
                          int32_t len);             // LFIOLDRD_OBSOLETE
int32_t lfipolwr_OBSOLETE(lfictx *ctx, lfil *fo, const void *data,
                          int32_t len);             // LFIOLDWR_OBSOLETE
int32_t lfipflu(lfictx *ctx, lfil *fo);                         // LFIFLU
int32_t lfipsek(lfictx *ctx, lfil *fo, uint32_t reclo,
                uint32_t rechi);                       // LFISEK, LFILSEK
int32_t lfipskb(lfictx *ctx, lfil *fo, int32_t origin, uint32_t distance,
                int32_t direction);                             // LFISKB
int32_t lfipstel(lfictx *ctx, lfil *fo, uint64_t *pos);         // LFITELL
int32_t lfipcr(lfictx *ctx, const lfifa *fa);                   // LFICR
int32_t lfipdel(lfictx *ctx, lfino *no);                        // LFIDEL
int32_t lfipdlb(lfictx *ctx, lfino *no);                        // LFIDLB
int32_t lfipfcp(lfictx *ctx, lfino *src, lfino *dst);           // LFIFCP
int32_t lfipsfex(lfictx *ctx, lfino *no);                       // LFIFEX
int32_t lfipslen(lfictx *ctx, lfino *no, uint64_t *len);        // LFILEN
int32_t lfipsgbs(lfictx *ctx, lfino *no, uint32_t *size);       // LFIGBLSZ
int32_t lfiptrim(lfictx *ctx, lfino *no, uint64_t len);         // LFITRIM

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_FILE_OBJECTS_H
