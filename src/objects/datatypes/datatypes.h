// The object layer's value types and their operations: varying strings,
// raws and canonical raws in the object heap; REF records with their
// bodies and hexadecimal text; empty primitive values; LOB and file
// locators; and the date adapters over the date library with the error
// callback of the object layer's date contexts. Every operation that takes
// the generic context raises its errors there.
#ifndef MORVEX_OBJECTS_DATATYPES_DATATYPES_H
#define MORVEX_OBJECTS_DATATYPES_DATATYPES_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_type.h"
#include "kernel/context/generic_context.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// A raw value: its length in bytes, then the bytes (no terminating byte).
typedef struct kolraw {
  uint32_t len_kolraw;
  uint8_t data_kolraw[1];
} kolraw;

// A varying string: its length in bytes, then the text and one zero byte
// that the length does not count.
typedef struct kolvstr {
  uint32_t len_kolvstr;
  char data_kolvstr[1];
} kolvstr;

// A canonical raw: a 4-byte length, most significant byte first, then the
// bytes.
typedef uint8_t kolorw;

// Errors of the value operations.
enum {
  KOL_E_TOOLONG = 22140,     // a size above KOL_MAXSIZE
  KOL_E_HEXROOM = 22130,     // output area smaller than a REF's text
  KOL_E_HEXSHORT = 22131,    // REF text shorter than 3 characters
  KOL_E_HEXBAD = 22132,      // REF text not hexadecimal, or not a REF
  KOL_E_LOCKIND = 22275,     // locator of the wrong kind or not initialised
  KOL_E_ARGUMENT = 21560,    // an argument null or too short (its position)
  KOL_I_BOUNDCOPY = 19707,   // a bound REF copied into a surrogate's REF
  KOL_I_TYPECODE = 19710,    // no primitive value of the type code
};

// The largest size of a string or raw, in bytes.
#define KOL_MAXSIZE 0x7ffffffbu

// Strings (comment "kol vstring"). kolvrsz sizes a string for size bytes
// of text and its zero (length 0, previous text gone; 0 frees and gives
// null). kolvats and kolvass fill a string, reusing its memory when it has
// room, allocating or resizing otherwise and updating *target.
kolvstr* kolvrsz(kgsmp* ctx, uint32_t size, uint16_t dur, kolvstr* str);
void kolvats(kgsmp* ctx, const char* text, uint32_t len, uint16_t dur, kolvstr** target);
void kolvass(kgsmp* ctx, const kolvstr* src, uint16_t dur, kolvstr** target);
// Raws (comment "kol raw"), the same way.
kolraw* kolwrsz(kgsmp* ctx, uint32_t size, uint16_t dur, kolraw* raw);
void kolwabr(kgsmp* ctx, const uint8_t* bytes, uint32_t len, uint16_t dur, kolraw** target);
// Canonical raws (comment "kol canonical").
kolorw* kolorsz(kgsmp* ctx, uint32_t size, uint16_t dur, kolorw* raw);
uint32_t kologsz(const kolorw* raw);
void koloabr(kgsmp* ctx, const uint8_t* bytes, uint32_t len, uint16_t dur, kolorw** target);
void koloarr(kgsmp* ctx, const kolorw* src, uint16_t dur, kolorw** target);

// REF records in the session duration. kolrnul is the null test: no
// record, no body, a bound REF without handle, an unbound one whose body
// is not set.
korfc* kolralo(kgsmp* ctx);
korfc* kolrcpy(kgsmp* ctx, const korfc* src, korfc* tgt);
int kolrnul(const korfc* ref);
int kolrequ(const korfc* a, const korfc* b);
// Characters of a REF's text: 2 x length field + 6, 0 for a null REF.
uint32_t kolrhsz(const korfc* ref);
uint32_t kolr2h(kgsmp* ctx, const korfc* ref, char* out, uint32_t size);
void kolrh2r(kgsmp* ctx, uint8_t con, const char* text, uint32_t len, korfc** place);
// Makes a REF null: fields zero, a body kept and set to the null body.
void kolrclr(korfc* ref);
// Zero-filled memory for a value of a primitive type code (a number is
// set to zero).
void* kolpalc(kgsmp* ctx, uint16_t typecode, uint16_t dur);

// Locator lengths: the bytes behind the 2-byte length field.
#define KOLL_LOB_SIZE 86u
#define KOLL_FILE_SIZE 530u

// A locator: a buffer of 86 (internal) or 530 (file) bytes whose first two
// bytes count the bytes that follow; every integer in it is big-endian.
typedef uint8_t kollloc;

// Bits of byte 4 (flags 1), 5 (flags 2) and 6 (flags 3).
#define KOLL_F1_BLOB 0x01u
#define KOLL_F1_CLOB 0x02u
#define KOLL_F1_NCLOB 0x04u
#define KOLL_F1_BFILE 0x08u
#define KOLL_F1_FILEMASK 0x38u
#define KOLL_F1_LOBMASK (KOLL_F1_BLOB | KOLL_F1_CLOB | KOLL_F1_NCLOB)
#define KOLL_F1_MEM 0x80u
#define KOLL_F2_IMPORT 0x02u
#define KOLL_F2_INIT 0x08u
#define KOLL_F2_EMPTY 0x10u
#define KOLL_F2_VIEW 0x20u
#define KOLL_F3_RDO 0x01u
#define KOLL_F3_BUFFERING 0x10u
#define KOLL_F3_TRANSFER 0x20u
#define KOLL_F3_BUFWRITES 0x40u
// Where the fields of a file locator and the snapshot start.
#define KOLL_ALIAS_LEN 16u
#define KOLL_SNAPSHOT 52u
#define KOLL_SNAPSHOT_SIZE 24u
// The room a file locator gives its directory alias and file name.
#define KOLL_NAMES_MAX 510u

kollloc* kollalo(kgsmp* ctx, uint16_t size, uint16_t dur);
void kollfre(kgsmp* ctx, kollloc* loc);
void kollasg(kgsmp* ctx, const kollloc* src, uint16_t dur, kollloc** dst);
kollloc* kollrsz(kgsmp* ctx, uint16_t size, uint16_t dur, kollloc* loc);
uint16_t kollasiz(const kollloc* loc);
int kollequ(const kollloc* a, const kollloc* b);
void kollsnm(kgsmp* ctx, kollloc** place, const char* alias, uint16_t alen, const char* name, uint16_t nlen);
// kollsnm for a locator that lives outside the object heap (a file locator
// descriptor of the handle layer, the caller's own memory): it is written
// where it is, never measured or moved, and so must already show a file
// locator's room: be a file locator, or be stated 530 bytes long (a fresh
// file locator descriptor). Any other locator signals 22275, as does an
// initialised LOB locator; names longer than the room signal 21560.
void kollsnm_in_place(kgsmp* ctx, kollloc* loc, const char* alias, uint16_t alen, const char* name,
                      uint16_t nlen);
int32_t kollgnm(kgsmp* ctx, const kollloc* loc, char* alias, uint16_t* alen, char* name, uint16_t* nlen);
uint16_t kollgdty(kgsmp* ctx, const kollloc* loc);
uint16_t kollgdt2(kgsmp* ctx, const kollloc* loc, int32_t* err);
uint8_t kollgform(kgsmp* ctx, const kollloc* loc);
uint16_t kollgcid(kgsmp* ctx, const kollloc* loc);
uint16_t kollgchw(kgsmp* ctx, const kollloc* loc);
void kollgsnp(kgsmp* ctx, const kollloc* loc, uint8_t* dst);
void kollssnp(kgsmp* ctx, kollloc* loc, const uint8_t* src);
void kollempty(kollloc* loc);
void kollsnul(kollloc* loc);
void kollcmemf(kollloc* loc);
void kollprt(kgsmp* ctx, const kollloc* loc);

// Sets a locator's length field (bytes 0-1, most significant byte first):
// 86 for a LOB, 530 for a file.
void kollssz(uint8_t *locator, uint32_t size);
// The locator's size (stored length + 2), 0 when the stored length is 0.
uint32_t kollgsz(const uint8_t *locator);

// The date library's error callback: raises the error in the generic
// context that is the date context's callback argument, with the pending
// globalization status as its argument when there is one. Never returns.
__attribute__((noreturn)) void kolderr(ldxx *dctx, int32_t number);

// Date adapters over the date library, in the object layer's default date
// context (kold2s and kolds2d in one of their own when given a language
// name). Lengths of formats are byte values; only the low 16 bits of a
// text buffer's size reach the library.
int32_t kold2s(kgsmp* ctx, const ldxg* date, const uint8_t* fmt, uint8_t fmtlen, const char* lang,
               uint32_t langlen, uint16_t bufsize, uint8_t* buf);
void kolds2d(kgsmp* ctx, const uint8_t* text, uint32_t textlen, const uint8_t* fmt, uint8_t fmtlen,
             const char* lang, uint32_t langlen, ldxg* out);
int32_t koldcmp(kgsmp* ctx, const ldxg* a, const ldxg* b);
void koldadm(kgsmp* ctx, const ldxg* in, int32_t months, ldxg* out);
void koldadd(kgsmp* ctx, const ldxg* in, int32_t days, ldxg* out);
void koldlst(kgsmp* ctx, const ldxg* in, ldxg* out);
int32_t koldbtw(kgsmp* ctx, const ldxg* a, const ldxg* b);
void koldz2z(kgsmp* ctx, const ldxg* in, const char* zone1, uint32_t len1, const char* zone2, uint32_t len2,
             ldxg* out);
void koldndy(kgsmp* ctx, const ldxg* in, const char* day, uint32_t daylen, ldxg* out);
uint32_t koldchk(kgsmp* ctx, const ldxg* date);
void koldsys(kgsmp* ctx, ldxg* out);
void kold2i(kgsmp* ctx, const ldxg* date, uint8_t* stored);
void koldi2d(kgsmp* ctx, const uint8_t* stored, ldxg* out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_DATATYPES_H
