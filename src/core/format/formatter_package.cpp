// The formatter package: its entry routine, which the product registry
// calls when "lsf" is first loaded and when its last reference goes, and
// its table of operations.
#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"
#include "core/registry/packages.h"
#include "core/registry/product_registry.h"

namespace {

template <typename F>
lslpdfn lsfop(F f) {
  return reinterpret_cast<lslpdfn>(f);
}

// Words of the package's primary context.
constexpr size_t kPrimaryWords = 2;

}  // namespace

const lslpdfn lsffun[LSFFUNSZ] = {
    lsfop(lsf3ini),   // 0  LSFINI
    lsfop(lsf3sli),   // 1  LSFSLI
    lsfop(lsf3cln),   // 2  LSFCLN
    lsfop(lsf3dl),    // 3  LSFDL
    lsfop(lsf3dlv),   // 4  LSFDLV
    lsfop(lsf3di),    // 5  LSFDI
    lsfop(lsf3div),   // 6  LSFDIV
    lsfop(lsf3drm),   // 7  LSFDRM
    lsfop(lsf3p),     // 8  LSFP
    lsfop(lsf3pv),    // 9  LSFPV
    lsfop(lsf3pd),    // 10 LSFPD
    lsfop(lsf3dcnt),  // 11 LSFDCNT
    lsfop(lsf3olp),   // 12 LSFOLP
    lsfop(lsf3olv),   // 13 LSFOLPV
    lsfop(lsf3old),   // 14 LSFOLPD
    lsfop(lsf3xtsi),  // 15 LSFXTSI
    lsfop(lsf3dal),   // 16 LSFDAL
    lsfop(lsf3drl),   // 17 LSFDRL
    lsfop(lsf3cal),   // 18 LSFCAL
    lsfop(lsf3crl),   // 19 LSFCRL
};

extern "C" int32_t lsfmai(lslmc *meta, void *primary, int32_t mode, int32_t,
                          char **) {
  if (mode == LPMP_MODE_STOP) return 0;
  if (mode != LPMP_MODE_START || meta == nullptr) return -1;
  meta->excrec_lslmc = 1;
  lslpd *pm = meta->pd_lslmc;
  if (primary == nullptr) {
    lslpdfn mk = lslpdop(pm, LPMMKPRI);
    if (mk == nullptr) return -1;
    primary = reinterpret_cast<lpmpmkprifn>(mk)(meta, kPrimaryWords * sizeof(void *));
    if (primary == nullptr) return -1;
  }
  lslpdfn arr = lslpdop(pm, LPMARRFUNCS);
  if (arr == nullptr) return -1;
  lslpd *pd = reinterpret_cast<lpmparrfuncsfn>(arr)(meta, primary, LSFFUNSZ, lsffun);
  if (pd == nullptr) return -1;
  void **words = static_cast<void **>(primary);
  words[0] = meta;
  words[1] = pd;
  return 0;
}

extern "C" const char *lsfotptext(lwsfty type) {
  static const char *const names[] = {
      "LSFEND", "LSFIVALUE", "LSFFVALUE", "LSFUB1", "LSFUB2", "LSFUB4",
      "LSFSB1", "LSFSB2", "LSFSB4", "LSFEB1", "LSFEB2", "LSFEB4", "LSFUWORD",
      "LSFSWORD", "LSFEWORD", "LSFSIZET", "LSF FLOAT", "LSFFLTP", nullptr,
      "DOUBLE LSFFLT", "LSFDBLP", nullptr, "LSFTXT", "LSFDVOID", nullptr,
      "LSFTXTP", nullptr, "LSFBUFLN", "LSFBIGBUFLN", nullptr, "LSFTXTLN",
      "LSFTXTDP", "LSFBIGTXTLN", "LSFBIGDPTXT", nullptr, "LSFFUNCP",
      "LSFSBIG_ZEL", "LSFUBIG_ZEL", nullptr, "LSFSB8", "LSFUB8"};
  const char *name = type < sizeof names / sizeof names[0] ? names[type] : nullptr;
  return name != nullptr ? name : "unknown type";
}

extern "C" const char *lsfofgtext(uint32_t flag) {
  switch (flag) {
    case 1: return "-";
    case 2: return "+";
    case 4: return " ";
    case 8: return "0";
    case 16: return "#";
    default: return "";
  }
}
