// The handle interface's side of client-side LOB buffering: disabling and
// flushing a locator's buffers, the table of services through which the
// object layer's page logic reaches the handle layer (locator, character
// set, page transfers, memory, the session's pool), the creation of a
// session's pool and its release, and the registration of the table in an
// environment.
#ifndef MORVEX_CALLIF_LOBS_LOB_BUFFER_SERVICES_H
#define MORVEX_CALLIF_LOBS_LOB_BUFFER_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "callif/lobs/lob_calls.h"
#include "objects/datatypes/lob_buffering.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flushing a buffered locator that wrote nothing through its buffers.
#define KPUL_E_NOTHING_WRITTEN 22276

// The flag of kpulflbuf that frees the LOB's buffers once written.
#define KPUL_FLUSH_FREE 1u

// Drops the LOB's buffers unwritten and ends buffering on the locator.
// 0, -1 (error in the error handle), -2.
int32_t kpuldisbuf(kpdSvc *svchp, kpdErr *errhp, kollloc *loc);
// Writes the LOB's changed buffers to the server and frees them
// (KPUL_FLUSH_FREE) or keeps them. 0, -1, -2.
int32_t kpulflbuf(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t flag);

// Registers a service table once in the environment's generic context:
// 0, or 1019 when its record cannot be allocated.
int32_t kpullbspgi(kpdEnv *envhp, const kolbst *table);
// Releases a session's pool: its pages, its buffers, its ring head and its
// state. A session without a pool is left as it is.
void kpullbsust(kpdUsr *usrhp);

// The handle layer's service table: the row "KPUL", then an all-zero row.
extern const kolbst kolbsu[2];

// The services (the context is the kplobbctx of the buffered call).
void kpulsfgl(void *lctx, kollloc **loc);
void kpulsfgx(void *lctx, lxglo **glo, uint16_t *csid, uint8_t *form, uint16_t *width);
int32_t kpulsfrd(void *lctx, kolboff offset, kolblen *amount, uint8_t *buf, kolblen bufsize, uint16_t csid,
                 uint8_t form);
int32_t kpulsfwr(void *lctx, kolboff offset, kolblen *amount, uint8_t *buf, kolblen bufsize, uint16_t csid,
                 uint8_t form);
void kpulsfalo(void *lctx, size_t size, const char *comment, void **out);
void kpulsffre(void *lctx, void *p, const char *comment);
void kpulsfgbp(void *lctx, kolbb **pool);
void kpulsfgfl(void *lctx, kolbb **head);
void kpulsfusi(void *lctx, uint16_t pgsize, uint16_t count, kolbus **state);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_LOBS_LOB_BUFFER_SERVICES_H
