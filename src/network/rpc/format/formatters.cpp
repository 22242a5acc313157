// The formatters' native path: the formatters of the message and call
// headers move native bytes when neither side converts. A value that needs
// conversion, and every other formatter, answers NCRO_E_NOTAVAIL until the
// formatter family lands.
#include "network/rpc/format/formatters.h"

#include <stdint.h>
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream.h"

namespace {

// Conversion flags that make each kind convert.
enum : uint32_t {
  CV_B2 = 0x100010,
  CV_B4 = 0x200020,
  CV_WORD = 0x400040,
  CV_BIGZEL = 0x800100,
};

// Whether a value of a kind with these conversion flags converts in the
// stream's mode.
bool converts(const ncrfctx *cx, uint32_t mode, uint32_t kind) {
  if (mode == NCRS_WRITE) return (cx->smr & NCRF_SMR_SENDER_CONVERTS) != 0 && (cx->flags & kind) != 0;
  return (cx->smr & NCRF_SMR_PEER_CONVERTS) == 0 && (cx->flags & kind) != 0;
}

template <typename T>
uint32_t scalar(ncrfctx *cx, T *v, uint32_t kind) {
  const uint32_t mode = cx->channel->mode;
  if (mode == NCRS_FREE) return 0;
  if (mode != NCRS_READ && mode != NCRS_WRITE) return NCRF_E_MODE;
  if (converts(cx, mode, kind)) return NCRO_E_NOTAVAIL;
  return ncrf_move(cx, v, sizeof(T));
}

constexpr uint32_t kSigned = NCRF_CV_COMPLEMENT;

// Releases a text that reading allocated, when the owner lets decoded memory
// go.
uint32_t release_text(ncrfctx *cx, char **text) {
  if ((ncrf_owner_mflg(cx) & 0x80) != 0 && *text != nullptr) {
    ncrmfr(cx->mctx, *text, NCRM_CLASS_USER);
    *text = nullptr;
  }
  return 0;
}

// Reads a counted text of n bytes into *text (allocating n + 1 bytes when
// it is null, else within cap bytes) and terminates it.
uint32_t read_text(ncrfctx *cx, char **text, uint32_t n, uint32_t cap, bool allocate) {
  if (n == UINT32_MAX) return NCRF_E_SHORT;
  if (!allocate) {
    if (n >= cap) return NCRF_E_SHORT;
    if (uint32_t rc = ncrf_move(cx, *text, n)) return rc;
    (*text)[n] = '\0';
    return 0;
  }
  auto *buf = static_cast<char *>(ncrmal(cx->mctx, static_cast<size_t>(n) + 1, NCRM_CLASS_USER));
  if (buf == nullptr) return NCRF_E_NOMEM;
  if (n != 0) {
    if (uint32_t rc = ncrf_move(cx, buf, n)) {
      ncrmfr(cx->mctx, buf, NCRM_CLASS_USER);
      return rc;
    }
  }
  buf[n] = '\0';
  *text = buf;
  return 0;
}

uint32_t text_mode(const ncrfctx *cx) {
  const uint32_t mode = cx->channel->mode;
  if (mode != NCRS_READ && mode != NCRS_WRITE && mode != NCRS_FREE) return UINT32_MAX;
  // Characters would be translated on reading.
  if (mode == NCRS_READ && converts(cx, mode, NCRF_CV_CHARS)) return UINT32_MAX - 1;
  return mode;
}

}  // namespace

extern "C" {

uint32_t ncrf_move(ncrfctx *cx, void *p, uint32_t n) {
  ncrsctx *s = cx->channel;
  if (s->mode == NCRS_WRITE) {
    if (static_cast<size_t>(s->outlmt - s->outpos) < n) return s->operations->putbytes(s, p, n);
    if (n != 0) memcpy(s->outpos, p, n);
    s->outpos += n;
    return 0;
  }
  if (s->mode == NCRS_READ) {
    if (static_cast<size_t>(s->inlmt - s->inpos) < n) return s->operations->getbytes(s, p, n);
    if (n != 0) memcpy(p, s->inpos, n);
    s->inpos += n;
    return 0;
  }
  return NCRF_E_MODE;
}

uint16_t ncrf_owner_mflg(const ncrfctx *cx) {
  if (cx->ncroupk == NCRF_OWNER_CALL && cx->ncroup != nullptr)
    return static_cast<const ncroccx *>(cx->ncroup)->mflg;
  return 0;
}

uint32_t ncrfub1(ncrfctx *cx, uint8_t *v) { return scalar(cx, v, 0); }
uint32_t ncrfub2(ncrfctx *cx, uint16_t *v) { return scalar(cx, v, CV_B2); }
uint32_t ncrfsb2(ncrfctx *cx, int16_t *v) { return scalar(cx, v, CV_B2 | kSigned); }
uint32_t ncrfub4(ncrfctx *cx, uint32_t *v) { return scalar(cx, v, CV_B4); }
uint32_t ncrfsb4(ncrfctx *cx, int32_t *v) { return scalar(cx, v, CV_B4 | kSigned); }
uint32_t ncrfuwrd(ncrfctx *cx, uint32_t *v) { return scalar(cx, v, CV_WORD); }
uint32_t ncrfswrd(ncrfctx *cx, int32_t *v) { return scalar(cx, v, CV_WORD | kSigned); }

uint32_t ncrfstr(ncrfctx *cx, char **text, uint32_t *len) {
  const uint32_t mode = text_mode(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == UINT32_MAX - 1) return NCRO_E_NOTAVAIL;
  if (mode == NCRS_FREE) return release_text(cx, text);
  uint32_t n = mode == NCRS_WRITE ? *len : 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (mode == NCRS_WRITE) return n != 0 ? ncrf_move(cx, *text, n) : 0;
  if (uint32_t rc = read_text(cx, text, n, *len, *text == nullptr)) return rc;
  *len = n;
  return 0;
}

uint32_t ncrfnstr(ncrfctx *cx, char **text) {
  const uint32_t mode = text_mode(cx);
  if (mode == UINT32_MAX) return NCRF_E_MODE;
  if (mode == UINT32_MAX - 1) return NCRO_E_NOTAVAIL;
  if (mode == NCRS_FREE) return release_text(cx, text);
  uint32_t n = mode == NCRS_WRITE && *text != nullptr ? static_cast<uint32_t>(strlen(*text)) : 0;
  if (uint32_t rc = ncrfub4(cx, &n)) return rc;
  if (mode == NCRS_WRITE) return n != 0 ? ncrf_move(cx, *text, n) : 0;
  *text = nullptr;
  return read_text(cx, text, n, 0, true);
}

uint32_t ncrfopaq(ncrfctx *cx, void *buf, uint32_t len) {
  const uint32_t mode = cx->channel->mode;
  if (mode == NCRS_FREE) return 0;
  if (mode != NCRS_READ && mode != NCRS_WRITE) return NCRF_E_MODE;
  return len != 0 ? ncrf_move(cx, buf, len) : 0;
}

// The rest of the family.
uint32_t ncrfubo(ncrfctx *, uint32_t *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfsbo(ncrfctx *, int32_t *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrflstr(ncrfctx *, char **, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfdstr(ncrfctx *, char *, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrffstr(ncrfctx *, char *, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfvarr(ncrfctx *, void **, uint32_t *, uint32_t, uint32_t, ncrfxfn) {
  return NCRO_E_NOTAVAIL;
}
uint32_t ncrffarr(ncrfctx *, void *, uint32_t, uint32_t, ncrfxfn) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfbarr(ncrfctx *, uint8_t **, uint32_t *, uint32_t) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfref(ncrfctx *, void **, uint32_t, ncrfxfn) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfptr(ncrfctx *, void **, uint32_t *, ncrfxfn) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfunio(ncrfctx *, uint32_t *, void *, uint32_t, const ncrfdscm *, ncrfxfn) {
  return NCRO_E_NOTAVAIL;
}
uint32_t ncrfflt(ncrfctx *, float *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfdbl(ncrfctx *, double *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrftext(ncrfctx *, char *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfub8(ncrfctx *, uint64_t *) { return NCRO_E_NOTAVAIL; }
uint32_t ncrfsb8(ncrfctx *, int64_t *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
