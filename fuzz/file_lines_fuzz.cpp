// Fuzz target: files of arbitrary bytes read as text by the file manager,
// one line per call (text kind, with and without the line end kept) and as
// a byte stream of lines (FORCE_NL), in a single-byte, a UTF-8, a
// shift-state and a four-byte EUC character set. The first byte chooses
// the set and the way of reading, the second the record length (8 to
// 135); the rest is the file. Checked properties:
//  - every read gives a positive count (or 0 for an empty text line), -1
//    at the end, or -2; no line with its end exceeds the record length;
//  - once a read fails, every later read fails too;
//  - read to its end without a failure, a file in a set without shift
//    states comes back whole: the same bytes, its last line ended (in a
//    multi-byte set a final newline byte inside a character is no end);
//  - everything made is released (the sanitizers see leaks).
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/files/file_buffers.h"
#include "core/files/file_objects.h"
#include "core/registry/meta_process.h"
#include "fuzz_support.h"
#include "nls/handles/language_handles.h"

namespace {

const std::string &scratch() {
  static const std::string name =
      "/tmp/morvex-lines-fuzz-" + std::to_string(getpid()) + ".txt";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  lfictx *ctx = fuzzsupport::file_manager();
  const std::string content(reinterpret_cast<const char *>(data + 2), size - 2);
  std::ofstream(scratch(), std::ios::binary | std::ios::trunc) << content;
  const char *set = fuzzsupport::kFileSets[data[0] % 4];
  const int way = (data[0] / 4) % 3;  // 0 text, 1 text with line ends, 2 lines
  const uint16_t recl = static_cast<uint16_t>(8 + data[1] % 128);
  const uint16_t rf = way == 0   ? LFILRF_TXT
                      : way == 1 ? LFILRF_TXT | LFILRF_RD_ASIS
                                 : LFILRF_TXT | LFILRF_FORCE_NL;

  lfino *no = lfipmknam(ctx, nullptr, scratch().c_str(), 0, LFIMKM_ROOT);
  lfil *fo = lfiplini(ctx, LFIOPTY_INPUT, LFIACC_SEQUENTIAL, rf, recl,
                      LFILSZ_UNKNOWN, nullptr);
  FUZZ_CHECK(no != nullptr && fo != nullptr && lfipopn(ctx, fo, no) == 0);
  // The file is read in the chosen set.
  lfipli *li = fo->buf_lfil->li_lfib;
  FUZZ_CHECK(lxhlntoid(set, strlen(set), &li->hnd_lfipli, &li->glo_lfipli) !=
             nullptr);
  const bool shifts = (li->hnd_lfipli.lxhndflg & LXHND_SHIFT) != 0;

  std::string got;
  char buf[200];
  bool failed = false, ended = false;
  for (int reads = 0; reads < 100000 && !ended; reads++) {
    const int32_t room = way == 2 ? 64 : static_cast<int32_t>(sizeof buf);
    const int32_t n = lfiprd(ctx, fo, buf, room);
    if (failed) {
      FUZZ_CHECK(n == -2);
      break;
    }
    if (n == -1) {
      ended = true;
    } else if (n == -2) {
      failed = true;
    } else {
      FUZZ_CHECK(n >= 0 && n <= room);
      FUZZ_CHECK(way == 2 ? n > 0 : way == 1 ? n <= recl : n < recl);
      got.append(buf, static_cast<size_t>(n));
      if (way == 0) got += '\n';
    }
  }
  if (ended && !shifts) {
    // A multi-byte character may swallow a final newline byte: the file
    // then gains a line end of its own.
    const bool single = (li->hnd_lfipli.lxhndflg & LXHND_SINGLE) != 0;
    std::string want = content;
    if (!want.empty() && (want.back() != '\n' || (!single && got != want)))
      want += '\n';
    FUZZ_CHECK(got == want);
  }
  FUZZ_CHECK(lfipcls(ctx, fo) == 0);
  FUZZ_CHECK(lfipfno(ctx, no) == 0);
  lwemces(ctx->meta_lfictx->comstk_lslmc);
  unlink(scratch().c_str());
  return 0;
}
