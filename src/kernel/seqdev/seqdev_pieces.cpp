// Backup pieces on a device: creating one for writing, retrieving one for
// reading, deleting one, and closing the open one.
#include <string.h>

#include "kernel/seqdev/seqdev_internal.h"

namespace {

// Checks the caller's records, then passes requests to the sbt interface and translates its errors
// into this layer's answers. Create and retrieve both run through open_piece, steered by a
// constant piece_way. The check word in the file record ties the calls together: open_piece sets
// it, a successful close clears it, and delete refuses a record that carries it. Closing a written
// piece copies skgfqfilname to skgfqfilpiece, the name that retrieve and delete use, unless
// SKGFQ_OPT_NOINFO is given. Close returns nothing, so its failures show in the error record
// alone.
bool allocated(const skgfqdev* dev) { return dev->skgfqdevpart.skgfqdevchk == SKGFQ_DEV_CHECK; }

// How create and retrieve differ.
struct piece_way {
  uint32_t where;          // information word of their errors: 1 create, 2 retrieve
  uint32_t not_allocated;  // SKGFQ_AT_CREATE or SKGFQ_AT_RETRIEVE
  uint32_t direction;      // 1 written, 0 read
  uint32_t mode;           // the interface's open mode
  int32_t (*answer)(int32_t code);
};

// SBT_ERR_EXISTS gets an answer of its own here, while SBT_ERR_NOTFOUND falls to SKGFQ_FAIL;
// retrieve_answer does the reverse.
int32_t create_answer(int32_t code) {
  switch (code) {
    case SBT_ERR_OPEN_REFUSED: return 2;
    case SBT_ERR_EXISTS: return 5;
    case SBT_ERR_OPEN_LATER: return 3;
    default: return SKGFQ_FAIL;
  }
}

int32_t retrieve_answer(int32_t code) {
  switch (code) {
    case SBT_ERR_OPEN_REFUSED: return 2;
    case SBT_ERR_NOTFOUND: return 4;
    case SBT_ERR_OPEN_LATER: return 3;
    default: return SKGFQ_FAIL;
  }
}

constexpr piece_way kCreate = {1, SKGFQ_AT_CREATE, 1, SBT_MODE_WRITE, create_answer};
constexpr piece_way kRetrieve = {2, SKGFQ_AT_RETRIEVE, 0, SBT_MODE_READ, retrieve_answer};

// A piece that could not be opened leaves no record that looks open.
int32_t fail(skgfqfil* fil, int32_t answer) {
  fil->skgfqfilpart.skgfqfilchk = 0;
  fil->skgfqfilpart.skgfqfilhdl = -1;
  return answer;
}

int32_t open_piece(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil, const char* name,
                   uint32_t options, const piece_way& way) {
  slseti(err);
  skgfqfilp& part = fil->skgfqfilpart;
  // Cleared before the first check, so the refusals that return without fail() also leave a record
  // that does not look open. Once the check word is set below, a failure has to go through fail().
  memset(&part, 0, sizeof part);
  part.skgfqfilhdl = -1;
  if (!allocated(dev)) {
    skgfseterr(err, SKGFQ_ERR_NOT_ALLOCATED, 0, way.not_allocated);
    return SKGFQ_FAIL;
  }
  if (dev->skgfqdevpart.skgfqdevopt != 0) {
    skgfseterr(err, SKGFQ_ERR_OPTION, 0, way.where);
    return SKGFQ_FAIL;
  }
  if (name[0] == '\0') {
    skgfseterr(err, SKGFQ_ERR_EMPTY_NAME, 0);
    return SKGFQ_FAIL;
  }
  part.skgfqfilchk = SKGFQ_FIL_CHECK;
  part.skgfqfildir = way.direction;
  part.skgfqfildev = &dev->skgfqdevpart;

  const uint32_t blksize = fil->skgfqfilbsz;
  const uint32_t devblk = dev->skgfqdevinfo[1];
  // The devblk test has to precede the remainder, which would divide by zero. With a device block
  // of 512, a block size of 1024 passes, while 1000 leaves 488 and is refused.
  if (blksize == 0 || devblk == 0 || blksize % devblk != 0) {
    skgfseterr(err, SKGFQ_ERR_BLKSIZE, 0, blksize, way.where);
    return fail(fil, SKGFQ_FAIL);
  }
  if ((options & SKGFQ_OPT_8) != 0) {
    part.skgfqfilopt8 = 1;
    if (dev->skgfqdevinfo[2] == 0) {
      skgfseterr(err, SKGFQ_ERR_OPTION8, 0, way.where);
      return fail(fil, SKGFQ_FAIL);
    }
  }
  if (skgfqsbi(err, ctx) != 0) return fail(fil, SKGFQ_FAIL);
  skgfqbkoini(err, ctx);

  sbterr ie = {0, 0};
  // sbtopen never overwrites an existing piece, so replacing means removing the old one first. The
  // order of the conditions keeps sbtremove from running for a retrieve or without the option, and
  // finding no piece to remove is no failure.
  if (way.direction == 1 && (options & SKGFQ_OPT_REPLACE) != 0 &&
      sbtremove(&ie, name, &ctx->skgfqobject) != 0 && ie.sbtercode != SBT_ERR_NO_PIECE) {
    skgfqhint(ctx);
    skgfseterr(err, SKGFQ_ERR_REMOVE, ie.sbtererrno, static_cast<uint32_t>(ie.sbtercode), way.where);
    return fail(fil, SKGFQ_FAIL);
  }
  const int32_t handle = sbtopen(&ie, name, way.mode, blksize, &ctx->skgfqobject);
  if (handle < 0) {
    skgfqhint(ctx);
    skgfseterr(err, SKGFQ_ERR_OPEN, ie.sbtererrno, static_cast<uint32_t>(ie.sbtercode), way.where);
    return fail(fil, way.answer(ie.sbtercode));
  }
  part.skgfqfilhdl = handle;
  return SKGFQ_OK;
}

// The versions text of a closed piece: both versions when they fit, else
// the API version alone when it fits, else nothing.
void set_versions(const skgfqctx* ctx, skgfqfil* fil) {
  char* out = fil->skgfqfilver;
  const size_t api = strnlen(ctx->skgfqapiver, SKGFQ_VERSION_SIZE);
  const size_t mms = strnlen(ctx->skgfqmmsver, SKGFQ_VERSION_SIZE);
  out[0] = '\0';
  if (api + 1 + mms + 1 < SKGFQ_VERSIONS_SIZE) {
    memcpy(out, ctx->skgfqapiver, api);
    out[api] = ',';
    memcpy(out + api + 1, ctx->skgfqmmsver, mms);
    out[api + 1 + mms] = '\0';
  } else if (api + 1 < SKGFQ_VERSIONS_SIZE) {
    memcpy(out, ctx->skgfqapiver, api + 1);
  }
}

}  // namespace

extern "C" int32_t skgfqcre(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil,
                            const void* /*params*/, uint32_t options) {
  return open_piece(err, ctx, dev, fil, fil->skgfqfilname, options, kCreate);
}

extern "C" int32_t skgfrtrv(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil,
                            const void* /*params*/, uint32_t options) {
  return open_piece(err, ctx, dev, fil, fil->skgfqfilpiece, options, kRetrieve);
}

extern "C" int32_t skgfqdel(slerc* err, skgfqctx* ctx, skgfqdev* dev, skgfqfil* fil,
                            uint32_t /*options*/) {
  slseti(err);
  if (fil->skgfqfilpart.skgfqfilchk == SKGFQ_FIL_CHECK) {
    skgfseterr(err, SKGFQ_ERR_DELETE_OPEN, 0);
    return SKGFQ_FAIL;
  }
  if (!allocated(dev)) {
    skgfseterr(err, SKGFQ_ERR_NOT_ALLOCATED, 0, SKGFQ_AT_DELETE);
    return SKGFQ_FAIL;
  }
  if (skgfqsbi(err, ctx) != 0) return SKGFQ_FAIL;
  skgfqbkoini(err, ctx);
  sbterr ie = {0, 0};
  if (sbtremove(&ie, fil->skgfqfilpiece, &ctx->skgfqobject) == 0) return SKGFQ_OK;
  skgfseterr(err, SKGFQ_ERR_REMOVE, 0, static_cast<uint32_t>(ie.sbtercode), 2);
  // A missing or busy piece returns before skgfqhint, which is kept for the failures that answer
  // SKGFQ_FAIL.
  if (ie.sbtercode == SBT_ERR_NO_PIECE) return 4;
  if (ie.sbtercode == SBT_ERR_BUSY) return 3;
  skgfqhint(ctx);
  return SKGFQ_FAIL;
}

extern "C" void skgfcls(slerc* err, skgfqctx* ctx, skgfqfil* fil, uint32_t /*word*/,
                        uint32_t options) {
  slseti(err);
  skgfqfilp& part = fil->skgfqfilpart;
  if (part.skgfqfilchk != SKGFQ_FIL_CHECK) {
    skgfseterr(err, SKGFQ_ERR_BAD_FILE, 0, 3);
    return;
  }
  sbterr ie = {0, 0};
  // When the close fails, the check word and the handle stay, so the record still counts as open
  // and skgfqdel keeps refusing it.
  if (sbtclose(&ie, part.skgfqfilhdl, 2) != 0) {
    skgfqhint(ctx);
    skgfseterr(err, SKGFQ_ERR_CLOSE, ie.sbtererrno, static_cast<uint32_t>(ie.sbtercode));
    return;
  }
  part.skgfqfilchk = 0;
  part.skgfqfilhdl = -1;
  // The record is already marked closed, so an error below concerns a piece that is closed
  // nonetheless, and it leaves skgfqfilver unchanged.
  if ((options & SKGFQ_OPT_NOINFO) == 0 && part.skgfqfildir == 1) {
    memcpy(fil->skgfqfilpiece, fil->skgfqfilname, sizeof fil->skgfqfilpiece);
    fil->skgfqfilpiece[sizeof fil->skgfqfilpiece - 1] = '\0';
    const char* const* info = sbtinfo(&ie, fil->skgfqfilpiece, &ctx->skgfqobject);
    if (info == nullptr) {
      skgfqhint(ctx);
      skgfseterr(err, SKGFQ_ERR_INFO, ie.sbtererrno, static_cast<uint32_t>(ie.sbtercode));
      return;
    }
    const size_t len = strlen(info[0]);
    // The text must leave room for its terminator, which the copy of len + 1 bytes takes along. A
    // missing piece answers an empty text, which passes with length 0.
    if (len >= SKGFQ_DEVNO_SIZE) {
      skgfseterr(err, SKGFQ_ERR_DEVNO_LONG, 0, static_cast<uint32_t>(len), SKGFQ_DEVNO_SIZE);
      return;
    }
    memcpy(fil->skgfqfildevno, info[0], len + 1);
  }
  set_versions(ctx, fil);
}
