// The attribute iterator over an object's pickle description; see
// instances_by_type.h. The outcome of each step goes to the caller's error
// place: a caller walking attributes checks one place rather than setting
// up an error frame per attribute. Errors of the value layers it calls
// (memory, a bad collection) still raise through the kernel error area,
// so nothing here holds an object with a destructor.
#include "objects/instances/instances_by_type.h"

#include "objects/datamgr/local_format.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/datatypes/datatypes.h"
#include "objects/pickler/pickler_glue.h"

namespace {

int32_t outcome(int32_t* err, int32_t code) {
  if (err != nullptr) *err = code;
  return code;
}

kopectx* pickler_of(kgsmp* ctx) { return kopugp(ctx)->ctx_kopug; }

// Moves the cursor to the next leaf attribute at or after it, counting the
// null positions of the embedded objects it enters; false at the end of
// the root group.
bool settle(koioit* it) {
  for (;;) {
    const uint8_t* at = it->cur_koioit;
    uint16_t len = 0;
    uint8_t upt = 0;
    const uint8_t* seg = nullptr;
    const uint8_t op = koptinext(it->tds_koioit, &at, &len, &upt, &seg);
    if (op == KOPT_OP_ENDADT) return false;
    if (op == KOPT_OP_STARTEMBADT) {
      ++it->npos_koioit;
      it->cur_koioit = at;
      continue;
    }
    if (op == KOPT_OP_ENDEMBADT) {
      it->cur_koioit = at;
      continue;
    }
    return true;
  }
}

void* value_address(koioit* it) {
  void* addr = nullptr;
  kopedgp(pickler_of(it->ctx_koioit), it->tds_koioit, it->fdo_koioit, it->lds_koioit, it->inst_koioit,
          it->pos_koioit, &addr);
  return addr;
}

// Whether a locator's kind fits an attribute of the given opcode.
bool takes_locator(uint8_t op, const kollloc* loc) {
  const uint8_t f = reinterpret_cast<const uint8_t*>(loc)[4];
  const bool file = (f & KOLL_F1_BFILE) != 0;
  switch (op) {
    case KOPM_OTS_BFILE:
      return file;
    case KOPM_OTS_CLOB:
      return !file && (f & (KOLL_F1_CLOB | KOLL_F1_NCLOB)) != 0;
    case KOPM_OTS_BLOB:
      return !file && (f & KOLL_F1_BLOB) != 0;
    default:  // a LOB attribute of either kind
      return !file && (f & (KOLL_F1_CLOB | KOLL_F1_NCLOB | KOLL_F1_BLOB)) != 0;
  }
}

}  // namespace

extern "C" {

int32_t koioiin(kgsmp* ctx, uint32_t envword, int32_t* err, uint8_t con, uint16_t dur, const koptds* tds,
                const koptds* ntds, const kopfdo* fdo, const koplds* lds, const koplds* nlds, void* inst,
                void* nulls, koioit* it) {
  if (ctx == nullptr || it == nullptr || inst == nullptr || tds == nullptr) return outcome(err, KOI_I_ARGS);
  *it = koioit{};
  // A collection type's description has a root group too; only an
  // object's attributes can be walked.
  if (tds[KOPT_ROOT_AT] != KOPT_OP_STARTADT || koptgudsc(tds) == KOPT_KIND_COLLECTION) {
    return outcome(err, KOI_I_NOTOBJECT);
  }
  it->ctx_koioit = ctx;
  it->env_koioit = envword;
  it->con_koioit = con;
  it->dur_koioit = dur;
  it->tds_koioit = tds;
  it->ntds_koioit = ntds;
  it->fdo_koioit = fdo != nullptr ? fdo : kodpgof(ctx);
  it->lds_koioit = lds;
  it->nlds_koioit = nlds;
  it->inst_koioit = inst;
  it->null_koioit = nulls;
  // Past the root's STARTADT; the top object holds null position 1.
  koptiinit(tds, &it->cur_koioit);
  uint16_t len = 0;
  uint8_t upt = 0;
  const uint8_t* seg = nullptr;
  koptinext(tds, &it->cur_koioit, &len, &upt, &seg);
  it->npos_koioit = 1;
  if (settle(it)) {
    it->pos_koioit = 1;
    ++it->npos_koioit;
  }
  return outcome(err, 0);
}

int32_t koioinx(koioit* it, int32_t* err) {
  if (it == nullptr || it->ctx_koioit == nullptr) return outcome(err, KOI_I_ARGS);
  if (it->pos_koioit == 0) return outcome(err, KOI_I_ITEREND);
  uint16_t len = 0;
  uint8_t upt = 0;
  const uint8_t* seg = nullptr;
  koptinext(it->tds_koioit, &it->cur_koioit, &len, &upt, &seg);
  if (!settle(it)) {
    it->pos_koioit = 0;
    return outcome(err, KOI_I_ITEREND);
  }
  ++it->pos_koioit;
  ++it->npos_koioit;
  return outcome(err, 0);
}

int32_t koioigt(koioit* it, int32_t* err, void** value, int16_t** ind, uint32_t* kind, uint32_t* tc,
                uint32_t* prec, uint32_t* word) {
  if (value != nullptr) *value = nullptr;
  if (ind != nullptr) *ind = nullptr;
  if (kind != nullptr) *kind = 0;
  if (tc != nullptr) *tc = 0;
  if (prec != nullptr) *prec = 0;
  if (word != nullptr) *word = 0;
  if (it == nullptr || it->ctx_koioit == nullptr) return outcome(err, KOI_I_ARGS);
  if (it->pos_koioit == 0) return outcome(err, KOI_I_ITEREND);
  const uint8_t* at = it->cur_koioit;
  uint16_t len = 0;
  uint8_t upt = 0;
  const uint8_t* seg = nullptr;
  const uint8_t op = koptinext(it->tds_koioit, &at, &len, &upt, &seg);
  if (value != nullptr) *value = value_address(it);
  if (ind != nullptr && it->null_koioit != nullptr && it->ntds_koioit != nullptr) {
    void* a = nullptr;
    kopedgp(pickler_of(it->ctx_koioit), it->ntds_koioit, it->fdo_koioit, it->nlds_koioit, it->null_koioit,
            it->npos_koioit, &a);
    *ind = static_cast<int16_t*>(a);
  }
  if (kind != nullptr) *kind = op;
  if (tc != nullptr) *tc = op == KOPM_OTS_UPT ? upt : 0;
  if (prec != nullptr) *prec = len;
  if (word != nullptr) *word = it->npos_koioit;
  return outcome(err, 0);
}

int32_t koioist(koioit* it, int32_t* err, uint32_t len, const void* value) {
  if (it == nullptr || it->ctx_koioit == nullptr || value == nullptr) return outcome(err, KOI_I_ARGS);
  if (it->pos_koioit == 0) return outcome(err, KOI_I_ITEREND);
  kgsmp* ctx = it->ctx_koioit;
  const uint8_t* at = it->cur_koioit;
  uint16_t declared = 0;
  uint8_t upt = 0;
  const uint8_t* seg = nullptr;
  const uint8_t op = koptinext(it->tds_koioit, &at, &declared, &upt, &seg);
  void* addr = value_address(it);
  if (addr == nullptr) return outcome(err, KOI_I_ARGS);
  const uint16_t dur = it->dur_koioit;
  switch (op) {
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2:
      kolvass(ctx, static_cast<const kolvstr*>(value), dur, static_cast<kolvstr**>(addr));
      return outcome(err, 0);
    case KOPM_OTS_REF: {
      auto** slot = static_cast<korfc**>(addr);
      *slot = kolrcpy(ctx, static_cast<const korfc*>(value), *slot);
      return outcome(err, 0);
    }
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE: {
      const auto* loc = static_cast<const kollloc*>(value);
      if (!takes_locator(op, loc)) return outcome(err, KOI_E_NOTLOB);
      kollasg(ctx, loc, dur, static_cast<kollloc**>(addr));
      return outcome(err, 0);
    }
    case KOPM_OTS_RAW:
      kolwabr(ctx, static_cast<const uint8_t*>(value), len, dur, static_cast<kolraw**>(addr));
      return outcome(err, 0);
    case KOPM_OTS_UPT:
      if (upt == KOPT_UPT_COLLECTION) {
        auto** slot = static_cast<kolcol**>(addr);
        if (*slot == nullptr) {
          kolctx k = {};
          k.gp_kolctx = ctx;
          k.duration_kolctx = dur;
          k.con_kolctx = it->con_koioit;
          void* made = nullptr;
          if (kolcpcon(&k, seg, &made) != 0) return outcome(err, KOI_E_NOOP);
          *slot = static_cast<kolcol*>(made);
        }
        kolcasg(ctx, static_cast<kolcol*>(const_cast<void*>(value)), *slot);
        return outcome(err, 0);
      }
      return outcome(err, KOI_E_NOOP);
    default:
      // Held elsewhere (a varray or a pointer): copying the caller's
      // pointer in would share memory the object frees as its own.
      if (kopfipt(op, it->fdo_koioit) != 0) return outcome(err, KOI_E_NOOP);
      kopedsa(pickler_of(ctx), it->tds_koioit, it->fdo_koioit, it->lds_koioit, it->inst_koioit, it->pos_koioit,
              value);
      return outcome(err, 0);
  }
}

}  // extern "C"
