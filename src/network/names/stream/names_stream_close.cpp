// Closing a names stream. What a closed stream gives up here is its BER
// context; its session connection joins the list with the session layer.
#include "network/names/stream/names_stream.h"

extern "C" void nngscls_close_stream(nncpctx *, nngsstrm *stream, int32_t) {
  if (stream == nullptr) return;
  nplidei_deinitpc(stream->ber_nngsstrm);
  stream->ber_nngsstrm = nullptr;
  stream->flags_nngsstrm &= ~static_cast<uint32_t>(NNGS_CONNECTED | NNGS_READY | NNGS_PENDING);
}
