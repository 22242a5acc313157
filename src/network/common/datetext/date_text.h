// The diagnostic date text: the current date and time, as banners, log
// lines and shown messages carry them ("14-DEC-26 21:05:09"). One date
// context per process lives in the global context's slot nlda_nlstdgd; the
// date layer's faults come back through the global's error stack under
// facility 22.
#ifndef MORVEX_NETWORK_COMMON_DATE_TEXT_H
#define MORVEX_NETWORK_COMMON_DATE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_type.h"
#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NLDA_NOMEMORY = 849,    // facility 1: the date context cannot be allocated
  NLDA_NOSTACK = 1,       // nldatxt without a global context or error stack
  NLDA_FACILITY = 22,     // facility of the date layer's own errors
  NLDA_COMPILED_SIZE = 41 // room of the compiled diagnostic format
};

// The format of every diagnostic date text.
#define NLDADEF_FORMAT "DD-MON-YY HH24:MI:SS"

// The date text context kept in nlda_nlstdgd.
typedef struct nldagbl {
  ldxx ldxx_nldagbl;  // date context; its callback owner is the global context
} nldagbl;

// Creates the date context in gd->nlda_nlstdgd for the language of the
// global's message context. 0; 849 (recorded on the error stack) when it
// cannot be allocated; 1 when the global has no error stack for the date
// layer to raise to; or the number the date layer raised. On failure the
// slot is left empty, so a later call tries again.
int32_t nldaini(nlstdgd *gd);
// Frees the date context and clears the slot.
void nldatrm(nlstdgd *gd);
// The current date and time as text into buffer (size bytes, terminated
// when a byte is left), its length in *length. 0; 1 without a global
// context or error stack (nothing written); 849 or the date layer's number
// otherwise, which stays on the error stack.
int32_t nldatxt(nlstdgd *gd, char *buffer, size_t size, size_t *length);
// The date layer's error callback: raises the number under facility 22 on
// the error stack of the global context that owns the date context.
void nldaerrf(ldxx *ctx, int32_t code);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_DATE_TEXT_H
