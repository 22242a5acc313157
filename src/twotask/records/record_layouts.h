// The element descriptor table of the two-task layer and the host records
// it describes.
//
// Nothing in the two-task layer knows a call's argument record, or a record
// that travels inside a reply, by hand: every record is described by a
// record descriptor (pirdef) whose field list names each field's element
// type, its role (what the marshaller checks or collects) and its options
// (which way its data travels). The descriptors and the host structs are
// made from one list per record below, so the field order of the struct and
// of its descriptor cannot drift apart; the order is the wire order.
//
// Host sizes, field sizes and offsets come from sizeof and offsetof: on this
// host pointers take 8 bytes, so every record that holds a pointer is larger
// than its 32-bit image. Pointer fields never travel as bytes: a record that
// holds one goes field by field, the pointer as a presence byte. Records
// without pointers keep their 32-bit image exactly (static_asserts below).
#ifndef MORVEX_TWOTASK_RECORDS_RECORD_LAYOUTS_H
#define MORVEX_TWOTASK_RECORDS_RECORD_LAYOUTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Number of element types (0 to 177).
#define TTCNPI 178

// Element types named by the layer's code.
enum {
  // The values are indexes into ttcpie, so a number here and the entry at that place belong
  // together. Type 1 allows a raw copy and has elements of one byte, so a count of characters is
  // also a count of bytes.
  TTC_T_CHR = 1,      // character
  // The integer types 25 to 31 have this type as their base (pieknt 2) and so share its wire form.
  // What tells them apart is the host side: from 1 byte for TTC_T_B1 to 4 bytes for TTC_T_UB4.
  TTC_T_NUM = 2,      // number
  // Held by value in riddef. Its fields take 4 + 2 + 1 = 7 bytes and the struct 8, the last byte
  // being padding.
  TTC_T_TI5 = 10,     // ti5def
  // Held by value in oerdef. Types 69 and 104 have it as their base type, so they use its wire
  // form with other host values.
  TTC_T_RID = 11,     // riddef
  // One element takes 7 host bytes, so a pointer to a date leads to 7 bytes even though its C type
  // is a byte pointer. Types 13 and 156 have it as their base.
  TTC_T_DAT = 12,     // date
  // Serves single bytes as well as byte strings behind a pointer; the role and the size in the
  // field descriptor tell which. The 4-byte token of auadef has this type too.
  TTC_T_BIN = 23,     // raw bytes
  TTC_T_UB2 = 25,
  TTC_T_UB4 = 26,
  // The one integer type here whose pointers count as byte data (piepnt 32); those to the wider
  // integers are aligned data (33).
  TTC_T_B1 = 27,
  TTC_T_B2 = 28,
  TTC_T_B4 = 29,
  // Shares host type, size and base with TTC_T_B4. The entries differ in number and in flags, 0x02
  // here and 0x0b there; both sets include PIE_RAW.
  TTC_T_WORD = 30,
  TTC_T_UWORD = 31,
  // A value of this type is itself a host address, so ttcrawok answers 0 for it although the entry
  // has PIE_RAW set.
  TTC_T_PB = 32,      // pointer to byte data
  // TTC_PIR enters this as the pointer type of the records it describes. Like type 32 it is kept
  // from raw copies by holds_pointer.
  TTC_T_PW = 33,      // pointer to aligned data
  // Has a riddef inside but no pointer at any depth, so ttcrawok answers 1 and its 48 host bytes
  // can move in one copy.
  TTC_T_OER = 34,     // oerdef, the status
  TTC_T_FUN = 35,     // fundef, the function record
  // Both fields are plain 4-byte values, the token included, so the record counts as free of
  // pointers and may travel raw.
  TTC_T_AUA = 36,     // auadef, data for an address
  // Not the same as type 120, the record of one oacdef: ttcpir(39) is null, and the field list is
  // found under 120. The kind OAC of the lists yields 39, for a single descriptor held by value as
  // well as for an array behind a pointer.
  TTC_T_OAC = 39,     // array of oacdef
  // Takes 4 host bytes. It is also the base type of the result set, type 116.
  TTC_T_CUR = 102,    // cursor number
  // Its base type is the row id, but the host value is a larger structure with the riddef at
  // TTC_RDD_RIDOFF. A pointer to such a value must be moved on by that offset before it is used as
  // a riddef pointer.
  TTC_T_RDD = 104,    // row-id descriptor of the handle layer
  // Its base type is the cursor number (102). What goes over the wire is therefore a number, while
  // the host value is a whole statement handle with that number at TTC_STM_CRSROFF.
  TTC_T_RSET = 116,   // result set: a statement handle of the handle layer
  // Contains a dcbdef by value, so the pointers of the describe block keep this record from a raw
  // copy too.
  TTC_T_CWD = 117,    // kpdcwd, a cursor description
  // Starts with an oacdef held by value, followed by three names that are each a pointer and a
  // count. It goes field by field; the first field alone would already rule out a raw copy.
  TTC_T_UDS = 124,    // udsdef
  // Two pointer and count pairs: dcbnuds counts the udsdef records behind dcbuds, and dcbdatl the
  // bytes behind dcbdat.
  TTC_T_DCB = 133,    // dcbdef, the describe block
  TTC_T_WRN = 135,    // kpuwrn, a warning
  // Its fields take 1 + 4 * 2 = 9 bytes, the struct 10, because a padding byte follows rxhflg to
  // align the 2-byte fields.
  TTC_T_RXH = 148,    // rxhdef, the row header
};

// Offset of the row id inside the handle layer's row-id descriptor (byte 8
// on the 32-bit layout; that layer asserts it).
#define TTC_RDD_RIDOFF 16u

// Offset of the server cursor number (32-bit) inside the handle layer's
// statement handle, the host value of a result set (that layer asserts it).
#define TTC_STM_CRSROFF 180u

// Element descriptor.
typedef struct piedef {
  // The bits are independent and are tested one at a time. ttcpir relies on PIE_RECORD to decide
  // whether more than a piedef stands at this address.
  uint8_t pieflg;   // PIE_* flags
  // Lets code that has only the descriptor's address name the type without searching the table.
  // For a record TTC_PIR sets it from the same argument as the base type.
  uint8_t piedty;   // the element type, equal to its index
  // 32 when the data may lie at any address, 33 when it needs alignment: characters have 32,
  // 4-byte integers and records 33.
  uint8_t piepnt;   // element type of a pointer to this type (32 or 33)
  // A type that is its own base repeats its number here, as 1, 12 and the records do. Type 97
  // gives 96 and type 95 gives 24, so their values take the form of those types.
  uint8_t pieknt;   // the base type whose wire form this type shares
  // For a record this is sizeof the struct, padding included: 16 for riddef. TTC_PIR checks that
  // the size fits into these 16 bits. Pointer types take the pointer size of the host the library
  // is built for.
  uint16_t piesiz;  // host size of one element in bytes
} piedef;

// The bits combine: 0x26 is a record that allows a raw copy and has pairs to look for, 0x16 a
// record of scalars that allows a raw copy.
enum {
  // A permission, not the answer: ttcrawok also requires that no pointer is found in the type.
  // oacdef has the bit and is still refused because of oactoid.
  PIE_RAW = 0x02,     // a raw copy of the host bytes is allowed
  // In this table the bit promises that the entry is the first member of a pirdef. ttcpir converts
  // the pointer on the strength of it, so it must not be put on an entry that is a bare piedef.
  PIE_RECORD = 0x04,  // a record, or a type of negotiation's second pass
  // Set on clsdef, exedef, fchdef, sfedef and mrcdef. Their lists have no P entry, so the struct
  // has no address that would have to be turned into a presence byte. A pointer added to one of
  // them would call for removing the bit.
  PIE_SCALARS = 0x10, // a record of scalars only: sent whole by the marshaller
  // Set on records such as oacdef and dcbdef, in which a pointer is followed by its count. The
  // order of the list makes the pair: oactoid comes first and oactoidl right after it.
  PIE_PAIRS = 0x20,   // pointer and count pairs are looked for
  // Set on types 109 and 111 to 115, the entries with flags 0x4b. These have PIE_RAW as well, so
  // ttcrawok answers 1 for them; code that must respect this bit has to test it for itself.
  PIE_OWN = 0x40,     // the type needs a routine of its own
};

// Field descriptor. pifoff is the field's offset in its host record (the
// 32-bit tables kept addresses in a dummy instance instead).
typedef struct pifdef {
  // Whether the number describes the field or the data behind it depends on PIF_ROLE_POINTER in
  // pifflg. For amsc it is 30 and the field is that integer; for amssid it is 30 too, but the
  // field is the address of one.
  uint8_t pifdty;   // element type of the field, or of the data it points at
  // Eight for a pointer field on this host, otherwise sizeof the member. Records held by value
  // have to fit as well: the oacdef at the start of udsdef gives 32. Being one byte wide, it
  // limits a field to 255 bytes.
  uint8_t pifsiz;   // field size in bytes
  // Mask with 0xFF to get the role before comparing it, since the options share the word. A
  // nullable text that goes to the server has 0x0512: role 18, null-ok and data in.
  uint16_t pifflg;  // low byte the role, high byte the options
  // Add it to the record's address to reach the field. It follows the host's alignment: in amsdef
  // the four fields lie at 0, 8, 16 and 24, because each 8-byte pointer has to be aligned.
  uint16_t pifoff;  // offset of the field in the record
  // Set for okorfp and okofdo of okodef, whose list entries are followed by a returned length but
  // by no count of the room. Without it the bytes the reply may write there would be unknown.
  uint16_t pifrom;  // pointer field that no count or length follows: the bytes
                    // its data takes, when more than one element (else 0)
} pifdef;

// Field roles (low byte of pifflg).
enum {
  // What an empty role in a list turns into. The value then moves without a range check and
  // without a tie to a pointer field.
  PIF_PLAIN = 0,
  // The null-ok option changes the lower bound: clscid refuses 0, while allcsr, listed with NUL,
  // accepts 0 as well as real cursor numbers.
  PIF_CURSOR = 1,      // cursor number: at least 1 (0 with null-ok), else 1001
  // Belongs to the pointer field before it in the list, so the two must stay in that order. It
  // counts elements and not bytes: al8i4l = 13 stands for thirteen 4-byte values, 52 bytes on the
  // host. For output data it gives the room of the buffer, as gbvvrml does for gbvvrn.
  PIF_COUNT = 3,       // element count of the current pointer field's data
  // Used for texts, as amstxtl after amstxt. A caller that passes -1 must have ended the text with
  // a 0; with any other length no such end is needed. PIF_COUNT has no such special value.
  PIF_LENGTH = 4,      // byte length of it; -1 up to the terminating 0
  // Bounds camcode and lonaud, which are 32-bit fields in the host record, to what a signed byte
  // can hold.
  PIF_MAX127 = 7,
  // Keeps a 32-bit field within the range of a signed 16-bit number: 32767 passes, 32768 does not.
  // exenit and fchnro are such fields.
  PIF_MAX32767 = 8,
  // Matters for the unsigned 32-bit fields, which could hold more: 0x7FFFFFFF is the last value
  // allowed and 0x80000000 is refused. An int32_t field cannot exceed the bound in the first
  // place.
  PIF_MAX31 = 9,       // upper bound 2147483647
  PIF_MAX31B = 10,
  // Stands on the position fields dfnpos, dscpos, lngpos and dsapos, which count from 1. The role
  // carries the error number with it, which is why three roles have the same test.
  PIF_POS1007 = 11,    // positive, else 1007
  // The role of gbvpos: the same test as PIF_POS1007 with another error for the caller.
  PIF_POS1006 = 12,    // positive, else 1006
  // The role of givpos, where a position of 0 has to be reported as 1030.
  PIF_POS1030 = 13,    // positive, else 1030
  // The lowest value with the pointer bit, 0x10. In the lists it goes together with PIF_ALLOC,
  // since the place for the data is made when the reply is read and there is no caller's pointer
  // to test beforehand.
  PIF_NOCHECK = 16,    // a pointer without checks (the alloc fields of reply records)
  // The role of the argument records' data pointers, 0x12 and so with the pointer bit. It makes
  // the field the current pointer to which a following count, length or returned length refers.
  PIF_POINTER = 18,    // pointer to data of type pifdty
  // Is a pointer itself (0x16 has the pointer bit), but describes the field before it instead of
  // starting a new one. The target is 2 bytes wide in the lists except for xdprlen, which points
  // at 4 bytes; pifdty tells which, and writing the wrong width would spoil the caller's memory.
  PIF_RETLEN = 22,     // pointer to the returned length of the current pointer field
};
// Bit of a role that marks a field holding a pointer.
#define PIF_ROLE_POINTER 0x10u

// Field options (high byte of pifflg, here shifted into place).
#define PIF_NULLOK 0x0100u  // may be null or zero
// A pointer with neither this nor PIF_OUT, such as inoctx, ontctx or plscup, has data that moves
// in neither direction; its presence is what the peer learns.
#define PIF_IN 0x0400u      // data goes to the server with the call
// Such a field needs a place for the result: the caller's buffer, or with PIF_ALLOC one made on
// reply. With null-ok the caller may leave the pointer null when the value is not wanted, as for
// the results of dscdef.
#define PIF_OUT 0x0800u     // data comes back in message 8
// Depends on what was seen earlier in the same call, so the option alone does not tell whether the
// data is sent. The fields that have it are nullable input buffers, for example allbnu.
#define PIF_INLINE 0x1000u  // left out when a short long bind was seen
// The position in the list matters here. In al7def the mark begins at al7dfo and stands again on
// al7bno; in al8def it is on al8bno alone, with output fields after it.
#define PIF_LAST 0x2000u    // data from here on is sent by the send callback
// Needed where the size is known only from the reply, as for al8kv or authovl. A field with this
// option that ends up filled holds memory that somebody has to release.
#define PIF_ALLOC 0x4000u   // an absent output buffer is allocated on reply

// Record descriptor: the element descriptor first, so that a table entry
// that points at a pirdef also points at its piedef.
typedef struct pirdef {
  // Has to stay the first member: the table stores this member's address and ttcpir converts it
  // back to the pirdef. A member placed before it would make each record entry point into the
  // middle of its descriptor.
  piedef pirpie;
  // One byte, so a list may have 255 entries at most, which TTC_PIR checks. The longest list,
  // alldef, has 34.
  uint8_t pirflc;          // number of fields
  // A constant array in list order, which is the order on the wire, so it is walked from the
  // front. It has pirflc entries and no end mark.
  const pifdef *pirpif;    // the field list
  // Sums the fields without padding and with 4 bytes for a pointer, so it is no host size: alldef
  // has 34 * 4 = 136 here, against 240 bytes for the struct with 8-byte pointers. Use piesiz to
  // allocate or step through host records.
  uint8_t pirpsz;          // packed size of the record (the presence byte)
} pirdef;

// The element descriptor table: null for types 0, 58, 74 and 88.
extern const piedef *const ttcpie[TTCNPI];

// The record descriptor of a type, or null when the type is no record.
const pirdef *ttcpir(uint32_t type);

// 1 when a value of the type may travel as its raw host bytes on this host:
// the descriptor allows a raw copy and neither the type nor any field of the
// record (nested records included) holds a pointer.
int ttcrawok(uint32_t type);

// ---------------------------------------------------------------------------
// Host records.
//
// Each list gives F(record, field, kind, role, options) for a plain field
// and P(...) for a field that holds a pointer to data of that kind; the kind
// names the element type (TTC_ET_*) and the host type (TTC_CT_*).

typedef uint8_t ttcbyte;
// Named in advance because dcbdef points at udsdef records before that struct is defined. A
// pointer needs no more than the name; a member held by value needs the full struct, which is why
// the nested records come first below.
typedef struct udsdef udsdef;
typedef struct udbdef udbdef;
// Needed in full by udsdef and ud7def, which hold it by value, so its list has to stay above
// theirs.
typedef struct oacdef oacdef;
typedef struct kpdkv kpdkv;
// authdf points at arrays of it, one for input and one for output; in both directions the number
// of entries is given beside the array.
typedef struct kvaldf kvaldf;
// Used in two ways: aqedef holds it by value, aqddef through a pointer. The first use requires the
// complete struct before aqedef.
typedef struct aqmdef aqmdef;
// The describe records form a circle, which no order of definitions could resolve: kpcds points at
// kpcdsl, and kpcdsl points back at an array of kpcds. Naming them in advance makes the pointers
// possible.
typedef struct kpcds kpcds;
typedef struct kpcdsh kpcdsh;
typedef struct kpcdsl kpcdsl;
typedef struct kpcdst kpcdst;
typedef struct kpcdsv kpcdsv;
typedef struct kpcdsp kpcdsp;
typedef struct kpcdsf kpcdsf;
typedef struct kpcdsk kpcdsk;
typedef struct kpcdsy kpcdsy;
typedef struct kpcdsq kpcdsq;
typedef struct kpcdsc kpcdsc;
typedef struct kpcdsa kpcdsa;
typedef struct kpcdsty kpcdsty;

// A kind needs two words, TTC_ET_ for the descriptor and TTC_CT_ for the struct member, because
// the list macros paste the kind onto both. They must fit each other: the host type should have
// the size that the element descriptor gives, or a walk over an array would use the wrong step.
#define TTC_ET_CHR 1
#define TTC_CT_CHR char
// Used only behind pointers (aqmeqt, okgtime). As a member held by value it would be a single
// byte, while a date takes 7.
#define TTC_ET_DAT 12
#define TTC_CT_DAT ttcbyte
// By value one byte, for flags and short counts; behind a pointer a string of bytes, where a count
// equals the number of bytes.
#define TTC_ET_BIN 23
#define TTC_CT_BIN ttcbyte
// Same element type as BIN; the width comes from the host type, so the field descriptor of auaadr
// has type 23 and size 4. The token thereby moves as four raw bytes and not in the wire form of a
// number.
#define TTC_ET_TOKEN 23   // a 4-byte address token (see auadef)
#define TTC_CT_TOKEN uint32_t
// Also the type of most returned lengths. A caller's variable for one must be 16 bits wide, even
// where the room beside it is a 32-bit field.
#define TTC_ET_UB2 25
#define TTC_CT_UB2 uint16_t
// Many of its fields have the role max31 and so use only the lower half of the range. Others, such
// as lobsoff and al8opt, have no role and can take any 32-bit value.
#define TTC_ET_UB4 26
#define TTC_CT_UB4 uint32_t
// int8_t and not char, since char may be unsigned on some platforms and a negative scale in oacscl
// would then read as a large positive number.
#define TTC_ET_B1 27
#define TTC_CT_B1 int8_t
// Signed, so oerepo and the value behind dscerr can be negative, unlike fields of the kind UB2.
#define TTC_ET_B2 28
#define TTC_CT_B2 int16_t
// Kept apart from WORD although both are int32_t: the kind decides which element type the
// descriptor names, and the two types have different entries.
#define TTC_ET_B4 29
#define TTC_CT_B4 int32_t
// The usual kind for numbers in the argument records: cursors, positions, counts and lengths.
// Being signed, it can carry the -1 that the role length gives a meaning.
#define TTC_ET_WORD 30
#define TTC_CT_WORD int32_t
#define TTC_ET_UWORD 31
#define TTC_CT_UWORD uint32_t
// A struct by value, so ti5def must be complete where riddef is defined. The field descriptor gets
// type 10, under which ttcpir finds the nested list.
#define TTC_ET_TI5 10
#define TTC_CT_TI5 ti5def
// Gives the 16 bytes of oerrid inside the status. The nested record is described by its type
// number and not by an address, so the order of the descriptors does not matter.
#define TTC_ET_RID 11
#define TTC_CT_RID riddef
// 39, although the C type is the struct of record 120. holds_pointer names 39 directly for that
// reason: ttcpir has no fields to search there.
#define TTC_ET_OAC 39
#define TTC_CT_OAC oacdef
// Used by alludb, whose room allnudb counts in whole records of 4 bytes.
#define TTC_ET_UDB 87
#define TTC_CT_UDB udbdef
// With void as its host type this kind works only in P entries, where it gives a void pointer; an
// F entry would declare a void member and not compile. aqepay and aqdpay use it, and the element
// size comes from the table.
#define TTC_ET_INTY 109
#define TTC_CT_INTY void
// The lists use it behind pointers: dcbuds, alluds, dsauds and dnyuds. The records of such an
// array lie sizeof(udsdef) apart.
#define TTC_ET_UDS 124
#define TTC_CT_UDS udsdef
// Held by value in kpdcwd, so the describe block is part of the cursor description and has no
// presence byte of its own.
#define TTC_ET_DCB 133
#define TTC_CT_DCB dcbdef
// Used twice in authdf: authivl goes out with the count authivln, authovl comes back in allocated
// memory with its number in authovln.
#define TTC_ET_KVAL 151
#define TTC_CT_KVAL kvaldf
// The node of the describe tree. Parts that list further objects, such as columns or arguments,
// point back at arrays of this kind, so code that reads or frees the tree has to recurse.
#define TTC_ET_DSYR 159
#define TTC_CT_DSYR kpcds
// The kinds from here to DSYA, and DSYTY, are each named once, by a pointer in kpcds. Adding a
// part to the tree takes such a pair of words, a list, a descriptor and a table entry.
#define TTC_ET_DSYH 160
#define TTC_CT_DSYH kpcdsh
// The kpcdsl behind it has one array of DSYR, counted by a 16-bit num_kpcdsl, where most other
// counts in the tree have 8 bits.
#define TTC_ET_DSYL 161
#define TTC_CT_DSYL kpcdsl
#define TTC_ET_DSYT 162
#define TTC_CT_DSYT kpcdst
#define TTC_ET_DSYV 163
#define TTC_CT_DSYV kpcdsv
#define TTC_ET_DSYP 164
#define TTC_CT_DSYP kpcdsp
#define TTC_ET_DSYF 165
#define TTC_CT_DSYF kpcdsf
#define TTC_ET_DSYK 166
#define TTC_CT_DSYK kpcdsk
#define TTC_ET_DSYY 167
#define TTC_CT_DSYY kpcdsy
#define TTC_ET_DSYQ 168
#define TTC_CT_DSYQ kpcdsq
#define TTC_ET_DSYC 169
#define TTC_CT_DSYC kpcdsc
#define TTC_ET_DSYA 170
#define TTC_CT_DSYA kpcdsa
// Number 173, apart from the run 159 to 170 of the other describe kinds, so a range test on those
// numbers would miss it.
#define TTC_ET_DSYTY 173
#define TTC_CT_DSYTY kpcdsty
// Used for arrays with a count or returned length beside them: al8kv and aqdrec on the way back,
// aqerec on the way out. An entry has two pointers, so the array moves record by record and field
// by field.
#define TTC_ET_KV 175
#define TTC_CT_KV kpdkv
// Appears by value in aqempr and behind an allocated pointer in aqdmpr. The first has a fixed
// place in its record; the second may be null.
#define TTC_ET_AQM 177
#define TTC_CT_AQM aqmdef

// Role and option words of the lists.
#define TTC_R_ 0
// The words are pasted from the third argument after the kind in a list entry, in lower case as
// written there. A role spelled wrongly gives an unknown name where the descriptors are made, not
// where the struct is.
#define TTC_R_cursor PIF_CURSOR
// Write this entry after its pointer and before a retlen for the same data, as gbvvrn, gbvvrml,
// gbvvrcl do.
#define TTC_R_count PIF_COUNT
// Choose this instead of count when the caller may leave the length to be found from the text's
// end.
#define TTC_R_length PIF_LENGTH
#define TTC_R_max127 PIF_MAX127
#define TTC_R_max32767 PIF_MAX32767
#define TTC_R_max31 PIF_MAX31
#define TTC_R_pos1007 PIF_POS1007
#define TTC_R_pos1006 PIF_POS1006
#define TTC_R_pos1030 PIF_POS1030
// The word says alloc, but the role by itself means a pointer without checks. The allocation is
// asked for by the option ALC, which the lists give along with it.
#define TTC_R_alloc PIF_NOCHECK
// Without the option NUL the pointer is required; with it the caller may pass null. The direction
// of the data comes from IN and OUT, so this word says nothing about it.
#define TTC_R_pointer PIF_POINTER
// The entry must be a P entry, because the caller passes the place for the length and not the
// length. It normally has the same OUT option as its data.
#define TTC_R_retlen PIF_RETLEN
// The option words of the lists (NUL, IN, OUT, INL, LST, ALC) are defined
// only where the descriptors are made: the structs do not use them.

#define TTC_MEMBER_F(rec, name, kind, role, opts) TTC_CT_##kind name;
// Role and options are dropped, since they matter to the descriptor alone: P(amsdef, amstxt, CHR,
// pointer, IN) becomes char *amstxt. A list can therefore change a check or a direction without
// changing the struct.
#define TTC_MEMBER_P(rec, name, kind, role, opts) TTC_CT_##kind *name;
// Expands the list once more, this time into members in the same order. The struct is not packed:
// amsdef needs 4 + 8 + 4 + 8 = 24 bytes for its members but takes 32, as each pointer is aligned
// to 8. Offsets must for that reason come from offsetof and not from adding up sizes.
#define TTC_RECORD(rec) \
  typedef struct rec { TTC_FIELDS_##rec(TTC_MEMBER_F, TTC_MEMBER_P) } rec;

// ---- Records nested in others come first.

// ti5def (10): the block part of a row id.
#define TTC_FIELDS_ti5def(F, P) \
  F(ti5def, tidrba, UB4, , 0) F(ti5def, tidpid, UB2, , 0) F(ti5def, tidtbl, BIN, , 0)
// First of all because riddef holds it by value and oerdef in turn holds riddef. Its alignment is
// 4, which leaves no gap before it in either record.
TTC_RECORD(ti5def)

// riddef (11): a row id.
#define TTC_FIELDS_riddef(F, P) \
  F(riddef, ridtid, TI5, , 0) F(riddef, ridrba, UB4, , 0) F(riddef, ridsqn, UB2, , 0)
TTC_RECORD(riddef)

// oacdef (120): the type descriptor of a bind or define.
#define TTC_FIELDS_oacdef(F, P)                                                             \
  F(oacdef, oacdty, BIN, , 0) F(oacdef, oacflg, BIN, , 0) F(oacdef, oacpre, BIN, , 0)        \
  F(oacdef, oacscl, B1, , 0) F(oacdef, oacmxl, UB4, , 0) F(oacdef, oacmal, UB4, , 0)         \
  F(oacdef, oacfl2, UB4, , 0) P(oacdef, oactoid, BIN, alloc, ALC)                           \
  F(oacdef, oactoidl, UB2, count, 0) F(oacdef, oacvsn, UB2, , 0) F(oacdef, oaccsi, UB2, , 0) \
  F(oacdef, oaccsfrm, BIN, , 0)
TTC_RECORD(oacdef)

// dcbdef (133): the describe block of message 16.
#define TTC_FIELDS_dcbdef(F, P)                                                     \
  F(dcbdef, dcbmrsz, UB4, , 0) P(dcbdef, dcbuds, UDS, alloc, ALC)                   \
  F(dcbdef, dcbnuds, UB2, count, 0) P(dcbdef, dcbdat, BIN, alloc, ALC)              \
  F(dcbdef, dcbdatl, UB2, count, 0)
TTC_RECORD(dcbdef)

// aqmdef (177): message properties of a queue operation.
#define TTC_FIELDS_aqmdef(F, P)                                                          \
  F(aqmdef, aqmpri, B4, max31, NUL) F(aqmdef, aqmdel, B4, max31, NUL)                    \
  F(aqmdef, aqmexp, B4, max31, NUL) P(aqmdef, aqmcor, CHR, alloc, NUL | ALC)             \
  F(aqmdef, aqmcol, WORD, count, NUL) F(aqmdef, aqmatt, B4, max31, NUL)                  \
  P(aqmdef, aqmeqn, CHR, alloc, NUL | ALC) F(aqmdef, aqmeql, WORD, count, NUL)           \
  F(aqmdef, aqmsta, B4, max31, NUL) P(aqmdef, aqmeqt, DAT, alloc, NUL | ALC)             \
  F(aqmdef, aqmetl, WORD, count, NUL)
TTC_RECORD(aqmdef)

// ---- Reply and message records.

// oerdef (34): the status that ends a call.
#define TTC_FIELDS_oerdef(F, P)                                                          \
  F(oerdef, oercnt, UB4, , 0) F(oerdef, oerrcd, UB2, , 0) F(oerdef, oerape, UB2, , 0)    \
  F(oerdef, oeraer, UB2, , 0) F(oerdef, oercid, UB2, , 0) F(oerdef, oerepo, B2, , 0)     \
  F(oerdef, oertyp, BIN, , 0) F(oerdef, oerfatal, B1, , 0) F(oerdef, oerflg, B1, , 0)    \
  F(oerdef, oeropt, B1, , 0) F(oerdef, oerpar, BIN, , 0) F(oerdef, oerwflg, BIN, , 0)    \
  F(oerdef, oerrid, RID, , 0) F(oerdef, oerose, WORD, , 0) F(oerdef, oersnum, BIN, , 0)  \
  F(oerdef, oercseq, BIN, , 0) F(oerdef, oerpad1, UB2, , 0) F(oerdef, oereof, UB4, , 0)
TTC_RECORD(oerdef)

// fundef (35): function code and sequence number of a call.
#define TTC_FIELDS_fundef(F, P) F(fundef, funfcn, BIN, , 0) F(fundef, funseq, BIN, , 0)
TTC_RECORD(fundef)

// auadef (36): data for an address. auaadr is a 4-byte token naming memory
// the caller registered for the call, never an address.
#define TTC_FIELDS_auadef(F, P) F(auadef, aualen, WORD, , 0) F(auadef, auaadr, TOKEN, , 0)
TTC_RECORD(auadef)

// rxh7def (37): the row header in its version 7 form.
#define TTC_FIELDS_rxh7def(F, P)                                                      \
  F(rxh7def, rxh7flg, BIN, , 0) F(rxh7def, rxh7cnt, BIN, , 0)                         \
  F(rxh7def, rxh7itn, UB2, , 0) F(rxh7def, rxh7nit, UB2, , 0) F(rxh7def, rxh7acl, UB2, , 0)
TTC_RECORD(rxh7def)

// oa6def (38): a version 6 type descriptor.
#define TTC_FIELDS_oa6def(F, P)                                                      \
  F(oa6def, oa6dty, BIN, , 0) F(oa6def, oa6flg, BIN, , 0) F(oa6def, oa6pre, BIN, , 0) \
  F(oa6def, oa6scl, B1, , 0) F(oa6def, oa6mxl, UB2, , 0)
TTC_RECORD(oa6def)

// ud7def (66): a column description in its version 7 form.
#define TTC_FIELDS_ud7def(F, P) \
  F(ud7def, ud7oac, OAC, , 0) F(ud7def, ud7nul, BIN, , 0) F(ud7def, ud7cnl, BIN, , 0)
TTC_RECORD(ud7def)

// udbdef (87): a bind description.
#define TTC_FIELDS_udbdef(F, P)                                                       \
  F(udbdef, udbflg, BIN, , 0) F(udbdef, udbpos, BIN, , 0) F(udbdef, udbbnml, BIN, , 0) \
  F(udbdef, udbinml, BIN, , 0)
TTC_RECORD(udbdef)

// oa7def (93): a version 7 type descriptor.
#define TTC_FIELDS_oa7def(F, P)                                                      \
  F(oa7def, oa7dty, BIN, , 0) F(oa7def, oa7flg, BIN, , 0) F(oa7def, oa7pre, BIN, , 0) \
  F(oa7def, oa7scl, B1, , 0) F(oa7def, oa7mxl, UB4, , 0) F(oa7def, oa7mal, UB4, , 0)  \
  F(oa7def, oa7fl2, UB4, , 0)
TTC_RECORD(oa7def)

// kpdcwd (117): a cursor description.
#define TTC_FIELDS_kpdcwd(F, P) F(kpdcwd, dcb_kpdcwd, DCB, , 0) F(kpdcwd, cno_kpdcwd, UB4, , 0)
TTC_RECORD(kpdcwd)

// udsdef (124): a column description.
#define TTC_FIELDS_udsdef(F, P)                                                         \
  F(udsdef, udsoac, OAC, , 0) F(udsdef, udsnul, BIN, , 0) F(udsdef, udscnl, BIN, count, 0) \
  P(udsdef, udscolnm, CHR, alloc, ALC) F(udsdef, udscolnl, BIN, count, 0)                 \
  P(udsdef, udssnm, CHR, alloc, ALC) F(udsdef, udssnl, UB4, count, 0)                     \
  P(udsdef, udstnm, CHR, alloc, ALC) F(udsdef, udstnl, UB4, count, 0)
TTC_RECORD(udsdef)

// kpuwrn (135): a warning.
#define TTC_FIELDS_kpuwrn(F, P) \
  F(kpuwrn, wrnnum, UB2, , 0) F(kpuwrn, wrnlen, UB2, length, 0) F(kpuwrn, wrnflg, UB2, , 0)
TTC_RECORD(kpuwrn)

// kokolh (137), kpctoh (138), kokoch (141), kokonp (149): object headers.
#define TTC_FIELDS_kokolh(F, P)                                                          \
  P(kokolh, oid_kokolh, BIN, alloc, ALC) F(kokolh, oidl_kokolh, UB2, count, 0)           \
  P(kokolh, snp_kokolh, BIN, alloc, ALC) F(kokolh, snpl_kokolh, UB2, count, 0)           \
  F(kokolh, lvl_kokolh, UB4, , 0) F(kokolh, flag_kokolh, UB4, , 0)
TTC_RECORD(kokolh)
#define TTC_FIELDS_kpctoh(F, P)                                                          \
  P(kpctoh, toid_kpctoh, BIN, alloc, ALC) F(kpctoh, toidl_kpctoh, UB2, count, 0)         \
  P(kpctoh, oid_kpctoh, BIN, alloc, ALC) F(kpctoh, oidl_kpctoh, UB2, count, 0)           \
  P(kpctoh, snp_kpctoh, BIN, alloc, ALC) F(kpctoh, snpl_kpctoh, UB2, count, 0)           \
  F(kpctoh, vsn_kpctoh, UB2, , 0) F(kpctoh, len_kpctoh, UB4, , 0) F(kpctoh, flgs_kpctoh, UB2, , 0)
TTC_RECORD(kpctoh)
#define TTC_FIELDS_kokoch(F, P)                                                          \
  P(kokoch, tprf_kokoch, BIN, alloc, ALC) F(kokoch, tprfl_kokoch, UB2, count, 0)         \
  F(kokoch, lvl_kokoch, UB4, , 0) F(kokoch, flag_kokoch, UB4, , 0)
TTC_RECORD(kokoch)
#define TTC_FIELDS_kokonp(F, P)                                                          \
  F(kokonp, nsp_kokonp, WORD, , 0) P(kokonp, sch_kokonp, CHR, alloc, ALC)                \
  F(kokonp, scl_kokonp, BIN, count, 0) P(kokonp, scp_kokonp, BIN, alloc, ALC)            \
  F(kokonp, scpl_kokonp, UB2, count, 0) P(kokonp, txt_kokonp, CHR, alloc, ALC)           \
  F(kokonp, txtl_kokonp, BIN, count, 0) F(kokonp, nmfl_kokonp, BIN, , 0)                 \
  P(kokonp, rfp_kokonp, BIN, alloc, ALC) F(kokonp, rfpl_kokonp, UB2, count, 0)           \
  F(kokonp, flag_kokonp, BIN, , 0)
TTC_RECORD(kokonp)

// rxhdef (148): the row header.
#define TTC_FIELDS_rxhdef(F, P)                                                        \
  F(rxhdef, rxhflg, BIN, , 0) F(rxhdef, rxhcnt, UB2, , 0) F(rxhdef, rxhitn, UB2, , 0)  \
  F(rxhdef, rxhnit, UB2, , 0) F(rxhdef, rxhacl, UB2, , 0)
TTC_RECORD(rxhdef)

// kvaldf (151): a key and value.
#define TTC_FIELDS_kvaldf(F, P)                                                        \
  P(kvaldf, kvalky, CHR, alloc, ALC) F(kvaldf, kvalkyl, WORD, count, 0)                \
  P(kvaldf, kvalvl, CHR, alloc, ALC) F(kvaldf, kvalvll, WORD, count, 0)                \
  F(kvaldf, kvalflg, UB4, , 0)
TTC_RECORD(kvaldf)

// The describe tree (159 to 170, 173).
#define TTC_FIELDS_kpcds(F, P)                                                                \
  P(kpcds, header_kpcds, DSYH, alloc, ALC) F(kpcds, headerl_kpcds, BIN, count, 0)             \
  P(kpcds, env_kpcds, UB4, alloc, ALC) F(kpcds, envl_kpcds, BIN, count, 0)                    \
  F(kpcds, con_kpcds, BIN, , 0) P(kpcds, list_kpcds, DSYL, alloc, ALC)                        \
  F(kpcds, listl_kpcds, BIN, count, 0) P(kpcds, table_kpcds, DSYT, alloc, ALC)                \
  F(kpcds, tablel_kpcds, BIN, count, 0) P(kpcds, view_kpcds, DSYV, alloc, ALC)                \
  F(kpcds, viewl_kpcds, BIN, count, 0) P(kpcds, proc_kpcds, DSYP, alloc, ALC)                 \
  F(kpcds, procl_kpcds, BIN, count, 0) P(kpcds, func_kpcds, DSYF, alloc, ALC)                 \
  F(kpcds, funcl_kpcds, BIN, count, 0) P(kpcds, pkg_kpcds, DSYK, alloc, ALC)                  \
  F(kpcds, pkgl_kpcds, BIN, count, 0) P(kpcds, synonym_kpcds, DSYY, alloc, ALC)               \
  F(kpcds, synl_kpcds, BIN, count, 0) P(kpcds, column_kpcds, DSYC, alloc, ALC)                \
  F(kpcds, coll_kpcds, BIN, count, 0) P(kpcds, argument_kpcds, DSYA, alloc, ALC)              \
  F(kpcds, argl_kpcds, BIN, count, 0) P(kpcds, seq_kpcds, DSYQ, alloc, ALC)                   \
  F(kpcds, seql_kpcds, BIN, count, 0) P(kpcds, type_kpcds, DSYTY, alloc, ALC)                 \
  F(kpcds, typel_kpcds, BIN, count, 0)
TTC_RECORD(kpcds)
#define TTC_FIELDS_kpcdsh(F, P)                                                      \
  F(kpcdsh, type_kpcdsh, BIN, , 0) P(kpcdsh, time_kpcdsh, BIN, alloc, ALC)           \
  F(kpcdsh, timel_kpcdsh, UB2, count, 0)
TTC_RECORD(kpcdsh)
#define TTC_FIELDS_kpcdsl(F, P)                                                      \
  F(kpcdsl, type_kpcdsl, BIN, , 0) P(kpcdsl, array_kpcdsl, DSYR, alloc, ALC)         \
  F(kpcdsl, num_kpcdsl, UB2, count, 0)
TTC_RECORD(kpcdsl)
#define TTC_FIELDS_kpcdst(F, P)                                                              \
  F(kpcdst, objid_kpcdst, UB4, , 0) P(kpcdst, ref_kpcdst, BIN, alloc, ALC)                   \
  F(kpcdst, refl_kpcdst, BIN, count, 0) P(kpcdst, collst_kpcdst, DSYR, alloc, ALC)           \
  F(kpcdst, collstl_kpcdst, BIN, count, 0) F(kpcdst, num_cols_kpcdst, UB2, , 0)              \
  F(kpcdst, tsn_kpcdst, WORD, , 0) F(kpcdst, rdba_kpcdst, UB4, , 0)                          \
  F(kpcdst, clustered_kpcdst, BIN, , 0) F(kpcdst, partitioned_kpcdst, BIN, , 0)              \
  F(kpcdst, index_only_kpcdst, BIN, , 0)
TTC_RECORD(kpcdst)
#define TTC_FIELDS_kpcdsv(F, P)                                                              \
  F(kpcdsv, objid_kpcdsv, UB4, , 0) P(kpcdsv, ref_kpcdst, BIN, alloc, ALC)                   \
  F(kpcdsv, refl_kpcdst, BIN, count, 0) P(kpcdsv, collst_kpcdsv, DSYR, alloc, ALC)           \
  F(kpcdsv, collstl_kpcdsv, BIN, count, 0) F(kpcdsv, num_cols_kpcdsv, UB2, , 0)
TTC_RECORD(kpcdsv)
#define TTC_FIELDS_kpcdsp(F, P)                                                              \
  P(kpcdsp, name_kpcdsp, CHR, alloc, ALC) F(kpcdsp, namel_kpcdsp, UB2, count, 0)             \
  F(kpcdsp, ovl_kpcdsp, UB2, , 0) P(kpcdsp, arglist_kpcdsp, DSYR, alloc, ALC)                \
  F(kpcdsp, arglistl_kpcdsp, BIN, count, 0)
TTC_RECORD(kpcdsp)
#define TTC_FIELDS_kpcdsf(F, P)                                                              \
  P(kpcdsf, name_kpcdsf, CHR, alloc, ALC) F(kpcdsf, namel_kpcdsf, UB2, count, 0)             \
  F(kpcdsf, ovl_kpcdsf, UB2, , 0) P(kpcdsf, arglist_kpcdsf, DSYR, alloc, ALC)                \
  F(kpcdsf, arglistl_kpcdsf, BIN, count, 0)
TTC_RECORD(kpcdsf)
#define TTC_FIELDS_kpcdsk(F, P) \
  P(kpcdsk, subprgs_kpcdsk, DSYR, alloc, ALC) F(kpcdsk, subprgl_kpcdsk, BIN, count, 0)
TTC_RECORD(kpcdsk)
#define TTC_FIELDS_kpcdsy(F, P)                                                              \
  F(kpcdsy, objid_kpcdsy, UB4, , 0) P(kpcdsy, schnm_kpcdsy, CHR, alloc, ALC)                 \
  F(kpcdsy, schnml_kpcdsy, UB2, count, 0) P(kpcdsy, name_kpcdsy, CHR, alloc, ALC)            \
  F(kpcdsy, namel_kpcdsy, UB2, count, 0) P(kpcdsy, link_kpcdsy, CHR, alloc, ALC)             \
  F(kpcdsy, linkl_kpcdsy, UB2, count, 0)
TTC_RECORD(kpcdsy)
#define TTC_FIELDS_kpcdsq(F, P)                                                              \
  F(kpcdsq, objid_kpcdsq, UB4, , 0) P(kpcdsq, min_kpcdsq, BIN, alloc, ALC)                   \
  F(kpcdsq, minl_kpcdsq, UB2, count, 0) P(kpcdsq, max_kpcdsq, BIN, alloc, ALC)               \
  F(kpcdsq, maxl_kpcdsq, UB2, count, 0) P(kpcdsq, incr_kpcdsq, BIN, alloc, ALC)              \
  F(kpcdsq, incrl_kpcdsq, UB2, count, 0) P(kpcdsq, cache_kpcdsq, BIN, alloc, ALC)            \
  F(kpcdsq, cachel_kpcdsq, UB2, count, 0) F(kpcdsq, order_kpcdsq, BIN, , 0)                  \
  P(kpcdsq, hwm_kpcdsq, BIN, alloc, ALC) F(kpcdsq, hwml_kpcdsq, UB2, count, 0)
TTC_RECORD(kpcdsq)
#define TTC_FIELDS_kpcdsc(F, P)                                                              \
  F(kpcdsc, size_kpcdsc, UB2, , 0) F(kpcdsc, dty_kpcdsc, UB2, , 0)                           \
  P(kpcdsc, name_kpcdsc, CHR, alloc, ALC) F(kpcdsc, namel_kpcdsc, UB2, count, 0)             \
  F(kpcdsc, precision_kpcdsc, BIN, , 0) F(kpcdsc, scale_kpcdsc, B1, , 0)                     \
  F(kpcdsc, isnull_kpcdsc, BIN, , 0) P(kpcdsc, typsch_kpcdsc, CHR, alloc, ALC)               \
  F(kpcdsc, typschl_kpcdsc, UB2, count, 0) P(kpcdsc, typnm_kpcdsc, CHR, alloc, ALC)          \
  F(kpcdsc, typnml_kpcdsc, UB2, count, 0) P(kpcdsc, ref_kpcdsc, BIN, alloc, ALC)             \
  F(kpcdsc, refl_kpcdsc, BIN, count, 0) F(kpcdsc, charsetid_kpcdsc, UB2, , 0)                \
  F(kpcdsc, charsetform_kpcdsc, BIN, , 0)
TTC_RECORD(kpcdsc)
#define TTC_FIELDS_kpcdsa(F, P)                                                              \
  F(kpcdsa, pos_kpcdsa, UB2, , 0) F(kpcdsa, size_kpcdsa, UB4, , 0)                           \
  F(kpcdsa, dty_kpcdsa, UB2, , 0) P(kpcdsa, name_kpcdsa, CHR, alloc, ALC)                    \
  F(kpcdsa, namel_kpcdsa, UB2, count, 0) F(kpcdsa, precision_kpcdsa, BIN, , 0)               \
  F(kpcdsa, scale_kpcdsa, B1, , 0) F(kpcdsa, level_kpcdsa, UB2, , 0)                         \
  F(kpcdsa, radix_kpcdsa, BIN, , 0) F(kpcdsa, iomode_kpcdsa, BIN, , 0)                       \
  F(kpcdsa, isnull_kpcdsa, BIN, , 0) F(kpcdsa, def_kpcdsa, BIN, , 0)                         \
  F(kpcdsa, charsetid_kpcdsa, UB2, , 0) F(kpcdsa, charsetform_kpcdsa, BIN, , 0)              \
  P(kpcdsa, typsch_kpcdsa, CHR, alloc, ALC) F(kpcdsa, typschl_kpcdsa, UB2, count, 0)         \
  P(kpcdsa, typnm_kpcdsa, CHR, alloc, ALC) F(kpcdsa, typnml_kpcdsa, UB2, count, 0)           \
  P(kpcdsa, typsubn_kpcdsa, CHR, alloc, ALC) F(kpcdsa, typsubnl_kpcdsa, UB2, count, 0)       \
  P(kpcdsa, link_kpcdsa, CHR, alloc, ALC) F(kpcdsa, linkl_kpcdsa, UB2, count, 0)             \
  P(kpcdsa, ref_kpcdsa, BIN, alloc, ALC) F(kpcdsa, refl_kpcdsa, BIN, count, 0)               \
  P(kpcdsa, arglist_kpcdsa, DSYR, alloc, ALC) F(kpcdsa, arglistl_kpcdsa, BIN, count, 0)
TTC_RECORD(kpcdsa)
#define TTC_FIELDS_kpcdsty(F, P)                                                             \
  F(kpcdsty, objid_kpcdsty, UB4, , 0) P(kpcdsty, ref_kpcdsty, BIN, alloc, ALC)               \
  F(kpcdsty, refl_kpcdsty, BIN, count, 0) P(kpcdsty, attr_kpcdsty, DSYR, alloc, ALC)         \
  F(kpcdsty, attrnl_kpcdsty, BIN, count, 0) F(kpcdsty, num_attr_kpcdsty, UB2, , 0)           \
  P(kpcdsty, meth_kpcdsty, DSYR, alloc, ALC) F(kpcdsty, methnl_kpcdsty, BIN, count, 0)       \
  F(kpcdsty, num_meth_kpcdsty, UB2, , 0) P(kpcdsty, map_kpcdsty, DSYR, alloc, ALC)           \
  F(kpcdsty, mapnl_kpcdsty, BIN, count, 0) P(kpcdsty, order_kpcdsty, DSYR, alloc, ALC)       \
  F(kpcdsty, ordernl_kpcdsty, BIN, count, 0)
TTC_RECORD(kpcdsty)

// kpdkv (175): a key/value entry.
#define TTC_FIELDS_kpdkv(F, P)                                                       \
  P(kpdkv, kpdkvcv, CHR, alloc, ALC) F(kpdkv, kpdkvcl, UB2, count, 0)                \
  P(kpdkv, kpdkvbv, BIN, alloc, ALC) F(kpdkv, kpdkvbl, UB2, count, 0)                \
  F(kpdkv, kpdkvk, UB2, , 0)
TTC_RECORD(kpdkv)

// ---- Argument records of the calls (function code table).

#define TTC_FIELDS_amsdef(F, P)                                                        \
  F(amsdef, amsc, WORD, cursor, 0) P(amsdef, amstxt, CHR, pointer, IN)                 \
  F(amsdef, amstxtl, WORD, length, 0) P(amsdef, amssid, WORD, pointer, OUT)
TTC_RECORD(amsdef)
#define TTC_FIELDS_brndef(F, P)                                                              \
  F(brndef, brncid, WORD, cursor, 0) F(brndef, brnbvn, WORD, max32767, 0)                    \
  P(brndef, brnoac, OAC, pointer, IN) P(brndef, brnacp, BIN, pointer, NUL | IN | INL)        \
  F(brndef, brnacl, WORD, count, NUL)
TTC_RECORD(brndef)
#define TTC_FIELDS_brpdef(F, P)                                                              \
  F(brpdef, brpcid, WORD, cursor, 0) F(brpdef, brppos, WORD, max32767, 0)                    \
  P(brpdef, brpoac, OAC, pointer, IN) F(brpdef, brpnac, WORD, count, 0)                      \
  P(brpdef, brpacp, BIN, pointer, NUL | IN | INL) F(brpdef, brpacl, WORD, count, NUL)
TTC_RECORD(brpdef)
#define TTC_FIELDS_brvdef(F, P)                                                              \
  F(brvdef, brvcid, WORD, cursor, 0) P(brvdef, brvnam, CHR, pointer, IN)                     \
  F(brvdef, brvnml, WORD, length, 0) P(brvdef, brvoac, OAC, pointer, IN)                     \
  P(brvdef, brvacp, BIN, pointer, NUL | IN | INL) F(brvdef, brvacl, WORD, count, NUL)
TTC_RECORD(brvdef)
#define TTC_FIELDS_camdef(F, P)                                                              \
  P(camdef, camnam, CHR, pointer, IN) F(camdef, camnaml, WORD, length, 0)                    \
  F(camdef, camcode, WORD, max127, NUL) P(camdef, camamid, UB4, pointer, OUT)                \
  P(camdef, camrev, WORD, pointer, OUT) P(camdef, camlang, CHR, pointer, IN)                 \
  F(camdef, camlangl, WORD, length, 0)
TTC_RECORD(camdef)
#define TTC_FIELDS_clsdef(F, P) F(clsdef, clscid, WORD, cursor, 0)
TTC_RECORD(clsdef)
#define TTC_FIELDS_cuidef(F, P)                                                              \
  F(cuidef, cuiuid, WORD, max32767, NUL) P(cuidef, cuiunm, CHR, pointer, NUL | IN)           \
  F(cuidef, cuiunl, WORD, length, NUL)
TTC_RECORD(cuidef)
#define TTC_FIELDS_dfndef(F, P)                                                              \
  F(dfndef, dfncid, WORD, cursor, 0) F(dfndef, dfnpos, WORD, pos1007, 0)                     \
  P(dfndef, dfnoac, OAC, pointer, IN) F(dfndef, dfnnac, WORD, count, 0)                      \
  P(dfndef, dfnacp, BIN, pointer, NUL | IN) F(dfndef, dfnacl, WORD, count, NUL)
TTC_RECORD(dfndef)
#define TTC_FIELDS_dqrdef(F, P) \
  P(dqrdef, dqrrid, CHR, pointer, IN) F(dqrdef, dqrridl, WORD, length, 0)
TTC_RECORD(dqrdef)
#define TTC_FIELDS_dscdef(F, P)                                                              \
  F(dscdef, dsccid, WORD, cursor, 0) F(dscdef, dscpos, WORD, pos1007, 0)                     \
  P(dscdef, dscmaxbl, UB2, pointer, NUL | OUT) P(dscdef, dsclastl, UB2, pointer, NUL | OUT)  \
  P(dscdef, dscerr, B2, pointer, NUL | OUT) P(dscdef, dscdtypp, BIN, pointer, NUL | OUT)     \
  P(dscdef, dscnmb, CHR, pointer, NUL | OUT) F(dscdef, dscnml, WORD, count, 0)               \
  P(dscdef, dscrnml, UB2, retlen, NUL | OUT) P(dscdef, dscmaxdbl, UB2, pointer, NUL | OUT)   \
  P(dscdef, dscpre, BIN, pointer, NUL | OUT) P(dscdef, dscscl, B1, pointer, NUL | OUT)       \
  P(dscdef, dscnul, BIN, pointer, NUL | OUT)
TTC_RECORD(dscdef)
#define TTC_FIELDS_exedef(F, P)                                                              \
  F(exedef, execid, WORD, cursor, 0) F(exedef, exenit, WORD, max32767, 0)                    \
  F(exedef, exerof, WORD, max32767, NUL)
TTC_RECORD(exedef)
#define TTC_FIELDS_fchdef(F, P) \
  F(fchdef, fchcid, WORD, cursor, 0) F(fchdef, fchnro, WORD, max32767, 0)
TTC_RECORD(fchdef)
#define TTC_FIELDS_gbvdef(F, P)                                                              \
  F(gbvdef, gbvcid, WORD, cursor, 0) F(gbvdef, gbvpos, WORD, pos1006, 0)                     \
  P(gbvdef, gbvvrn, CHR, pointer, NUL | OUT) F(gbvdef, gbvvrml, WORD, count, 0)              \
  P(gbvdef, gbvvrcl, UB2, retlen, NUL | OUT) P(gbvdef, gbvidn, CHR, pointer, NUL | OUT)      \
  F(gbvdef, gbvidml, WORD, count, 0) P(gbvdef, gbvidcl, UB2, retlen, NUL | OUT)              \
  P(gbvdef, gbvtype, BIN, pointer, NUL | OUT)
TTC_RECORD(gbvdef)
#define TTC_FIELDS_gemdef(F, P)                                                              \
  F(gemdef, gemerr, WORD, max31, 0) F(gemdef, gemose, WORD, max31, NUL)                      \
  P(gemdef, gembuf, CHR, pointer, OUT) F(gemdef, gembufl, WORD, count, 0)                    \
  P(gemdef, gemlen, UB2, retlen, OUT)
TTC_RECORD(gemdef)
#define TTC_FIELDS_givdef(F, P)                                                              \
  F(givdef, givcid, WORD, cursor, 0) F(givdef, givpos, WORD, pos1030, 0)                     \
  P(givdef, givvrn, CHR, pointer, NUL | OUT) F(givdef, givvrml, WORD, count, 0)              \
  P(givdef, givvrcl, UB2, retlen, NUL | OUT) P(givdef, gividn, CHR, pointer, NUL | OUT)      \
  F(givdef, gividml, WORD, count, 0) P(givdef, gividcl, UB2, retlen, NUL | OUT)
TTC_RECORD(givdef)
#define TTC_FIELDS_okgdef(F, P)                                                              \
  F(okgdef, okgoper, WORD, max31, 0) P(okgdef, okgown, CHR, pointer, NUL | IN)               \
  F(okgdef, okgownl, WORD, length, NUL) P(okgdef, okgobj, CHR, pointer, NUL | IN)            \
  F(okgdef, okgobjl, WORD, length, NUL) P(okgdef, okgdlk, CHR, pointer, NUL | IN)            \
  F(okgdef, okgdlkl, WORD, length, NUL) F(okgdef, okgnasp, WORD, max31, NUL)                 \
  P(okgdef, okgstat, WORD, pointer, NUL | OUT) P(okgdef, okgtype, WORD, pointer, NUL | OUT)  \
  P(okgdef, okgtime, DAT, pointer, NUL | OUT) P(okgdef, okgdbn, CHR, pointer, NUL | OUT)     \
  F(okgdef, okgdbnl, WORD, length, 0) P(okgdef, okgrdbnl, UB2, retlen, NUL | OUT)            \
  P(okgdef, okgflags, WORD, pointer, NUL | OUT) P(okgdef, okgsrc, CHR, pointer, NUL | OUT)   \
  F(okgdef, okgsrcl, WORD, length, 0) P(okgdef, okgrsrcl, UB2, retlen, NUL | OUT)            \
  P(okgdef, okgi4, UB4, pointer, NUL | IN) F(okgdef, okgi4l, WORD, count, NUL)               \
  P(okgdef, okgo4, UB4, pointer, NUL | OUT) F(okgdef, okgo4l, WORD, count, NUL)              \
  P(okgdef, okgo4r, UB2, retlen, NUL | OUT)
TTC_RECORD(okgdef)
#define TTC_FIELDS_hmidef(F, P)                                                              \
  F(hmidef, hmic, WORD, cursor, 0) P(hmidef, hmisel, UB2, pointer, NUL | OUT)                \
  P(hmidef, hmiin2, UB2, pointer, NUL | OUT) P(hmidef, hmivar, UB2, pointer, NUL | OUT)
TTC_RECORD(hmidef)
#define TTC_FIELDS_inodef(F, P)                                                              \
  P(inodef, inocop, CHR, pointer, NUL | IN) F(inodef, inocol, WORD, length, 0)               \
  P(inodef, inoctx, BIN, pointer, NUL)
TTC_RECORD(inodef)
#define TTC_FIELDS_lngdef(F, P)                                                              \
  F(lngdef, lngcid, WORD, cursor, 0) F(lngdef, lngpos, WORD, pos1007, 0)                     \
  F(lngdef, lngoff, WORD, max31, NUL) P(lngdef, lngoac, OAC, pointer, IN)                    \
  P(lngdef, lngacp, BIN, pointer, IN) F(lngdef, lngacl, WORD, count, NUL)
TTC_RECORD(lngdef)
#define TTC_FIELDS_ontdef(F, P) P(ontdef, ontctx, BIN, pointer, NUL)
TTC_RECORD(ontdef)
#define TTC_FIELDS_opedef(F, P) \
  P(opedef, opec, WORD, pointer, OUT) F(opedef, opesiz, WORD, max31, NUL)
TTC_RECORD(opedef)
#define TTC_FIELDS_osqdef(F, P)                                                              \
  F(osqdef, osqc, WORD, cursor, 0) P(osqdef, osqtxt, CHR, pointer, IN)                       \
  F(osqdef, osqtxtl, WORD, length, 0)
TTC_RECORD(osqdef)
#define TTC_FIELDS_sfedef(F, P)                                                              \
  F(sfedef, sfec, WORD, cursor, NUL) F(sfedef, sferec, WORD, max32767, NUL)                  \
  F(sfedef, sferid, WORD, max32767, NUL)
TTC_RECORD(sfedef)
#define TTC_FIELDS_spfdef(F, P) \
  P(spfdef, spfosf, BIN, pointer, IN | OUT) F(spfdef, spfosfl, WORD, count, 0)
TTC_RECORD(spfdef)
#define TTC_FIELDS_vsndef(F, P)                                                              \
  P(vsndef, vsntxt, CHR, pointer, NUL | OUT) F(vsndef, vsntxtl, WORD, count, 0)              \
  P(vsndef, vsntxtr, UB2, retlen, NUL | OUT) P(vsndef, vsnnump, UWORD, pointer, NUL | OUT)
TTC_RECORD(vsndef)
#define TTC_FIELDS_dsadef(F, P)                                                              \
  F(dsadef, dsacid, WORD, cursor, 0) F(dsadef, dsapos, WORD, pos1007, 0)                     \
  P(dsadef, dsarnit, UB2, pointer, OUT) P(dsadef, dsauds, UDS, pointer, OUT)                 \
  F(dsadef, dsanuds, WORD, count, 0) P(dsadef, dsarnuds, UB2, retlen, OUT)                   \
  P(dsadef, dsanmb, CHR, pointer, OUT) F(dsadef, dsanml, WORD, count, 0)                     \
  P(dsadef, dsarnml, UB2, retlen, OUT)
TTC_RECORD(dsadef)
#define TTC_FIELDS_pindef(F, P)                                                              \
  F(pindef, pinmsg, WORD, max31, 0) P(pindef, pinpno, WORD, pointer, OUT)                    \
  P(pindef, pincts, WORD, pointer, OUT) P(pindef, pinerc, WORD, pointer, OUT)
TTC_RECORD(pindef)
#define TTC_FIELDS_pfndef(F, P)                                                              \
  P(pfndef, pfnkyp, CHR, pointer, OUT) F(pfndef, pfnkbs, WORD, count, 0)                     \
  P(pfndef, pfnkyl, UB2, retlen, OUT) P(pfndef, pfnpno, WORD, pointer, OUT)                  \
  P(pfndef, pfnmsg, WORD, pointer, OUT) P(pfndef, pfnerc, WORD, pointer, OUT)
TTC_RECORD(pfndef)
#define TTC_FIELDS_pptdef(F, P)                                                              \
  F(pptdef, pptbrk, WORD, max31, NUL | IN) P(pptdef, pptkyp, CHR, pointer, IN)               \
  F(pptdef, pptkyl, WORD, length, 0) P(pptdef, pptvlp, CHR, pointer, NUL | IN)               \
  F(pptdef, pptvll, WORD, length, 0) F(pptdef, pptpsi, WORD, max31, NUL)                     \
  P(pptdef, pptpso, WORD, pointer, OUT) P(pptdef, ppterc, WORD, pointer, OUT)
TTC_RECORD(pptdef)
#define TTC_FIELDS_stodef(F, P) \
  F(stodef, stomod, WORD, max31, NUL) P(stodef, stosta, WORD, pointer, OUT)
TTC_RECORD(stodef)
#define TTC_FIELDS_arcdef(F, P)                                                              \
  P(arcdef, arcacs, CHR, pointer, NUL | IN) F(arcdef, arcacl, WORD, length, NUL)             \
  F(arcdef, arcmod, WORD, max31, 0) F(arcdef, arcseq, B4, max31, NUL)                        \
  P(arcdef, arcrcs, CHR, pointer, NUL | OUT) F(arcdef, arcrsz, WORD, count, NUL)             \
  P(arcdef, arcrcl, UB2, retlen, NUL | OUT) P(arcdef, arcrsq, B4, pointer, NUL | OUT)        \
  P(arcdef, arcrsc, B4, pointer, NUL | OUT) P(arcdef, arcrso, B4, pointer, NUL | OUT)        \
  P(arcdef, arcren, WORD, pointer, NUL | OUT) P(arcdef, arcarm, WORD, pointer, NUL | OUT)
TTC_RECORD(arcdef)
#define TTC_FIELDS_mrsdef(F, P)                                                              \
  F(mrsdef, mrstbc, WORD, max31, NUL) F(mrsdef, mrsman, WORD, max31, NUL)                    \
  P(mrsdef, mrstim, BIN, pointer, NUL | IN) F(mrsdef, mrstln, WORD, count, NUL)
TTC_RECORD(mrsdef)
#define TTC_FIELDS_mrtdef(F, P) \
  P(mrtdef, mrttbn, CHR, pointer, IN) F(mrtdef, mrttbl, WORD, count, 0)
TTC_RECORD(mrtdef)
#define TTC_FIELDS_mrgdef(F, P) P(mrgdef, mrgrls, B4, pointer, OUT)
TTC_RECORD(mrgdef)
#define TTC_FIELDS_mrrdef(F, P)                                                              \
  F(mrrdef, mrrlsq, B4, max31, 0) P(mrrdef, mrrlnm, CHR, pointer, NUL | IN)                  \
  F(mrrdef, mrrlnl, WORD, count, 0) P(mrrdef, mrrrls, B4, pointer, OUT)                      \
  F(mrrdef, mrrfrc, B4, max31, NUL | IN)
TTC_RECORD(mrrdef)
#define TTC_FIELDS_mrcdef(F, P) F(mrcdef, mrcdum, WORD, max31, NUL)
TTC_RECORD(mrcdef)
#define TTC_FIELDS_verdef(F, P)                                                              \
  P(verdef, vertxt, CHR, pointer, NUL | OUT) F(verdef, vertxtl, WORD, count, 0)              \
  P(verdef, vertxtr, UB2, retlen, NUL | OUT) P(verdef, vernump, UB4, pointer, NUL | OUT)
TTC_RECORD(verdef)
#define TTC_FIELDS_lon2df(F, P)                                                              \
  P(lon2df, lonusr, CHR, pointer, NUL | IN) F(lon2df, lonusrl, WORD, length, 0)              \
  P(lon2df, lonpsw, CHR, pointer, NUL | IN) F(lon2df, lonpswl, WORD, length, 0)              \
  F(lon2df, lonaud, WORD, max127, NUL) F(lon2df, lonflg, UB4, max31, NUL)                    \
  F(lon2df, lonrev, WORD, max31, NUL) P(lon2df, lonpad1, WORD, pointer, NUL | OUT)           \
  P(lon2df, lontrm, CHR, pointer, NUL | IN) F(lon2df, lontrml, WORD, length, 0)              \
  P(lon2df, lonmnm, CHR, pointer, NUL | IN) F(lon2df, lonmnml, WORD, length, 0)              \
  P(lon2df, lonsid, CHR, pointer, NUL | IN) F(lon2df, lonsidl, WORD, length, 0)              \
  F(lon2df, lonacl, WORD, max31, 0) P(lon2df, lonpid, CHR, pointer, NUL | IN)                \
  F(lon2df, lonpidl, WORD, length, 0) P(lon2df, lonpnm, CHR, pointer, NUL | IN)              \
  F(lon2df, lonpnml, WORD, length, 0) P(lon2df, lonatr, BIN, pointer, NUL | IN)              \
  F(lon2df, lonatrl, WORD, length, NUL) P(lon2df, lonbd, UB4, pointer, NUL | OUT)            \
  F(lon2df, lonbdl, WORD, count, NUL) P(lon2df, lonsrv, CHR, pointer, NUL | OUT)             \
  F(lon2df, lonsrvl, WORD, count, NUL) P(lon2df, lonsrvr, UB2, retlen, NUL | OUT)
TTC_RECORD(lon2df)
#define TTC_FIELDS_ino2df(F, P)                                                              \
  P(ino2df, inocop, CHR, pointer, NUL | IN) F(ino2df, inocol, WORD, length, 0)               \
  P(ino2df, inoctx, BIN, pointer, NUL) F(ino2df, inotwop, WORD, max32767, NUL)
TTC_RECORD(ino2df)
#define TTC_FIELDS_alldef(F, P)                                                              \
  F(alldef, allopt, WORD, max32767, 0) F(alldef, allcsr, WORD, cursor, NUL)                  \
  P(alldef, allsqlp, CHR, pointer, NUL | IN) F(alldef, allsqll, WORD, length, 0)             \
  P(alldef, allrndi, UB2, pointer, NUL | OUT) P(alldef, alluds, UDS, pointer, NUL | OUT)     \
  F(alldef, allnuds, WORD, count, NUL) P(alldef, allrnuds, UB2, retlen, NUL | OUT)           \
  P(alldef, alldnm, CHR, pointer, NUL | OUT) F(alldef, alldnml, WORD, count, NUL)            \
  P(alldef, allrdnl, UB2, retlen, NUL | OUT) P(alldef, allrnbi, UB2, pointer, NUL | OUT)     \
  P(alldef, alludb, UDB, pointer, NUL | OUT) F(alldef, allnudb, WORD, count, NUL)            \
  P(alldef, allrnudb, UB2, retlen, NUL | OUT) P(alldef, allbnm, CHR, pointer, NUL | OUT)     \
  F(alldef, allbnml, WORD, count, NUL) P(alldef, allrbnl, UB2, retlen, NUL | OUT)            \
  P(alldef, allinm, CHR, pointer, NUL | OUT) F(alldef, allinl, WORD, count, NUL)             \
  P(alldef, allrinl, UB2, retlen, NUL | OUT) F(alldef, allnit, UB4, max31, NUL)              \
  F(alldef, allitn, UB4, max31, NUL) P(alldef, alldfo, OAC, pointer, NUL | IN)               \
  F(alldef, alldfn, WORD, count, NUL) P(alldef, alldfu, BIN, pointer, NUL | IN | INL)        \
  F(alldef, alldfl, WORD, count, NUL) P(alldef, allbno, OAC, pointer, NUL | IN)              \
  F(alldef, allbnn, WORD, count, NUL) P(alldef, allbnu, BIN, pointer, NUL | IN | INL)        \
  F(alldef, allbnl, WORD, count, NUL) F(alldef, allrsv1, UB4, max31, NUL)                    \
  F(alldef, allrsv2, UB4, max31, NUL) F(alldef, allrsv3, UB4, max31, NUL)
TTC_RECORD(alldef)
#define TTC_FIELDS_ulbdef(F, P)                                                              \
  P(ulbdef, ulbbuf, BIN, pointer, NUL | IN) F(ulbdef, ulbbfl, UB4, count, NUL)               \
  F(ulbdef, ulboff, UB4, max31, NUL) F(ulbdef, ulbflg, WORD, max31, NUL)
TTC_RECORD(ulbdef)
#define TTC_FIELDS_ulddef(F, P)                                                              \
  F(ulddef, uldfun, WORD, max31, NUL) F(ulddef, uldrec, UB4, max31, NUL)                     \
  F(ulddef, uldcsr, WORD, cursor, 0)
TTC_RECORD(ulddef)
#define TTC_FIELDS_siddef(F, P)                                                              \
  P(siddef, sididx, UB4, pointer, IN | OUT) P(siddef, sidser, UB2, pointer, IN | OUT)        \
  F(siddef, sidopc, WORD, max31, 0) P(siddef, sidpsw, CHR, pointer, NUL | IN)                \
  F(siddef, sidpswl, WORD, length, NUL) F(siddef, sidipr, WORD, max32767, NUL)               \
  P(siddef, sidopr, UB4, pointer, NUL | IN | OUT)
TTC_RECORD(siddef)
#define TTC_FIELDS_al7def(F, P)                                                              \
  F(al7def, al7opt, UB4, max31, 0) F(al7def, al7csr, WORD, cursor, NUL)                      \
  P(al7def, al7sqlp, CHR, pointer, NUL | IN) F(al7def, al7sqll, UB4, length, 0)              \
  P(al7def, al7dbln, CHR, pointer, NUL | IN) F(al7def, al7dbll, WORD, length, 0)             \
  P(al7def, al7i4, UB4, pointer, NUL | IN) F(al7def, al7i4l, WORD, count, NUL)               \
  P(al7def, al7o4, UB4, pointer, NUL | OUT) F(al7def, al7o4l, WORD, count, NUL)              \
  P(al7def, al7o4r, UB2, retlen, NUL | OUT) P(al7def, al7dfo, OAC, pointer, NUL | IN | LST)  \
  F(al7def, al7ndfn, WORD, count, NUL) P(al7def, al7bno, OAC, pointer, NUL | IN | LST)       \
  F(al7def, al7nbnd, WORD, count, NUL)
TTC_RECORD(al7def)
#define TTC_FIELDS_k2rpc(F, P)                                                               \
  F(k2rpc, k2rpccur, WORD, cursor, NUL) F(k2rpc, k2rpctyp, UB4, max31, NUL)                  \
  P(k2rpc, k2rpci4, B4, pointer, NUL | IN) F(k2rpc, k2rpci4l, WORD, count, NUL)              \
  P(k2rpc, k2rpci1, BIN, pointer, NUL | IN) F(k2rpc, k2rpci1l, WORD, count, NUL)             \
  P(k2rpc, k2rpcis, CHR, pointer, NUL | IN) F(k2rpc, k2rpcisl, WORD, length, NUL)            \
  P(k2rpc, k2rpco4, B4, pointer, NUL | OUT) F(k2rpc, k2rpco4l, WORD, count, NUL)             \
  P(k2rpc, k2rpco4r, UB2, retlen, NUL | OUT) P(k2rpc, k2rpco1, BIN, pointer, NUL | OUT)      \
  F(k2rpc, k2rpco1l, WORD, count, NUL) P(k2rpc, k2rpco1r, UB2, retlen, NUL | OUT)            \
  P(k2rpc, k2rpcos, CHR, pointer, NUL | OUT) F(k2rpc, k2rpcosl, WORD, count, NUL)            \
  P(k2rpc, k2rpcosr, UB2, retlen, NUL | OUT)
TTC_RECORD(k2rpc)
#define TTC_FIELDS_xdp(F, P)                                                                 \
  P(xdp, xdpadr, BIN, pointer, NUL | OUT) F(xdp, xdplen, UB4, count, NUL)                    \
  P(xdp, xdprlen, UB4, retlen, NUL | OUT) P(xdp, xdptname, CHR, pointer, NUL | IN)           \
  F(xdp, xdptnamelen, WORD, length, 0) F(xdp, xdpobjid, UB4, max31, NUL)                     \
  P(xdp, xdprowcnt, UB4, pointer, NUL | OUT) P(xdp, xdpmore, BIN, pointer, NUL | OUT)        \
  F(xdp, xdpsessnap, BIN, , NUL) P(xdp, xdpowrnam, CHR, pointer, NUL | IN)                   \
  F(xdp, xdpowrnamlen, WORD, length, 0) F(xdp, xdpuserid, UB4, max31, NUL)                   \
  F(xdp, xdpobjtyp, BIN, , NUL)
TTC_RECORD(xdp)
#define TTC_FIELDS_okodef(F, P)                                                              \
  F(okodef, okooper, WORD, max31, 0) P(okodef, okocnt, UB4, pointer, NUL | IN | OUT)         \
  F(okodef, okoety, UB4, max31, NUL) P(okodef, okorfp, BIN, pointer, NUL | OUT)              \
  P(okodef, okorfr, UB2, retlen, NUL | OUT) P(okodef, okofdo, BIN, pointer, NUL | OUT)       \
  P(okodef, okofdl, UB2, retlen, NUL | OUT)
TTC_RECORD(okodef)
#define TTC_FIELDS_al8def(F, P)                                                              \
  F(al8def, al8opt, UB4, , 0) F(al8def, al8csr, WORD, cursor, NUL)                           \
  P(al8def, al8sqlp, CHR, pointer, NUL | IN) F(al8def, al8sqll, WORD, length, 0)             \
  P(al8def, al8i4, UB4, pointer, IN) F(al8def, al8i4l, WORD, count, 0)                       \
  P(al8def, al8o4, UB4, pointer, NUL | OUT | ALC) P(al8def, al8o4l, UB2, retlen, NUL | OUT)  \
  F(al8def, al8pfbsz, UB4, max31, NUL) F(al8def, al8pfurc, UB4, max31, NUL)                  \
  F(al8def, al8mls, UB4, max31, NUL) P(al8def, al8bno, OAC, pointer, NUL | IN | LST)         \
  F(al8def, al8bnn, WORD, count, NUL) P(al8def, al8app, UB4, pointer, NUL | OUT)             \
  P(al8def, al8txn, BIN, pointer, NUL | OUT | ALC) P(al8def, al8txl, UB2, retlen, NUL | OUT) \
  P(al8def, al8kv, KV, pointer, NUL | OUT | ALC) P(al8def, al8kvl, UB2, retlen, NUL | OUT)
TTC_RECORD(al8def)
#define TTC_FIELDS_lobdef(F, P)                                                              \
  P(lobdef, lobsrc, BIN, pointer, IN | OUT) F(lobdef, lobslen, WORD, count, 0)               \
  P(lobdef, lobdst, BIN, pointer, NUL | IN | OUT) F(lobdef, lobdlen, WORD, count, NUL)       \
  F(lobdef, lobsoff, UB4, , NUL) F(lobdef, lobdoff, UB4, , NUL)                              \
  P(lobdef, lobchr, UB2, pointer, NUL | IN | OUT) P(lobdef, lobamt, UB4, pointer, NUL | IN | OUT) \
  P(lobdef, lobnull, B1, pointer, NUL | OUT) F(lobdef, lobops, UB4, , 0)                     \
  P(lobdef, lobscn, UB4, pointer, NUL | IN) F(lobdef, lobscnl, WORD, count, NUL)
TTC_RECORD(lobdef)
#define TTC_FIELDS_filedef(F, P)                                                             \
  P(filedef, fileloc, BIN, pointer, IN | OUT) F(filedef, filellen, WORD, count, 0)           \
  F(filedef, filechr, UB2, , NUL | IN) P(filedef, filepath, BIN, pointer, IN)                \
  F(filedef, fileplen, WORD, count, 0) P(filedef, filefile, BIN, pointer, IN)                \
  F(filedef, fileflen, WORD, count, 0) F(filedef, filesize, UB4, , NUL | IN)
TTC_RECORD(filedef)
#define TTC_FIELDS_dnydef(F, P)                                                              \
  F(dnydef, dnytyp, BIN, , 0) F(dnydef, dnycsr, WORD, cursor, NUL)                           \
  P(dnydef, dnysqlp, CHR, pointer, NUL | IN) F(dnydef, dnysqll, WORD, length, 0)             \
  F(dnydef, dnysqlt, UB4, , 0) P(dnydef, dnyuds, UDS, pointer, NUL | OUT | ALC)              \
  P(dnydef, dnyrnuds, UB2, retlen, NUL | OUT)
TTC_RECORD(dnydef)
#define TTC_FIELDS_oprdef(F, P)                                                              \
  P(oprdef, oprc, WORD, pointer, OUT) F(oprdef, oprsiz, WORD, max31, NUL)                    \
  F(oprdef, oprflg, UB4, max31, NUL)
TTC_RECORD(oprdef)
#define TTC_FIELDS_plsdef(F, P)                                                              \
  P(plsdef, plscup, BIN, pointer, NUL) P(plsdef, plshd, BIN, pointer, NUL)                   \
  P(plsdef, plsxsc, BIN, pointer, NUL) P(plsdef, plsctx, BIN, pointer, NUL)                  \
  F(plsdef, plsusr, UB4, max31, NUL)
TTC_RECORD(plsdef)
#define TTC_FIELDS_xiddef(F, P)                                                              \
  F(xiddef, xidopc, WORD, max31, 0) P(xiddef, xidctx, BIN, pointer, NUL | IN)                \
  F(xiddef, xidctl, WORD, count, NUL) F(xiddef, xidfmt, UB4, max31, NUL)                     \
  F(xiddef, xidgln, UB4, max31, NUL) F(xiddef, xidbln, UB4, max31, NUL)                      \
  P(xiddef, xidxid, BIN, pointer, NUL | IN) F(xiddef, xidlen, WORD, count, NUL)              \
  F(xiddef, xidflg, UB4, max31, NUL) F(xiddef, xidtim, WORD, max31, NUL)                     \
  P(xiddef, xidapp, UB4, pointer, NUL | IN | OUT) P(xiddef, xidtxn, BIN, pointer, NUL | OUT | ALC) \
  P(xiddef, xidtxl, UB2, retlen, NUL | OUT)
TTC_RECORD(xiddef)
#define TTC_FIELDS_txndef(F, P)                                                              \
  F(txndef, txnopc, WORD, max31, 0) P(txndef, txnctx, BIN, pointer, NUL | IN)                \
  F(txndef, txnctl, WORD, count, NUL) F(txndef, txnfmt, UB4, max31, NUL)                     \
  F(txndef, txngln, UB4, max31, NUL) F(txndef, txnbln, UB4, max31, NUL)                      \
  P(txndef, txnxid, BIN, pointer, NUL | IN) F(txndef, txnlen, WORD, count, NUL)              \
  F(txndef, txntim, WORD, max31, NUL) F(txndef, txnins, UB4, max31, NUL)                     \
  P(txndef, txnous, UB4, pointer, NUL | OUT)
TTC_RECORD(txndef)
#define TTC_FIELDS_kpdcca(F, P) \
  P(kpdcca, ccacsn, UB4, pointer, NUL | IN) F(kpdcca, ccacnl, UB4, count, NUL | IN)
TTC_RECORD(kpdcca)
#define TTC_FIELDS_foidef(F, P)                                                              \
  F(foidef, foityp, UB4, max31, NUL | IN) F(foidef, foimet, UB4, max31, NUL | IN)            \
  F(foidef, foisit, UB4, max31, NUL | IN) F(foidef, foiun1, UB4, max31, NUL | IN)            \
  F(foidef, foiun2, UB4, max31, NUL | IN) F(foidef, foiun3, UB4, max31, NUL | IN)            \
  F(foidef, foiun4, UB4, max31, NUL | IN) F(foidef, foiun5, UB4, max31, NUL | IN)
TTC_RECORD(foidef)
#define TTC_FIELDS_siddf2(F, P)                                                              \
  F(siddf2, sididx, UB4, max31, NUL) F(siddf2, sidser, UB4, max31, NUL)                      \
  F(siddf2, sidopc, WORD, max31, 0)
TTC_RECORD(siddf2)
#define TTC_FIELDS_piidef(F, P)                                                              \
  P(piidef, piimsg, CHR, pointer, OUT) F(piidef, piibfl, WORD, count, 0)                     \
  P(piidef, piirtl, UB2, retlen, OUT) P(piidef, piierc, WORD, pointer, OUT)
TTC_RECORD(piidef)
#define TTC_FIELDS_pfidef(F, P)                                                              \
  P(pfidef, pfimsg, CHR, pointer, OUT) F(pfidef, pfibfl, WORD, count, 0)                     \
  P(pfidef, pfirtl, UB2, retlen, OUT) P(pfidef, pfierc, WORD, pointer, OUT)
TTC_RECORD(pfidef)
#define TTC_FIELDS_ppudef(F, P)                                                              \
  P(ppudef, ppumsg, CHR, pointer, OUT) F(ppudef, ppubfl, WORD, count, 0)                     \
  P(ppudef, ppurtl, UB2, retlen, OUT) P(ppudef, ppuerc, WORD, pointer, OUT)                  \
  P(ppudef, ppukyp, CHR, pointer, IN) F(ppudef, ppukyl, WORD, length, 0)                     \
  P(ppudef, ppuvlp, CHR, pointer, IN) F(ppudef, ppuvll, WORD, count, 0)                      \
  F(ppudef, ppuapp, WORD, max31, NUL | IN) F(ppudef, ppusrc, WORD, max31, IN)                \
  P(ppudef, ppusrp, CHR, pointer, NUL | IN) F(ppudef, ppusrl, WORD, length, NUL)
TTC_RECORD(ppudef)
#define TTC_FIELDS_ptedef(F, P)                                                              \
  P(ptedef, ptemsg, CHR, pointer, OUT) F(ptedef, ptebfl, WORD, count, 0)                     \
  P(ptedef, ptertl, UB2, retlen, OUT) P(ptedef, pteerc, WORD, pointer, OUT)
TTC_RECORD(ptedef)
#define TTC_FIELDS_authdf(F, P)                                                              \
  P(authdf, authusr, CHR, pointer, NUL | IN) F(authdf, authusrl, WORD, length, 0)            \
  F(authdf, authflg, UB4, max31, NUL) P(authdf, authivl, KVAL, pointer, NUL | IN)            \
  F(authdf, authivln, UB4, count, NUL) P(authdf, authovl, KVAL, pointer, NUL | OUT | ALC)    \
  P(authdf, authovln, UB2, retlen, NUL | OUT)
TTC_RECORD(authdf)
#define TTC_FIELDS_fgidef(F, P)                                                              \
  P(fgidef, fginum, UB4, pointer, NUL | OUT) P(fgidef, fgisid, CHR, pointer, NUL | OUT)      \
  F(fgidef, fgisbl, WORD, count, NUL) P(fgidef, fgisrl, UB2, retlen, NUL | OUT)              \
  P(fgidef, fgistd, UB4, pointer, NUL | OUT) P(fgidef, fgistt, UB4, pointer, NUL | OUT)      \
  P(fgidef, fgiun1, UB4, pointer, NUL | OUT) F(fgidef, fgiun2, UB4, max31, NUL | IN)         \
  F(fgidef, fgiun3, UB4, max31, NUL | IN)
TTC_RECORD(fgidef)
#define TTC_FIELDS_dsydef(F, P)                                                              \
  P(dsydef, dsyonam, CHR, pointer, IN) F(dsydef, dsyolen, WORD, count, 0)                    \
  F(dsydef, dsytyp, BIN, , NUL) F(dsydef, dsylvl, UB4, , NUL)                                \
  P(dsydef, dsybfp, DSYR, pointer, NUL | OUT | ALC) P(dsydef, dsybfl, UB2, retlen, OUT)      \
  F(dsydef, dsyflag, UB4, , NUL)
TTC_RECORD(dsydef)
#define TTC_FIELDS_otcdef(F, P)                                                              \
  F(otcdef, otcact, WORD, max31, 0) F(otcdef, otcndb, WORD, max31, 0)                        \
  P(otcdef, otcxid, UB4, pointer, IN) F(otcdef, otcxln, WORD, count, 0)                      \
  P(otcdef, otcdbn, CHR, pointer, IN) F(otcdef, otcdbl, WORD, length, 0)                     \
  P(otcdef, otcdil, UB4, pointer, IN) F(otcdef, otcoln, WORD, count, 0)                      \
  P(otcdef, otcost, CHR, pointer, NUL | IN) F(otcdef, otcosl, WORD, length, 0)               \
  P(otcdef, otcoil, UB4, pointer, IN) F(otcdef, otcoal, WORD, count, 0)                      \
  P(otcdef, otccst, CHR, pointer, NUL | IN) F(otcdef, otccsl, WORD, length, 0)               \
  P(otcdef, otccil, UB4, pointer, IN) F(otcdef, otccal, WORD, count, 0)                      \
  P(otcdef, otccmt, CHR, pointer, NUL | IN) F(otcdef, otccml, WORD, length, NUL)
TTC_RECORD(otcdef)
#define TTC_FIELDS_aqedef(F, P)                                                              \
  P(aqedef, aqeqnm, CHR, pointer, NUL | IN) F(aqedef, aqeqnl, WORD, length, NUL)             \
  F(aqedef, aqempr, AQM, , IN) P(aqedef, aqerec, KV, pointer, NUL | IN)                      \
  F(aqedef, aqerel, WORD, count, NUL) F(aqedef, aqevis, B4, max31, NUL)                      \
  P(aqedef, aqermi, BIN, pointer, NUL | IN) F(aqedef, aqerml, WORD, count, NUL)              \
  F(aqedef, aqeseq, B4, max31, NUL) P(aqedef, aqetoi, BIN, pointer, NUL | IN)                \
  F(aqedef, aqetol, WORD, count, NUL) F(aqedef, aqever, UB2, , NUL | IN)                     \
  P(aqedef, aqepay, INTY, pointer, NUL | IN) P(aqedef, aqeraw, BIN, pointer, NUL | IN)       \
  F(aqedef, aqeral, UB4, count, NUL) P(aqedef, aqemsi, BIN, pointer, NUL | OUT)              \
  F(aqedef, aqemsl, WORD, count, NUL) F(aqedef, aqeflg, UB4, max31, NUL)
TTC_RECORD(aqedef)
#define TTC_FIELDS_aqddef(F, P)                                                              \
  P(aqddef, aqdqnm, CHR, pointer, NUL | IN) F(aqddef, aqdqnl, WORD, length, NUL)             \
  P(aqddef, aqdmpr, AQM, pointer, NUL | OUT | ALC) P(aqddef, aqdmpl, UB2, retlen, NUL | OUT) \
  P(aqddef, aqdrec, KV, pointer, NUL | OUT | ALC) P(aqddef, aqdrel, UB2, retlen, NUL | OUT)  \
  P(aqddef, aqdcnm, CHR, pointer, NUL | IN) F(aqddef, aqdcnl, WORD, length, NUL)             \
  F(aqddef, aqdmod, B4, max31, NUL) F(aqddef, aqdnav, B4, max31, NUL)                        \
  F(aqddef, aqdvis, B4, max31, NUL) F(aqddef, aqdwai, B4, max31, NUL)                        \
  P(aqddef, aqdsmi, BIN, pointer, NUL | IN) F(aqddef, aqdsml, WORD, count, NUL)              \
  P(aqddef, aqdcor, CHR, pointer, NUL | IN) F(aqddef, aqdcol, WORD, length, NUL)             \
  P(aqddef, aqdtoi, BIN, pointer, NUL | IN) F(aqddef, aqdtol, WORD, count, NUL)              \
  F(aqddef, aqdver, UB2, , NUL | IN) P(aqddef, aqdpay, INTY, pointer, NUL | OUT)             \
  P(aqddef, aqdmsi, BIN, pointer, NUL | OUT) F(aqddef, aqdmsl, WORD, count, NUL)             \
  F(aqddef, aqdflg, UB4, max31, NUL)
TTC_RECORD(aqddef)

// Every argument record, so that one area can hold any call's record
// (the piggy-back record of the per-call record, the server form's record).
typedef union pisdef {
  // As large as its largest member, alldef, which takes 240 bytes with 8-byte pointers, and
  // aligned for pointers. One member is valid at a time: writing another overwrites it, and
  // nothing in the union tells which one was written, so that has to be known from elsewhere.
  amsdef pisams; brndef pisbrn; brpdef pisbrp; brvdef pisbrv; camdef piscam; clsdef piscls;
  // exedef and fchdef take 12 and 8 bytes; after one of them has been written the rest of the area
  // still holds whatever was there before. Code must not go beyond the fields of the chosen
  // record.
  cuidef piscui; dfndef pisdfn; dqrdef pisdqr; dscdef pisdsc; exedef pisexe; fchdef pisfch;
  // gbvdef and givdef have the same layout up to gbvidcl and gividcl; gbvdef goes on with gbvtype.
  // Their position fields differ in role, so the right descriptor must go with the member.
  gbvdef pisgbv; gemdef pisgem; givdef pisgiv; okgdef pisokg; hmidef pishmi; inodef pisino;
  // inodef has the same first three fields as ino2df, which adds inotwop. Likewise opedef begins
  // as oprdef does, and oprflg fills what is padding in opedef.
  lngdef pislng; ontdef pisont; opedef pisope; osqdef pisosq; sfedef pissfe; spfdef pisspf;
  // vsndef and verdef place their fields alike and both end with a pointer to a 32-bit number, but
  // under different element types (31 and 26).
  vsndef pisvsn; dsadef pisdsa; pindef pispin; pfndef pispfn; pptdef pisppt; stodef pissto;
  arcdef pisarc; mrsdef pismrs; mrtdef pismrt; mrgdef pismrg; mrrdef pismrr; mrcdef pismrc;
  // Member names do not always follow the struct's name: lon2df is pislon and ino2df is pisin2,
  // next to pisino for inodef.
  verdef pisver; lon2df pislon; ino2df pisin2; alldef pisall; ulbdef pisulb; ulddef pisuld;
  // alldef, al7def and al8def agree in their first four fields and part at byte 24, where alldef
  // has allrndi, al7def al7dbln and al8def al8i4. These are pointers of different directions, so
  // mixing the members would send from or write to the wrong memory.
  siddef pissid; al7def pisal7; k2rpc pisk2r; xdp pisxdp; okodef pisoko; al8def pisal8;
  // xiddef and txndef share their layout up to xidlen and txnlen at byte 40. After that byte 44 is
  // xidflg in one and txntim in the other.
  lobdef pislob; filedef pisfile; dnydef pisdny; oprdef pisopr; plsdef pispls; xiddef pisxid;
  // siddf2 must not be confused with siddef: in siddef sididx and sidser are pointers, here they
  // are values. Read through the wrong member, a number would be taken for an address.
  txndef pistxn; kpdcca piscca; foidef pisfoi; siddf2 pissd2; piidef pispii; pfidef pispfi;
  // ppudef begins with the same four fields as piidef, pfidef and ptedef: message, its room,
  // returned length and a number. Only ppudef has input data after them.
  ppudef pisppu; ptedef pispte; authdf pisauth; fgidef pisfgi; dsydef pisdsy; otcdef pisotc;
  // aqedef carries its aqmdef inside the record, so those 64 bytes are part of this area; aqddef
  // has just a pointer there. A new argument record has to be added to the union, or an area of
  // this type might be too small for it.
  aqedef pisaqe; aqddef pisaqd;
} pisdef;

#ifdef __cplusplus
}

#include <array>

// Records without pointers keep their 32-bit images.
static_assert(sizeof(ti5def) == 8 && sizeof(riddef) == 16, "row id images");
// The sum behind the offsets: oercnt takes 4 bytes, the next five fields 2 each and the six after
// them 1 each, which makes 20. The row id adds 16 (36), oerose 4 (40), then 1 + 1 + 2 bring oereof
// to 44. A field added or widened breaks the build here, before a raw copy could move shifted
// bytes.
static_assert(sizeof(oerdef) == 48 && offsetof(oerdef, oerrid) == 20 &&
                  offsetof(oerdef, oerose) == 36 && offsetof(oerdef, oereof) == 44,
              "the status keeps its 48-byte image");
// These records have no padding between or after their fields: rxh7def is 1 + 1 + 3 * 2 = 8 and
// oa7def 4 * 1 + 3 * 4 = 16. The byte fields come first and fill up the alignment of what follows.
static_assert(sizeof(fundef) == 2 && sizeof(auadef) == 8 && sizeof(rxh7def) == 8 &&
                  sizeof(oa6def) == 6 && sizeof(udbdef) == 4 && sizeof(oa7def) == 16,
              "message records keep their images");
// The host size of the row header is 10, one more than its packed size of 9, so the two are not
// interchangeable. kpuwrn has three 2-byte fields and no gap.
static_assert(sizeof(rxhdef) == 10 && sizeof(kpuwrn) == 6, "row header and warning images");
// Made of 4-byte fields alone, so each size is 4 times the number of fields: 3 * 4 = 12 for
// ulddef, 8 * 4 = 32 for foidef. A pointer added to one of them would change the size and fail
// here.
static_assert(sizeof(clsdef) == 4 && sizeof(exedef) == 12 && sizeof(fchdef) == 8 &&
                  sizeof(sfedef) == 12 && sizeof(mrcdef) == 4 && sizeof(ulddef) == 12 &&
                  sizeof(siddf2) == 12 && sizeof(foidef) == 32,
              "records of scalars keep their images");

// What ttcrawok and ttcpir answer, by type, for the moves of every value:
// TTC_RAW_OK when ttcrawok answers 1, TTC_RAW_RECORD when ttcpir names a
// record. Made when the library is loaded (read before that, no type is
// raw, and every value takes its routine).
enum : uint8_t { TTC_RAW_OK = 0x1, TTC_RAW_RECORD = 0x2 };
// The index is not checked by the array, so a type from the wire must be compared with TTCNPI
// first, as ttcrawok does. Both bits can stand together: type 34 has 3, type 120 has 2, type 1 has
// 1 and type 32 has 0. Test the bit you need instead of comparing the whole byte.
extern const std::array<uint8_t, TTCNPI> ttc_raw_types;
#endif

#endif  // MORVEX_TWOTASK_RECORDS_RECORD_LAYOUTS_H
