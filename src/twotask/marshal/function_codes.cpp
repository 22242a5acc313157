// The function code table: for each function code of a call, the element
// type of its argument record and the code's option word. An entry whose
// code differs from its index is unused.
#include "twotask/marshal/function_codes.h"

extern "C" const picdef ttcpic[TTC_NPIC] = {
    {0, 0, 0x0000},  //   0 unused
    {0, 0, 0x0000},  //   1 unused
    {2, 61, 0x0000},  //   2 opedef
    {3, 62, 0x0c91},  //   3 osqdef
    {4, 50, 0x0691},  //   4 exedef
    {5, 51, 0x0cb0},  //   5 fchdef
    {0, 0, 0x0000},  //   6 unused
    {0, 0, 0x0000},  //   7 unused
    {8, 45, 0x0811},  //   8 clsdef
    {9, 0, 0x010a},  //   9 no record
    {10, 49, 0x0814},  //  10 dscdef
    {11, 47, 0x0814},  //  11 dfndef
    {12, 0, 0x0000},  //  12 no record
    {13, 0, 0x0000},  //  13 no record
    {14, 0, 0x0000},  //  14 no record
    {15, 0, 0x0000},  //  15 no record
    {16, 63, 0x0010},  //  16 sfedef
    {17, 0, 0x0030},  //  17 no record
    {18, 65, 0x0006},  //  18 vsndef
    {3, 0, 0x0000},  //  19 unused
    {20, 45, 0x0810},  //  20 clsdef
    {21, 53, 0x0046},  //  21 gemdef
    {0, 0, 0x0000},  //  22 unused
    {23, 64, 0x004a},  //  23 spfdef
    {24, 0, 0x000a},  //  24 no record
    {25, 48, 0x0000},  //  25 dqrdef
    {26, 59, 0x0014},  //  26 lngdef
    {0, 0, 0x0000},  //  27 unused
    {0, 0, 0x0000},  //  28 unused
    {0, 0, 0x0000},  //  29 unused
    {0, 0, 0x0000},  //  30 unused
    {31, 56, 0x0014},  //  31 hmidef
    {32, 57, 0x004a},  //  32 inodef
    {33, 46, 0x0000},  //  33 cuidef
    {34, 42, 0x0010},  //  34 brpdef
    {35, 52, 0x0014},  //  35 gbvdef
    {36, 54, 0x0014},  //  36 givdef
    {37, 43, 0x0010},  //  37 brvdef
    {38, 41, 0x0010},  //  38 brndef
    {39, 62, 0x0e91},  //  39 osqdef
    {40, 62, 0x0c91},  //  40 osqdef
    {41, 62, 0x0c91},  //  41 osqdef
    {42, 60, 0x0002},  //  42 ontdef
    {43, 67, 0x0c14},  //  43 dsadef
    {44, 71, 0x0144},  //  44 pindef
    {45, 72, 0x0144},  //  45 pfndef
    {46, 73, 0x0144},  //  46 pptdef
    {0, 0, 0x0000},  //  47 unused
    {48, 75, 0x014c},  //  48 stodef
    {49, 75, 0x014c},  //  49 stodef
    {50, 0, 0x0042},  //  50 no record
    {0, 0, 0x0000},  //  51 unused
    {52, 77, 0x0004},  //  52 arcdef
    {53, 78, 0x0004},  //  53 mrsdef
    {54, 79, 0x0004},  //  54 mrtdef
    {55, 80, 0x0004},  //  55 mrgdef
    {56, 81, 0x0004},  //  56 mrrdef
    {57, 82, 0x0004},  //  57 mrcdef
    {58, 84, 0x05ca},  //  58 lon2df
    {59, 83, 0x0006},  //  59 verdef
    {60, 85, 0x014a},  //  60 ino2df
    {0, 0, 0x0000},  //  61 unused
    {62, 86, 0x0e80},  //  62 alldef
    {0, 0, 0x0000},  //  63 unused
    {0, 0, 0x0000},  //  64 unused
    {65, 90, 0x0000},  //  65 ulddef
    {66, 89, 0x0000},  //  66 ulbdef
    {67, 99, 0x0000},  //  67 k2rpc
    {68, 99, 0x0000},  //  68 k2rpc
    {69, 92, 0x0142},  //  69 siddef
    {70, 99, 0x0291},  //  70 k2rpc
    {71, 98, 0x0c80},  //  71 al7def
    {72, 86, 0x0c14},  //  72 alldef
    {0, 0, 0x0000},  //  73 unused
    {74, 98, 0x0c91},  //  74 al7def
    {0, 0, 0x0000},  //  75 unused
    {76, 98, 0x0481},  //  76 al7def
    {0, 0, 0x0000},  //  77 unused
    {78, 50, 0x0491},  //  78 exedef
    {79, 99, 0x0042},  //  79 k2rpc
    {80, 55, 0x0081},  //  80 okgdef
    {81, 84, 0x05ca},  //  81 lon2df
    {82, 84, 0x05ca},  //  82 lon2df
    {83, 99, 0x0081},  //  83 k2rpc
    {84, 92, 0x0142},  //  84 siddef
    {85, 99, 0x0042},  //  85 k2rpc
    {86, 99, 0x014a},  //  86 k2rpc
    {87, 99, 0x014a},  //  87 k2rpc
    {88, 63, 0x0042},  //  88 sfedef
    {89, 63, 0x0042},  //  89 sfedef
    {90, 63, 0x0042},  //  90 sfedef
    {91, 103, 0x0020},  //  91 xdp
    {92, 107, 0x0081},  //  92 okodef
    {93, 0, 0x0000},  //  93 no record
    {94, 125, 0x0c80},  //  94 al8def
    {95, 99, 0x0081},  //  95 k2rpc
    {96, 126, 0x0480},  //  96 lobdef
    {97, 127, 0x0480},  //  97 filedef
    {98, 128, 0x0c80},  //  98 dnydef
    {99, 0, 0x0000},  //  99 no record
    {100, 129, 0x0000},  // 100 oprdef
    {101, 125, 0x0891},  // 101 al8def
    {102, 130, 0x0891},  // 102 plsdef
    {103, 131, 0x0540},  // 103 xiddef
    {104, 132, 0x0540},  // 104 txndef
    {105, 134, 0x0400},  // 105 kpdcca
    {106, 139, 0x0400},  // 106 foidef
    {107, 140, 0x0142},  // 107 siddf2
    {108, 128, 0x0800},  // 108 dnydef
    {109, 142, 0x0144},  // 109 piidef
    {110, 143, 0x0144},  // 110 pfidef
    {111, 144, 0x0144},  // 111 ppudef
    {112, 145, 0x0144},  // 112 ptedef
    {0, 0, 0x0000},  // 113 unused
    {114, 0, 0x0000},  // 114 —
    {115, 150, 0x05ca},  // 115 authdf
    {116, 157, 0x0400},  // 116 fgidef
    {117, 171, 0x0400},  // 117 otcdef
    {118, 150, 0x04ca},  // 118 authdf
    {119, 158, 0x0c80},  // 119 dsydef
    {120, 134, 0x0400},  // 120 kpdcca
    {121, 174, 0x0400},  // 121 aqedef
    {122, 176, 0x0400},  // 122 aqddef
};

extern "C" const picdef *ttcpicget(uint32_t code) {
  if (code < 1 || code >= TTC_NPIC) return nullptr;
  return ttcpic[code].pictyp == code ? &ttcpic[code] : nullptr;
}
