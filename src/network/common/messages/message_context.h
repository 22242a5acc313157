// Message facilities of the network layers: the registered (facility
// number, product, facility code) triples and their message files, which
// turn an error number into a text such as "NL-00600: null context".
#ifndef MORVEX_NETWORK_COMMON_MESSAGE_CONTEXT_H
#define MORVEX_NETWORK_COMMON_MESSAGE_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "core/messages/message_files.h"
#include "network/common/errors/error_record.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_environment.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes of facility 1.
enum {
  NLEM_NOCONTEXT = 600,
  NLEM_NOMEMORY = 601,
  NLEM_REGISTERED = 602,  // facility number registered with other names
  NLEM_UNKNOWN = 603,     // facility number not registered
  NLEM_NLS = 605,
  NLEM_OPEN = 606,
  NLEM_BADEMFI = 607,
  NLEM_BADPROD = 608,
  NLEM_BADFAC = 609,
  NLEM_BADBUF = 610,
};

#define NLEMF_OPEN 0x01u      // nlemfflag: the message file is open
#define NLEM_CACHE_MAX 1068u  // bytes of message cache per facility

typedef struct nlemf {
  char nlemfprod[16];
  uint32_t nlemfplen;
  char nlemffac[6];
  uint32_t nlemfflen;
  uint8_t nlemfemfi;
  uint8_t nlemfflag;
  struct nlemf *nlemfnext;
  void *nlemfmca;  // message cache area
  lmshd nlemfmhd;
} nlemf;

typedef struct nlemla {
  lxhnd *nlemlahptr;
  lxhnd nlemlahandle;
  void **boot_nlemla;
  lxglo nlsglo_nlemla;
} nlemla;

typedef struct nlemcx {
  nlemf *nlemcxmflist;  // newest first
  uint8_t nlemcxflag;
  uint8_t nlemcxmaxopen;
  nlemla nlemcxl;
} nlemcx;

int32_t nleminz(nlepe *pe, nlemcx **cx, void *ignored, char *errbuf,
                size_t size, size_t *length, void *ignored2);
int32_t nlemdestroy(nlepe *pe, nlemcx **cx);
int32_t nlemfireg(nlepe *pe, nlemcx *cx, int32_t facility, const char *product,
                  size_t plen, const char *code, size_t clen);
nlemf *nlemfsearch(nlemcx *cx, int32_t facility);
int32_t nlemomf(nlemcx *cx, nlemf *f);
int32_t nlemcmf(nlemcx *cx, nlemf *f);
int32_t nlemgmz(nlepe *pe, nlemcx *cx, int32_t facility, int32_t number,
                void *ignored, int32_t nparams, int32_t indent, int32_t prefix,
                char *buf, size_t size, size_t *length);
int32_t nleme2t(nlepe *pe, nlemcx *cx, char *buf, size_t size, size_t *length);
// The text of a message without prefix into buf (size bytes, terminated);
// when the context, the facility, its file or the message cannot be had,
// missing (a format taking the number as an int) formatted instead. The
// layers that trace through texts of a facility take their formats from
// here. Returns the length written.
size_t nlemtext(nlemcx *cx, int32_t facility, int32_t number, const char *missing, char *buf,
                size_t size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_MESSAGE_CONTEXT_H
