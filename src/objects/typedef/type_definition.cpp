// The definition session: descriptors made, filled and completed.
#include "objects/typedef/type_definition.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/typedef/tds_walk.h"
#include "objects/typedef/type_compare.h"
#include "objects/typedef/type_verify.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

// Descriptors being defined live in the session and stay pinned for the
// transaction; results and parameters are pinned for the call.
constexpr uint16_t kAlloc = KOHD_SESSION;
// Type, body, attribute and method descriptors use this pin. It lets kotcty, kotaat and kotame
// hand a descriptor to the caller, who goes on filling it in later calls.
constexpr uint16_t kPin = KOHD_TRANSACTION;
constexpr uint16_t kPinPart = KOHD_CALL;

// The session's predefined REFs, in the order kotugri fills them.
enum : uint32_t { kTdType = 0, kTbType = 1, kAdType = 2, kMdType = 3, kRefType = 4 };

// The system tables of a connection, as kodtgei numbers them.
enum : uint32_t { kTdTable = 1, kAdTable = 2, kMdTable = 3, kTbTable = 4 };

// Each system type's instance is its descriptor record on this machine.
// The size is always given: the object heap takes no size from a type
// known only by REF.
constexpr size_t kRecordSize[] = {sizeof(kottd), sizeof(kottb), sizeof(kotad), sizeof(kotmd)};

// The new element of a named collection is the type name, "$" and this.
constexpr char kElementSuffix[] = "$0";

// Codes whose attributes make a type non-scalar.
bool non_scalar_code(uint16_t code) {
  // kotaat sets KOTTD_F_NONSCALAR on the owner for these codes. The list works on the code of the
  // setting alone, so a REF, an embedded object and a string count alike.
  switch (code) {
    case 1: case 9: case KOTTC_PTR: case 95: case 96: case KOTTC_OBJECT: case KOTTC_REF:
    case KOTTC_CLOB: case KOTTC_BLOB: case KOTTC_BFILE: case KOTTC_CFILE:
    case KOTTC_VARRAY: case KOTTC_NTABLE: case 250:
      return true;
    default:
      return false;
  }
}

// Codes whose descriptors refer to a further type (the referenced REF).
bool parameterized_code(uint16_t code) {
  // KOTTC_OBJECT is left out because apply_setting puts its REF in kotadtyp itself. For the codes
  // here kotadtyp names the predefined type and kotadprf the further one.
  return code == KOTTC_REF || code == KOTTC_PTR || code == KOTTC_VARRAY || code == KOTTC_NTABLE ||
         code == KOTTC_PARAMREF;
}

// A context without an environment counts as not being in system mode.
bool system_mode(const kgsmp* ctx) {
  const vtuenv* env = kogenv(ctx);
  return env != nullptr && (env->gblflag_vtuenv & VTUENV_SYSTEM) != 0;
}

// Compares against the connection kotbeg stored, so calls of one session can't mix connections. A
// difference is an internal error, not a user error.
void check_connection(kgsmp* ctx, uint8_t con) {
  if (kotugp(ctx)->kotugcon != con) kgesicu(ctx, ctx->kgefac, KOTD_I_CONNECTION, 1, KGENUM(con));
}

uint8_t connection_of(kgsmp* ctx, const void* instance) { return kocdsci(ctx, instance)->kocdscon->koccncon; }

kottd* td_of(void* tdo) { return static_cast<kottd*>(tdo); }

// The type body of a type descriptor, pinned for change.
kottb* pin_body(kgsmp* ctx, const kottd* td, uint32_t pinopt = KOC_PIN_ANY, uint32_t lock = KOC_LOCK_NONE) {
  return static_cast<kottb*>(kocpin(ctx, td->kottdtb, pinopt, 0, kAlloc, kPin, lock, 0));
}

void* pin_ref(kgsmp* ctx, korfc* ref) { return kocpin(ctx, ref, KOC_PIN_ANY, 0, kAlloc, kPinPart, KOC_LOCK_NONE, 0); }

// A missing array is an empty one, so loops over attributes, methods, results and parameters need
// no null test of their own.
uint32_t count(kgsmp* ctx, korfc** refs) { return refs != nullptr ? kolasiz(ctx, refs) : 0; }

bool same_name(const kolvstr* have, const char* name, uint32_t len) {
  return have != nullptr && have->len_kolvstr == len && memcmp(have->data_kolvstr, name, len) == 0;
}

const kolvstr* name_of(const void* descriptor) {
  // Relies on the kind word being the first 32 bits of both record types. Anything not marked
  // KOTMD_KIND is read as a kotad, so the kind must be stored before a descriptor's name is looked
  // up this way.
  return *static_cast<const uint32_t*>(descriptor) == KOTMD_KIND ? static_cast<const kotmd*>(descriptor)->kotmdnam
                                                                  : static_cast<const kotad*>(descriptor)->kotadnam;
}

// Whether any descriptor an array refers to is named name.
bool named_in(kgsmp* ctx, korfc** refs, const char* name, uint32_t len) {
  bool found = false;
  // Stops at the first match, with that descriptor already unpinned, so at most one pin is held at
  // a time and none on return.
  for (uint32_t i = 0, n = count(ctx, refs); i < n && !found; ++i) {
    void* d = pin_ref(ctx, refs[i]);
    found = same_name(name_of(d), name, len);
    kocunp(ctx, d, 0);
  }
  return found;
}

// The callers have no return after this call and count on the raise to leave them; coming back
// would let the duplicate be added. kotaat and kotame therefore unpin the type body first.
void name_used(kgsmp* ctx, const char* name, uint32_t len) {
  kgesec1(ctx, ctx->kgefac, KOTD_E_NAMEUSED, KGETXT(name, len));
}


// A new descriptor of one of the system types: in its system table unless
// the type is transient, under ref when one is given, with its REF records
// and empty REF arrays (system mode has koionew give them).
void* new_descriptor(kgsmp* ctx, uint8_t con, uint32_t type, uint32_t table, bool transient, uint16_t pin,
                     const char* comment, korfc* ref) {
  // The predefined REFs must have been filled by kotugri, which kotbeg sees to. The type argument
  // also indexes kRecordSize, which has four entries, so kRefType (4) must not be passed.
  kotug* ug = kotugp(ctx);
  uint8_t table_buf[KORFP_BUFFER] = {};
  korfc tab = {};
  const korfc* tabref = nullptr;
  // A transient descriptor gets a null table REF. For others the REF lives in table_buf on this
  // stack frame and serves just for the koionew call.
  if (!transient) {
    kodtgei(ctx, con, table, table_buf);
    tab.korfccon = con;
    tab.korfcrfp = table_buf;
    tabref = &tab;
  }
  korfc* tref = &ug->kotugpre[type].kotugrc;
  void* d = koionew(ctx, con, kodpgof(ctx), tref, nullptr, nullptr, nullptr, nullptr, kRecordSize[type], tabref,
                    kAlloc, pin, comment, 0, ref, nullptr, 0);
  if (!system_mode(ctx)) koioini(ctx, tref, kAlloc, d);
  return d;
}

void set_text(kgsmp* ctx, const char* text, uint32_t len, kolvstr** field) { kolvats(ctx, text, len, kAlloc, field); }

// A REF record for a field that has none yet.
korfc* record_for(kgsmp* ctx, korfc* field) {
  // Keeps a record the field already has, so setting a descriptor twice doesn't replace it. A new
  // one is zeroed because its REF pointer is tested for null elsewhere.
  if (field != nullptr) return field;
  korfc* rec = kolralo(ctx);
  memset(rec, 0, sizeof *rec);
  return rec;
}

// Appends the REF of a cached descriptor to a REF array; the array's new
// address.
korfc** append(kgsmp* ctx, korfc** refs, void* descriptor) {
  kotug* ug = kotugp(ctx);
  if (refs == nullptr) kolaini(ctx, reinterpret_cast<void**>(&refs));
  const uint32_t n = count(ctx, refs);
  // The resize can give the array a new address, so the caller must store the result back in its
  // field. With two REFs present, n is 2, the array is resized to 3 and the new REF goes in
  // out[2].
  auto** out = static_cast<korfc**>(kolarst(ctx, &ug->kotugpre[kRefType].kotugrc, n + 1, refs, sizeof(korfc*)));
  korfc* rec = kolralo(ctx);
  memset(rec, 0, sizeof *rec);
  kocgor(ctx, descriptor, rec, 1);
  out[n] = rec;
  return out;
}

// Fills an attribute descriptor (attribute, element, parameter or result)
// from a type setting; the owner type, when the descriptor belongs to a
// type, learns its flags from it.
void apply_setting(kgsmp* ctx, uint8_t con, kotad* ad, const kotts* ts, kottd* owner) {
  const uint16_t code = ts->kottstc;
  // The further type goes in kotadprf. The REF and PTR flags set here are what kopogvt and kopognv
  // test before they look at the referenced type, so they decide how inline varray elements are
  // described.
  if (parameterized_code(code) && ts->kottsref != nullptr) {
    ad->kotadprf = kolrcpy(ctx, ts->kottsref, ad->kotadprf);
    ad->kotadpvn = ts->kottsvn;
    ad->kotadflg |= KOTAD_F_PARAMETERIZED;
    if ((ts->kottsflg & KOTTS_F_REF) != 0) ad->kotadflg |= KOTAD_F_REF;
    if ((ts->kottsflg & KOTTS_F_PTR) != 0) ad->kotadflg |= KOTAD_F_PTR;
  }
  // Any code but an object gets a REF to the predefined type with that code's OID, at version 1.
  // Length, scale, limit and character set are taken over in this branch alone; an embedded object
  // gets none of them.
  if (code != KOTTC_OBJECT) {
    ad->kotadtyp = record_for(ctx, ad->kotadtyp);
    kotrini(ctx, con, ad->kotadtyp, kottc2oid(code));
    ad->kotadtvn = 1;
    ad->kotadlen = ts->kottslen;
    ad->kotadscl = static_cast<int8_t>(ts->kottsscl);
    ad->kotadlim = ts->kottslim;
    // A form of 0 means the setting gives none, and the flag bits stay as they were. Otherwise it
    // is stored less one: 1 becomes 0, 2 becomes 1. The old bits are cleared first so that two
    // forms can't be merged by the OR.
    if (ts->kottscsf != 0) {
      ad->kotadcsi = ts->kottscsi;
      ad->kotadflg = (ad->kotadflg & ~KOTAD_F_CSFORM) |
                     ((static_cast<uint32_t>(ts->kottscsf - 1) << KOTAD_F_CSFORM_SHIFT) & KOTAD_F_CSFORM);
    }
  } else if (ts->kottsref != nullptr) {
    // The type REF names the embedded type directly, with the version from the setting.
    ad->kotadtyp = kolrcpy(ctx, ts->kottsref, ad->kotadtyp);
    ad->kotadtvn = ts->kottsvn;
  }
  // Results and parameters come with a null owner, because what a method takes or returns doesn't
  // change the flags of the type's own data.
  if (owner == nullptr) return;
  switch (code) {
    case KOTTC_OBJECT: {
      if (ts->kottsref == nullptr) break;
      void* embedded = pin_ref(ctx, ts->kottsref);
      // Flags in the KOTTD_F_INHERITED mask pass from the embedded type to its owner, so a
      // property deeper down can be seen without walking the nesting. The embedded type's flags
      // must be set by this time, as they are read once and not followed afterwards.
      owner->kottdflg |= static_cast<uint16_t>((td_of(embedded)->kottdflg & KOTTD_F_INHERITED) | KOTTD_F_OBJATTR);
      kocunp(ctx, embedded, 0);
      break;
    }
    case KOTTC_NTABLE:
      owner->kottdflg |= KOTTD_F_NTABATTR;
      break;
    case KOTTC_CLOB:
    case KOTTC_BLOB:
      owner->kottdflg |= KOTTD_F_LOBATTR;
      break;
    case KOTTC_BFILE:
    case KOTTC_CFILE:
      owner->kottdflg |= KOTTD_F_FILEATTR;
      break;
    default:
      break;
  }
  // Tests the descriptor's flag set further up, so a parameterized setting marked as REF flags the
  // owner whatever its code.
  if ((ad->kotadflg & KOTAD_F_REF) != 0) owner->kottdflg |= KOTTD_F_REFATTR;
}

// The checks every change of a type starts with: a cached descriptor
// (21710), unlocked unless system mode allows the change.
kottd* changeable(kgsmp* ctx, void* tdo, bool system_may) {
  kocdsci(ctx, tdo);
  kottd* td = td_of(tdo);
  // kotaat and kotadom pass system_may, while kotame, kotapa and kotdty don't. A locked type can
  // thus still gain attributes or an element in system mode, but can't be given methods or
  // parameters or be dropped.
  if ((td->kottdflg & KOTTD_F_LOCKED) != 0 && !(system_may && system_mode(ctx))) {
    kgesec0(ctx, ctx->kgefac, KOTD_E_LOCKED);
  }
  return td;
}

// A type flagged incomplete becomes complete once it has an attribute or
// element.
void completed_by_change(kgsmp* ctx, void* tdo) {
  kottd* td = td_of(tdo);
  // Leaves without marking the descriptor updated when there is nothing to change; otherwise
  // kocupd comes before the flag is altered.
  if ((td->kottdflg & KOTTD_F_INCOMPLETE) == 0) return;
  kocupd(ctx, tdo);
  td->kottdflg &= static_cast<uint16_t>(~KOTTD_F_INCOMPLETE);
}

// The size a TDS image says it has: its 32-bit big-endian length field
// and the field itself, counted wide enough that no length wraps.
uint64_t image_size(const uint8_t* image) {
  // Reads four bytes, so the image must have at least those. Bytes 0, 0, 1, 2 give 256 + 2 + 4 =
  // 262. A field of 0xFFFFFFFF gives 4294967299, where 32-bit arithmetic would wrap to 3 and pass
  // a size check.
  return (uint64_t{image[0]} << 24 | uint64_t{image[1]} << 16 | uint64_t{image[2]} << 8 | image[3]) + 4;
}

// What kotend hands the visit of each entry.
struct Completion {
  // May be null, in which case complete_type finishes the types without telling anyone.
  kotendcb callback;
};

// Generates a TDS into the descriptor's duration: the pickler's TDS
// allocator is pointed at it for the call and restored whatever happens.
const koptds* generate(kgsmp* ctx, void* tdo, bool nulls) {
  kopefcs* v = kopugp(ctx)->fcs_kopug;
  // The saved pointer matters because mem is on this stack frame: leaving the allocator pointed at
  // it would give the next TDS generation a dead address.
  void* const saved = v->tdsctx_kopefcs;
  kopodc mem = {ctx, kAlloc};
  v->tdsctx_kopefcs = &mem;
  const koptds* volatile tds = nullptr;
  // The walks raise internal errors instead of returning. Running them inside a frame brings such
  // an error back as a code, so the allocator context can be put back before kgerse raises it
  // again.
  const int32_t err = kgeframed(ctx, [&] { tds = nulls ? kopognt(ctx, tdo) : kopogtd(ctx, tdo); });
  v->tdsctx_kopefcs = saved;
  if (err != 0) kgerse(ctx);
  return tds;
}

// The layouts of a completed type against the data manager's pickled-image
// format and the connection's own, kept in the descriptor's header when it
// has room for them.
void attach_layouts(kgsmp* ctx, uint8_t con, void* tdo) {
  // Needs kottdtds, which complete_type stores just before this call. One size serves both layouts
  // because it depends on the TDS and not on the format.
  const koptds* tds = td_of(tdo)->kottdtds;
  auto* pair = static_cast<koplds**>(kohalc(ctx, 2 * sizeof(koplds*), kAlloc, 1, "kotend2 kohlds", nullptr, nullptr));
  const uint32_t size = koplsize(tds);
  pair[0] = static_cast<koplds*>(kohalc(ctx, size, kAlloc, 1, "kotend2 lds", nullptr, nullptr));
  kopldsinit(tds, kodpgof(ctx), pair[0]);
  pair[1] = static_cast<koplds*>(kohalc(ctx, size, kAlloc, 1, "kotend2 koplds", nullptr, nullptr));
  kopldsinit(tds, kodpgsf(ctx, con), pair[1]);
  kohoh* oh = kohohof(tdo);
  if ((oh->kohohtyp.kohtyflg & KOHTY_BYREF) != 0) oh->kohohtyp.kohtylds = pair;
}

void complete_type(kgsmp* ctx, uint8_t con, kotno* entry, void* arg, void*) {
  // Transient entries get no TDS or layouts here, and the callback isn't called for them.
  if ((entry->kotnoflg & KOTNO_TRANSIENT) != 0) return;
  void* tdo = nullptr;
  kotgtbt(ctx, con, entry->kotnooid, 0, kPinPart, nullptr, &tdo);
  kottd* td = td_of(tdo);
  // The value TDS comes first because attach_layouts reads it from the descriptor; the
  // null-structure TDS isn't needed for the layouts.
  td->kottdtds = generate(ctx, tdo, false);
  attach_layouts(ctx, con, tdo);
  td->kottdnts = generate(ctx, tdo, true);
  td->kottdflg &= static_cast<uint16_t>(~KOTTD_F_INCOMPLETE);
  // A descriptor without a body has nothing to verify and stays marked complete.
  if (kolrnul(td->kottdtb) == 0) {
    kottb* tb = pin_body(ctx, td);
    kotverify(ctx, tb);
    // An object type with neither attributes nor methods is put back to incomplete, though its
    // TDSs exist. Adding an attribute later clears the flag through completed_by_change. Other
    // codes, and objects with methods alone, count as complete.
    if (td->kottdtc == KOTTC_OBJECT && count(ctx, tb->kottbatt) == 0 && count(ctx, tb->kottbmet) == 0) {
      td->kottdflg |= KOTTD_F_INCOMPLETE;
    }
    kocunp(ctx, tb, 0);
  }
  const auto* c = static_cast<const Completion*>(arg);
  // Called after the flags and both TDSs are final and while the pin taken here still holds.
  if (c->callback != nullptr) c->callback(ctx, entry, tdo);
  kocunp(ctx, tdo, 0);
}

// Drops one descriptor that a REF names: unless keeping, it is pinned
// and marked deleted; then it leaves the cache.
void drop_part(kgsmp* ctx, korfc* ref, bool keep) {
  // A missing record or null REF names no descriptor, so there is nothing to pin, delete or purge.
  if (ref == nullptr || kolrnul(ref) != 0) return;
  if (!keep) {
    void* d = pin_ref(ctx, ref);
    kocdel(ctx, ref);
    kocunp(ctx, d, 0);
  }
  kocrpd(ctx, ref);
}

// The OID a cached descriptor is stored under.
void oid_of(kgsmp* ctx, void* instance, uint8_t* oid) {
  uint8_t buf[KORFP_BUFFER] = {};
  korfc own = {};
  // kocgor writes the REF into buf, and korfpoid then gives a pointer to the OID, which is why the
  // bytes are copied to the caller's array before the frame ends.
  own.korfcrfp = buf;
  kocgor(ctx, instance, &own, 1);
  const uint8_t* id = nullptr;
  if (korfpoid(own.korfcrfp, &id) != KOIDF_SIZE || id == nullptr) kgesicu(ctx, ctx->kgefac, KOTD_I_NOENTRY, 0);
  memcpy(oid, id, KOIDF_SIZE);
}

bool refers_to(const korfc* ref, const uint8_t* oid) {
  const uint8_t* id = nullptr;
  return ref != nullptr && ref->korfcrfp != nullptr && korfpoid(ref->korfcrfp, &id) == KOIDF_SIZE &&
         memcmp(id, oid, KOIDF_SIZE) == 0;
}

// Turns a descriptor's type and referenced REFs that name the old type to
// the new one.
void retarget(kgsmp* ctx, uint8_t con, korfc* ref, const uint8_t* from, const uint8_t* to) {
  // Expects the REF of a result or parameter, since the record is read as a kotad. REFs that name
  // other types are left untouched.
  void* d = pin_ref(ctx, ref);
  auto* ad = static_cast<kotad*>(d);
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  // The new REF is built once in a local buffer; kolrcpy puts its content into the fields, as the
  // buffer ends with this call.
  kot_type_ref(ctx, con, to, buf, &rec);
  if (refers_to(ad->kotadtyp, from)) ad->kotadtyp = kolrcpy(ctx, &rec, ad->kotadtyp);
  if (refers_to(ad->kotadprf, from)) ad->kotadprf = kolrcpy(ctx, &rec, ad->kotadprf);
  kocunp(ctx, d, 0);
}

bool same_text(const kolvstr* a, const kolvstr* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return same_name(a, b->data_kolvstr, b->len_kolvstr);
}

// Every attribute of the old body has one of the same name in the new
// body that matches it.
bool attributes_match(kgsmp* ctx, const uint8_t* oldoid, const uint8_t* newoid, const kottb* ob, const kottb* nb) {
  const uint32_t n = count(ctx, ob->kottbatt);
  // With equal counts, and names unique within a type because kotaat refuses duplicates, finding a
  // partner for each old attribute also accounts for the new ones. The loops can therefore use n
  // for both bodies.
  if (n != count(ctx, nb->kottbatt)) return false;
  bool all = true;
  for (uint32_t i = 0; i < n && all; ++i) {
    void* a = pin_ref(ctx, ob->kottbatt[i]);
    bool found = false;
    for (uint32_t j = 0; j < n && !found; ++j) {
      void* b = pin_ref(ctx, nb->kottbatt[j]);
      // Array order is free, but kotcmpad also compares kotadid, the number given when the
      // attribute was added. Attributes A and B added as B and A in the new type have other
      // numbers and don't match.
      found = same_text(name_of(a), name_of(b)) && kotcmpad(ctx, oldoid, newoid, a, b, 1) != 0;
      kocunp(ctx, b, 0);
    }
    kocunp(ctx, a, 0);
    all = found;
  }
  return all;
}

// How many of the old methods have a match among the new ones.
uint32_t matching_methods(kgsmp* ctx, const uint8_t* oldoid, const uint8_t* newoid, const kottb* ob,
                          const kottb* nb) {
  // The result counts old methods, not pairs, and new methods aren't marked as used. kotaty
  // compares it with the number of new methods.
  uint32_t matches = 0;
  const uint32_t n = count(ctx, ob->kottbmet);
  const uint32_t m = count(ctx, nb->kottbmet);
  for (uint32_t i = 0; i < n; ++i) {
    void* a = pin_ref(ctx, ob->kottbmet[i]);
    bool found = false;
    for (uint32_t j = 0; j < m && !found; ++j) {
      void* b = pin_ref(ctx, nb->kottbmet[j]);
      found = kotcmpmd(ctx, oldoid, newoid, a, b) != 0;
      kocunp(ctx, b, 0);
    }
    kocunp(ctx, a, 0);
    if (found) ++matches;
  }
  return matches;
}

}  // namespace

extern "C" {

void kotbeg(kgsmp* ctx, uint8_t connection) {
  // Opens the session that kotend closes: descriptor calls in between must name the same
  // connection. The predefined REFs are filled once per environment record, guarded by
  // KOTUG_PREREFS, and kotnopsh opens a level of the name table that kotnopop removes.
  kotug* ug = kotugp(ctx);
  ug->kotugflg |= KOTUG_DEFINING;
  if ((ug->kotugflg & KOTUG_PREREFS) == 0) kotugri(ctx, ug);
  ug->kotugcon = connection;
  kotnopsh(ctx);
  kogenv(ctx)->gblflag_vtuenv |= VTUENV_TYPEDEF;
}

void kotcty(kgsmp* ctx, uint8_t connection, const char* name, uint32_t namelen, const char* schema,
            uint32_t schemalen, uint16_t code, uint32_t options, const char* version, uint32_t versionlen,
            void** tdo) {
  check_connection(ctx, connection);
  const kotno* entry = nullptr;
  // A type asked for as transient skips the name table, so entry stays null. Otherwise an entry
  // may have been put there by kotpcty, and its flags decide between a transient, a replaced and a
  // plain new type.
  if ((options & KOTCTY_TRANSIENT) == 0) entry = kotnosel(ctx, schema, schemalen, name, namelen);
  const bool transient = (options & KOTCTY_TRANSIENT) != 0 || (entry != nullptr && (entry->kotnoflg & KOTNO_TRANSIENT) != 0);
  const bool replacing = !transient && entry != nullptr && (entry->kotnoflg & KOTNO_REPLACE) != 0;
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  kottd* td = nullptr;
  if (replacing) {
    kot_type_ref(ctx, connection, entry->kotnooid, buf, &rec);
    // A replaced type keeps its descriptor, OID, name and code; the code argument isn't used on
    // this path. Descriptor and body are both pinned at their latest version under an exclusive
    // lock and marked updated before anything changes.
    td = static_cast<kottd*>(kocpin(ctx, &rec, KOC_PIN_LATEST, 0, kAlloc, kPin, KOC_LOCK_X, 0));
    kottb* tb = pin_body(ctx, td, KOC_PIN_LATEST, KOC_LOCK_X);
    kocupd(ctx, td);
    kocupd(ctx, tb);
    kocunp(ctx, tb, 0);
  } else {
    // An announced type must be created under the OID in its entry, because others may already
    // refer to it by that OID.
    if (entry != nullptr && !transient) kot_type_ref(ctx, connection, entry->kotnooid, buf, &rec);
    td = static_cast<kottd*>(new_descriptor(ctx, connection, kTdType, kTdTable, transient, kPin, "kot tdo",
                                            entry != nullptr && !transient ? &rec : nullptr));
    kottb* tb = static_cast<kottb*>(new_descriptor(ctx, connection, kTbType, kTbTable, transient, kPin,
                                                   "kot tbo", nullptr));
    // A name nobody announced is entered now with the OID the new descriptor got, so kotend's
    // visit can find the type and pin it by that OID.
    if (entry == nullptr && !transient) {
      korfc own = {};
      kocgor(ctx, td, &own, 0);
      const uint8_t* oid = nullptr;
      korfpoid(own.korfcrfp, &oid);
      kotnoins(ctx, schema, schemalen, name, namelen, 0, oid);
    }
    td->kottdtb = record_for(ctx, td->kottdtb);
    // Links the descriptor to its body by REF. pin_body and the other calls reach attributes and
    // methods through this field.
    kocgor(ctx, tb, td->kottdtb, 1);
    td->kottdkind = KOTTD_KIND;
    td->kottdtc = code;
    td->kottdtds = nullptr;
    td->kottdnts = nullptr;
    td->kottdflg = 0;
    if (transient) td->kottdflg |= KOTTD_F_TRANSIENT;
    // Types made in system mode are locked from the start, so from here on changeable lets only
    // system mode add attributes or an element.
    if (system_mode(ctx) && !transient) td->kottdflg |= KOTTD_F_LOCKED;
    td->kottdivn = 1;
    tb->kottbkind = KOTTB_KIND;
    // Starts the attribute numbering: kotaat increments before use, so the first attribute becomes
    // 1.
    tb->kottblid = 0;
    set_text(ctx, name, namelen, &td->kottdnam);
    if (schemalen != 0) {
      set_text(ctx, schema, schemalen, &td->kottdsch);
    } else {
      // With no schema given, the type is recorded under the connection's current one. The name
      // table entry above still has the schema as it was passed.
      char current[KODM_SCHEMA];
      uint32_t len = 0;
      kodosch(ctx, connection, current, &len);
      set_text(ctx, current, len, &td->kottdsch);
    }
    kocunp(ctx, tb, 0);
  }
  static constexpr char kDefaultVersion[] = "$8.0";
  if (version != nullptr) {
    set_text(ctx, version, versionlen, &td->kottdvn);
  } else {
    // The terminator isn't part of the text, so sizeof 5 gives a length of 4.
    set_text(ctx, kDefaultVersion, sizeof kDefaultVersion - 1, &td->kottdvn);
  }
  *tdo = td;
}

void kotclty2(kgsmp* ctx, uint8_t connection, const uint8_t* tds, const uint8_t* ntds, uint16_t code, void** tdo) {
  kotug* ug = kotugp(ctx);
  if ((ug->kotugflg & KOTUG_PREREFS) == 0) kotugri(ctx, ug);
  check_connection(ctx, connection);
  // The images come without their lengths: each is read from the image's
  // own length field and must be within the TDS limit before anything is
  // copied, and the copy must be a sound TDS.
  const uint8_t* images[2] = {tds, ntds};
  // Both lengths are checked before the descriptor exists, so an oversized image leaves no
  // half-filled type. A null image is allowed and leaves its field null.
  for (const uint8_t* image : images) {
    if (image == nullptr) continue;
    const uint64_t len = image_size(image);
    if (len > KOPT_MAX_SIZE) kgesin(ctx, ctx->kgefac, "kotclty21", 1, KGENUM(len));
  }
  kottd* td = static_cast<kottd*>(
      new_descriptor(ctx, connection, kTdType, kTdTable, true, kPin, "kotclty tdo", nullptr));
  td->kottdkind = KOTTD_KIND;
  td->kottdtc = code;
  td->kottdflg = 0;
  td->kottdivn = 1;
  const koptds** fields[2] = {&td->kottdtds, &td->kottdnts};
  for (int i = 0; i < 2; ++i) {
    *fields[i] = nullptr;
    if (images[i] == nullptr) continue;
    // The narrowing depends on KOPT_MAX_SIZE fitting in 32 bits, since the loop above has refused
    // any longer image.
    const auto len = static_cast<uint32_t>(image_size(images[i]));
    auto* copy = static_cast<uint8_t*>(kohalc(ctx, len, kAlloc, 1, "kotclty tds", nullptr, nullptr));
    memcpy(copy, images[i], len);
    *fields[i] = copy;
    // The check runs on the copy, which is what the descriptor will use. The error's argument is 0
    // for the value TDS and 1 for the null-structure TDS.
    if (koptchk(copy, len) != KOPTCHK_OK) kgesin(ctx, ctx->kgefac, "kotclty22", 1, KGENUM(i));
  }
  *tdo = td;
}

void kotaat(kgsmp* ctx, void* tdo, const char* name, uint32_t namelen, const kotts* ts, uint32_t encapsulation,
            void** ado) {
  kottd* td = changeable(ctx, tdo, true);
  const uint8_t con = connection_of(ctx, tdo);
  const bool transient = (td->kottdflg & KOTTD_F_TRANSIENT) != 0;
  kottb* tb = pin_body(ctx, td);
  // Attributes and methods share one set of names here: a new attribute may repeat neither.
  if (named_in(ctx, tb->kottbatt, name, namelen) || named_in(ctx, tb->kottbmet, name, namelen)) {
    kocunp(ctx, tb, 0);
    name_used(ctx, name, namelen);
  }
  auto* ad = static_cast<kotad*>(new_descriptor(ctx, con, kAdType, kAdTable, transient, kPin,
                                                "kot ado", nullptr));
  tb->kottbatt = append(ctx, tb->kottbatt, ad);
  ad->kotadkind = KOTAD_KIND_ATTR;
  ad->kotadid = ++tb->kottblid;
  // This assigns the whole flag word, so it must come before apply_setting, which adds its own
  // bits with OR. The other way round, the REF, PTR and character set bits would be lost.
  ad->kotadflg = encapsulation == 0 ? KOTAD_F_ENCAP0 : KOTAD_F_ENCAP;
  set_text(ctx, name, namelen, &ad->kotadnam);
  apply_setting(ctx, con, ad, ts, td);
  if (non_scalar_code(ts->kottstc)) td->kottdflg |= KOTTD_F_NONSCALAR;
  // Runs once the attribute is in place, so an incomplete type turns complete with at least one
  // attribute in its body.
  completed_by_change(ctx, tdo);
  kocunp(ctx, tb, 0);
  if (ado != nullptr) *ado = ad;
}

void kotame(kgsmp* ctx, void* tdo, const char* name, uint32_t namelen, uint32_t encapsulation, uint32_t flags,
            const kotts* result, void** mdo) {
  kottd* td = changeable(ctx, tdo, false);
  const uint8_t con = connection_of(ctx, tdo);
  const bool transient = (td->kottdflg & KOTTD_F_TRANSIENT) != 0;
  kottb* tb = pin_body(ctx, td);
  // Methods may share a name (overloading); attributes may not.
  if (named_in(ctx, tb->kottbatt, name, namelen)) {
    kocunp(ctx, tb, 0);
    name_used(ctx, name, namelen);
  }
  auto* md = static_cast<kotmd*>(
      new_descriptor(ctx, con, kMdType, kMdTable, transient, kPin, "kot mdo", nullptr));
  tb->kottbmet = append(ctx, tb->kottbmet, md);
  md->kotmdkind = KOTMD_KIND;
  md->kotmdwrd = 0;
  md->kotmdflg = 0;
  set_text(ctx, name, namelen, &md->kotmdnam);
  // The flag word is cleared before kotmmsflg works on it, and the visibility bit is added
  // afterwards so that it stays set.
  kotmmsflg(flags, md);
  md->kotmdflg |= encapsulation == 0 ? KOTMD_F_PRIVATE : KOTMD_F_PUBLIC;
  if (result != nullptr) {
    auto* rd = static_cast<kotad*>(
        new_descriptor(ctx, con, kAdType, kAdTable, transient, kPinPart, "kot rpci", nullptr));
    // A result is held as a one-element array, the same form as the parameters, so kotcmpmd,
    // kotdty and kotaty can walk both alike. A method without a result has the flag instead.
    md->kotmdres = append(ctx, md->kotmdres, rd);
    rd->kotadkind = KOTAD_KIND_RESULT;
    apply_setting(ctx, con, rd, result, nullptr);
  } else {
    md->kotmdflg |= KOTMD_F_NORESULT;
  }
  kocunp(ctx, tb, 0);
  if (mdo != nullptr) *mdo = md;
}

void kotapa(kgsmp* ctx, void* tdo, void* mdo, const char* name, uint32_t namelen, const kotts* ts, uint32_t mode,
            uint32_t paramflag, const char* defval, uint32_t deflen, void** ado) {
  kottd* td = changeable(ctx, tdo, false);
  auto* md = static_cast<kotmd*>(mdo);
  const kolvstr* mname = md->kotmdnam;
  const char* mtext = mname != nullptr ? mname->data_kolvstr : "";
  const uint32_t mlen = mname != nullptr ? mname->len_kolvstr : 0;
  // The lookup goes by name, with a nameless method looked up as empty text. The parameter is
  // added to the method passed in, which matters when several overloads have that name.
  if (kotgmno(ctx, tdo, mtext, mlen) == 0) kgesec1(ctx, ctx->kgefac, KOTD_E_NOMETHOD, KGETXT(mtext, mlen));
  // Names must be unique within this method's parameters; the type's attributes aren't consulted.
  // No pin is held here that the error would leave behind.
  if (named_in(ctx, md->kotmdpar, name, namelen)) name_used(ctx, name, namelen);
  const uint8_t con = connection_of(ctx, tdo);
  auto* pd = static_cast<kotad*>(new_descriptor(ctx, con, kAdType, kAdTable, (td->kottdflg & KOTTD_F_TRANSIENT) != 0,
                                                kPinPart, "kot rpci", nullptr));
  md->kotmdpar = append(ctx, md->kotmdpar, pd);
  pd->kotadkind = KOTAD_KIND_PARAM;
  set_text(ctx, name, namelen, &pd->kotadnam);
  static constexpr uint32_t kModes[] = {KOTAD_F_IN, KOTAD_F_OUT, KOTAD_F_INOUT};
  // Modes 0, 1 and 2 give IN, OUT and INOUT, and any higher number gives BYREF. As an assignment
  // it has to precede apply_setting, which ORs in further bits.
  pd->kotadflg = mode < 3 ? kModes[mode] : KOTAD_F_BYREF;
  if (paramflag != 0) pd->kotadflg |= KOTAD_F_PARAM;
  if (defval != nullptr) set_text(ctx, defval, deflen, &pd->kotaddef);
  apply_setting(ctx, con, pd, ts, nullptr);
  if (ado != nullptr) *ado = pd;
}

void kotadom(kgsmp* ctx, void* tdo, const kotts* ts) {
  kottd* td = changeable(ctx, tdo, true);
  const uint8_t con = connection_of(ctx, tdo);
  // Defining an element makes the type a named collection whatever code kotcty was given. The
  // varray or nested table code stays with the element's setting.
  td->kottdtc = KOTTC_NAMEDCOLL;
  kottb* tb = pin_body(ctx, td);
  auto* ed = static_cast<kotad*>(new_descriptor(ctx, con, kAdType, kAdTable, (td->kottdflg & KOTTD_F_TRANSIENT) != 0,
                                                kPin, "kot domain", nullptr));
  // The attribute array becomes the one element.
  kotug* ug = kotugp(ctx);
  if (tb->kottbatt == nullptr) kolaini(ctx, reinterpret_cast<void**>(&tb->kottbatt));
  // Resizing to exactly 1 is what makes a second call replace the element instead of adding
  // another.
  tb->kottbatt = static_cast<korfc**>(
      kolarst(ctx, &ug->kotugpre[kRefType].kotugrc, 1, tb->kottbatt, sizeof(korfc*)));
  // The slot's former REF record is freed before the new one takes its place, as nothing else here
  // keeps a pointer to it.
  kotrfree(ctx, tb->kottbatt[0]);
  korfc* rec = kolralo(ctx);
  memset(rec, 0, sizeof *rec);
  kocgor(ctx, ed, rec, 1);
  tb->kottbatt[0] = rec;
  ed->kotadkind = KOTAD_KIND_ELEM;
  // The element has number 0, which kotaat can't give out, and leaves the body's counter alone.
  ed->kotadid = 0;
  ed->kotadcnt = 0;
  // The element's name: the type's name, "$" and 0.
  const kolvstr* tname = td->kottdnam;
  const uint32_t tlen = tname != nullptr ? tname->len_kolvstr : 0;
  // The suffix counts 2 characters without its terminator, so a type named NUMS gives 4 + 2 = 6
  // and the name NUMS$0. A nameless type gives just $0.
  const uint32_t elen = tlen + sizeof kElementSuffix - 1;
  auto* ename = static_cast<char*>(kohalc(ctx, elen, KOHD_CALL, 1, "kot domain name", nullptr, nullptr));
  if (tlen != 0) memcpy(ename, tname->data_kolvstr, tlen);
  memcpy(ename + tlen, kElementSuffix, sizeof kElementSuffix - 1);
  set_text(ctx, ename, elen, &ed->kotadnam);
  // The buffer is freed only after set_text has read it; the descriptor holds its own session
  // text.
  kohfrm(ctx, ename, "kot domain name", nullptr, nullptr);
  apply_setting(ctx, con, ed, ts, td);
  completed_by_change(ctx, tdo);
  kocunp(ctx, tb, 0);
}

void kotend(kgsmp* ctx, uint8_t connection, uint32_t complete, kotendcb callback) {
  kotug* ug = kotugp(ctx);
  ug->kotugflg &= static_cast<uint16_t>(~KOTUG_DEFINING);
  check_connection(ctx, connection);
  // With complete at 0 the names are dropped and the flags cleared, but no TDS is generated and
  // the callback isn't called.
  if (complete != 0) {
    // Lives on this frame, which is enough because kotnoproc passes it to complete_type during the
    // call.
    Completion c = {callback};
    kotnoproc(ctx, complete_type, connection, &c, nullptr);
  }
  // The name table level goes last, since the visit above walks its entries.
  kotnopop(ctx);
  kogenv(ctx)->gblflag_vtuenv &= ~static_cast<uint32_t>(VTUENV_TYPEDEF);
}

void kotpcty(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen, uint8_t flags,
             const uint8_t* oid) {
  // Announces a name with its OID ahead of the definition. A later kotcty for that name finds the
  // entry and creates the type under this OID, or with KOTNO_REPLACE in flags changes the type
  // already there.
  kotnoins(ctx, schema, schemalen, name, namelen, flags, oid);
}

void kotepct(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen) {
  kotnodel(ctx, schema, schemalen, name, namelen);
}

}  // extern "C"

extern "C" {

void kotdty(kgsmp* ctx, void* tdo, uint32_t option) {
  kottd* td = changeable(ctx, tdo, false);
  // A nonzero option only removes the descriptors from the cache; 0 deletes them as well. The
  // choice is carried down to each part.
  const bool keep = option != 0;
  if (kolrnul(td->kottdtb) == 0) {
    kottb* tb = pin_body(ctx, td, KOC_PIN_LATEST, KOC_LOCK_X);
    for (uint32_t i = 0, n = count(ctx, tb->kottbatt); i < n; ++i) drop_part(ctx, tb->kottbatt[i], keep);
    for (uint32_t i = 0, n = count(ctx, tb->kottbmet); i < n; ++i) {
      korfc* mref = tb->kottbmet[i];
      if (mref == nullptr || kolrnul(mref) != 0) continue;
      // The method is pinned here to reach its result and parameter arrays. An exclusive lock is
      // taken only when it is going to be deleted.
      auto* md = static_cast<kotmd*>(
          kocpin(ctx, mref, KOC_PIN_ANY, 0, kAlloc, kPinPart, keep ? KOC_LOCK_NONE : KOC_LOCK_X, 0));
      for (uint32_t r = 0, rn = count(ctx, md->kotmdres); r < rn; ++r) drop_part(ctx, md->kotmdres[r], keep);
      for (uint32_t p = 0, pn = count(ctx, md->kotmdpar); p < pn; ++p) drop_part(ctx, md->kotmdpar[p], keep);
      kocunp(ctx, md, 0);
      // The method goes after its results and parameters, because their REFs are held in its
      // record.
      drop_part(ctx, mref, keep);
    }
    if (!keep) koiopdl(ctx, tb);
    kocpud(ctx, tb);
    kocunp(ctx, tb, 0);
  }
  // The type descriptor goes last: its kottdtb field was the way to the body and everything under
  // it.
  if (!keep) koiopdl(ctx, tdo);
  kocpud(ctx, tdo);
}

void kotaty(kgsmp* ctx, void* newtdo, void* oldtdo, uint32_t option) {
  kocdsci(ctx, newtdo);
  kocdsci(ctx, oldtdo);
  kottd* nt = td_of(newtdo);
  kottd* ot = td_of(oldtdo);
  const uint8_t con = connection_of(ctx, newtdo);
  const kolvstr* sch = nt->kottdsch;
  const kolvstr* nam = nt->kottdnam;
  // The new type's schema and name select the entry, and the OID in that entry is taken as the old
  // type's. Without an entry there is nothing to match self-references against, so this is an
  // internal error.
  kotno* entry = kotnosel(ctx, sch != nullptr ? sch->data_kolvstr : nullptr, sch != nullptr ? sch->len_kolvstr : 0,
                          nam != nullptr ? nam->data_kolvstr : "", nam != nullptr ? nam->len_kolvstr : 0);
  if (entry == nullptr) {
    const kolvstr* old = ot->kottdnam;
    kgesicu(ctx, ctx->kgefac, KOTD_I_NOENTRY, 1,
            KGETXT(old != nullptr ? old->data_kolvstr : "", old != nullptr ? old->len_kolvstr : 0));
  }
  uint8_t oldoid[KOIDF_SIZE];
  uint8_t newoid[KOIDF_SIZE];
  // Copied because the entry is overwritten or removed further down, while the old OID is still
  // needed for matching and retargeting.
  memcpy(oldoid, entry->kotnooid, KOIDF_SIZE);
  oid_of(ctx, newtdo, newoid);
  if (!same_text(nt->kottdnam, ot->kottdnam) || !same_text(nt->kottdsch, ot->kottdsch) ||
      nt->kottdtc != ot->kottdtc) {
    kgesec0(ctx, ctx->kgefac, KOTD_E_MISMATCH);
  }
  kottb* nb = pin_body(ctx, nt);
  kottb* ob = pin_body(ctx, ot);
  // Both bodies are unpinned before any refusal goes on.
  int32_t refusal = 0;
  if (!attributes_match(ctx, oldoid, newoid, ob, nb)) {
    // Attributes are judged before methods, so a type that differs in both is refused as a
    // mismatch.
    refusal = KOTD_E_MISMATCH;
  } else if (option == 1 && count(ctx, ob->kottbmet) != count(ctx, nb->kottbmet)) {
    // With option 1 the method counts must be equal, so dropping a method is refused here.
    refusal = KOTD_E_MISMATCH;
  } else if (matching_methods(ctx, oldoid, newoid, ob, nb) != count(ctx, nb->kottbmet)) {
    // Each new method needs an old counterpart. Three old and two new methods give 2 matches
    // against 2 and pass when option isn't 1; two old and three new give at most 2 against 3 and
    // are refused.
    refusal = KOTD_E_METHODS;
  }
  if (refusal != 0) {
    kocunp(ctx, ob, 0);
    kocunp(ctx, nb, 0);
    kgesec0(ctx, ctx->kgefac, refusal);
  }
  // The arrays are swapped and not copied because kotdty below drops whatever methods the old body
  // holds. After the swap those are the new type's own descriptors, while the old ones carry on
  // under the new type.
  korfc** methods = nb->kottbmet;
  nb->kottbmet = ob->kottbmet;
  ob->kottbmet = methods;
  for (uint32_t i = 0, n = count(ctx, nb->kottbmet); i < n; ++i) {
    korfc* mref = nb->kottbmet[i];
    if (mref == nullptr || kolrnul(mref) != 0) continue;
    auto* md = static_cast<kotmd*>(pin_ref(ctx, mref));
    // The methods taken over may still name the old type in results and parameters. These REFs
    // must be moved to the new OID, as the old descriptor is about to leave the cache.
    for (uint32_t r = 0, rn = count(ctx, md->kotmdres); r < rn; ++r) retarget(ctx, con, md->kotmdres[r], oldoid, newoid);
    for (uint32_t p = 0, pn = count(ctx, md->kotmdpar); p < pn; ++p) retarget(ctx, con, md->kotmdpar[p], oldoid, newoid);
    kocunp(ctx, md, 0);
  }
  // A nonzero option removes the name's entry. With 0 the entry stays and is pointed at the new
  // OID, so a later lookup of the name leads to the new type.
  if (option != 0) {
    kotnodel(ctx, sch != nullptr ? sch->data_kolvstr : nullptr, sch != nullptr ? sch->len_kolvstr : 0,
             nam != nullptr ? nam->data_kolvstr : "", nam != nullptr ? nam->len_kolvstr : 0);
  } else {
    memcpy(entry->kotnooid, newoid, KOIDF_SIZE);
    kocupd(ctx, nb);
  }
  kocunp(ctx, ob, 0);
  kocunp(ctx, nb, 0);
  // Option 1 purges the old type's descriptors from the cache without deleting them. It comes
  // after both bodies are unpinned, and the caller must not use oldtdo afterwards.
  kotdty(ctx, oldtdo, 1);
}

}  // extern "C"
