// Descriptions stored in the bind and define records of a cursor context:
// the access and type descriptors of a bind or define with the change
// marking that spares a re-execute its descriptions, the value copy of a
// bind by value, the object conversion context of object, REF and named
// types, and the character set of a record.
#include <string.h>

#include "callif/heaps/heaps.h"
#include "kernel/errors/kernel_errors.h"
#include "nls/handles/handle_changes.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "objects/cache/object_cache.h"
#include "objects/heap/object_heap.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/types/type_accessors.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/upi_internal.h"

namespace {

// The largest wire size a bind by value is copied at: 2000 bytes, or 4000
// where long binds of up to 4000 bytes count as short.
uint32_t copy_limit(const hstdef *hst) {
  return (hst->hstflg & HST_LONG4000) != 0 || hst->hstpro > 4 ? 4000u : 2000u;
}

// Two descriptions that send the same thing to the server.
bool same_description(const oacdef &a, const oacdef &b) {
  if (a.oacdty != b.oacdty || a.oacmxl != b.oacmxl || a.oacflg != b.oacflg ||
      a.oacpre != b.oacpre || a.oacscl != b.oacscl || a.oacmal != b.oacmal ||
      a.oaccsi != b.oaccsi || a.oaccsfrm != b.oaccsfrm || a.oactoidl != b.oactoidl)
    return false;
  if (a.oactoidl == 0) return true;
  if (a.oactoid == nullptr || b.oactoid == nullptr) return a.oactoid == b.oactoid;
  return memcmp(a.oactoid, b.oactoid, a.oactoidl) == 0;
}

// The record number recno (from 1) of a cursor's bind (kind 4) or define
// (kind 8) list: 0 with *out set, or the error.
int32_t find_record(hstdef *hst, int32_t cursor, int32_t recno, int32_t kind, kpuuc **out) {
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) return KPUCX_E_NOCONTEXT;
  kpuuc *r = nullptr;
  int32_t count = 0;
  if (kind == KPU_KIND_BIND) {
    r = cx->kpucxbnd;
    count = cx->kpucxnbnd;
  } else if (kind == KPU_KIND_DEFINE) {
    r = cx->kpucxdfn;
    count = cx->kpucxndfn;
  }
  if (recno < 1 || recno > count) return KPUCX_E_RECORD;
  for (int32_t i = 1; i < recno && r != nullptr; ++i) r = r->kpuucnxt;
  if (r == nullptr) return KPUCX_E_RECORD;
  *out = r;
  return 0;
}

// The widest character of a character set (0 when it cannot be had).
uint32_t charset_width(hstdef *hst, uint16_t csid) {
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return 0;
  lxglo *glo = &ext->hx1osi.hxoclx.ttclxglo;
  lxhnd h;
  kpummlck();
  const lxhnd *lang = lxhcurrlangid(&h, glo);
  const bool ok = lang != nullptr && (csid == 0 || lxhnmod(&h, csid, LXCCHARSET, 0, glo) != 0);
  kpummulk();
  return ok ? h.lxhndmax : 0;
}

}  // namespace

extern "C" int32_t kpusvar(hstdef *hst, kpucx *cx, kpuuc *rec, int32_t kind, void *value,
                           int32_t length, int32_t type, void *ind, void *aln, void *rcp,
                           int32_t pvs, int32_t inds, int32_t lens, int32_t rcs, void *cal,
                           uint32_t mal, const char *format, int32_t formatl) {
  hst = upi_host(hst);
  if (pvs < 0 || inds < 0 || lens < 0 || rcs < 0) return upi_store(hst, KPUCX_E_SKIP);
  const bool described = (rec->kpuuctyp & KPUUC_DESCRIBED) != 0;
  const oacdef old = rec->kpuucoac;
  // The descriptions are built aside, so a refused one leaves the record's
  // earlier description whole.
  oacdef oac;
  uacdef uac = rec->kpuucuac;
  uacmem mem;
  uint32_t size = 0;
  int32_t e = upiacp(kind == UPIACP_BIND_VALUE ? UPIACP_BIND : kind, value, length, type, ind,
                     aln, rcp, cal, mal, format, formatl, &oac, &uac, &mem, &size);
  if (e != 0) return upi_store(hst, e);
  rec->kpuucpvs = pvs;
  rec->kpuucinds = inds;
  rec->kpuuclens = lens;
  rec->kpuucrcs = rcs;
  if (!described || (cx->kpucxlfl & KPUCX_L_LONGAPART) != 0 || !same_description(oac, old)) {
    const bool define = kind == UPIACP_DEFINE || kind == UPIACP_DEFINE_PIECE;
    cx->kpucxflg |= define ? KPUCX_F_DEFINES : KPUCX_F_BINDS;
  }
  uint8_t wtype = 0;
  int32_t wsize = 0;
  e = ttcwire(hst, oac.oacdty, oac.oacmxl, &wtype, &wsize);
  if (e != 0) return upi_store(hst, e);
  if (wsize == 0 && wtype != 112 && wtype != 113) {
    oac.oacdty = wtype;
    uac.uacdty = wtype;
    oac.oacmxl = 0;
    uac.uacbfl = 0;
  }
  const bool own_copy = rec->kpuucbvp != nullptr && (rec->kpuuctyp & KPUUC_DYNAMIC) == 0;
  bool copied = false;
  if (kind == UPIACP_BIND_VALUE) {
    uac.uacflg |= UAC_SAME;
    // A value longer than the copy block is read from the caller's buffer
    // at execute, as a bind by reference.
    if (wsize >= 1 && static_cast<uint32_t>(wsize) <= copy_limit(hst) &&
        uac.uacbfl <= KPU_VALUE_BLOCK) {
      if (!own_copy) {
        rec->kpuucbvp = kpumgs(hst, KPU_VALUE_BLOCK, "kpudfo : KPUMXBBV alloc");
        if (rec->kpuucbvp == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
      }
      if (mem.uacbfp != nullptr && uac.uacbfl > 0) memcpy(rec->kpuucbvp, mem.uacbfp, uac.uacbfl);
      mem.uacbfp = rec->kpuucbvp;
      copied = true;
    }
  }
  if (!copied && own_copy) {
    kpumfs(hst, rec->kpuucbvp, "kpudfo: free bind value");
    rec->kpuucbvp = nullptr;
  }
  rec->kpuucoac = oac;
  rec->kpuucuac = uac;
  rec->kpuucmem = mem;
  rec->kpuuctyp |= KPUUC_DESCRIBED;
  return upi_store(hst, 0);
}

extern "C" int32_t kpuasav(hstdef *hst, int32_t cursor, int32_t recno, int32_t kind, void *tdo,
                           void **objects, uint32_t *sizes, void **inds, uint32_t *indsizes) {
  hst = upi_host(hst);
  kpuuc *r = nullptr;
  int32_t e = find_record(hst, cursor, recno, kind, &r);
  if (e != 0) return upi_store(hst, e);
  const uint8_t t = r->kpuucoac.oacdty;
  if (t < 108 || t > 111) return upi_store(hst, KPUCX_E_NOTOBJECT);
  if ((t == 108 || t == 109) && tdo == nullptr) return upi_store(hst, KPUCX_E_NOTDO);
  // A type descriptor must be a type object of the object cache; its
  // version and object id go with the record's description. Checked
  // before anything changes, so the raise leaves the record as it was.
  uint16_t version = 0;
  const uint8_t *toid = nullptr;
  uint16_t toidl = 0;
  if (tdo != nullptr) {
    const vtuenv *env = static_cast<const vtuenv *>(hst->hstoenv);
    if (env == nullptr || env->pga_vtuenv == nullptr) return upi_store(hst, KPUCX_E_TYPEOBJ);
    kgsmp *ctx = env->pga_vtuenv;
    const kocds *d = (kohmtof(tdo)->kohmttyp & KOHMT_KINDMASK) == KOHMT_KOBJECT ? kocdsof(tdo) : nullptr;
    if (d == nullptr || d->kocdsmag != KOCDS_MAGIC) kgesec0(ctx, ctx->kgefac, KPUCX_E_TYPEOBJ);
    version = kotgtivn(ctx, tdo);
    if (d->kocdsrfp != nullptr) toidl = korfpoid(d->kocdsrfp, &toid);
  }
  auto *oc = static_cast<kpcoc *>(kpumgs(hst, sizeof(kpcoc), "kpudfo : kpcoc alloc"));
  if (oc == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
  memset(oc, 0, sizeof *oc);
  oc->pgvpp_kpcoc = objects;
  oc->pgvsp_kpcoc = sizes;
  oc->indpp_kpcoc = inds;
  oc->indsp_kpcoc = indsizes;
  oc->tdo_kpcoc = tdo;
  oc->pvs_kpcoc = static_cast<uint32_t>(r->kpuucpvs);
  oc->inds_kpcoc = t == 108 ? static_cast<uint32_t>(r->kpuucinds) : 0;
  oc->lens_kpcoc = static_cast<uint32_t>(r->kpuuclens);
  if (r->kpuucocx != nullptr) kpumfs(hst, r->kpuucocx, "kpudfo: free vptr");
  r->kpuucocx = oc;
  r->kpuucpvs = 0;
  r->kpuuclens = 0;
  r->kpuucuac.uacbfl = 2000;
  r->kpuucoac.oacmxl = 2000;
  r->kpuucoac.oacvsn = version;
  r->kpuucoac.oactoid = const_cast<uint8_t *>(toid);
  r->kpuucoac.oactoidl = toid != nullptr ? toidl : 0;
  r->kpuucmem.uacbfp = oc;
  r->kpuucuac.uacflg |= UAC_OBJECT;
  return upi_store(hst, 0);
}

extern "C" int32_t kpusnchr(hstdef *hst, int32_t cursor, int32_t recno, int32_t kind,
                            uint16_t csid, uint8_t csfrm, uint32_t maxchars, int32_t chars) {
  hst = upi_host(hst);
  kpuuc *r = nullptr;
  int32_t e = find_record(hst, cursor, recno, kind, &r);
  if (e != 0) return upi_store(hst, e);
  uint8_t wtype = 0;
  e = ttcwire(hst, r->kpuucoac.oacdty, r->kpuucoac.oacmxl, &wtype, nullptr);
  if (e != 0) return upi_store(hst, e);
  switch (wtype) {
    case 1: case 5: case 8: case 9: case 94: case 96: case 97: case 112: case 155:
      r->kpuucoac.oaccsi = csid;
      r->kpuucccsid = csid;
      r->kpuucoac.oaccsfrm = csfrm;
      r->kpuucccsfrm = csfrm;
      break;
    default:
      break;
  }
  if (wtype == 1 || wtype == 96) {
    if (maxchars != 0) {
      if (chars != 0) {
        const uint32_t width = charset_width(hst, csid);
        if (width == 0) return upi_store(hst, KPUCX_E_NOWIDTH);
        r->kpuucoac.oacmxl = maxchars * width;
        r->kpuucoac.oacfl2 |= 0x08;
      } else {
        r->kpuucoac.oacmxl = maxchars;
        r->kpuucoac.oacfl2 |= 0x10;
      }
    } else if (chars != 0) {
      return upi_store(hst, KPUCX_E_NOMAX);
    }
  }
  return upi_store(hst, 0);
}
