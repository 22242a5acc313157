// Request records (made empty, freed whole) and PKCS #10 requests for a new
// key pair written to a memory stream.
#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/driver/driver.h"

namespace {

// count new empty texts into the slots: the first failing allocation's
// status (the texts made so far stay in their slots).
nzerror nzdc_make_texts(nzctx *ctx, nzstring **slots, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    nzerror st = NZERROR_OK;
    slots[i] = static_cast<nzstring *>(nzumalloc(ctx, sizeof(nzstring), &st));
    if (slots[i] == nullptr) return st;
    memset(slots[i], 0, sizeof(nzstring));
  }
  return NZERROR_OK;
}

// Frees each text's content and the text.
void nzdc_free_texts(nzctx *ctx, nzstring **slots, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // Callers clear their record before filling it, so the slots after a failed allocation are
    // null. If the third of 7 allocations fails, slots 0 and 1 are freed and 2 to 6 are skipped.
    if (slots[i] == nullptr) continue;
    nzumfree(ctx, reinterpret_cast<void **>(&slots[i]->text_nzstring));
    nzumfree(ctx, reinterpret_cast<void **>(&slots[i]));
  }
}

}  // namespace

extern "C" {

nzerror nzdcrc_create_certreq(nzctx *ctx, nzdccertreq **out) {
  if (out == nullptr) return NZERROR_GENERIC;
  *out = nullptr;
  nzerror st = NZERROR_OK;
  auto *rec = static_cast<nzdccertreq *>(nzumalloc(ctx, sizeof(nzdccertreq), &st));
  if (rec == nullptr) return st;
  // Null slots and zero lengths let nzdcrd_destroy_certreq handle a record whose texts were only
  // partly made.
  memset(rec, 0, sizeof *rec);
  *out = rec;
  // The record is already in *out, so after a failure here the caller still owns it and has to
  // pass it to nzdcrd_destroy_certreq.
  return nzdc_make_texts(ctx, rec->texts_nzdccertreq, NZDC_CERTREQ_TEXTS);
}

nzerror nzdcrd_destroy_certreq(nzctx *ctx, nzdccertreq **rec) {
  if (rec == nullptr || *rec == nullptr) return NZERROR_GENERIC;
  nzdccertreq *r = *rec;
  // Length and pointer must be set together: bytes whose length is 0 are not freed here. The same
  // holds for the id below.
  if (r->derlen_nzdccertreq != 0 && r->der_nzdccertreq != nullptr)
    nzumfree(ctx, reinterpret_cast<void **>(&r->der_nzdccertreq));
  if (r->idlen_nzdccertreq != 0 && r->id_nzdccertreq != nullptr)
    nzumfree(ctx, reinterpret_cast<void **>(&r->id_nzdccertreq));
  nzdc_free_texts(ctx, r->texts_nzdccertreq, NZDC_CERTREQ_TEXTS);
  // The record goes last, after everything reached through it, and only this free's status is
  // reported.
  return nzumfree(ctx, reinterpret_cast<void **>(rec));
}

// Unlike nzdcrc_create_certreq, this hands out a complete record or none: *out stays null until
// every text is made.
nzerror nzdcri_init_certreq(nzctx *ctx, nzdcreqdesc **out) {
  if (out == nullptr) return NZERROR_OK;
  *out = nullptr;
  auto *rec = static_cast<nzdcreqdesc *>(nzumalloc(ctx, sizeof(nzdcreqdesc), nullptr));
  if (rec == nullptr) return NZERROR_MEMORY_ALLOC_FAILED;
  memset(rec, 0, sizeof *rec);
  if (nzdc_make_texts(ctx, rec->texts_nzdcreqdesc, NZDC_REQDESC_TEXTS) != NZERROR_OK) {
    nzdcrd_deinit_certreq(ctx, &rec);
    return NZERROR_MEMORY_ALLOC_FAILED;
  }
  *out = rec;
  return NZERROR_OK;
}

nzerror nzdcrd_deinit_certreq(nzctx *ctx, nzdcreqdesc **rec) {
  if (rec == nullptr || *rec == nullptr) return NZERROR_OK;
  nzdc_free_texts(ctx, (*rec)->texts_nzdcreqdesc, NZDC_REQDESC_TEXTS);
  nzumfree(ctx, reinterpret_cast<void **>(&(*rec)->bytes_nzdcreqdesc));
  nzumfree(ctx, reinterpret_cast<void **>(rec));
  return NZERROR_OK;
}

// Works like nzdcri_init_certreq, all or nothing, for a record that holds texts alone.
nzerror nzdcdi_init_certdl(nzctx *ctx, nzdcnamedesc **out) {
  if (out == nullptr) return NZERROR_OK;
  *out = nullptr;
  auto *rec = static_cast<nzdcnamedesc *>(nzumalloc(ctx, sizeof(nzdcnamedesc), nullptr));
  if (rec == nullptr) return NZERROR_MEMORY_ALLOC_FAILED;
  memset(rec, 0, sizeof *rec);
  if (nzdc_make_texts(ctx, rec->texts_nzdcnamedesc, NZDC_NAMEDESC_TEXTS) != NZERROR_OK) {
    nzdcdd_deinit_certdl(ctx, &rec);
    return NZERROR_MEMORY_ALLOC_FAILED;
  }
  *out = rec;
  return NZERROR_OK;
}

nzerror nzdcdd_deinit_certdl(nzctx *ctx, nzdcnamedesc **rec) {
  if (rec == nullptr || *rec == nullptr) return NZERROR_OK;
  nzdc_free_texts(ctx, (*rec)->texts_nzdcnamedesc, NZDC_NAMEDESC_TEXTS);
  nzumfree(ctx, reinterpret_cast<void **>(rec));
  return NZERROR_OK;
}

// Builds a kit name from the subject, then has the kit generate the key pair and write the signed
// request through the stream's callback. No argument returns the key: it reaches the database
// through insertvkey_nzduckops.
nzerror nzdcccr_create_cert_req(nzctx *ctx, nzduckio *io, const nzuserinfo *subject) {
  nzutr_entry(ctx, NZFN_DCCCR_CREATE_CERT_REQ);
  nzduckops *db = nzddrtd_dbctx(ctx);
  // Checked before anything is made, so this exit has nothing to free; without the database the
  // new key pair would have nowhere to go.
  if (io == nullptr || io->write_nzduckio == nullptr || subject == nullptr || db == nullptr)
    return nzutr_exit(ctx, NZFN_DCCCR_CREATE_CERT_REQ, NZERROR_GENERIC);
  nzkname *name = nullptr;
  nzerror st = nzdurcn_createname(ctx, &name, subject);
  if (st != NZERROR_OK) return nzutr_exit(ctx, NZFN_DCCCR_CREATE_CERT_REQ, st);
  // The kit puts the new key pair into the in-memory database, where
  // issuing finds it again by the request's public key.
  const int32_t rc = nzk_request_generate(name, NZDDR_KEY_BITS, NZK_SIG_MD5_RSA,
                                          db->insertvkey_nzduckops, db->db_nzduckops,
                                          io->write_nzduckio, io->handle_nzduckio);
  // The name is needed only for the call above, so it is destroyed before rc is looked at and both
  // outcomes release it.
  nzk_name_destroy(&name);
  if (rc != NZK_OK) {
    // The kit's own code goes to the trace only; the caller sees NZERROR_GENERIC whatever the kit
    // reported.
    nzutr_kit(ctx, NZFN_DCCCR_CREATE_CERT_REQ, "nzk_request_generate", rc);
    st = NZERROR_GENERIC;
  }
  return nzutr_exit(ctx, NZFN_DCCCR_CREATE_CERT_REQ, st);
}

}  // extern "C"
