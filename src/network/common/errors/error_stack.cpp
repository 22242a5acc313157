// Recording, raising and querying the network error stack. Nothing here may
// hold an object with a destructor: every raising call leaves through a
// non-local jump.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_stack.h"

namespace {

// The slot about to be filled, its kind written first; NULL when the stack
// is full (what does not fit is dropped).
nlerce* nlerslot(nlercx* cx, int32_t kind, bool write_kind) {
  // The count is not advanced here. Each caller raises nlercxcd itself once the entry is filled,
  // so asking twice without that step gives the same slot.
  if (cx->nlercxcd >= NLERCX_MAXENT) return nullptr;
  nlerce* e = &cx->nlercxcs[cx->nlercxcd];
  if (write_kind) e->nlerceflag = kind;
  return e;
}

// Appends one parameter's bytes (2-byte length first) at *at.
void nlerput(nlercx* cx, int32_t* at, const char* text, uint32_t len) {
  // The length goes low byte first, the order in which nlergmco reads it back: 300 bytes of text
  // store 0x2c, then 0x01. There is no bounds check here, so nlerfill must have made sure of the
  // room.
  uint8_t* p = cx->nlercxss + *at;
  p[0] = static_cast<uint8_t>(len & 0xff);
  p[1] = static_cast<uint8_t>(len >> 8);
  if (len != 0) memcpy(p + 2, text, len);
  *at += 2 + static_cast<int32_t>(len);
}

// Walks count parameters of a list: the total size they need, or stores
// them when store is set. Lengths are cut to what a 2-byte length holds.
int64_t nlerparams(nlercx* cx, int32_t* at, int32_t count, va_list args,
                   bool store) {
  // With store unset, cx and at are not touched, which lets nlerfill pass a null at for sizing.
  // Both passes apply the same cuts, so the size found first is exactly what the second pass
  // writes.
  int64_t size = 0;
  for (int32_t i = 0; i < count; i++) {
    char digits[16];
    const char* text;
    uint32_t len;
    // The marker decides which types are read next. A list that departs from the documented pairs
    // and triples makes every later va_arg read the wrong argument.
    if (va_arg(args, int) == NLER_PNUM) {
      len = static_cast<uint32_t>(
          snprintf(digits, sizeof digits, "%u", va_arg(args, unsigned int)));
      text = digits;
    } else {
      len = va_arg(args, unsigned int);
      text = va_arg(args, const char*);
      if (text == nullptr) len = 0;
      if (len > 0xffff) len = 0xffff;
    }
    size += 2 + len;
    if (store) nlerput(cx, at, text, len);
  }
  return size;
}

// A number that nlerfill itself turns into "%u" digits and stores ahead of the caller's
// parameters, in the same form as an NLER_PNUM one.
struct nlernum {
  uint32_t value;
};

// Fills the entry {facility, error} with the leading numbers (internal
// errors put the code and facility first) and the caller's parameters;
// when they do not all fit, the entry keeps none.
void nlerfill(nlercx* cx, int32_t kind, int32_t facility, int32_t error,
              const nlernum* lead, int32_t nlead, int32_t count, va_list args) {
  nlerce* e = nlerslot(cx, kind, true);
  if (e == nullptr) return;
  e->nlercemfi = facility;
  e->nlerceoer = error;
  memset(&e->nlerceose, 0, sizeof e->nlerceose);
  e->nlercenpr = 0;
  e->nlercepsz = 0;
  // The offset is taken before anything is appended, so it marks where this entry's own parameters
  // begin.
  e->nlercepof = cx->nlercxsl;
  char digits[NLERCX_MAXENT][16];
  int64_t size = 0;
  for (int32_t i = 0; i < nlead; i++)
    size += 2 + snprintf(digits[i], sizeof digits[i], "%u", lead[i].value);
  // The list is walked twice, and walking uses up a va_list, so sizing works on a copy and leaves
  // args at its start for the storing pass.
  va_list sizing;
  va_copy(sizing, args);
  size += nlerparams(cx, nullptr, count, sizing, false);
  va_end(sizing);
  // All or nothing: with 500 bytes used, a 10-byte text needs 12 and just fits in 512, while an
  // 11-byte text needs 13 and is left out. A negative count also stores nothing, not even the
  // leading numbers.
  if (count >= 0 && cx->nlercxsl + size <= NLERCX_SSSIZE) {
    int32_t at = cx->nlercxsl;
    for (int32_t i = 0; i < nlead; i++)
      nlerput(cx, &at, digits[i], static_cast<uint32_t>(strlen(digits[i])));
    nlerparams(cx, &at, count, args, true);
    e->nlercenpr = nlead + count;
    e->nlercepsz = static_cast<int32_t>(size);
    cx->nlercxsl = at;
  }
  // The entry counts even when its parameters were left out, so the facility and error number are
  // still reported.
  cx->nlercxcd++;
}

void nlerfillv(nlercx* cx, int32_t kind, int32_t facility, int32_t error,
               int32_t count, ...) {
  va_list args;
  va_start(args, count);
  nlerfill(cx, kind, facility, error, nullptr, 0, count, args);
  va_end(args);
}

// An operating-system entry under facility; its kind is written only when
// write_kind is set.
void nleros(nlercx* cx, int32_t kind, bool write_kind, int32_t facility,
            const slerc* rec) {
  nlerce* e = nlerslot(cx, kind, write_kind);
  if (e == nullptr) return;
  e->nlercemfi = facility;
  e->nlerceoer = 0;
  e->nlerceose = *rec;
  e->nlercenpr = 0;
  e->nlercepsz = 0;
  e->nlercepof = cx->nlercxsl;
  cx->nlercxcd++;
}

void nlerinternal(nlercx* cx, int32_t facility, int32_t code, int32_t count,
                  va_list args) {
  // The entry itself is always facility 1, error 51; what really happened is in its parameters.
  // Code 302 from facility 5 is stored as "302" and then "5", taking 5 + 3 = 8 bytes.
  nlernum lead[2] = {{static_cast<uint32_t>(code)},
                     {static_cast<uint32_t>(facility)}};
  nlerfill(cx, NLER_KIND_RECORD, 1, NLER_INTERNAL, lead, 2, count, args);
}

void nlerinternalv(nlercx* cx, int32_t facility, int32_t code, int32_t count,
                   ...) {
  va_list args;
  va_start(args, count);
  nlerinternal(cx, facility, code, count, args);
  va_end(args);
}

// Unlinks the top frame and resumes there with value. With no frame the
// stack is printed to the default stream and the call returns to the
// raising caller.
void nlerjump(nlercx* cx, int32_t value) {
  nlerfc* fr = cx->nlercxtfr;
  if (fr == nullptr) {
    nlerpestk(cx, nullptr);
    return;
  }
  // The frame is unlinked before the jump, so a raise made inside the handler goes to the next
  // frame out and not back to the same one.
  cx->nlercxtfr = fr->nlerfcprv;
  slgjmp(&fr->nlerfcofr, value);
}

// Records the fatal error and resumes at the outermost frame, abandoning
// the frames inside it.
void nlerfatal(nlercx* cx) {
  nlerfillv(cx, NLER_KIND_RECORD, 1, NLER_FATAL, 0);
  nlerfc* fr = cx->nlercxtfr;
  while (fr != nullptr && fr->nlerfcprv != nullptr) fr = fr->nlerfcprv;
  // Making the outermost frame the top one lets nlerjump unlink and resume it as usual, which
  // leaves no frame linked. If there was none to begin with, nlerjump prints the stack and this
  // call returns.
  cx->nlercxtfr = fr;
  nlerjump(cx, NLER_FATAL);
}

const nlerce* nlerentry(const nlercx* cx, int32_t n) {
  // With three entries, n = 1 gives slot 2, n = 3 gives slot 0, and n = 4 gives NULL.
  if (cx == nullptr || n < 1 || n > cx->nlercxcd) return nullptr;
  return &cx->nlercxcs[cx->nlercxcd - n];
}

}  // namespace

extern "C" {

int32_t nlerinit(nlepe* pe, nlercx** cx, struct nlemcx* mcx, struct nldsh* sh) {
  if (cx == nullptr) return nlepepe(pe, 1, NLER_NOCONTEXT, NLEPE_KIND_PUSH);
  auto* s = static_cast<nlercx*>(slalloc(sizeof(nlercx)));
  if (s == nullptr) return nlepepe(pe, 1, NLER_NOMEMORY, NLEPE_KIND_PUSH);
  // Zeroed memory is the valid starting state: no entries, no string space used, no handler frame
  // and no renderer.
  memset(s, 0, sizeof *s);
  s->nlercxmcx = mcx;
  s->nlercxsh = sh;
  *cx = s;
  return 0;
}

int32_t nlerdestroy(nlepe* pe, nlercx** cx) {
  if (cx == nullptr || *cx == nullptr)
    return nlepepe(pe, 1, NLER_NOCONTEXT, NLEPE_KIND_PUSH);
  // Only the stack itself is freed; the message context and default stream handed to nlerinit are
  // left alone.
  free(*cx);
  *cx = nullptr;
  return 0;
}

void nlerrec(nlercx* cx, int32_t facility, int32_t error, int32_t count, ...) {
  if (cx == nullptr) return;
  va_list args;
  va_start(args, count);
  nlerfill(cx, NLER_KIND_RECORD, facility, error, nullptr, 0, count, args);
  va_end(args);
}

void nlerrsc(nlercx* cx, int32_t facility, const slerc* rec) {
  if (cx == nullptr || rec == nullptr) return;
  nleros(cx, NLER_KIND_RECORD, true, facility, rec);
}

int32_t nlercrs(nlercx* cx, int32_t facility, const slerc* rec) {
  if (cx == nullptr || rec == nullptr || rec->slercoer == 0) return 0;
  // The system entry goes in first, so the numbered one ends up on top: nlergoc gives slercoer for
  // n = 1 and the errno for n = 2. The result is 1 even if a full stack dropped them.
  nleros(cx, NLER_KIND_RECORD, true, facility, rec);
  nlerfillv(cx, NLER_KIND_RECORD, facility, rec->slercoer, 0);
  return 1;
}

void nlerric(nlercx* cx, int32_t facility, int32_t code, int32_t count, ...) {
  if (cx == nullptr) return;
  va_list args;
  va_start(args, count);
  nlerinternal(cx, facility, code, count, args);
  va_end(args);
}

void nlerlpe(nlercx* cx, const nlepe* pe) {
  if (cx == nullptr || pe == nullptr) return;
  if (pe->nlepesrc.slercoer != 0) {
    nleros(cx, 0, false, NLEPE_FAC_OS, &pe->nlepesrc);
    // The slot is asked for again because nleros may just have taken the last free one.
    nlerce* e = nlerslot(cx, 0, false);
    if (e != nullptr) {
      e->nlercemfi = pe->nlepesemfi;
      e->nlerceoer = pe->nlepesrc.slercoer;
      memset(&e->nlerceose, 0, sizeof e->nlerceose);
      e->nlercenpr = 0;
      e->nlercepsz = 0;
      e->nlercepof = cx->nlercxsl;
      cx->nlercxcd++;
    }
  }
  // The count is capped at the array size so that the loop cannot read past nlepestk. Entries are
  // copied from index 0 up, which leaves the last one held on top.
  uint32_t held = pe->nlepenerrs < NLEPE_MAXERRS ? pe->nlepenerrs : NLEPE_MAXERRS;
  for (uint32_t i = 0; i < held; i++) {
    const nlert& r = pe->nlepestk[i];
    // An entry with error number 0 would be read as an operating-system entry, so empty codes are
    // skipped.
    if (r.nlertcode == 0) continue;
    nlerfillv(cx, r.nlertflag, r.nlertemfi, r.nlertcode, 0);
  }
}

void nlersec(nlercx* cx, int32_t facility, int32_t error, int32_t count, ...) {
  if (cx == nullptr) return;
  va_list args;
  va_start(args, count);
  nlerfill(cx, NLER_KIND_RAISE, facility, error, nullptr, 0, count, args);
  va_end(args);
  // The list is closed before this call because a jump never comes back here. The value passed is
  // the error itself, so the handler receives it even when a full stack dropped the entry.
  nlerjump(cx, error);
}

void nlercss(nlercx* cx, int32_t facility, const slerc* rec) {
  if (cx == nullptr || rec == nullptr || rec->slercoer == 0) return;
  nleros(cx, NLER_KIND_RAISE, true, facility, rec);
  nlerfillv(cx, NLER_KIND_RAISE, facility, rec->slercoer, 0);
  nlerjump(cx, rec->slercoer);
}

void nlersic(nlercx* cx, int32_t facility, int32_t code, int32_t count, ...) {
  if (cx == nullptr) return;
  va_list args;
  va_start(args, count);
  nlerinternal(cx, facility, code, count, args);
  va_end(args);
  nlerjump(cx, NLER_INTERNAL);
}

void nlersip(nlercx* cx, int32_t facility, int32_t code, int32_t count,
             va_list args) {
  if (cx == nullptr) return;
  nlerinternal(cx, facility, code, count, args);
  nlerjump(cx, NLER_INTERNAL);
}

void nlerrse(nlercx* cx) {
  if (cx == nullptr) return;
  if (cx->nlercxcd == 0) {
    nlerinternalv(cx, 1, NLER_IC_EMPTYRAISE, 0);
    nlerjump(cx, NLER_INTERNAL);
    // Without a frame nlerjump returns, and going on would raise a second time from the entry just
    // recorded.
    return;
  }
  nlerjump(cx, cx->nlercxcs[cx->nlercxcd - 1].nlerceoer);
}

void nlerpop(nlercx* cx, int32_t, int32_t value) {
  if (cx == nullptr) return;
  // Nothing is recorded: the stack stays as it is and the frame simply resumes with the caller's
  // value.
  nlerjump(cx, value);
}

void nlerasi(nlercx* cx, int32_t facility, int32_t code, int32_t action,
             int32_t count, ...) {
  if (cx == nullptr) return;
  // Action 2 records only, and 4 records and raises. Action 8 goes the fatal way and drops the
  // caller's parameters. Any other action records code 301 in place of the caller's code and is
  // fatal too.
  if (action == 2 || action == 4) {
    va_list args;
    va_start(args, count);
    nlerinternal(cx, facility, code, count, args);
    va_end(args);
    if (action == 4) nlerjump(cx, NLER_INTERNAL);
    return;
  }
  if (action == 8) {
    nlerfic(cx, facility, code);
    return;
  }
  nlerinternalv(cx, facility, NLER_IC_BADACTION, 0);
  nlerfatal(cx);
}

void nlerfec(nlercx* cx, int32_t facility, int32_t error) {
  if (cx == nullptr) return;
  // The error goes in below the fatal entry, so given room a handler finds 52 at n = 1 and this
  // error at n = 2. An error of 0 leaves just the fatal entry.
  if (error != 0) nlerfillv(cx, NLER_KIND_RECORD, facility, error, 0);
  nlerfatal(cx);
}

void nlerfic(nlercx* cx, int32_t facility, int32_t code) {
  if (cx == nullptr) return;
  if (code != 0) nlerinternalv(cx, facility, code, 0);
  nlerfatal(cx);
}

int32_t nlergmfi(const nlercx* cx, int32_t n) {
  const nlerce* e = nlerentry(cx, n);
  if (e == nullptr) return 0;
  // A system entry answers with the operating-system facility whatever facility it was recorded
  // under; nlergmco reports the recorded one.
  return e->nlerceoer == 0 ? NLEPE_FAC_OS : e->nlercemfi;
}

int32_t nlergoc(const nlercx* cx, int32_t n) {
  const nlerce* e = nlerentry(cx, n);
  if (e == nullptr) return 0;
  return e->nlerceoer == 0 ? e->nlerceose.slercerrno : e->nlerceoer;
}

int32_t nlergmco(nlercx* cx, int32_t n, nlerinf* inf) {
  if (inf == nullptr || nlerentry(cx, n) == nullptr) return -1;
  nlerce* e = &cx->nlercxcs[cx->nlercxcd - n];
  inf->oer_nlerinf = e->nlerceoer;
  inf->emfi_nlerinf = e->nlercemfi;
  inf->serc_nlerinf = nullptr;
  inf->narg_nlerinf = 0;
  if (e->nlerceoer == 0) {
    inf->serc_nlerinf = &e->nlerceose;
    return 0;
  }
  int32_t at = e->nlercepof;
  int32_t n_args = 0;
  // Steps from one length to the next: "302" and "5" stored at offset 0 have their texts at 2 and
  // 7, and the walk ends at 8. The returned texts are not terminated, so callers must use
  // argl_nlerinf.
  while (n_args < e->nlercenpr && n_args < NLERINF_MAXARG &&
         at + 2 <= NLERCX_SSSIZE) {
    uint32_t len = cx->nlercxss[at] | (cx->nlercxss[at + 1] << 8);
    if (at + 2 + static_cast<int64_t>(len) > NLERCX_SSSIZE) break;
    inf->args_nlerinf[n_args] = reinterpret_cast<const char*>(cx->nlercxss + at + 2);
    inf->argl_nlerinf[n_args] = len;
    at += 2 + static_cast<int32_t>(len);
    n_args++;
  }
  inf->narg_nlerinf = n_args;
  return 0;
}

void nlersetsf(nlercx* cx, nlererrtostr renderer) {
  if (cx != nullptr) cx->errtostr_nlercx = renderer;
}

void snlergoei(const slerc* rec, nlercx* cx, int32_t facility,
               void (*recorder)(nlercx*, int32_t, int32_t, int32_t, ...)) {
  if (rec == nullptr || recorder == nullptr) return;
  // With a raising recorder such as nlersec this call may not return. A null cx is passed on for
  // the recorder to deal with.
  recorder(cx, facility, rec->slercoer, 0);
}

}  // extern "C"
