/*
 * Serves the object cache from an in-memory store in place of a server. The callbacks in the
 * switch row reach their FakeStore through the connection pointer. Loads and name look-ups pull
 * requests from the cache until none is left and hand back what the store holds; flushes pull
 * changed objects the other way and record them in the store. A test arms a failure in the store
 * beforehand, and the next load or look-up raises it without returning.
 */
#include "objects/fake_data_manager.h"

#include <string.h>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/image_handle.h"
#include "objects/images/image_streams.h"
#include "objects/instances/object_instances.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace objtest {

namespace {

FakeStore* store_of(void* cc) { return static_cast<FakeStore*>(cc); }

// The stored entry of a REF. Found without making a key, since the loops
// that ask run where the cache may jump out of them.
const std::pair<const RefBytes, StoredObject>* find_ref(const FakeStore* s, const korfp* ref) {
  const uint32_t n = korfplen(ref);
  for (const auto& e : s->objects) {
    if (e.first.size() == n && memcmp(e.first.data(), ref, n) == 0) return &e;
  }
  return nullptr;
}

// Raises the armed error once: fail_with is cleared before the raise, because control does not
// come back here, so the next call goes through.
void fail_if_told(kodcx* cx, FakeStore* s) {
  if (s->fail_with == 0) return;
  const int32_t err = s->fail_with;
  s->fail_with = 0;
  kgsmp* ctx = cx->kodcxctx;
  // Recorded first, so that the error raised next goes on top of it.
  if (s->below != 0) kgerec0(ctx, ctx->kgefac, s->below);
  if (err == KOD_E_SERVER) {
    kgesec1(ctx, ctx->kgefac, err, KGETXT(s->server_text.data(), s->server_text.size()));
  }
  kgesec0(ctx, ctx->kgefac, err);
}

// Builds an arrived object into the instance the cache gives and files it.
void deliver(kodcx* cx, FakeStore* s, const RefBytes& ref, kocls* load_req) {
  kgsmp* ctx = cx->kodcxctx;
  // The REF must be in the store, companions included: at() throws for an unknown one.
  const StoredObject& o = s->objects.at(ref);
  if (!o.collection.empty()) {
    void* rec = kociih(ctx, KOH_TC_OPAQUE, ref.data(), cx->kodcxcon, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, o.collection.size(), 0, "fake collection", 0, nullptr, load_req);
    memcpy(rec, o.collection.data(), o.collection.size());
    kocioc(ctx, ref.data(), cx->kodcxcon, nullptr, load_req, KOCDS_EXS, rec, nullptr, nullptr);
    s->loaded++;
    return;
  }
  const bool image = load_req != nullptr && load_req->koclspni != 0;
  const korfp* tref = o.type.empty() ? nullptr : o.type.data();
  // The first of these that is set decides the size: the ready bytes, the explicit size, then 8
  // for an image or an object typed by REF. A plain test object passes 0 and leaves the size to
  // its descriptor segment.
  const size_t size = !o.bytes.empty() ? o.bytes.size() : o.size != 0 ? o.size : image || tref != nullptr ? 8 : 0;
  void* inst = kociih(ctx, KOH_TC_OBJECT, ref.data(), cx->kodcxcon, nullptr, tref, tref != nullptr ? nullptr : s->tds,
                      nullptr, nullptr, nullptr, size, 0, image ? "fake image" : "fake object",
                      image ? KOHAII_IMAGE : KOHAII_NOCONSTRUCT, nullptr, load_req);
  if (!o.bytes.empty() && image) {
    // An image instance is a segmented stream: the bytes go into it, as
    // the two-task layer's load callbacks put an arriving image there.
    koxsihdl h = {ctx, 0, static_cast<kghsstream*>(inst), nullptr};
    uint32_t moved = 0;
    koxsihwrite(&h, 0, o.bytes.data(), static_cast<uint32_t>(o.bytes.size()), &moved);
  } else if (!o.bytes.empty()) {
    memcpy(inst, o.bytes.data(), o.bytes.size());
  } else if (!image) {
    // Four bytes are written, so an explicit size must be at least 4. An image without bytes is
    // filed as kociih gave it.
    memcpy(inst, &o.value, sizeof o.value);
  }
  kocioc(ctx, ref.data(), cx->kodcxcon, nullptr, load_req, KOCDS_EXS | (image ? KOCDS_IMAGE : 0), inst, nullptr,
         nullptr);
  s->loaded++;
}

// Makes the service pointer the connection pointer, so store_of works on either.
void fake_con(kodcx*, void* svc, void** place) {
  store_of(svc)->connects++;
  *place = svc;
}

void fake_trm(kodcx*, void* cc, void*) { store_of(cc)->disconnects++; }

void fake_pdc(kodcx*, void* cc, void** place) {
  store_of(cc)->process++;
  *place = cc;
}

void fake_ger(kodcx*, void* cc, void*, const char** text, uint32_t* len, uint32_t* pos) {
  FakeStore* s = store_of(cc);
  *text = s->server_text.data();
  *len = static_cast<uint32_t>(s->server_text.size());
  *pos = s->failing_entry;
}

void fake_lod(kodcx* cx, void* cc, void*) {
  FakeStore* s = store_of(cc);
  s->loads++;
  fail_if_told(cx, s);
  kocls* load_req = nullptr;
  int32_t last = 0;
  while (koddgld(cx, &load_req, &last) != 0) {
    const auto* e = find_ref(s, load_req->koclsprf);
    if (e == nullptr) {
      if (s->missing_error != 0) {
        // Arms the error anew for each missing object, since fail_if_told clears fail_with but
        // missing_error stays set. With missing_error 0 the request is passed over unanswered.
        s->fail_with = s->missing_error;
        fail_if_told(cx, s);
      }
      continue;
    }
    deliver(cx, s, e->first, load_req);
    for (const RefBytes& c : e->second.companions) deliver(cx, s, c, nullptr);
  }
}

// Writes what the cache hands over until it says the last or gives
// nothing; the type the cache pinned for an object is unpinned once the
// object is written.
// A flush through koddgow: each object's header and image as the
// two-task layer would send them.
void writer_fls(kodcx* cx, FakeStore* s) {
  kgsmp* ctx = cx->kodcxctx;
  for (;;) {
    uint32_t op = 0;
    kodoh h;
    void* image = nullptr;
    uint32_t len = 0;
    int32_t last = 0;
    int32_t err = 0;
    // Zero means no object was handed over: either a failure, told by err, or nothing left to
    // write.
    if (koddgow(cx, &op, &h, &image, &len, &last, &err) == 0) {
      if (err != 0) kgesec0(ctx, ctx->kgefac, err);
      return;
    }
    RefBytes key(h.kodohref, h.kodohref + korfplen(h.kodohref));
    s->written.push_back({key, op});
    std::vector<uint8_t> bytes(len);
    if (image != nullptr) {
      auto* ih = static_cast<koxsihdl*>(image);
      uint32_t n = len;
      ih->strm_koxsihdl->mthds_kghsstream->read_kghsscbk(ctx, ih->strm_koxsihdl, 0, bytes.data(), &n);
      kodpfih(ctx, ih);
    }
    // Images are kept apart from the stored values: on this path a write leaves objects unchanged,
    // and only a delete touches it.
    s->images[key] = bytes;
    if (h.kodohtyp != nullptr) s->image_types[key] = RefBytes(h.kodohtyp, h.kodohtyp + korfplen(h.kodohtyp));
    if ((op & KOC_FLUSH_DELETE) != 0) s->objects.erase(key);
    if (last != 0) return;
  }
}

void fake_fls(kodcx* cx, void* cc, void*) {
  FakeStore* s = store_of(cc);
  kgsmp* ctx = cx->kodcxctx;
  s->flushes++;
  if (s->via_writer) {
    writer_fls(cx, s);
    return;
  }
  uint32_t n = 0;
  int32_t last = 0;
  while (last == 0) {
    korfp* ref = nullptr;
    korfc typeref = {};
    void* inst = nullptr;
    void* nulls = nullptr;
    void* type = nullptr;
    uint32_t op = 0;
    int32_t pinned = 0;
    if (cx->kodcxnxt->kodnxfun(ctx, cx->kodcxnxt->kodnxarg, &last, &ref, &typeref, &inst, &nulls, &type, &op,
                               &pinned) == 0) {
      break;
    }
    // Unpinned before the failure below can leave the function, or the type would stay pinned.
    if (pinned != 0) kocunp(ctx, type, 0);
    // n counts from 1, so 0 arms nothing. With fail_flush_at 2 the first object is written, the
    // second raises with failing_entry 2 and is not recorded.
    if (++n == s->fail_flush_at) {
      s->failing_entry = n;
      s->fail_with = KOD_E_SERVER;
      fail_if_told(cx, s);
    }
    {
      // The inner block destroys the key before the cache is asked for the next object, as a jump
      // out of that call would skip its destructor.
      RefBytes key(ref, ref + korfplen(ref));
      s->written.push_back({key, op});
      if ((op & KOC_FLUSH_DELETE) != 0) {
        s->objects.erase(key);
      } else {
        memcpy(&s->objects[key].value, inst, sizeof(int32_t));
      }
    }
  }
}

void fake_n2p(kodcx* cx, void* cc, void*) {
  FakeStore* s = store_of(cc);
  s->lookups++;
  fail_if_told(cx, s);
  kocls* load_req = nullptr;
  int32_t last = 0;
  while (koddgld(cx, &load_req, &last) != 0) {
    const konam* n = load_req->koclsnam;
    auto it = s->names.find(std::string(reinterpret_cast<const char*>(n->konamtxt), n->konamlen));
    if (it != s->names.end()) koddpnp(cx, n, it->second.data());
  }
}

void fake_gsf(kodcx*, void* cc, void*, kopfdo* fdo) {
  FakeStore* s = store_of(cc);
  s->formats++;
  int32_t err = 0;
  kopfinit(fdo, 1, 2000, nullptr, 0, &err);
  // Damaged after kopfinit, which would otherwise overwrite it: 96 with bit 0x40 flipped becomes
  // 32.
  if (s->bad_format) fdo[0] ^= 0x40;  // the length field no longer says 96
}

// Gives ids from 0x80 upwards; next_id is one byte, so after 128 ids it wraps to 0. For kind 5 the
// call is counted and ref is left untouched.
void fake_gei(kodcx*, void* cc, void*, uint32_t kind, korfp* ref) {
  FakeStore* s = store_of(cc);
  s->newids++;
  if (kind == 5) return;  // this request never answers
  const RefBytes r = object_ref(s->next_id++);
  memcpy(ref, r.data(), r.size());
}

uint8_t fake_pvl(kodcx*, void*, void*, const korfp*, uint32_t, uint8_t flag) { return flag; }

}  // namespace

// Writes n big-endian into bytes 12 to 15 of the id: 258 gives 0, 0, 1, 2. The buffer is then cut
// to the body's own length, which find_ref compares.
RefBytes object_ref(uint32_t n) {
  uint8_t id[KOIDF_SIZE] = {0x42};
  id[12] = static_cast<uint8_t>(n >> 24);
  id[13] = static_cast<uint8_t>(n >> 16);
  id[14] = static_cast<uint8_t>(n >> 8);
  id[15] = static_cast<uint8_t>(n);
  RefBytes r(KORFP_BUFFER);
  korfpini(r.data(), 0, id, 0, 0, nullptr, 0);
  r.resize(korfplen(r.data()));
  return r;
}

int32_t destroy_instance(kgsmp* ctx, uint16_t, const void*, const void*, void*, void* instance, int32_t free) {
  if (free != 0) kohfrm(ctx, instance, "test instance", nullptr, nullptr);
  return 0;
}

std::vector<uint8_t> int_type(kgsmp* ctx) {
  kopectx* p = kopugp(ctx)->ctx_kopug;
  const uint32_t o = koptcadt(p);
  koptadelt(p, o, kopt32sint(p));
  std::vector<uint8_t> tds(koptsize(p, o));
  koptinit(p, tds.data());
  koptreset(p);
  return tds;
}

// The slots are filled by position, so the order must follow kodmsu_row; the null ones have no
// callback here.
const kodmsu_row fake_row = {"FAKE",  fake_ger, fake_pdc, fake_con, fake_trm, nullptr, nullptr, fake_pvl, fake_n2p,
                             fake_lod, fake_fls, nullptr, nullptr,  nullptr, fake_gei, nullptr, nullptr, fake_gsf};
const kodmsu_row fake_table[2] = {fake_row, {}};

void fake_names(kodcx* cx, FakeStore* s) { fake_n2p(cx, s, nullptr); }
void fake_load(kodcx* cx, FakeStore* s) { fake_lod(cx, s, nullptr); }
void fake_flush(kodcx* cx, FakeStore* s) { fake_fls(cx, s, nullptr); }
void fake_format(FakeStore* s, kopfdo* fdo) { fake_gsf(nullptr, s, nullptr, fdo); }

uint8_t connect_fake(kgsmp* ctx, FakeStore* store) {
  // Compared by address, so connecting a second store does not install the table again.
  if (kodopp(ctx)->kodoptab != fake_table) kodopgi(ctx, fake_table);
  uint8_t index = KODM_NOCONNECTION;
  kodmcon(ctx, store, "FAKE", 5, &index);
  return index;
}

}  // namespace objtest
