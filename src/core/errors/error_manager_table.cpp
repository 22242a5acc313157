// The error manager's operation table, in lemfid order: every slot holds
// its operation.
#include "core/errors/error_manager.h"

namespace {

template <typename F>
lslpdfn lemop(F f) {
  return reinterpret_cast<lslpdfn>(f);
}

}  // namespace

const lslpdfn lemfun[LEMARRSZ] = {
    lemop(lempbem),      // 0  LEMBEM
    lemop(lempcrs),      // 1  LEMCRS
    lemop(lempcss),      // 2  LEMCSS
    lemop(lempdec),      // 3  LEMDEC
    lemop(lempged),      // 4  LEMGED
    lemop(lempfaa),      // 5  LEMFAA
    lemop(lempfaf),      // 6  LEMFAF
    lemop(lempfec),      // 7  LEMFEC
    lemop(lempfic),      // 8  LEMFIC
    lemop(lempfre),      // 9  LEMFRE
    lemop(lempgec),      // 10 LEMGEC
    lemop(lempgef),      // 11 LEMGEF
    lemop(lempgem),      // 12 LEMGEM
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
    lemop(lempsec),      // 23 LEMSEC
    lemop(lempsev),      // 24 LEMSEV
    lemop(lempsic),      // 25 LEMSIC
    lemop(lempsiv),      // 26 LEMSIV
    lemop(lempsli),      // 27 LEMSLI
    lemop(lempsmc),      // 28 LEMSMC
    lemop(lempasi),      // 29 LEMASI
    lemop(lempces),      // 30 LEMCES
    lemop(lempchk),      // 31 LEMCHK
    lemop(lempgpd),      // 32 LEMGPD
    lemop(lempres),      // 33 LEMRES
    lemop(lemprse),      // 34 LEMRSE
    lemop(lempfrr),      // 35 LEMFRR
    lemop(lempfrs),      // 36 LEMFRS
    lemop(lempbas),      // 37 LEMBAS
    lemop(lempbar),      // 38 LEMBAR
    lemop(lempgia),      // 39 LEMGIA
    lemop(lempfri),      // 40 LEMFRI
    lemop(lempmrk),      // 41 LEMMRK
    lemop(lempcmk),      // 42 LEMCMK
    lemop(lempdtm),      // 43 LEMDTM
    lemop(lempgnp),      // 44 LEMGNP
    lemop(lempanic),     // 45 LEMPAN
    lemop(lemptrs),      // 46 LEMTRS
    lemop(lemptfs),      // 47 LEMTFS
    lemop(lemptfr),      // 48 LEMTFR
    lemop(lemptfe),      // 49 LEMTFE
    lemop(lemptfi),      // 50 LEMTFI
    lemop(lemptas),      // 51 LEMTAS
    lemop(lemptcr),      // 52 LEMTCR
    lemop(lemptcs),      // 53 LEMTCS
    lemop(lemptec),      // 54 LEMTEC
    lemop(lemptev),      // 55 LEMTEV
    lemop(lemptic),      // 56 LEMTIC
    lemop(lemptiv),      // 57 LEMTIV
    lemop(lemptef),      // 58 LEMTEF
    lemop(lemptav),      // 59 LEMTAV
    lemop(lempmec),      // 60 LEMMEC
    lemop(lempmic),      // 61 LEMMIC
    lemop(lempmfe),      // 62 LEMMFE
};
