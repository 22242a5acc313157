// The object kernel operation vector: the one table of 26 functions
// through which the call layers start, end and drive an object
// environment. The handle interface fills its static instance with
// kouoios when an environment in object mode is made and keeps a pointer
// to it in the environment handle and the connection context; the
// two-task layer uses it to build, pickle, unpickle and receive objects.
// Every entry takes the object environment, or a context made by it,
// first; entries report errors as numbers, never by unwinding.
//
// Also here: the stream iteration over a plain image that the two-task
// layer moves in pieces, and the records both sides read.
#ifndef MORVEX_OBJECTS_ENVIRONMENT_KERNEL_VECTOR_H
#define MORVEX_OBJECTS_ENVIRONMENT_KERNEL_VECTOR_H

#include <stdint.h>

#include "objects/environment/object_environment.h"
#include "objects/images/image_streams.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results.
#define KOKO_NOENV 3             // slots 2 to 11 without an environment
#define KOKO_EMPTYPIECE (-2)     // kokobld: the object is already cached
#define KOKO_E_FRAME 17099       // internal: the entry's frame is no longer on top
#define KOKO_E_NOTTYPE 21710     // kokogtv: not a cached type descriptor
#define KOSI_E_EMPTY 20001       // a plain image of length 0
#define KOSI_E_STREAM 20002      // its stream refused a piece
#define KOSI_E_UNKNOWN 20003     // neither iteration mode is set

// The two-task layer's record of one arriving or departing object: the
// fields read here.
#define KOKOID_TOP 0x01          // the top object of the transfer
typedef struct kokoid {
  const korfp* kokoidtyp;        // the type REF body
  const korfp* kokoidref;        // the object's REF bytes
  const uint8_t* kokoidsnp;      // the snapshot
  uint32_t kokoidlen;            // the image length
  uint8_t kokoidflg;             // KOKOID_*
} kokoid;

// An object-transfer context (kokoacx to kokofcx).
#define KOKOPC_TOPMARKED 0x01    // the first object is the top object
#define KOKOPC_KEPT 0x02         // a first object is kept
typedef struct kokopc {
  kgsmp* kokopcctx;              // the generic context
  uint8_t kokopccon;             // the connection index
  uint32_t kokopcoff;            // the running image offset
  void* kokopcfst;               // the first object made
  void* kokopccur;               // the current image holder
  uint8_t kokopcflg;             // KOKOPC_*
} kokopc;

// The vector: slots in this order.
typedef struct kooosc {
  int32_t (*kouoini)(vtuenv** place, int32_t threaded, void* ignored1, void* ignored2, void* cctx,
                     kouoalcfn alloc, kouofrefn free, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kouotrm)(vtuenv* env, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokorsc)(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokousc)(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokocmt)(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokorlb)(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokofls)(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokorfs)(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokoscz)(vtuenv* env, uint32_t optimal, uint32_t percent, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokogcz)(vtuenv* env, uint32_t* optimal, uint32_t* percent, uint32_t* current, void* errhp,
                     char* errbuf, uint32_t* errlen);
  int32_t (*kokospm)(vtuenv* env, uint32_t pinopt, uint16_t alloc, uint16_t pin, void* errhp, char* errbuf,
                     uint32_t* errlen);
  int32_t (*kokogpm)(vtuenv* env, uint32_t* pinopt, uint16_t* alloc, uint16_t* pin, void* errhp, char* errbuf,
                     uint32_t* errlen);
  int32_t (*kokobld)(kokopc* tc, const kokoid* desc, uint8_t** piece, uint32_t* len);
  int32_t (*kokognx)(kokopc* tc, const kokoid* desc, uint8_t** piece, uint32_t* len);
  int32_t (*kokoeld)(kokopc* tc, const kokoid* desc);
  int32_t (*kokoacx)(vtuenv* env, void* svc, kokopc** place);
  int32_t (*kokofcx)(kokopc* tc);
  void* (*kokotim)(kokopc* tc);
  void (*kokouim)(kokopc* tc);
  int32_t (*kokopkl)(vtuenv* env, void* svc, void* instance, void* nulls, void* tdo, void* ignored1,
                     void* ignored2, koxsihdl** image, uint32_t* len, void* ignored3, void* errhp, char* errbuf,
                     uint32_t* errlen);
  int32_t (*kokoupkl)(vtuenv* env, void* svc, koxsihdl* image, const kopfdo* fdo, void* tdo, uint16_t dur,
                      void** instance, void** nulls, uint8_t flag, void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokocrf)(vtuenv* env, void* svc, const korfp* ref, korfc** place, uint16_t dur);
  korfp* (*kokogpr)(korfc* rec);
  int32_t (*kokogtv)(vtuenv* env, void* tdo, const uint8_t** oid, uint16_t* oidlen, uint16_t* version,
                     void* errhp, char* errbuf, uint32_t* errlen);
  int32_t (*kokogcf)(vtuenv* env, const kopfdo** place);
  uint32_t (*kokogerr)(vtuenv* env, char* errbuf, uint32_t errlen);
} kooosc;
static_assert(sizeof(kooosc) == 26 * sizeof(void*), "26 slots");

// Zero-fills the vector and sets its 26 slots.
void kouoios(kooosc* vector);

// The stream iteration over a plain image.
#define KOSI_BUFFER 1024
#define KOSI_BUFFERED 0x01       // pieces are copied into the iterator's buffer
#define KOSI_DIRECT 0x02         // pieces are pointers into the stream
typedef struct kosiit {
  uint32_t kosiitoff;            // the running offset
  koxsihdl* kosiithdl;           // the image's stream handle
  uint32_t kosiitlen;            // the image length
  uint8_t kosiitmod;             // KOSI_*
  uint8_t kosiitbuf[KOSI_BUFFER];
  kgsmp* kosiitctx;              // the generic context
} kosiit;
typedef struct kosicbk {
  int32_t (*kosibegin)(kosiit* it, const kokoid* desc, uint8_t** piece, uint32_t* len);
  int32_t (*kosignext)(kosiit* it, const kokoid* desc, uint8_t** piece, uint32_t* len);
  int32_t (*kosiend)(uint32_t* place);
} kosicbk;
extern const kosicbk kosicbks;
int32_t kosibegin(kosiit* it, const kokoid* desc, uint8_t** piece, uint32_t* len);
int32_t kosignext(kosiit* it, const kokoid* desc, uint8_t** piece, uint32_t* len);
int32_t kosiend(uint32_t* place);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_ENVIRONMENT_KERNEL_VECTOR_H
