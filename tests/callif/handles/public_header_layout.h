// The records of the public handle header as a program compiled against it
// alone lays them out (public_header_layout.cpp), for the header's test to
// hold against the library's own records.
#ifndef MORVEX_TESTS_CALLIF_HANDLES_PUBLIC_HEADER_LAYOUT_H
#define MORVEX_TESTS_CALLIF_HANDLES_PUBLIC_HEADER_LAYOUT_H

#include <stddef.h>

namespace publichandle {

struct PublicLayout {
  size_t xid_size;
  size_t xid_format;
  size_t xid_gtrid;
  size_t xid_bqual;
  size_t xid_data;
  size_t xid_data_size;
};
PublicLayout public_layout();

}  // namespace publichandle

#endif  // MORVEX_TESTS_CALLIF_HANDLES_PUBLIC_HEADER_LAYOUT_H
