// The file manager's operation table, in lfifuntype order: the file
// operations, and the name and path operations they work with.
#include "core/filenames/file_names.h"
#include "core/files/file_manager.h"
#include "core/files/file_objects.h"

namespace {

template <typename F>
lslpdfn lfiop(F f) {
  return reinterpret_cast<lslpdfn>(f);
}

}  // namespace

const lslpdfn lfifun[LFIFUN_SIZE] = {
    lfiop(lfiplini),           // 0  LFILINI
    lfiop(lfipmknam),          // 1  LFIMKNAM
    lfiop(lfippthad),          // 2  LFIPTHAD
    lfiop(lfipchty),           // 3  LFICHTY
    lfiop(lfipgnam),           // 4  LFIGNAM
    lfiop(lfipfno),            // 5  LFIFNO
    lfiop(lfipopn),            // 6  LFIOPN
    lfiop(lfipcls),            // 7  LFICLS
    lfiop(lfiprd),             // 8  LFIRD
    lfiop(lfipwr),             // 9  LFIWR
    lfiop(lfipsek),            // 10 LFISEK
    lfiop(lfipflu),            // 11 LFIFLU
    lfiop(lfipabt),            // 12 LFIABT
    lfiop(lfipmkpth),          // 13 LFIMKPTH
    lfiop(lfipfpo),            // 14 LFIFPO
    lfiop(lfipdel),            // 15 LFIDEL
    lfiop(lfipeno),            // 16 LFIENO
    lfiop(lfipskb),            // 17 LFISKB
    lfiop(lfipcr),             // 18 LFICR
    lfiop(lfipdlb),            // 19 LFIDLB
    lfiop(lfipsfex),           // 20 LFIFEX
    lfiop(lfipslen),           // 21 LFILEN
    lfiop(lfipolrd_OBSOLETE),  // 22 LFIOLDRD_OBSOLETE
    lfiop(lfipolwr_OBSOLETE),  // 23 LFIOLDWR_OBSOLETE
    lfiop(lfipstel),           // 24 LFITELL
    lfiop(lfiptrim),           // 25 LFITRIM
    lfiop(lfipsiso),           // 26 LFIISOP
    lfiop(lfipfcp),            // 27 LFIFCP
    lfiop(lfipgfn),            // 28 LFIGFN
    lfiop(lfipfcache),         // 29 LFIFCACHE
    lfiop(lfipmkcache),        // 30 LFIMKCACHE
    lfiop(lfipsgbs),           // 31 LFIGBLSZ
    lfiop(lfipsek),            // 32 LFILSEK (the same as LFISEK)
};
