// Completing missing values after a parse (static defaults, value routines
// and computed parameters, with their dependencies first) and the getters.
#include <cstring>

#include "core/params/param_internal.h"

namespace {

// The allocation context handed to value routines: values they return are
// released by the store, so they come from the context's top heap.
struct lrmpsvactx {
  lrmpctx *p;
  uint32_t flags;
};

// Passed to value and compute routines as their allocator, with an lrmpsvactx as the opaque first
// argument. A value has to come from here because lrmpsvp releases a refused one with lrmpfree,
// which returns blocks to the same heap.
extern "C" void *lrmpsva(void *actx, size_t size) {
  auto *a = static_cast<lrmpsvactx *>(actx);
  return lrmpalloc(a->p, size, "lrmpsv.c", 73);
}

// A cell of the chain of descriptors being completed.
struct lrmpchain {
  // Compared by address in the cycle check, so every cell must point into the same table.
  const lrmpd *pd;
  lrmpchain *next;
};

// True only when the lookup succeeds and the record holds at least one occurrence. The status goes
// back separately so that lrmpsvp can tell a missing value from a failed lookup.
bool lrmhasval(lrmctx *ctx, const char *name, int32_t *status) {
  lrmprec *rec = nullptr;
  *status = lrmphse(ctx, name, &rec);
  return *status == 0 && rec != nullptr && rec->first_lrmprec != nullptr;
}

}  // namespace

// Completes one parameter in two stages: a value routine or static default first, then the compute
// routine once its dependencies are complete. It calls itself for each dependency, passing the
// chain of descriptors still in progress. A parameter with no source for a value stays without
// one, and the result is still 0.
extern "C" int32_t lrmpsvp(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table, const lrmpd *pd,
                           void *chainp) {
  lrmpctx *p = ctx->pcxp_lrmctx;
  auto *chain = static_cast<lrmpchain *>(chainp);
  int32_t st = 0;
  const bool derived = (pd->flag_lrmpd & LRMPD_DERIVED) != 0;
  bool has = lrmhasval(ctx, pd->name_lrmpd, &st);
  if (has && !derived) return 0;
  // Status 3 counts as an absent value, like 0; any other status ends the completion.
  if (!has && st != 0 && st != 3) return st;
  // If A needs B and B needs A, the second visit to A finds A's cell behind B's and stops the
  // recursion. A parameter that already has a value and is not derived has returned before this
  // test, so it breaks a loop.
  for (lrmpchain *c = chain; c != nullptr; c = c->next)
    if (c->pd == pd) return LRMERR_CYCLE;
  // From here on, errors travel in rc to the single exit, which releases the cell.
  auto *cell = static_cast<lrmpchain *>(lrmpalloc(p, sizeof(lrmpchain), "lrmpsv.c", 136));
  if (cell == nullptr) return LRMERR_NOMEM;
  *cell = lrmpchain{pd, chain};
  lrmpsvactx actx{p, 0};
  int32_t rc = 0;
  if (!has) {
    void *value = nullptr;
    uint8_t origin = LRMO_DEFAULT;
    // The value routine takes precedence: with this flag set, a static default is never looked at.
    if ((pd->flag_lrmpd & LRMPD_GETVAL) != 0) {
      if (pd->getval_lrmpd == nullptr) {
        rc = LRMERR_NOGETVAL;
      } else {
        size_t len = 0;
        // A zero return with a null value is a failure too. Clearing value keeps the storing step
        // below from seeing a leftover pointer.
        if (pd->getval_lrmpd(pd->gvcx_lrmpd, pd->name_lrmpd, &value, &len, lrmpsva, &actx) != 0 ||
            value == nullptr) {
          lrmpert(ctx, LRMERR_GETVAL, pd->name_lrmpd, std::strlen(pd->name_lrmpd));
          rc = LRMERR_GETVAL;
          value = nullptr;
        }
        origin = LRMO_GETVAL;
      }
    } else if (pd->depcomp_lrmpd == nullptr || derived) {
      // A parameter that has a compute routine and is not derived skips its static default,
      // because a stored default would make the second stage pass over the computation. A derived
      // one takes the default first and is computed anyway.
      switch (pd->type_lrmpd) {
        case LRMT_STRING:
        case LRMT_FILE:
          if (pd->strdflt_lrmpd != nullptr) {
            // The default is copied because the store releases the values it holds, and the
            // descriptor's own text must not be freed.
            value = lrmpstrdup(p, pd->strdflt_lrmpd, std::strlen(pd->strdflt_lrmpd), "lrmpsv.c", 190);
            if (value == nullptr) rc = LRMERR_NOMEM;
          }
          break;
        case LRMT_BOOL:
        case LRMT_INT:
          // Defaults are given by pointer, so a default of 0 or false differs from having none,
          // which is a null pointer.
          if (const void *d = pd->type_lrmpd == LRMT_BOOL
                                  ? static_cast<const void *>(pd->booldflt_lrmpd)
                                  : static_cast<const void *>(pd->intdflt_lrmpd);
              d != nullptr) {
            // These sizes match what the getters read back: one byte in lrmgbv, four in lrmgiv.
            const size_t n = pd->type_lrmpd == LRMT_BOOL ? 1 : 4;
            value = lrmpalloc(p, n, "lrmpsv.c", 210);
            if (value == nullptr) rc = LRMERR_NOMEM; else std::memcpy(value, d, n);
          }
          break;
        default:
          rc = LRMERR_TYPE;
      }
    }
    // The store owns the value once lrmppin returns 0; after any other result it is still ours and
    // is freed here.
    if (rc == 0 && value != nullptr &&
        lrmppin(ctx, nullptr, origin, nullptr, 0, value, pd, beh, 0) != 0) {
      lrmpfree(p, value);
      rc = 1;
    }
  }
  if (rc == 0) {
    // Looked up again because the first stage may just have stored a value, which makes computing
    // unnecessary unless the parameter is derived.
    has = lrmhasval(ctx, pd->name_lrmpd, &st);
    if ((!has || derived) && pd->depcomp_lrmpd != nullptr) {
      // The list holds indexes into the table and ends at a negative one: {2, 5, -1} completes
      // table[2], then table[5]. A null list means no dependencies.
      for (const int32_t *d = pd->deppars_lrmpd; d != nullptr && *d >= 0 && rc == 0; d++)
        rc = lrmpsvp(ctx, beh, table, &table[*d], cell);
      if (rc == 0) {
        void *value = nullptr;
        size_t len = 0;
        // Runs after the dependencies so that it can read their values through ctx. Returning 0
        // with a null value stores nothing and is no error.
        rc = pd->depcomp_lrmpd(ctx, &value, &len, pd->dccx_lrmpd, lrmpsva, &actx);
        if (rc == 0 && value != nullptr &&
            lrmppin(ctx, nullptr, LRMO_COMPUTED, nullptr, 0, value, pd, beh, 0) != 0) {
          lrmpfree(p, value);
          rc = 1;
        }
      }
    }
  }
  lrmpfree(p, cell);
  return rc;
}

// Walks the table up to the entry with a null name and stops at the first failure, leaving values
// completed so far in place. A parameter already completed as a dependency returns at once, unless
// it is derived; then it is computed again.
extern "C" int32_t lrmsmv(lrmctx *ctx, const lrmbeh *beh, const lrmpd *table) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || beh == nullptr || table == nullptr)
    return LRMERR_NULLARG;
  for (const lrmpd *pd = table; pd->name_lrmpd != nullptr; pd++) {
    const int32_t rc = lrmpsvp(ctx, beh, table, pd, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// The occurrence a getter reads, with the qualifier copied out; 0 or the
// status.
static int32_t lrmpget(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen,
                       const char *name, uint32_t index, lrmpocc **out) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || name == nullptr) return LRMERR_NULLARG;
  int32_t st = 0;
  lrmpocc *o = lrmpgvo(ctx, qual, name, index, &st);
  if (o == nullptr) return st;
  if (qbuf != nullptr) {
    // The qualifier asked for wins over the one stored with the occurrence; with neither, the
    // buffer gets an empty string.
    const char *q = qual != nullptr ? qual : o->qual_lrmpocc != nullptr ? o->qual_lrmpocc : "";
    const size_t n = std::strlen(q);
    // The NUL needs room too: a 7-character qualifier takes a buffer of 8.
    if (n + 1 > qbuflen) return LRMERR_NOROOM;
    std::memcpy(qbuf, q, n + 1);
  }
  *out = o;
  return 0;
}

// The type is checked after the lookup, so qbuf may already be filled when LRMERR_TYPE comes back;
// out is written only on success.
extern "C" int32_t lrmgiv(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen,
                          const char *name, uint32_t index, int32_t *out) {
  lrmpocc *o = nullptr;
  if (out == nullptr) return LRMERR_NULLARG;
  const int32_t rc = lrmpget(ctx, qual, qbuf, qbuflen, name, index, &o);
  if (rc != 0) return rc;
  if (o->type_lrmpocc != LRMT_INT) return LRMERR_TYPE;
  std::memcpy(out, o->value_lrmpocc, sizeof *out);
  return 0;
}

extern "C" int32_t lrmgbv(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen,
                          const char *name, uint32_t index, uint8_t *out) {
  lrmpocc *o = nullptr;
  if (out == nullptr) return LRMERR_NULLARG;
  const int32_t rc = lrmpget(ctx, qual, qbuf, qbuflen, name, index, &o);
  if (rc != 0) return rc;
  if (o->type_lrmpocc != LRMT_BOOL) return LRMERR_TYPE;
  *out = *static_cast<const uint8_t *>(o->value_lrmpocc);
  return 0;
}

extern "C" int32_t lrmgsv(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen,
                          const char *name, uint32_t index, char *out, size_t outlen) {
  lrmpocc *o = nullptr;
  if (out == nullptr) return LRMERR_NULLARG;
  const int32_t rc = lrmpget(ctx, qual, qbuf, qbuflen, name, index, &o);
  if (rc != 0) return rc;
  if (o->type_lrmpocc != LRMT_STRING && o->type_lrmpocc != LRMT_FILE) return LRMERR_TYPE;
  const auto *text = static_cast<const char *>(o->value_lrmpocc);
  const size_t n = std::strlen(text);
  if (n + 1 > outlen) return LRMERR_NOROOM;
  std::memcpy(out, text, n + 1);
  return 0;
}

// Hands out the stored text itself, not a copy: the caller must not free it and may use it only
// while the occurrence exists. lrmgsv is the copying form.
extern "C" int32_t lrmgsp(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen,
                          const char *name, uint32_t index, const char **out, size_t *outlen) {
  lrmpocc *o = nullptr;
  if (out == nullptr || outlen == nullptr) return LRMERR_NULLARG;
  const int32_t rc = lrmpget(ctx, qual, qbuf, qbuflen, name, index, &o);
  if (rc != 0) return rc;
  if (o->type_lrmpocc != LRMT_STRING && o->type_lrmpocc != LRMT_FILE) return LRMERR_TYPE;
  *out = static_cast<const char *>(o->value_lrmpocc);
  *outlen = std::strlen(*out);
  return 0;
}

extern "C" int32_t lrmgps(lrmctx *ctx, const char *qual, char *qbuf, size_t qbuflen,
                          const char *name, uint32_t index, int32_t *origin, char *out,
                          size_t outlen) {
  lrmpocc *o = nullptr;
  if (origin == nullptr) return LRMERR_NULLARG;
  const int32_t rc = lrmpget(ctx, qual, qbuf, qbuflen, name, index, &o);
  if (rc != 0) return rc;
  *origin = o->origin_lrmpocc;
  // A null out asks for the origin alone. For any other origin the buffer is left untouched, and
  // origin is already set even when LRMERR_NOROOM follows.
  if (o->origin_lrmpocc == LRMO_FILE && out != nullptr) {
    const char *f = o->file_lrmpocc != nullptr ? o->file_lrmpocc : "";
    const size_t n = std::strlen(f);
    if (n + 1 > outlen) return LRMERR_NOROOM;
    std::memcpy(out, f, n + 1);
  }
  return 0;
}
