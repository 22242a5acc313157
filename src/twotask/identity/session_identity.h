// The identity items a logon reports about the client: terminal, operating-
// system user, machine, process id and program name; the registrations of a
// host program's name and of the network driver's description; the hiding
// of command-line arguments; and the key/value list in which the handle
// layer's logon carries the items.
//
// Each collector takes (error record, output area, room), clears the record,
// writes at most room bytes (never terminated) and returns their count; on
// failure it returns 0 with a code in the record.
#ifndef MORVEX_TWOTASK_SESSION_IDENTITY_H
#define MORVEX_TWOTASK_SESSION_IDENTITY_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes the collectors leave in the error record.
enum {
  SIG_ERR_PIDROOM = 7207,  // the process id has more digits than the room
  SIG_ERR_NOUSER = 7268,   // no password entry for the real user id
};

// The rooms the logon gives each item.
#define SIG_TERMINAL_ROOM 255
#define SIG_OSUSER_ROOM 64
#define SIG_MACHINE_ROOM 128
#define SIG_PID_ROOM 16
#define SIG_PROGRAM_ROOM 64

// Terminal of standard input without a leading "/dev/"; 0 and no code when
// standard input is no terminal. Ignores SIGTSTP from then on.
size_t sigtu(slerc *err, char *out, size_t room);
// Login name of the real user id; 0 and 7268 without a password entry.
size_t sigunmu(slerc *err, char *out, size_t room);
// Process id in decimal; 0 and 7207 when its digits exceed the room.
size_t sigpidu(slerc *err, char *out, size_t room);
// Node name of the host; 0 and 7214 when it cannot be read.
size_t slkmnm(slerc *err, char *out, size_t room);
// The registered program name (else "   ?  "), then "@" and the node name
// while at least 2 bytes remain, then " (" driver description ")" while at
// least 4 remain; 0 with the host query's code when that fails.
size_t sigpnmu(slerc *err, char *out, size_t room);
// The platform's own program name: none here.
const char *sigpnm(void);
// Decimal digits of pid as sigpidu writes them (the formatting step alone).
size_t sigpidfmt(slerc *err, uint64_t pid, char *out, size_t room);

// Registers the program name (the text after the last "/" of path) and,
// when hide is not 0, hides the arguments siblnkv selects with hide - 1.
void siutli(slerc *err, const char *path, int argc, char **argv, int hide);
// Registers the text after the last "/" of path (a reference, no copy);
// a null path clears the registration.
void sisvpnm(const char *path);
// The registered program name, or null.
const char *sigrpnm(void);
// Clears the error record and registers the description of the network
// driver in use (a reference: the text must outlive the process's logons).
void sisvttd(slerc *err, const char *desc);
// The registered driver description, or null before any connect.
const char *sigttd(void);
// Hides arguments from process listings: index at or above argc nothing,
// index 0 or above that argument, a negative index every argument but the
// first. Each chosen argument's text is copied to new memory, its own text
// overwritten with blanks, and the vector pointed at the copy; the first
// failed allocation stops it, leaving the rest untouched.
void siblnkv(int argc, char **argv, int index);
// The allocator siblnkv copies with (null: malloc); tests make it fail.
typedef void *(*sialcf)(size_t size);
void sisetalc(sialcf alloc);

// Key/value lists: caller-owned arrays of kvaldf and a count. Nothing is
// allocated, copied or bounds-checked: the caller sizes the array.
// Stores one entry at index *count and counts it.
void kpzpkvl(kvaldf *list, uint32_t *count, const char *key, int32_t keyl, const char *value,
             int32_t valuel, uint32_t flags);
// The occurrence-th entry (from 0) whose key has exactly keyl bytes equal to
// key: 1 with its value, length and flags; else 0 with *value null.
int kpzgkvl(const kvaldf *list, uint32_t count, const char *key, int32_t keyl,
            uint32_t occurrence, char **value, int32_t *valuel, uint32_t *flags);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_SESSION_IDENTITY_H
