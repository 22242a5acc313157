// Session options written in a connect descriptor and the services the
// open, call, listen and hand-over share: the descriptor's options into
// open parameters (nsc2info), its address into a transport address
// (nsc2addr), the keyword tables behind the options, the hooks that carry
// a connection's trace-collection items to its peer, and printing a
// message-file message into the network log.
#ifndef MORVEX_NETWORK_SESSION_OPTIONS_SESSION_OPTIONS_H
#define MORVEX_NETWORK_SESSION_OPTIONS_SESSION_OPTIONS_H

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_OPTIONS_SESSION_OPTIONS_H
