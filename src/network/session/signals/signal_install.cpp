// Installing the session layer's signal handler. The entry sits in a file
// of its own so that a program linking the static library can put its own
// variant in its place (linkcheck does): nothing else here can pull this
// file in beside the program's.
#include "network/session/signals/session_signals.h"

extern "C" int32_t snssgins(int32_t sig, snssgfn function) { return snssgset(sig, function); }
