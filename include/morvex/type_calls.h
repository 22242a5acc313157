// The type calls of the object layer for programs of the handle interface:
// reading a type's descriptors (its names and codes, its attributes,
// methods, parameters and collection element) through pinned type,
// element and method descriptors, iterating a type's attributes and
// methods, and the session's table of user version names.
//
// Status calls return 0 on success, -1 with the error in the error handle,
// -2 when a required handle is null; the iterator steps also return 100
// when no element is left. Value calls return the value read, and 0 when a
// handle is missing or the environment holds no object environment.
#ifndef MORVEX_TYPE_CALLS_H
#define MORVEX_TYPE_CALLS_H

#include <stdint.h>

#include "morvex/object_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

// A pinned type descriptor, a pinned attribute descriptor (attribute,
// parameter, method result or collection element) and a pinned method
// descriptor.
typedef struct kottd JQVType;
typedef struct kotad JQVTypeElem;
typedef struct kotmd JQVTypeMethod;
// An iterator over a type's attributes and methods.
typedef struct JQVTypeIter JQVTypeIter;

// The status of an iterator step that found nothing more.
#define JQV_NO_DATA 100

// Parameter modes.
#define JQV_TYPEPARAM_IN 0
#define JQV_TYPEPARAM_OUT 1
#define JQV_TYPEPARAM_INOUT 2
#define JQV_TYPEPARAM_BYREF 3

// Encapsulation.
#define JQV_TYPEENCAP_PRIVATE 0
#define JQV_TYPEENCAP_PUBLIC 1

// Method flags, as the type definition takes them.
#define JQV_TYPEMETHOD_INLINE 1
#define JQV_TYPEMETHOD_CONSTANT 2
#define JQV_TYPEMETHOD_VIRTUAL 4
#define JQV_TYPEMETHOD_CONSTRUCTOR 8
#define JQV_TYPEMETHOD_DESTRUCTOR 16
#define JQV_TYPEMETHOD_OPERATOR 32
#define JQV_TYPEMETHOD_SELFISH 64
#define JQV_TYPEMETHOD_MAP 128
#define JQV_TYPEMETHOD_ORDER 256
#define JQV_TYPEMETHOD_RNDS 512
#define JQV_TYPEMETHOD_WNDS 1024
#define JQV_TYPEMETHOD_RNPS 2048
#define JQV_TYPEMETHOD_WNPS 4096

// Get options of the look-ups: the type's header, or the type with all
// its attribute and method descriptors.
#define JQV_TYPEGET_HEADER 0
#define JQV_TYPEGET_ALL 1

// Look-ups: a type by schema and name (at most 30 bytes each; no schema is
// the connection's current one) or by its REF, one or many at once. The
// handles must be valid handles of their types (-2 otherwise). A name that
// does not resolve ends with 22303 naming the schema and the type; a REF
// that gives no type with 21700. The version arguments are not used.
int32_t JQVTypeByName(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, const char *schema, uint32_t schemalen,
                      const char *name, uint32_t namelen, const char *version, uint32_t versionlen,
                      uint16_t pindur, uint32_t getopt, JQVType **tdo);
int32_t JQVTypeArrayByName(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint32_t count, const char **schemas,
                           const uint32_t *schemalens, const char **names, const uint32_t *namelens,
                           const char **versions, const uint32_t *versionlens, uint16_t pindur, uint32_t getopt,
                           JQVType **tdos);
int32_t JQVTypeByRef(JQVEnv *env, JQVError *err, const JQVRef *ref, uint16_t pindur, uint32_t getopt,
                     JQVType **tdo);
int32_t JQVTypeArrayByRef(JQVEnv *env, JQVError *err, uint32_t count, const JQVRef **refs, uint16_t pindur,
                          uint32_t getopt, JQVType **tdos);

// Iterators.
int32_t JQVTypeIterNew(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeIter **iter);
int32_t JQVTypeIterSet(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeIter *iter);
int32_t JQVTypeIterFree(JQVEnv *env, JQVError *err, JQVTypeIter *iter);
int32_t JQVTypeAttrNext(JQVEnv *env, JQVError *err, JQVTypeIter *iter, JQVTypeElem **ado);
int32_t JQVTypeMethodNext(JQVEnv *env, JQVError *err, JQVTypeIter *iter, JQVTypeMethod **mdo);

// Collections and results.
int32_t JQVTypeCollSize(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *count);
int32_t JQVTypeResult(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, JQVTypeElem **ado);

// The user version table.
int32_t JQVTypeVTInit(JQVEnv *env, JQVError *err);
int32_t JQVTypeVTInsert(JQVEnv *env, JQVError *err, const char *schema, uint32_t schemalen, const char *name,
                        uint32_t namelen, const char *version, uint32_t versionlen);
int32_t JQVTypeVTSelect(JQVEnv *env, JQVError *err, const char *schema, uint32_t schemalen, const char *name,
                        uint32_t namelen, const char **version, uint32_t *versionlen, uint16_t *internal);

// Calls that serialise on the service context of the descriptor's
// connection: attributes, methods and parameters by name or position, an
// element's type, a collection's element.
int32_t JQVTypeAttrByName(JQVEnv *env, JQVError *err, JQVType *tdo, const char *name, uint32_t namelen,
                          JQVTypeElem **ado);
int32_t JQVTypeMethodByName(JQVEnv *env, JQVError *err, JQVType *tdo, const char *name, uint32_t namelen,
                            JQVTypeMethod **mdo);
int32_t JQVTypeParamByPos(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, uint32_t position, JQVTypeElem **ado);
int32_t JQVTypeParamByName(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, const char *name, uint32_t namelen,
                           JQVTypeElem **ado);
int32_t JQVTypeParamPos(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, const char *name, uint32_t namelen,
                        uint32_t *position, JQVTypeElem **ado);
int32_t JQVTypeElemType(JQVEnv *env, JQVError *err, JQVTypeElem *ado, JQVType **tdo);
int32_t JQVTypeElemParameterizedType(JQVEnv *env, JQVError *err, JQVTypeElem *ado, JQVType **tdo);
int32_t JQVTypeMethodMap(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeMethod **mdo);
int32_t JQVTypeMethodOrder(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeMethod **mdo);
int32_t JQVTypeCollElem(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeElem **ado);

// Value calls.
uint32_t JQVTypeAttrs(JQVEnv *env, JQVError *err, JQVType *tdo);
// Value calls that check their arguments as the status calls do: a failure
// goes to the error handle and the value is 0.
const char *JQVTypeMethodName(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, uint32_t *length);
uint32_t JQVTypeMethodOverload(JQVEnv *env, JQVError *err, JQVType *tdo, const char *name, uint32_t namelen);
uint32_t JQVTypeMethods(JQVEnv *env, JQVError *err, JQVType *tdo);
const char *JQVTypeName(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *length);
const char *JQVTypeSchema(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *length);
const char *JQVTypeVersion(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *length);
uint16_t JQVTypeTypeCode(JQVEnv *env, JQVError *err, JQVType *tdo);
uint16_t JQVTypeCollTypeCode(JQVEnv *env, JQVError *err, JQVType *tdo);
const char *JQVTypeElemName(JQVEnv *env, JQVError *err, JQVTypeElem *ado, uint32_t *length);
uint16_t JQVTypeElemTypeCode(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
uint8_t JQVTypeElemNumPrec(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
int8_t JQVTypeElemNumScale(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
uint32_t JQVTypeElemLength(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
uint16_t JQVTypeElemCharSetID(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
uint8_t JQVTypeElemCharSetForm(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
uint32_t JQVTypeElemParamMode(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
const char *JQVTypeElemDefaultValue(JQVEnv *env, JQVError *err, JQVTypeElem *ado, uint32_t *length);
uint32_t JQVTypeElemFlags(JQVEnv *env, JQVError *err, JQVTypeElem *ado);
uint32_t JQVTypeMethodEncap(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo);
uint32_t JQVTypeMethodFlags(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo);
uint32_t JQVTypeMethodParams(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TYPE_CALLS_H
