// The toolkit's clock and its assembly of file names from a directory and
// a name.
#include <string.h>
#include <sys/time.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/system/toolkit_system.h"

extern "C" {

nzerror snzdgmt_time(nzctx *ctx, uint32_t *seconds, uint32_t *microseconds) {
  nzutr_entry(ctx, NZFN_SNZDGMT_TIME);
  struct timeval now{};
  nzerror st = NZERROR_OK;
  if (gettimeofday(&now, nullptr) != 0) {
    if (nzutraced(ctx))
      nzutrace(ctx, NZ_TRL_ERROR, NZFN_SNZDGMT_TIME, NZ_TRWORDS, NZMSG_OSFAIL, "gettimeofday");
    now = {};
    st = NZERROR_GENERIC;
  }
  // The records hold 32 unsigned bits of seconds, good until 2106.
  if (seconds != nullptr) *seconds = static_cast<uint32_t>(now.tv_sec);
  if (microseconds != nullptr) *microseconds = static_cast<uint32_t>(now.tv_usec);
  return nzutr_exit(ctx, NZFN_SNZDGMT_TIME, st);
}

nzerror snzdafn_assemble_filename(nzctx *ctx, const nzstring *directory, const nzstring *name,
                                  nzstring *out) {
  nzutr_entry(ctx, NZFN_SNZDAFN_ASSEMBLE_FILENAME);
  if (directory == nullptr || name == nullptr || out == nullptr ||
      (directory->text_nzstring == nullptr && directory->len_nzstring != 0) ||
      (name->text_nzstring == nullptr && name->len_nzstring != 0))
    return nzutr_exit(ctx, NZFN_SNZDAFN_ASSEMBLE_FILENAME, NZERROR_INVALID_INPUT);
  const uint64_t size = uint64_t{directory->len_nzstring} + name->len_nzstring + 5;
  if (size > UINT32_MAX)
    return nzutr_exit(ctx, NZFN_SNZDAFN_ASSEMBLE_FILENAME, NZERROR_INVALID_INPUT);
  nzerror st = NZERROR_OK;
  auto *block = static_cast<char *>(nzumalloc(ctx, static_cast<size_t>(size), &st));
  if (block == nullptr) return nzutr_exit(ctx, NZFN_SNZDAFN_ASSEMBLE_FILENAME, st);
  // Every byte of the reported size is defined, so a caller that copies
  // that many bytes reads nothing uninitialised.
  memset(block, 0, static_cast<size_t>(size));
  char *p = block;
  if (directory->len_nzstring != 0) memcpy(p, directory->text_nzstring, directory->len_nzstring);
  p += directory->len_nzstring;
  *p++ = '/';
  if (name->len_nzstring != 0) memcpy(p, name->text_nzstring, name->len_nzstring);
  out->text_nzstring = block;
  out->len_nzstring = static_cast<uint32_t>(size);
  return nzutr_exit(ctx, NZFN_SNZDAFN_ASSEMBLE_FILENAME, NZERROR_OK);
}

}  // extern "C"
