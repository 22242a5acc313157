// The process-wide dispatcher of the user's interrupt signal (SIGINT).
// Layers register a routine and a context; the dispatcher is installed with
// the first registration and removed with the last, and calls every
// registered routine in entry order. A process that ignores the interrupt
// signal keeps ignoring it: registrations still succeed but nothing is
// installed. One thread: callers register and cancel outside the handler.
#ifndef MORVEX_NETWORK_INTERFACE_INTERRUPT_NI_INTERRUPT_H
#define MORVEX_NETWORK_INTERFACE_INTERRUPT_NI_INTERRUPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// An interrupt routine, called with the context it was registered with.
typedef void (*nigsuif)(void *ctx);

enum {
  NIGSUI_ENTRIES = 1024,  // routines that can be registered at once
  NIGSUI_FULL = 568,      // result: the table is full
};

// Registers routine with ctx; *handle receives a non-zero handle: 0 or 568.
int32_t nigsui(int32_t *handle, nigsuif routine, void *ctx);
// Cancels a registration; a zero or unknown handle is ignored: always 0.
int32_t nigcui(int32_t handle);
// The same operations under the two-task driver's names.
int32_t gytsui(int32_t *handle, nigsuif routine, void *ctx);
int32_t gytcui(int32_t handle);
// The installed signal handler.
void nigsuiint(int sig);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_INTERFACE_INTERRUPT_NI_INTERRUPT_H
