// Fuzz target: names messages in their BER form as a names server sends
// them. The input is the byte stream of one names stream; messages are
// read from it until the reader gives none. Checked properties:
//  - an accepted message has version 4 or 5, a response's result code is
//    at most 12, and a request carries no answers;
//  - an accepted message can be written again, and reads back as a
//    message of the same type and id;
//  - a refused message leaves the error stack empty and goes back to the
//    pool; a read that fails on the wire closes the stream;
//  - no read goes past the input, and nothing leaks (the sanitizers).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ber_stream.h"
#include "network/names/common/names_errors.h"
#include "network/names/message/names_message.h"

namespace {

void make_stream(nngsstrm *s, BerStream *io) {
  memset(s, 0, sizeof *s);
  FUZZ_CHECK(npliini_initpc(ber_global(), BerStream::rd, BerStream::wr, BerStream::fl, io, &s->ber_nngsstrm) == 0);
  s->flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
  // Closing checks the address kind, as it would for a stream of the pool.
  s->addr_nngsstrm.kind_nngsaddr = NNGS_ADDR_KIND;
  s->peerver_nngsstrm = NNGS_DEFAULT_VERSION;
}

// Writes the message on a fresh stream and reads it back.
void round_trip(nncpctx *ctx, nngtms *msg) {
  BerStream io;
  nngsstrm s;
  make_stream(&s, &io);
  nlercx *cx = ber_global()->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    nngtpma_put_msg_asn(ctx, &s, msg);
    cx->nlercxtfr = fr.nlerfcprv;
  } else {
    FUZZ_CHECK(!"an accepted message could not be written again");
  }
  int32_t error = 0;
  uint16_t flags = 0, id = 0;
  nngtms *back = nngtgma_get_msg_asn(ctx, &s, &error, &flags, &id);
  FUZZ_CHECK(back != nullptr && error == 0);
  FUZZ_CHECK(back->type_nngtms == msg->type_nngtms && back->id_nngtms == msg->id_nngtms);
  FUZZ_CHECK(io.pos == io.data.size());
  nngtrms_release_msg(ctx, back);
  nplidei_deinitpc(s.ber_nngsstrm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nncpctx ctx{};
  ctx.gbl_nncpctx = ber_global();
  nngtini_init_msg(&ctx, 2);
  BerStream in;
  in.data.assign(data, data + size);
  nngsstrm s;
  make_stream(&s, &in);
  for (int i = 0; i < 8 && (s.flags_nngsstrm & NNGS_READY); i++) {
    int32_t error = 0;
    uint16_t flags = 0, id = 0;
    nngtms *msg = nngtgma_get_msg_asn(&ctx, &s, &error, &flags, &id);
    FUZZ_CHECK(ber_global()->nlsgdnsc->nlercxcd == 0);
    FUZZ_CHECK(in.pos <= size);
    if (msg == nullptr) {
      FUZZ_CHECK(error != 0);
      FUZZ_CHECK(static_cast<nngtpool *>(ctx.msgpool_nncpctx)->inuse_nngtpool == 0);
      if (error == NNCE_WIRE || error == NNCE_CLASSTAG) FUZZ_CHECK(!(s.flags_nngsstrm & NNGS_READY));
      break;
    }
    FUZZ_CHECK(msg->ver_nngtms == 4 || msg->ver_nngtms == 5);
    FUZZ_CHECK(msg->id_nngtms == id && msg->flags_nngtms == flags);
    if (msg->flags_nngtms & NNGTF_REQUEST)
      FUZZ_CHECK(msg->rc_nngtms == 0 && msg->oa_nngtms[0].count_nngtoa == 0);
    else
      FUZZ_CHECK(msg->rc_nngtms <= NNGT_MAXRC);
    round_trip(&ctx, msg);
    nngtrms_release_msg(&ctx, msg);
  }
  nplidei_deinitpc(s.ber_nngsstrm);
  nngtdei_deinit_msg(&ctx);
  return 0;
}
