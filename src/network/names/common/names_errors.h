// How the names layer reports. Naming and names-client functions return 0
// or an error number and record it on the network error stack under
// message facility 8 ("NNC") or 23 ("NNF") of the product "NETWORK";
// allocation failures and internal errors go through the error stack's
// internal-error calls, which raise. Code that may raise runs inside an
// error frame (see error_stack.h), with no object that has a destructor
// between the frame and the raise.
#ifndef MORVEX_NETWORK_NAMES_ERRORS_H
#define MORVEX_NETWORK_NAMES_ERRORS_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/errors/error_stack.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NNC_PRODUCT "NETWORK"
enum {
  NNC_FACILITY = 8,   // names client and naming adapters ("NNC")
  NNF_FACILITY = 23,  // naming adapter switch ("NNF")
};

// NNC error numbers.
enum {
  NNCE_NOMEM = 400,         // out of memory
  NNCE_INITFAIL = 401,      // initialisation or facility registration failed
  NNCE_DEINITFAIL = 402,    // error while releasing
  NNCE_NOTINIT = 403,       // nothing to release, no global
  NNCE_SMALLBUF = 404,      // caller's buffer too small (size given, size needed)
  NNCE_NOSUCHNAME = 406,    // name not found
  NNCE_BADDOMAIN = 411,     // bad default domain
  NNCE_BADNAME = 412,       // bad domain name
  NNCE_CONTENT = 413,       // unreadable address file, empty search path
  NNCE_BADNVSTR = 414,      // bad name-value text
  NNCE_NOFORM = 423,        // syntax without a data form
  NNCE_UNKNOWNTYPE = 426,   // record type unknown
  NNCE_BADMETA = 428,       // bad META syntax or text
  NNCE_PARAMRANGE = 501,    // log message: parameter outside its range
};

// Internal error codes of facility 8 (recorded as the network library's
// internal error and raised).
enum {
  NNCI_BADSYNTAX_CMP = 1131,    // comparing a syntax without a form
  NNCI_BADSYNTAX_TRACE = 1134,  // tracing a syntax without a form
  NNCI_NOMEM_NAME = 1137,       // a domain name cannot be allocated
  NNCI_NOMEM_DATBUF = 1138,     // a data buffer cannot be allocated
};

// The allocation-failure report: records the code as an internal error of
// facility 8, then the fatal error, and raises to the outermost frame.
// Returns only when no frame is linked.
void nngerasi(nlstdgd *gbl, int32_t code);

// Drops the top entry of the error stack (and its parameters) without
// raising; nothing when the stack is empty or missing.
void nngerdrop(nlercx *cx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_ERRORS_H
