// The frame of the object datatype calls: the handle checks, the object
// environment found through the environment or the error handle, its
// recursive mutex, a kernel error frame around the call's one operation,
// and the error moved into the error handle when the operation fails.
#ifndef MORVEX_CALLIF_OBJECTS_CALL_FRAME_H
#define MORVEX_CALLIF_OBJECTS_CALL_FRAME_H

#include <stdint.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handle_records.h"
#include "callif/handles/handles.h"
#include "kernel/errors/kernel_errors.h"
#include "morvex/object_calls.h"
#include "objects/kernel_services/object_kernel_services.h"

extern "C" {

// Results of the framed calls.
#define KOOF_SUCCESS 0
#define KOOF_ERROR (-1)
#define KOOF_INVALID (-2)

// The argument error: its one argument is the argument's position.
#define KOOF_E_ARGUMENT 21560
// A collection call found no element where one was asked for: an iterator
// without a current element, or the first or last index of an empty table.
#define KOOF_E_NOELEMENT 22166

// A server failure, whose text the object environment keeps.
#define KOOF_E_SERVER 19599
// A call that changes objects in an environment kept to the first
// connection.
#define KOOF_E_UNUSABLE 24350

// Moves the newest error of the kernel error area into the error handle
// (its number and the text of the stacked messages; for 19599 with a text
// kept in the object environment, that text, which is then dropped) and
// clears the area. Nothing pending leaves the handle as it is.
void koocerr(kgsmp *ctx, kpdErr *err);
// Records an error number with its message text, for errors found before
// any kernel error area is at hand.
void koocefi(kpdErr *err, int32_t errnum);

// The object environment of an environment handle, or of the environment
// an error handle belongs to; null when there is none.
vtuenv *koofenv(kpdEnv *env);
vtuenv *koofenve(kpdErr *err);
// Steps 1 and 2 of a call in the environment form (environment and error
// handle) and the error-handle form (env null, found through err): 0 with
// the object environment, -2 for a null handle, -1 with 21301 recorded.
int32_t koofbeg(kpdEnv *env, kpdErr *err, vtuenv **oenv);
int32_t koofbege(kpdErr *err, vtuenv **oenv);
// koofbeg for a call that changes objects: an environment handle kept to
// the first connection (flag 0x4) records 24350 and gives -1.
int32_t koofbegc(kpdEnv *env, kpdErr *err, vtuenv **oenv);
// Takes and gives back the object environment's mutex when it uses one.
void koofacq(vtuenv *oenv);
void koofrel(vtuenv *oenv);
// Raises 21560 with the position when the argument is null.
void koofarg(kgsmp *ctx, int32_t position, const void *arg);
// The service context registered for a connection, or null. The
// connection table is read under the object environment's mutex, which is
// given back before the caller takes the service context's: a call never
// waits for a connection's handles while it holds the object environment.
kpdSvc *koofcnsvc(vtuenv *oenv, uint8_t con);
// The connection a service context works on: the data manager's index of
// it, or 0 when its environment keeps to the first connection (flag 0x4).
uint8_t koofsvccon(kgsmp *ctx, const kpdSvc *svc);

}  // extern "C"

// Runs op(ctx) under the mutex and a kernel error frame: 0, or -1 with the
// error moved into err. The mutex is given back through the error
// handle's environment, or through held when the call names the object
// environment it took the mutex of (the collection calls).
template <typename Op>
int32_t koofrun(vtuenv *oenv, kpdErr *err, Op op, vtuenv *held = nullptr) {
  kgsmp *const ctx = oenv->pga_vtuenv;
  koofacq(oenv);
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    op(ctx);
    kgefrpop(ctx, &fr);
    koofrel(held != nullptr ? held : koofenve(err));
    return KOOF_SUCCESS;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  kgebapop(ctx, &ba);
  koocerr(ctx, err);
  koofrel(held != nullptr ? held : koofenve(err));
  return KOOF_ERROR;
}

// koofrun with the handles of a connection (service context, session,
// transaction, server) taken before the object environment and given back
// after it; mutexes of handles whose environment is not threaded are not
// taken, and a null service context takes none.
template <typename Op>
int32_t koofrunsvc(vtuenv *oenv, kpdErr *err, kpdSvc *svc, Op op) {
  kpusvclck(svc);
  const int32_t rc = koofrun(oenv, err, op, oenv);
  kpusvculk(svc);
  return rc;
}

#endif  // MORVEX_CALLIF_OBJECTS_CALL_FRAME_H
