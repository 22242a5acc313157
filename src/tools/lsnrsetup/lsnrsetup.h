// lsnrsetup: registers a database with the network listener of its host.
// It writes the listener configuration file listener.zel when there is
// none, or merges the database's IPC address and SID entry into the
// existing one. It runs at installation time. Its exit status says how the
// run went (0 done, 1 refused or failed with nothing changed, 2 a command
// line it does not understand), and one line says what it did or why not,
// naming the file: on standard output when it is done, on standard error
// otherwise. A missing -s or -h is "Missing parameter" and the usage.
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
  int32_t ncuxohelp;        // 1: --help or -help asked for the usage
  int32_t ncuxobad;         // index of the first argument not understood, 0 when none
  int32_t ncuxobadpwd;      // 1: that argument follows the password, so it may hold
                            // part of it: it is blanked too and never shown
  int32_t ncuxobadatt;      // 1: it follows an option with its value attached, as
                            // "DB1" in "-sid DB1"
} ncuxopt;

// Reads the options: -s, -d, -h and -p, each with its value attached
// (-sdb1) or, when the argument is the bare option, in the next argument;
// a later option replaces an earlier one and an option with nothing after
// it has no value. Every -p value is copied and then blanked in place. Any
// other switch, and any argument that is no option's value, is not
// understood: the first one is kept in ncuxobad (the rest is still read,
// so that every password is blanked).
void ncuxargs(int argc, char **argv, ncuxopt *opt);
// Clears and frees the password copy.
void ncuxoptclr(ncuxopt *opt);

// The one-line usage that follows "Missing parameter" and a command line
// not understood.
extern const char ncuxusage1[];

// The whole program: options, then ncuxip; the exit status.
int ncuxmain(int argc, char **argv);

// The descriptor the listener file is found by: QRM_ADMIN's directory,
// else the installation home's network/admin directory, else the current
// directory.
nlfn ncuxdescriptor(void);

// Finds the listener file (QRM_ADMIN's directory, else the installation
// home's network/admin, else the current directory) and writes it anew or
// merges into it: 0, or -1 on any failure, which it has reported.
int32_t ncuxip(const char *sid, const char *domain, const char *home, const char *password);
// Writes a new file at path: 0 or -1. The file is created exclusively, so
// an existing one is never truncated; a file this call created and could
// not finish is removed.
int32_t ncuxipnw(const char *path, size_t pathlen, const char *sid, const char *domain,
                 const char *home, const char *password);
// Merges into the existing file at path (fn is the descriptor it was found
// by): 0 or -1. The merged text goes to a new file beside it, which
// replaces it only once written whole; on any failure the file stays as
// it was. A merge is a whole registration or none: a file with no LISTENER
// entry, or with one of a shape that has no place for an address, is
// refused; one with no SID_LIST_LISTENER entry gets a whole one.
int32_t ncuxipud(const nlfn *fn, const char *sid, const char *domain, const char *home,
                 const char *password, const char *path, size_t pathlen);

// The kinds of group that hold a listener's addresses and its databases'
// SID entries. A list kind takes the new element before the parenthesis
// that closes it; an element kind, standing alone as an entry's value,
// takes a sibling after the entry's last group.
enum ncuxkind {
  NCUX_KADDRLIST,  // LISTENER = (ADDRESS_LIST = (ADDRESS = ...) ...)
  NCUX_KDESCLIST,  // LISTENER = (DESCRIPTION_LIST = (DESCRIPTION = ...) ...)
  NCUX_KADDR,      // LISTENER = (ADDRESS = ...) ...
  NCUX_KDESC,      // LISTENER = (DESCRIPTION = ...) ...
  NCUX_KSIDLIST,   // SID_LIST_LISTENER = (SID_LIST = (SID_DESC = ...) ...)
  NCUX_KSIDDESC,   // SID_LIST_LISTENER = (SID_DESC = ...) ...
  NCUX_KINDS
};

// The merge of an existing file's text: the text with the address and the
// SID entries inserted, in a buffer of its own (freed with free()), what
// the text already has, and why a text was refused.
typedef struct ncuxmerged {
  char *ncuxmtxt;      // the merged text (null when empty)
  size_t ncuxmlen;     // its length
  int32_t ncuxmckp;    // 1: USE_CKPFILE_LISTENER is set
  int32_t ncuxmpnp;    // 1: USE_PLUG_AND_PLAY_LISTENER is set
  int32_t ncuxmpwd;    // 1: PASSWORDS_LISTENER is set
  int32_t ncuxmput;    // 1: the address or a SID entry went in
  int32_t ncuxmaddr;   // 1: the LISTENER entry had the database's address already
  int32_t ncuxmsid;    // 1: a SID_LIST_LISTENER entry had its SID entry already
  int32_t ncuxmnosid;  // 1: the SID entry is missing and there is no SID_LIST_LISTENER
                       // entry to take it: the caller appends a whole one
  int32_t ncuxmline;   // refused: the line the reason points at (0: the whole file)
  const char *ncuxmwhy;  // refused: the reason
} ncuxmerged;
// Merges into text for the database dbsid: texts[kind] is what a group of
// that kind takes (an element, or a sibling element). The first entry
// named LISTENER takes the address, every entry named SID_LIST_LISTENER
// the SID entry; names are whole words compared without case, and only an
// entry's name counts (the same word as a value, or inside a group, is
// data). What the file already has for dbsid (its KEY in the LISTENER
// entry, its SID_NAME in a SID list) is not added again. 0; 1 when the
// text is refused, nothing merged: it is not a list of entries NAME =
// value with balanced groups, or the address has no place in it; -1 when
// memory runs out.
int32_t ncuxmerge(const char *text, size_t len, const char *dbsid,
                  const char *const texts[NCUX_KINDS], ncuxmerged *out);

// Why a value given on the command line cannot stand in the file as one
// word, or null when it can: the first character it holds that ends a word
// or shapes the file, described for a message ("\"(\"", "a blank").
const char *ncuxwhynot(const char *value);

// Runs that change one file take turns: an exclusive lock on the directory
// that holds path, kept until the descriptor returned is closed; -1 (errno
// set) when the directory cannot be locked.
int ncuxlock(const char *path);
// Also locks the directory of target, the file that name leads to, when it
// is another directory than name's: its descriptor, -1 when there is
// nothing more to lock, -2 when it cannot be locked.
int ncuxlockother(const char *name, const char *target);

// Texts the new file and the merge share.

// The settings every listener file of ours carries.
extern const char ncuxckp[];  // "USE_CKPFILE_LISTENER = true\n"
extern const char ncuxpnp[];  // "USE_PLUG_AND_PLAY_LISTENER = true\n"

// Where a text goes, which decides its layout.
enum ncuxform {
  NCUX_FNEW = 0,     // a whole entry of a new file (or one appended to a file)
  NCUX_FINLIST = 1,  // an element inserted before the parenthesis that closes its list
  NCUX_FAFTER = 2,   // a sibling inserted after the last group of an entry
};
// The SID entry: a whole SID_LIST_LISTENER entry (NCUX_FNEW) or the
// SID_DESC alone. 0, or -1 when it does not fit NCUX_TEXTSZ.
int32_t ncuxsidtext(char *buf, int form, const char *sid, const char *domain, const char *home);
// The IPC address: a whole LISTENER entry (NCUX_FNEW) or the ADDRESS alone.
int32_t ncuxaddrtext(char *buf, int form, const char *sid);
// The IPC address in a DESCRIPTION of its own (NCUX_FINLIST or NCUX_FAFTER).
int32_t ncuxdesctext(char *buf, int form, const char *sid);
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
// or -1 after the first failure (the stream is closed either way), with
// the failure's error number in *failure.
int32_t ncuxwall(FILE *fp, const ncuxpiece *pieces, size_t count, int *failure);

// The run's messages, each one line beginning "lsnrsetup: ".

// Says on standard error why the run changed nothing.
__attribute__((format(printf, 1, 2))) void ncuxsay(const char *format, ...);
// Says on standard output what the run did.
__attribute__((format(printf, 1, 2))) void ncuxtell(const char *format, ...);
// The path as messages show it: made absolute when the file search gave a
// name relative to the current directory.
void ncuxshown(const char *path, char *buf, size_t size);
// What a message adds about where the file is when nothing chose its place:
// an empty text unless path is a bare name in the current directory.
const char *ncuxwhere(const char *path);
// Says that the values make a text longer than an entry of the file may be
// (NCUX_TEXTSZ); -1.
int32_t ncuxtoolong(const char *shown, const char *sid, const char *domain, const char *home);

#endif  // MORVEX_TOOLS_LSNRSETUP_H
