// This program's secured services negotiate encryption and checksumming
// with the toy algorithms of the crypto driver tests, linked in place of
// the library's empty driver tables.
#include "network/crypto_drivers/toy_drivers.cpp"
