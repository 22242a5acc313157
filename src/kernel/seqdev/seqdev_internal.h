// Inside the sequential device layer: the process-wide context word, the
// trace hint, the parameter-text readers and the signal bookkeeping shared
// by its files.
#ifndef MORVEX_KERNEL_SEQDEV_INTERNAL_H
#define MORVEX_KERNEL_SEQDEV_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/seqdev/seqdev.h"

// The context of the last skgfqpini, for the signal services.
extern skgfqctx* skgfqctx_g;

// The parameter text is searched within this many characters.
#define SKGFQ_PARM_SCAN 257

// The block size that the parameter text asks for: the unsigned decimal
// after the "=" that follows the first "BLKSIZE", saturating at 2^32 - 1
// (0 when no digits follow). *found tells whether "BLKSIZE" was there.
uint32_t skgfqparmblk(const char* params, int* found);
// Copies the text between the "(" after the first "ENV=" and the next ")"
// into out (size bytes, cut to fit, terminated); 1 when there was one.
int skgfqparmenv(const char* params, char* out, size_t size);
// Calls fn for every comma-separated piece of an ENV text that holds a
// name and a value: leading "=", blanks and tabs skipped, the name up to
// the first "=", the value up to the comma.
typedef void (*skgfqenvfn)(void* arg, const char* name, size_t namelen, const char* value,
                           size_t valuelen);
void skgfqparmsplit(const char* text, skgfqenvfn fn, void* arg);

// Writes the hint that tells where the interface traces, once per context,
// after an interface call failed.
void skgfqhint(skgfqctx* ctx);

// Makes handler the interface's handler of sig: an existing registration
// with the core signal services is removed, and a handler that is a
// function (not SSLSIG_DFL or SSLSIG_IGN) is registered. 0, or -1 with the
// core services' refusal in err (21110 for a signal outside 1 to 31).
int32_t skgfqsetsig(slerc* err, skgfqctx* ctx, int32_t sig, sslsigfn handler);

#endif  // MORVEX_KERNEL_SEQDEV_INTERNAL_H
