// lsnrsetup as the tests build it: the very same program behind leading
// arguments of its own, which only this build knows.
//   --fail-write=N  the N-th write of a listener file stores half of its
//                   bytes and fails, as on a full disk
//   --fail-close    putting the file on disk and closing it fails
//   --show-args     once the run is over, prints what a process listing
//                   shows of the arguments (/proc/self/cmdline), one a line
// The failures are injected through the tool's writer table; the released
// program has no such arguments and no way to arm them.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "network/common/files/os_files.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

long fail_write_at = 0;  // 0: no write fails
long writes = 0;
bool fail_close = false;

int32_t faulty_write(slerc *err, FILE *fp, const void *bytes, size_t len) {
  if (++writes != fail_write_at) return ncuxwstd.ncuxwwrite(err, fp, bytes, len);
  ncuxwstd.ncuxwwrite(err, fp, bytes, len / 2);
  err->slercoer = SNLF_ERR_WRT;
  err->slercerrno = ENOSPC;
  return SNLF_ERR_WRT;
}

int32_t faulty_close(slerc *err, FILE *fp) {
  int32_t rc = ncuxwstd.ncuxwclose(err, fp);
  if (!fail_close) return rc;
  err->slercoer = SNLF_ERR_CHD;
  err->slercerrno = EIO;
  return SNLF_ERR_CHD;
}

const ncuxwops faulty = {faulty_write, faulty_close};

void show_args() {
  FILE *f = fopen("/proc/self/cmdline", "rb");
  if (f == nullptr) return;
  int c;
  while ((c = fgetc(f)) != EOF) putchar(c == '\0' ? '\n' : c);
  fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
  bool show = false;
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
    if (strncmp(argv[first], "--fail-write=", 13) == 0)
      fail_write_at = strtol(argv[first] + 13, nullptr, 10);
    else if (strcmp(argv[first], "--fail-close") == 0)
      fail_close = true;
    else if (strcmp(argv[first], "--show-args") == 0)
      show = true;
  }
  ncuxwriter = &faulty;
  // The tool sees its own name and then the arguments after ours; the
  // texts stay where the process keeps its arguments.
  argv[first - 1] = argv[0];
  int status = ncuxmain(argc - first + 1, argv + first - 1);
  if (show) show_args();
  return status;
}
