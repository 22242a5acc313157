// The local registry: instances, their interfaces and the interfaces'
// procedures, registered in the global context and looked up there. Every
// handle holds its own copies of what the server described (class 2), so
// that the server's descriptors may go away after registering; a handle
// unpacked from the names service holds instead the packing context that
// owns its memory.
#include <string.h>

#include "network/rpc/registry/registry_records.h"

namespace {

const ncrmctx *mem(const ncrogcx *gcx) { return gcx->mctx; }

// A null result has two meanings: with nothing to copy ok is left alone, while a failed allocation
// clears it. A caller can therefore run several copies on one flag and test it once at the end.
void *dup_bytes(const ncrmctx *m, const void *src, size_t n, bool *ok) {
  if (src == nullptr || n == 0) return nullptr;
  void *p = ncrmal(m, n, NCRM_CLASS_OWN);
  if (p == nullptr) {
    *ok = false;
    return nullptr;
  }
  memcpy(p, src, n);
  return p;
}

char *dup_text(const ncrmctx *m, const char *s, bool *ok) {
  if (s == nullptr) return nullptr;
  // The count takes in the terminator, so an empty string still copies one byte and does not fall
  // under the n == 0 case.
  return static_cast<char *>(dup_bytes(m, s, strlen(s) + 1, ok));
}

void release(const ncrmctx *m, void *p) { ncrmfr(m, p, NCRM_CLASS_OWN); }

ncrolnk *instances(const ncrogcx *gcx) { return static_cast<ncrolnk *>(gcx->reg.ihd_hdr); }
ncrolnk *interfaces(const ncrogcx *gcx) { return static_cast<ncrolnk *>(gcx->reg.itf_hdr); }

// Makes the two list heads of a global context the first time: false when
// memory runs out.
bool heads(ncrogcx *gcx) {
  if (gcx->reg.ihd_hdr != nullptr) return true;
  // One block holds both heads, instances first. Releasing ihd_hdr therefore releases both, and
  // itf_hdr, which points inside the block, must not be released by itself.
  auto *h = static_cast<ncrolnk *>(ncrmalc(mem(gcx), 2 * sizeof(ncrolnk), NCRM_CLASS_OWN));
  if (h == nullptr) return false;
  ncrrrlin(&h[0]);
  ncrrrlin(&h[1]);
  gcx->reg.ihd_hdr = &h[0];
  gcx->reg.itf_hdr = &h[1];
  return true;
}

}  // namespace

// A handle counts as registered only while its link is found on its context's instance list. The
// calls that take an instance handle pass through this test before they use the rest of it.
extern "C" int ncrr_registered(const ncrrihd *h) {
  if (h == nullptr || h->gbl == nullptr || instances(h->gbl) == nullptr) return 0;
  ncrolnk *head = instances(h->gbl);
  for (ncrolnk *l = ncrrrlnx(head, head); l != nullptr; l = ncrrrlnx(head, l))
    if (l == &h->lnk) return 1;
  return 0;
}

extern "C" int ncrr_heads(ncrogcx *gcx) { return heads(gcx) ? 1 : 0; }

namespace {

bool registered(const ncrrihd *h) { return ncrr_registered(h) != 0; }

// Version, id and name must all agree here, while same_name looks at the name alone. Two versions
// of one name thus get separate interface records, yet ncrrri treats the second as a name that
// already exists.
bool same_interface(const ncrrii &a, const ncrrii &b) {
  return a.vsn == b.vsn && memcmp(a.iid, b.iid, sizeof a.iid) == 0 &&
         strncmp(a.int_, b.int_, sizeof a.int_) == 0;
}

bool same_name(const ncrrii &a, const ncrrii &b) {
  return strncmp(a.int_, b.int_, sizeof a.int_) == 0;
}

// The first registered instance after `from` (the head: from the start)
// implementing an interface of the name, other than `skip`.
ncrrihd *next_of_name(const ncrogcx *gcx, ncrolnk *from, const ncrrii &tpi, const ncrrihd *skip) {
  ncrolnk *head = instances(gcx);
  if (head == nullptr) return nullptr;
  for (ncrolnk *l = ncrrrlnx(head, from); l != nullptr; l = ncrrrlnx(head, l)) {
    // The cast from link to handle holds only while lnk is the first member of the instance; the
    // interface list relies on the same layout.
    auto *h = reinterpret_cast<ncrrihd *>(l);
    if (h != skip && same_name(h->ids.tpi, tpi)) return h;
  }
  return nullptr;
}

void free_arg(const ncrmctx *m, ncrrarg *a) {
  if (a == nullptr) return;
  release(m, a->ctx);
  release(m, a);
}

void free_args(const ncrmctx *m, ncrrarg **v, uint16_t n) {
  if (v == nullptr) return;
  for (uint16_t i = 0; i < n; ++i) free_arg(m, v[i]);
  release(m, v);
}

// When memory runs out halfway, the array comes back partly filled with ok cleared. The slots not
// reached are null, so the caller can still hand it to free_args with the full count.
ncrrarg **copy_args(const ncrmctx *m, ncrrarg *const *src, uint16_t n, bool *ok) {
  if (src == nullptr || n == 0) return nullptr;
  auto **v = static_cast<ncrrarg **>(ncrmalc(m, n * sizeof(ncrrarg *), NCRM_CLASS_OWN));
  if (v == nullptr) {
    *ok = false;
    return nullptr;
  }
  for (uint16_t i = 0; i < n && *ok; ++i) {
    if (src[i] == nullptr) continue;
    v[i] = static_cast<ncrrarg *>(dup_bytes(m, src[i], sizeof(ncrrarg), ok));
    // The byte copy still carries the server's ctx pointer. It is overwritten at once, with null
    // if the copy fails, so that free_arg cannot release the server's memory.
    if (v[i] != nullptr)
      v[i]->ctx = static_cast<ncrftypc *>(dup_bytes(m, src[i]->ctx, src[i]->ctxsiz, ok));
    if (v[i] != nullptr && src[i]->ctx != nullptr && v[i]->ctx == nullptr) v[i]->ctxsiz = 0;
  }
  return v;
}

}  // namespace

extern "C" {

// --- Lists ---

void ncrrrlin(ncrolnk *head) {
  head->fwd = head;
  head->bwd = head;
  // The mark tells the head from the records: the list is circular, and ncrrrlnx ends a walk by
  // stopping on it.
  head->hdr = 1;
}

void ncrrrlst(ncrolnk *head, ncrolnk *rec) {
  rec->hdr = 0;
  rec->fwd = head;
  rec->bwd = head->bwd;
  // The old last record must be reached through head->bwd before that pointer moves on. In an
  // empty list head->bwd is the head itself, so this line also sets head->fwd.
  head->bwd->fwd = rec;
  head->bwd = rec;
}

void ncrrrlrm(ncrolnk *rec) {
  rec->bwd->fwd = rec->fwd;
  rec->fwd->bwd = rec->bwd;
  // Linked to itself, the record can be removed again without touching its former neighbours. A
  // walk cannot go on from it, since its next is now itself.
  rec->fwd = rec->bwd = rec;
}

void ncrrrlpl(ncrolnk *old, ncrolnk *rec) {
  // The mark is taken over too, so the new link can stand in for a head as well as for a record.
  rec->hdr = old->hdr;
  rec->fwd = old->fwd;
  rec->bwd = old->bwd;
  old->fwd->bwd = rec;
  old->bwd->fwd = rec;
  old->fwd = old->bwd = old;
}

ncrolnk *ncrrrlnx(ncrolnk *head, ncrolnk *rec) {
  (void)head;
  ncrolnk *n = rec->fwd;
  return n == nullptr || n->hdr == 1 ? nullptr : n;
}

ncrritf *ncrr_find_itf(ncrogcx *gcx, const ncrrii *tpi) {
  ncrolnk *ihead = interfaces(gcx);
  if (ihead == nullptr) return nullptr;
  for (ncrolnk *l = ncrrrlnx(ihead, ihead); l != nullptr; l = ncrrrlnx(ihead, l)) {
    auto *i = reinterpret_cast<ncrritf *>(l);
    if (same_interface(i->tpi, *tpi)) return i;
  }
  return nullptr;
}

// --- Procedures ---

void ncrrr_free_phdl(const ncrmctx *m, ncrrphd *p) {
  // This also takes a record that ncrrrp gave up on halfway, which is why the object array and its
  // entries may be null here. The record must already be off its chain, or never have been on it.
  if (p == nullptr) return;
  release(m, p->pds.pid.uid);
  release(m, p->pds.pid.dfd.addr);
  free_args(m, p->pds.inarg, p->pds.nin);
  free_args(m, p->pds.outarg, p->pds.nou);
  release(m, p->pds.pnam);
  if (p->obj != nullptr) {
    for (uint32_t i = 0; i < p->nobj; ++i) {
      if (p->obj[i] == nullptr) continue;
      release(m, p->obj[i]->obj);
      release(m, p->obj[i]);
    }
    release(m, p->obj);
  }
  release(m, p);
}

uint32_t ncrrrp(void *ihdl, void *pdesc, void **phdl, void *objs, uint32_t nobj, uint32_t flags) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  if (!registered(h) || h->itf == nullptr) return NCRR_E_BADHDL;
  const auto *d = static_cast<const ncrrpdsc *>(pdesc);
  if (d == nullptr) return NCRR_E_NOPDESC;
  ncrritf *itf = h->itf;
  ncrrphd *old = nullptr;
  // The first record of the chain is only a head, so procedures start at pro->fwd. With several of
  // one name, the last one registered is the one replaced. A procedure without a name matches
  // nothing.
  for (ncrrphd *p = itf->pro != nullptr ? itf->pro->fwd : nullptr; p != nullptr; p = p->fwd)
    if (p->pds.pnam != nullptr && d->pnam != nullptr && strcmp(p->pds.pnam, d->pnam) == 0) old = p;
  if (old != nullptr && (flags & (NCRR_REPLACE | NCRR_KEEP_BOTH)) == 0) return NCRR_E_PROCEXISTS;

  const ncrmctx *m = mem(h->gbl);
  auto *p = static_cast<ncrrphd *>(ncrmalc(m, sizeof(ncrrphd), NCRM_CLASS_OWN));
  if (p == nullptr) return NCRR_E_NOMEM;
  bool ok = true;
  // The plain copy brings the server's pointers along. Each is replaced below by a copy or null
  // before the first exit, because ncrrr_free_phdl would otherwise release the server's memory.
  p->pds = *d;
  p->pds.pid.uid = dup_text(m, d->pid.uid, &ok);
  p->pds.pid.dfd.addr = dup_bytes(m, d->pid.dfd.addr, d->pid.dfd.size, &ok);
  if (p->pds.pid.dfd.addr == nullptr) p->pds.pid.dfd.size = 0;
  p->pds.inarg = copy_args(m, d->inarg, d->nin, &ok);
  p->pds.outarg = copy_args(m, d->outarg, d->nou, &ok);
  // A count must not outlive its array: freeing and reading both go by the count.
  if (p->pds.inarg == nullptr) p->pds.nin = 0;
  if (p->pds.outarg == nullptr) p->pds.nou = 0;
  p->pds.pnam = dup_text(m, d->pnam, &ok);
  auto *const *src = static_cast<ncrrodsc *const *>(objs);
  if (ok && src != nullptr && nobj != 0) {
    p->obj = static_cast<ncrrodsc **>(ncrmalc(m, nobj * sizeof(ncrrodsc *), NCRM_CLASS_OWN));
    ok = p->obj != nullptr;
    if (ok) p->nobj = nobj;
    for (uint32_t i = 0; ok && i < nobj; ++i) {
      if (src[i] == nullptr) continue;
      p->obj[i] = static_cast<ncrrodsc *>(dup_bytes(m, src[i], sizeof(ncrrodsc), &ok));
      if (p->obj[i] != nullptr) {
        p->obj[i]->obj = dup_bytes(m, src[i]->obj, src[i]->len, &ok);
        if (p->obj[i]->obj == nullptr) p->obj[i]->len = 0;
      }
    }
  }
  // One test covers every copy above, and the record is not yet linked, so it can be dropped
  // whole.
  if (!ok) {
    ncrrr_free_phdl(m, p);
    return NCRR_E_NOMEM;
  }
  p->ref = 1;
  p->itf = itf;
  ncrrphd *tail = itf->pro;
  while (tail->fwd != nullptr) tail = tail->fwd;
  tail->fwd = p;
  ++itf->npr;
  // The old procedure goes only after the new one is in place, so a failure above leaves it
  // registered. npr runs 1, 2, 1 in a plain replacement. With both flags set, NCRR_KEEP_BOTH wins
  // and nothing is withdrawn.
  if (old != nullptr && (flags & NCRR_KEEP_BOTH) == 0) ncrrrup(h, old);
  if (phdl != nullptr) *phdl = p;
  return 0;
}

uint32_t ncrrrup(void *ihdl, void *phdl) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  if (!registered(h) || h->itf == nullptr) return NCRR_E_BADHDL;
  ncrritf *itf = h->itf;
  ncrrphd *prev = itf->pro;
  while (prev != nullptr && prev->fwd != phdl) prev = prev->fwd;
  // A null phdl would match the end of the chain, so the search alone cannot reject it. Any other
  // pointer is only compared until it is found, so one from another interface is refused without
  // being read.
  if (phdl == nullptr || prev == nullptr) return NCRR_E_BADPROC;
  auto *p = static_cast<ncrrphd *>(phdl);
  if (p->ref > 0) --p->ref;
  if (itf->npr > 0) --itf->npr;
  // A freed procedure leaves the chain first: nothing may reach it again.
  if (p->ref == 0 && itf->fmt == nullptr) {
    prev->fwd = p->fwd;
    ncrrr_free_phdl(mem(h->gbl), p);
  }
  return 0;
}

// --- Instances and interfaces ---

void ncrrr_free_itf(const ncrmctx *m, ncrritf *itf) {
  if (itf->fmt != nullptr) {
    // Unpacked: its procedures live in the packing context's memory.
    void *fmt = itf->fmt;
    ncropkf(&fmt);
  } else if (itf->pro != nullptr) {
    ncrrphd *p = itf->pro->fwd;
    while (p != nullptr) {
      // The next pointer is saved first because the record holding it is about to be freed.
      ncrrphd *next = p->fwd;
      ncrrr_free_phdl(m, p);
      p = next;
    }
    release(m, itf->pro);
  }
  release(m, itf);
}

// Frees the instance only: the caller must have unlinked it and given up its count on the
// interface. ncrrri also uses it for an instance that was never linked.
void ncrrr_free_ihdl(const ncrmctx *m, ncrrihd *h) {
  if (h->fmt != nullptr) {
    // Unpacked: everything it points to belongs to its packing context.
    void *fmt = h->fmt;
    ncropkf(&fmt);
    release(m, h);
    return;
  }
  {
    release(m, h->ids.graph);
    release(m, h->ids.ht);
    release(m, h->ids.aic);
    release(m, h->ids.tcx);
    if (h->ads.typ == NCRR_ADDR_TEXT) release(m, h->ads.addr.qrmaddr);
  }
  release(m, h->instnam);
  release(m, h);
}

uint32_t ncrrri(ncrogcx *gcx, void *idesc, void **ihdl, uint32_t flags) {
  if (gcx == nullptr) return NCRR_E_LONGNAME;
  const auto *d = static_cast<const ncrridsc *>(idesc);
  if (d == nullptr) return NCRR_E_NODESC;
  if (!heads(gcx)) return NCRR_E_NOMEM;
  ncrrihd *old = next_of_name(gcx, instances(gcx), d->tpi, nullptr);
  if (old != nullptr && (flags & (NCRR_REPLACE | NCRR_KEEP_BOTH)) == 0) return NCRR_E_EXISTS;

  const ncrmctx *m = mem(gcx);
  auto *h = static_cast<ncrrihd *>(ncrmalc(m, sizeof(ncrrihd), NCRM_CLASS_OWN));
  if (h == nullptr) return NCRR_E_NOMEM;
  h->gbl = gcx;
  const ncrfidn *native = nullptr;
  bool ok = ncrfglnf(gcx, &native) == 0 && native != nullptr;
  if (ok) h->nfid = *native;
  h->ids = *d;
  // The graph comes without a length: when it is not null, NCRR_LXGAR bytes are read from it.
  h->ids.graph = dup_bytes(m, d->graph, NCRR_LXGAR, &ok);
  h->ids.ht = dup_text(m, d->ht, &ok);
  h->ids.aic = dup_bytes(m, d->aic, d->aiclen, &ok);
  if (h->ids.aic == nullptr) h->ids.aiclen = 0;
  h->ids.tcx = static_cast<ncrftypc *>(dup_bytes(m, d->tcx, d->tcxlen, &ok));
  if (h->ids.tcx == nullptr) h->ids.tcxlen = 0;
  // Forces an end on the name before it serves as the interface key, so the look-up and a newly
  // made interface use the same text.
  h->ids.tpi.int_[NCRR_INTNAM - 1] = '\0';

  ncrolnk *ihead = interfaces(gcx);
  ncrritf *itf = ok ? ncrr_find_itf(gcx, &h->ids.tpi) : nullptr;
  if (ok && itf == nullptr) {
    itf = static_cast<ncrritf *>(ncrmalc(m, sizeof(ncrritf), NCRM_CLASS_OWN));
    if (itf != nullptr) {
      // This record carries no procedure. It is the fixed start of the chain, which gives ncrrrup
      // a predecessor even for the first procedure.
      itf->pro = static_cast<ncrrphd *>(ncrmalc(m, sizeof(ncrrphd), NCRM_CLASS_OWN));
      if (itf->pro == nullptr) {
        release(m, itf);
        itf = nullptr;
      } else {
        itf->pro->hdr = 1;
        itf->tpi = h->ids.tpi;
        itf->gbl = gcx;
        // Nothing after this can fail, so an interface that gets linked also gets its count below.
        ncrrrlst(ihead, &itf->lnk);
      }
    }
    ok = itf != nullptr;
  }
  if (!ok) {
    ncrrr_free_ihdl(m, h);
    return NCRR_E_NOMEM;
  }
  ++itf->ref;
  h->itf = itf;
  ncrrrlst(instances(gcx), &h->lnk);
  // The order keeps a shared interface alive. If old and new use the same one, its count runs 1,
  // 2, 1 and its procedures stay; withdrawing first would take it to 0 and free it under the new
  // instance.
  if (old != nullptr && (flags & NCRR_KEEP_BOTH) == 0) ncrrrui(old);
  if (ihdl != nullptr) *ihdl = h;
  return 0;
}

uint32_t ncrrrui(void *ihdl) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  if (!registered(h)) return NCRR_E_BADHDL;
  const ncrmctx *m = mem(h->gbl);
  ncrritf *itf = h->itf;
  ncrrrlrm(&h->lnk);
  // The last instance takes the interface and its procedures with it, so procedure handles
  // obtained through it end here as well.
  if (itf != nullptr && itf->ref > 0 && --itf->ref == 0) {
    ncrrrlrm(&itf->lnk);
    ncrrr_free_itf(m, itf);
  }
  ncrrr_free_ihdl(m, h);
  return 0;
}

void ncrr_teardown(ncrogcx *gcx) {
  if (gcx == nullptr || gcx->reg.ihd_hdr == nullptr) return;
  ncrolnk *head = instances(gcx);
  // Each step starts again from the head, because ncrrrui has just freed the record the walk stood
  // on.
  for (ncrolnk *l = ncrrrlnx(head, head); l != nullptr; l = ncrrrlnx(head, head))
    ncrrrui(reinterpret_cast<ncrrihd *>(l));
  // Interfaces that no instance holds any more.
  ncrolnk *ihead = interfaces(gcx);
  for (ncrolnk *l = ncrrrlnx(ihead, ihead); l != nullptr; l = ncrrrlnx(ihead, ihead)) {
    ncrrrlrm(l);
    ncrrr_free_itf(mem(gcx), reinterpret_cast<ncrritf *>(l));
  }
  release(mem(gcx), gcx->reg.ihd_hdr);  // both heads are one block
  // With the heads null, a second teardown returns at once and heads() can build new lists.
  gcx->reg.ihd_hdr = gcx->reg.itf_hdr = nullptr;
}

// --- Look-ups ---

uint32_t ncrrlni(void *ihdl, void **next) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  if (h == nullptr || !registered(h)) return NCRR_E_BADHDL;
  // The walk does not wrap round: it ends at the list head, so instances registered before this
  // one are not reported.
  ncrrihd *n = next_of_name(h->gbl, &h->lnk, h->ids.tpi, h);
  if (n == nullptr) return NCRR_E_NONEXT;
  *next = n;
  return 0;
}

uint32_t ncrrlpl(void *itfp, void ***out, uint32_t *count) {
  auto *itf = static_cast<ncrritf *>(itfp);
  if (itf == nullptr || itf->gbl == nullptr || out == nullptr || count == nullptr)
    return NCRR_E_BADHDL;
  *out = nullptr;
  *count = 0;
  uint32_t n = 0;
  for (ncrrphd *p = itf->pro != nullptr ? itf->pro->fwd : nullptr; p != nullptr; p = p->fwd) ++n;
  if (n == 0) return 0;
  // The caller gets a new array from the global context's hooks, but its entries are the
  // interface's own records and remain owned by it.
  auto **v = static_cast<void **>(ncrmalc(mem(itf->gbl), n * sizeof(void *), NCRM_CLASS_OWN));
  if (v == nullptr) return NCRR_E_NOMEM;
  n = 0;
  for (ncrrphd *p = itf->pro->fwd; p != nullptr; p = p->fwd) v[n++] = p;
  *out = v;
  *count = n;
  return 0;
}

uint32_t ncrrlbo(void *phdl, void ***out, uint32_t *count) {
  auto *p = static_cast<ncrrphd *>(phdl);
  if (p == nullptr || p->itf == nullptr || p->itf->gbl == nullptr) return NCRR_E_BADPROC;
  if (out == nullptr || count == nullptr) return NCRR_E_BADPROC;
  *out = nullptr;
  *count = 0;
  if (p->nobj == 0 || p->obj == nullptr) return 0;
  const size_t bytes = p->nobj * sizeof(void *);
  auto **v = static_cast<void **>(ncrmalc(mem(p->itf->gbl), bytes, NCRM_CLASS_OWN));
  if (v == nullptr) return NCRR_E_NOMEM;
  // Entries are the registry's copies, not the server's objects, and one is null wherever ncrrrp
  // was given a null object.
  for (uint32_t i = 0; i < p->nobj; ++i) v[i] = p->obj[i];
  *out = v;
  *count = p->nobj;
  return 0;
}

uint32_t ncrrlih(ncrogcx *gcx, const char *name, void **ihdl) {
  if (gcx == nullptr) return NCRR_E_LONGNAME;
  if (name == nullptr) return NCRR_E_NONAME;
  ncrolnk *head = instances(gcx);
  if (head != nullptr)
    for (ncrolnk *l = ncrrrlnx(head, head); l != nullptr; l = ncrrrlnx(head, l)) {
      auto *h = reinterpret_cast<ncrrihd *>(l);
      // This compares the instance's own name, not its interface name. ncrrri leaves instnam
      // unset, so such an instance is passed over until it has one.
      if (h->instnam != nullptr && strcmp(h->instnam, name) == 0) {
        *ihdl = h;
        return 0;
      }
    }
  return NCRR_E_NOINST;
}

uint32_t ncrrlal(void *ihdl, char **text) {
  auto *h = static_cast<ncrrihd *>(ihdl);
  if (!registered(h)) return NCRR_E_BADHDL;
  static const char kOpen[] = "(ADDRESS_LIST=";
  // Two passes over the instances of the interface name: the length, then
  // the text.
  size_t need = 0;
  char *out = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = 0;
    uint32_t parts = 0;
    // Without a buffer, put only counts. Both passes thus run the same code, and the length cannot
    // drift from the text.
    auto put = [&](const char *s, size_t n) {
      if (out != nullptr) memcpy(out + at, s, n);
      at += n;
    };
    put(kOpen, sizeof kOpen - 1);
    ncrolnk *head = instances(h->gbl);
    // Starting at the head takes in instances registered before ihdl, and ihdl itself.
    for (ncrrihd *i = next_of_name(h->gbl, head, h->ids.tpi, nullptr); i != nullptr;
         i = next_of_name(h->gbl, &i->lnk, h->ids.tpi, nullptr)) {
      if (i->ads.typ != NCRR_ADDR_TEXT || i->ads.addr.qrmaddr == nullptr) continue;
      const char *a = i->ads.addr.qrmaddr;
      const bool wrapped = a[0] == '(';
      if (!wrapped) put("(", 1);
      put(a, strlen(a));
      if (!wrapped) put(")", 1);
      ++parts;
    }
    put(")", 1);
    // An empty list is found in the first pass, before there is a buffer to release.
    if (parts == 0) return NCRR_E_NOADDR;
    if (pass == 0) {
      // One address "A" is wrapped as "(A)": 14 characters of opening, 3 of address and 1 closing
      // make 18, so 19 bytes with the terminator.
      need = at + 1;
      out = static_cast<char *>(ncrmal(mem(h->gbl), need, NCRM_CLASS_OWN));
      if (out == nullptr) return NCRR_E_NOMEM;
    } else {
      out[at] = '\0';
    }
  }
  *text = out;
  return 0;
}

uint32_t ncrrqa(ncrogcx *, const char *, void ***out, uint32_t *count, uint32_t) {
  if (out != nullptr) *out = nullptr;
  if (count != nullptr) *count = 0;
  return 0;
}

}  // extern "C"
