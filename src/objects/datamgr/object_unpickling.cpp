// The data manager's object unpickling; see object_unpickling.h.
#include "objects/datamgr/object_unpickling.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/collections/collection_context.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/object_instances.h"
#include "objects/nulls/null_structures.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/unpickle/unpickling.h"
#include "objects/pickler/walk/instance_walks.h"
#include "objects/types/type_records.h"

namespace {

constexpr uint16_t kTypeCodeObject = 108;
constexpr uint16_t kDefaultDuration = 8;  // without a load request
constexpr uint16_t kLeastRecordDuration = 10;
constexpr uint32_t kRefBody = KORFP_BUFFER;

// Whether the description is a collection type's.
bool is_collection(const koptds* tds) { return tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION; }

void make_ref_record(void* cbctx, void* at) { kodpcrf(cbctx, at); }

// The id of predefined type 1, the type of types: the cache's own.
const uint8_t (&kodtyoid)[KOIDF_SIZE] = koctyoid;

// Whether the type REF names the type of types: its instances are type
// descriptors.
bool names_type_of_types(const korfp* tref) {
  const uint8_t* id = nullptr;
  return tref != nullptr && korfpoid(tref, &id) == sizeof kodtyoid && memcmp(id, kodtyoid, sizeof kodtyoid) == 0;
}

// Whether a TDS a type descriptor holds passes the check. Its bytes are
// an allocation of the object heap (the run's own), whose size bounds
// what the check may read; a TDS of a descriptor from the server is read
// by nothing before this.
bool sound_tds(kgsmp* ctx, const koptds* tds) {
  return tds != nullptr && koptchk(tds, kohlnm(ctx, tds, nullptr, nullptr)) == KOPTCHK_OK;
}

// A type descriptor known by REF gets its described type's layouts
// against the local and the server format in its header, for the writes
// of that type's objects; both TDSs are checked first.
int32_t file_type_layouts(kgsmp* ctx, const kopfdo* local, const kopfdo* server, void* instance) {
  kohoh* oh = kohohof(instance);
  if ((oh->kohohtyp.kohtyflg & KOHTY_BYREF) == 0) return 0;
  const auto* td = static_cast<const kottd*>(instance);
  if (!sound_tds(ctx, td->kottdtds) || !sound_tds(ctx, td->kottdnts)) return KOD_E_PICKLE;
  const uint16_t dur = kohmtof(instance)->kohmtdur;
  auto* pair = static_cast<koplds**>(kohalc(ctx, 2 * sizeof(koplds*), dur, 1, "kodpunp kohlds", nullptr, nullptr));
  const uint32_t size = koplsize(td->kottdtds);
  pair[0] = static_cast<koplds*>(kohalc(ctx, size, dur, 1, "kodpunp lds", nullptr, nullptr));
  pair[1] = static_cast<koplds*>(kohalc(ctx, size, dur, 1, "kodpunp koplds", nullptr, nullptr));
  kopldsinit(td->kottdtds, local, pair[0]);
  kopldsinit(td->kottdtds, server, pair[1]);
  oh->kohohtyp.kohtylds = pair;
  return 0;
}

}  // namespace

extern "C" {

int32_t kodpunpat(kgsmp* ctx, uint8_t index, const korfp* ref, const korfp* tref, kocls* load, const koptds* tds,
                  const koptds* ntds, const koplds* olds, const koplds* slds, const kopmihdl* handler, void* image,
                  uint32_t offset, const kopfdo* server, void** instance, uint32_t* end, void** nulls,
                  uint32_t* nullsize) {
  const bool collection = is_collection(tds);
  const bool null_image = kopi_isnull(handler, image, offset) != 0;
  // A null image has no prefix field: its bytes there are its bitmap.
  const bool prefixed = !null_image && kopipl(handler, image, offset) != 0;
  if (server == nullptr) server = kodpgsf(ctx, index);
  const kopfdo* local = kodpgof(ctx);
  if (*instance == nullptr && !collection) {
    *instance = kociih(ctx, kTypeCodeObject, ref, index, local, tref, tds, ntds, olds, nullptr, 0, ref != nullptr ? 1 : 0,
                       "kod objects", 1, prefixed || null_image ? nulls : nullptr, load);
  }
  if (null_image) {
    if (end != nullptr) *end = 0;
    if (*nulls == nullptr && *instance != nullptr) *nulls = kohohof(*instance)->kohohnul;
    // Nothing to mark without a null-structure description.
    if (*nulls != nullptr && ntds != nullptr) konino(ctx, index, nullptr, ntds, local, *nulls);
    *nullsize = ntds != nullptr ? kopevsiz(kopugp(ctx)->ctx_kopug, ntds, local, nullptr) : 0;
  } else {
    // The run's callbacks allocate in the load's duration over the
    // connection; user-type and collection values inside run over a
    // collection context of their own.
    const uint16_t dur = load != nullptr ? load->koclsadr : kDefaultDuration;
    kopodc mem = {ctx, dur};
    kolctx inner{};
    inner.gp_kolctx = ctx;
    inner.duration_kolctx = dur;
    inner.con_kolctx = index;
    kopefcs v = *kopugp(ctx)->fcs_kopug;
    v.omemctx_kopefcs = &mem;
    v.tdsctx_kopefcs = &mem;
    v.uptsctx_kopefcs = &inner;
    v.uptpctx_kopefcs = &inner;
    v.uptupctx_kopefcs = &inner;
    v.colctx_kopefcs = &inner;
    kopectx* run = kopocpc(ctx);
    uint8_t st = KOPE_ST_OK;
    uint32_t attrno = 0;
    kopeupic(run, image, handler, offset, tds, server, local, slds, olds, &v, instance, 0, &attrno, &st);
    if (st == KOPE_ST_OK && (collection || !prefixed)) {
      *nulls = nullptr;
      *nullsize = 0;
    } else if (st == KOPE_ST_OK) {
      // The run keeps its records in its own context; the null image
      // reads over a fresh one.
      kopodst(ctx, run);
      run = kopocpc(ctx);
      if (*nulls == nullptr) *nulls = kohohof(*instance)->kohohnul;
      *nullsize = kopenupic(run, image, handler, offset + KOPI_PREAMBLE, tds, &v, reinterpret_cast<int16_t**>(nulls),
                            &st);
      if (st == KOPE_ST_OK) kohohof(*instance)->kohohnul = *nulls;
    }
    kopodst(ctx, run);
    if (st == KOPE_ST_V1COLL) return KOD_E_V1COLLECTION;
    if (st == KOPE_ST_CORRUPT || st == KOPE_ST_CHARCNV || st == KOPE_ST_NOTNULL) return KOD_E_PICKLE;
    if (st != KOPE_ST_OK) return st;
    // The image ends after its length word and the bytes it counts; the
    // unpickler's result is the instance's size, not a position.
    if (end != nullptr) *end = offset + 4 + kopis4get(handler != nullptr ? handler : &kopidmhdl, image, offset);
  }
  // A type descriptor is checked before the cache files it.
  if (!null_image && !collection && names_type_of_types(tref)) {
    if (const int32_t rc = file_type_layouts(ctx, local, server, *instance); rc != 0) return rc;
  }
  if (ref != nullptr && !collection) kocioc(ctx, ref, index, nullptr, load, KOCDS_EXS, *instance, nullptr, nullptr);
  if (!null_image && !collection) {
    kodpuc u = {ctx, index, load};
    kopertv(kopugp(ctx)->ctx_kopug, tds, local, olds, *instance, &u, make_ref_record);
  }
  return 0;
}

int32_t kodpunp(kgsmp* ctx, uint8_t index, const korfp* ref, const korfp* tref, kocls* load, const koptds* tds,
                const koptds* ntds, const koplds* olds, const koplds* slds, koxsihdl* image, const kopfdo* server,
                void** instance, uint32_t* end, void** nulls, uint32_t* nullsize) {
  return kodpunpat(ctx, index, ref, tref, load, tds, ntds, olds, slds, &koxspscbk, image, 0, server, instance, end,
                   nulls, nullsize);
}

void kodpcrf(void* uctx, void* place) {
  const auto* u = static_cast<const kodpuc*>(uctx);
  kgsmp* ctx = u->ctx_kodpuc;
  uint16_t dur = u->load_kodpuc != nullptr ? u->load_kodpuc->koclsadr : kLeastRecordDuration;
  if (dur < kLeastRecordDuration) dur = kLeastRecordDuration;
  auto** slot = static_cast<korfc**>(place);
  korfc* rec = *slot;
  if (rec == nullptr) {
    rec = static_cast<korfc*>(kohalc(ctx, sizeof(korfc), dur, 1, "kod korfc", nullptr, nullptr));
    *slot = rec;
  }
  rec->korfchdl = nullptr;
  rec->korfcinc = 0;
  rec->korfccon = u->con_kodpuc;
  rec->korfcflg = 0;
  if (rec->korfcrfp == nullptr) {
    auto* body = static_cast<uint8_t*>(kohalc(ctx, kRefBody, dur, 1, "kod korfp", nullptr, nullptr));
    body[0] = 0;
    body[1] = 2;
    rec->korfcrfp = reinterpret_cast<korfp*>(body);
  }
}

}  // extern "C"
