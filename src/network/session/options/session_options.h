// Session options written in a connect descriptor and the services the
// open, call, listen and hand-over share: the descriptor's options into
// open parameters (nsc2info), its address into a transport address
// (nsc2addr), the keyword tables behind the options, the hooks that carry
// a connection's trace-collection items to its peer, and printing a
// message-file message into the network log.
#ifndef MORVEX_NETWORK_SESSION_OPTIONS_SESSION_OPTIONS_H
#define MORVEX_NETWORK_SESSION_OPTIONS_SESSION_OPTIONS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Keyword lists: at most 16 keywords of at most 63 characters.
enum { NSS2MAXKW = 16, NSS2KWLEN = 63 };

// The bits of one keyword (a word that begins with it, ignoring case); 0
// for an unknown one.
uint16_t nss2lcl(const char *keyword);   // local options
uint16_t nss2gbl(const char *keyword);   // global options
uint16_t nss2flgs(const char *keyword);  // data-request flags
// The OR of the bits of a list of keywords separated by blanks, tabs or
// commas; an empty keyword (as in ", ") ends the list.
uint16_t nss2llcl(const char *text);
uint16_t nss2lgbl(const char *text);

// The descriptor paths nsc2info reads, each with the option it sets: the
// full path first, then its abbreviation (three letters per level); the
// first path of an option with a nonempty value counts.
enum {
  NSC2_TDU = 1, NSC2_SDU, NSC2_NEED, NSC2_ENABLE, NSC2_VERSION, NSC2_TURNAROUND,
  NSC2_PERSISTANT, NSC2_PARTIAL, NSC2_CTIMEOUT, NSC2_QUEUESIZE, NSC2_EXPIRE, NSC2_ASYNC,
  NSC2_OPTIONS = NSC2_ASYNC,
};
typedef struct nsc2ent {
  const char *nsc2path;  // path in the descriptor; null ends the table
  uint8_t nsc2opt;       // NSC2_*
} nsc2ent;
enum { NSC2_PATHS = 30, NSC2_VALUEMAX = 149 /* longer values are ignored */ };
extern const nsc2ent nsc2tab[NSC2_PATHS + 1];

// Applies the options of the descriptor text in desc to info (after
// clearing the turnaround value, nsinfpst and nsinfqsz). A descriptor with
// a SECURITY section also hands its whole text to the native services'
// part of info.
void nsc2info(const nscnd *desc, nsinf *info);
// Converts the descriptor text into a transport address. 0, or -1 with a
// session error recorded in err.
int nsc2addr(nsgbd *gbd, const nscnd *desc, ntaddr *addr, nsres *err);

// Trace-collection items of a connection.
// Takes the process's item record from trace collection (nsctxcfp) and
// copies its first two items into nsctxcfi.
void nsepcGetCFI(nsctx *ctx);
// nsepcGetCFI, then a new connection identifier (nsctxcid); with tracing
// on, the context is recorded with the items and the identifier
// registered with the trace.
void nsepcIniCFI(nsctx *ctx);
// Sends the two items to the peer in an 18-byte CONTROL packet. 0, or -1
// with the failure recorded as a send error.
int nsepcSndCFI(nsctx *ctx);
// Sets the process's items 1 and 2 to the context's two items.
void nsepcSetCFI(nsctx *ctx);

// A record that collects message text instead of the network log.
typedef struct nsmgfcol {
  uint32_t nsmgfcolflg;  // NSMGF_COLLECT: collect into the text area
  char *nsmgfcoltxt;     // text area
  size_t nsmgfcolsiz;    // its size
  size_t nsmgfcollen;    // length of the text collected so far
} nsmgfcol;

enum {
  NSMGF_PREFIX = 0x01,   // the message with its facility prefix
  NSMGF_ENDNL = 0x02,    // make sure the text ends with a new line
  NSMGF_ADDNL = 0x04,    // add a new line
  NSMGF_COLLECT = 0x04,  // nsmgfcolflg: this record collects
  NSMGF_TEXTSIZE = 512,  // the message text taken from the file
};

// Formats message `number` of `facility` with the arguments onto the
// collecting record's text, or else into the network log (flushed).
// Nothing happens without either.
void nsmgfprintf(nlstdgd *gd, nsmgfcol *col, int32_t facility, int32_t number, uint32_t flags,
                 const char *product, ...);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_OPTIONS_SESSION_OPTIONS_H
