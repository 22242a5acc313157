// Service contexts: one per peer binding, created from a binding context
// and ended with every call context it holds.
#include <string.h>

#include "network/rpc/core/message_core.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

// Parameter options that set one service flag each.
constexpr struct {
  uint32_t option, flag;
} kOptionFlags[] = {
    {NCROP_CONVERT_ALL, NCROS_CONVERT_ALL}, {NCROP_SERIAL, NCROS_SERIAL},
    {NCROP_KEEP_PEER, NCROS_KEEP_PEER},     {NCROP_SECURITY, NCROS_SECURITY},
    {NCROP_NO_CONVERT, NCROS_NO_CONVERT},   {NCROP_CANNOT_CONVERT, NCROS_CANNOT_CONVERT},
};

// Stream kinds by back-end name.
constexpr struct {
  const char *name;
  uint16_t kind;
} kStreamKinds[] = {{"NLF", NCROS_T_NLF}, {"NLM", NCROS_T_NLM}, {"QRM", NCROS_T_SESSION},
                    {"BNS", NCROS_T_SESSION}};

// Binding type texts are compared over five bytes including the
// terminating zero, never reading past the caller's text.
bool is_type(const char *typ, const char *name) { return strncmp(typ, name, 5) == 0; }

uint16_t clamp(uint16_t v, uint16_t dflt, uint16_t max) {
  if (v == 0) return dflt;
  return v > max ? max : v;
}

// The service flags that the parameters ask for.
uint32_t service_flags(const ncrospm *spm, const ncrobcx *bcx) {
  const uint32_t p = spm != nullptr ? spm->flg : 0;
  uint32_t f = NCROS_STREAM;
  if ((p & (NCROP_NONEG_DEFAULT | NCROP_NONEG_VSN)) != 0)
    f |= NCROS_NEGOTIATED;
  else if ((p & NCROP_OFFER_VSN) != 0)
    f |= NCROS_OFFER_VSN;
  for (const auto &o : kOptionFlags)
    if ((p & o.option) != 0) f |= o.flag;
  const bool interrupt = spm != nullptr && spm->int_ != nullptr;
  if ((p & NCROP_BREAK) != 0 && (interrupt || (p & NCROP_BREAK_SIGNALS) == 0) &&
      (bcx->flg & NCROB_DATAGRAM) == 0) {
    f |= NCROS_BREAK;
    const bool recv_only = (p & NCROP_BREAK_RECV_ONLY) != 0;
    const bool send_only = (p & NCROP_BREAK_SEND_ONLY) != 0;
    if (recv_only && !send_only) f |= NCROS_BREAK_RECV_ONLY;
    if (send_only && !recv_only) f |= NCROS_BREAK_SEND_ONLY;
    if ((p & NCROP_BREAK_SIGNALS) != 0) f |= NCROS_BREAK_SIGNALS;
  }
  return f;
}

// Undoes a service context that could not be completed, leaving its slot
// free: the same release as ncrodsc.
uint32_t fail(ncroscx *scx, uint32_t rc) {
  ncrodsc(scx);
  return rc;
}

uint32_t create_stream_service(ncrogcx *gcx, ncroscx **out, ncrospm *spm, ncrobcx *bcx) {
  const ncrmctx *m = gcx->mctx;
  const uint32_t p = spm != nullptr ? spm->flg : 0;
  // Step 1: the options and sizes.
  uint32_t flg = service_flags(spm, bcx);
  ncrovsn vsn = {0, 0};
  if ((p & NCROP_NONEG_DEFAULT) != 0) {
    vsn = {NCRO_VSN_HI, NCRO_VSN_LOW};
    spm->vsn = vsn;
  } else if ((p & (NCROP_NONEG_VSN | NCROP_OFFER_VSN)) != 0) {
    vsn = spm->vsn;
  }
  const uint16_t ncc = clamp(spm != nullptr ? spm->ncc : 0, NCRO_NCC_DEFAULT, NCRO_NCC_MAX);
  const uint16_t mats = clamp(spm != nullptr ? spm->mats : 0, NCRO_MATS_DEFAULT, NCRO_MATS_MAX);

  // Step 2: a free slot and the block.
  uint32_t slot = 0;
  while (slot < gcx->nsc && gcx->sct[slot] != nullptr) ++slot;
  if (slot == gcx->nsc) return NCRO_E_NOSLOT;
  static_assert(sizeof(ncroscx) % alignof(ncroccx *) == 0, "call slots follow the record");
  static_assert(alignof(ncrolmem) <= alignof(ncroccx *), "stack entries follow the call slots");
  const size_t size = sizeof(ncroscx) + ncc * sizeof(ncroccx *) + mats * sizeof(ncrolmem);
  auto *scx = static_cast<ncroscx *>(ncrmalc(m, size, NCRM_CLASS_OWN));
  if (scx == nullptr) return NCRO_E_NOMEM;
  scx->cct = reinterpret_cast<ncroccx **>(scx + 1);
  scx->stk.stk = reinterpret_cast<ncrolmem *>(scx->cct + ncc);
  scx->pd = gcx->pd;
  scx->gcx = gcx;
  scx->ncc = ncc;
  scx->idx = static_cast<uint16_t>(slot);
  scx->and_ = spm != nullptr ? (spm->and_ & 0xF) : 0;
  scx->or_ = spm != nullptr ? (spm->or_ & 0xF) : 0;
  scx->bln = (p & NCROP_BLN) != 0 ? spm->bln : 0;
  gcx->sct[slot] = scx;

  // Step 3: the version and the binding.
  if ((bcx->flg & NCROB_AGREED) != 0) {
    flg |= NCROS_NEGOTIATED;
    vsn = bcx->vsn;
  }
  if ((flg & NCROS_NEGOTIATED) != 0 && vsn.hi == 0) vsn = {NCRO_VSN_HI, NCRO_VSN_LOW};
  if ((bcx->flg & NCROB_LISTEN) == 0) bcx->rslv_addr_str = nullptr;
  scx->bcx = *bcx;
  scx->sbs.scx = scx;
  if ((flg & NCROS_BREAK) != 0) scx->sbs.int_ = spm->int_;
  if ((p & NCROP_NBL) != 0) scx->nbl = spm->nbl;
  scx->flg = flg;
  scx->vsn = vsn;

  // Step 4: the stream and the conversion context.
  const char *typ = bcx->typ != nullptr ? bcx->typ : "";
  scx->ttyp = NCROS_T_SOC;
  for (const auto &k : kStreamKinds)
    if (strcmp(typ, k.name) == 0) scx->ttyp = k.kind;
  if ((scx->bcx.flg & NCROB_LISTEN) != 0) {
    scx->bcx.flg &= ~static_cast<uint32_t>(NCROB_DATAGRAM);
  } else {
    if (uint32_t rc = ncrscctx(gcx, &scx->ses, typ, bcx->xpt, NCRS_FRESH, scx->bln))
      return fail(scx, rc);
    scx->ses->sct = scx;
    scx->ses->mctx = m;
    if (uint32_t rc = ncrfcctx(gcx, &scx->fmt, scx->ses, nullptr)) return fail(scx, rc);
    scx->fmt->ncroup = scx;
    scx->fmt->ncroupk = NCRF_OWNER_SERVICE;
  }

  // Step 5: a datagram binding's peer.
  if ((scx->bcx.flg & NCROB_DATAGRAM) != 0) {
    const ncrodes &add = scx->bcx.add;
    if (add.size == 0 || add.addr == nullptr) return fail(scx, NCRO_E_NOPEERADDR);
    static_assert(sizeof(ncrfid) % alignof(ncrssadr) == 0, "the address follows the record");
    auto *block = static_cast<uint8_t *>(ncrmalc(m, sizeof(ncrfid) + add.size, NCRM_CLASS_OWN));
    if (block == nullptr) return fail(scx, NCRO_E_NOMEM);
    memcpy(block + sizeof(ncrfid), add.addr, add.size);
    scx->dcx.fid = reinterpret_cast<ncrfid *>(block);
    scx->dcx.tap = block + sizeof(ncrfid);
    scx->dcx.tsz = add.size;
    scx->dcx.fmt = scx->fmt;
    scx->flg |= NCROS_DATAGRAM | NCROS_RELOAD_PEER;
    scx->flg &= ~static_cast<uint32_t>(NCROS_STREAM);
  } else {
    scx->flg |= NCROS_KEEP_PEER;
  }

  // Step 6: what the stream kind decides.
  if (scx->ttyp == NCROS_T_NLM || scx->ttyp == NCROS_T_NLF) {
    scx->flg |= NCROS_NO_ACK | NCROS_NEGOTIATED;
    if (scx->vsn.hi == 0) scx->vsn = {NCRO_VSN_HI, NCRO_VSN_LOW};
  }
  if (scx->ttyp == NCROS_T_SESSION || (scx->flg & NCROS_DATAGRAM) != 0)
    scx->flg &= ~static_cast<uint32_t>(NCROS_SECURITY);

  // Step 7: negotiation at creation.
  const uint16_t fsn = spm != nullptr ? spm->fsn : 0;
  if (fsn != 0 && (scx->flg & NCROS_NEGOTIATED) == 0) {
    if (uint32_t rc = ncroneg(scx, fsn == 1 ? NCRON_INITIATOR : NCRON_RESPONDER))
      return fail(scx, rc);
    if (scx->nbl != nullptr) scx->nbl(scx, 1);
  }

  // Step 8.
  scx->stk.top = 0;
  scx->stk.bot = mats;
  *out = scx;
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrocsc(ncrogcx *gcx, ncroscx **out, ncrospm *spm, ncrobcx *bcx) {
  if (out != nullptr) *out = nullptr;
  if (gcx == nullptr || out == nullptr || bcx == nullptr) return NCRO_E_NOTAVAIL;
  const char *typ = bcx->typ != nullptr ? bcx->typ : "";
  if (is_type(typ, "RSLV")) {
    ncrobcx resolved;
    memset(&resolved, 0, sizeof resolved);
    // Resolution installs the endpoint's own blocking notification in a copy
    // of the parameters, so that the caller's record stays fit for bindings
    // of other kinds; the version the creation writes back is returned.
    ncrospm own;
    ncrospm *use = spm;
    if (spm != nullptr) {
      own = *spm;
      use = &own;
    }
    if (ncrorn(gcx, use, bcx, &resolved) != 0) return NCRO_E_RESOLVE;
    gcx->flg |= NCROG_BINDING;
    const uint32_t rc = create_stream_service(gcx, out, use, &resolved);
    if (spm != nullptr) spm->vsn = own.vsn;
    return rc;
  }
  if (is_type(typ, "LIST")) return ncro_list_services(gcx, out, spm, bcx);
  if (is_type(typ, "RDZV")) return NCRO_E_RDZV;
  return create_stream_service(gcx, out, spm, bcx);
}

uint32_t ncrodsc(ncroscx *scx) {
  if (scx == nullptr) return 0;
  ncrogcx *gcx = scx->gcx;
  const ncrmctx *m = gcx->mctx;
  scx->flg |= NCROS_DESTROYING;
  for (uint32_t i = 0; i < scx->ncc; ++i)
    if (scx->cct[i] != nullptr) ncrodcc(scx->cct[i]);
  const bool datagram = (scx->flg & NCROS_DATAGRAM) != 0 && scx->dcx.fid != nullptr;
  if (datagram) ncrf_free_tables(m, scx->dcx.fid);
  ncrf_free_context(&scx->fmt);
  ncrsctrm(&scx->ses);
  if (datagram) ncrmfr(m, scx->dcx.fid, NCRM_CLASS_OWN);
  scx->dcx.fid = nullptr;
  scx->dcx.fmt = nullptr;
  if ((scx->bcx.flg & NCROB_OWNS_ENDPOINT) != 0) ncrorr(gcx, scx);
  if ((scx->flg & NCROS_SECURITY) != 0) ncrostrm(scx);
  ncrobrclr(scx);
  ncro_free_allocs(gcx, &scx->stk);
  if (scx->idx < gcx->nsc && gcx->sct[scx->idx] == scx) gcx->sct[scx->idx] = nullptr;
  ncrmfr(m, scx, NCRM_CLASS_OWN);
  return 0;
}

}  // extern "C"
