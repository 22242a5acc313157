// Allocating and releasing descriptors. A descriptor lives in the
// environment's heap (a parameter descriptor in its statement's or describe
// handle's), cleared at allocation, with its inline buffers directly behind
// the record and the caller's extra memory behind those. A LOB or file
// locator descriptor hands out the locator behind its two-word header.
#include <string.h>

#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "objects/datatypes/datatypes.h"

namespace {

// Serves descriptors by type number, with one table giving each type's block size and heap labels.
// kpugdesc checks the parent, takes a single block from the owning heap and stamps it with its
// parent and, for most types, its own type number. kpufdesc reads those stamps back to find the
// heap and to refuse a pointer of another type, then wipes them before the block goes. Two types
// leave this path: a result set descriptor is really a statement handle and is passed on to the
// handle functions, and a parameter descriptor is stamped and released outside the common steps.
constexpr size_t round8(size_t n) { return KPU_ROUND_EXTRA(n); }

struct kpudrow {
  size_t size;            // record and inline buffers
  const char *alloc_com;
  const char *free_com;
};

// Rows stand in the order of the type numbers, because row() indexes by distance from
// KPU_DTYPE_FIRST. Each size has to cover every inline buffer that set_up points into. The result
// set row has size 0, since its memory is sized by the handle table instead.
const kpudrow kpudtab[KPU_DTYPE_LAST - KPU_DTYPE_FIRST + 1] = {
    {sizeof(kpdLDsc) + KPU_LOB_AREA, "alloc lob locator", "free lob locator"},
    {sizeof(kpdSnp), "alloc snapshot descriptor", "free snapshot descriptor"},
    {0, "alloc result set descriptor", "free result set descriptor"},
    {sizeof(kpdPrm), "alloc parameter descriptor", "free parameter descriptor"},
    {sizeof(kpdRdd), "alloc rowid descriptor", "free rowid descriptor"},
    {sizeof(kpdCod) + KPU_TYPREF_SIZE, "alloc complex object descriptor", "free complex object descriptor"},
    {sizeof(kpdLDsc) + KPU_FILE_AREA, "alloc file locator", "free file locator"},
    {sizeof(kpdEnqOpt), "alloc enqueue options desciptor", "free enqueue options descriptor"},
    {sizeof(kpdDeqOpt) + KPU_AQ_NAME_SIZE + KPU_AQ_CORR_SIZE, "alloc dequeue options descriptor",
     "free dequeue options descriptor"},
    {sizeof(kpdMsgProp) + KPU_AQ_CORR_SIZE + KPU_AQ_EXCQ_SIZE, "alloc message properties descriptor",
     "free message properties descriptor"},
    {sizeof(kpdAgent) + KPU_AQ_NAME_SIZE + KPU_AQ_ADDR_SIZE, "alloc aq agent descriptor",
     "free aq agent descriptor"},
};

// Does no range check of its own: a type below KPU_DTYPE_FIRST would wrap the unsigned index, so
// callers test the type first.
const kpudrow &row(uint32_t type) { return kpudtab[type - KPU_DTYPE_FIRST]; }

kpdGH *env_handle(kpdEnv *env) { return &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM; }

// Initialises a descriptor of the environment: p is the cleared record.
void *set_up(char *p, uint32_t type, kpdEnv *env) {
  // Result set and parameter descriptors are dealt with in kpugdesc before this point. The parent
  // stored in each case is what kpufdesc later uses to reach the heap.
  switch (type) {
    case KPU_DTYPE_LOB:
    case KPU_DTYPE_FILE: {
      auto *hdr = reinterpret_cast<kpdLDsc *>(p);
      hdr->chkword_kpdLDsc = 0;
      hdr->Parent_kpdLDsc = env;
      // The caller's pointer is not the start of the heap block but one header further on, so
      // kpufdesc has to step back by the same header before releasing it.
      auto *loc = reinterpret_cast<uint8_t *>(hdr + 1);
      if (type == KPU_DTYPE_LOB) {
        kollssz(loc, KOLL_LOB_SIZE);
      } else {
        kollssz(loc, KOLL_FILE_SIZE);
        // The flag is added with an OR after kollssz has run, so that whatever else that byte
        // holds is kept.
        loc[KPU_LOC_FLAGBYTE] |= KPU_LOC_INIT;
      }
      return loc;
    }
    case KPU_DTYPE_SNAP: {
      auto *d = reinterpret_cast<kpdSnp *>(p);
      d->MyType_kpdSnp = KPU_DTYPE_SNAP;
      d->Parent_kpdSnp = env;
      return d;
    }
    case KPU_DTYPE_ROWID: {
      auto *d = reinterpret_cast<kpdRdd *>(p);
      d->MyType_kpdRdd = KPU_DTYPE_ROWID;
      d->Parent_kpdRdd = env;
      return d;
    }
    case KPU_DTYPE_COMPLEXOBJCOMP: {
      auto *d = reinterpret_cast<kpdCod *>(p);
      // This type gets no type stamp, so its parent pointer is the one thing that kpufdesc can
      // check and later wipe.
      d->Parent_kpdCod = env;
      d->typref_kpdCod = reinterpret_cast<uint8_t *>(p + sizeof(kpdCod));
      return d;
    }
    case KPU_DTYPE_AQENQ_OPTIONS: {
      auto *d = reinterpret_cast<kpdEnqOpt *>(p);
      d->Parent_kpdEnqOpt = env;
      d->MyType_kpdEnqOpt = KPU_DTYPE_AQENQ_OPTIONS;
      d->Visibility_kpdEnqOpt = 2;
      return d;
    }
    case KPU_DTYPE_AQDEQ_OPTIONS: {
      auto *d = reinterpret_cast<kpdDeqOpt *>(p);
      d->Parent_kpdDeqOpt = env;
      d->MyType_kpdDeqOpt = KPU_DTYPE_AQDEQ_OPTIONS;
      d->Consumer_kpdDeqOpt = p + sizeof(kpdDeqOpt);
      // The correlation buffer starts where the consumer buffer ends. The offsets here and the sum
      // in the table row must change together, or the last buffer runs past the block.
      d->Correlation_kpdDeqOpt = p + sizeof(kpdDeqOpt) + KPU_AQ_NAME_SIZE;
      // These four defaults are not zero, so the cleared record alone would not supply them.
      d->DeqMode_kpdDeqOpt = 3;
      d->Navigation_kpdDeqOpt = 3;
      d->Visibility_kpdDeqOpt = 2;
      d->Wait_kpdDeqOpt = -1;
      return d;
    }
    case KPU_DTYPE_AQMSG_PROPERTIES: {
      auto *d = reinterpret_cast<kpdMsgProp *>(p);
      d->Parent_kpdMsgProp = env;
      d->MyType_kpdMsgProp = KPU_DTYPE_AQMSG_PROPERTIES;
      d->Expiration_kpdMsgProp = -1;
      d->Correlation_kpdMsgProp = p + sizeof(kpdMsgProp);
      // Here the correlation buffer comes first and the exception queue name second, both inside
      // the descriptor's own block, so neither is released separately.
      d->ExceptionQ_kpdMsgProp = p + sizeof(kpdMsgProp) + KPU_AQ_CORR_SIZE;
      return d;
    }
    case KPU_DTYPE_AQAGENT: {
      auto *d = reinterpret_cast<kpdAgent *>(p);
      d->Parent_kpdAgent = env;
      d->MyType_kpdAgent = KPU_DTYPE_AQAGENT;
      d->Name_kpdAgent = p + sizeof(kpdAgent);
      d->Address_kpdAgent = p + sizeof(kpdAgent) + KPU_AQ_NAME_SIZE;
      return d;
    }
    default:
      return p;
  }
}

// The statement or describe handle a parameter descriptor hangs under, or
// null.
kpdGH *param_parent(kpdGH *parent) {
  // kpuhvld answers 0 for null, so a parameter descriptor whose parent was wiped can be passed
  // through here without a separate test.
  if (kpuhvld(parent, KPU_HTYPE_STMT) || kpuhvld(parent, KPU_HTYPE_DESCRIBE)) return parent;
  return nullptr;
}

}  // namespace

// Gives the distance from the start of the block to the caller's extra memory, which is also the
// block's size when there is none. For a locator it counts from the header, not from the pointer
// handed out. The answer is 0 for an unknown type and for a result set.
extern "C" size_t kpudxoff(uint32_t type) {
  if (type < KPU_DTYPE_FIRST || type > KPU_DTYPE_LAST || type == KPU_DTYPE_RSET) return 0;
  return round8(row(type).size);
}

extern "C" int32_t kpugdesc(kpdGH *parent, void **descpp, uint32_t type, size_t xtramem_sz,
                            void **usrmempp) {
  if (descpp == nullptr) return KPU_INVALID_HANDLE;
  // Extra memory is asked for with a size and a place to put its address, both or neither: size 16
  // with a null usrmempp fails, and so does size 0 with a non-null one. Nothing is recorded, as
  // the parent has not been verified yet.
  if (parent == nullptr || (xtramem_sz != 0) != (usrmempp != nullptr)) return KPU_ERROR;
  if (type == KPU_DTYPE_RSET) {
    return kpughndl(parent, reinterpret_cast<kpdGH **>(descpp), KPU_HTYPE_STMT, xtramem_sz, usrmempp);
  }
  kpdGH *heap_owner;
  kpdEnv *env;
  if (type == KPU_DTYPE_PARAM) {
    // The block comes from the statement's or describe handle's heap, while errors still go to the
    // environment, which is found through the owner's header.
    heap_owner = param_parent(parent);
    if (heap_owner == nullptr) return KPU_ERROR;
    env = heap_owner->Env_kpdGH;
    if (!kpuhvld(env, KPU_HTYPE_ENV)) return KPU_INVALID_HANDLE;
  } else {
    if (!kpuhvld(parent, KPU_HTYPE_ENV) || type < KPU_DTYPE_FIRST || type > KPU_DTYPE_LAST) {
      return KPU_INVALID_HANDLE;
    }
    env = reinterpret_cast<kpdEnv *>(parent);
    heap_owner = parent;
  }
  // Keeps the sum below from wrapping. A size of SIZE_MAX, rounded up and added to the record,
  // would come out small, and the caller would be given far less memory than it asked for.
  if (xtramem_sz > SIZE_MAX / 2) {
    kpuenverr(env, KPU_E_NOMEM);
    return KPU_ERROR;
  }
  const size_t off = kpudxoff(type);
  auto *p = static_cast<char *>(kpuhhalo(heap_owner, off + round8(xtramem_sz), row(type).alloc_com));
  if (p == nullptr) {
    kpuenverr(env, KPU_E_NOMEM);
    return KPU_ERROR;
  }
  if (usrmempp != nullptr) *usrmempp = p + off;
  if (type == KPU_DTYPE_PARAM) {
    auto *prm = reinterpret_cast<kpdPrm *>(p);
    prm->Parent_kpdPrm = heap_owner;
    // param_parent let through only statements and describe handles, so 2 means a describe handle.
    prm->descType_kpdPrm = heap_owner->Type_kpdGH == KPU_HTYPE_STMT ? 1 : 2;
    *descpp = prm;
    return KPU_SUCCESS;
  }
  *descpp = set_up(p, type, env);
  return KPU_SUCCESS;
}

extern "C" int32_t kpufdesc(void *descp, uint32_t type) {
  if (descp == nullptr || type < KPU_DTYPE_FIRST || type > KPU_DTYPE_LAST) return KPU_INVALID_HANDLE;
  kpdEnv *env = nullptr;
  void *block = descp;
  switch (type) {
    case KPU_DTYPE_LOB:
    case KPU_DTYPE_FILE: {
      // A locator's header word is 0 while it lives: one freed already
      // (its header marked, or reused by the heap) is not a locator.
      auto *hdr = static_cast<kpdLDsc *>(descp) - 1;
      if (hdr->chkword_kpdLDsc != 0) return KPU_INVALID_HANDLE;
      env = hdr->Parent_kpdLDsc;
      // The heap knows the block by its header, so that address is released and not the locator
      // the caller passed.
      block = hdr;
      break;
    }
    case KPU_DTYPE_SNAP: {
      auto *d = static_cast<kpdSnp *>(descp);
      if (d->MyType_kpdSnp != KPU_DTYPE_SNAP) return KPU_INVALID_HANDLE;
      env = d->Parent_kpdSnp;
      break;
    }
    case KPU_DTYPE_ROWID: {
      auto *d = static_cast<kpdRdd *>(descp);
      if (d->MyType_kpdRdd != KPU_DTYPE_ROWID) return KPU_INVALID_HANDLE;
      env = d->Parent_kpdRdd;
      break;
    }
    case KPU_DTYPE_RSET: {
      auto *stm = static_cast<kpdGH *>(descp);
      if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(stm->Env_kpdGH, KPU_HTYPE_ENV)) return KPU_INVALID_HANDLE;
      return kpufhndl(stm, KPU_HTYPE_STMT);
    }
    case KPU_DTYPE_PARAM: {
      auto *d = static_cast<kpdPrm *>(descp);
      // The heap to release into is the parent's, so a missing or dead parent ends the call with
      // KPU_ERROR rather than KPU_INVALID_HANDLE.
      kpdGH *owner = param_parent(d->Parent_kpdPrm);
      if (owner == nullptr) return KPU_ERROR;
      // Freed twice, it names no parent the second time.
      d->Parent_kpdPrm = nullptr;
      kpuhhfre(owner, d, row(type).free_com);
      return KPU_SUCCESS;
    }
    case KPU_DTYPE_COMPLEXOBJCOMP:
      env = static_cast<kpdCod *>(descp)->Parent_kpdCod;
      break;
    case KPU_DTYPE_AQENQ_OPTIONS: {
      auto *d = static_cast<kpdEnqOpt *>(descp);
      if (d->MyType_kpdEnqOpt != type) return KPU_INVALID_HANDLE;
      env = d->Parent_kpdEnqOpt;
      break;
    }
    case KPU_DTYPE_AQDEQ_OPTIONS: {
      auto *d = static_cast<kpdDeqOpt *>(descp);
      if (d->MyType_kpdDeqOpt != type) return KPU_INVALID_HANDLE;
      env = d->Parent_kpdDeqOpt;
      break;
    }
    case KPU_DTYPE_AQMSG_PROPERTIES: {
      auto *d = static_cast<kpdMsgProp *>(descp);
      if (d->MyType_kpdMsgProp != type) return KPU_INVALID_HANDLE;
      env = d->Parent_kpdMsgProp;
      break;
    }
    case KPU_DTYPE_AQAGENT: {
      auto *d = static_cast<kpdAgent *>(descp);
      if (d->MyType_kpdAgent != type) return KPU_INVALID_HANDLE;
      env = d->Parent_kpdAgent;
      break;
    }
    default:
      return KPU_INVALID_HANDLE;
  }
  // Tested for all the types that reach this point. For a complex object descriptor it is also the
  // check against a second release, because its wiped parent is null and fails here.
  if (!kpuhvld(env, KPU_HTYPE_ENV)) return KPU_INVALID_HANDLE;
  kpdGH *envh = env_handle(env);
  // What marks a descriptor as living is undone before its memory goes, so
  // that freeing it again answers -2 instead of handing the heap a block
  // twice.
  if (type == KPU_DTYPE_LOB || type == KPU_DTYPE_FILE) {
    auto *hdr = static_cast<kpdLDsc *>(block);
    hdr->chkword_kpdLDsc = KPU_LDSC_FREED;
    hdr->Parent_kpdLDsc = nullptr;
  } else if (type == KPU_DTYPE_COMPLEXOBJCOMP) {
    static_cast<kpdCod *>(descp)->Parent_kpdCod = nullptr;
  } else if (type == KPU_DTYPE_ROWID) {
    auto *d = static_cast<kpdRdd *>(descp);
    // The external rowid text is a block of its own in the environment's heap and has to go while
    // the record still holds its address.
    kpuhhfre(envh, d->extrid_p, "free extrid_p");
    d->extrid_p = nullptr;
    d->MyType_kpdRdd = 0;
  } else if (type == KPU_DTYPE_AQMSG_PROPERTIES) {
    // Releasing message properties releases the agents of the first 32
    // recipient slots. Only agents of this environment are released, and
    // each is marked freed first, so that a slot holding anything else is
    // never handed to this heap.
    auto *d = static_cast<kpdMsgProp *>(descp);
    for (uint32_t i = 0; i < KPU_AQ_FREED_RECIPIENTS; i++) {
      kpdAgent *a = d->Recipients_kpdMsgProp[i];
      if (a == nullptr || a->MyType_kpdAgent != KPU_DTYPE_AQAGENT || a->Parent_kpdAgent != env) continue;
      // Clears later slots that name the same agent. If slots 0 and 3 both hold it, slot 3 is
      // emptied while i is 0, so the agent is released once and its memory is not read again when
      // i reaches 3.
      for (uint32_t j = i + 1; j < KPU_AQ_FREED_RECIPIENTS; j++) {
        if (d->Recipients_kpdMsgProp[j] == a) d->Recipients_kpdMsgProp[j] = nullptr;
      }
      a->MyType_kpdAgent = 0;
      kpuhhfre(envh, a, row(KPU_DTYPE_AQAGENT).free_com);
      d->Recipients_kpdMsgProp[i] = nullptr;
    }
    d->MyType_kpdMsgProp = 0;
  } else if (type == KPU_DTYPE_SNAP) {
    static_cast<kpdSnp *>(descp)->MyType_kpdSnp = 0;
  } else if (type == KPU_DTYPE_AQENQ_OPTIONS) {
    static_cast<kpdEnqOpt *>(descp)->MyType_kpdEnqOpt = 0;
  } else if (type == KPU_DTYPE_AQDEQ_OPTIONS) {
    static_cast<kpdDeqOpt *>(descp)->MyType_kpdDeqOpt = 0;
  } else if (type == KPU_DTYPE_AQAGENT) {
    static_cast<kpdAgent *>(descp)->MyType_kpdAgent = 0;
  }
  // block differs from descp only for the two locator types.
  kpuhhfre(envh, block, row(type).free_com);
  return KPU_SUCCESS;
}
