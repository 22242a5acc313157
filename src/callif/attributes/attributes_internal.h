// Helpers shared by the attribute getters and setters: values in the
// caller's memory (which need not be aligned), the validity of handles and
// descriptors, failures recorded in the error handle.
#ifndef MORVEX_CALLIF_ATTRIBUTES_ATTRIBUTES_INTERNAL_H
#define MORVEX_CALLIF_ATTRIBUTES_ATTRIBUTES_INTERNAL_H

#include <string.h>

#include "callif/attributes/attributes.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"

namespace kpuattr {

// Writes a value of its own width into the caller's memory.
template <typename T>
inline void put(void *valuep, T v) {
  memcpy(valuep, &v, sizeof v);
}

// Reads a value of its own width from the caller's memory.
template <typename T>
inline T take(const void *valuep) {
  T v;
  memcpy(&v, valuep, sizeof v);
  return v;
}

inline void put_size(uint32_t *sizep, size_t n) {
  if (sizep != nullptr) *sizep = static_cast<uint32_t>(n);
}

// Records errnum in the error handle; -1.
inline int32_t fail(kpdErr *errhp, int32_t errnum) {
  kpusebf(errhp, errnum, 0);
  return KPU_ERROR;
}

// The descriptors of the queue calls carry their type in a byte behind the
// parent pointer.
inline bool queue_type_ok(const void *h, uint32_t type) {
  switch (type) {
    case KPU_DTYPE_AQENQ_OPTIONS:
      return static_cast<const kpdEnqOpt *>(h)->MyType_kpdEnqOpt == type;
    case KPU_DTYPE_AQDEQ_OPTIONS:
      return static_cast<const kpdDeqOpt *>(h)->MyType_kpdDeqOpt == type;
    case KPU_DTYPE_AQMSG_PROPERTIES:
      return static_cast<const kpdMsgProp *>(h)->MyType_kpdMsgProp == type;
    case KPU_DTYPE_AQAGENT:
      return static_cast<const kpdAgent *>(h)->MyType_kpdAgent == type;
    default:
      return false;
  }
}

// Whether the handle or descriptor may be looked at for the type: handles
// by check word and type byte, queue descriptors by their type byte, LOB
// locators and components by being non-null.
inline bool valid_for(const void *h, uint32_t type) {
  if (h == nullptr) return false;
  if (type >= KPU_HTYPE_FIRST && type <= KPU_HTYPE_LAST) return kpuhvld(h, type);
  switch (type) {
    case KPU_DTYPE_RSET:
      return kpuhvld(h, KPU_HTYPE_STMT);
    case KPU_DTYPE_SNAP:
      return static_cast<const kpdSnp *>(h)->MyType_kpdSnp == KPU_DTYPE_SNAP;
    case KPU_DTYPE_ROWID:
      return static_cast<const kpdRdd *>(h)->MyType_kpdRdd == KPU_DTYPE_ROWID;
    case KPU_DTYPE_AQENQ_OPTIONS:
    case KPU_DTYPE_AQDEQ_OPTIONS:
    case KPU_DTYPE_AQMSG_PROPERTIES:
    case KPU_DTYPE_AQAGENT:
      return queue_type_ok(h, type);
    default:
      return true;
  }
}

// Copies a text into a descriptor's fixed buffer of room bytes: 24326
// when it does not fit (nothing copied), else 0 with the length stored.
template <typename L>
inline int32_t set_fixed_text(char *buf, size_t room, L *lenp, const void *value, uint32_t length) {
  if (length > room) return KPU_E_TOOLONG;
  if (length > 0) memcpy(buf, value, length);
  *lenp = static_cast<L>(length);
  return 0;
}

// Reads a fixed-buffer text: its pointer and length, null and 0 when empty.
inline void get_fixed_text(void *valuep, uint32_t *sizep, char *buf, uint32_t len) {
  put<char *>(valuep, len != 0 ? buf : nullptr);
  put_size(sizep, len);
}

inline kpdGH *env_handle(kpdEnv *env) { return &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM; }

}  // namespace kpuattr

#endif  // MORVEX_CALLIF_ATTRIBUTES_ATTRIBUTES_INTERNAL_H
