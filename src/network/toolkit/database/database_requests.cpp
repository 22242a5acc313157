// The database storage method's trust-point and certificate-request rows,
// and the output columns of a cursor. Trust points travel encrypted in a
// long buffer; a request travels as its DER, its identifier and its seven
// texts. What the database hands back is outside input: a length past a
// buffer's room is refused before anything is copied.
#include <string.h>

#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"

namespace {

// Room of the long buffers and of each text the database writes.
constexpr uint32_t kNzioRoom = 2048;
// Room of a request's identifier.
constexpr uint32_t kNziorIdRoom = 16;
// The request texts S, T1 ... T6 in record order.
enum { kS = 0, kT1, kT2, kT3, kT4, kT5, kT6 };

// The open call leaves the connection in the method context's untyped pointer, and a failed open
// sets that pointer to null. The store and retrieve calls below therefore test this result before
// running a block.
nzdoconn *nzior_conn(nzdpmctx *mctx) { return static_cast<nzdoconn *>(mctx->mctx_nzdpmctx); }

// The length word sits in the first four bytes of a plain byte buffer, so it is copied out rather
// than read through a cast pointer. The value is whatever the database wrote; callers compare it
// with the buffer's room before they use it.
uint32_t nzior_long_length(const uint8_t *buf) {
  uint32_t len = 0;
  memcpy(&len, buf, sizeof len);
  return len;
}

// A text of the request record as a text-in bind: bytes and length.
const char *nzior_text(const nzdccertreq &r, uint32_t i) {
  // An absent string and a string without bytes both become the empty text, so the bind is given a
  // real pointer in either case.
  const nzstring *s = r.texts_nzdccertreq[i];
  return s != nullptr && s->text_nzstring != nullptr ? s->text_nzstring : "";
}
// Makes the same test as nzior_text so that pointer and length agree: a string with null bytes but
// a length of 5 is bound as the empty text with length 0, not as 5 bytes read from it.
uint32_t nzior_textlen(const nzdccertreq &r, uint32_t i) {
  const nzstring *s = r.texts_nzdccertreq[i];
  return s != nullptr && s->text_nzstring != nullptr ? s->len_nzstring : 0;
}

// A long buffer holding a copy of the bytes.
nzerror nzior_long_copy(nzctx *ctx, const uint8_t *bytes, uint32_t len, uint8_t **out) {
  const nzerror st = nzdoclb_create_long_buffer(ctx, out, len);
  // The bytes go after the four-byte length word, which is left as the create call made it for
  // len. With len 0 the copy is skipped, so bytes may then be null.
  if (st == NZERROR_OK && len != 0) memcpy(*out + sizeof(uint32_t), bytes, len);
  return st;
}

// Sends one request as a single block with nine binds. The DER and the identifier are copied into
// long buffers that live only for this call; the texts are bound straight from the record.
nzerror nzior_store_one(nzctx *ctx, nzdpmctx *mctx, const nzdccertreq &r) {
  uint8_t *der = nullptr;
  uint8_t *id = nullptr;
  // A null pointer counts as zero bytes whatever length the record carries, so an absent DER or
  // identifier travels as an empty long buffer.
  nzerror st = nzior_long_copy(ctx, r.der_nzdccertreq, r.der_nzdccertreq != nullptr ? r.derlen_nzdccertreq : 0, &der);
  if (st == NZERROR_OK)
    st = nzior_long_copy(ctx, r.id_nzdccertreq, r.id_nzdccertreq != nullptr ? r.idlen_nzdccertreq : 0, &id);
  int32_t rc = 0;
  // The texts are not bound in record order: :six takes T4 and :seven takes T3. The retrieve
  // undoes the same swap through kNziorOutSlot, so a change to one order needs the matching change
  // in the other.
  if (st == NZERROR_OK &&
      nzdovxdtk(ctx, nzior_conn(mctx), &rc,
                "begin          vkf.store_certificate_request(:one, :two, :three, :four, :five,"
                "                                        :six, :seven, :eight, :nine);            "
                "end;",
                NZDO_BIND_TEXT_IN, nzior_text(r, kS), nzior_textlen(r, kS), NZDO_BIND_LONG, der,
                NZDO_BIND_LONG, id, NZDO_BIND_TEXT_IN, nzior_text(r, kT1), nzior_textlen(r, kT1),
                NZDO_BIND_TEXT_IN, nzior_text(r, kT2), nzior_textlen(r, kT2), NZDO_BIND_TEXT_IN,
                nzior_text(r, kT4), nzior_textlen(r, kT4), NZDO_BIND_TEXT_IN, nzior_text(r, kT3),
                nzior_textlen(r, kT3), NZDO_BIND_TEXT_IN, nzior_text(r, kT5),
                nzior_textlen(r, kT5), NZDO_BIND_TEXT_IN, nzior_text(r, kT6),
                nzior_textlen(r, kT6), NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_STORE_FAILED;
  // Each buffer is tested by itself because a failure on the first copy leaves id null.
  if (der != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&der));
  if (id != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&id));
  return st;
}

// The six texts a request retrieve reads back, each with its returned
// length, and where each goes in the record.
struct nzior_outs {
  // Entries stay null until allocated, which is how the cleanup in nziorretrieve knows which ones
  // to free.
  char *text[6];
  uint16_t len[6];
};
// Maps an output's position to its index in the record's texts. For example, outs.text[2] is bound
// as :eight and goes to texts index 4 (T4), while outs.text[3] goes to index 3 (T3).
constexpr uint32_t kNziorOutSlot[6] = {kT1, kT2, kT4, kT3, kT5, kT6};

}  // namespace

extern "C" {

nzerror nziotopen(nzctx *ctx, nzdpmctx *mctx) { return nziocopen(ctx, mctx); }

nzerror nzioropen(nzctx *ctx, nzdpmctx *mctx) {
  // Tested here because nziokopen looks at the toolkit context first: with both pointers null it
  // would answer NZERROR_RIO_RECORD instead of NZERROR_RIO_OPEN.
  if (mctx == nullptr) return NZERROR_RIO_OPEN;
  return nziokopen(ctx, mctx);
}

// Only the first certificate of the list is sent, and only in its encrypted form; further entries
// are ignored without an error.
nzerror nziotstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records) {
  if (records == nullptr || records->count_nzirrecl == 0 || records->records_nzirrecl == nullptr)
    return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzior_conn(mctx) == nullptr) return NZERROR_RIO_RETRIEVE;
  const auto *list = static_cast<const nzdttlst *>(records->records_nzirrecl);
  const nzcertctx *first =
      list->count_nzdttlst != 0 && list->certs_nzdttlst != nullptr ? list->certs_nzdttlst[0]
                                                                   : nullptr;
  // There is no fallback to the plain DER: a certificate that has not been encrypted yet is
  // refused before any buffer is made.
  if (first == nullptr || first->encder_nzcertctx == nullptr || first->encderlen_nzcertctx == 0)
    return NZERROR_RIO_RETRIEVE;
  // The list's own block, when it has one, is a terminated text; lists the
  // toolkit makes have none and send the empty text.
  const char *owned = static_cast<const char *>(list->block_nzdttlst);
  if (owned == nullptr) owned = "";
  uint8_t *enc = nullptr;
  nzerror st = nzior_long_copy(ctx, first->encder_nzcertctx, first->encderlen_nzcertctx, &enc);
  int32_t rc = 0;
  if (st == NZERROR_OK &&
      nzdovxdtk(ctx, nzior_conn(mctx), &rc,
                "begin          vkfadmin.set_subject_trustpoint(:one, :two);       end;",
                NZDO_BIND_TEXT_IN, owned, static_cast<uint32_t>(strlen(owned)), NZDO_BIND_LONG,
                enc, NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_STORE_FAILED;
  if (enc != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&enc));
  return st;
}

// Reads the encrypted bytes into a long buffer and, on success, hands that same buffer to a new
// one-entry list. Until the hand-over this function owns the buffer and frees it on failure;
// afterwards it belongs to the list.
nzerror nziotretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records) {
  if (records == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzior_conn(mctx) == nullptr || key == nullptr) return NZERROR_RIO_RETRIEVE;
  const nzikfld *subject = nullptr;
  // The loop does not stop at a match, so when a key holds several subject fields the last one is
  // used.
  for (uint32_t i = 0; i < key->count_nzikcd; ++i)
    if (key->fields_nzikcd[i].kind_nzikfld == NZIK_SUBJECT) subject = &key->fields_nzikcd[i];
  if (subject == nullptr) return NZERROR_RIO_RETRIEVE;
  uint8_t *buf = nullptr;
  nzerror st = nzdoclb_create_long_buffer(ctx, &buf, kNzioRoom);
  int32_t rc = 0;
  if (st == NZERROR_OK &&
      nzdovxdtk(ctx, nzior_conn(mctx), &rc,
                "begin          :one := vkf.get_subject_trustpoint(:two);        end;",
                NZDO_BIND_LONG, buf, NZDO_BIND_TEXT_IN, subject->bytes_nzikfld,
                subject->len_nzikfld, NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_GET_FAILED;
  // The length is read only after the block succeeded, since buf may be null or unfilled
  // otherwise.
  const uint32_t len = st == NZERROR_OK ? nzior_long_length(buf) : 0;
  // A length of 2048 passes and 2049 is refused. This must come before the move below, which
  // trusts len as its byte count.
  if (st == NZERROR_OK && len > kNzioRoom) st = NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  nzdttlst *list = nullptr;
  if (st == NZERROR_OK) st = nzdttct_create_trustpts(ctx, &list, 1);
  if (st != NZERROR_OK) {
    (void)nzdttft_free_trustpts(ctx, &list);
    if (buf != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&buf));
    return st;
  }
  // The context keeps the long buffer itself, the bytes moved to its start
  // so that the context frees what it holds as any other block.
  memmove(buf, buf + sizeof(uint32_t), len);
  list->certs_nzdttlst[0]->encder_nzcertctx = buf;
  // An answer of zero bytes still succeeds, giving a non-null pointer with length 0; nziotstore
  // would refuse such an entry.
  list->certs_nzdttlst[0]->encderlen_nzcertctx = len;
  records->count_nzirrecl = 1;
  records->records_nzirrecl = list;
  return NZERROR_OK;
}

// The records pointer is the start of an array of count requests. A count of 0 runs no block and
// gives NZERROR_OK.
nzerror nziorstore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records) {
  if (records == nullptr || records->records_nzirrecl == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzior_conn(mctx) == nullptr) return NZERROR_RIO_STORE;
  const auto *reqs = static_cast<const nzdccertreq *>(records->records_nzirrecl);
  nzerror st = NZERROR_OK;
  // Stops at the first failure. If the second of three requests fails, the first block has already
  // run, the third never does, and nothing here undoes the first.
  for (uint32_t i = 0; i < records->count_nzirrecl && st == NZERROR_OK; ++i)
    st = nzior_store_one(ctx, mctx, reqs[i]);
  return st;
}

// Works in three stages: allocate all output buffers, run one block that fills them, then check
// every length and copy into a new record. Each step runs only while st is NZERROR_OK, so a
// failure falls through to the shared cleanup.
nzerror nziorretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records) {
  if (records == nullptr) return NZERROR_RIO_RECORD;
  if (mctx == nullptr || nzior_conn(mctx) == nullptr || key == nullptr) return NZERROR_RIO_RETRIEVE;
  const char *name = "";
  uint32_t namelen = 0;
  // Only the first field is looked at. A key that is empty or starts with another kind is not
  // refused; the block then runs with an empty name.
  if (key->count_nzikcd != 0 && key->fields_nzikcd[0].kind_nzikfld == NZIK_REQUEST) {
    name = reinterpret_cast<const char *>(key->fields_nzikcd[0].bytes_nzikfld);
    namelen = key->fields_nzikcd[0].len_nzikfld;
  }
  uint8_t *der = nullptr;
  uint8_t *id = nullptr;
  char *unused = nullptr;
  // Zeroed so that the cleanup can tell unallocated texts.
  nzior_outs outs{};
  nzerror st = nzdoclb_create_long_buffer(ctx, &der, kNzioRoom);
  if (st == NZERROR_OK) st = nzdocvb_create_varraw_buffer(ctx, &id, kNziorIdRoom);
  if (st == NZERROR_OK) unused = static_cast<char *>(nzumalloc(ctx, kNzioRoom, &st));
  // After a failed allocation the remaining pointers stay null, and st keeps the block from
  // running.
  for (char *&text : outs.text)
    if (st == NZERROR_OK) text = static_cast<char *>(nzumalloc(ctx, kNzioRoom, &st));
  // The block has eleven placeholders, so :four and :five need somewhere to write; number and the
  // unused text are dropped afterwards.
  int32_t number = 0;
  uint16_t unusedlen = 0;
  int32_t rc = 0;
  if (st == NZERROR_OK &&
      nzdovxdtk(ctx, nzior_conn(mctx), &rc,
                "begin          vkfadmin.get_certificate_request(:one, :two, :three, :four, "
                ":five, :six, :seven, :eight, :nine, :ten, :eleven);        end;",
                NZDO_BIND_TEXT_IN, name, namelen, NZDO_BIND_LONG, der, NZDO_BIND_VARRAW, id,
                static_cast<uint32_t>(kNziorIdRoom + sizeof(uint16_t)), NZDO_BIND_TEXT_OUT,
                unused, kNzioRoom, &unusedlen, NZDO_BIND_INTEGER, &number, NZDO_BIND_TEXT_OUT,
                outs.text[0], kNzioRoom, &outs.len[0], NZDO_BIND_TEXT_OUT, outs.text[1],
                kNzioRoom, &outs.len[1], NZDO_BIND_TEXT_OUT, outs.text[2], kNzioRoom,
                &outs.len[2], NZDO_BIND_TEXT_OUT, outs.text[3], kNzioRoom, &outs.len[3],
                NZDO_BIND_TEXT_OUT, outs.text[4], kNzioRoom, &outs.len[4], NZDO_BIND_TEXT_OUT,
                outs.text[5], kNzioRoom, &outs.len[5], NZDO_BIND_END) != NZDO_OK)
    st = NZERROR_OBJECT_GET_FAILED;
  const uint32_t derlen = st == NZERROR_OK ? nzior_long_length(der) : 0;
  uint16_t idlen = 0;
  // The identifier's buffer starts with a two-byte length, unlike the four-byte word of a long
  // buffer. That is why its bind size is 16 + 2 = 18.
  if (st == NZERROR_OK) memcpy(&idlen, id, sizeof idlen);
  if (st == NZERROR_OK && (derlen > kNzioRoom || idlen > kNziorIdRoom))
    st = NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  // These lengths later become copy counts for nzstr_alloc, so each is held to its buffer's room
  // first.
  for (uint32_t i = 0; i < 6 && st == NZERROR_OK; ++i)
    if (outs.len[i] > kNzioRoom) st = NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  nzdccertreq *rec = nullptr;
  if (st == NZERROR_OK) st = nzdcrc_create_certreq(ctx, &rec);
  if (st == NZERROR_OK && derlen != 0) {
    rec->der_nzdccertreq = static_cast<uint8_t *>(nzumalloc(ctx, derlen, &st));
    if (rec->der_nzdccertreq != nullptr) {
      memcpy(rec->der_nzdccertreq, der + sizeof(uint32_t), derlen);
      rec->derlen_nzdccertreq = derlen;
    }
  }
  if (st == NZERROR_OK) {
    // The identifier is kept at its full room; the bytes past what the
    // database returned are the buffer's zeros.
    rec->id_nzdccertreq = static_cast<uint8_t *>(nzumalloc(ctx, kNziorIdRoom, &st));
    if (rec->id_nzdccertreq != nullptr) {
      memcpy(rec->id_nzdccertreq, id + sizeof(uint16_t), kNziorIdRoom);
      // The length is 16 even if the database returned 5 bytes, so storing this record again sends
      // all 16.
      rec->idlen_nzdccertreq = kNziorIdRoom;
    }
  }
  // An empty text stays as the record made it.
  for (uint32_t i = 0; i < 6 && st == NZERROR_OK; ++i)
    if (outs.len[i] != 0)
      st = nzstr_alloc(ctx, rec->texts_nzdccertreq[kNziorOutSlot[i]], outs.text[i], outs.len[i]);
  // The record holds its own copies, so the working buffers are freed on success and failure
  // alike.
  if (der != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&der));
  if (id != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&id));
  if (unused != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&unused));
  for (char *&text : outs.text)
    if (text != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&text));
  // A failure after the record was created may leave it partly filled; it is destroyed whole, and
  // the caller's list is left untouched.
  if (st != NZERROR_OK) {
    if (rec != nullptr) (void)nzdcrd_destroy_certreq(ctx, &rec);
    return st;
  }
  records->count_nzirrecl = 1;
  records->records_nzirrecl = rec;
  return NZERROR_OK;
}

// The cursor keeps the address and writes to it at each fetch, so value must stay in place until
// fetching is done.
nzerror nzioabi_bind_int(nzctx *, cda_def *cursor, int32_t position, int32_t *value) {
  if (cursor == nullptr || value == nullptr) return NZERROR_JQV_BIND_FAILED;
  return nzdogcc_get_cursor_calls()->odefin(cursor, position, reinterpret_cast<uint8_t *>(value),
                                            sizeof(int32_t), 3, -1, nullptr, nullptr, -1, -1,
                                            nullptr, nullptr) == 0
             ? NZERROR_OK
             : NZERROR_JQV_BIND_FAILED;
}

nzerror nzioabb_bind_buffer(nzctx *, cda_def *cursor, int32_t position, char *buffer,
                            uint32_t size, uint16_t *returned) {
  // The cursor call takes a signed 32-bit size, so anything above INT32_MAX is refused before the
  // cast could turn it negative.
  if (cursor == nullptr || buffer == nullptr || size > INT32_MAX) return NZERROR_JQV_BIND_FAILED;
  return nzdogcc_get_cursor_calls()->odefin(cursor, position, reinterpret_cast<uint8_t *>(buffer),
                                            static_cast<int32_t>(size), 1, -1, nullptr, nullptr,
                                            -1, -1, returned, nullptr) == 0
             ? NZERROR_OK
             : NZERROR_JQV_BIND_FAILED;
}

}  // extern "C"
