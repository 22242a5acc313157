// The object environment: one block of memory, taken from the client's
// allocator, that holds all the object runtime's state for one environment
// handle: the header vtuenv, a private generic context with its shared and
// user parts, the top heaps, the user process and shared records, and the
// top shared heap's LRU block. Start-up (kouoini, kouogini) lays it out and
// sets up every object-layer part in a fixed order; kouotrm ends it.
#ifndef MORVEX_OBJECTS_ENVIRONMENT_OBJECT_ENVIRONMENT_H
#define MORVEX_OBJECTS_ENVIRONMENT_OBJECT_ENVIRONMENT_H

#include <stddef.h>
#include <stdint.h>

#include "core/params/param_manager.h"
#include "objects/kernel_services/object_kernel_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of kouogini.
enum {
  KOUO_OK = 0,
  KOUO_ERROR = 1,      // an error was recorded
  KOUO_NOSLOT = 2,     // a client service function is missing
  KOUO_NOPLACE = 3,    // no place for the environment pointer (kouotrm: no environment)
  KOUO_PARAMS = 4,     // the parameter text does not parse
  KOUO_NOMEM = 5,      // the allocator returned nothing
};

// Internal error of the set-up: parameters, language and user name.
#define KOUO_E_SETUP 19000

// The default shared heap size, which also sizes the object cache.
#define koudfltshs 65536

// Longest user name the session's name fields hold.
#define KOUO_NAMEMAX 30

// The message facility of the object layer.
#define KOUO_MSGLOW 21500
#define KOUO_MSGHIGH 21503
#define KOUO_MSGCACHE 1024

// The environment's parameters.
extern const lrmpd kouopt[7];
extern const lrmbeh koubeh;

// The block: the header first; the rest in the order the environment
// lays it out.
typedef struct kouenv {
  vtuenv hdr_kouenv;
  kgsmp ctx_kouenv;
  kgsms sga_kouenv;
  kgsmu uga_kouenv;
  kogmhp pgah_kouenv;            // top process heap
  kogmhp sgah_kouenv;            // top shared heap
  kogmhp ugah_kouenv;            // top user heap
  kogupg upg_kouenv;
  kogusg usg_kouenv;
  kghlu lru_kouenv;              // LRU and statistics of the top shared heap
  lxglo* glo_kouenv;             // the language context whose data the environment holds
  uint32_t zero_kouenv;          // the context's dump flag
} kouenv;

typedef void* (*kouoalcfn)(void* cctx, size_t size);
typedef void (*kouofrefn)(void* cctx, void* memory);

// Slot 0 of the kernel operation vector: builds the client service
// functions and the parameter context, then sets up. Returns 0 or the
// number of the error set-up reported (with its text in errbuf), or
// kouogini's bare result.
int32_t kouoini(vtuenv** place, int32_t threaded, void* ignored1, void* ignored2, void* cctx, kouoalcfn alloc,
                kouofrefn free, void* errhp, char* errbuf, uint32_t* errlen);
int32_t kouogini(const koosf* sf, void* cctx, vtuenv** place, int32_t threaded, int32_t* errnum, void* errhp,
                 char* errbuf, uint32_t* errlen, const char* params, size_t paramlen, lrmctx* lrm);
// Slot 1: ends the environment; 0, 3 for none, or the number of the error
// raised while ending (the environment then stays).
int32_t kouotrm(vtuenv* env, void* errhp, char* errbuf, uint32_t* errlen);
// Frees the block, then the client service functions.
void kouofre(vtuenv* env);

// Default client service functions.
void* kouodalc(void* ignored, size_t size);
void kouodfre(void* ignored, void* memory);
void kouodout(void* ignored, const char* text, size_t len);
void kouodfls(void* ignored);
void kouomhndlr(void* ignored, const char* text);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_ENVIRONMENT_OBJECT_ENVIRONMENT_H
