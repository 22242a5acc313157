// The driver tables of the crypto services and the known answers of their
// self-tests. This system ships no algorithm: every table holds only its
// placeholder entry, which the count excludes, so both services always
// settle on algorithm 0 (none). The tables stay alone in this file so that
// a program can link tables of its own in their place; a known-answer table
// travels with the drivers it tests.
#include "network/security/crypto/crypto.h"

extern "C" {

const naeedrv naeeta[] = {{}};
const naename naeetn[] = {{"padding", 7, 0}};
const uint32_t naeetc = 0;
const uint8_t naeeti[] = {0};

const naecdrv naecta[] = {{}};
const naename naectn[] = {{"padding", 7, 0}};
const uint32_t naectc = 0;
const uint8_t naecti[] = {0};

const naeudrv naeetau[] = {{}};
const naename naeetnu[] = {{"padding", 7, 0}};
const uint32_t naeetcu = 0;
const uint8_t naeetiu[] = {0};

const naetst naeettb[] = {{}};
const uint32_t naeettc = 0;
const naetst naecttb[] = {{}};
const uint32_t naecttc = 0;

}  // extern "C"
