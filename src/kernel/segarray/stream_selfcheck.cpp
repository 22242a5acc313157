// Stream diagnostics on standard output: the byte dump of any stream, and
// the self-check of the segmented-array stream with its checks, which
// compare what each operation left with what it was given.
#include <stdio.h>
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

// Bytes of one dump line.
constexpr uint32_t kDumpLine = 20;
// The self-check's arrays: 1 280 one-byte items, 128 a segment.
constexpr uint32_t kCheckItems = 1280;
// The 1280 items make ten segments, and the transfers of 200, 300 and 501 bytes in kghsstdrv are
// longer than one segment, so each of them has to cross segment boundaries.
constexpr uint32_t kCheckSegment = 128;

const kghsscbk* m(kghsstream* s) { return s->mthds_kghsstream; }

// Asks for at least one byte, so a check with n = 0 still gets a block of its own. The caller
// gives the block back with kghfrf on the same heap and with the same comment text.
uint8_t* scratch(kgsmp* ctx, uint32_t n, const char* comment) {
  return static_cast<uint8_t*>(kghalf(ctx, ctx->kgsmpg, n != 0 ? n : 1, 0, nullptr, comment));
}

// The length goes in as the bytes wanted and comes back as the bytes moved. A short read therefore
// raises an error just as a bad status does, and the callers may compare all n bytes of buf.
void read_exact(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t* buf, uint32_t n) {
  uint32_t len = n;
  if (m(s)->read_kghsscbk(ctx, s, pos, buf, &len) != KGHSSOK || len != n) {
    kgesin(ctx, ctx->kgefac, "kghsstream_readn", 0);
  }
}

// Raises 15555 at the first byte that differs from the expected one.
void compare(kgsmp* ctx, const uint8_t* expected, const uint8_t* found, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    if (expected[i] != found[i]) {
      // The index counts from the start of the compared range, not from the start of the stream.
      // The flush puts the line out before the error is raised.
      printf("Byte %d should be %d :: is %d instead\n", static_cast<int>(i), expected[i], found[i]);
      fflush(stdout);
      kgeasi(ctx, ctx->kgefac, KGHSS_E_CHECK, KGEASI_SIGNAL, 0);
    }
  }
}

// The first lines of a copy or move check.
void heading(const char* op, uint32_t dst, uint32_t src, uint32_t n) {
  printf("\nBeginning %s operation\n", op);
  printf("Dest = %d, Source = %d, Nbytes = %d\n", static_cast<int>(dst), static_cast<int>(src), static_cast<int>(n));
}

}  // namespace

// Reads at most 20 bytes a turn and moves on by what the read delivered: a count of 50 on a long
// enough stream takes reads of 20, 20 and 10. The number in brackets is the stream position of the
// line's first byte.
extern "C" void kghssdump(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint8_t line[kDumpLine];
    uint32_t len = count - done < kDumpLine ? count - done : kDumpLine;
    if (m(s)->read_kghsscbk(ctx, s, pos + done, line, &len) != KGHSSOK) kgesin(ctx, ctx->kgefac, "kghssdump1", 0);
    // A read of nothing means the stream ends before count. Without this exit done would stop
    // growing and the loop would not finish.
    if (len == 0) break;
    printf("\n [%6d]  ", static_cast<int>(pos + done));
    for (uint32_t i = 0; i < len; i++) printf("%2x ", line[i]);
    done += len;
  }
  printf(" \n");
  fflush(stdout);
}

// Writes, reads the same range back and compares it with data, so a write that reports success but
// stores other bytes is caught as well.
extern "C" void kghsstwrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const uint8_t* data, uint32_t n) {
  uint32_t len = n;
  if (m(s)->write_kghsscbk(ctx, s, pos, data, &len) != KGHSSOK || len != n) {
    kgesin(ctx, ctx->kgefac, "kghsstream_writen", 0);
  }
  printf("%d bytes written successfully at offset %d\n", static_cast<int>(n), static_cast<int>(pos));
  uint8_t* back = scratch(ctx, n, "ub1* : kghsstwrite");
  read_exact(ctx, s, pos, back, n);
  printf("%d bytes read successfully at offset %d\n", static_cast<int>(n), static_cast<int>(pos));
  compare(ctx, data, back, n);
  kghfrf(ctx, ctx->kgsmpg, back, "ub1* : kghsstwrite");
}

// Both ranges are read only after the copy, so the comparison means something only when the
// destination does not overlap the source. The driver passes two separate streams.
extern "C" void kghsstcopy(kgsmp* ctx, kghsstream* dst, uint32_t dpos, kghsstream* src, uint32_t spos,
                           uint32_t n) {
  heading("MEMCPY", dpos, spos, n);
  uint32_t len = n;
  if (m(dst)->copy_kghsscbk(ctx, dst, dpos, src, spos, &len) != KGHSSOK || len != n) {
    kgesin(ctx, ctx->kgefac, "kghsstream_copyn", 0);
  }
  printf("%d bytes copied successfully at offset %d\n", static_cast<int>(n), static_cast<int>(dpos));
  uint8_t* a = scratch(ctx, n, "ub1* : kghsstcopy");
  uint8_t* b = scratch(ctx, n, "ub1* : kghsstcopy");
  read_exact(ctx, src, spos, a, n);
  read_exact(ctx, dst, dpos, b, n);
  compare(ctx, a, b, n);
  kghfrf(ctx, ctx->kgsmpg, b, "ub1* : kghsstcopy");
  kghfrf(ctx, ctx->kgsmpg, a, "ub1* : kghsstcopy");
}

extern "C" void kghsstmove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t n) {
  heading("MEMMOVE", dst, src, n);
  // The dumps start at 0 and reach the end of the range that lies further on: for 126, 129 and 200
  // bytes the span is 329.
  const uint32_t span = (dst > src ? dst : src) + n;
  printf("Contents before the move\n");
  kghssdump(ctx, s, 0, span);
  uint8_t* before = scratch(ctx, n, "ub1* : kghsstmove");
  uint8_t* after = scratch(ctx, n, "ub1* : kghsstmove");
  // The source must be saved before the move, because with overlapping ranges the move overwrites
  // part of it.
  read_exact(ctx, s, src, before, n);
  uint32_t len = n;
  if (m(s)->move_kghsscbk(ctx, s, dst, src, &len) != KGHSSOK || len != n) {
    kgesin(ctx, ctx->kgefac, "kghsstream_moven", 0);
  }
  printf("Contents after the MEMMOVE\n");
  kghssdump(ctx, s, 0, span);
  read_exact(ctx, s, dst, after, n);
  compare(ctx, before, after, n);
  kghfrf(ctx, ctx->kgsmpg, after, "ub1* : kghsstmove");
  kghfrf(ctx, ctx->kgsmpg, before, "ub1* : kghsstmove");
}

extern "C" void kghsstset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t n) {
  printf("\nBeginning MEMSET operation\n");
  printf("Start = %d, Value = %d, Nbytes = %d\n", static_cast<int>(pos), static_cast<int>(value),
         static_cast<int>(n));
  uint32_t len = n;
  if (m(s)->set_kghsscbk(ctx, s, pos, value, &len) != KGHSSOK || len != n) {
    kgesin(ctx, ctx->kgefac, "kghsstream_setn", 0);
  }
  printf("Contents after the MEMSET\n");
  kghssdump(ctx, s, 0, pos + n);
  uint8_t* back = scratch(ctx, n, "ub1* : kghsstset");
  uint8_t* want = scratch(ctx, n, "ub1* : kghsstset");
  // Only the low byte of value counts: 48 fills the range with bytes that the dump shows as 30.
  memset(want, value & 0xff, n);
  read_exact(ctx, s, pos, back, n);
  compare(ctx, want, back, n);
  kghfrf(ctx, ctx->kgsmpg, want, "ub1* : kghsstset");
  kghfrf(ctx, ctx->kgsmpg, back, "ub1* : kghsstset");
}

extern "C" void kghsstdrv(kgsmp* ctx) {
  kghds* heap = ctx->kgsmpg;
  uint8_t* pattern = static_cast<uint8_t*>(kghalf(ctx, heap, kCheckItems, 1, nullptr, "ub1* : kghsstdrv"));
  uint8_t* zero = static_cast<uint8_t*>(kghalf(ctx, heap, kCheckItems, 1, nullptr, "ub1* : kghsstdrv"));
  // The bytes run from 0 to 255 and then repeat, so data misplaced by one whole segment of 128
  // differs from what is expected.
  for (uint32_t i = 0; i < kCheckItems; i++) pattern[i] = static_cast<uint8_t>(i % 256);
  kghsseg a, b;
  kghssgai(ctx, &a, heap, 0, 0, kCheckItems, 1, kCheckSegment, 0, KGHSSG_ZERO, "kghsseg : kghsstdrv", nullptr);
  kghssgai(ctx, &b, heap, 0, 0, kCheckItems, 1, kCheckSegment, 0, KGHSSG_ZERO, "kghsseg : kghsstdrv", nullptr);
  kghsstream sa = {&kghssaproc, &a};
  kghsstream sb = {&kghssaproc, &b};

  uint8_t one = 0;
  uint32_t len = 1;
  // Nothing has been written to the array yet, so the read has to succeed and report length 0
  // although one byte was asked for.
  if (m(&sa)->read_kghsscbk(ctx, &sa, 0, &one, &len) != KGHSSOK || len != 0) {
    kgeasi(ctx, ctx->kgefac, KGHSS_E_CHECK, KGEASI_SIGNAL, 0);
  }
  printf("Read 0 bytes from an uninitialized stream\n");
  kghsstwrite(ctx, &sa, 10, pattern, 1);
  // Fills positions 3 to 302, which touch the first three segments. The copy below puts them at 4
  // to 303 of the other stream, so source and destination meet the segment boundaries at different
  // bytes.
  kghsstwrite(ctx, &sb, 3, pattern, 300);
  kghsstcopy(ctx, &sa, 4, &sb, 3, 300);
  kghssdump(ctx, &sa, 0, kCheckItems);
  kghssdump(ctx, &sb, 0, kCheckItems);
  // The ranges 126 to 325 and 129 to 328 overlap, and the two calls move first down and then up by
  // three bytes. Moving up, a plain copy from the front would overwrite source bytes before
  // reading them.
  kghsstmove(ctx, &sb, 126, 129, 200);
  kghsstmove(ctx, &sb, 129, 126, 200);
  // The first pattern byte was 0 until now. With 17, the single byte written at 500 stands out
  // from zeros, and the copy of 501 bytes ends exactly with it.
  pattern[0] = 17;
  kghsstwrite(ctx, &sa, 500, pattern, 1);
  kghsstcopy(ctx, &sb, 0, &sa, 0, 501);
  kghssdump(ctx, &sa, 0, kCheckItems);
  kghssdump(ctx, &sb, 0, kCheckItems);
  kghsstset(ctx, &sa, 0, 48, 200);
  kghfrf(ctx, heap, zero, "ub1* : kghsstdrv");
  kghfrf(ctx, heap, pattern, "ub1* : kghsstdrv");
  fflush(stdout);
}
