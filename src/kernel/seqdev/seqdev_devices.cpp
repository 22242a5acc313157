// Backup devices: identification from type, name and parameter text, and
// allocation, commands and release.
#include <stdlib.h>
#include <string.h>

#include "kernel/seqdev/seqdev_internal.h"

namespace {

// Puts one NAME=value piece of an ENV setting into the environment (a
// copy: the device record may go away).
void put_env(void*, const char* name, size_t namelen, const char* value, size_t valuelen) {
  char n[SKGFQ_ENV_SIZE];
  char v[SKGFQ_ENV_SIZE];
  if (namelen >= sizeof n || valuelen >= sizeof v) return;
  memcpy(n, name, namelen);
  n[namelen] = '\0';
  memcpy(v, value, valuelen);
  v[valuelen] = '\0';
  setenv(n, v, 1);
}

bool is_sbt_type(const char* type) {
  return strnlen(type, SKGFQ_TYPE_SIZE) == strlen(SKGFQ_TYPE_SBT) &&
         memcmp(type, SKGFQ_TYPE_SBT, strlen(SKGFQ_TYPE_SBT)) == 0;
}

bool allocated(const skgfqdev* dev) { return dev->skgfqdevpart.skgfqdevchk == SKGFQ_DEV_CHECK; }

}  // namespace

extern "C" void skgfidev(slerc* err, skgfqctx* /*ctx*/, skgfqdev* dev, const char* params) {
  slseti(err);
  const bool named = dev->skgfqdevname[0] != '\0';
  const bool typed = dev->skgfqdevtype[0] != '\0';
  if (is_sbt_type(dev->skgfqdevtype) && !named) {
    // The one device this layer knows.
  } else if (named && (!typed || is_sbt_type(dev->skgfqdevtype))) {
    skgfseterr(err, SKGFQ_ERR_DEV_NAME, 0, 1);
    return;
  } else {
    skgfseterr(err, SKGFQ_ERR_TYPE, 0, 1);
    return;
  }

  dev->skgfqdevinfo[0] = 0;
  uint32_t blksize = SKGFQ_DEFAULT_BLKSIZE;
  int found = 0;
  if (params != nullptr) {
    const uint32_t asked = skgfqparmblk(params, &found);
    if (found) blksize = asked;
  }
  // A block size of 0 would leave every piece's block size unchecked (and
  // divide by zero): it is refused like any other that is not a multiple.
  if (blksize == 0 || blksize % SKGFQ_BLKSIZE_UNIT != 0) {
    skgfseterr(err, SKGFQ_ERR_DEV_BLKSIZE, 0, blksize, SKGFQ_BLKSIZE_UNIT);
    return;
  }
  dev->skgfqdevinfo[1] = blksize;

  if (params != nullptr &&
      skgfqparmenv(params, dev->skgfqdevpart.skgfqdevenv, sizeof dev->skgfqdevpart.skgfqdevenv)) {
    skgfqparmsplit(dev->skgfqdevpart.skgfqdevenv, put_env, nullptr);
  }
  dev->skgfqdevinfo[2] = 0;
}

extern "C" void skgfgdvi(slerc* err, skgfqctx* ctx, skgfqdev* dev, const char* params) {
  skgfidev(err, ctx, dev, params);
}

extern "C" int32_t skgfalo(slerc* err, skgfqctx* ctx, skgfqdev* dev, const char* params,
                           uint32_t options) {
  memset(&dev->skgfqdevpart, 0, sizeof dev->skgfqdevpart);
  skgfidev(err, ctx, dev, params);
  if (err->slercoer != 0) return SKGFQ_FAIL;
  dev->skgfqdevpart.skgfqdevchk = SKGFQ_DEV_CHECK;
  dev->skgfqdevpart.skgfqdevcap = dev->skgfqdevinfo[2];
  dev->skgfqdevpart.skgfqdevopt = options & SKGFQ_OPT_NOFILES;
  return SKGFQ_OK;
}

// Commands are accepted and have nothing to do on a file-backed device.
extern "C" void skgfdvcmd(slerc* err, skgfqctx* /*ctx*/, skgfqdev* dev, const char* /*command*/) {
  slseti(err);
  if (!allocated(dev)) skgfseterr(err, SKGFQ_ERR_NOT_ALLOCATED, 0, SKGFQ_AT_COMMAND);
}

extern "C" void skgfrls(slerc* err, skgfqctx* /*ctx*/, skgfqdev* dev, uint32_t /*options*/) {
  slseti(err);
  if (!allocated(dev)) {
    skgfseterr(err, SKGFQ_ERR_NOT_ALLOCATED, 0, SKGFQ_AT_RELEASE);
    return;
  }
  dev->skgfqdevpart.skgfqdevchk = 0;
}
