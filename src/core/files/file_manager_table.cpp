// The file manager's operation table, in lfifuntype order. The name and path
// operations are linked in; the rows of the file operations stay empty until
// those operations are.
#include "core/files/file_manager.h"
#include "core/filenames/file_names.h"

namespace {

template <typename F>
lslpdfn lfiop(F f) {
  return reinterpret_cast<lslpdfn>(f);
}

}  // namespace

const lslpdfn lfifun[LFIFUN_SIZE] = {
    nullptr,               // 0  LFILINI   make a file object
    lfiop(lfipmknam),      // 1  LFIMKNAM
    lfiop(lfippthad),      // 2  LFIPTHAD
    lfiop(lfipchty),       // 3  LFICHTY
    lfiop(lfipgnam),       // 4  LFIGNAM
    lfiop(lfipfno),        // 5  LFIFNO
    nullptr,               // 6  LFIOPN    open
    nullptr,               // 7  LFICLS    close
    nullptr,               // 8  LFIRD     read
    nullptr,               // 9  LFIWR     write
    nullptr,               // 10 LFISEK    position at a record
    nullptr,               // 11 LFIFLU    flush
    nullptr,               // 12 LFIABT    abort
    lfiop(lfipmkpth),      // 13 LFIMKPTH
    lfiop(lfipfpo),        // 14 LFIFPO
    nullptr,               // 15 LFIDEL    delete what this manager created
    lfiop(lfipeno),        // 16 LFIENO
    nullptr,               // 17 LFISKB    position a stream by bytes
    nullptr,               // 18 LFICR     create an empty file
    nullptr,               // 19 LFIDLB    delete by name
    nullptr,               // 20 LFIFEX    does the file exist
    nullptr,               // 21 LFILEN    file length
    nullptr,               // 22 LFIOLDRD_OBSOLETE
    nullptr,               // 23 LFIOLDWR_OBSOLETE
    nullptr,               // 24 LFITELL   byte position
    nullptr,               // 25 LFITRIM   truncate
    lfiop(lfipsiso),       // 26 LFIISOP
    nullptr,               // 27 LFIFCP    copy
    lfiop(lfipgfn),        // 28 LFIGFN
    lfiop(lfipfcache),     // 29 LFIFCACHE
    lfiop(lfipmkcache),    // 30 LFIMKCACHE
    nullptr,               // 31 LFIGBLSZ  block size
    nullptr,               // 32 LFILSEK   same as slot 10
};
