// Error numbers, and the codes a started child answers with, to transport
// errors.
#include <errno.h>

#include "network/transport/bequeath/bequeath_adapter.h"

void ntp2err(int32_t *errs, int error) {
  int32_t code;
  switch (error) {
    case ENOENT:
      code = NTE_NOTAVAIL;
      break;
    case EAGAIN:
    case ENOMEM:
      code = NTE_RESOURCE;
      break;
    case EACCES:
      code = NTE_DENIED;
      break;
    case ESPIPE:  // also the end of input on a pipe
      code = NTE_EOF;
      break;
    case EPIPE:
      code = NTE_LOST;
      break;
    default:
      code = NTE_OTHER;
      break;
  }
  errs[0] = code;
  errs[1] = error;
}
