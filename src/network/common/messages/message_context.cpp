// The message context: registering facilities, opening their message files
// on first use and rendering message texts with their prefix.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/messages/message_files_lock.h"
#include "core/os/os_alloc.h"
#include "network/common/messages/message_context.h"

namespace {

// Texts for the codes of the message context itself, used when the context
// (and so the message files) cannot be had. One 60-byte slot per code.
const char nlemetx[11][60] = {
    "NL-00600: null context\n",
    "NL-00601: memory allocation failed\n",
    "NL-00602: emfi already registered\n",
    "NL-00603: emfi not registered\n",
    "",
    "NL-00605: national language initialization failed\n",
    "NL-00606: message file open failed\n",
    "NL-00607: invalid emfi\n",
    "NL-00608: invalid product name size\n",
    "NL-00609: invalid facility name size\n",
    "",
};

// One facility that nleminz registers in every new context before any caller can add its own.
struct nlembase {
  int32_t emfi;
  const char* product;
  const char* code;
};
const nlembase kBaseFacilities[] = {
    {1, "NETWORK", "NL"}, {3, "NETWORK", "SNL"}, {22, "VIZUV", "ZEL"}};

// Checks and adds one facility without recording an error, so each caller can report the code in
// its own way. The limits follow from the fields of nlemf: the number must fit a uint8_t, and 15
// and 5 characters leave a byte for the terminator in nlemfprod and nlemffac.
int32_t nlemreg(nlemcx* cx, int32_t facility, const char* product, size_t plen,
                const char* code, size_t clen) {
  if (cx == nullptr) return NLEM_NOCONTEXT;
  if (facility < 1 || facility > 255) return NLEM_BADEMFI;
  if (product == nullptr || plen == 0 || plen > 15) return NLEM_BADPROD;
  if (code == nullptr || clen == 0 || clen > 5) return NLEM_BADFAC;
  // Registering the same triple again succeeds and adds nothing. Facility 1 with NETWORK and NL a
  // second time gives 0; facility 1 with another code gives 602.
  if (nlemf* f = nlemfsearch(cx, facility)) {
    bool same = f->nlemfplen == plen && f->nlemfflen == clen &&
                memcmp(f->nlemfprod, product, plen) == 0 &&
                memcmp(f->nlemffac, code, clen) == 0;
    return same ? 0 : NLEM_REGISTERED;
  }
  auto* f = static_cast<nlemf*>(slalloc(sizeof(nlemf)));
  if (f == nullptr) return NLEM_NOMEMORY;
  // The zero fill terminates both names, marks the file closed and leaves the cache pointer null.
  memset(f, 0, sizeof *f);
  memcpy(f->nlemfprod, product, plen);
  f->nlemfplen = static_cast<uint32_t>(plen);
  memcpy(f->nlemffac, code, clen);
  f->nlemfflen = static_cast<uint32_t>(clen);
  f->nlemfemfi = static_cast<uint8_t>(facility);
  f->nlemfnext = cx->nlemcxmflist;
  cx->nlemcxmflist = f;
  return 0;
}

// Opens f's file; a cache that cannot be allocated gives 601 and leaves
// the file closed, so a later call tries again.
int32_t nlemopen(nlemcx* cx, nlemf* f) {
  if (f->nlemfflag & NLEMF_OPEN) return 0;
  uint32_t cachesz = 0;
  lmsaip(&f->nlemfmhd, f->nlemfprod, f->nlemffac, 0, cx->nlemcxl.nlemlahptr,
         &cx->nlemcxl.nlsglo_nlemla, &cachesz);
  // NLEMF_OPEN is still clear here, so the next call tries the open again.
  if (f->nlemfmhd.lmshderr != 0) return NLEM_OPEN;
  if (cachesz != 0) {
    // A wish for 4000 bytes gets 1068, one for 500 gets 500.
    uint32_t len = cachesz < NLEM_CACHE_MAX ? cachesz : NLEM_CACHE_MAX;
    void* cache = slalloc(len);
    if (cache == nullptr) {
      // The handle must be ended here: with NLEMF_OPEN not set, nlemcmf would skip it.
      lmsatrm(&f->nlemfmhd);
      return NLEM_NOMEMORY;
    }
    lmsacin(cache, len, 1);
    lmsacbn(&f->nlemfmhd, cache, 0);
    f->nlemfmca = cache;
  }
  f->nlemfflag |= NLEMF_OPEN;
  return 0;
}

// Closes every message file before ending the language global, because lmsaip was given that
// global when the file was opened.
void nlemfree(nlemcx* cx) {
  while (nlemf* f = cx->nlemcxmflist) {
    nlemcmf(cx, f);
    cx->nlemcxmflist = f->nlemfnext;
    free(f);
  }
  if (cx->nlemcxl.boot_nlemla != nullptr) lxlterm(&cx->nlemcxl.nlsglo_nlemla);
  free(cx);
}

// Appends text to buf within room, keeping the terminator.
void nlemcat(char* buf, size_t size, size_t* len, const char* text) {
  size_t n = strlen(text);
  // Also keeps the unsigned subtraction below from wrapping. With size 10 and *len 7, two bytes
  // are copied and the terminator lands in buf[9].
  if (*len + 1 >= size) return;
  if (n > size - 1 - *len) n = size - 1 - *len;
  memcpy(buf + *len, text, n);
  *len += n;
  buf[*len] = '\0';
}

}  // namespace

extern "C" {

// Once the context is allocated, *out holds it even when a later step fails, so the caller still
// has to pass it to nlemdestroy. If the allocation itself fails, *out is not written.
int32_t nleminz(nlepe* pe, nlemcx** out, void*, char* errbuf, size_t size,
                size_t* length, void*) {
  int32_t rc = 0;
  nlemcx* cx = nullptr;
  if (out == nullptr) {
    rc = NLEM_NOCONTEXT;
  } else if ((cx = static_cast<nlemcx*>(slalloc(sizeof(nlemcx)))) == nullptr) {
    rc = NLEM_NOMEMORY;
  } else {
    memset(cx, 0, sizeof *cx);
    *out = cx;
    uint32_t status = 0;
    // The order is fixed: lxinitc needs the boot handle, and lxhcurrlangid needs the global that
    // lxinitc sets up.
    cx->nlemcxl.boot_nlemla = lxlinit(nullptr, 1, &status);
    lxinitc(&cx->nlemcxl.nlsglo_nlemla, cx->nlemcxl.boot_nlemla, nullptr, 0);
    cx->nlemcxl.nlemlahptr =
        lxhcurrlangid(&cx->nlemcxl.nlemlahandle, &cx->nlemcxl.nlsglo_nlemla);
    if (cx->nlemcxl.boot_nlemla == nullptr || cx->nlemcxl.nlemlahptr == nullptr)
      rc = NLEM_NLS;
    for (const auto& b : kBaseFacilities) {
      if (rc != 0) break;
      rc = nlemreg(cx, b.emfi, b.product, strlen(b.product), b.code,
                   strlen(b.code));
    }
  }
  if (rc == 0) return 0;
  if (errbuf != nullptr && size != 0) {
    // The slot is the distance from 600, so 605 reads slot 5. The codes that can arrive here run
    // from 600 to 609.
    const char* text = nlemetx[rc - NLEM_NOCONTEXT];
    size_t n = strlen(text);
    // At most 59 characters, a slot without its terminator; an errbuf of 20 bytes takes 19.
    size_t cap = size - 1 < 59 ? size - 1 : 59;
    if (n > cap) n = cap;
    memcpy(errbuf, text, n);
    errbuf[n] = '\0';
    if (length != nullptr) *length = n;
  } else if (length != nullptr) {
    *length = 0;
  }
  return nlepepe(pe, 1, rc, NLEPE_KIND_MSGINI);
}

int32_t nlemdestroy(nlepe* pe, nlemcx** cx) {
  if (cx == nullptr || *cx == nullptr)
    return nlepepe(pe, 1, NLEM_NOCONTEXT, NLEPE_KIND_PUSH);
  // The caller's pointer is cleared afterwards, so a second call reports 600 instead of freeing
  // twice.
  nlemfree(*cx);
  *cx = nullptr;
  return 0;
}

int32_t nlemfireg(nlepe* pe, nlemcx* cx, int32_t facility, const char* product,
                  size_t plen, const char* code, size_t clen) {
  int32_t rc = nlemreg(cx, facility, product, plen, code, clen);
  return rc == 0 ? 0 : nlepepe(pe, 1, rc, NLEPE_KIND_PUSH);
}

// Numbers are unique in the list because nlemreg searches here before it adds, so the first match
// is the only one.
nlemf* nlemfsearch(nlemcx* cx, int32_t facility) {
  if (cx == nullptr) return nullptr;
  for (nlemf* f = cx->nlemcxmflist; f != nullptr; f = f->nlemfnext)
    if (f->nlemfemfi == facility) return f;
  return nullptr;
}

int32_t nlemomf(nlemcx* cx, nlemf* f) {
  if (cx == nullptr || f == nullptr) return NLEM_NOCONTEXT;
  return nlemopen(cx, f);
}

int32_t nlemcmf(nlemcx*, nlemf* f) {
  if (f == nullptr || !(f->nlemfflag & NLEMF_OPEN)) return 0;
  // The handle is ended before the cache bound to it is freed. Clearing the pointer and the flag
  // afterwards lets nlemopen open the file again.
  lmsatrm(&f->nlemfmhd);
  free(f->nlemfmca);
  f->nlemfmca = nullptr;
  f->nlemfflag &= static_cast<uint8_t>(~NLEMF_OPEN);
  return 0;
}

int32_t nlemgmz(nlepe* pe, nlemcx* cx, int32_t facility, int32_t number, void*,
                int32_t nparams, int32_t indent, int32_t prefix, char* buf,
                size_t size, size_t* length) {
  size_t len = 0;
  if (buf != nullptr && size != 0) buf[0] = '\0';
  if (length != nullptr) *length = 0;
  if (cx == nullptr) return nlepepe(pe, 1, NLEM_NOCONTEXT, NLEPE_KIND_PUSH);
  nlemf* f = nlemfsearch(cx, facility);
  // Returned without a record on pe, unlike the null context above.
  if (f == nullptr) return NLEM_UNKNOWN;
  if (buf == nullptr || size == 0) return 0;
  // An indent that would leave no room for the terminator is ignored, not shortened.
  if (indent > 0 && static_cast<size_t>(indent) < size) {
    memset(buf, ' ', static_cast<size_t>(indent));
    len = static_cast<size_t>(indent);
    buf[len] = '\0';
  }
  // The 8 counts the dash, five digits, colon and space. "NL-00600: " takes 10 characters, so at
  // least 11 bytes must be left; otherwise the prefix is dropped whole.
  if (prefix && size - 1 - len >= f->nlemfflen + 8) {
    int n = snprintf(buf + len, size - len, "%s-%05u: ", f->nlemffac,
                     static_cast<unsigned>(number));
    // A number above 99999 prints wider than five digits, and snprintf then returns the length it
    // wanted, so len is held to what fits.
    if (n > 0) len += static_cast<size_t>(n) < size - len ? n : size - len - 1;
  }
  // Connections of several threads trace through one facility: its lazy
  // opening, the lookup and the status read after it go together.
  std::lock_guard<std::recursive_mutex> hold(lmshdmutex(&f->nlemfmhd));
  nlemopen(cx, f);  // a closed file leaves the lookup to say "not found"
  if (len + 1 < size) {
    lmsagbf(&f->nlemfmhd, static_cast<uint32_t>(number), buf + len, size - len);
    buf[size - 1] = '\0';
    len += strlen(buf + len);
  }
  if (f->nlemfmhd.lmshderr == LMSE_NOTFOUND && nparams > 0) {
    nlemcat(buf, size, &len, "\t  ");
    // The %s stay unfilled in the result: with nparams 2 the text ends in " [%s] [%s]", a format
    // for the caller to complete.
    for (int32_t i = 0; i < nparams && i < 7; i++) nlemcat(buf, size, &len, " [%s]");
  }
  if (length != nullptr) *length = len;
  return 0;
}

int32_t nleme2t(nlepe* pe, nlemcx* cx, char* buf, size_t size, size_t* length) {
  if (cx == nullptr) return nlepepe(pe, 1, NLEM_NOCONTEXT, NLEPE_KIND_PUSH);
  if ((buf == nullptr) != (size == 0) || buf == nullptr)
    return nlepepe(pe, 1, NLEM_BADBUF, NLEPE_KIND_PUSH);
  size_t len = 0;
  buf[0] = '\0';
  // The count is held to the size of the stack, and a null pe counts as empty, which yields an
  // empty text and 0.
  uint32_t held = pe != nullptr && pe->nlepenerrs < NLEPE_MAXERRS ? pe->nlepenerrs
                  : pe != nullptr ? NLEPE_MAXERRS : 0;
  // Walks from the highest entry to the lowest; with 3 held it visits 2, 1, 0.
  for (uint32_t i = held; i-- > 0;) {
    const nlert& r = pe->nlepestk[i];
    if (r.nlertcode == 0 || len + 1 >= size) continue;
    size_t n = 0;
    // The null pe keeps a failed rendering from adding records to the stack being walked. An entry
    // of an unregistered facility is left out.
    if (nlemgmz(nullptr, cx, r.nlertemfi, r.nlertcode, nullptr, 0, 0, 1,
                buf + len, size - len, &n) != 0)
      continue;
    len += n;
    nlemcat(buf, size, &len, "\n");
  }
  if (len > size - 1) len = size - 1;
  buf[len] = '\0';
  if (length != nullptr) *length = len;
  return 0;
}

size_t nlemtext(nlemcx* cx, int32_t facility, int32_t number, const char* missing, char* buf,
                size_t size) {
  if (buf == nullptr || size == 0) return 0;
  size_t len = 0;
  bool found = false;
  const nlemf* f = nlemfsearch(cx, facility);
  if (f != nullptr) {
    // The lookup's status is the handle's: another thread's lookup through
    // the same facility must not come between the two.
    std::lock_guard<std::recursive_mutex> hold(lmshdmutex(&f->nlemfmhd));
    // nlemgmz locks the same mutex again, which works only because it is recursive. An empty text
    // counts as not found.
    found = nlemgmz(nullptr, cx, facility, number, nullptr, 0, 0, 0, buf, size, &len) == 0 &&
            f->nlemfmhd.lmshderr == LMSE_OK && len > 0;
  }
  if (!found) {
    // Overwrites whatever the failed lookup left in buf. A 15-character text in a 10-byte buffer
    // is cut, and 9 is returned.
    int n = snprintf(buf, size, missing, static_cast<int>(number));
    len = n < 0 ? 0 : (static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
    buf[len] = '\0';
  }
  return len;
}

}  // extern "C"
