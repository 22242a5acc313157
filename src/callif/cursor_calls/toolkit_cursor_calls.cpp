// The cursor calls the security toolkit's database storage method runs on:
// this library's own entry points, so that the method reaches the security
// server's database through the whole client stack. The toolkit sits below
// the call interface and names the table only by its declaration; a program
// that links another implementation of the same entry points runs the
// method over that one.
#include "morvex/cursor.h"
#include "network/toolkit/database/server_connection.h"

extern "C" const nzdocalls nzdo_cursor_interface = {olog,   ologof, oopen,  oclose, oparse,
                                                    obndra, oexec,  oerhms, odefin};
