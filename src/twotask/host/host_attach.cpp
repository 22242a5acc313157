// The host context: its set-up, the host extension, attach through the
// network interface's connect and detach.
#include <string.h>

#include "callif/heaps/heaps.h"
#include "network/interface/frontend/ni_frontend.h"
#include "network/session/control/session_control.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_environment.h"
#include "twotask/host/upi_internal.h"

extern "C" {
hstdef upihst;
oerdef *upioep = nullptr;
}

namespace {

// gytcon's flags for the interface: client side, user interrupts, return
// the session handle, connect information follows.
constexpr uint32_t kConnectFlags = GYTCON_CLIENT | 0x2u | 0x800u | GYTCON_CONNINFO;

// Connect results that leave the host detached.
bool counts_as_detached(int32_t r) {
  // upiahm reads the result of upidhs through this list. 0 and the listed errors let it go on to a
  // new connect, while another code goes back to its caller with no connect tried.
  return r == 0 || r == 587 || r == 3111 || r == UPI_ERR_LOST || r == UPI_ERR_NOTCONN || r == 3121;
}

}  // namespace

// The cleared area has a null extension pointer and no flags, so upiinl allocates an extension at
// the next attach. An area that still holds an extension must be detached first, because clearing
// it drops the only pointers upidhs could release it through.
extern "C" hstdef *upiinh(void *area) {
  // The caller's host data area is MORVEX_HDA_SIZE bytes: all of it is
  // cleared, as a caller that clears it itself would.
  memset(area, 0, MORVEX_HDA_SIZE);
  return static_cast<hstdef *>(area);
}

extern "C" oerdef *upih2o(hstdef *hst) { return &upi_host(hst)->hstoer; }

// Only the pointer is kept, so the buffer must outlive its use by the host. With a null buffer,
// upigml reads the stored text from the extension's hx1heb instead.
extern "C" hstdef *upiaeh(hstdef *hst, uint8_t *buffer, uint32_t size) {
  hst = upi_host(hst);
  hst->hstebuf = buffer;
  hst->hstebfs = size;
  return hst;
}

extern "C" uint32_t upiico(hstdef *hst) { return upi_host(hst)->hstflg & HST_CONNECTED; }

extern "C" int32_t upiinl(hstdef *hst, lxglo **glo, lxhnd **lang, hstex1 **extp, lxhnd *langbuf) {
  hst = upi_host(hst);
  // An area detached and not cleared since may still point at an old
  // extension: it is never used again.
  if (hst->hsteun.hstext != nullptr && (hst->hstflg & UPI_HST_EXTENSION) == 0)
    return upi_store(hst, UPI_ERR_NOEXT);
  // The extension and the routine table come as a pair: if either allocation fails, the other is
  // given back and the host keeps neither.
  if (hst->hsteun.hstext == nullptr) {
    auto *tti = static_cast<uint8_t *>(kpumgs(hst, TTCNPI, "upiprv : HSTTTI alloc"));
    auto *ext = static_cast<hstex1 *>(kpumgs(hst, sizeof(hstex1), "upiprv : hstex1 alloc"));
    if (ext == nullptr && tti != nullptr) kpumfs(hst, tti, "upiprv: hsttti");
    if (ext == nullptr || tti == nullptr) {
      if (ext != nullptr) kpumfs(hst, ext, "upiprv : hstex1 alloc");
      return upi_store(hst, UPI_ERR_NOMEM);
    }
    memset(ext, 0, sizeof *ext);
    memset(tti, 0, TTCNPI);
    if (kpummtsf() != 0) {
      ext->hx1mxcn[0] = ext->hx1mxcn[1] = 0;
      __atomic_store_n(&ext->hx1mxcn[2], 0, __ATOMIC_RELEASE);
      __atomic_store_n(&ext->hx1tid, 0, __ATOMIC_RELEASE);
      ext->hx1flg |= UPI_HX1_THREADED;
    }
    // Both blocks are hung on the host before the language set-up, because the failure path below
    // hands kpudex nothing but the host.
    hst->hsttti = tti;
    hst->hsteun.hstext = ext;
    hst->hstflg |= UPI_HST_EXTENSION;
    // upidhs later releases the format descriptor and the warning text through these callbacks,
    // with the host itself as their context.
    hst->hstmalc = kpumgs;
    hst->hstmfre = kpumfs;
    hst->hstmctx = hst;
    // The process's shared language data: the extension's context keeps
    // one use of it until the extension is torn down.
    uint32_t status = 0;
    kpummlck();
    void **table = lxlinit(nullptr, 1, &status);
    kpummulk();
    // Status 5 counts as failure even when a table came back.
    if (table == nullptr || status == 5) {
      ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_THREADED);
      kpudex(hst);
      return upi_store(hst, UPI_ERR_NOMEM);
    }
    lxinitc(&ext->hx1osi.hxoclx.ttclxglo, table, nullptr, 0);
    hst->hstlxglop = &ext->hx1osi.hxoclx.ttclxglo;
  }
  hstex1 *ext = hst->hsteun.hstext;
  if (glo != nullptr) *glo = &ext->hx1osi.hxoclx.ttclxglo;
  if (extp != nullptr) *extp = ext;
  if (lang != nullptr) {
    // The service context's environment language belongs to the handle
    // interface's sessions; a cursor-interface host takes the current one.
    kpummlck();
    *lang = langbuf != nullptr ? lxhcurrlangid(langbuf, &ext->hx1osi.hxoclx.ttclxglo) : nullptr;
    kpummulk();
  }
  // This also runs when an existing extension is reused, so a new attach starts without the
  // previous error number or its text.
  hst->hstoer.oerrcd = 0;
  hst->hstebfl = 0;
  return 0;
}

// Mode bit 0x1 asks for a non-blocking connect, which may take several calls. Its progress stays
// in the extension's save area between them, and hstnbfc tells a first call from a repeated one.
extern "C" int32_t upiini(hstdef *hst, const char *text, int32_t length, uint32_t mode) {
  hst = upi_host(hst);
  lxglo *glo = nullptr;
  lxhnd *lang = nullptr;
  hstex1 *ext = nullptr;
  lxhnd langbuf;
  if (upiinl(hst, &glo, &lang, &ext, &langbuf) != 0) return hst->hstoer.oerrcd;
  hstnb *nb = &ext->hx1nblk;
  hnbahs *sv = &nb->hstnbsav.hnbahs;
  // A repeated call finds UPI_FC_CONNECT here and skips the set-up, since clearing the save area
  // would lose the connect under way. A blocking connect leaves the code at 0 and is set up each
  // time.
  if (nb->hstnbfc == 0) {
    uint8_t *self = reinterpret_cast<uint8_t *>(&hst->hstifc);
    hst->hstifc.ifcccur = self;
    hst->hstifc.ifccsdl = self;
    hst->hstifc.ifccrcl = self;
    memset(sv, 0, sizeof *sv);
    if ((mode & 0x1u) != 0) {
      nb->hstnbfc = UPI_FC_CONNECT;
      sv->hstnbconi.mode_niconi = NICONI_NOBLOCK;
    } else {
      sv->hstnbconi.mode_niconi = NICONI_BLOCK;
    }
    if (kpummtsf() != 0) sv->hstnbconi.mode_niconi |= NICONI_THREADED;
  }
  int32_t maxlen = 0;
  int32_t r;
  // A connect callback gets two zeros and its own context in place of the connect information, so
  // the blocking mode chosen above is not passed to it.
  if (hst->hstcfp != nullptr) {
    r = hst->hstcfp(text, length, kConnectFlags, sv->hstnbifvp, &hst->hstifc, &maxlen,
                    &hst->hstoer.oerose, &hst->hstttc, 0, 0, hst->hstcfc);
  } else {
    r = gytcon(text, length, kConnectFlags, sv->hstnbifvp, &hst->hstifc, &maxlen,
               &hst->hstoer.oerose, &hst->hstttc, &sv->hstnbconi);
  }
  if (r == 0) {
    hst->hstmpl = static_cast<uint32_t>(maxlen);
    // The two slots are copied out now because the save area is a union: the logon's state shares
    // these bytes and would overwrite them.
    hst->hstifv = static_cast<const ifcvdf *>(sv->hstnbifvp[0]);
    hst->hstflg |= HST_CONNECTED;
    hst->hstoer.oercseq = 1;
    nb->hstnbtni = sv->hstnbifvp[1];
    hst->hstpft = nullptr;
    nb->hstnbfc = 0;
    nb->hstnbstate = 0;
    nb->hstnbcurno = 0;
    // A version learned from an earlier server does not hold for this one; while the bit is clear,
    // older_server answers false.
    ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_VERSION);
    hst->hstflg &= ~static_cast<uint32_t>(UPI_HST_NONBLOCKING);
    // If nscontrol refuses, the attach still succeeds, but the host stays marked as blocking.
    if ((mode & 0x1u) != 0 && nb->hstnbtni != nullptr) {
      uint16_t bits = 2;
      if (nscontrol(static_cast<nscxd *>(nb->hstnbtni), NSCTL_LOCAL_ON, &bits) == 0)
        hst->hstflg |= UPI_HST_NONBLOCKING;
    }
    ttclx *lx = &ext->hx1osi.hxoclx;
    if (lang != nullptr) {
      // All three character sets start as the local one, so no difference is assumed before
      // negotiation.
      lx->ttclcst = static_cast<int16_t>(lxhcsn(lang, glo));
      lx->ttcricst = lx->ttclcst;
      lx->ttcrocst = lx->ttclcst;
      if ((lang->lxhndflg & LXHND_SINGLE) == 0) lx->ttcflags |= TTCLX_KEEP;
      else lx->ttcflags &= static_cast<uint8_t>(~TTCLX_KEEP);
    }
    uint32_t status = 0;
    if (lxgncc(&status) == 0) lx->ttcflags |= TTCLX_SERVER;
    else lx->ttcflags &= static_cast<uint8_t>(~TTCLX_SERVER);
    return upi_store(hst, 0);
  }
  // A non-blocking connect still under way: the caller repeats the call.
  if (r == 12161 || r == NIF_PENDING) return upi_store(hst, UPI_ERR_WOULDBLOCK);
  // Unlike the pending case above, a real failure gives up the extension, so ext, nb and sv must
  // not be used from here on.
  kpudex(hst);
  return upi_store(hst, r);
}

extern "C" int32_t upiahm(hstdef *hst, const char *text, int32_t length, uint32_t mode) {
  hst = upi_host(hst);
  // A pending non-blocking connect has not set the connected bit yet, so a repeated call skips the
  // detach and resumes in upiini.
  if (upi_connected(hst)) {
    const int32_t r = upidhs(hst);
    if (!counts_as_detached(r)) return r;
    hst->hstflg = 0;
  }
  return upiini(hst, text, length, mode);
}

extern "C" int32_t upiahs(hstdef *hst, const char *text, int32_t length) {
  return upiahm(hst, text, length, 0);
}

// The transport disconnects first, while its vector is still set, and the extension goes
// afterwards. A failed disconnect does not stop the release: its code waits in r and is reported
// at the end.
extern "C" int32_t upidhs(hstdef *hst) {
  hst = upi_host(hst);
  hst->hstoer.oerrcd = 0;
  int32_t r = 0;
  if (upi_connected(hst) && hst->hstifv != nullptr && hst->hstifv->ifcvdscf != nullptr)
    r = hst->hstifv->ifcvdscf(&hst->hstifc, hst->hstifv->ifcvdscw);
  if (upi_ext(hst) != nullptr) {
    // With UPI_HST_HANDLE_HEAP set, the descriptor is neither freed nor cleared here.
    if ((hst->hstflg & UPI_HST_HANDLE_HEAP) == 0 && hst->hstfdo != nullptr) {
      if (hst->hstmfre != nullptr) hst->hstmfre(hst->hstmctx, hst->hstfdo, "upicdc: free fdo");
      hst->hstfdo = nullptr;
    }
    kpudex(hst);
  }
  if (hst->hstwmsg != nullptr && hst->hstmfre != nullptr) {
    hst->hstmfre(hst->hstmctx, hst->hstwmsg, "upicdc: free warning");
    hst->hstwmsg = nullptr;
  }
  hst->hstifv = nullptr;
  hst->hstebfl = 0;
  hst->hstflg = 0;
  // An error already recorded in the host during the teardown takes precedence over the
  // disconnect's result.
  if (hst->hstoer.oerrcd == 0 && r != 0) hst->hstoer.oerrcd = static_cast<uint16_t>(r);
  return hst->hstoer.oerrcd;
}

extern "C" int32_t upiexi(hstdef *hst) { return upidhs(hst); }
