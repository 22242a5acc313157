// Piece-wise pickling for the two-task layer; see piece_transfer.h.
#include "objects/datamgr/piece_transfer.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/local_format.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_internal.h"

namespace {

// The element and collection callbacks allocate in this duration.
constexpr uint16_t kPickleDuration = 8;

kodppb* buffer_of(void* piece) { return static_cast<kodppb*>(piece); }

// The area the two-task layer gave: the piece state names its vector,
// which is the area's first member.
kodpca* area_of(const kodpps* ps) { return reinterpret_cast<kodpca*>(ps->callbacks_kodpps); }

bool is_collection(const koptds* tds) { return tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION; }

// Where a transfer of `length` bytes at image offset `offset` lands in
// the piece: its start and how many bytes fit before the piece's end.
uint32_t piece_span(uint32_t offset, uint32_t length, uint32_t* at) {
  *at = offset % KODP_PIECE;
  const uint32_t room = KODP_PIECE - *at;
  return length < room ? length : room;
}

int32_t piece_read(void* piece, uint32_t offset, void* dst, uint32_t length, uint32_t* count) {
  const kodppb* pb = buffer_of(piece);
  uint32_t at = 0;
  uint32_t n = piece_span(offset, length, &at);
  if (at >= pb->fill_kodppb) n = 0;
  else if (n > pb->fill_kodppb - at) n = pb->fill_kodppb - at;
  if (n != 0) memcpy(dst, pb->buf_kodppb + at, n);
  *count = n;
  return n == length ? 0 : 1;
}

void piece_clear(void* piece, uint32_t offset, uint32_t length) {
  static const uint8_t zeros[256] = {};
  while (length != 0) {
    const uint32_t step = length < sizeof zeros ? length : static_cast<uint32_t>(sizeof zeros);
    uint32_t moved = 0;
    kodppcbk_write(piece, offset, zeros, step, &moved);
    if (moved == 0) return;
    offset += moved;
    length -= moved;
  }
}

// A move or copy between bytes of written pieces, cut at what the source
// holds and what the target piece has room for.
void piece_copy(void* to, uint32_t toff, void* from, uint32_t foff, uint32_t length) {
  const kodppb* src = buffer_of(from);
  uint32_t fat = 0;
  uint32_t n = piece_span(foff, length, &fat);
  if (fat >= src->fill_kodppb) return;
  if (n > src->fill_kodppb - fat) n = src->fill_kodppb - fat;
  kodppb* dst = buffer_of(to);
  uint32_t tat = 0;
  n = piece_span(toff, n, &tat);
  memmove(dst->buf_kodppb + tat, src->buf_kodppb + fat, n);
  if (tat + n > dst->fill_kodppb) dst->fill_kodppb = tat + n;
}

void piece_move(void* piece, uint32_t to, uint32_t from, uint32_t length) { piece_copy(piece, to, piece, from, length); }

// The prefix length of the image and, for a collection type, its bytes
// into the area.
uint32_t prefix_of(kgsmp* ctx, const koptds* tds, void* instance, const int16_t* nulls, kodpca* a) {
  if (is_collection(tds)) return kolcpfx(ctx, static_cast<const kolcol*>(instance), a->pfx_kodpca);
  if (nulls == nullptr) return 0;
  uint32_t count = 0;
  return kopinisize(tds, &count);
}

// The area's vector: a copy of the environment's, whose first word holds
// `image` and whose element and collection callbacks work over the area's
// collection context, and the prefix writer the type needs: a collection
// type's prefix segment, or the null image written by kodpsegi for the
// piece state `nulls_writer` when there is one.
void fill_area(kgsmp* ctx, uint8_t index, void* image, kodpca* a, bool collection, kodpps* nulls_writer) {
  memset(a, 0, sizeof *a);
  a->vec_kodpca = *kopugp(ctx)->fcs_kopug;
  a->ctx_kodpca.gp_kolctx = ctx;
  a->ctx_kodpca.duration_kolctx = kPickleDuration;
  a->ctx_kodpca.con_kolctx = index;
  kopefcs* v = &a->vec_kodpca;
  v->istrmctx_kopefcs = image;
  v->uptsctx_kopefcs = &a->ctx_kodpca;
  v->uptpctx_kopefcs = &a->ctx_kodpca;
  v->colctx_kopefcs = &a->ctx_kodpca;
  v->psegwctx_kopefcs = nullptr;
  v->psegwrite_kopefcs = nullptr;
  if (collection) {
    a->seg_kodpca.buf_kodpsc = a->pfx_kodpca;
    v->psegwctx_kopefcs = &a->seg_kodpca;
    v->psegwrite_kopefcs = kodpsegw;
  } else if (nulls_writer != nullptr) {
    v->psegwctx_kopefcs = nulls_writer;
    v->psegwrite_kopefcs = kodpsegi;
  }
}

// Ends the run of the area, finished or not.
void end_run(kgsmp* ctx, kodpca* a) {
  if (a->run_kodpca == nullptr) return;
  kopepicdrop(a->run_kodpca, a->slds_kodpca, a->olds_kodpca);
  kopodst(ctx, a->run_kodpca);
  a->run_kodpca = nullptr;
}

// The result of a pickler run that ended: its status; 21525 for one that
// still waits for room, or whose image a value the conversion found too
// long left incomplete.
int32_t outcome(uint8_t st, uint32_t attrno) {
  if (st == KOPE_ST_MORE) return KOD_E_PICKLE;
  if (st != KOPE_ST_OK) return st;
  if (attrno != 0) return KOD_E_PICKLE;
  return 0;
}

// One call of the run: 0 when the image is complete (its length in
// *total), KODP_MORE when the piece is full, else the failure, with the
// run ended.
int32_t run_on(kodpps* ps, uint32_t* total) {
  kodpca* a = area_of(ps);
  kgsmp* ctx = ps->ctx_kodpps;
  uint8_t st = KOPE_ST_OK;
  uint32_t attrno = 0;
  *total = kopepic(a->run_kodpca, a->plen_kodpca, ps->instance_kodpps, ps->tds_kodpps, ps->server_kodpps,
                   kodpgof(ctx), a->slds_kodpca, a->olds_kodpca, &a->vec_kodpca, &ps->image_kodpps,
                   ps->handler_kodpps, 0, 0, &attrno, &st);
  if (ps->error_kodpps != 0) {
    end_run(ctx, a);
    return KOD_E_PICKLE;
  }
  // The run may only wait for a piece to go out.
  if (st == KOPE_ST_MORE && buffer_of(ps->image_kodpps)->fill_kodppb == KODP_PIECE) return KODP_MORE;
  end_run(ctx, a);
  return outcome(st, attrno);
}

// What kodppic made for a whole image, where the handler of an error
// raised inside the pickler finds it.
struct Whole {
  kodpca area;
  koxsihdl* made;                // the image made here, freed on failure
  kopectx* nrun;                 // the null image's pickler context
};

// The whole image into the stream handle `image` through the stream
// handlers: the prefix first (a collection's segment, or the null image
// at byte 10, whose length becomes the prefix length), then the data.
int32_t pickle_whole(kgsmp* ctx, uint8_t index, const koptds* tds, const koplds* olds, const koplds* slds,
                     void* instance, const int16_t* nulls, void* image, Whole* w, uint32_t* total) {
  kodpca* a = &w->area;
  const bool collection = is_collection(tds);
  fill_area(ctx, index, image, a, collection, nullptr);
  a->olds_kodpca = olds;
  a->slds_kodpca = slds;
  uint8_t st = KOPE_ST_OK;
  if (collection) {
    a->plen_kodpca = kolcpfx(ctx, static_cast<const kolcol*>(instance), a->pfx_kodpca);
  } else if (nulls != nullptr) {
    w->nrun = kopocpc(ctx);
    a->plen_kodpca = kopenpic(w->nrun, nulls, tds, &a->vec_kodpca, &image, &koxspscbk, KOPI_PREAMBLE, &st);
    kopodst(ctx, w->nrun);
    w->nrun = nullptr;
    if (st != KOPE_ST_OK) return st;
  }
  a->run_kodpca = kopocpc(ctx);
  uint32_t attrno = 0;
  *total = kopepic(a->run_kodpca, a->plen_kodpca, instance, tds, kodpgsf(ctx, index), kodpgof(ctx), slds, olds,
                   &a->vec_kodpca, &image, &koxspscbk, 0, 0, &attrno, &st);
  end_run(ctx, a);
  return outcome(st, attrno);
}

// kodppic without a piece state: the caller's image or a new one. An
// error raised inside (a stream that fails) ends the run and frees a new
// image before it goes on to the caller.
int32_t whole_image(kgsmp* ctx, uint8_t index, const koptds* tds, const koplds* olds, const koplds* slds,
                    void* instance, const int16_t* nulls, void** image, uint32_t* length) {
  Whole w;
  memset(&w, 0, sizeof w);
  int32_t rc = 0;
  uint32_t total = 0;
  const int32_t raised = kgeframed(ctx, [&] {
    if (*image == nullptr) w.made = kodpaih(ctx);
    rc = pickle_whole(ctx, index, tds, olds, slds, instance, nulls, w.made != nullptr ? w.made : *image, &w, &total);
  });
  if (raised != 0) {
    kgeba ba;
    kgebapsh(ctx, &ba);
    end_run(ctx, &w.area);
    if (w.nrun != nullptr) kopodst(ctx, w.nrun);
    kodpfih(ctx, w.made);
    kgebapop(ctx, &ba);
    kgerse(ctx);
  }
  if (rc != 0) {
    kodpfih(ctx, w.made);
    return rc;
  }
  if (w.made != nullptr) *image = w.made;
  *length = total;
  return 0;
}

}  // namespace

extern "C" {

const kopmihdl kodppchdl = {piece_read, kodppcbk_write, piece_move, piece_clear, piece_copy};

int32_t kodppcbk_write(void* piece, uint32_t offset, const void* bytes, uint32_t length, uint32_t* count) {
  kodppb* pb = buffer_of(piece);
  if (pb->fill_kodppb >= KODP_PIECE) {
    *count = 0;
    return 1;
  }
  uint32_t at = 0;
  const uint32_t n = piece_span(offset, length, &at);
  if (n != 0) memcpy(pb->buf_kodppb + at, bytes, n);
  if (at + n > pb->fill_kodppb) pb->fill_kodppb = at + n;
  *count = n;
  return pb->fill_kodppb == KODP_PIECE ? 1 : 0;
}

int32_t kodppic(kgsmp* ctx, uint8_t index, const koptds* tds, const koplds* olds, const koplds* slds, void* instance,
                const int16_t* nulls, void** image, uint32_t* length, kodpps* ps) {
  if (ps == nullptr) return whole_image(ctx, index, tds, olds, slds, instance, nulls, image, length);
  kodpca* a = area_of(ps);
  const bool collection = is_collection(tds);
  // The null image needs the pickler context the two-task layer makes
  // for it.
  if (!collection && nulls != nullptr && ps->npictx_kodpps == nullptr) return KOD_E_PICKLE;
  // A write the caller left part way ends before the area is used again.
  end_run(ctx, a);
  fill_area(ctx, index, ps->image_kodpps, a, collection, nulls != nullptr ? ps : nullptr);
  a->olds_kodpca = olds;
  a->slds_kodpca = slds;
  a->plen_kodpca = prefix_of(ctx, tds, instance, nulls, a);
  ps->more_kodpps = 0;
  ps->error_kodpps = 0;
  ps->tds_kodpps = tds;
  ps->instance_kodpps = instance;
  ps->nulls_kodpps = nulls;
  ps->server_kodpps = kodpgsf(ctx, index);
  buffer_of(ps->image_kodpps)->fill_kodppb = 0;
  a->run_kodpca = kopocpc(ctx);
  uint32_t total = 0;
  const int32_t rc = run_on(ps, &total);
  if (rc != 0 && rc != KODP_MORE) return rc;
  *image = ps->image_kodpps;
  if (rc == KODP_MORE) {
    ps->more_kodpps = 1;
    *length = KODP_PIECE;
  } else {
    *length = total;
  }
  return 0;
}

int32_t kodgnxtpc(kodpps* ps, const uint32_t* image_length, void** piece, uint32_t* length) {
  kodppb* pb = buffer_of(ps->image_kodpps);
  *piece = pb->buf_kodppb;
  if (ps->first_kodpps != 0) {
    ps->first_kodpps = 0;
    if (ps->more_kodpps != 0) {
      ps->more_kodpps = 0;
      *length = KODP_PIECE;
      return KODP_MORE;
    }
    *length = *image_length;
    return 0;
  }
  // The piece handed out before has gone: the buffer takes the next.
  pb->fill_kodppb = 0;
  *length = 0;
  if (area_of(ps)->run_kodpca == nullptr) return KOD_E_PICKLE;
  uint32_t total = 0;
  const int32_t rc = run_on(ps, &total);
  if (rc == KODP_MORE) {
    *length = KODP_PIECE;
    return KODP_MORE;
  }
  if (rc != 0) return rc;
  // The last piece holds the image's bytes past the last full piece: all
  // 4096 when the image ends exactly at a piece's end.
  *length = total % KODP_PIECE;
  if (*length == 0 && total != 0) *length = KODP_PIECE;
  return 0;
}

void kodppdrop(kodpps* ps) { end_run(ps->ctx_kodpps, area_of(ps)); }

}  // extern "C"
