// Describing object types: the type node of a describe tree and the nodes
// below it (attributes, a collection's element, methods, their arguments
// and results), read from the object cache.
//
// A type node holds only the REF of its type descriptor. Each attribute
// request pins the descriptor it reads (the type's, or an attribute's,
// element's, method's or parameter's) for that request alone; the lists
// below a type are built the first time they are asked for and kept in the
// describe handle's heap, so a later request answers with the same nodes.
#ifndef MORVEX_CALLIF_DESCRIBE_TYPE_DESCRIBE_H
#define MORVEX_CALLIF_DESCRIBE_TYPE_DESCRIBE_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "kernel/context/generic_context.h"
#include "objects/refs/object_refs.h"
#include "twotask/records/record_layouts.h"

// Node kinds below a type.
enum {
  KPCDS_TYPE_ATTR = 12,    // an attribute of an object type
  KPCDS_COLL_ELEM = 13,    // the element of a collection
  KPCDS_METHOD = 14,       // a method
  KPCDS_METHOD_ARG = 15,   // a method's parameter
  KPCDS_METHOD_RES = 16,   // a method's result
};

// Errors of type describe.
enum {
  KPUDS_E_NOTCOLL = 22318,  // a collection attribute of a type that is no collection
};

// The record of a type attribute, collection element, method argument or
// method result node, kept where a type node keeps its type record. Its
// SQL type, precision, scale and size are computed on first use.
typedef struct kpcdsca {
  uint8_t kind_kpcdsca;       // the node kind (12, 13, 15 or 16)
  uint8_t *ref_kpcdsca;       // REF bytes of the attribute, element or parameter descriptor
  uint16_t refl_kpcdsca;      // their length
  uint16_t pos_kpcdsca;       // 1-based position; 0 for an element or a result
  uint16_t sqlt_kpcdsca;      // SQL type code
  uint8_t prec_kpcdsca;       // precision
  int8_t scale_kpcdsca;       // scale
  uint16_t size_kpcdsca;      // size
  uint8_t done_kpcdsca;       // 1 once the four above are computed
} kpcdsca;

// The record of a method node (kind 14).
typedef struct kpcdscm {
  uint8_t *ref_kpcdscm;       // REF bytes of the method descriptor
  uint16_t refl_kpcdscm;      // their length
  uint16_t ovl_kpcdscm;       // overload number among the methods of the same name
  kpcds *args_kpcdscm;        // the argument list once built
} kpcdscm;

// The 32-bit layouts were 44, 24 and 16 bytes with 12-byte headers; these
// records hold pointers, so their sizes follow the pointer width.
static_assert(sizeof(kpcdsca) == 2 * sizeof(void *) + 16, "kpcdsca is {u8, pointer, u16 x3, u8 x2, u16, u8}");
static_assert(sizeof(kpcdscm) == 3 * sizeof(void *), "kpcdscm is {pointer, u16, u16, pointer}");

// The copy of a type root's REF: REFs longer than this are refused.
#define KPUDS_TYPE_REF KORFP_BUFFER

#ifdef __cplusplus
extern "C" {
#endif

// Makes a type root from a REF record (its connection number is con) as
// the describe handle's root: 0, 1019 when the handle's heap is out, or
// 21560 when the REF is missing or longer than the root's 50-byte copy.
int32_t kpudstrf(uint8_t con, const korfc *ref, kpdDsc *dsc);
// Attributes of a type node: 0, -1 (recorded in the error handle) or -2.
int32_t kpudstg(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp);
// Attributes of an attribute, element, argument or result node.
int32_t kpudstag(kpdPrm *prm, uint8_t kind, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp);
// Attributes of a method node.
int32_t kpudstmg(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp);
// Builds the method list of a type node whose descriptor tdo is pinned,
// with each method's overload number and the type's map and order
// methods. Raises through ctx.
void kpudstclm(kgsmp *ctx, kpcds *type, const void *tdo);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_DESCRIBE_TYPE_DESCRIBE_H
