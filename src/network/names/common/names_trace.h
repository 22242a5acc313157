// Entry and exit lines of the naming functions. Each traced function writes
// "<name>: entry" when called and "<name>: exit" when it returns, at the
// administrator's level, through the network global's trace; its name is a
// text of the network trace message file (facility 37) under the number
// below. Nothing is built when the trace is off.
#ifndef MORVEX_NETWORK_NAMES_TRACE_H
#define MORVEX_NETWORK_NAMES_TRACE_H

#include <stdint.h>

#include "network/common/utils/utils_trace.h"

// Function names of the names layer's trace lines (facility 37, "nlt").
enum {
  // The switch.
  NNTR_SN2A = 3600,   // nnfsn2a
  NNTR_UN2A = 3601,   // nnfun2a
  NNTR_TRV1 = 3602,   // nnfotrv1
  NNTR_SDEI = 3603,   // nnfsdei
  NNTR_GDEI = 3604,   // nnfgdei
  NNTR_AINIT = 3605,  // nnfgainit
  NNTR_SINIT = 3606,  // nnfsinit
  NNTR_GETSW = 3607,  // nnfsgetsw
  NNTR_GAN = 3608,    // nnfsgan_get_adapter_no
  NNTR_GIS = 3609,    // nnfsgis_get_installed_service
  NNTR_SGSRV = 3610,  // nnfsgsrv_get_service
  NNTR_GGSRV = 3611,  // nnfggsrv
  NNTR_GSSRV = 3612,  // nnfgssrv
  NNTR_AST = 3613,    // nnfgast
  NNTR_SRSP = 3614,   // nnfgsrsp
  NNTR_RWSP = 3615,   // nnfgrwsp
  NNTR_ANC = 3616,    // nnfganc
  // The operation switch, in slot order.
  NNTR_GQNM = 3617,   // nnfgqnm
  NNTR_GDNM = 3618,   // nnfgdnm
  NNTR_GRNM = 3619,   // nnfgrnm
  NNTR_GURR = 3620,   // nnfgurr
  NNTR_GANS = 3621,   // nnfgans
  NNTR_GSEC = 3622,   // nnfgsec
  NNTR_GQDN = 3623,   // nnfgqdn
  NNTR_GVDN = 3624,   // nnfgvdn
  NNTR_GSDD = 3625,   // nnfgsdd
  NNTR_GGDD = 3626,   // nnfggdd
  // The local naming file adapter.
  NNTR_TQNM = 3627,   // nnftqnm
  NNTR_TANS = 3628,   // nnftans
  NNTR_TQUA = 3629,   // nnftqua
  NNTR_TDEI = 3630,   // nnftdei
  // The host-name adapter.
  NNTR_HQNM = 3631,   // nnfhqnm
  NNTR_HANS = 3632,   // nnfhans
  NNTR_HQUA = 3633,   // nnfhqua
  NNTR_HDEI = 3634,   // nnfhdei
  // The names-server adapter, in slot order.
  NNTR_OQNM = 3635,   // nnfoqnm
  NNTR_ODEL = 3636,   // nnfodel
  NNTR_OREN = 3637,   // nnforen
  NNTR_OUPD = 3638,   // nnfoupd
  NNTR_OANS = 3639,   // nnfoans
  NNTR_OSEC = 3640,   // nnfosec
  NNTR_OQUA = 3641,   // nnfoqua
  NNTR_OVDN = 3642,   // nnfovdn
  NNTR_OSDD = 3643,   // nnfosdd
  NNTR_OGDD = 3644,   // nnfogdd
  NNTR_ODEI = 3645,   // nnfodei
  // The names client.
  NNTR_CIN = 3646,    // nncpcin_maybe_init
  NNTR_CDEI = 3647,   // nncidei
};

#endif  // MORVEX_NETWORK_NAMES_TRACE_H
