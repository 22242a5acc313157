// Inside the file streams: telling a read-only file stream from the
// diagnostic streams.
#ifndef MORVEX_NETWORK_COMMON_FILE_STREAMS_INTERNAL_H
#define MORVEX_NETWORK_COMMON_FILE_STREAMS_INTERNAL_H

#include "network/common/filestreams/file_streams.h"

// True for a read-only file stream made by nlfiini.
bool nlfireadonly(const nldsh *h);

#endif  // MORVEX_NETWORK_COMMON_FILE_STREAMS_INTERNAL_H
