// Ids of the generated character sets that the conversion tests use.
#ifndef MORVEX_TESTS_NLS_CHARSETS_CHARSET_IDS_H
#define MORVEX_TESTS_NLS_CHARSETS_CHARSET_IDS_H

#include <stdint.h>

namespace charsetids {

inline constexpr uint16_t US7ASCII = 1, WE8 = 31, UTF8 = 870, JA16DBCS = 835, JA16EUC = 830,
                          ZHT32EUC = 860, JA16EUCFIXED = 1830, INTERCHANGE = 799, NONE = 0;

}  // namespace charsetids

#endif
