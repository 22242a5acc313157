// The registration handle: its set-up from the registration information
// and load data, and its destruction.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/session/global/session_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/register/register_internal.h"

namespace {

// Room for the default listener's address list.
constexpr size_t kDefaultAddressMax = 1024;

// Three connect-data descriptors of one listener share one block of three
// buffers; the address descriptor's buffer is the block.
int32_t give_buffers(nscnd *a, nscnd *o, nscnd *i) {
  // One allocation serves all three descriptors of a listener: the outgoing and incoming buffers
  // are offsets into it. nsgidsty therefore frees the address descriptor's buffer alone; freeing
  // the others would pass the allocator pointers it never returned.
  uint8_t *block = static_cast<uint8_t *>(nsgizal(3 * NSGI_BUFSIZE));
  if (block == nullptr) return NSGIE_NOMEM;
  *a = nscnd{0, NSGI_BUFSIZE, block};
  *o = nscnd{0, NSGI_BUFSIZE, block + NSGI_BUFSIZE};
  *i = nscnd{0, NSGI_BUFSIZE, block + 2 * NSGI_BUFSIZE};
  return 0;
}

// The per-listener arrays for n listeners, each buffer and identifier.
int32_t give_listeners(nsgihdl *hdl, uint16_t n, const nsgirinf *rinf) {
  // Each result is stored in the handle before any is tested, so after a partial failure nsgidsty
  // finds whatever was obtained. A non-null cxd_nsgihdl is also the mark by which nsgisrinf,
  // nsgireg and nsgiunr tell that the handle has been given listeners.
  hdl->cxd_nsgihdl = static_cast<nscxd *>(nsgizal(n * sizeof(nscxd)));
  hdl->res_nsgihdl = static_cast<nsgires *>(nsgizal(n * sizeof(nsgires)));
  hdl->servid_nsgihdl = static_cast<nluid_t *>(nsgizal(n * sizeof(nluid_t)));
  hdl->cnda_nsgihdl = static_cast<nscnd *>(nsgizal(n * sizeof(nscnd)));
  hdl->cndo_nsgihdl = static_cast<nscnd *>(nsgizal(n * sizeof(nscnd)));
  hdl->cndi_nsgihdl = static_cast<nscnd *>(nsgizal(n * sizeof(nscnd)));
  hdl->info_nsgihdl = static_cast<nsinf *>(nsgizal(n * sizeof(nsinf)));
  if (hdl->cxd_nsgihdl == nullptr || hdl->res_nsgihdl == nullptr ||
      hdl->servid_nsgihdl == nullptr || hdl->cnda_nsgihdl == nullptr ||
      hdl->cndo_nsgihdl == nullptr || hdl->cndi_nsgihdl == nullptr || hdl->info_nsgihdl == nullptr)
    return NSGIE_NOMEM;
  // The identifier is the caller's when its ninth byte says it was made.
  const bool given = rinf->servid_nsgirinf[8] != 0;
  for (uint16_t i = 0; i < n; ++i) {
    int32_t rc = give_buffers(&hdl->cnda_nsgihdl[i], &hdl->cndo_nsgihdl[i],
                              &hdl->cndi_nsgihdl[i]);
    if (rc != 0) return rc;
    // The zero fill would leave 0 here; -1 is the value that drop and nsgicomp also restore when
    // they reset a caller handle.
    hdl->cxd_nsgihdl[i].nscxdcid = -1;
    if (given) {
      memcpy(hdl->servid_nsgihdl[i].nluidbytes, rinf->servid_nsgirinf, NSGI_SERVID_SIZE);
      // Marks the identifier as settled, so read_reply keeps it and does not look for one in the
      // reply.
      hdl->res_nsgihdl[i].sid_nsgires = 1;
    } else {
      // sid_nsgires stays 0 here: this identifier goes out with the first command and gives way to
      // the one in the listener's reply.
      nluicrt(hdl->npd_nsgihdl, &hdl->servid_nsgihdl[i]);
    }
  }
  return 0;
}

}  // namespace

// The zero fill matters to callers: nsgidsty recognises the parts a half-built handle never
// received by their null pointers and a listener count of 0.
void *nsgizal(size_t size) {
  void *p = slalloc(size);
  if (p != nullptr) memset(p, 0, size);
  return p;
}

// Since null text yields an empty copy, a null result can only mean that memory ran out. Callers
// that must keep "not given" apart from "empty" test the source first, as nsgisrinf does for the
// global name and class.
char *nsgistrdup(const char *text) {
  if (text == nullptr) text = "";
  const size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(slalloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

// Both pointers are borrowed: nsgidsty ends a session global only through owngbh_nsgihdl, which
// nsgidbg sets for its one-off handle.
int32_t nsgiini(nsgihdl *hdl, nlstdgd *npd, nsgbu *gbl) {
  if (npd == nullptr || gbl == nullptr) return NSGIE_NOGLOBAL;
  hdl->npd_nsgihdl = npd;
  hdl->gbh_nsgihdl = gbl;
  return 0;
}

// Texts are copied, so the caller may release its own afterwards. A failure leaves the copies made
// so far in the handle for nsgidsty to free. give_listeners runs last because it sets cxd_nsgihdl,
// which bars a second set-up.
int32_t nsgisrinf(nsgihdl *hdl, const nsgirinf *rinf) {
  // Once the listeners have their caller handles, the listener set stays.
  if (hdl->cxd_nsgihdl != nullptr) return NSGI_FAIL;
  hdl->flags_nsgihdl = rinf->flags_nsgirinf;
  uint16_t n = rinf->lsnnum_nsgirinf;
  if (n == 0) {
    char text[kDefaultAddressMax + 1];
    size_t len = 0;
    // The length is checked before it is used as an index: with 1024 characters the terminator
    // goes to text[1024], the last of the 1025 bytes.
    if (ntdagdal(hdl->npd_nsgihdl, text, kDefaultAddressMax, &len) != 0 || len == 0 ||
        len > kDefaultAddressMax)
      return NSGIE_NODEFAULT;
    text[len] = '\0';
    hdl->lsnadr_nsgihdl = static_cast<char **>(nsgizal(sizeof(char *)));
    if (hdl->lsnadr_nsgihdl == nullptr) return NSGIE_NOMEM;
    hdl->lsnnum_nsgihdl = 1;
    hdl->lsnadr_nsgihdl[0] = nsgistrdup(text);
    if (hdl->lsnadr_nsgihdl[0] == nullptr) return NSGIE_NOMEM;
    n = 1;
  } else {
    if (rinf->lsnadr_nsgirinf == nullptr) return NSGIE_BADADDR;
    hdl->lsnadr_nsgihdl = static_cast<char **>(nsgizal(n * sizeof(char *)));
    if (hdl->lsnadr_nsgihdl == nullptr) return NSGIE_NOMEM;
    // The count is set before the entries are filled, so nsgidsty walks the whole array after a
    // failure. If the second of three addresses is bad, entry 0 holds a copy and entries 1 and 2
    // are still null, which free accepts.
    hdl->lsnnum_nsgihdl = n;
    for (uint16_t i = 0; i < n; ++i) {
      const char *adr = rinf->lsnadr_nsgirinf[i];
      // Just the opening parenthesis is tested here; nsgisend parses the text at each exchange.
      if (adr == nullptr || adr[0] != '(') return NSGIE_BADADDR;
      hdl->lsnadr_nsgihdl[i] = nsgistrdup(adr);
      if (hdl->lsnadr_nsgihdl[i] == nullptr) return NSGIE_NOMEM;
    }
  }
  if (rinf->ownadr_nsgirinf == nullptr || rinf->ownadr_nsgirinf[0] == '\0')
    return NSGIE_NOOWNADDR;
  if (rinf->serv_nsgirinf == nullptr || rinf->serv_nsgirinf[0] == '\0') return NSGIE_NOSERVICE;
  hdl->ownadr_nsgihdl = nsgistrdup(rinf->ownadr_nsgirinf);
  hdl->serv_nsgihdl = nsgistrdup(rinf->serv_nsgirinf);
  if (hdl->ownadr_nsgihdl == nullptr || hdl->serv_nsgihdl == nullptr) return NSGIE_NOMEM;
  // A name that was not given stays null, and build then leaves its element out of the command.
  if (rinf->gbname_nsgirinf != nullptr &&
      (hdl->gbname_nsgihdl = nsgistrdup(rinf->gbname_nsgirinf)) == nullptr)
    return NSGIE_NOMEM;
  if (rinf->class_nsgirinf != nullptr &&
      (hdl->class_nsgihdl = nsgistrdup(rinf->class_nsgirinf)) == nullptr)
    return NSGIE_NOMEM;
  return give_listeners(hdl, n, rinf);
}

int32_t nsgisdat(nsgihdl *hdl, const nsgidat *dat) {
  nsgidat *own = hdl->dat_nsgihdl;
  if (own == nullptr) {
    own = static_cast<nsgidat *>(nsgizal(sizeof(nsgidat)));
    if (own == nullptr) return NSGIE_NOMEM;
    hdl->dat_nsgihdl = own;
  }
  // Both new texts are made before the old ones are freed, so running out of memory leaves the
  // previous load data whole.
  char *info = nsgistrdup(dat->info_nsgidat);
  char *disp = nsgistrdup(dat->disp_nsgidat);
  if (info == nullptr || disp == nullptr) {
    // One of the two may have been allocated; free ignores the null one.
    free(info);
    free(disp);
    return NSGIE_NOMEM;
  }
  free(own->info_nsgidat);
  free(own->disp_nsgidat);
  own->curload_nsgidat = dat->curload_nsgidat;
  own->maxload_nsgidat = dat->maxload_nsgidat;
  own->notify_nsgidat = dat->notify_nsgidat;
  own->block_nsgidat = dat->block_nsgidat;
  own->info_nsgidat = info;
  own->disp_nsgidat = disp;
  return 0;
}

// The caller's pointer is cleared, which is how send_flagged learns that send_all destroyed the
// handle. It also makes a second call with the same pointer do nothing.
extern "C" void nsgidsty(nsgihdl **hdlp) {
  if (hdlp == nullptr || *hdlp == nullptr) return;
  nsgihdl *hdl = *hdlp;
  *hdlp = nullptr;
  nttrc(hdl->npd_nsgihdl, NSFN_GIDSTY, 6, "%u listeners\n", hdl->lsnnum_nsgihdl);
  // Connections are shut and per-listener memory is freed first, while the arrays that lead to
  // them still exist.
  for (uint16_t i = 0; i < hdl->lsnnum_nsgihdl; ++i) {
    if (hdl->cxd_nsgihdl != nullptr && hdl->cxd_nsgihdl[i].nscxdptr[NSCXD_CTX] != nullptr)
      nsdisc(&hdl->cxd_nsgihdl[i], NSCLOSE_NOFLUSH);
    if (hdl->lsnadr_nsgihdl != nullptr) free(hdl->lsnadr_nsgihdl[i]);
    // This is the block from give_buffers, so the outgoing and incoming buffers go with it.
    if (hdl->cnda_nsgihdl != nullptr) free(hdl->cnda_nsgihdl[i].nscndbuf);
  }
  free(hdl->lsnadr_nsgihdl);
  free(hdl->cxd_nsgihdl);
  free(hdl->res_nsgihdl);
  free(hdl->servid_nsgihdl);
  free(hdl->cnda_nsgihdl);
  free(hdl->cndo_nsgihdl);
  free(hdl->cndi_nsgihdl);
  free(hdl->info_nsgihdl);
  if (hdl->dat_nsgihdl != nullptr) {
    free(hdl->dat_nsgihdl->info_nsgidat);
    free(hdl->dat_nsgihdl->disp_nsgidat);
    free(hdl->dat_nsgihdl);
  }
  free(hdl->ownadr_nsgihdl);
  free(hdl->gbname_nsgihdl);
  free(hdl->serv_nsgihdl);
  free(hdl->class_nsgihdl);
  // A global made for this handle alone goes once its connections are shut.
  if (hdl->owngbh_nsgihdl != nullptr) nsgbltrm(hdl->owngbh_nsgihdl);
  free(hdl);
}
