// The interpreter's path for values whose bytes travel as they are: no
// pointers to follow, no chunks, no descriptor of their own, and neither
// side converting. Everything else answers NCRO_E_NOTAVAIL until the walks
// land.
#include "network/rpc/interp/interpreter.h"

#include "network/rpc/format/formatters.h"
#include "network/rpc/stream/stream.h"

extern "C" {

uint32_t ncrfintn(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc) {
  if (cx->ncroup == nullptr) return NCRF_E_NOCALL;
  const uint32_t mode = cx->channel->mode;
  if (mode > NCRS_FREE) return NCRF_E_MODE;
  if ((desc[0].type & (NCRF_T_POINTERS | NCRF_T_CHUNKED | NCRF_T_SELFDESC)) != 0)
    return NCRO_E_NOTAVAIL;
  if (mode == NCRS_FREE) return 0;
  const bool converts = mode == NCRS_WRITE
                            ? (cx->smr & NCRF_SMR_SENDER_CONVERTS) != 0 && cx->flags != 0
                            : (cx->smr & NCRF_SMR_PEER_CONVERTS) == 0 && cx->flags != 0;
  if (converts || length == 0) return NCRO_E_NOTAVAIL;
  return ncrf_move(cx, value, length);
}

}  // extern "C"
