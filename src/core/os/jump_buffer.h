// The platform jump buffer of error frames, shared by every layer that
// unwinds with a non-local return: the error manager's protected frames,
// the kernel error area and the network error stack.
//
// The buffer does not save the signal mask: setting a frame is on the path
// of every protected call, and none of the unwinding layers changes the mask
// between setting a frame and raising to it.
//
// slgset must be expanded in the function whose frame is to be returned
// to (it is the platform's set-jump), so it is a macro and never a call.
#ifndef MORVEX_CORE_JUMP_BUFFER_H
#define MORVEX_CORE_JUMP_BUFFER_H

#include <setjmp.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct slgbuf {
  sigjmp_buf slgbuf_jb;  // the signal-mask-free jump buffer
} slgbuf;

#ifdef __cplusplus
}
#endif

// Fills the buffer at the point of return: 0 on the normal entry, the value
// given to slgjmp when control comes back through it (never 0).
#define slgset(buf) sigsetjmp((buf)->slgbuf_jb, 0)

// Transfers control to the point where the buffer was filled, delivering
// val (a val of 0 arrives as 1). The frame that filled it must still be
// active, and no object with a destructor may live between the two.
#define slgjmp(buf, val) siglongjmp((buf)->slgbuf_jb, (val))

#endif  // MORVEX_CORE_JUMP_BUFFER_H
