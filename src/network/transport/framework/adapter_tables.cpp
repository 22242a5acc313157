// The tables of adapters and ADDRESS keywords. A new built-in adapter is a
// new row of ntcontab; a protocol served by a shared object is a new pair
// of ntpa_nametable.
#include "network/transport/framework/transport.h"

extern "C" {

const ntdrv ntcontab[] = {
    {"tcp", nttini, "_nttini", "ntt"},
    {"ipc", ntusini, "_ntusini", "ntus"},
    {"beq", ntpini, "_ntpini", "ntp"},
    {nullptr, nullptr, nullptr, nullptr},
};

const int32_t ntconent = 3;

// Searched in this order, by exact comparison.
const ntpanm ntpa_nametable[] = {
    {"beq", "ntp"},      {"raw", "ntr"},    {"ipc", "ntus"},   {"tcp", "ntt"},
    {"decnet", "ntd"},   {"dce", "ntodr"},  {"async", "ntasx"}, {"nmp", "ntn"},
    {"spx", "nts"},      {"osi4", "ntio4"}, {"ntb", "ntb"},    {"lu62", "ntl"},
    {"vines", "ntv"},    {"csn", "ntc"},    {"atk", "ntat"},   {"x25", "ntx"},
    {nullptr, nullptr},
};

const char *const ntapl[] = {
    "PROTOCOL:PRO", "DEV:DEVICE", "COMMUNITY",    "PARTIAL:PAR",      "QUEUESIZE:QUE",
    "VENDOR",       "SUBCOMMUNITY", "LOCAL_LOOKUP", "PARAM:PARAMETERS", nullptr,
};

const char *const ntapp[] = {
    "ADDRESS", "DESCRIPTION/ADDRESS", "ADD", "DES/ADD", "SERVICE/ADDRESS", nullptr,
};

}  // extern "C"
