// The error manager's operation table, in lemfid order. The message-text
// operations (text of an entry or of the stack, language and cache
// settings) and the raising operations over protected frames fill their
// slots where they are defined; until then those slots are empty.
#include "core/errors/error_manager.h"

namespace {

template <typename F>
lslpdfn lemop(F f) {
  return reinterpret_cast<lslpdfn>(f);
}

}  // namespace

const lslpdfn lemfun[LEMARRSZ] = {
    nullptr,             // 0  LEMBEM  text of the stack
    nullptr,             // 1  LEMCRS  record an OS error
    nullptr,             // 2  LEMCSS  record an OS error and raise
    lemop(lempdec),      // 3  LEMDEC
    lemop(lempged),      // 4  LEMGED
    lemop(lempfaa),      // 5  LEMFAA
    lemop(lempfaf),      // 6  LEMFAF
    nullptr,             // 7  LEMFEC  fatal error
    nullptr,             // 8  LEMFIC  fatal internal error
    lemop(lempfre),      // 9  LEMFRE
    lemop(lempgec),      // 10 LEMGEC
    lemop(lempgef),      // 11 LEMGEF
    nullptr,             // 12 LEMGEM  text of one entry
    lemop(lempgep),      // 13 LEMGEP
    lemop(lempget),      // 14 LEMGET
    lemop(lempgse),      // 15 LEMGSE
    lemop(lempgsv),      // 16 LEMGSV
    lemop(lempini),      // 17 LEMINI
    lemop(lemprec),      // 18 LEMREC
    lemop(lemprev),      // 19 LEMREV
    lemop(lempric),      // 20 LEMRIC
    lemop(lempriv),      // 21 LEMRIV
    lemop(lemprsc),      // 22 LEMRSC
    nullptr,             // 23 LEMSEC  record and raise
    nullptr,             // 24 LEMSEV  record and raise
    nullptr,             // 25 LEMSIC  record an internal error and raise
    nullptr,             // 26 LEMSIV  record an internal error and raise
    nullptr,             // 27 LEMSLI  language of texts
    nullptr,             // 28 LEMSMC  message-cache size
    nullptr,             // 29 LEMASI  act by severity
    lemop(lempces),      // 30 LEMCES
    lemop(lempchk),      // 31 LEMCHK
    lemop(lempgpd),      // 32 LEMGPD
    lemop(lempres),      // 33 LEMRES
    nullptr,             // 34 LEMRSE  re-raise
    nullptr,             // 35 LEMFRR  remove a frame
    nullptr,             // 36 LEMFRS  set a frame
    lemop(lempbas),      // 37 LEMBAS
    lemop(lempbar),      // 38 LEMBAR
    lemop(lempgia),      // 39 LEMGIA
    lemop(lempfri),      // 40 LEMFRI
    lemop(lempmrk),      // 41 LEMMRK
    lemop(lempcmk),      // 42 LEMCMK
    lemop(lempdtm),      // 43 LEMDTM
    lemop(lempgnp),      // 44 LEMGNP
    lemop(lempanic),     // 45 LEMPAN
    nullptr,             // 46 LEMTRS  re-raise (descriptor)
    nullptr,             // 47 LEMTFS  push a frame
    nullptr,             // 48 LEMTFR  pop a frame
    nullptr,             // 49 LEMTFE  fatal error
    nullptr,             // 50 LEMTFI  fatal internal error
    nullptr,             // 51 LEMTAS  act by severity
    nullptr,             // 52 LEMTCR  record an OS error
    nullptr,             // 53 LEMTCS  record an OS error and raise
    nullptr,             // 54 LEMTEC  record and raise
    nullptr,             // 55 LEMTEV  record and raise
    nullptr,             // 56 LEMTIC  record an internal error and raise
    nullptr,             // 57 LEMTIV  record an internal error and raise
    nullptr,             // 58 LEMTEF  check the end of a frame
    nullptr,             // 59 LEMTAV  act by severity
    nullptr,             // 60 LEMMEC  raise without recording
    nullptr,             // 61 LEMMIC  raise without recording
    nullptr,             // 62 LEMMFE  unwind to the outermost frame
};
