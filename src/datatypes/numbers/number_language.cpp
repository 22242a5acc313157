// The number routines' alphabets and the one place where they ask a
// language handle for its character set, decimal character and group
// separator. Without a handle the native alphabet, "." and "," serve.
#include "datatypes/numbers/number_language.h"

#include "nls/handles/language_handle.h"

extern "C" {

const uint8_t lnxqasc_chars[LNXQ_ALPHABET_SIZE] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '-', ' ', '.', ',', '$',
    '<', '>', '(', ')', '#', '~', 'b', 'c', 'd', 'e', 'f', 'g', 'i', 'l', 'm', 'p',
    'r', 's', 't', 'v', 'B', 'C', 'E', 'I', 'L', 'M', 'P', 'R', 'S', 'T'};

const uint8_t lnxqebc_chars[LNXQ_ALPHABET_SIZE] = {
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x4E, 0x60, 0x40, 0x4B, 0x6B, 0x5B,
    0x4C, 0x6E, 0x4D, 0x5D, 0x7B, 0xA1, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x89, 0x93, 0x94, 0x97,
    0x99, 0xA2, 0xA3, 0xA5, 0xC2, 0xC3, 0xC5, 0xC9, 0xD3, 0xD4, 0xD7, 0xD9, 0xE2, 0xE3};

const uint8_t lnxqcom_chars[LNXQ_ALPHABET_SIZE] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '-', ' ', '.', ',', '$',
    '<', '>', '(', ')', '#', '~', 'b', 'c', 'd', 'e', 'f', 'g', 'i', 'l', 'm', 'p',
    'r', 's', 't', 'v', 'B', 'C', 'E', 'I', 'L', 'M', 'P', 'R', 'S', 'T'};

int lnxqLanguageIsAscii(const lxhnd* hnd, lxglo* glo) {
  (void)glo;
  if (hnd == nullptr) return 1;
  return (hnd->lxhndflg & LXHND_ASCII) != 0 ? 1 : 0;
}

const uint8_t* lnxqLanguageAlphabet(const lxhnd* hnd, lxglo* glo) {
  if (hnd == nullptr) return lnxqcom_chars;
  return lnxqLanguageIsAscii(hnd, glo) != 0 ? lnxqasc_chars : lnxqebc_chars;
}

// The handle's territory texts are already converted into its character set,
// so its decimal and group characters are used as they stand.
uint8_t lnxqLanguageDecimal(const lxhnd* hnd, lxglo* glo) {
  if (hnd != nullptr && hnd->lxhnddec != 0) return hnd->lxhnddec;
  return lnxqLanguageAlphabet(hnd, glo)[LNXQA_PERIOD];
}

uint8_t lnxqLanguageGroup(const lxhnd* hnd, lxglo* glo) {
  if (hnd != nullptr && hnd->lxhndgrp != 0) return hnd->lxhndgrp;
  return lnxqLanguageAlphabet(hnd, glo)[LNXQA_COMMA];
}

}  // extern "C"
