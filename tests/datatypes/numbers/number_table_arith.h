// The byte-table addition and the base-10000 multiplication and division
// that the library used before its arithmetic moved to 64-bit words, kept
// unchanged as the reference the word arithmetic must match byte for byte
// (number_arith_corpus_test.cpp). Same calling convention as lnxadd etc.
#ifndef MORVEX_TESTS_DATATYPES_NUMBER_TABLE_ARITH_H
#define MORVEX_TESTS_DATATYPES_NUMBER_TABLE_ARITH_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"

namespace table_arith {

void add(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl);
void sub(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl);
void mul(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl);
void div(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
         uint32_t* outl);

}  // namespace table_arith

#endif
