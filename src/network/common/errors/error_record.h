// The lightweight error record of the network common library. Routines that
// cannot raise push (error, facility, kind) onto the caller's record and
// return the error code in one statement; the error stack loads and renders
// the record later. The process keeps one in the global context, and callers
// keep their own.
#ifndef MORVEX_NETWORK_COMMON_ERROR_RECORD_H
#define MORVEX_NETWORK_COMMON_ERROR_RECORD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Facility numbers under which the network library reports.
enum {
  NLEPE_FAC_NETWORK = 1,  // the network library's own errors
  NLEPE_FAC_OS = 3,       // the operating-system layer's own error numbers
};

// Kinds stored with a pushed record.
enum {
  NLEPE_KIND_PUSH = 2,    // an ordinary push
  NLEPE_KIND_MSGINI = 4,  // pushed by the message-context start
};

// Values of nlepesie.
enum {
  NLEPE_SIE_OVERFLOW = 1,   // a push found the stack full, or a zero code
  NLEPE_SIE_UNDERFLOW = 2,  // a pop from an empty or invalid stack
};

// Records a lightweight error record holds.
#define NLEPE_MAXERRS 5

// Largest text nlepe_buf can be asked to hold: its length must fit the
// 8-bit nlepe_blen, so with the terminator 256 bytes are ever used.
#define NLEPE_BUF_USABLE 256u

// One pushed error.
typedef struct nlert {
  uint16_t nlertcode;  // error number
  uint8_t nlertemfi;   // facility number
  uint8_t nlertflag;   // kind, copied into the error-stack entry on load
} nlert;

// The lightweight error record. Zero-filled is a valid empty record.
typedef struct nlepe {
  nlert nlepestk[NLEPE_MAXERRS];  // pushed records, oldest first
  slerc nlepesrc;                 // the last operating-system error (slercoer != 0: present)
  uint8_t nlepesemfi;             // facility under which nlepesrc's own number is reported
  uint8_t nlepenerrs;             // records held in nlepestk (0..5)
  uint8_t nlepesie;               // NLEPE_SIE_* after a push or pop that could not be done
  char *nlepe_buf;                // text buffer for formatted output, or null
  uint8_t nlepe_blen;             // length of the text last formatted into nlepe_buf
  uint8_t nlepe_useapi;           // kept for callers; not read by the library
  uint32_t nlepe_bsize;           // capacity of nlepe_buf in bytes, set with it
} nlepe;

// Pushes {code, facility, kind} when the record has room and code is not 0;
// otherwise marks the overflow. A null record is ignored. Returns code.
int32_t nlepepe(nlepe *pe, uint8_t facility, int32_t code, uint8_t kind);

// Removes up to n records from the top. A removal from an empty stack, or
// from a count that is out of range, marks the underflow.
void nlepeje(nlepe *pe, uint32_t n);

// Formats into nlepe_buf, never past its capacity nlepe_bsize (nor past
// NLEPE_BUF_USABLE), always terminated; a text that does not fit is cut.
// Sets nlepe_blen and returns the length stored, or -1 when the record has
// no buffer or the format fails.
int32_t nlepevfmt(nlepe *pe, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_ERROR_RECORD_H
