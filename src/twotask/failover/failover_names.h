// What transparent failover reads from a connect descriptor: the failover
// type and method of its FAILOVER_MODE entry, the backup connect string,
// and the instance information the server returned, kept with the connect
// string in the failover context.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_NAMES_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Failover types.
enum {
  KWFN_TYPE_NONE = 1,
  KWFN_TYPE_SESSION = 2,
  KWFN_TYPE_SELECT = 4,
  KWFN_TYPE_TRANSACTIONAL = 8,
};

// Failover methods.
enum {
  KWFN_METHOD_NONE = 0,  // not given
  KWFN_METHOD_BASIC = 1,
  KWFN_METHOD_PRECONNECT = 2,
};

// The size of a descriptor area, of the texts the failover context keeps,
// and of kwfnran's work area for the connect string.
#define KWFN_TEXT 4096u
#define KWFN_WORK 256u

// No backup could be had from the descriptor.
#define KWFN_ERR_BACKUP 25406

// The instance information the failover instance query returns.
typedef struct kwfnii {
  char kwfniitxt[KWFN_TEXT];  // the instance text
  uint16_t kwfniitxl;         // its length
  uint32_t kwfniiw1;          // three further values, kept as they came
  uint32_t kwfniiw2;
  uint32_t kwfniiw3;
} kwfnii;

// The failover context's connection record.
typedef struct kwfnrec {
  char kwfnrcs[KWFN_TEXT];    // the connect string
  uint32_t kwfnrcsl;          // its length
  uint32_t kwfnrgen;          // connection generation: +2 at each re-attach, +1 at a pre-attach
  char kwfnrtxt[KWFN_TEXT];   // the instance text
  uint32_t kwfnrtxl;          // its length
  uint32_t kwfnrw1;           // the three values of the instance information
  uint32_t kwfnrw2;
  uint32_t kwfnrw3;
} kwfnrec;

// Resolves the connect string into desc (*descl: its room in, the
// descriptor's length out) and reads its failover type and method. A
// string that does not resolve is its own descriptor (type none). Always 0.
int32_t kwfnran(const char *conn, int32_t connl, char *desc, int32_t *descl, uint32_t *type,
                uint32_t *method);
// The backup connect string of a descriptor into out (*outl: its room in,
// the length out): the BACKUP of its FAILOVER_MODE, zero-terminated, else
// the descriptor text itself. 0, or 25406 when the record holds no
// instance text or connect string or the descriptor does not parse.
int32_t kwfnbcs(const char *desc, int32_t descl, const kwfnrec *rec, char *out, int32_t *outl);
// Keeps the instance information, and with an instance text the connect
// string too, in the record. 0.
int32_t kwfnsis(const char *conn, int32_t connl, const kwfnii *info, kwfnrec *rec);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_NAMES_H
