// This program's connections negotiate encryption and checksumming with
// the toy algorithms of the crypto driver tests, linked in place of the
// library's empty driver tables: trivial ciphers, but every byte of a
// protected packet goes through them.
#include "network/crypto_drivers/toy_drivers.cpp"
