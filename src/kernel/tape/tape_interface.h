// The media-management interface through which the sequential device layer
// reaches backup media, and this system's implementation of it: instead of
// a tape, every backup piece is an ordinary file in the directory that
// BACKUP_DIR names (or at an absolute path), written and read in blocks of
// the size given when the piece is opened.
//
// One piece can be open at a time in the process; the open piece, its block
// size, the trace file path and the answer lists are process-wide state,
// owned by tape_state.cpp and not locked. Calls answer 0 for success and -1
// for failure unless stated; on failure they fill the interface error record
// (its errno word only where an error names one). A call that goes wrong may
// leave a line "(pid) JXB-sbt: message" in the trace file named at
// initialisation.
#ifndef MORVEX_KERNEL_TAPE_INTERFACE_H
#define MORVEX_KERNEL_TAPE_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "core/signals/signal_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// The interface error record. Every call clears the errno word on entry and
// sets the error number only on failure.
typedef struct sbterr {
  int32_t sbtercode;   // interface error number (SBT_ERR_*)
  int32_t sbtererrno;  // the system's errno where the error names one
} sbterr;

// Interface error numbers.
enum {
  SBT_ERR_NOTFOUND = 7000,      // piece not found or not accessible
  SBT_ERR_EXISTS = 7001,        // piece exists
  SBT_ERR_OPEN_REFUSED = 7005,  // open refused by the media manager (not produced here)
  SBT_ERR_OPEN_LATER = 7007,    // open not possible now (not produced here)
  SBT_ERR_OPEN = 7011,          // open failed (errno)
  SBT_ERR_OPEN_STATE = 7012,    // a piece is already open, or the name is invalid
  SBT_ERR_CLOSE_STATE = 7020,   // close without an open piece or with a wrong handle
  SBT_ERR_CLOSE = 7023,         // close failed (errno)
  SBT_ERR_WRITE_STATE = 7040,   // write without an open piece or with a wrong handle
  SBT_ERR_END_OF_MEDIUM = 7041, // end of medium while writing (not produced here)
  SBT_ERR_WRITE = 7042,         // short or failed write
  SBT_ERR_READ_STATE = 7060,    // read without an open piece or with a wrong handle
  SBT_ERR_END_OF_PIECE = 7061,  // end of the piece
  SBT_ERR_READ = 7063,          // read failed (errno)
  SBT_ERR_NO_PIECE = 7080,      // no such piece
  SBT_ERR_BUSY = 7081,          // piece busy
  SBT_ERR_REMOVE = 7085,        // removal or status failed (errno)
  SBT_ERR_REMOVE_NAME = 7086,   // invalid name for removal
  SBT_ERR_INFO_NAME = 7095,     // invalid name for information
  SBT_ERR_TRACE_NAME = 7110,    // trace path too long
};

// Paths (the trace file and the pieces' files) hold at most 512 characters.
#define SBT_PATH_SIZE 513
// The device number text of sbtinfo, terminator included.
#define SBT_DEVNO_SIZE 64

// Types of list entries; every list ends with an SBT_LIST_END entry.
enum {
  SBT_LIST_END = 1,
  SBT_INIT_TRACE = 2,        // input: the trace file path
  SBT_INIT_SIGNAL = 2,       // answer: catch a signal (never sent by this implementation)
  SBT_INIT_API_VERSION = 4,  // answer: API version, major in bits 8-15, minor in bits 0-7
  SBT_INIT_MMS_VERSION = 8,  // answer: media-manager version, one byte a part, highest first
};

// The versions this implementation answers.
#define SBT_API_VERSION 0x101u
#define SBT_MMS_VERSION 0x08000500u

// One entry of the initialisation lists. The value in use depends on the
// type and on the direction of the list.
typedef struct sbtinitent {
  int32_t sbtinittype;               // SBT_LIST_END, SBT_INIT_*
  union {
    const char* sbtinittrace;        // SBT_INIT_TRACE (input)
    uint32_t sbtinitversion;         // SBT_INIT_API_VERSION, SBT_INIT_MMS_VERSION
    struct {
      int32_t sbtinitsig;            // signal number
      sslsigfn sbtinithandler;       // its handler, or SSLSIG_DFL / SSLSIG_IGN
    } sbtinitsignal;                 // SBT_INIT_SIGNAL (answer)
  } sbtinitval;
} sbtinitent;

// Modes of sbtopen.
#define SBT_MODE_READ 0x1u   // bit 0: read; clear: create for writing
#define SBT_MODE_WRITE 0x2u

// The identity of the database a piece belongs to, handed to sbtopen,
// sbtremove and sbtinfo (this implementation does not use it).
typedef struct sbtobject {
  uint32_t sbtobjcount;          // SBT_OBJECT_UNSET until filled, then the number of pairs
  struct {
    const char* sbtobjvalue;     // the text (not copied)
    uint32_t sbtobjmax;          // its maximum length
  } sbtobjpair[2];
} sbtobject;
#define SBT_OBJECT_UNSET 32u

// Walks the input list up to its end: an SBT_INIT_TRACE entry names the
// trace file (every call resets it; more than 512 characters fail with
// 7110). *answer receives the answer list: API version, media-manager
// version, end.
int32_t sbtinit(sbterr* err, const sbtinitent* input, const sbtinitent** answer);
// Opens a piece for reading (mode bit 0) or creates it for writing (an
// existing piece is never overwritten). Answers the handle, or -1.
int32_t sbtopen(sbterr* err, const char* name, uint32_t mode, uint32_t blksize,
                const sbtobject* object);
// Writes or reads one block of the open piece's block size.
int32_t sbtwrite(sbterr* err, int32_t handle, const void* buffer);
int32_t sbtread(sbterr* err, int32_t handle, void* buffer);
// Closes the open piece; flags are not used.
int32_t sbtclose(sbterr* err, int32_t handle, uint32_t flags);
// Deletes a piece.
int32_t sbtremove(sbterr* err, const char* name, const sbtobject* object);
// Answers the information list {device number text, null}, or null. A
// piece that does not exist sets 7080 and answers an empty device number.
const char* const* sbtinfo(sbterr* err, const char* name, const sbtobject* object);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_TAPE_INTERFACE_H
