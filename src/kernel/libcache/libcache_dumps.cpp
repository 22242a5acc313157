// Dumps of the library cache as text through the trace output: one
// handle with its name, flags, lists, object, tables and data blocks, and
// the whole cache (namespace statistics, hash table occupancy, every
// handle); and the per-process dump-once set that keeps a dump of many
// locks from dumping one handle again and again.
//
// A dump raises nothing. A handle's lock and pin lists are walked only
// while this process holds the handle's latch, so that a dump taken
// without it never follows links another process may be changing.
#include "kernel/libcache/libcache_internal.h"

namespace {

// Names of object types, statuses and data-block change marks.
constexpr const char* kTypes[] = {"CRSR", "INDX", "TABL", "CLST", "VIEW", "SYNM", "SQNC", "PRCD", "FNCT", "PCKG",
                                  "NEXS", "PKBD", "TRGR", "TYPE", "TYBD", "OBJE", "USER", "LINK", "PIPE"};
constexpr const char* kStatuses[] = {"0", "VALD", "AERR", "CERR", "UNAU", "INVL", "KPTS"};
constexpr const char* kChanges[] = {"NONE  ", "INSERT", "UPDATE", "DELETE"};

// N is taken from the array itself, so the bound follows when a name is added. Status 5 gives
// "INVL", while 7, one past the last of the seven statuses, gives "?" instead of reading beyond
// the table.
template <size_t N>
const char* named(const char* const (&names)[N], int32_t v) {
  return v >= 0 && static_cast<size_t>(v) < N ? names[v] : "?";
}
// Modes 0 to 4 index kglmod; a damaged mode prints as '?' rather than reading outside it.
char mode_letter(int32_t m) { return m >= 0 && m <= 4 ? kglmod[m] : '?'; }
// An absent flag yields an empty string, so one format with a fixed row of %s can print any
// combination of flags.
const char* flag(uint32_t flags, uint32_t bit, const char* text) { return (flags & bit) != 0 ? text : ""; }
// The cast fits the %lx formats. Where unsigned long is narrower than a pointer, only the low part
// of the address is printed.
unsigned long addr(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// The print state of one handle dump: the indent width and the result
// of the last output call.
struct out {
  kgsmp* ctx;
  // Number of blanks DMP puts before a line; kgldmp raises it by 2 for what belongs to the handle.
  int ind;
  // Overwritten by each DMP and DMPRAW, so kgldmp can return the result of its final output call.
  int last;
};
// Starts a line: "%*s" with an empty string pads to o.ind blanks. fmt must be a string literal
// because it is joined to that prefix, and DMP(o, "") prints the indentation alone for DMPRAW to
// continue.
#define DMP(o, fmt, ...) ((o).last = kgltrc((o).ctx, "%*s" fmt, (o).ind, "" __VA_OPT__(, ) __VA_ARGS__))
#define DMPRAW(o, fmt, ...) ((o).last = kgltrc((o).ctx, fmt __VA_OPT__(, ) __VA_ARGS__))

// A 7-byte date as month-day-centuryyear hour:minute:second, or NULL for
// the null timestamp (month 0).
void print_time(out& o, const char* label, const uint8_t* t) {
  if (t[2] == 0) {
    DMPRAW(o, " %s=NULL", label);
    return;
  }
  // Century and year are stored plus 100, and hour, minute and second plus 1; month and day are
  // stored as they are. The bytes 120, 124, 3, 15, 14, 31, 1 print as 03-15-2024 13:30:00.
  DMPRAW(o, " %s=%02d-%02d-%02d%02d %02d:%02d:%02d", label, t[2], t[3], t[0] - 100, t[1] - 100, t[4] - 1, t[5] - 1,
         t[6] - 1);
}

// The object name: the stored bytes, then every piece.
void print_object_name(out& o, kglna* na) {
  // The precision bounds the read, so the stored bytes need no terminating zero.
  DMPRAW(o, "%.*s", static_cast<int>(na->kglnaobl), reinterpret_cast<const char*>(kglnatxt(na)));
  for (const kglnp* p = na->kglnannp; p != nullptr; p = p->kglnpnxt) {
    DMPRAW(o, "%.*s", static_cast<int>(p->kglnplen), reinterpret_cast<const char*>(p->kglnpbuf));
  }
}

// A cursor's text as raw bytes: without its last byte, at most 512.
void print_cursor_text(out& o, kglna* na) {
  const uint32_t total = kglnao(o.ctx, na, nullptr, 0);
  // The test for 0 keeps total - 1 from wrapping round to a huge unsigned value. A total of 1
  // gives 0 bytes, 101 gives 100, and 600 is cut to 512.
  size_t left = total == 0 ? 0 : total - 1 < 512 ? total - 1 : 512;
  // The text goes to the output slot with an explicit length instead of through a trace format.
  // With no function in the slot the text is left out.
  const kgsfoutfn write = kgsfslot(o.ctx, KGSF_OUT)->kgsfvout;
  if (write == nullptr) return;
  // The bytes stored in the name itself come first and the chained pieces use up what remains:
  // with 512 allowed and 200 stored here, the pieces may supply 312 more.
  const size_t first = left < na->kglnaobl ? left : na->kglnaobl;
  if (first != 0) write(o.ctx, kglnatxt(na), first);
  left -= first;
  for (const kglnp* p = na->kglnannp; p != nullptr && left != 0; p = p->kglnpnxt) {
    const size_t n = left < p->kglnplen ? left : p->kglnplen;
    write(o.ctx, p->kglnpbuf, n);
    left -= n;
  }
}

void print_name(out& o, const kglhd* hd) {
  kglna* na = hd->kglhdnam;
  // Owner, link and a fourth part lie directly behind the object name without separators, so each
  // start is the previous start plus the previous length. With lengths 3, 5 and 0 for name, owner
  // and link, they start at offsets 3, 8 and 8.
  const uint8_t* own = kglnatxt(na) + na->kglnaobl;
  const uint8_t* lnk = own + na->kglnaowl;
  const uint8_t* fourth = lnk + na->kglnadll;
  DMP(o, "name=%.*s%s", static_cast<int>(na->kglnaowl), reinterpret_cast<const char*>(own),
      na->kglnaowl != 0 ? "." : "");
  // Namespace 0 holds cursors, whose name is their text and may be long, so it takes the raw,
  // capped path. Other namespaces print as owner.name@link, where the dot and the @ appear only
  // when their part has a length.
  if (hd->kglhdnsp != 0) {
    print_object_name(o, na);
    DMPRAW(o, "%s%.*s %.*s\n", na->kglnadll != 0 ? "@" : "", static_cast<int>(na->kglnadll),
           reinterpret_cast<const char*>(lnk), static_cast<int>(na->kglnao1l), reinterpret_cast<const char*>(fourth));
  } else {
    print_cursor_text(o, na);
  }
  DMP(o, "hash=%lx", static_cast<unsigned long>(na->kglnahsh));
  if ((na->kglnaflg & KGLNA_TIM) != 0) print_time(o, "timestamp", na->kglnatim);
  if ((na->kglnaflg & KGLNA_PTM) != 0) print_time(o, "previous", na->kglnaptm);
  DMPRAW(o, "\n");
}

void print_flags(out& o, const kglhd* hd) {
  const uint32_t f = hd->kglhdflg;
  const kglna* na = hd->kglhdnam;
  // TIM and PTM come from the name's flags, not the handle's; a handle without a name counts as
  // having neither.
  const uint8_t nf = na != nullptr ? na->kglnaflg : 0;
  // Only the first match is printed here, and likewise for the size below. If several of these
  // bits are set, the hexadecimal value at the end of the line still shows them all.
  const char* where = (f & KGLHD_RON) != 0 ? "RON/" : (f & KGLHD_REM) != 0 ? "REM/" : (f & KGLHD_SEC) != 0 ? "SEC/" : "";
  const char* size = (f & KGLHD_SML) != 0 ? "SML/" : (f & KGLHD_MED) != 0 ? "MED/" : (f & KGLHD_LRG) != 0 ? "LRG/" : "";
  const int32_t ns = hd->kglhdnsp;
  DMP(o, "namespace=%s flags=%s%s%s%s%s%s%s%s%s%s%s%s%s%s[%08x]\n", kglnspnm(ns), where, flag(f, KGLHD_PKP, "PKP/"),
      flag(f, KGLHD_FIX, "FIX/"), flag(f, KGLHD_CGA, "CGA/"), flag(nf, KGLNA_TIM, "TIM/"), flag(nf, KGLNA_PTM, "PTM/"),
      flag(f, KGLHD_OBS, "OBS/"), flag(f, KGLHD_KEP, "KEP/"), flag(f, KGLHD_FUL, "FUL/"), flag(f, KGLHD_FUP, "FUP/"),
      flag(f, KGLHD_PN0, "PN0/"), size, flag(f, KGLHD_USE, "USE/"), flag(f, KGLHD_FRE, "FRE"), f);
}

// Prints the head's own address and then its next and previous links. The lists are circular, so
// an empty one shows its own address in both places.
void print_list(out& o, const char* name, const kgglk* head, bool newline) {
  DMPRAW(o, "%s=%lx[%lx,%lx]%s", name, addr(head), addr(head->kgglknxt), addr(head->kgglkprv), newline ? "\n" : "");
}

void print_instance_locks(out& o, const kglhd* hd) {
  const kglna* na = hd->kglhdnam;
  // Both identifiers below are read from the name, so a handle without one has nothing to print
  // here.
  if ((hd->kglhdflg & KGLHD_RON) != 0 || o.ctx->kgsmsp->kgsfmi == 0 || na == nullptr) return;
  const unsigned long id0 = na->kglnaili[0];
  const unsigned long id1 = na->kglnaili[1];
  DMP(o, "LOCK INSTANCE LOCK: id=%.2s%08lx%08lx\n", na->kglnalit, id0, id1);
  const kglpi& pi = hd->kglhdpil;
  // The pin lock shares both identifier words with the lock above; only the two-character type in
  // front is taken from a different field.
  DMP(o, "PIN INSTANCE LOCK: id=%.2s%08lx%08lx", na->kglnapit, id0, id1);
  if (pi.kglpimod != 0) DMPRAW(o, " mode=%c", mode_letter(pi.kglpimod));
  if (pi.kglpireq != 0) DMPRAW(o, " request=%c", mode_letter(pi.kglpireq));
  DMPRAW(o, " release=%c flags=%s[%02x]\n", pi.kglpirls != 0 ? 'T' : 'F', flag(pi.kglpiflg, 0x1, "PRC"),
         static_cast<unsigned>(pi.kglpiflg));
  const kglii& ii = hd->kglhdiil;
  // The invalidation lock has an identifier of its own, and both words being zero means there is
  // none to show.
  if (ii.kgliilid[0] != 0 || ii.kgliilid[1] != 0) {
    DMP(o, "INVALIDATION INSTANCE LOCK: id=IV%08lx%08lx", static_cast<unsigned long>(ii.kgliilid[0]),
        static_cast<unsigned long>(ii.kgliilid[1]));
    if (ii.kgliimod != 0) DMPRAW(o, " mode=%c", mode_letter(ii.kgliimod));
    DMPRAW(o, "\n");
  }
}

// Reference flag texts: the four common ones; read-only dependencies add
// "/ROD".
void print_lists(out& o, kglhd* hd) {
  // Walks the live lists, so the caller must hold the handle's latch; kgldmp checks this before
  // the call. Each list is skipped with its headings when empty.
  if (!kglempty(&hd->kglhdref)) {
    DMP(o, "REFERENCES:\n");
    DMP(o, "reference flags\n");
    DMP(o, "--------- -------------------\n");
    // The links are embedded in the records they join, so kglrfof turns a link back into its
    // reference, as kgllkof and kglpnof do for locks and pins. The walk ends on coming back to the
    // head.
    for (kgglk* l = hd->kglhdref.kgglknxt; l != &hd->kglhdref; l = l->kgglknxt) {
      const kglrf* rf = kglrfof(l);
      const uint8_t f = rf->kglrfflg;
      // DEP wins when both DEP and CHL are set. Bits without a text here show only in the
      // hexadecimal value.
      DMP(o, "%9lx %s%s%s%s[%02x]\n", addr(rf), (f & KGLRF_DEP) != 0 ? "DEP" : (f & KGLRF_CHL) != 0 ? "CHL" : "",
          flag(f, KGLRF_INV, "/INV"), flag(f, KGLRF_DRT, "/DRT"), flag(f, KGLRF_ITM, "/ITM"), static_cast<unsigned>(f));
    }
  }
  if (!kglempty(&hd->kglhdlow)) {
    DMP(o, "LOCK OWNERS:\n");
    DMP(o, "    lock     user  session count mode flags\n");
    DMP(o, "-------- -------- -------- ----- ---- ------------------------\n");
    for (kgglk* l = hd->kglhdlow.kgglknxt; l != &hd->kglhdlow; l = l->kgglknxt) {
      const kgllk* lk = kgllkof(l);
      const uint8_t f = lk->kgllkflg;
      DMP(o, "%8lx %8lx %8lx %5u %c   %s%s%s%s%s[%02x]\n", addr(lk), addr(lk->kgllkuse), addr(lk->kgllkses),
          static_cast<unsigned>(lk->kgllkcnt), mode_letter(lk->kgllkmod), flag(f, 0x1, "BRO/"), flag(f, 0x2, "CBB/"),
          flag(f, 0x4, "PNC/"), flag(f, 0x8, "PNS/"), flag(f, 0x10, "CGA"), static_cast<unsigned>(f));
    }
  }
  if (!kglempty(&hd->kglhdlwt)) {
    DMP(o, "LOCK WAITERS:\n");
    DMP(o, "    lock     user  session count mode\n");
    DMP(o, "-------- -------- -------- ----- ----\n");
    for (kgglk* l = hd->kglhdlwt.kgglknxt; l != &hd->kglhdlwt; l = l->kgglknxt) {
      const kgllk* lk = kgllkof(l);
      // A waiter prints the mode it asks for, kgllkreq, where an owner above prints the mode it
      // holds, kgllkmod.
      DMP(o, "%8lx %8lx %8lx %5u %c\n", addr(lk), addr(lk->kgllkuse), addr(lk->kgllkses),
          static_cast<unsigned>(lk->kgllkcnt), mode_letter(lk->kgllkreq));
    }
  }
  // Pin owners and waiters share the same columns, so one loop serves both; waiting only selects
  // whether the requested or the held mode is printed.
  struct pin_list {
    const char* title;
    kgglk* head;
    bool waiting;
  } pins[] = {{"PIN OWNERS:\n", &hd->kglhdpow, false}, {"PIN WAITERS:\n", &hd->kglhdpwt, true}};
  for (const pin_list& pl : pins) {
    if (kglempty(pl.head)) continue;
    DMP(o, "%s", pl.title);
    DMP(o, "     pin     user  session     lock count mode mask\n");
    DMP(o, "-------- -------- -------- -------- ----- ---- ----\n");
    for (kgglk* l = pl.head->kgglknxt; l != pl.head; l = l->kgglknxt) {
      const kglpn* pn = kglpnof(l);
      DMP(o, "%8lx %8lx %8lx %8lx %5u %c    %04x\n", addr(pn), addr(pn->kglpnuse), addr(pn->kglpnses),
          addr(pn->kglpnlck), static_cast<unsigned>(pn->kglpncnt), mode_letter(pl.waiting ? pn->kglpnreq : pn->kglpnmod),
          static_cast<unsigned>(pn->kglpndmk));
    }
  }
}

void print_object(out& o, const kglob* ob) {
  DMP(o, "LIBRARY OBJECT: object=%lx\n", addr(ob));
  const uint16_t f = ob->kglobflg;
  // With neither flag set, only the object's address is printed.
  if ((f & (KGLOB_EXS | KGLOB_NEX)) == 0) return;
  if ((f & KGLOB_EXS) != 0) {
    DMP(o, "type=%s ", named(kTypes, ob->kglobtyp));
  } else {
    // An object without EXS has no type to show, but the flags line still needs its indentation,
    // because DMPRAW below adds none.
    DMP(o, "");
  }
  const uint16_t pf = ob->kglobpfl;
  // At most one change is named, in the order CRT, ALT, DRP, UPD.
  const char* change = (f & KGLOB_CRT) != 0   ? "/CRT"
                       : (f & KGLOB_ALT) != 0 ? "/ALT"
                       : (f & KGLOB_DRP) != 0 ? "/DRP"
                       : (f & KGLOB_UPD) != 0 ? "/UPD"
                                              : "";
  // /BCM is printed among the texts after flags= although its bit comes from kglobpfl, so look for
  // it in the hexadecimal value after pflags=, not in the first one.
  DMPRAW(o, "flags=%s%s%s%s%s%s%s%s%s[%04x] pflags=%s%s%s%s%s%s [%02x] status=%s load=%c\n",
         (f & KGLOB_EXS) != 0 ? "EXS" : (f & KGLOB_NEX) != 0 ? "NEX" : "", flag(f, KGLOB_LOC, "/LOC"),
         flag(pf, 0x100, "/BCM"), flag(f, KGLOB_BOW, "/BOW"), flag(f, KGLOB_REA, "/REA"), flag(f, KGLOB_NOA, "/NOA"),
         flag(f, KGLOB_NRC, "/NRC"), change, flag(f, KGLOB_PRG, "/PRG"), static_cast<unsigned>(f), flag(pf, 0x1, "NST"),
         flag(pf, 0x4, "/SIM"), flag(pf, 0x8, "/SWR"), flag(pf, 0x2, "/DBG"), flag(pf, 0x80, "/PRP"),
         flag(pf, 0x10, "/REU"), static_cast<unsigned>(pf), named(kStatuses, ob->kglobsta), mode_letter(ob->kglobmod));
}

// Entry n of a table with the block of 16 it sits in.
struct table_entry {
  void* block;
  void* entry;
};
// Two-level lookup: entry 37 is slot 5 of block 2. A missing block array or block gives a null
// entry, which the callers skip. n is not checked here, so callers must keep it below kgltbcnt.
table_entry entry_at(const kgltb* tb, uint32_t n) {
  void* block = tb->kgltbtab != nullptr ? tb->kgltbtab[n / KGLTB_BLOCK] : nullptr;
  return {block, block != nullptr ? static_cast<void**>(block)[n % KGLTB_BLOCK] : nullptr};
}

void print_children(out& o, const kglta* ta) {
  const kgltb* tb = &ta->kgltactb;
  // Tests the size, not the count, so a table that has room but no children still prints its
  // headings.
  if (tb->kgltbsiz == 0) return;
  DMP(o, "CHILDREN: size=%u\n", static_cast<unsigned>(tb->kgltbsiz));
  DMP(o, "child#    table reference   handle\n");
  DMP(o, "------ -------- --------- --------\n");
  for (uint32_t n = 0; n < tb->kgltbcnt; n++) {
    const table_entry e = entry_at(tb, n);
    const kglrf* rf = static_cast<const kglrf*>(e.entry);
    // Empty slots and references without a handle are passed over. The child number is the
    // position in the table, so the numbers printed may have gaps.
    if (rf == nullptr || rf->kglrfhdl == nullptr) continue;
    DMP(o, "%6u %8lx %9lx %8lx\n", n, addr(e.block), addr(rf), addr(rf->kglrfhdl));
  }
}

// The bytes of an entry: whole words, then the rest byte by byte.
void print_words(out& o, const void* entry, uint32_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(entry);
  uint32_t i = 0;
  // An entry of 10 bytes prints as two words and then two single bytes. memcpy avoids relying on
  // the entry's alignment, and each word appears in the machine's byte order: on a little-endian
  // machine the bytes 01 02 03 04 print as 04030201.
  for (; i + 4 <= size; i += 4) {
    uint32_t w;
    memcpy(&w, b + i, sizeof w);
    DMPRAW(o, "%08lx ", static_cast<unsigned long>(w));
  }
  for (; i < size; i++) DMPRAW(o, "%02x", static_cast<unsigned>(b[i]));
}

void print_tables(out& o, const kglta* ta, int32_t detail) {
  // At detail 1 each table that is not empty prints only its summary line; the rows need detail 2.
  const bool rows = detail >= 2;
  if (const kgltb* tb = &ta->kgltadtb; tb->kgltbcnt != 0) {
    DMP(o, "DEPENDENCIES: count=%u size=%u\n", static_cast<unsigned>(tb->kgltbcnt), static_cast<unsigned>(tb->kgltbsiz));
    if (rows) {
      DMP(o, "dependency#    table reference   handle position flags\n");
      DMP(o, "----------- -------- --------- -------- -------- -------------------\n");
      for (uint32_t n = 0; n < tb->kgltbcnt; n++) {
        const table_entry e = entry_at(tb, n);
        const kgldp* dp = static_cast<const kgldp*>(e.entry);
        if (dp == nullptr) continue;
        // A dependency embeds its reference, so the flags and the handle are read through
        // kgldpref; read-only dependencies below are plain references.
        const uint8_t f = dp->kgldpref.kglrfflg;
        DMP(o, "%11u %8lx %9lx %8lx %8u %s%s%s%s[%02x]\n", n, addr(e.block), addr(dp), addr(dp->kgldpref.kglrfhdl),
            static_cast<unsigned>(dp->kgldppos), (f & KGLRF_DEP) != 0 ? "DEP" : (f & KGLRF_CHL) != 0 ? "CHL" : "",
            flag(f, KGLRF_INV, "/INV"), flag(f, KGLRF_DRT, "/DRT"), flag(f, KGLRF_ITM, "/ITM"), static_cast<unsigned>(f));
      }
    }
  }
  if (const kgltb* tb = &ta->kgltartb; tb->kgltbcnt != 0) {
    DMP(o, "READ ONLY DEPENDENCIES: count=%u size=%u\n", static_cast<unsigned>(tb->kgltbcnt),
        static_cast<unsigned>(tb->kgltbsiz));
    if (rows) {
      DMP(o, "dependency#    table reference   handle flags\n");
      DMP(o, "----------- -------- --------- -------- -------------------\n");
      for (uint32_t n = 0; n < tb->kgltbcnt; n++) {
        const table_entry e = entry_at(tb, n);
        const kglrf* rf = static_cast<const kglrf*>(e.entry);
        if (rf == nullptr) continue;
        const uint8_t f = rf->kglrfflg;
        DMP(o, "%11u %8lx %9lx %8lx %s%s%s%s%s[%02x]\n", n, addr(e.block), addr(rf), addr(rf->kglrfhdl),
            (f & KGLRF_DEP) != 0 ? "DEP" : (f & KGLRF_CHL) != 0 ? "CHL" : "", flag(f, KGLRF_INV, "/INV"),
            flag(f, KGLRF_DRT, "/DRT"), flag(f, KGLRF_ITM, "/ITM"), flag(f, KGLRF_ROD, "/ROD"), static_cast<unsigned>(f));
      }
    }
  }
  if (const kgltb* tb = &ta->kgltaatb; tb->kgltbcnt != 0) {
    DMP(o, "AUTHORIZATIONS: count=%u size=%u minimum entrysize=%u\n", static_cast<unsigned>(tb->kgltbcnt),
        static_cast<unsigned>(tb->kgltbsiz), static_cast<unsigned>(tb->kgltbesz));
    // rows stands in the loop condition because there are no column headings to guard. An entry
    // size of 0 would leave nothing to print for an entry.
    for (uint32_t n = 0; rows && tb->kgltbesz != 0 && n < tb->kgltbcnt; n++) {
      const table_entry e = entry_at(tb, n);
      if (e.entry == nullptr) continue;
      DMP(o, "");
      print_words(o, e.entry, tb->kgltbesz);
      DMPRAW(o, "\n");
    }
  }
  if (const kgltb* tb = &ta->kgltaxtb; tb->kgltbcnt != 0) {
    DMP(o, "ACCESSES: count=%u size=%u\n", static_cast<unsigned>(tb->kgltbcnt), static_cast<unsigned>(tb->kgltbsiz));
    if (rows) {
      DMP(o, "dependency# types\n");
      DMP(o, "----------- -----\n");
      for (uint32_t n = 0; n < tb->kgltbcnt; n++) {
        const kglxs* xs = static_cast<const kglxs*>(entry_at(tb, n).entry);
        if (xs == nullptr) continue;
        // Tests the 19 bits 0 to 18 and prints one line for each set bit, repeating the dependency
        // number. Bit 10 is byte 1, mask 4, and prints as 000a.
        for (unsigned b = 0; b <= 18; b++) {
          if ((xs->kglxstyp.kglaxbit[b / 8] & (1u << (b % 8))) != 0) {
            DMP(o, "%11u %04x\n", static_cast<unsigned>(xs->kglxsdep), b);
          }
        }
      }
    }
  }
  if (const kgltb* tb = &ta->kgltattb; tb->kgltbcnt != 0) {
    DMP(o, "TRANSLATIONS: count=%u size=%u\n", static_cast<unsigned>(tb->kgltbcnt), static_cast<unsigned>(tb->kgltbsiz));
    if (rows) {
      DMP(o, "original    final\n");
      DMP(o, "-------- --------\n");
      for (uint32_t n = 0; n < tb->kgltbcnt; n++) {
        const kgltr* tr = static_cast<const kgltr*>(entry_at(tb, n).entry);
        if (tr != nullptr) DMP(o, "%8lx %8lx\n", addr(tr->kgltrorg), addr(tr->kgltrfnl));
      }
    }
  }
  if (const kgltb* tb = &ta->kgltantb; tb->kgltbcnt != 0) {
    DMP(o, "SCHEMA: count=%u size=%u entrysize=%u\n", static_cast<unsigned>(tb->kgltbcnt),
        static_cast<unsigned>(tb->kgltbsiz), static_cast<unsigned>(tb->kgltbesz));
    for (uint32_t n = 0; rows && tb->kgltbesz != 0 && n < tb->kgltbcnt; n++) {
      const table_entry e = entry_at(tb, n);
      if (e.entry == nullptr) continue;
      // Entries shorter than one word print as separate bytes.
      if (tb->kgltbesz >= 4) {
        DMP(o, "");
        print_words(o, e.entry, tb->kgltbesz);
      } else {
        const uint8_t* b = static_cast<const uint8_t*>(e.entry);
        for (uint32_t i = 0; i < tb->kgltbesz; i++) DMPRAW(o, "%02x ", static_cast<unsigned>(b[i]));
      }
      DMPRAW(o, "\n");
    }
  }
}

// Either flag is enough. For such a block print_blocks prints the heap's address but does not look
// inside the heap, and the heap dumps leave it out.
bool process_memory(const kglda* da) { return (da->kgldaflg & (KGLDA_PGAHDS | KGLDA_PGA)) != 0; }

void print_blocks(out& o, const kglob* ob, int32_t detail) {
  DMP(o, "DATA BLOCKS:\n");
  DMP(o, "data#     heap  pointer status pins change\n");
  DMP(o, "----- -------- -------- ------ ---- ------\n");
  for (unsigned i = 0; i < KGL_DATABLOCKS; i++) {
    const kglda* da = ob->kglobdat[i];
    if (da == nullptr || da->kgldahds == nullptr) continue;
    const char* change = named(kChanges, da->kgldachg);
    if (process_memory(da)) {
      DMP(o, "%5u %8lx %8lx PGA    %4u %s\n", i, addr(da->kgldahds), addr(da->kgldaptr),
          static_cast<unsigned>(da->kgldacnt), change);
      continue;
    }
    kghds* h = da->kgldahds;
    DMP(o, "%5u %8lx %8lx %s/%s/%s  %4u %s\n", i, addr(h), addr(da->kgldaptr),
        (h->kghdsflg & KGHDS_INIT) != 0 ? "I" : "-", h->kghdsfst != nullptr && kghispih(o.ctx, h) != 0 ? "P" : "-",
        h->kghdsfst != nullptr ? "A" : "-", static_cast<unsigned>(da->kgldacnt), change);
  }
  // Heap contents come in a second pass so that they do not break up the table above. Detail 3
  // dumps the heaps, and anything higher passes 1 to kghdmp instead of 0.
  if (detail < 3) return;
  for (unsigned i = 0; i < KGL_DATABLOCKS; i++) {
    const kglda* da = ob->kglobdat[i];
    if (da == nullptr || da->kgldahds == nullptr || process_memory(da)) continue;
    DMPRAW(o, "\n%*sHEAP DUMP OF DATA BLOCK %u:\n", o.ind, "", i);
    kghdmp(o.ctx, da->kgldahds, detail > 3 ? 1 : 0);
  }
}

// Dumps every handle of the list at head.
void dump_list(kgsmp* ctx, kgglk* head, int32_t detail) {
  // The next link is read after the handle has been dumped, so the list must not change during the
  // walk; kgldmc calls this between kglwlget and kglwlfre.
  for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) kgldmp(ctx, kglhdof(l), 1, detail);
}

// The set: one record in the process heap holding the table.
struct kgldss {
  kgghst* kgldsstb;
};

// Handles are keyed by their full address.
uint32_t address_hash(const void* key) {
  const uint64_t a = reinterpret_cast<uintptr_t>(key);
  // Folds the upper half of the address into the lower one, so that addresses differing only above
  // bit 31 still hash differently: 0x100000010 gives 0x11.
  return static_cast<uint32_t>(a ^ (a >> 32));
}
// The key is the handle's address itself, not something stored at it, so the pointers are compared
// and never followed.
int address_equal(const void* sought, const void* key) { return sought == key; }

// c is the context that kgldsc gives to kgghstcrt as its last argument. set_free must return the
// memory to this same heap, kgsmpg.
void* set_alloc(void* c, size_t size, int) {
  kgsmp* ctx = static_cast<kgsmp*>(c);
  return kghalf(ctx, ctx->kgsmpg, size, 1, nullptr, "kgldsaf");
}
void set_free(void* c, void* memory, int) {
  kgsmp* ctx = static_cast<kgsmp*>(c);
  kghfrf(ctx, ctx->kgsmpg, memory, "kgldsff");
}

constexpr int32_t kLeast = 3;
constexpr int32_t kMost = 100000;

}  // namespace

extern "C" {

// Level 1 prints the statistics, 2 adds the hash table's occupancy, 3 adds each handle with its
// object and children, and higher levels dump the handles at detail 2. Level 0 or below prints
// nothing.
int kgldmc(kgsmp* ctx, int32_t level) {
  if (level <= 0) return 0;
  kglsg* sg = kglsgp(ctx);
  const int ind = 0;
  kgltrc(ctx, "%*s\nLIBRARY CACHE STATISTICS:\n", ind, "");
  kgltrc(ctx, "%*s      gets hit ratio       pins hit ratio", ind, "");
  kgltrc(ctx, "    reloads   invalids namespace\n");
  kgltrc(ctx, "%*s---------- --------- ---------- ---------", ind, "");
  kgltrc(ctx, " ---------- ---------- ---------\n");
  kglst sum{};
  for (int32_t ns = 0; ns < KGL_NAMESPACES; ns++) {
    const kglst& st = sg->kglsgsta[ns];
    // A namespace with no gets or no pins shows a ratio of 0 instead of dividing by zero; 75 hits
    // in 100 gets print as 0.7500000.
    kgltrc(ctx, "%*s%10lu %9.7f %10lu %9.7f %10lu %10lu %s\n", ind, "", static_cast<unsigned long>(st.kglstget),
           st.kglstget != 0 ? static_cast<double>(st.kglstght) / st.kglstget : 0.0,
           static_cast<unsigned long>(st.kglstpin),
           st.kglstpin != 0 ? static_cast<double>(st.kglstpht) / st.kglstpin : 0.0,
           static_cast<unsigned long>(st.kglstrld), static_cast<unsigned long>(st.kglstinv), kglnspnm(ns));
    sum.kglstget += st.kglstget;
    sum.kglstght += st.kglstght;
    sum.kglstpin += st.kglstpin;
    sum.kglstpht += st.kglstpht;
    sum.kglstrld += st.kglstrld;
    sum.kglstinv += st.kglstinv;
  }
  // The cumulative ratios are computed from the summed counts, so busy namespaces weigh more than
  // they would in an average of the ratios above.
  kgltrc(ctx, "%*s%10lu %9.7f %10lu %9.7f %10lu %10lu CUMULATIVE\n", ind, "", static_cast<unsigned long>(sum.kglstget),
         sum.kglstget != 0 ? static_cast<double>(sum.kglstght) / sum.kglstget : 0.0,
         static_cast<unsigned long>(sum.kglstpin),
         sum.kglstpin != 0 ? static_cast<double>(sum.kglstpht) / sum.kglstpin : 0.0,
         static_cast<unsigned long>(sum.kglstrld), static_cast<unsigned long>(sum.kglstinv));
  if (level >= 2) {
    // Must be paired with kglwlfre below. All walks over the hash table and the anonymous lists
    // lie between the two calls, so a return added in between would skip the release.
    kglwlget(ctx, &ctx->kgsmsp->kglla56);
    const kglht* ht = sg->kglsghts;
    kgltrc(ctx, "%*s\nLIBRARY CACHE HASH TABLE: size=%lu count=%lu\n", ind, "",
           static_cast<unsigned long>(ht->kglhtfac) * ht->kglhtsiz, static_cast<unsigned long>(ht->kglhtcnt));
    // Pages are used from the front, so the first null page ends the table.
    for (uint32_t p = 0; p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
      for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
        const kgglk* bucket = &ht->kglhttab[p][b];
        kgltrc(ctx, "%*sBUCKET %4lu: ", ind, "", static_cast<unsigned long>(p * KGLHT_PERPAGE + b));
        // One star for each handle in the bucket: three handles print as ***, an empty bucket as
        // nothing.
        for (int32_t n = kgllstcnt(bucket); n > 0; n--) kgltrc(ctx, "*");
        kgltrc(ctx, "\n");
      }
    }
    if (level >= 3) {
      // Detail 0 keeps a handle's dump to its header, object and children. Detail 2 adds table
      // rows and data blocks, and the lock and pin lists where the latch is held, but no heap
      // contents.
      const int32_t detail = level > 3 ? 2 : 0;
      for (uint32_t p = 0; p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
        for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
          kgltrc(ctx, "%*sBUCKET %lu:\n", ind, "", static_cast<unsigned long>(p * KGLHT_PERPAGE + b));
          dump_list(ctx, &ht->kglhttab[p][b], detail);
        }
      }
      kgltrc(ctx, "%*sANONYMOUS LIST:\n", ind, "");
      // These handles hang on lists of their own outside the buckets, so the walk above does not
      // reach them.
      for (int32_t i = 0; i < sg->kglsgnlt; i++) dump_list(ctx, &sg->kglsgano[i], detail);
    }
    kglwlfre(ctx);
  }
  const kgsfflsfn flush = kgsfslot(ctx, KGSF_FLS)->kgsfvfls;
  if (flush != nullptr) flush(ctx);
  return 0;
}

// level sets the indentation, two blanks for each step; detail sets how much is printed. Returns
// the result of the last output call, or 0 for a null handle.
int kgldmp(kgsmp* ctx, kglhd* hd, int32_t level, int32_t detail) {
  if (hd == nullptr) return 0;
  // An address of all ones is a marker, not a handle, so it has to be caught before any field is
  // read.
  if (hd == reinterpret_cast<kglhd*>(-1)) return kgltrc(ctx, "In-flux value for handle\n");
  out o{ctx, static_cast<int>(2 * level), 0};
  DMP(o, "LIBRARY OBJECT HANDLE: handle=%lx\n", addr(hd));
  if (hd->kglhdnam != nullptr) print_name(o, hd);
  print_flags(o, hd);
  DMP(o, "kkkk-dddd-llll=%04x-%04x-%04x lock=%c pin=%c latch=%d\n", static_cast<unsigned>(hd->kglhdkmk),
      static_cast<unsigned>(hd->kglhddmk), static_cast<unsigned>(hd->kglhdlmk), mode_letter(hd->kglhdlmd),
      mode_letter(hd->kglhdpmd), static_cast<int>(hd->kglhdlat));
  DMP(o, "");
  print_list(o, "lwt", &hd->kglhdlwt, false);
  DMPRAW(o, " ");
  print_list(o, "ltm", &hd->kglhdltm, true);
  DMP(o, "");
  print_list(o, "pwt", &hd->kglhdpwt, false);
  DMPRAW(o, " ");
  print_list(o, "ptm", &hd->kglhdptm, true);
  DMP(o, "");
  print_list(o, "ref", &hd->kglhdref, true);
  o.ind += 2;
  print_instance_locks(o, hd);
  // Without the latch the lists are left out silently, so their absence from a dump does not prove
  // that they are empty.
  if (detail >= 1 && kgllatheld(ctx, hd->kglhdlat) != 0) print_lists(o, hd);
  const kglob* ob = hd->kglhdobj;
  if (ob == nullptr) return o.last;
  print_object(o, ob);
  if (ob->kglobtab != nullptr) {
    print_children(o, ob->kglobtab);
    // Detail 0 ends after the children, before the other tables and the data blocks.
    if (detail == 0) return o.last;
    print_tables(o, ob->kglobtab, detail);
  }
  if (detail >= 1) print_blocks(o, ob, detail);
  return o.last;
}

void kgldsc(kgsmp* ctx) {
  kglpg* pg = kglpgp(ctx);
  // A second call keeps the existing set with everything already recorded in it; kgldsd has to run
  // before a new dump can start afresh.
  if (pg->kglpgdsp != nullptr) return;
  const uint32_t count = kglsgp(ctx)->kglsghts->kglhtcnt / 9;
  // Sized for a ninth of the cached handles, within 3 and 100000: 9000 handles give 1000, while 18
  // give 2, which is raised to 3.
  const int32_t size = count < static_cast<uint32_t>(kLeast) ? kLeast
                       : count > static_cast<uint32_t>(kMost) ? kMost
                                                              : static_cast<int32_t>(count);
  kgldss* set = static_cast<kgldss*>(kghalf(ctx, ctx->kgsmpg, sizeof(kgldss), 1, nullptr, "kgldsc"));
  set->kgldsstb = kgghstcrt(size, 2.0, 10.0, 0, sizeof(kgldse), address_hash, address_equal, set_alloc, set_free, ctx);
  // Stored last, so the process never points at a record whose table field has not been set.
  pg->kglpgdsp = set;
}

void kgldsd(kgsmp* ctx) {
  kglpg* pg = kglpgp(ctx);
  kgldss* set = static_cast<kgldss*>(pg->kglpgdsp);
  if (set == nullptr) return;
  // The table goes first, because the record holds the pointer needed to destroy it. The process
  // pointer is cleared before the record is freed, so it is not left pointing at freed memory.
  if (set->kgldsstb != nullptr) kgghstdestr(set->kgldsstb);
  pg->kglpgdsp = nullptr;
  kghfrf(ctx, ctx->kgsmpg, set, "kgldsd");
}

// Answers 1 if this handle has already been recorded, otherwise records it and answers 0. Asking
// therefore marks the handle, and the caller is expected to dump it on 0. Without a set the answer
// is 0 each time, so nothing is suppressed.
int kgldoc(kgsmp* ctx, kglhd* hd) {
  kgldss* set = static_cast<kgldss*>(kglpgp(ctx)->kglpgdsp);
  if (set == nullptr || set->kgldsstb == nullptr) return 0;
  const kglna* na = hd->kglhdnam;
  // The casts between element and kgldse need kgldsehdr to stay the first member of kgldse.
  kgldse* e = reinterpret_cast<kgldse*>(kgghstfel(set->kgldsstb, hd));
  if (e != nullptr) {
    // The address alone is not enough, since the memory may since have come to hold another
    // handle. A named handle must match the recorded hash, and a nameless one must have been
    // recorded as nameless. Recorded with hash 0xab and now carrying 0xcd, it counts as new.
    const bool counts = na != nullptr ? (e->kgldsefl & 1) == 0 && e->kgldsehv == na->kglnahsh : (e->kgldsefl & 1) != 0;
    if (counts) return 1;
  }
  kgldse* n = reinterpret_cast<kgldse*>(kgghstgnel(set->kgldsstb));
  // If no element can be had, the handle is reported as not yet dumped; a repeated dump is
  // preferred to a missing one.
  if (n == nullptr) return 0;
  n->kgldsehv = na != nullptr ? na->kglnahsh : 0;
  // Bit 1 marks a nameless handle, which keeps it apart from a named one whose hash happens to be
  // 0.
  n->kgldsefl = na != nullptr ? 0 : 1;
  kgghstine(set->kgldsstb, hd, &n->kgldsehdr);
  return 0;
}

}  // extern "C"

// Dumps the handle without indentation and then calls the function in the dump slot, if there is
// one.
void kgldmperr(kgsmp* ctx, kglhd* hd, int32_t detail) {
  kgldmp(ctx, hd, 0, detail);
  const kgsfdmpfn dump = kgsfslot(ctx, KGSF_DUMP)->kgsfvdmp;
  if (dump != nullptr) dump(ctx, 9999);
}

void kglbnerr(kgsmp* ctx, kglhd* hd, int32_t code) {
  kgltrc(ctx, "********************************\n");
  kgltrc(ctx, "*** KGL INTERNAL ERROR %d ***\n", static_cast<int>(code));
  kgltrc(ctx, "********************************\n");
  // The dump is written before the error is signalled, so it is in the trace whether or not
  // kgesicu returns. Detail 3 includes the heaps of the data blocks, and a null handle adds
  // nothing at this point.
  kgldmperr(ctx, hd, 3);
  kgesicu(ctx, ctx->kgefac, code, 1, KGENUM(hd));
}
