// The diagnostic date text: the current date and time in the form
// "DD-MON-YY HH24:MI:SS", which banners, log lines and shown messages put
// before their text. The process keeps its date context in the global
// context's slot nlda_nlstdgd.
#ifndef MORVEX_NETWORK_COMMON_DATE_TEXT_H
#define MORVEX_NETWORK_COMMON_DATE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Code of facility 1: the date context cannot be had.
enum { NLDA_NOMEMORY = 849 };

// Writes the date text into buf (at most size - 1 characters, terminated)
// and its length into *length. Returns 0; 1 when there is no global context
// or no error stack in it (nothing written); otherwise the number of the
// failure, which is also on the global context's error stack.
int32_t nldatxt(nlstdgd *gd, char *buf, size_t size, size_t *length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_DATE_TEXT_H
