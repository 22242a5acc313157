// The moving half of the file I/O framework: how submitted transfers become
// requests to the block-file and sequential device layers, how they wait in
// a handle's queue groups until the caller drives them, how completions
// reach the caller's callback, and how the process keeps its database files
// open within a limit.
//
// Queue groups of a handle (each an in-progress and a pending list):
//   0 queued reads (single, split or coalesced)   layer code 4
//   1 queued writes                                layer code 8
//   2 queued vector reads                          layer code 6
//   3 queued vector writes                         layer code 10
//   4..7 the same four, asynchronous               codes 5, 9, 7, 11
//   8 sequential transfers                         the device layer's read or write
#ifndef MORVEX_KERNEL_FILEIO_TRANSFERS_H
#define MORVEX_KERNEL_FILEIO_TRANSFERS_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/fileio/file_framework_internal.h"

// The largest wait count, with which draining waits.
#define KGFF_WAIT_ALL 0xffffffffu

// Internal routines of the transfers and the queues.

// Fills a request and its status block: the status block reports into err
// and elapsed (either may be null) and records the request, the handle, the
// callback and its argument.
void kgffrqfill(kgffhd* hd, skgfrrq* rq, kgffrsb* sb, kgffiov* iov, uint32_t block, void* buf,
                uint32_t len, uint32_t flags, slerc* err, uint32_t* elapsed, kgffcbk cb, void* arg);
// Vector transfers (operations 16 and 17).
void kgffvop(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, uint32_t mode, kgffcbk cb,
             void* arg);
// Sequential transfers (operations 106 and 107).
void kgffqrw(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r, uint32_t mode,
             kgffcbk cb, void* arg);
// Issues one block group's pending list; issues the pending sequential
// transfers again.
void kgffrdisp(kgsmp* ctx, kgffhd* hd, uint32_t group);
void kgffqdisp(kgsmp* ctx, kgffhd* hd);
// Checks one block group's in-progress list; the sequential one; collects
// every finished asynchronous request.
void kgffrcl(kgsmp* ctx, kgffhd* hd, uint32_t group);
void kgffqcl(kgsmp* ctx, kgffhd* hd);
void kgffrca(kgsmp* ctx, kgffhd* hd);
// The two halves of waiting: block requests (1 when the wait was
// interrupted), then sequential transfers.
uint32_t kgffrwat(kgsmp* ctx, kgffhd* hd, uint32_t count);
void kgffqwat(kgsmp* ctx, kgffhd* hd);
// Completes one block request: records back to the pools, the caller's
// callback called once per transfer.
void kgffrpc(kgsmp* ctx, kgffhd* hd, skgfrrq* rq);
// Acts on the status the layer left in an asynchronous request: done or
// failed completes it; rejected records the layer's error, completes it and
// answers true (the caller raises once its pass is settled); in progress
// moves it to busy, anything else (to be retried) to other.
bool kgffrsettle(kgsmp* ctx, kgffhd* hd, skgfrrq* rq, kgglk* busy, kgglk* other);
// The fault-injection hook run before an issued asynchronous request is
// looked at while event 10404 is set.
void kgffdbwrkill(kgsmp* ctx, skgfrrq* rq, uint32_t op);

// Moves every element of from, in order, to the list to (which it
// replaces); from is left empty.
static inline void kgffltake(kgglk* to, kgglk* from) {
  kgglkini(to);
  if (kgfflempty(from)) return;
  to->kgglknxt = from->kgglknxt;
  to->kgglkprv = from->kgglkprv;
  to->kgglknxt->kgglkprv = to;
  to->kgglkprv->kgglknxt = to;
  kgglkini(from);
}

// A block request's layer link serves as its queue link: both are two
// words, next then previous.
static_assert(offsetof(kgglk, kgglknxt) == offsetof(skgfrlnk, skgfrlnknxt) &&
                  offsetof(kgglk, kgglkprv) == offsetof(skgfrlnk, skgfrlnkprv),
              "a request's layer link serves as a queue link");
static inline kgglk* kgffrqlnk(skgfrrq* rq) { return reinterpret_cast<kgglk*>(&rq->skgfrrqlnk); }
static inline skgfrrq* kgfflrq(kgglk* l) { return reinterpret_cast<skgfrrq*>(l); }
// The framework's status block of a request.
static inline kgffrsb* kgffrqsb(const skgfrrq* rq) {
  return static_cast<kgffrsb*>(rq->skgfrrqsb->skgfrsbcaller);
}

#endif  // MORVEX_KERNEL_FILEIO_TRANSFERS_H
