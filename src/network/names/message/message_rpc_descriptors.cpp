// The descriptor tables of the remote-call form. Both sets share their
// element lists; the fixed-size set differs in the name and data buffer
// records (fixed strings instead of counted ones) and in its arrays, which
// travel zero-terminated (every array keeps a zeroed entry past its
// capacity) instead of counted by their capacity field.
#include <stddef.h>

#include "network/names/message/message_rpc.h"

namespace {

// The last field has two meanings: on a table's first element it is the record's size, on a member
// its offset from the start of that outermost record, even inside nested records.
constexpr ncrftypc el(uint32_t type, int32_t count, uint32_t siz, const ncrftypc *ptr = nullptr) {
  return ncrftypc{type, count, ptr, nullptr, siz};
}
constexpr uint32_t off(size_t o) { return static_cast<uint32_t>(o); }

constexpr uint32_t REC = NCRF_K_RECORD;
// Opens the records that hold pointers; the name and data buffer records, which have none, open
// with REC or REC_VARYING.
constexpr uint32_t REC_FIRST = NCRF_K_RECORD | NCRF_T_POINTERS;
// Opens a record whose last array may run past its declared size, as the names and data buffers of
// the x_ set do.
constexpr uint32_t REC_VARYING = NCRF_K_RECORD | NCRF_T_VARYING;
constexpr uint32_t END = NCRF_K_RECORD_END;
constexpr uint32_t SWORD = NCRF_K_SIGNED | NCRF_K_WORD;
constexpr uint32_t PTR = NCRF_K_PTR;

// The offsets below are sums from the start of the message, because nested elements are not
// relative to their enclosing record. UPD equals BODY since the bodies overlay one another.
constexpr size_t BODY = offsetof(nngtms, body_nngtms);
constexpr size_t QTYPES = BODY + offsetof(nngtqry, types_nngtqry);
constexpr size_t QANS = BODY + offsetof(nngtqry, ans_nngtqry);
constexpr size_t UPD = BODY;
constexpr size_t URR = UPD + offsetof(nngtupd, rr_nngtupd);
constexpr size_t UTYPE = URR + offsetof(nngrr, type_nngrr);
// Every arm of the data buffer's union starts at this offset.
constexpr size_t DBU = offsetof(nncidbuf, un_nncidbuf);

}  // namespace

// The message. arrays: the count of the arrays' pointers (-1: the capacity
// field before it; 0: zero-terminated).
#define NNGC_OBJARR(o, objs, arrays)                                           \
  el(REC, 1, off(o)), el(SWORD, 1, off((o) + offsetof(nngtoa, count_nngtoa))), \
      el(SWORD, 1, off((o) + offsetof(nngtoa, cap_nngtoa))),                   \
      el(PTR, arrays, off((o) + offsetof(nngtoa, objs_nngtoa)), objs), el(END, 1, 0)

// The union's count of -27 points back to its selector: the union is element 30 and type_nngtms
// element 3. An arm's selector is its distance from the union element: Query fills 1 to 12, so
// Rename starts at 13, and its four elements put the last arm at 17. Adding or removing an element
// before the union or in an arm therefore changes these numbers, and the NNGC_ARM_ values with
// them. The chunk pointer has no target table; the reader puts its own chunk back after copying
// the message.
#define NNGC_MESSAGE(objs, rrtyp, rr, dn, dbuf, arrays)                                             \
  el(REC_FIRST, 1, off(sizeof(nngtms))), el(NCRF_K_B1, 1, off(offsetof(nngtms, ver_nngtms))),       \
      el(NCRF_K_B1, 1, off(offsetof(nngtms, lowver_nngtms))),                                       \
      el(NCRF_K_B1, 1, off(offsetof(nngtms, type_nngtms))),                                         \
      el(NCRF_K_B1, 1, off(offsetof(nngtms, rc_nngtms))),                                           \
      el(NCRF_K_B2, 1, off(offsetof(nngtms, id_nngtms))),                                           \
      el(NCRF_K_B2, 1, off(offsetof(nngtms, flags_nngtms))),                                        \
      el(NCRF_K_B2, 1, off(offsetof(nngtms, pflags_nngtms))),                                       \
      el(PTR, 1, off(offsetof(nngtms, chunk_nngtms))), el(PTR, 1, off(offsetof(nngtms, name_nngtms)), dn), \
      NNGC_OBJARR(offsetof(nngtms, oa_nngtms[0]), objs, arrays),                                    \
      NNGC_OBJARR(offsetof(nngtms, oa_nngtms[1]), objs, arrays),                                    \
      NNGC_OBJARR(offsetof(nngtms, oa_nngtms[2]), objs, arrays),                                    \
      NNGC_OBJARR(offsetof(nngtms, oa_nngtms[3]), objs, arrays),                                    \
      el(NCRF_K_UNION, -27, off(BODY)),                                                             \
      /* selector 1: Query and Scan */                                                              \
      el(REC, 1, off(BODY)), el(REC, 1, off(QTYPES)),                                               \
      el(SWORD, 1, off(QTYPES + offsetof(nngtrta, count_nngtrta))),                                 \
      el(SWORD, 1, off(QTYPES + offsetof(nngtrta, cap_nngtrta))),                                   \
      el(PTR, arrays, off(QTYPES + offsetof(nngtrta, types_nngtrta)), rrtyp), el(END, 1, 0),        \
      el(REC, 1, off(QANS)), el(SWORD, 1, off(QANS + offsetof(nngtoa, count_nngtoa))),              \
      el(SWORD, 1, off(QANS + offsetof(nngtoa, cap_nngtoa))),                                       \
      el(PTR, arrays, off(QANS + offsetof(nngtoa, objs_nngtoa)), objs), el(END, 1, 0), el(END, 1, 0), \
      /* selector 13: Rename */                                                                     \
      el(REC, 1, off(BODY)), el(PTR, 1, off(BODY + offsetof(nngtren, newname_nngtren)), dn),        \
      el(NCRF_K_B4, 1, off(BODY + offsetof(nngtren, ttl_nngtren))), el(END, 1, 0),                  \
      /* selector 17: Update, Delete, Empty */                                                      \
      el(REC, 1, off(UPD)), el(SWORD, 1, off(UPD + offsetof(nngtupd, opts_nngtupd))),               \
      el(SWORD, 1, off(UPD + offsetof(nngtupd, kind_nngtupd))),                                     \
      el(NCRF_K_B4, 1, off(UPD + offsetof(nngtupd, ttl_nngtupd))), el(REC, 1, off(URR)),            \
      el(NCRF_K_B2, 1, off(URR + offsetof(nngrr, flags_nngrr))), el(REC, 1, off(UTYPE)),            \
      el(NCRF_K_B1, 1, off(UTYPE + offsetof(nngrrtyp, code_nngrrtyp))),                             \
      el(PTR, 1, off(UTYPE + offsetof(nngrrtyp, name_nngrrtyp)), dn), el(END, 1, 0),                \
      el(PTR, 1, off(URR + offsetof(nngrr, next_nngrr)), rr),                                       \
      el(PTR, 1, off(URR + offsetof(nngrr, data_nngrr)), dbuf), el(END, 1, 0),                      \
      el(PTR, 1, off(UPD + offsetof(nngtupd, new_nngtupd)), dbuf), el(END, 1, 0),                   \
      el(NCRF_K_UNION_END, 1, 0), el(END, 1, 0), el(0, 0, 0)

// The record count follows the array pointer here, so the x_ set passes NCRF_T_COUNTAFTER with -2:
// one element on is rrcnt_nngtobj, two on is rrcap_nngtobj. The capacity is what governs the
// transfer, so the order of these fields must stay as it is.
#define NNGC_OBJECT(rr, dn, records, count)                                                          \
  el(REC_FIRST, 1, off(sizeof(nngtobj))), el(PTR, 1, off(offsetof(nngtobj, name_nngtobj)), dn), \
      el(records, count, off(offsetof(nngtobj, rrs_nngtobj)), rr),                               \
      el(SWORD, 1, off(offsetof(nngtobj, rrcnt_nngtobj))),                                    \
      el(SWORD, 1, off(offsetof(nngtobj, rrcap_nngtobj))),                                    \
      el(NCRF_K_B4, 1, off(offsetof(nngtobj, ttl_nngtobj))),                                  \
      el(SWORD, 1, off(offsetof(nngtobj, flags_nngtobj))), el(END, 1, 0), el(0, 0, 0)

// The next pointer has no target table, so a chain is not followed from here. Only the message's
// Update arm names a table for its next record, which makes one further record travel and no more;
// map_message converts exactly those two.
#define NNGC_RR(dn, dbuf)                                                                           \
  el(REC_FIRST, 1, off(sizeof(nngrr))), el(NCRF_K_B2, 1, off(offsetof(nngrr, flags_nngrr))),        \
      el(REC, 1, off(offsetof(nngrr, type_nngrr))),                                                 \
      el(NCRF_K_B1, 1, off(offsetof(nngrr, type_nngrr) + offsetof(nngrrtyp, code_nngrrtyp))),      \
      el(PTR, 1, off(offsetof(nngrr, type_nngrr) + offsetof(nngrrtyp, name_nngrrtyp)), dn),         \
      el(END, 1, 0), el(PTR, 1, off(offsetof(nngrr, next_nngrr))),                                  \
      el(PTR, 1, off(offsetof(nngrr, data_nngrr)), dbuf), el(END, 1, 0), el(0, 0, 0)

// Used for the elements of a query's type list. A resource record and the Update arm spell out the
// same two fields as a nested record, so a change here has to be made there too.
#define NNGC_RRTYP(dn)                                                                       \
  el(REC_FIRST, 1, off(sizeof(nngrrtyp))), el(NCRF_K_B1, 1, off(offsetof(nngrrtyp, code_nngrrtyp))), \
      el(PTR, 1, off(offsetof(nngrrtyp, name_nngrrtyp)), dn), el(END, 1, 0), el(0, 0, 0)

// The data buffer: a union on the syntax byte, which travels as the arm's
// selector. first: the record's first element; text and bytes: the counts
// of the strings and byte arrays (-1 or -3: the length field; else fixed).
#define NNGC_DBUF(first, text, bytes, addr)                                                   \
  first, el(NCRF_K_B1, 1, off(offsetof(nncidbuf, stx_nncidbuf))),                            \
      el(NCRF_K_WORD, 1, off(offsetof(nncidbuf, unused_nncidbuf))), el(NCRF_K_UNION, -2, off(DBU)), \
      NNGC_TEXT_ARM(text), NNGC_TEXT_ARM(text), NNGC_TEXT_ARM(text), NNGC_TEXT_ARM(text),    \
      NNGC_BYTES_ARM(bytes), NNGC_BYTES_ARM(bytes), el(REC, 1, off(DBU)),                    \
      el(NCRF_K_WORD, 1, off(DBU + offsetof(nnciadr, size_nnciadr))),                        \
      el(NCRF_K_B4, 1, off(DBU + offsetof(nnciadr, rsptime_nnciadr))),                       \
      el(NCRF_K_B4, 1, off(DBU + offsetof(nnciadr, cost_nnciadr))),                          \
      el(NCRF_K_TEXT, addr, off(DBU + offsetof(nnciadr, buf_nnciadr))), el(END, 1, 0),       \
      el(REC, 1, off(DBU)), el(NCRF_K_B1, 1, off(DBU + offsetof(nncimeta, stx_nncimeta))),   \
      el(NCRF_K_B2, 1, off(DBU + offsetof(nncimeta, flags_nncimeta))), el(END, 1, 0),        \
      el(NCRF_K_UNION_END, 1, 0), el(END, 1, 0), el(0, 0, 0)
// Four elements long. Four of these arms after the union start at distances 1, 5, 9 and 13, the
// values kArms gives the domain, text, ctext and nvstr syntaxes. With text as -1 the count is the
// size element just before the data.
#define NNGC_TEXT_ARM(text)                                                                          \
  el(REC, 1, off(DBU)), el(NCRF_K_WORD, 1, off(DBU + offsetof(nncitxt, size_nncitxt))),             \
      el(NCRF_K_TEXT, text, off(DBU + offsetof(nncitxt, data_nncitxt))), el(END, 1, 0)
// Also four elements, so the two byte arms start at 17 and 21 and the address arm at 25. That one
// has six, which puts the last arm at 31. In the address arm the size stands three elements before
// the bytes, hence its count of -3.
#define NNGC_BYTES_ARM(bytes)                                                                        \
  el(REC, 1, off(DBU)), el(NCRF_K_WORD, 1, off(DBU + offsetof(nnciub, size_nnciub))),               \
      el(NCRF_K_B1, bytes, off(DBU + offsetof(nnciub, data_nnciub))), el(END, 1, 0)

// A count of -1 takes the text's length from len_nngxdn, the element just before it; a positive
// count moves that many characters whatever the length says.
#define NNGC_DN(first, text)                                                               \
  first, el(NCRF_K_WORD, 1, off(offsetof(nngxdn, len_nngxdn))),                            \
      el(NCRF_K_TEXT, text, off(offsetof(nngxdn, text_nngxdn))), el(END, 1, 0), el(0, 0, 0)

extern "C" {

// The tables refer to one another by address, from message to objects to records to names and
// buffers; the header's declarations let each be named before its definition. The -1 makes the
// capacity, not the count, decide how many array entries travel, so unused entries must hold valid
// or null pointers.
const ncrftypc x_nngtms_ctx[] = {NNGC_MESSAGE(x_nngtobj_ctx, x_nngrrtyp_ctx, x_nngrr_ctx, x_nngxdn_ctx,
                                              x_nngxdbuf_ctx, -1)};
const ncrftypc x_nngtobj_ctx[] = {NNGC_OBJECT(x_nngrr_ctx, x_nngxdn_ctx, PTR | NCRF_T_COUNTAFTER, -2)};
const ncrftypc x_nngrr_ctx[] = {NNGC_RR(x_nngxdn_ctx, x_nngxdbuf_ctx)};
const ncrftypc x_nngrrtyp_ctx[] = {NNGC_RRTYP(x_nngxdn_ctx)};
// The size given is only the record's fixed part; longer text continues past it. fit_dn grows a
// name to at least this size, and to its text's end rounded up to 8, before it is sent.
const ncrftypc x_nngxdn_ctx[] = {NNGC_DN(el(REC_VARYING, 1, off(sizeof(nngxdn))), -1)};
// Same scheme for data buffers, prepared by fit_dbuf. The syntax byte must already hold an arm
// number, which to_arm puts there before marshalling and to_syntax undoes afterwards.
const ncrftypc x_nngxdbuf_ctx[] = {NNGC_DBUF(el(REC_VARYING, 1, off(sizeof(nncidbuf))), -1, -1, -3)};

// With 0 for the arrays, the capacity fields travel but do not bound what arrives; fixed_received
// lowers each one to the entries found before the zeroed terminator.
const ncrftypc nngctmsctx[] = {NNGC_MESSAGE(nngctobctx, nngcgrtctx, nngcgrrctx, nngcxdnctx, nngcxbufctx, 0)};
// A plain pointer without NCRF_T_COUNTAFTER, because a zero-terminated array needs no count
// element.
const ncrftypc nngctobctx[] = {NNGC_OBJECT(nngcgrrctx, nngcxdnctx, PTR, 0)};
const ncrftypc nngcgrrctx[] = {NNGC_RR(nngcxdnctx, nngcxbufctx)};
const ncrftypc nngcgrtctx[] = {NNGC_RRTYP(nngcxdnctx)};
// The record is one byte larger than its head and 255 characters, leaving room for a terminator.
// fit_dn must have grown each name to this full size before it is sent, as the runtime reads all
// of it.
const ncrftypc nngcxdnctx[] = {NNGC_DN(el(REC, 1, off(NNGC_DN_SIZE)), NNGC_FIXED_NAME)};
const ncrftypc nngcxbufctx[] = {
    NNGC_DBUF(el(REC, 1, off(NNGC_DBUF_SIZE)), NNGC_FIXED_DATA, NNGC_FIXED_DATA, NNGC_FIXED_DATA)};

}  // extern "C"

// The fixed-size records hold their 255- and 512-byte strings.
static_assert(NNGC_DN_SIZE >= sizeof(nngxdn) && NNGC_DBUF_SIZE >= sizeof(nncidbuf));
// Ties NNCIADR_HEAD, used in the size macro, to the real offset of the address bytes: the 512
// bytes of that arm end exactly where the record does.
static_assert(NNGC_DBUF_SIZE == NNCIDBUF_HEAD + offsetof(nnciadr, buf_nnciadr) + NNGC_FIXED_DATA);
