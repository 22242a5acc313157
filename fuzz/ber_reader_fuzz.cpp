// Fuzz target: BER elements as a names server sends them. The input is the
// byte stream; the reader walks it element by element, entering every
// constructed element and reading every primitive one as the integer,
// NULL or string its tag says. Checked properties:
//  - no read goes past the input, and no string is longer than the input;
//  - a peeked length is what the read hands out;
//  - nesting never exceeds the reader's limit, and every element entered
//    whose content is used up can be left;
//  - a failed context refuses everything after it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ber_stream.h"
#include "network/names/ber/ber.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BerStream in;
  in.data.assign(data, data + size);
  nplctx *c = nullptr;
  FUZZ_CHECK(npliini_initpc(ber_global(), BerStream::rd, BerStream::wr, BerStream::fl, &in, &c) == 0);
  uint32_t depth = 0;
  uint8_t *buf = nullptr;
  uint32_t bufsize = 0;
  for (int step = 0; step < 4096; step++) {
    if (depth > 0 && nplignd_enc_end_p(c)) {
      FUZZ_CHECK(npligec_get_end_construct(c) == 0);
      depth--;
      continue;
    }
    nplattr a = {NPLA_CLASS | NPLA_TAG | NPLA_CONS | NPLA_CONLEN, 0, 0, 0, 0, 0};
    if (npligpk_get_peek(c, &a) != 0) break;
    nplattr want = {NPLA_CLASS | NPLA_TAG, a.class_nplattr, 0, a.tag_nplattr, 0, 0};
    int32_t rc;
    if (a.cons_nplattr) {
      rc = npligbc_get_begin_construct(c, &want);
      if (rc == 0) FUZZ_CHECK(++depth <= NPL_MAXDEPTH);
    } else if (a.class_nplattr == NPL_UNIVERSAL && a.tag_nplattr == NPLU_INTEGER) {
      uint32_t u;
      rc = (step & 1) ? npligun_get_unum(c, &want, &u) : [&] {
        int32_t v;
        return nplignm_get_num(c, &want, &v);
      }();
    } else if (a.class_nplattr == NPL_UNIVERSAL && a.tag_nplattr == NPLU_NULL) {
      rc = nplignl_get_null(c, &want);
    } else {
      uint32_t n = 0;
      rc = npligof_get_octetstr_offset(c, &want, 3, 2, &bufsize, &buf, &n);
      if (rc == 0) {
        FUZZ_CHECK(n == a.conlen_nplattr);
        FUZZ_CHECK(n <= size && bufsize >= n + 3);
      }
    }
    if (rc != 0 && (c->flags_nplctx & NPLF_FAILED)) break;
    if (rc != 0 && rc != NPLE_INTLEN && rc != NPLE_NULLLEN) break;  // attribute refusals consume nothing
  }
  FUZZ_CHECK(in.pos <= size);
  if (c->flags_nplctx & NPLF_FAILED) FUZZ_CHECK(npligec_get_end_construct(c) == NPLE_UNUSABLE);
  free(buf);
  nplidei_deinitpc(c);
  return 0;
}
