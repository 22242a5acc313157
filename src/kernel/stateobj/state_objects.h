// State objects: typed nodes of an ownership tree. Every object has an
// owner and a link in its owner's children list; an object of a container
// type also heads a list of children. What a type is (its name, whether it
// is a container, whether deletes and dumps descend into its children,
// its delete, dump and recover operations) comes from the table of kgssd
// records that the host puts in slot 33 of the service vector, indexed by
// type. A vector without the table knows no container types.
//
// Linking and unlinking write a journal (the per-process area at the
// offset of slot 38 from the record that the first kgsupg_ word points
// to), so that a host sharing objects between processes could finish the
// change of a process that died; without that record nothing is journaled.
#ifndef MORVEX_KERNEL_STATE_OBJECTS_H
#define MORVEX_KERNEL_STATE_OBJECTS_H

#include <stdint.h>

#include "kernel/lists/generic_lists.h"

#ifdef __cplusplus
extern "C" {
#endif

// Object flags.
#define KGSSO_INIT 0x01
#define KGSSO_FLST 0x02
#define KGSSO_CLN 0x04

// Type flags.
#define KGSSD_CONTAINER 0x01
#define KGSSD_DESCEND 0x02

// Internal error code: the owner's type is not a container.
#define KGSS_E_OWNER 1110

typedef struct kgsso {
  uint8_t kgssotyp;              // type: index into the type table
  uint8_t kgssoflg;              // KGSSO_* and other bits of the owner layer
  struct kgsso* kgssoown;        // owner
  kgglk kgssolnk;                // link in the owner's children list
} kgsso;

// A container: the object followed by the head of its children list.
typedef struct kgssp {
  kgsso kgsspobj;
  kgglk kgsspchl;
} kgssp;

// Per-type operations, called with the object.
typedef struct kgssx {
  int (*kgssxdel)(kgsso* obj, void* arg);    // non-zero: the object is gone
  void (*kgssxdmp)(kgsso* obj, int32_t depth);
  void (*kgssxrcv)(kgsso* obj);
} kgssx;

// Generic operations, called with the context first.
typedef struct kgssg {
  int (*kgssgdel)(kgsmp* ctx, kgsso* obj, void* arg);
  void (*kgssgdmp)(kgsmp* ctx, kgsso* obj, int32_t depth);
  void (*kgssgrcv)(kgsmp* ctx, kgsso* obj);
} kgssg;

// One type.
typedef struct kgssd {
  const kgssx* kgssdops;         // per-type operations, or null
  const kgssg* kgssdgop;         // generic operations, used without per-type ones
  const char* kgssdnam;          // name
  uint32_t kgssdflg;             // KGSSD_*
  uint32_t kgssdosz;             // object size
} kgssd;

// Journal of a link change.
typedef struct kgssr {
  kgsso* kgssrobj;               // object being linked or unlinked
  void* kgssrfre;
  kgsso* kgssrsrc;               // owner it leaves
  kgsso* kgssrdst;               // owner it joins
  void* kgssralo;
  uint32_t kgssrtyp;
} kgssr;

// Initialises obj as an object of the type and links it first under the
// owner (a container); a null owner makes a root object.
void kgssad(kgsmp* ctx, uint8_t type, kgsso* obj, kgsso* owner);
// Unlinks the object from its owner.
void kgssrm(kgsmp* ctx, kgsso* obj);
// Deletes the object's children; 1 when none is left.
int kgssdh(kgsmp* ctx, kgsso* obj, void* arg);
// Dumps the object's children at depth + 1.
void kgssdi(kgsmp* ctx, kgsso* obj, int32_t depth);
// Writes the dump lines of one object, indented by 2 x depth blanks.
void kgssdc(kgsmp* ctx, kgsso* obj, int32_t depth);
// Deletes one object as kgssdh deletes a child: the children of an "INIT"
// object of a descending type first (it stays when some remain), then its
// type's delete operation. Non-zero when the object is gone.
int kgssdo(kgsmp* ctx, kgsso* obj, void* arg);
// The generic context of the type operation running on this thread.
// Per-type operations are called with the object alone; this is how one
// reaches the services. Meaningful only inside such an operation.
kgsmp* kgsscx(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_STATE_OBJECTS_H
