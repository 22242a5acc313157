// The element descriptor table: the plain element types and the record
// descriptors made from the field lists of record_layouts.h.
#include "twotask/records/record_layouts.h"

#include "objects/pickler/format/format_descriptors.h"
#include "objects/refs/object_refs.h"
#include "twotask/callbacks/callbacks.h"

#include <array>

namespace {

// Option words of the field lists.
#define NUL static_cast<int>(PIF_NULLOK)
// The option words are cast to int so that they combine with the int role inside TTC_PIF_F and
// TTC_PIF_P before one cast to uint16_t. NUL | IN is 0x0500, and with the role pointer (18) the
// field's pifflg becomes 0x0512.
#define IN static_cast<int>(PIF_IN)
// IN | OUT (0x0C00) marks data that goes with the call and is replaced by the reply, as for spfosf
// and lobsrc.
#define OUT static_cast<int>(PIF_OUT)
// Stands on brnacp, brpacp, brvacp, alldfu and allbnu, each time together with NUL | IN.
#define INL static_cast<int>(PIF_INLINE)
// Stands on al7dfo, al7bno and al8bno. Since it covers the data from its field on, moving such a
// field within its list also changes what the call itself sends.
#define LST static_cast<int>(PIF_LAST)
// In the nested reply records it goes with the role alloc (0x4010 together); in the argument
// records it goes with pointer and OUT, as for al8o4 (0x4912 with NUL).
#define ALC static_cast<int>(PIF_ALLOC)

// The room of a pointer field whose data has a fixed size that no count
// or length field of the record gives: a reply fills it with that many
// bytes, which the marshaller must let in (and no more).
template <typename Rec>
constexpr uint16_t pointer_room(size_t) {
  // No special room: pifrom stays 0 for the pointer fields of records that have no specialization.
  return 0;
}
// The object data transfer returns a new object id into the REF place (its
// first 16 bytes), or the server's whole format descriptor.
template <>
constexpr uint16_t pointer_room<okodef>(size_t off) {
  // The field is recognised by its offset because the list macros can hand over nothing but a
  // constant. With 8-byte pointers okorfp lies at 24 and okofdo at 40; the record's other pointers
  // get 0.
  return off == offsetof(okodef, okorfp) ? KOIDF_SIZE : off == offsetof(okodef, okofdo) ? KOPF_LEN : 0;
}

// Builds one pifdef for a field held by value. An empty role pastes to TTC_R_, which is 0, so
// oacdty becomes {23, 1, 0, 0, 0}. The size and offset are constants inside braces, so a field
// above 255 bytes or an offset above 65535 stops the build instead of being cut.
#define TTC_PIF_F(rec, name, kind, role, opts) \
  {TTC_ET_##kind, sizeof(((rec *)nullptr)->name), static_cast<uint16_t>(static_cast<int>(TTC_R_##role) | (opts)), offsetof(rec, name), 0},
// Same shape for a pointer field, but the type is that of the data pointed at while the size is
// the pointer's own. okorfp becomes {23, 8, 0x0912, 24, KOIDF_SIZE}.
#define TTC_PIF_P(rec, name, kind, role, opts) \
  {TTC_ET_##kind, sizeof(void *), static_cast<uint16_t>(static_cast<int>(TTC_R_##role) | (opts)), offsetof(rec, name), pointer_room<rec>(offsetof(rec, name))},

// A record descriptor: pointers to it are pointers to its element
// descriptor. Pointers to records are aligned data (33).
#define TTC_PIR(type, rec, psz, flags)                                               \
  const pifdef pif_##rec[] = {TTC_FIELDS_##rec(TTC_PIF_F, TTC_PIF_P)};               \
  const pirdef pir_##rec = {{flags, type, TTC_T_PW, type, sizeof(rec)},              \
                            sizeof(pif_##rec) / sizeof(pifdef), pif_##rec, psz};     \
  static_assert(sizeof(rec) <= 0xFFFF && sizeof(pif_##rec) / sizeof(pifdef) <= 255, #rec);

// The arguments are type number, struct, packed size and flags. The packed size counts a pointer
// as 4 bytes whatever this host uses: amsdef has 4 + 4 + 4 + 4 = 16 although the struct takes 32.
// Flags 0x06 are PIE_RAW and PIE_RECORD, 0x16 adds PIE_SCALARS and 0x26 adds PIE_PAIRS. PIE_RAW is
// set even on records that hold pointers; holds_pointer takes those out later.
TTC_PIR(10, ti5def, 7, 0x06)
TTC_PIR(11, riddef, 14, 0x07)
TTC_PIR(34, oerdef, 46, 0x06)
TTC_PIR(35, fundef, 2, 0x06)
TTC_PIR(36, auadef, 8, 0x06)
TTC_PIR(37, rxh7def, 8, 0x06)
TTC_PIR(38, oa6def, 6, 0x06)
TTC_PIR(40, amsdef, 16, 0x06)
TTC_PIR(41, brndef, 20, 0x06)
TTC_PIR(42, brpdef, 24, 0x06)
TTC_PIR(43, brvdef, 24, 0x06)
TTC_PIR(44, camdef, 28, 0x06)
TTC_PIR(45, clsdef, 4, 0x16)
TTC_PIR(46, cuidef, 12, 0x06)
TTC_PIR(47, dfndef, 24, 0x06)
TTC_PIR(48, dqrdef, 8, 0x06)
TTC_PIR(49, dscdef, 52, 0x06)
TTC_PIR(50, exedef, 12, 0x16)
TTC_PIR(51, fchdef, 8, 0x16)
TTC_PIR(52, gbvdef, 36, 0x06)
TTC_PIR(53, gemdef, 20, 0x06)
TTC_PIR(54, givdef, 32, 0x06)
TTC_PIR(55, okgdef, 92, 0x06)
TTC_PIR(56, hmidef, 16, 0x06)
TTC_PIR(57, inodef, 12, 0x06)
TTC_PIR(59, lngdef, 24, 0x06)
TTC_PIR(60, ontdef, 4, 0x06)
TTC_PIR(61, opedef, 8, 0x06)
TTC_PIR(62, osqdef, 12, 0x06)
TTC_PIR(63, sfedef, 12, 0x16)
TTC_PIR(64, spfdef, 8, 0x06)
TTC_PIR(65, vsndef, 16, 0x06)
TTC_PIR(66, ud7def, 30, 0x06)
TTC_PIR(67, dsadef, 36, 0x06)
TTC_PIR(71, pindef, 16, 0x06)
TTC_PIR(72, pfndef, 24, 0x06)
TTC_PIR(73, pptdef, 32, 0x06)
TTC_PIR(75, stodef, 8, 0x06)
TTC_PIR(77, arcdef, 48, 0x06)
TTC_PIR(78, mrsdef, 16, 0x06)
TTC_PIR(79, mrtdef, 8, 0x06)
TTC_PIR(80, mrgdef, 4, 0x06)
TTC_PIR(81, mrrdef, 20, 0x06)
TTC_PIR(82, mrcdef, 4, 0x16)
TTC_PIR(83, verdef, 16, 0x06)
TTC_PIR(84, lon2df, 104, 0x06)
TTC_PIR(85, ino2df, 16, 0x06)
TTC_PIR(86, alldef, 136, 0x06)
TTC_PIR(87, udbdef, 4, 0x06)
TTC_PIR(89, ulbdef, 16, 0x06)
TTC_PIR(90, ulddef, 12, 0x06)
TTC_PIR(92, siddef, 28, 0x06)
TTC_PIR(93, oa7def, 16, 0x06)
TTC_PIR(98, al7def, 60, 0x06)
TTC_PIR(99, k2rpc, 68, 0x06)
TTC_PIR(103, xdp, 46, 0x06)
TTC_PIR(107, okodef, 28, 0x06)
TTC_PIR(117, kpdcwd, 24, 0x06)
TTC_PIR(120, oacdef, 27, 0x26)
TTC_PIR(124, udsdef, 51, 0x26)
TTC_PIR(125, al8def, 72, 0x06)
TTC_PIR(126, lobdef, 48, 0x06)
TTC_PIR(127, filedef, 30, 0x06)
TTC_PIR(128, dnydef, 25, 0x06)
TTC_PIR(129, oprdef, 12, 0x06)
TTC_PIR(130, plsdef, 20, 0x06)
TTC_PIR(131, xiddef, 52, 0x06)
TTC_PIR(132, txndef, 44, 0x06)
TTC_PIR(133, dcbdef, 16, 0x26)
TTC_PIR(134, kpdcca, 8, 0x06)
TTC_PIR(135, kpuwrn, 6, 0x06)
TTC_PIR(137, kokolh, 20, 0x26)
TTC_PIR(138, kpctoh, 26, 0x26)
TTC_PIR(139, foidef, 32, 0x06)
TTC_PIR(140, siddf2, 12, 0x06)
TTC_PIR(141, kokoch, 14, 0x26)
TTC_PIR(142, piidef, 16, 0x06)
TTC_PIR(143, pfidef, 16, 0x06)
TTC_PIR(144, ppudef, 48, 0x06)
TTC_PIR(145, ptedef, 16, 0x06)
TTC_PIR(148, rxhdef, 9, 0x06)
TTC_PIR(149, kokonp, 28, 0x26)
TTC_PIR(150, authdf, 28, 0x06)
TTC_PIR(151, kvaldf, 20, 0x26)
TTC_PIR(157, fgidef, 36, 0x06)
TTC_PIR(158, dsydef, 25, 0x26)
TTC_PIR(159, kpcds, 66, 0x26)
TTC_PIR(160, kpcdsh, 7, 0x26)
TTC_PIR(161, kpcdsl, 7, 0x26)
TTC_PIR(162, kpcdst, 27, 0x26)
TTC_PIR(163, kpcdsv, 16, 0x26)
TTC_PIR(164, kpcdsp, 13, 0x26)
TTC_PIR(165, kpcdsf, 13, 0x26)
TTC_PIR(166, kpcdsk, 5, 0x26)
TTC_PIR(167, kpcdsy, 22, 0x26)
TTC_PIR(168, kpcdsq, 35, 0x26)
TTC_PIR(169, kpcdsc, 33, 0x26)
TTC_PIR(170, kpcdsa, 59, 0x26)
TTC_PIR(171, otcdef, 72, 0x06)
TTC_PIR(173, kpcdsty, 33, 0x26)
TTC_PIR(174, aqedef, 110, 0x06)
TTC_PIR(175, kpdkv, 14, 0x26)
TTC_PIR(176, aqddef, 90, 0x06)
TTC_PIR(177, aqmdef, 44, 0x26)

// The plain element types: {flags, type, pointer type, base type, host size}.
// Pointers (32, 33) and the type descriptor array (39) take host sizes.
constexpr piedef pie(uint8_t flg, uint8_t ty, uint8_t pnt, uint8_t knt, uint16_t siz) {
  // The arguments follow the member order of piedef. The second one has to equal the index at
  // which ttcpie lists the entry.
  return piedef{flg, ty, pnt, knt, siz};
}
// None of these entries may carry flag 0x04: ttcpir would then treat a bare piedef as the start of
// a pirdef and hand out memory behind it. The base type ties variants together, as types 3 to 7
// with base 2 show. Flags 0x0b and 0x4b include PIE_RAW, 0x09 does not.
const piedef piechr = pie(0x0b, 1, 32, 1, 1), pienum = pie(0x0b, 2, 32, 2, 1),
             pieint = pie(0x09, 3, 32, 2, 1), pieflt = pie(0x09, 4, 32, 2, 1),
             piestr = pie(0x09, 5, 32, 1, 1), pievnu = pie(0x09, 6, 32, 2, 1),
             piepdn = pie(0x09, 7, 32, 2, 1), pielng = pie(0x03, 8, 32, 8, 1),
             pievcs = pie(0x09, 9, 32, 1, 1), piedat = pie(0x03, 12, 32, 12, 7),
             pieidt = pie(0x00, 13, 32, 12, 7), pieiju = pie(0x00, 14, 32, 2, 22),
             pievbi = pie(0x09, 15, 32, 23, 1), piedif = pie(0x00, 16, 32, 0, 1),
             piedof = pie(0x00, 17, 32, 0, 1), piedtz = pie(0x00, 18, 32, 0, 1),
             piedyn = pie(0x00, 19, 32, 0, 1), piedpc = pie(0x00, 20, 32, 0, 1),
             piesfp = pie(0x00, 21, 33, 2, 4), piedfp = pie(0x00, 22, 33, 2, 8),
             piebin = pie(0x0b, 23, 32, 23, 1), pielbi = pie(0x0b, 24, 32, 24, 1),
             pieub2 = pie(0x0b, 25, 33, 2, 2), pieub4 = pie(0x02, 26, 33, 2, 4),
             pieb1 = pie(0x02, 27, 32, 2, 1), pieb2 = pie(0x02, 28, 33, 2, 2),
             pieb4 = pie(0x0b, 29, 33, 2, 4), pieword = pie(0x02, 30, 33, 2, 4),
             pieuword = pie(0x02, 31, 33, 2, 4), piepb = pie(0x02, 32, 33, 0, sizeof(void *)),
             piepw = pie(0x02, 33, 33, 0, sizeof(void *)),
             pieoac = pie(0x01, 39, 33, 0, sizeof(oacdef)), pieuin = pie(0x09, 68, 32, 2, 1),
             pieird = pie(0x00, 69, 32, 11, 10), piearr = pie(0x0b, 70, 32, 70, 1),
             pievar = pie(0x0b, 76, 32, 76, 1), piesls = pie(0x09, 91, 32, 91, 1),
             pielvc = pie(0x09, 94, 32, 8, 1), pielvb = pie(0x09, 95, 32, 24, 1),
             pieafc = pie(0x0b, 96, 32, 96, 1), pieavc = pie(0x09, 97, 32, 96, 1),
             pieavcs = pie(0x09, 100, 32, 96, 1), pieavbi = pie(0x09, 101, 32, 96, 1),
             piecur = pie(0x03, 102, 33, 102, 4), pierdd = pie(0x01, 104, 33, 11, 1),
             pielab = pie(0x0a, 105, 32, 105, 4), pieosl = pie(0x0b, 106, 32, 106, 1),
             pienty = pie(0x09, 108, 33, 109, 1), pieinty = pie(0x4b, 109, 33, 109, sizeof(kpcoc)),
             pieref = pie(0x09, 110, 32, 111, 1), pieiref = pie(0x4b, 111, 32, 111, 1),
             pieclob = pie(0x4b, 112, 32, 112, 86), pieblob = pie(0x4b, 113, 32, 113, 86),
             piebfil = pie(0x4b, 114, 32, 114, 530), piecfil = pie(0x4b, 115, 32, 115, 530),
             pierset = pie(0x01, 116, 32, 102, 1), piesvt = pie(0x09, 118, 32, 119, 1),
             pieisvt = pie(0x0a, 119, 32, 119, 1), pieadt = pie(0x0a, 121, 32, 121, 1),
             pientb = pie(0x0a, 122, 32, 122, 1), pienar = pie(0x0a, 123, 32, 123, 1),
             pieobj = pie(0x0a, 136, 32, 123, 1), pieclv = pie(0x0b, 146, 32, 146, 1),
             pieblv = pie(0x0b, 147, 32, 147, 1), piedtr = pie(0x09, 152, 32, 2, 1),
             piedun = pie(0x09, 153, 32, 2, 1), piedop = pie(0x09, 154, 32, 2, 1),
             pievst = pie(0x09, 155, 32, 1, 1), pieodt = pie(0x01, 156, 32, 12, 8),
             piedol = pie(0x09, 172, 32, 2, 1);

// Takes the address of the first member, which is also the address of the whole pirdef; ttcpir
// turns it back.
#define R(rec) &pir_##rec.pirpie

}  // namespace

// The position is the element type, and the number at a row's end is the index of its first entry,
// so a missing or extra entry would shift all types after it. The entries are address constants,
// set before any run-time initialization, which lets raw_table read them while the library loads.
extern "C" const piedef *const ttcpie[TTCNPI] = {
    nullptr,      &piechr,      &pienum,      &pieint,      &pieflt,       // 0
    &piestr,      &pievnu,      &piepdn,      &pielng,      &pievcs,       // 5
    R(ti5def),    R(riddef),    &piedat,      &pieidt,      &pieiju,       // 10
    &pievbi,      &piedif,      &piedof,      &piedtz,      &piedyn,       // 15
    &piedpc,      &piesfp,      &piedfp,      &piebin,      &pielbi,       // 20
    &pieub2,      &pieub4,      &pieb1,       &pieb2,       &pieb4,        // 25
    &pieword,     &pieuword,    &piepb,       &piepw,       R(oerdef),     // 30
    R(fundef),    R(auadef),    R(rxh7def),   R(oa6def),    &pieoac,       // 35
    R(amsdef),    R(brndef),    R(brpdef),    R(brvdef),    R(camdef),     // 40
    R(clsdef),    R(cuidef),    R(dfndef),    R(dqrdef),    R(dscdef),     // 45
    R(exedef),    R(fchdef),    R(gbvdef),    R(gemdef),    R(givdef),     // 50
    R(okgdef),    R(hmidef),    R(inodef),    nullptr,      R(lngdef),     // 55
    R(ontdef),    R(opedef),    R(osqdef),    R(sfedef),    R(spfdef),     // 60
    R(vsndef),    R(ud7def),    R(dsadef),    &pieuin,      &pieird,       // 65
    &piearr,      R(pindef),    R(pfndef),    R(pptdef),    nullptr,       // 70
    R(stodef),    &pievar,      R(arcdef),    R(mrsdef),    R(mrtdef),     // 75
    R(mrgdef),    R(mrrdef),    R(mrcdef),    R(verdef),    R(lon2df),     // 80
    R(ino2df),    R(alldef),    R(udbdef),    nullptr,      R(ulbdef),     // 85
    R(ulddef),    &piesls,      R(siddef),    R(oa7def),    &pielvc,       // 90
    &pielvb,      &pieafc,      &pieavc,      R(al7def),    R(k2rpc),      // 95
    &pieavcs,     &pieavbi,     &piecur,      R(xdp),       &pierdd,       // 100
    &pielab,      &pieosl,      R(okodef),    &pienty,      &pieinty,      // 105
    &pieref,      &pieiref,     &pieclob,     &pieblob,     &piebfil,      // 110
    &piecfil,     &pierset,     R(kpdcwd),    &piesvt,      &pieisvt,      // 115
    R(oacdef),    &pieadt,      &pientb,      &pienar,      R(udsdef),     // 120
    R(al8def),    R(lobdef),    R(filedef),   R(dnydef),    R(oprdef),     // 125
    R(plsdef),    R(xiddef),    R(txndef),    R(dcbdef),    R(kpdcca),     // 130
    R(kpuwrn),    &pieobj,      R(kokolh),    R(kpctoh),    R(foidef),     // 135
    R(siddf2),    R(kokoch),    R(piidef),    R(pfidef),    R(ppudef),     // 140
    R(ptedef),    &pieclv,      &pieblv,      R(rxhdef),    R(kokonp),     // 145
    R(authdf),    R(kvaldf),    &piedtr,      &piedun,      &piedop,       // 150
    &pievst,      &pieodt,      R(fgidef),    R(dsydef),    R(kpcds),      // 155
    R(kpcdsh),    R(kpcdsl),    R(kpcdst),    R(kpcdsv),    R(kpcdsp),     // 160
    R(kpcdsf),    R(kpcdsk),    R(kpcdsy),    R(kpcdsq),    R(kpcdsc),     // 165
    R(kpcdsa),    R(otcdef),    &piedol,      R(kpcdsty),   R(aqedef),     // 170
    R(kpdkv),     R(aqddef),    R(aqmdef),                                 // 175
};

// The result points at a constant descriptor that lives as long as the library, so nobody frees
// it. Type 35 gives the descriptor of fundef, type 2 gives null because a number is no record.
extern "C" const pirdef *ttcpir(uint32_t type) {
  // The range test must come first, since it guards the table access; a negative number passed by
  // a caller arrives as a large unsigned one and is refused too.
  if (type >= TTCNPI || ttcpie[type] == nullptr) return nullptr;
  // Only the record descriptors carry flag 0x04; their element descriptor is
  // their first member.
  if ((ttcpie[type]->pieflg & PIE_RECORD) == 0) return nullptr;
  // Valid because pirpie is the first member of pirdef and a table entry with flag 0x04 was made
  // by R from a pirdef.
  return reinterpret_cast<const pirdef *>(ttcpie[type]);
}

namespace {

// 1 when a value of the type holds a pointer on this host.
bool holds_pointer(uint32_t type, int depth) {
  // These three are plain entries, for which ttcpir gives null, so they have to be named here. The
  // elements of type 39 are oacdef records, which hold the pointer oactoid.
  if (type == TTC_T_PB || type == TTC_T_PW || type == TTC_T_OAC) return true;
  const pirdef *pir = ttcpir(type);
  // A plain type ends the search. The depth limit bounds the recursion; the lists stay far below
  // it, the status reaching depth 3 through riddef and ti5def.
  if (pir == nullptr || depth > 8) return false;
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef &f = pir->pirpif[i];
    // Tested before the recursion, so data behind a pointer is not followed. The describe records
    // refer to each other in a circle, and this is what keeps the search out of it.
    if ((f.pifflg & PIF_ROLE_POINTER) != 0) return true;
    // A field held by value is searched in its turn: kpdcwd has no pointer field itself, but its
    // dcbdef has two.
    if (holds_pointer(f.pifdty, depth + 1)) return true;
  }
  return false;
}

std::array<uint8_t, TTCNPI> raw_table() {
  // Starts with zeros, so a type whose table entry is null keeps 0 and counts as neither raw nor
  // record.
  std::array<uint8_t, TTCNPI> t{};
  for (uint32_t ty = 0; ty < TTCNPI; ++ty) {
    const piedef *d = ttcpie[ty];
    // The flag alone is not enough: amsdef has PIE_RAW but holds pointers, so its byte is only
    // TTC_RAW_RECORD (2), while fundef gets both bits (3).
    if (d != nullptr && (d->pieflg & PIE_RAW) != 0 && !holds_pointer(ty, 0)) t[ty] |= TTC_RAW_OK;
    if (ttcpir(ty) != nullptr) t[ty] |= TTC_RAW_RECORD;
  }
  return t;
}

}  // namespace

// Made when the library is loaded, from the constant descriptors: every
// value a call moves asks it, which a guarded local would make pay for its
// guard each time.
extern const std::array<uint8_t, TTCNPI> ttc_raw_types = raw_table();

// Looks up the prepared byte instead of searching the field lists again. An unknown type answers
// 0, which leads the caller to the type's own routine.
extern "C" int ttcrawok(uint32_t type) {
  return type < TTCNPI && (ttc_raw_types[type] & TTC_RAW_OK) != 0 ? 1 : 0;
}
