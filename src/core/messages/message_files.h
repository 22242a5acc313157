// Message files: the texts of one facility of one product in one language,
// keyed by 16-bit message numbers, read through a message handle.
//
// A file is a sequence of 512-byte blocks (block n at byte (n - 1) * 512):
// a header, then for the primary table a level-1 index block, level-2 index
// blocks and data blocks, then the same for the extension table, which holds
// a second text and a word per number. Integers are little-endian. The
// system only reads these files; they are made at build time from readable
// sources.
//
// The usual order: open (lmsaip and its variants), check lmshderr,
// optionally lend a cache area (lmsacin, then lmsacbn), fetch texts
// (lmsagbf) as often as needed, close (lmsatrm), then free the cache area.
//
// A file is outside input: a header whose counts do not fit each other or
// the file's length makes the file count as missing, and a block whose
// record table or text offsets leave the block gives no text. Nothing is
// ever read outside the block it belongs to.
#ifndef MORVEX_CORE_MESSAGE_FILES_H
#define MORVEX_CORE_MESSAGE_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// File layout.
#define LMS_BLOCK 512u           // bytes of a block
#define LMS_HEADER_READ 256u     // bytes of block 1 that are read
#define LMS_MAXLEVEL 2u          // highest format level accepted
#define LMS_INDEX_ENTRIES 256u   // 16-bit entries of an index block
#define LMS_HOFF_CSNAME 0u       // character-set name, up to 52 bytes
#define LMS_CSNAME_MAX 52u
#define LMS_HOFF_LEVEL 52u       // format level
#define LMS_HOFF_P1 64u          // primary level-2 index block count
#define LMS_HOFF_P2 68u          // primary data block count
#define LMS_HOFF_E1 248u         // extension level-2 index block count
#define LMS_HOFF_E2 252u         // extension data block count
// A data block: record count, then 6-byte records (number, attribute word,
// text start), then an end entry whose third field ends the last text.
#define LMS_REC_SIZE 6u
#define LMS_DATA_FIRST_REC 2u

// Texts delivered: at most 121 characters and a NUL.
#define LMSHDBUF 122u
#define LMS_TEXT_MAX 121u

// Table codes of lmsagb1.
#define LMS_PRIMARY 2
#define LMS_EXTENSION 5

// States of a table (lmshdtyp, lmshdstp).
enum {
  LMSH_CLEARED = 0,   // not opened
  LMSH_NOFILE = 1,    // no message file
  LMSH_OPEN = 2,      // file open
  LMSH_RESIDENT = 3   // every data block resident in the cache
};

// lmshderr.
enum {
  LMSE_OK = 0,
  LMSE_NOFILE = 1,    // no message file could be opened
  LMSE_NOTFOUND = 2   // the last primary lookup found nothing
};

// Operating-system error codes of the message-file layer (slercoer).
enum {
  SLMS_OPEN = 7236,      // open failed (errno)
  SLMS_NOSEAL = 7237,    // close of a record without the seal
  SLMS_CLOSE = 7238,     // close failed (errno)
  SLMS_RDSEAL = 7239,    // read of a record without the seal
  SLMS_SEEK = 7240,      // seek failed (errno)
  SLMS_SHORT = 7241,     // fewer bytes than asked (errno when read failed)
  SLMS_NOHOME = 7242,    // the home variable cannot be read
  SLMS_TOOLONG = 7400    // a string does not fit its buffer
};

// Size of a file-name buffer.
#define SLMS_NAMESZ 256u

// Operating-system file record: the seal is the four bytes "quib" in
// memory order while the file is open, 0 otherwise.
typedef struct slmsfd {
  uint32_t seal;
  int32_t fd;
} slmsfd;

typedef struct lmsnd lmsnd;  // a node of a cache area

// Primary table of a handle.
typedef struct lmsh {
  uint32_t lmshx1;  // P1: primary level-2 index block count
  uint32_t lmshx2;  // P2: primary data block count
  lmsnd *lmshx3;    // primary data nodes in use, most recent first
  lmsnd *lmshx4;    // primary index nodes in use, most recent first
  void *lmshx5;     // the lent cache area, or null
} lmsh;

// Extension table of a handle.
typedef struct lmshe {
  uint32_t lmshex1;  // E1: extension level-2 index block count
  uint32_t lmshex2;  // E2: extension data block count
  lmsnd *lmshex3;    // extension data nodes in use
  lmsnd *lmshex4;    // extension index nodes in use
} lmshe;

typedef struct lmshds {
  lmshe lmshdse;     // the extension table
  uint8_t lmshdstp;  // its state (LMSH_*)
} lmshds;

typedef union lmshdend {
  lmshds lmshdehd;
} lmshdend;

// Message handle. The caller owns its memory; the handle owns the open
// descriptor.
typedef struct lmshd {
  uint8_t lmshdtyp;            // state of the primary table (LMSH_*)
  slmsfd lmshdfhd;             // the open file
  lmsh lmshdhdl;               // primary table
  uint32_t lmshdsev;           // attribute word of the last record found
  char lmshdbuf[LMSHDBUF];     // the text last delivered, NUL-terminated
  uint32_t lmshderr;           // LMSE_*
  const char *lmshdprd;        // product name given at open (not copied)
  const char *lmshdtfc;        // facility name given at open (not copied)
  const uint8_t *lmshdoid;     // character set texts are delivered in
  const uint8_t *lmshdeid;     // "US7ASCII": the not-found texts' set
  const uint8_t *lmshdsid;     // character set named in the file header
  lxglo *lmshdlxg;             // the globalization context
  lmshdend lmshdend;           // the extension table and its state
} lmshd;

// Cache area: lent to one handle at a time; the caller allocates it
// (aligned for a pointer), prepares it with lmsacin and frees it after
// lmsatrm.

// Flags of a cache area.
#define LMSCA_PIDX 0x01u    // every primary level-2 index block is resident
#define LMSCA_PBLK 0x02u    // primary data is kept in block nodes
#define LMSCA_EIDX 0x04u    // every extension level-2 index block is resident
#define LMSCA_EBLK 0x08u    // extension data is kept in block nodes
#define LMSCA_BAD 0x58u     // the whole byte: too small, must not be used

// The four kinds of node lists, in the order the control header keeps them.
enum { LMSN_PDATA = 0, LMSN_PINDEX = 1, LMSN_EDATA = 2, LMSN_EINDEX = 3,
       LMSN_KINDS = 4 };

// Victim and free list of one kind of node.
typedef struct lmscnl {
  lmsnd *victim_lmscnl;  // node met last by the latest search of the in-use list
  lmsnd *free_lmscnl;    // nodes not in use
} lmscnl;

// Control header at the start of a cache area.
typedef struct lmsca {
  uint8_t flags_lmsca;           // LMSCA_*
  uint8_t *p1_lmsca;             // copy of the primary level-1 index, or null
  uint8_t *e1_lmsca;             // copy of the extension level-1 index, or null
  uint16_t p1n_lmsca;            // P1
  uint16_t e1n_lmsca;            // E1
  lmscnl nodes_lmsca[LMSN_KINDS];
  uint32_t len_lmsca;            // length of the whole area
  uint32_t rsv_lmsca;            // reserved length, counted against the area
} lmsca;

// Header of a node; its entries, block or record follow it.
struct lmsnd {
  uint16_t lo_lmsnd;   // lowest message number covered
  uint16_t hi_lmsnd;   // highest message number covered
  uint16_t cnt_lmsnd;  // entry count
  uint16_t pos_lmsnd;  // index nodes: 1-based level-2 block; data: block number
  lmsnd *next_lmsnd;
};

// A message node holds one record as a one-record data block (count,
// record, end entry: 14 bytes) followed by at most 122 text bytes.
#define LMS_MSGNODE_HEAD 14u
#define LMS_MSGNODE_TEXT 122u

// Bytes of a block node and of a full index node (header included),
// rounded so that the nodes carved one after another stay pointer-aligned.
size_t lmsblksz(void);
size_t lmsidxsz(void);
size_t lmsmsgsz(void);

// Opening.
lmshd *lmsaic(lmshd *h, const char *dir, const char *product,
              const char *facility, uint32_t ignored, const lxhnd *lang,
              lxglo *ctx, uint32_t *cachesz, uint32_t *extsz,
              const char *path);
lmshd *lmsaip(lmshd *h, const char *product, const char *facility,
              uint32_t ignored, const lxhnd *lang, lxglo *ctx,
              uint32_t *cachesz);
lmshd *lmsaid(lmshd *h, const char *dir, const char *product,
              const char *facility, uint32_t ignored, const lxhnd *lang,
              lxglo *ctx, uint32_t *cachesz);
lmshd *lmsaitp(lmshd *h, const char *product, const char *facility,
               uint32_t ignored, const lxhnd *lang, lxglo *ctx,
               uint32_t *cachesz, const char *path);
lmshd *lmsaitd(lmshd *h, const char *dir, const char *product,
               const char *facility, uint32_t ignored, const lxhnd *lang,
               lxglo *ctx, uint32_t *cachesz, const char *path);
void lmsatrm(lmshd *h);

// Lookups. The result is lmshdbuf, never null.
const char *lmsagbc(lmshd *h, uint32_t number, char *dst, size_t dstlen,
                    uint16_t *extattr, char *extdst, size_t extlen);
const char *lmsagbf(lmshd *h, uint32_t number, char *dst, size_t dstlen);
// One table's lookup: the primary text (lmshdbuf) with its attribute word in
// *attr, or for the extension table the text copied into dst (null when not
// found).
const char *lmsagb1(lmshd *h, int32_t table, uint32_t number, char *dst,
                    size_t dstlen, uint16_t *attr);

// Cache areas.
void lmsacin(void *area, uint32_t len, int32_t mode);
void lmsaci1(void *area, uint32_t len, uint32_t reserved, int32_t mode);
void lmsacbn(lmshd *h, void *area, int32_t preload);
void lmsacb(lmshd *h, void *area, int32_t ppreload, int32_t epreload,
            uint32_t extshare);

// Operating-system layer; each clears its error record first. slmsbfn
// names a file below the installation home (TUMBIX_HOME, or the installed
// home when it is unset).
size_t slmsbfn(slerc *err, char *buf, const char *product,
               const char *facility, const char *lang);
size_t slmsbdf(slerc *err, char *buf, const char *dir, const char *facility,
               const char *lang);
int32_t slmsop(slerc *err, const char *path, slmsfd *fd);
int32_t slmscl(slerc *err, slmsfd *fd);
int32_t slmsrd(slerc *err, slmsfd *fd, uint32_t offset, void *buf,
               uint32_t len, void **out);
// Length of the open file in bytes; -1 with SLMS_RDSEAL or SLMS_SEEK.
int64_t slmsfsz(slerc *err, slmsfd *fd);
int32_t slmstr(slerc *err, char *dst, const char *src, size_t size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_MESSAGE_FILES_H
