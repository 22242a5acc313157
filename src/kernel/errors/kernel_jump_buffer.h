// The jump buffer of kernel error frames and the two operations on it.
//
// Every layer that unwinds with a non-local return shares one platform jump
// buffer `slgbuf`; the kernel error area reaches it only through this file,
// so that the area's frames and the other layers' frames stay one type.
//
// The buffer does not save the signal mask: opening a frame is on the path
// of every protected call, and nothing between opening a frame and raising
// to it changes the mask.
#ifndef MORVEX_KERNEL_JUMP_BUFFER_H
#define MORVEX_KERNEL_JUMP_BUFFER_H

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

// Fills the buffer: 0 on the direct return, the value given to slgjmp when
// control comes back through it. A macro, because the set-jump must run in
// the frame that is returned to.
#define slgset(buf) sigsetjmp((buf)->slgbuf_jb, 0)

// Returns to where the buffer was filled, delivering val (0 arrives as 1).
#define slgjmp(buf, val) siglongjmp((buf)->slgbuf_jb, (val))

#endif  // MORVEX_KERNEL_JUMP_BUFFER_H
