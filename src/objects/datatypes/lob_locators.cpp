// LOB and file locators: the byte string that names a large object, the
// same in descriptors, attributes, collection elements, images and on the
// wire. Every integer in it is big-endian; its first two bytes count the
// bytes that follow. A locator that arrives from a server is trusted only
// as far as its kind's capacity: lengths that reach past it are refused.
#include <string.h>

#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool is_file(const kollloc* loc) { return (loc[4] & KOLL_F1_FILEMASK) != 0; }
uint32_t capacity(const kollloc* loc) { return is_file(loc) ? KOLL_FILE_SIZE : KOLL_LOB_SIZE; }
// Whether a locator shows a file locator's room by its own bytes: every
// file locator is given one (as kollasiz counts it), and a locator stated
// that long has it whatever its kind.
bool file_room(const kollloc* loc) { return is_file(loc) || kollgsz(loc) >= KOLL_FILE_SIZE; }
bool initialised(const kollloc* loc) { return get16(loc) != 0 && (loc[5] & KOLL_F2_INIT) != 0; }

[[noreturn]] void wrong_kind(kgsmp* ctx) { kgesec0(ctx, ctx->kgefac, KOL_E_LOCKIND); }

uint16_t datatype(const kollloc* loc) {
  if ((loc[4] & KOLL_F1_BLOB) != 0) return 113;
  if ((loc[4] & (KOLL_F1_CLOB | KOLL_F1_NCLOB)) != 0) return 112;
  if ((loc[4] & KOLL_F1_BFILE) != 0) return 114;
  return 0;
}

// The alias and name lengths of a file locator, when both fit inside its
// stated size and its capacity.
bool file_names(const kollloc* loc, uint32_t* d, uint32_t* n) {
  const uint32_t size = kollgsz(loc);
  if (size > KOLL_FILE_SIZE || size < KOLL_ALIAS_LEN + 2) return false;
  *d = get16(loc + KOLL_ALIAS_LEN);
  if (KOLL_ALIAS_LEN + 2 + *d + 2 > size) return false;
  *n = get16(loc + KOLL_ALIAS_LEN + 2 + *d);
  return KOLL_ALIAS_LEN + 4 + *d + *n <= size;
}

// A pair longer than a file locator holds is refused before anything
// changes.
void check_names(kgsmp* ctx, uint16_t alen, uint16_t nlen) {
  if (uint32_t{alen} + nlen > KOLL_NAMES_MAX) kgesec1(ctx, ctx->kgefac, KOL_E_ARGUMENT, KGENUM(6));
}

// Writes alias and name into a locator with a file locator's room and
// makes it an initialised file locator.
void write_names(kollloc* loc, const char* alias, uint16_t alen, const char* name, uint16_t nlen) {
  put16(loc, 18u + alen + nlen);
  put16(loc + KOLL_ALIAS_LEN, alen);
  if (alen != 0) memmove(loc + 18, alias, alen);
  put16(loc + 18 + alen, nlen);
  if (nlen != 0) memmove(loc + 20 + alen, name, nlen);
  memset(loc + 4, 0, 4);
  loc[4] |= KOLL_F1_BFILE;
  put16(loc + 8, 1);
  put16(loc + 2, 1);
  put16(loc + 10, 0);
  loc[5] |= KOLL_F2_INIT;
}

}  // namespace

extern "C" {

// The length field counts the bytes behind it, so a locator of `size` bytes
// says size - 2; a size below the field itself is no value.
void kollssz(uint8_t* locator, uint32_t size) { put16(locator, size >= 2 ? size - 2 : 0); }

uint32_t kollgsz(const uint8_t* locator) {
  const uint32_t len = get16(locator);
  return len != 0 ? len + 2 : 0;
}

kollloc* kollalo(kgsmp* ctx, uint16_t size, uint16_t dur) {
  auto* loc = static_cast<kollloc*>(kohalc(ctx, size, dur, 1, "kollalo", nullptr, nullptr));
  put16(loc, size >= 2 ? size - 2u : 0u);
  return loc;
}

void kollfre(kgsmp* ctx, kollloc* loc) {
  if (loc != nullptr) kohfrm(ctx, loc, "kollfre", nullptr, nullptr);
}

void kollasg(kgsmp* ctx, const kollloc* src, uint16_t dur, kollloc** dst) {
  if (src == nullptr) return;
  const uint32_t cap = capacity(src);
  // The copy takes the source's own size: one that exceeds its kind's
  // capacity would run past every destination of that kind.
  if (kollgsz(src) > cap) wrong_kind(ctx);
  if (*dst == nullptr) {
    *dst = static_cast<kollloc*>(kohalc(ctx, cap, dur, 1, "kollasg", nullptr, nullptr));
  } else if (is_file(src) != is_file(*dst)) {
    wrong_kind(ctx);
  }
  if (*dst != src) memmove(*dst, src, kollgsz(src));
}

kollloc* kollrsz(kgsmp* ctx, uint16_t size, uint16_t dur, kollloc* loc) {
  if (size == 0) {
    kollfre(ctx, loc);
    return nullptr;
  }
  const uint32_t current = loc != nullptr ? kollgsz(loc) : 0;
  uint32_t working = current;
  if (size > current) {
    void* p = loc;
    kohrsc(ctx, size, &p, dur, 0, "kollrsz", nullptr, nullptr);
    loc = static_cast<kollloc*>(p);
    working = size;
  }
  memset(loc, 0, working);
  put16(loc, working - 2);
  return loc;
}

uint16_t kollasiz(const kollloc* loc) {
  const uint32_t size = kollgsz(loc);
  if (size == KOLL_LOB_SIZE || size == KOLL_FILE_SIZE) return static_cast<uint16_t>(size);
  return is_file(loc) ? KOLL_FILE_SIZE : 0;
}

int kollequ(const kollloc* a, const kollloc* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (is_file(a) != is_file(b)) return 0;
  if (a == b) return 1;
  const uint32_t size = kollgsz(a);
  if (size != kollgsz(b)) return 0;
  return memcmp(a, b, size) == 0;
}

void kollsnm(kgsmp* ctx, kollloc** place, const char* alias, uint16_t alen, const char* name, uint16_t nlen) {
  check_names(ctx, alen, nlen);
  kollloc* loc = *place;
  if (loc == nullptr) {
    loc = static_cast<kollloc*>(kohalc(ctx, KOLL_FILE_SIZE, KOHD_SESSION, 1, "kollsnm", nullptr, nullptr));
    *place = loc;
  } else {
    if ((loc[5] & KOLL_F2_INIT) != 0 && !is_file(loc)) wrong_kind(ctx);
    // An internal locator's buffer holds 86 bytes: it grows to a file
    // locator's before 530 are written into it.
    if (kohlnm(ctx, loc, nullptr, nullptr) < KOLL_FILE_SIZE) {
      void* p = loc;
      kohrsc(ctx, KOLL_FILE_SIZE, &p, KOHD_SESSION, 0, "kollsnm", nullptr, nullptr);
      loc = static_cast<kollloc*>(p);
      *place = loc;
    }
  }
  write_names(loc, alias, alen, name, nlen);
}

void kollsnm_in_place(kgsmp* ctx, kollloc* loc, const char* alias, uint16_t alen, const char* name,
                      uint16_t nlen) {
  check_names(ctx, alen, nlen);
  // Without a file locator's room the locator is a LOB locator's buffer,
  // initialised or not: it cannot hold the names, and only its owner could
  // grow it.
  if (!file_room(loc)) wrong_kind(ctx);
  // A LOB locator stated as long as a file locator is still a LOB locator;
  // a file locator descriptor, initialised and of no kind yet, is not one.
  if (!is_file(loc) && (loc[5] & KOLL_F2_INIT) != 0 && (loc[4] & KOLL_F1_LOBMASK) != 0) wrong_kind(ctx);
  write_names(loc, alias, alen, name, nlen);
}

int32_t kollgnm(kgsmp* ctx, const kollloc* loc, char* alias, uint16_t* alen, char* name, uint16_t* nlen) {
  uint32_t d = 0;
  uint32_t n = 0;
  if (!is_file(loc) || !initialised(loc) || !file_names(loc, &d, &n)) return KOL_E_LOCKIND;
  int32_t failing = 0;
  if (alen != nullptr && *alen < d) {
    failing = 3;
  } else if (nlen != nullptr && *nlen < n) {
    failing = 5;
  }
  if (failing != 0) {
    // A context without a session part (an environment without objects) has
    // nowhere to record: the caller reports the number.
    if (ctx->kgsmup != nullptr && kohugp(ctx) != nullptr)
      kgerec1(ctx, ctx->kgefac, KOL_E_ARGUMENT, KGENUM(failing));
    return KOL_E_ARGUMENT;
  }
  if (alias != nullptr && alen != nullptr) {
    memcpy(alias, loc + 18, d);
    *alen = static_cast<uint16_t>(d);
  }
  if (name != nullptr && nlen != nullptr) {
    memcpy(name, loc + 20 + d, n);
    *nlen = static_cast<uint16_t>(n);
  }
  return 0;
}

uint16_t kollgdty(kgsmp* ctx, const kollloc* loc) {
  if (!initialised(loc)) wrong_kind(ctx);
  return datatype(loc);
}

uint16_t kollgdt2(kgsmp*, const kollloc* loc, int32_t* err) {
  if (!initialised(loc)) {
    *err = KOL_E_LOCKIND;
    return 0;
  }
  *err = 0;
  return datatype(loc);
}

uint8_t kollgform(kgsmp*, const kollloc* loc) {
  if ((loc[4] & (KOLL_F1_BLOB | KOLL_F1_BFILE)) != 0) return 0;
  return static_cast<uint8_t>(1 + (loc[5] >> 6));
}

uint16_t kollgcid(kgsmp*, const kollloc* loc) {
  if ((loc[4] & (KOLL_F1_BLOB | KOLL_F1_BFILE)) != 0) return 0;
  return get16(loc + 32);
}

uint16_t kollgchw(kgsmp* ctx, const kollloc* loc) {
  if (get16(loc) == 0 || (loc[5] & (KOLL_F2_INIT | KOLL_F2_EMPTY)) != KOLL_F2_INIT) wrong_kind(ctx);
  return get16(loc + 8);
}

void kollgsnp(kgsmp* ctx, const kollloc* loc, uint8_t* dst) {
  if (!initialised(loc)) wrong_kind(ctx);
  if (dst != nullptr) memcpy(dst, loc + KOLL_SNAPSHOT, KOLL_SNAPSHOT_SIZE);
}

void kollssnp(kgsmp*, kollloc* loc, const uint8_t* src) {
  if (src != nullptr) memcpy(loc + KOLL_SNAPSHOT, src, KOLL_SNAPSHOT_SIZE);
}

void kollempty(kollloc* loc) { loc[5] |= KOLL_F2_INIT | KOLL_F2_EMPTY; }

void kollsnul(kollloc* loc) {
  put16(loc, 0);
  loc[5] &= static_cast<uint8_t>(~KOLL_F2_INIT);
}

void kollcmemf(kollloc* loc) {
  loc[4] &= static_cast<uint8_t>(~KOLL_F1_MEM);
  loc[5] &= static_cast<uint8_t>(~KOLL_F2_VIEW);
  loc[6] &= static_cast<uint8_t>(~(KOLL_F3_RDO | KOLL_F3_BUFFERING | KOLL_F3_TRANSFER | KOLL_F3_BUFWRITES));
}

void kollprt(kgsmp* ctx, const kollloc* loc) {
  const kgsfwrffn out = kgsfslot(ctx, KGSF_WRF)->kgsfvwrf;
  if (get16(loc) == 0) {
    if ((loc[5] & KOLL_F2_INIT) != 0) {
      out(ctx, "initialized locator\n");
    } else if ((loc[5] & KOLL_F2_EMPTY) != 0) {
      out(ctx, "empty locator\n");
    } else {
      out(ctx, "invalid locator\n");
    }
    return;
  }
  out(ctx, "file locator contents:\n");
  out(ctx, "%*sversion: %d\nbyte_length: %d\n", 4, "", get16(loc + 2), get16(loc + 8));
  if (is_file(loc)) {
    out(ctx, "%*sflags 1 to 4: %02x %02x %02x %02x", 4, "", loc[4], loc[5], loc[6], loc[7]);
    uint32_t d = 0;
    uint32_t n = 0;
    // Names are printed only where the locator holds them whole.
    if (!file_names(loc, &d, &n)) d = n = 0;
    out(ctx, "%*sdirectory alias name: %.*s\n", 4, "", static_cast<int>(d), reinterpret_cast<const char*>(loc + 18));
    out(ctx, "%*sfile name: %.*s\n", 4, "", static_cast<int>(n), reinterpret_cast<const char*>(loc + 20 + d));
    return;
  }
  out(ctx, "%*sflags 1 to 4 in hex: %02x %02x %02x %02x", 4, "", loc[4], loc[5], loc[6], loc[7]);
  out(ctx, "%*sflag abbreviations:", 4, "");
  struct abbreviation {
    uint8_t byte;
    uint8_t bit;
    const char* text;
  };
  static const abbreviation flags[] = {
      {4, KOLL_F1_BLOB, "BLOB/"},     {4, KOLL_F1_CLOB, "CLOB/"},   {4, KOLL_F1_NCLOB, "NCLOB/"},
      {5, KOLL_F2_IMPORT, "IMPORT/"}, {5, KOLL_F2_EMPTY, "EMPTY/"}, {5, KOLL_F2_VIEW, "VIEW/"},
      {6, KOLL_F3_RDO, "RDO/"},
  };
  for (const abbreviation& f : flags) {
    if ((loc[f.byte] & f.bit) != 0) out(ctx, "%s", f.text);
  }
  out(ctx, "\n");
  out(ctx, "%*slob object number: %d\ntable id: %d\n", 4, "", static_cast<int>(get32(loc + 20)),
      static_cast<int>(get32(loc + 24)));
  out(ctx, "%*sexternal column id: %d\n", 4, "", get16(loc + 28));
  out(ctx, "%*sinternal column id: %d\n", 4, "", get16(loc + 30));
  out(ctx, "%*scharacter set id: %d\n", 4, "", get16(loc + 32));
  out(ctx, "%*sview object number: %d\nview internal column id: %d", 4, "", static_cast<int>(get32(loc + 34)),
      get16(loc + 38));
  out(ctx, "%*slobid including 2 prefix bytes:", 4, "");
  out(ctx, "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", loc[10], loc[11], loc[12], loc[13], loc[14], loc[15],
      loc[16], loc[17], loc[18], loc[19]);
  // The snapshot and the row id are longer than any one number: each is
  // printed as 0x and all of its bytes.
  out(ctx, "%*screnv: 0x", 4, "");
  for (uint32_t i = 0; i < KOLL_SNAPSHOT_SIZE; i++) out(ctx, "%02x", loc[KOLL_SNAPSHOT + i]);
  out(ctx, "\n%*srowid: 0x", 4, "");
  for (uint32_t i = 76; i < 86; i++) out(ctx, "%02x", loc[i]);
  out(ctx, "\n");
}

}  // extern "C"
