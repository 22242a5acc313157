// The files of one collection: the definition file (name.cdf), a sequence
// of typed records describing the collection, the facilities it records
// (copied from their facility definition files, name.fdf) and the
// processes that wrote to it; and the data file (name.dat) of event
// records. All three kinds start with the 35-byte version record.
//
// Byte order: the version record and every definition record are
// big-endian on disk; the event records of a data file and the length
// word in front of each are in the host's order. Records are read into
// and written from the in-memory forms below: the on-disk field order,
// integers in host order, the record type a 32-bit field. Every text field
// in memory has one byte more than on disk and is always terminated there,
// so a field that fills its size on disk (a login name of 8 characters)
// still prints as a bounded text.
//
// Four record types have an older, shorter layout without the trailing
// comment: on disk 8, 11, 16 and 12 are old, 18, 21, 26 and 22 their
// current forms. In memory only the base numbers 8, 11, 16 and 12 appear;
// writing always produces the current form, reading an old one supplies
// "[Old format]" as its comment.
#ifndef MORVEX_TRACE_FILES_COLLECTION_FILES_H
#define MORVEX_TRACE_FILES_COLLECTION_FILES_H

#include "trace/adminfile/admin_file.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status numbers of the collection files.
enum {
  EPCF_ST_DAT_PERM = 55,     // data file: permission change or open failed
  EPCF_ST_CDF_OPEN = 56,     // definition file: open or permission change failed
  EPCF_ST_DAT_CREATE = 64,
  EPCF_ST_CDF_CREATE = 65,
  EPCF_ST_CDF_WRITE = 66,    // definition record unknown or not written
  EPCF_ST_FDF_OPEN = 67,     // facility definition file: open or permission change failed
  EPCF_ST_FDF_CREATE = 83,
  EPCF_ST_VERSION = 90,      // version record not written
  EPCF_ST_BADTYPE = 237,     // definition record of no known type
  EPCF_ST_SHORT = 238,       // definition file ends inside a record
  EPCF_ST_DAT_SHORT = 257,   // data file ends inside a record
  EPCF_ST_DAT_TYPE = 314,    // data record of no known type
};

// Definition record types (in memory).
enum {
  EPC_VERSION_REC = 0,
  CDF_COL = 1,
  CDF_FFACFIL = 2,
  CDF_PRORES = 3,
  CDF_REGID = 4,
  CDF_EVENTFLAGS = 5,        // has no layout: never read or written
  CDF_PROCESS = 6,
  CDF_FAC_REGID = 7,
  FDF_FAC = 8,
  FDF_EVENTFLAGS = 9,
  FDF_ITEMFLAGS = 10,
  FDF_EVE = 11,
  FDF_ITEM = 12,
  FDF_EITE = 13,             // also 14 and 15
  FDF_EVE2 = 16,             // the second event layout, as FDF_EVE
  CDF_PROCESS_END = 17,
  EPC_LAST_BASE_TYPE = 17,
};

// Event record types of data files.
enum { EPC_EV_START = 27, EPC_EV_END = 28, EPC_EV_POINT = 30 };

#define EPC_VERSION_SIZE 35u
#define EPC_ENDIAN_VAL 0x4321u
#define EPC_FILE_VERSION 3u
#define EPC_VERSION_TEXT "V8.0.5.0"
#define EPC_EVENT_FLAGS 257u       // flag words and item flag entries of a facility
#define EPC_EVENT_COUNT_MAX 128u
#define EPC_DATA_HDR 40u           // duration event header; a point event has no event id
#define EPC_POINT_HDR 36u
#define EPC_OLD_FORMAT "[Old format]"
#define EPC_COMMENT_SIZE 256u
#define EPC_CDF_STATUS_OFFSET 39u  // col_status of the collection record that follows the version

// A date as the collection record keeps it.
typedef struct epcrecdate {
  uint16_t year;
  uint8_t month, day, hour, minute, second;
  uint32_t msec;
} epcrecdate;

typedef struct epcverrec {
  uint32_t type;                   // 0
  uint32_t endian_val;             // 0x4321
  uint32_t file_version;           // 3
  char epc_version[11 + 1];
  char created_by[8 + 1];          // login name of the creating process
  uint32_t flag;                   // 1
} epcverrec;

typedef struct epccdfcol {
  uint32_t type;                   // 1
  uint32_t col_status;             // 0, or the status that stopped a process's writing
  char col_name[255 + 1];
  char dat_path[256 + 1];
  epcrecdate ns_time;              // start
  epcrecdate e_time;               // end (written zero)
  epcrecdate epoch;                // the local date of time 0
  uint32_t ms_gran;                // clock units per second
  char sched_by[8 + 1];            // login name of the scheduler
  uint32_t job_id;
  uint32_t resubmit;
  uint32_t maxcdf_filesize;        // bytes, 0 for no limit
} epccdfcol;

typedef struct epccdfffac {
  uint32_t type;                   // 2
  char path[256 + 1];              // a facility definition file
} epccdfffac;

typedef struct epccdfprores {
  uint32_t type;                   // 3
  char proc_res[8 + 1];            // a login name or a decimal process id admitted
} epccdfprores;

typedef struct epccdfregid {
  uint32_t type;                   // 4
  uint32_t exempt;                 // 1: not compared with registration texts
  uint32_t vendor;
  uint32_t cf_num;                 // cross-facility item, 0 for a text record
  uint32_t cf_val;
  uint32_t facnum;                 // 0 for every facility
  char regid[256 + 1];
} epccdfregid;

typedef struct epccdfprocess {
  uint32_t type;                   // 6
  uint32_t epid;
  uint32_t time;                   // seconds since the epoch
  uint32_t usec;
  char username[8 + 1];
  char machine[32 + 1];
  char os_ver[32 + 1];
  char nodename[64 + 1];
} epccdfprocess;

typedef struct epccdffacregid {
  uint32_t type;                   // 7
  uint32_t epid;
  uint32_t time;
  uint32_t usec;
  uint32_t vendor;
  uint32_t fac_num;
  uint32_t cfnum;
  uint32_t cf_val;
  char regid[256 + 1];
  char fac_ver[11 + 1];
} epccdffacregid;

typedef struct epcfdffac {
  uint32_t type;                   // 8
  uint32_t vendor;
  uint32_t fac_num;
  char fac_name[20 + 1];
  char fac_ver[11 + 1];
  char fclass[20 + 1];
  char msbProductName[256 + 1];
  char msbFacilityCode[4 + 1];     // kept as stored
  char comment[256 + 1];
} epcfdffac;

typedef struct epcfdfevflags {
  uint32_t type;                   // 9
  uint32_t fac_num;
  uint32_t count;                  // at most 128
  uint32_t flags[EPC_EVENT_FLAGS]; // flags[e] 1: event e enabled
} epcfdfevflags;

typedef struct epcfdfitem1 {
  uint32_t resource_mask;
  uint32_t cf_mask;
  uint8_t fac_items;               // the data flag
} epcfdfitem1;

typedef struct epcfdfitflags {
  uint32_t type;                   // 10
  uint32_t fac_num;
  epcfdfitem1 ev[EPC_EVENT_FLAGS];
} epcfdfitflags;

typedef struct epcfdfeve {
  uint32_t type;                   // 11 or 16
  uint32_t fac_num;
  uint32_t eve_num;
  char eve_name[16 + 1];
  char event_header[16 + 1];
  char table_name[30 + 1];
  char comment[256 + 1];
} epcfdfeve;

typedef struct epcfdfitem {
  uint32_t type;                   // 12
  uint32_t fac_num;
  uint32_t ite_num;
  uint32_t ite_type;
  uint32_t ite_usage;
  char ite_name[16 + 1];
  char ite_header[16 + 1];
  uint32_t ite_width;
  uint32_t ite_size;
  uint32_t ite_char;
  char comment[256 + 1];
} epcfdfitem;

typedef struct epcfdfeite {
  uint32_t type;                   // 13, 14 or 15
  uint32_t fac_num;
  uint32_t eve_num;
  uint32_t ite_num;
  uint32_t ite_position;
} epcfdfeite;

typedef struct epccdfprocend {
  uint32_t type;                   // 17
  uint32_t epid;
  uint32_t time;
  uint32_t usec;
} epccdfprocend;

// Any definition record in memory.
typedef union epccdfrec {
  uint32_t type;
  epcverrec ver;
  epccdfcol col;
  epccdfffac ffac;
  epccdfprores prores;
  epccdfregid regid;
  epccdfprocess process;
  epccdffacregid facregid;
  epcfdffac fac;
  epcfdfevflags evflags;
  epcfdfitflags itflags;
  epcfdfeve eve;
  epcfdfitem item;
  epcfdfeite eite;
  epccdfprocend procend;
} epccdfrec;

// The on-disk size of a record of the in-memory type (current layout), 0
// for a type without a layout.
uint32_t epccdfsize(uint32_t type);

// Creating and opening. The create operations open path for reading and
// writing (created or truncated), make it readable and writable for
// everyone and write the version record; the handle stays open.
int32_t epccdfcreate(const char *path, sepcfile **fh);
int32_t epccdfopen(const char *path, sepcfile **fh);
int32_t epcdcfcreate(const char *path, sepcfile **fh);
sepcfile *epcdcfopen(const char *path);
int32_t epcfdfcreate(const char *path, sepcfile **fh);
int32_t epcfdfopen(const char *path, sepcfile **fh);

// Options of the version record: its flag word (none: 1).
typedef struct epcveropts {
  uint32_t flag;
} epcveropts;

// Writes the version record at the file's position: 0, 90 or 15.
int32_t epcverwrite(sepcfile *fh, const epcveropts *opts);
// Reads the version record at the file's position: an allocated record
// (released with epcmem_free), or none.
epcverrec *epcverread(sepcfile **fh);

// Writes a definition record at the file's position in one write: 0; 66
// for a type without a layout (5, above 17) or a failed write; 15.
int32_t epccdfwrite(const epccdfrec *rec, sepcfile *fh);
// Encodes a definition record as on disk into buf: the bytes used, 0 for
// a type without a layout or a buffer too small.
uint32_t epccdfencode(const epccdfrec *rec, uint8_t *buf, uint32_t size);
// Reads the definition record at the file's position into an allocated
// record (epcmem_free): none, or a vector holding -1 at the end of the
// file, 238 for a record cut short, 237 for an unknown type, 15.
epcstatvec *epccdfread(sepcfile *fh, epccdfrec **rec);
// Reads one data record (without its length word) into an allocated buffer
// of *len bytes (epcmem_free): 0, -1 at the end, 257 cut short, 314 not an
// event record, 15. Records of file version 2 and older are widened by the
// facility handle their header lacks (0).
int32_t epcdcfread(sepcfile *fh, uint8_t **rec, uint32_t *len, uint32_t file_version);
// Prints the records of a definition file to standard output, one block of
// lines per record.
void epccdfdump(const char *path);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_FILES_COLLECTION_FILES_H
