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

typedef struct lfib lfib;

// Operations of a buffer object: read, write, flush, release and fill.
typedef int32_t (*lfibrdfn)(lfictx *, lfib *, void *, int32_t, uint8_t *);
typedef int32_t (*lfibwrfn)(lfictx *, lfib *, const void *, int32_t,
                            uint8_t *);
typedef int32_t (*lfibflfn)(lfictx *, lfib *, uint8_t *);
typedef int32_t (*lfibfrfn)(lfictx *, lfib *, uint8_t *);
typedef int32_t (*lfibfifn)(lfictx *, lfib *, uint8_t *);

// Buffer object; it begins with the operations of its kind.
struct lfib {
  lfibrdfn rd_lfib;
  lfibwrfn wr_lfib;
  lfibflfn fl_lfib;
  lfibfrfn fr_lfib;
  lfibfifn fi_lfib;
};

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
};

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_FILE_OBJECTS_H
