// Writing and reading whole blocks of the open piece through the interface.
// The transfers report in their status block, whose error record is the
// caller's.
#include "kernel/seqdev/seqdev_internal.h"

namespace {

// The status block's error record, cleared; a scratch one when it has none.
slerc* status_record(skgfqsb* sb, slerc* scratch) {
  slerc* err = sb->skgfqsberr != nullptr ? sb->skgfqsberr : scratch;
  slseti(err);
  return err;
}

// What both transfers check first: a valid file record (27008 naming the
// transfer) opened in the transfer's direction (else wrong_way). A refusal
// sets status 8.
bool transfer_ok(slerc* err, skgfqsb* sb, const skgfqfil* fil, uint32_t where, uint32_t direction,
                 int32_t wrong_way) {
  const skgfqfilp& part = fil->skgfqfilpart;
  if (part.skgfqfilchk != SKGFQ_FIL_CHECK) {
    skgfseterr(err, SKGFQ_ERR_BAD_FILE, 0, where);
  } else if (part.skgfqfildir != direction) {
    skgfseterr(err, wrong_way, 0);
  } else {
    return true;
  }
  sb->skgfqsbstat = SKGFQ_ST_REJECTED;
  return false;
}

uint32_t clock_start(const skgfqsb* sb) {
  if (sb->skgfqsbelap == nullptr) return 0;
  slerc clock;
  return slgcs(&clock);
}

void clock_stop(skgfqsb* sb, uint32_t start) {
  if (sb->skgfqsbelap == nullptr) return;
  slerc clock;
  *sb->skgfqsbelap = skgfelapsed(start, slgcs(&clock));
}

}  // namespace

extern "C" void skgfwrt(skgfqctx* ctx, skgfqfil* fil, skgfqsb* sb, const void* buffer,
                        uint32_t nblocks) {
  slerc scratch;
  slerc* err = status_record(sb, &scratch);
  if (!transfer_ok(err, sb, fil, 1, 1, SKGFQ_ERR_WRITE_READER)) return;
  const skgfqfilp& part = fil->skgfqfilpart;
  const uint32_t start = clock_start(sb);
  const uint8_t* block = static_cast<const uint8_t*>(buffer);
  for (uint32_t i = 0; i < nblocks; ++i, block += fil->skgfqfilbsz) {
    sbterr ie = {0, 0};
    if (sbtwrite(&ie, part.skgfqfilhdl, block) == 0) continue;
    if (ie.sbtercode == SBT_ERR_END_OF_MEDIUM) {
      sb->skgfqsbstat = SKGFQ_ST_EOM;
      sb->skgfqsbcnt = 0;
      return;
    }
    skgfqhint(ctx);
    skgfseterr(err, SKGFQ_ERR_WRITE, 0, static_cast<uint32_t>(ie.sbtercode));
    sb->skgfqsbstat = SKGFQ_ST_ERROR;
    sb->skgfqsbcnt = i;
    return;
  }
  clock_stop(sb, start);
  sb->skgfqsbcnt = nblocks;
  sb->skgfqsbstat = SKGFQ_ST_DONE;
}

extern "C" void skgfrd(skgfqctx* ctx, skgfqfil* fil, skgfqsb* sb, void* buffer, uint32_t nblocks) {
  slerc scratch;
  slerc* err = status_record(sb, &scratch);
  if (!transfer_ok(err, sb, fil, 2, 0, SKGFQ_ERR_READ_WRITER)) return;
  const skgfqfilp& part = fil->skgfqfilpart;
  const uint32_t start = clock_start(sb);
  uint8_t* block = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  int32_t status = SKGFQ_ST_DONE;
  for (; done < nblocks; ++done, block += fil->skgfqfilbsz) {
    sbterr ie = {0, 0};
    if (sbtread(&ie, part.skgfqfilhdl, block) == 0) continue;
    if (ie.sbtercode == SBT_ERR_END_OF_PIECE) {
      status = SKGFQ_ST_END;
    } else {
      skgfqhint(ctx);
      skgfseterr(err, SKGFQ_ERR_READ, 0, static_cast<uint32_t>(ie.sbtercode));
      status = SKGFQ_ST_ERROR;
    }
    break;
  }
  clock_stop(sb, start);
  sb->skgfqsbcnt = done;
  sb->skgfqsbstat = status;
}
