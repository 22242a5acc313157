// State objects: linking under an owner, unlinking, deleting and dumping
// children through the operations of their types.
#include "kernel/stateobj/state_objects.h"

namespace {

// The context of the type operation in progress on this thread. An
// operation that raises leaves it set; the next operation sets it again.
thread_local kgsmp* current_ctx = nullptr;

// The type record of a type, or null without a type table.
const kgssd* type_of(kgsmp* ctx, uint8_t type) {
  // The type indexes the table directly, so it must be one that the host's table covers.
  const kgssd* table = static_cast<const kgssd*>(kgsfslot(ctx, KGSF_SOTYPES)->kgsfvptr);
  return table != nullptr ? &table[type] : nullptr;
}

bool has_flag(kgsmp* ctx, const kgsso* obj, uint32_t flag) {
  const kgssd* d = type_of(ctx, obj->kgssotyp);
  return d != nullptr && (d->kgssdflg & flag) != 0;
}

// Valid for container types alone: a kgssp starts with its kgsso and the list head follows it.
// Other objects have no head there, so test KGSSD_CONTAINER first.
kgglk* children(kgsso* obj) { return &reinterpret_cast<kgssp*>(obj)->kgsspchl; }

kgsso* object_of(kgglk* l) {
  // Steps back from the link to the object around it: with 8-byte pointers the link sits at offset
  // 16, so a link at 0x1010 belongs to the object at 0x1000. A list head must not be passed.
  return reinterpret_cast<kgsso*>(reinterpret_cast<char*>(l) - offsetof(kgsso, kgssolnk));
}

// The journal, or null when the host keeps none.
kgssr* journal(kgsmp* ctx) {
  char* base = static_cast<char*>(ctx->kgsupg[0]);
  if (base == nullptr) return nullptr;
  return reinterpret_cast<kgssr*>(base + kgsfslot(ctx, KGSF_SOSVC)->kgsfvnum);
}

int call_delete(kgsmp* ctx, kgsso* obj, void* arg) {
  const kgssd* d = type_of(ctx, obj->kgssotyp);
  if (d == nullptr) return 0;
  if (d->kgssdops != nullptr && d->kgssdops->kgssxdel != nullptr) {
    // Saved and restored because operations nest: one that deletes a child through kgssdo gets its
    // own context from kgsscx again afterwards.
    kgsmp* const saved = current_ctx;
    current_ctx = ctx;
    const int gone = d->kgssdops->kgssxdel(obj, arg);
    current_ctx = saved;
    return gone;
  }
  // Also reached when per-type operations exist but lack a delete; call_dump has no such fallback.
  // Without any delete operation the answer is 0, so the object counts as still there.
  if (d->kgssdgop != nullptr && d->kgssdgop->kgssgdel != nullptr) return d->kgssdgop->kgssgdel(ctx, obj, arg);
  return 0;
}

void call_dump(kgsmp* ctx, kgsso* obj, int32_t depth) {
  const kgssd* d = type_of(ctx, obj->kgssotyp);
  if (d == nullptr) return;
  if (d->kgssdops != nullptr) {
    if (d->kgssdops->kgssxdmp != nullptr) {
      kgsmp* const saved = current_ctx;
      current_ctx = ctx;
      d->kgssdops->kgssxdmp(obj, depth);
      current_ctx = saved;
    }
  } else if (d->kgssdgop != nullptr && d->kgssdgop->kgssgdmp != nullptr) {
    d->kgssdgop->kgssgdmp(ctx, obj, depth);
  }
}

}  // namespace

extern "C" void kgssad(kgsmp* ctx, uint8_t type, kgsso* obj, kgsso* owner) {
  if (owner != nullptr && !has_flag(ctx, owner, KGSSD_CONTAINER)) {
    kgesicu(ctx, ctx->kgefac, KGSS_E_OWNER, 1, KGENUM(owner));
  }
  obj->kgssotyp = type;
  // With the flags at 0, kgssdh and kgssdi pass over the object's children until KGSSO_INIT is
  // set.
  obj->kgssoflg = 0;
  obj->kgssoown = nullptr;
  kgglkini(&obj->kgssolnk);
  if (has_flag(ctx, obj, KGSSD_CONTAINER)) kgglkini(children(obj));
  if (owner == nullptr) return;
  kgssr* j = journal(ctx);
  if (j != nullptr) {
    j->kgssrobj = obj;
    j->kgssrdst = owner;
  }
  // The successor's back link is stored last: an interrupted insertion
  // leaves exactly what the list check repairs.
  kgglk* head = children(owner);
  kgglk* l = &obj->kgssolnk;
  // With owner head H and first child A, the new link N gets next A and previous H, then H points
  // to N and A back to N. The newest child therefore comes first. In an empty list, A is H itself.
  l->kgglknxt = head->kgglknxt;
  l->kgglkprv = head;
  head->kgglknxt = l;
  l->kgglknxt->kgglkprv = l;
  obj->kgssoown = owner;
  if (j != nullptr) {
    j->kgssrobj = nullptr;
    j->kgssrdst = nullptr;
  }
}

extern "C" void kgssrm(kgsmp* ctx, kgsso* obj) {
  kgssr* j = journal(ctx);
  if (j != nullptr) {
    j->kgssrobj = obj;
    // Read before the owner is cleared below, or the journal would not name the list being
    // changed.
    j->kgssrsrc = obj->kgssoown;
  }
  obj->kgssoown = nullptr;
  kgglk* l = &obj->kgssolnk;
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
  if (j != nullptr) {
    j->kgssrobj = nullptr;
    j->kgssrsrc = nullptr;
  }
}

extern "C" int kgssdh(kgsmp* ctx, kgsso* obj, void* arg) {
  if ((obj->kgssoflg & KGSSO_INIT) == 0 || !has_flag(ctx, obj, KGSSD_CONTAINER)) return 1;
  int all = 1;
  kgglk* head = children(obj);
  for (kgglk* l = head->kgglknxt; l != head;) {
    // Fetched before the delete, which may free the child and its link. A child that stays does
    // not stop the walk: if the second of three refuses, the third is still tried and the answer
    // is 0.
    kgglk* next = l->kgglknxt;
    if (kgssdo(ctx, object_of(l), arg) == 0) all = 0;
    l = next;
  }
  return all;
}

extern "C" int kgssdo(kgsmp* ctx, kgsso* obj, void* arg) {
  if (has_flag(ctx, obj, KGSSD_DESCEND) && (obj->kgssoflg & KGSSO_INIT) != 0 && kgssdh(ctx, obj, arg) == 0) {
    return 0;
  }
  // Neither this function nor kgssdh calls kgssrm, so unlinking the object falls to its type's
  // delete operation.
  return call_delete(ctx, obj, arg);
}

extern "C" kgsmp* kgsscx(void) { return current_ctx; }

extern "C" void kgssdi(kgsmp* ctx, kgsso* obj, int32_t depth) {
  if (depth < 0 || !has_flag(ctx, obj, KGSSD_CONTAINER) || (obj->kgssoflg & KGSSO_INIT) == 0) return;
  kgglk* head = children(obj);
  // The next link is read after the child's dump, so a dump operation must leave the child linked.
  for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
    kgsso* child = object_of(l);
    call_dump(ctx, child, depth + 1);
    if (has_flag(ctx, child, KGSSD_DESCEND)) kgssdi(ctx, child, depth + 1);
  }
}

extern "C" void kgssdc(kgsmp* ctx, kgsso* obj, int32_t depth) {
  const int indent = depth < 0 ? 0 : 2 * depth;
  const kgsfwrffn out = kgsfslot(ctx, KGSF_WRF)->kgsfvwrf;
  const unsigned flg = obj->kgssoflg;
  out(ctx, "%*s----------------------------------------\n", indent, "");
  // The last field holds the bits without a name: flags 0x15 print as INIT/-/CLN/0x10.
  out(ctx, "%*sSO: %lx, type: %d, owner: %lx, flag: %s/%s/%s/0x%02x\n", indent, "",
      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)), static_cast<int>(obj->kgssotyp),
      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj->kgssoown)),
      (flg & KGSSO_INIT) != 0 ? "INIT" : "-", (flg & KGSSO_FLST) != 0 ? "FLST" : "-",
      (flg & KGSSO_CLN) != 0 ? "CLN" : "-", flg & ~static_cast<unsigned>(KGSSO_INIT | KGSSO_FLST | KGSSO_CLN));
}
