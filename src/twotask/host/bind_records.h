// Records the bulk bind and define calls and the bind-name listings share
// with their callers. They are a program's, so they live with the exported
// headers; this name stays for the files of the interface that use them.
#ifndef MORVEX_TWOTASK_HOST_BIND_RECORDS_H
#define MORVEX_TWOTASK_HOST_BIND_RECORDS_H

#include "morvex/upi_binds.h"

#endif  // MORVEX_TWOTASK_HOST_BIND_RECORDS_H
