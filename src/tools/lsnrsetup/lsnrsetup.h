// lsnrsetup: registers a database with the network listener of its host.
// It writes the listener configuration file listener.zel when there is
// none, or merges the database's IPC address and SID entry into the
// existing one. It runs at installation time and answers with its exit
// status alone (0 or 1); the only message it prints is "Missing parameter".
//
// A listener password never reaches the file, the terminal or a process
// listing as it was typed: the argument that carried it is blanked as soon
// as it is read, the private copy is cleared once the run is over, and the
// file holds only its 16-character obscured form.
#ifndef MORVEX_TOOLS_LSNRSETUP_H
#define MORVEX_TOOLS_LSNRSETUP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/os/os_services.h"
#include "network/common/files/file_names.h"

// Room of every prepared text and of the listener file's path, terminator
// included. A text that does not fit is refused before anything is written.
#define NCUX_TEXTSZ 1024
#define NCUX_PATHSZ 1024

// The options of one run. The texts point into the argument vector; the
// password is a private copy (its argument has been blanked).
typedef struct ncuxopt {
  const char *ncuxosid;     // -s: database system identifier (required)
  const char *ncuxodom;     // -d: domain
  const char *ncuxohome;    // -h: installation home written into the file (required)
  char *ncuxopwd;           // -p: listener password, null when none
  size_t ncuxopwl;          // its length
  int32_t ncuxofail;        // 1 when the password could not be kept
} ncuxopt;

// Reads the options: -s, -d, -h and -p, each with its value attached
// (-sdb1) or, when the argument is the bare option, in the next argument;
// a later option replaces an earlier one and an option with nothing after
// it has no value; anything else is ignored. Every -p value is copied and
// then blanked in place.
void ncuxargs(int argc, char **argv, ncuxopt *opt);
// Clears and frees the password copy.
void ncuxoptclr(ncuxopt *opt);

// The whole program: options, then ncuxip; the exit status.
int ncuxmain(int argc, char **argv);

// Finds the listener file (QRM_ADMIN's directory, else the installation
// home's network/admin) and writes it anew or merges into it: 0, or -1 on
// any failure.
int32_t ncuxip(const char *sid, const char *domain, const char *home, const char *password);
// Writes a new file at path: 0 or -1. The file is created exclusively, so
// an existing one is never truncated; a file this call created and could
// not finish is removed.
int32_t ncuxipnw(const char *path, size_t pathlen, const char *sid, const char *domain,
                 const char *home, const char *password);
// Merges into the existing file at path (fn is the descriptor it was found
// by): 0 or -1. The merged text goes to a new file beside it, which
// replaces it only once written whole; on any failure the file stays as
// it was. A file with neither a LISTENER nor a SID_LIST_LISTENER group
// (an empty one among them) has nowhere to take the database: that is a
// failure too, not a run that registered nothing.
int32_t ncuxipud(const nlfn *fn, const char *sid, const char *domain, const char *home,
                 const char *password, const char *path, size_t pathlen);

// The merge of an existing file's text: the text with the address and the
// SID entry inserted where their groups close, in a buffer of its own
// (freed with free()), and which settings the text already has.
typedef struct ncuxmerged {
  char *ncuxmtxt;      // the merged text (null when empty)
  size_t ncuxmlen;     // its length
  int32_t ncuxmckp;    // 1: USE_CKPFILE_LISTENER is set
  int32_t ncuxmpnp;    // 1: USE_PLUG_AND_PLAY_LISTENER is set
  int32_t ncuxmpwd;    // 1: PASSWORDS_LISTENER is set
  int32_t ncuxmput;    // 1: the address or the SID entry went in
  int32_t ncuxmhave;   // 1: the file had the database's address or SID entry already
} ncuxmerged;
// Merges the address and SID texts into text for the database dbsid; what
// the file already has for dbsid (its KEY in the address group, its
// SID_NAME in the SID list) is not added again. 0; 1 when the text is not
// a list of entries NAME = value with balanced groups (nothing merged);
// -1 when memory runs out.
int32_t ncuxmerge(const char *text, size_t len, const char *dbsid, const char *address,
                  const char *sid, ncuxmerged *out);

// Whether a value given on the command line can stand in the file as one
// word: it holds none of the characters that end a word or shape the file.
bool ncuxplain(const char *value);

// Runs that change one file take turns: an exclusive lock on the directory
// that holds path, kept until the descriptor returned is closed; -1 when
// the directory cannot be locked.
int ncuxlock(const char *path);
// Also locks the directory of target, the file that name leads to, when it
// is another directory than name's: its descriptor, -1 when there is
// nothing more to lock, -2 when it cannot be locked.
int ncuxlockother(const char *name, const char *target);

// Texts the new file and the merge share.

// The settings every listener file of ours carries.
extern const char ncuxckp[];  // "USE_CKPFILE_LISTENER = true\n"
extern const char ncuxpnp[];  // "USE_PLUG_AND_PLAY_LISTENER = true\n"

// The SID entry: the new file's whole SID_LIST_LISTENER group (merge 0), or
// the SID_DESC the merge inserts into an existing one (merge 1). 0, or -1
// when it does not fit NCUX_TEXTSZ.
int32_t ncuxsidtext(char *buf, int merge, const char *sid, const char *domain, const char *home);
// The IPC address: the new file's whole LISTENER group (merge 0), or the
// ADDRESS the merge inserts into an existing address list (merge 1).
int32_t ncuxaddrtext(char *buf, int merge, const char *sid);
// The password line "PASSWORDS_LISTENER = (<obscured>)\n" for a non-empty
// password, an empty text for none: 0, or -1 when it cannot be obscured.
int32_t ncuxpwdline(char *buf, const char *password);

// Writing goes through this table, so that a test build of the tool can
// make a write or the close fail.
typedef struct ncuxwops {
  // Writes len bytes: 0, or a file-layer code.
  int32_t (*ncuxwwrite)(slerc *err, FILE *fp, const void *bytes, size_t len);
  // Puts everything on disk and closes: 0, or a file-layer code; the stream
  // is closed either way.
  int32_t (*ncuxwclose)(slerc *err, FILE *fp);
} ncuxwops;
extern const ncuxwops ncuxwstd;
extern const ncuxwops *ncuxwriter;

// One piece of a file's text.
typedef struct ncuxpiece {
  const char *ncuxptxt;
  size_t ncuxplen;
} ncuxpiece;

// Writes the pieces in order through ncuxwriter and closes the stream: 0,
// or -1 after the first failure (the stream is closed either way).
int32_t ncuxwall(FILE *fp, const ncuxpiece *pieces, size_t count);

#endif  // MORVEX_TOOLS_LSNRSETUP_H
