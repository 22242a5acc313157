// The registry in the names service: an exported instance is stored as its
// packed handle ("inst-def.vtu.jfw") under its qualified name, its interface
// as the packed interface handle ("intf-def.vtu.jfw") under the interface's
// domain name, with one "inst-name.vtu.jfw" value per exported instance
// there; withdrawing removes them, querying unpacks them into handles that
// join the registry.
#include <stdio.h>
#include <string.h>

#include "network/common/utils/network_utils.h"
#include "network/names/interface/names_interface.h"
#include "network/rpc/registry/registry_descriptors.h"

namespace {

const char kInstDef[] = "inst-def.vtu.jfw";
const char kIntfDef[] = "intf-def.vtu.jfw";
const char kInstName[] = "inst-name.vtu.jfw";

enum {
  NCRR_NAME = 256,        // a qualified name with its NUL
  NCRR_MAXINTF = 210,     // longest interface name
  NCRR_PACKBUF = 2048,    // the pack buffer an export starts with
  NCRR_MAXANSWERS = 10,   // records of a query taken
  NCRR_PACKFLAGS = 0x6,   // duplicates once; unpacked memory kept until released
};

// Names-service results of an update.
uint32_t update_code(int32_t rc) {
  switch (rc) {
    case 0: return 0;
    case NNCE_SRVFAIL: return NCRR_E_NS409;
    case NNCE_NAMEEXISTS: case NNCE_METAVIOL: return NCRR_E_RECEXISTS;
    default: return NCRR_E_NS;
  }
}

// Names-service results of a delete, rename or query.
uint32_t names_code(int32_t rc) {
  switch (rc) {
    case 0: return 0;
    case 406: return NCRR_E_NOTFOUND;
    case NNCE_SRVFAIL: return NCRR_E_NS409;
    case NNCE_NOTAUTH: return NCRR_E_NS419;
    default: return NCRR_E_NS;
  }
}

nlstdgd *names_of(ncrogcx *gcx) { return ncro_netglobal(gcx); }

// Copies a name into buf and qualifies it with the default domain.
bool qualify(nlstdgd *gd, const char *name, char *buf) {
  const size_t n = strlen(name);
  if (n >= NCRR_NAME) return false;
  memcpy(buf, name, n + 1);
  size_t len = n;
  return nnciqdn(gd, buf, NCRR_NAME, &len) == 0;
}

// The interface's domain name: its name, "_<unique id>_<version>_SVCINTF",
// qualified.
uint32_t interface_domain(nlstdgd *gd, const ncrrii &tpi, char *buf) {
  const size_t n = strnlen(tpi.int_, sizeof tpi.int_);
  if (n > NCRR_MAXINTF) return NCRR_E_LONGNAME;
  nluid_t id;
  memcpy(id.nluidbytes, tpi.iid, sizeof id.nluidbytes);
  char uid[NLUID_TEXT_SIZE];
  nluits(&id, uid);
  char name[NCRR_NAME];
  snprintf(name, sizeof name, "%.*s_%s_%.4u_%s", static_cast<int>(n), tpi.int_, uid,
           static_cast<unsigned>(tpi.vsn % 10000u), "SVCINTF");
  return qualify(gd, name, buf) ? 0 : NCRR_E_NS;
}

// Stores a record of one of the three types under a name.
uint32_t ncrre_regname(nlstdgd *gd, const char *name, const char *type, const void *bytes,
                       uint32_t len) {
  uint16_t status = 0;
  nncidbuf *data = nullptr;
  if (strcmp(type, kInstName) == 0) {
    if (nnciidn(gd, static_cast<const char *>(bytes), len, &data) != 0) return NCRR_E_NS;
    const nncimd add{NNGTU_ADD, type, 0, nullptr, data};
    const int32_t rc = nnciurr(gd, name, 0, 0, &add, NNCI_OPT_AUTHREQUIRED, &status, nullptr, 0,
                               nullptr);
    nncifdb(gd, data);
    return update_code(rc);
  }
  if (strcmp(type, kIntfDef) == 0) {
    // Earlier interface records go first.
    nncidbuf *any = nullptr;
    if (nnciian(gd, &any) != 0) return NCRR_E_NS;
    const nncimd remove{NNGTU_REMOVE, type, 0, any, nullptr};
    nnciurr(gd, name, 0, 0, &remove, NNCI_OPT_AUTHREQUIRED, &status, nullptr, 0, nullptr);
    nncifdb(gd, any);
  }
  if (nnciiub(gd, bytes, len, &data) != 0) return NCRR_E_NS;
  const nncimd add{NNGTU_ADD, type, 0, nullptr, data};
  const int32_t rc = nnciurr(gd, name, 0, 0, &add, NNCI_OPT_AUTHREQUIRED | NNCI_OPT_UPDCREATE,
                             &status, nullptr, 0, nullptr);
  nncifdb(gd, data);
  return update_code(rc);
}

// Packs a value into *buf (of *size bytes), doubling the buffer while it is
// too small: 0 with the length, or NCRR_E_PACK / NCRR_E_NOMEM.
uint32_t pack_growing(ncrogcx *gcx, const void *value, uint32_t vlen, const ncrftypc *desc,
                      uint8_t **buf, uint32_t *size, uint32_t *len) {
  for (;;) {
    void *ctx = nullptr;
    const uint32_t rc =
        ncropkl(gcx, nullptr, value, vlen, desc, 1, NCRR_PACKFLAGS, *buf, *size, len, &ctx);
    ncropkf(&ctx);
    if (rc == 0) return 0;
    if (rc != NCRO_E_PACKSHORT || *size > UINT32_MAX / 2) return NCRR_E_PACK;
    auto *bigger = static_cast<uint8_t *>(ncrmal(gcx->mctx, *size * 2u, NCRM_CLASS_OWN));
    if (bigger == nullptr) return NCRR_E_NOMEM;
    ncrmfr(gcx->mctx, *buf, NCRM_CLASS_OWN);
    *buf = bigger;
    *size *= 2u;
  }
}

void free_address(const ncrmctx *m, ncrradsc *a) {
  if (a->typ == NCRR_ADDR_TEXT) ncrmfr(m, a->addr.qrmaddr, NCRM_CLASS_OWN);
  memset(a, 0, sizeof *a);
}

// The records a query answered, as client records (at most max).
uint32_t query(nlstdgd *gd, const char *name, const char *type, nncirr *out, uint32_t max,
               uint32_t *n) {
  uint16_t status = 0;
  uint32_t count = 0;
  const char *types[] = {type};
  *n = 0;
  const int32_t rc =
      nnciqnm(gd, name, 0, types, 1, 0, &status, &count, nullptr, nullptr, 0, nullptr);
  if (rc != 0) return names_code(rc);
  return nncians(gd, out, max, n) == 0 ? 0 : NCRR_E_NS;
}

// Unpacks a record's bytes into a new handle of size bytes whose packing
// context is kept at fmt: the handle, or null.
void *unpack_into(ncrogcx *gcx, const nncidbuf *data, const ncrftypc *desc, size_t size,
                  ncrfctx **fmt) {
  if (data == nullptr) return nullptr;
  void *h = ncrmalc(gcx->mctx, size, NCRM_CLASS_OWN);
  if (h == nullptr) return nullptr;
  uint32_t used = 0;
  void *ctx = nullptr;
  if (ncropkl(gcx, nullptr, data->un_nncidbuf.ub_nncidbuf.data_nnciub,
              data->un_nncidbuf.ub_nncidbuf.size_nnciub, desc, 0, NCRR_PACKFLAGS, h,
              static_cast<uint32_t>(size), &used, &ctx) != 0) {
    ncrmfr(gcx->mctx, h, NCRM_CLASS_OWN);
    return nullptr;
  }
  *fmt = static_cast<ncrfctx *>(ctx);
  return h;
}

}  // namespace

extern "C" {

uint32_t ncrrei(void *ihdl, const char *name, void *addr) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  // Only instances registered here are exported: one unpacked from the
  // names service is there already.
  if (!ncrr_registered(h) || h->fmt != nullptr) return NCRR_E_BADHDL;
  if (name == nullptr) return NCRR_E_NONAME;
  ncrogcx *gcx = h->gbl;
  const ncrmctx *m = gcx->mctx;
  nlstdgd *gd = names_of(gcx);
  const size_t n = strlen(name);
  auto *copy = static_cast<char *>(ncrmal(m, n + 1, NCRM_CLASS_OWN));
  if (copy == nullptr) return NCRR_E_NOMEM;
  memcpy(copy, name, n + 1);
  ncrmfr(m, h->instnam, NCRM_CLASS_OWN);
  h->instnam = copy;
  uint32_t rc = 0;
  if (const auto *a = static_cast<const ncrradsc *>(addr)) {
    free_address(m, &h->ads);
    if (a->typ == NCRR_ADDR_TEXT && a->addr.qrmaddr != nullptr) {
      const size_t al = strnlen(a->addr.qrmaddr, a->aln);
      h->ads.addr.qrmaddr = static_cast<char *>(ncrmal(m, al + 1, NCRM_CLASS_OWN));
      if (h->ads.addr.qrmaddr == nullptr) rc = NCRR_E_NOMEM;
      if (rc == 0) {
        memcpy(h->ads.addr.qrmaddr, a->addr.qrmaddr, al);
        h->ads.addr.qrmaddr[al] = '\0';
        h->ads.typ = NCRR_ADDR_TEXT;
        h->ads.aln = static_cast<uint16_t>(al);
      }
    } else if (a->typ == NCRR_ADDR_SOCKET) {
      h->ads = *a;
    } else {
      rc = NCRR_W_ADDRTYPE;
    }
  }
  uint32_t size = NCRR_PACKBUF;
  auto *buf = rc == 0 ? static_cast<uint8_t *>(ncrmal(m, size, NCRM_CLASS_OWN)) : nullptr;
  if (rc == 0 && buf == nullptr) rc = NCRR_E_NOMEM;
  char domain[NCRR_NAME] = {};
  uint32_t len = 0;
  if (rc == 0 && h->itf != nullptr) {
    rc = interface_domain(gd, h->itf->tpi, domain);
    if (rc == 0) rc = pack_growing(gcx, h->itf, sizeof(ncrritf), ncrritf_t_ctx, &buf, &size, &len);
    if (rc == 0) rc = ncrre_regname(gd, domain, kIntfDef, buf, len);
  }
  char qualified[NCRR_NAME];
  if (rc == 0) {
    // An instance without an address travels as one with an empty text,
    // the union's first arm; it comes back without one.
    ncrrihd packed = *h;
    if (packed.ads.typ == 0) packed.ads.typ = NCRR_ADDR_TEXT;
    rc = pack_growing(gcx, &packed, sizeof packed, ncrreihd_t_ctx, &buf, &size, &len);
  }
  if (rc == 0 && !qualify(gd, name, qualified)) rc = NCRR_E_NS;
  if (rc == 0) rc = ncrre_regname(gd, qualified, kInstDef, buf, len);
  if (rc == 0 && h->itf != nullptr) {
    rc = ncrre_regname(gd, domain, kInstName, qualified, static_cast<uint32_t>(strlen(qualified)));
    if (rc == NCRR_E_RECEXISTS) rc = 0;
  }
  if (rc != 0) {
    ncrmfr(m, h->instnam, NCRM_CLASS_OWN);
    h->instnam = nullptr;
    free_address(m, &h->ads);
  }
  ncrmfr(m, buf, NCRM_CLASS_OWN);
  return rc;
}

uint32_t ncrrxi(void *ihdl) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  if (!ncrr_registered(h)) return NCRR_E_BADHDL;
  if (h->instnam == nullptr) return NCRR_E_NONAME;
  nlstdgd *gd = names_of(h->gbl);
  char qualified[NCRR_NAME];
  if (!qualify(gd, h->instnam, qualified)) return NCRR_E_NS;
  uint16_t status = 0;
  uint32_t rc = names_code(nncidnm(gd, qualified, 0, NNCI_OPT_AUTHREQUIRED, &status));
  if (rc != 0 || h->itf == nullptr) return rc;
  char domain[NCRR_NAME];
  if ((rc = interface_domain(gd, h->itf->tpi, domain)) != 0) return rc;
  nncidbuf *data = nullptr;
  if (nnciidn(gd, qualified, 0, &data) != 0) return NCRR_E_NS;
  const nncimd remove{NNGTU_REMOVE, kInstName, 0, data, nullptr};
  const int32_t urc =
      nnciurr(gd, domain, 0, 0, &remove, NNCI_OPT_AUTHREQUIRED, &status, nullptr, 0, nullptr);
  nncifdb(gd, data);
  if (urc != 0) return names_code(urc);
  // The interface's name goes with its last exported instance.
  const char *types[] = {kInstName};
  uint32_t count = 0;
  const int32_t q =
      nnciqnm(gd, domain, 0, types, 1, 0, &status, &count, nullptr, nullptr, 0, nullptr);
  if ((q == 0 && count == 0) || q == NNCE_NODATA)
    return names_code(nncidnm(gd, domain, 0, NNCI_OPT_AUTHREQUIRED, &status));
  return q == 0 ? 0 : names_code(q);
}

uint32_t ncrrxa(ncrogcx *gcx) {
  if (gcx == nullptr || gcx->reg.ihd_hdr == nullptr) return 0;
  auto *head = static_cast<ncrolnk *>(gcx->reg.ihd_hdr);
  for (ncrolnk *l = ncrrrlnx(head, head); l != nullptr; l = ncrrrlnx(head, l)) {
    auto *h = reinterpret_cast<ncrrihd *>(l);
    if (h->instnam == nullptr) continue;
    const uint32_t rc = ncrrxi(h);
    if (rc != 0 && rc != NCRR_E_NOTFOUND) return rc;
  }
  return 0;
}

uint32_t ncrrqi(ncrogcx *gcx, const char *name, void **first, uint32_t *count, uint32_t flags) {
  if (gcx == nullptr) return NCRR_E_LONGNAME;
  if (name == nullptr) return NCRR_E_NONAME;
  if (!ncrr_heads(gcx)) return NCRR_E_NOMEM;
  auto *head = static_cast<ncrolnk *>(gcx->reg.ihd_hdr);
  nlstdgd *gd = names_of(gcx);
  char qualified[NCRR_NAME];
  if (!qualify(gd, name, qualified)) return NCRR_E_NS;
  // Registered already (under the name, or one that qualifies to the same):
  // the first match and their number, or, refreshing, away with them.
  ncrrihd *found = nullptr;
  uint32_t matches = 0;
  for (ncrolnk *l = ncrrrlnx(head, head); l != nullptr;) {
    auto *h = reinterpret_cast<ncrrihd *>(l);
    l = ncrrrlnx(head, l);
    if (h->instnam == nullptr) continue;
    char theirs[NCRR_NAME];
    if (strcmp(h->instnam, name) != 0 &&
        (!qualify(gd, h->instnam, theirs) || strcmp(theirs, qualified) != 0))
      continue;
    if ((flags & NCRR_REPLACE) != 0) {
      ncrrrui(h);
    } else {
      if (found == nullptr) found = h;
      ++matches;
    }
  }
  if (found != nullptr) {
    *first = found;
    *count = matches;
    return 0;
  }

  const ncrmctx *m = gcx->mctx;
  nncirr answers[NCRR_MAXANSWERS];
  uint32_t n = 0;
  if (uint32_t rc = query(gd, qualified, kInstDef, answers, NCRR_MAXANSWERS, &n)) return rc;
  if (n == 0) return NCRR_E_NOTFOUND;
  ncrrihd *made[NCRR_MAXANSWERS] = {};
  uint32_t rc = 0;
  for (uint32_t i = 0; i < n && rc == 0; ++i) {
    ncrfctx *fmt = nullptr;
    made[i] = static_cast<ncrrihd *>(
        unpack_into(gcx, answers[i].data_nncirr, ncrreihd_t_ctx, sizeof(ncrrihd), &fmt));
    if (made[i] == nullptr) {
      rc = NCRR_E_PACK;
      break;
    }
    ncrrihd *h = made[i];
    // What only meant something to the exporter is this process's now.
    h->fmt = fmt;
    h->gbl = gcx;
    h->itf = nullptr;
    h->ids.acl = nullptr;
    if (h->ads.typ == NCRR_ADDR_TEXT && h->ads.addr.qrmaddr == nullptr) h->ads.typ = 0;
  }
  // The interface: registered, or the one the names service holds.
  ncrritf *itf = rc == 0 ? ncrr_find_itf(gcx, &made[0]->ids.tpi) : nullptr;
  if (rc == 0 && itf == nullptr) {
    char domain[NCRR_NAME];
    nncirr rec[1];
    uint32_t got = 0;
    rc = interface_domain(gd, made[0]->ids.tpi, domain);
    if (rc == 0) rc = query(gd, domain, kIntfDef, rec, 1, &got);
    if (rc == 0 && got == 0) rc = NCRR_E_NOTFOUND;
    ncrfctx *fmt = nullptr;
    if (rc == 0) {
      itf = static_cast<ncrritf *>(
          unpack_into(gcx, rec[0].data_nncirr, ncrritf_t_ctx, sizeof(ncrritf), &fmt));
      if (itf == nullptr) rc = NCRR_E_PACK;
    }
    if (rc == 0) {
      itf->fmt = fmt;
      itf->gbl = gcx;
      itf->ref = 0;
      for (ncrrphd *p = itf->pro != nullptr ? itf->pro->fwd : nullptr; p != nullptr; p = p->fwd) {
        p->itf = itf;
        p->pds.proc = nullptr;
        p->pds.acl = nullptr;
      }
      ncrrrlst(static_cast<ncrolnk *>(gcx->reg.itf_hdr), &itf->lnk);
    }
  }
  if (rc != 0) {
    for (uint32_t i = 0; i < n; ++i)
      if (made[i] != nullptr) ncrrr_free_ihdl(m, made[i]);
    return rc;
  }
  for (uint32_t i = 0; i < n; ++i) {
    made[i]->itf = itf;
    ++itf->ref;
    ncrrrlst(head, &made[i]->lnk);
  }
  *first = made[0];
  *count = n;
  return 0;
}

uint32_t ncrrqai(ncrogcx *gcx, const char *name, void ***out, uint32_t *count, uint32_t flags) {
  if (gcx == nullptr || name == nullptr) return NCRR_E_LONGNAME;
  nlstdgd *gd = names_of(gcx);
  char qualified[NCRR_NAME];
  if (!qualify(gd, name, qualified)) return NCRR_E_NS;
  nncirr answers[NCRR_MAXANSWERS];
  uint32_t n = 0;
  if (query(gd, qualified, kInstName, answers, NCRR_MAXANSWERS, &n) != 0 || n == 0)
    return NCRR_E_NS;
  // The answers live in the names client's last response, which the
  // queries below replace: their names are copied first.
  char names[NCRR_MAXANSWERS][NCRR_NAME];
  for (uint32_t i = 0; i < n; ++i) {
    const nncidbuf *d = answers[i].data_nncirr;
    const uint32_t len = d != nullptr ? d->un_nncidbuf.dn_nncidbuf.size_nncidn : 0;
    const uint32_t take = len < NCRR_NAME - 1 ? len : NCRR_NAME - 1;
    if (take != 0) memcpy(names[i], d->un_nncidbuf.dn_nncidbuf.data_nncidn, take);
    names[i][take] = '\0';
  }
  auto **v = static_cast<void **>(ncrmalc(gcx->mctx, n * sizeof(void *), NCRM_CLASS_OWN));
  if (v == nullptr) return NCRR_E_NOMEM;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t got = 0;
    const uint32_t rc = ncrrqi(gcx, names[i], &v[i], &got, flags);
    if (rc != 0) {
      for (uint32_t j = 0; j < i; ++j) ncrrrui(v[j]);
      ncrmfr(gcx->mctx, v, NCRM_CLASS_OWN);
      return rc;
    }
  }
  *out = v;
  *count = n;
  return 0;
}

}  // extern "C"
