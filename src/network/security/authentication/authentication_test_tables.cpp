// The adapter tables of the test adapter: one, two or three instances,
// told apart by the variant word of their row. A caller hands one of them
// to the security layer to exercise the authentication exchanges without
// real credentials.
#include "network/security/authentication/authentication_service.h"

extern "C" {

const int32_t nautan1info = 0;
const int32_t nautan2info = 1;
const int32_t nautan3info = 2;

const nauthtab nautab1[] = {
    {"TEST1", 5, nautest, &nautan1info, sizeof nautan1info, "naut", "nautest"},
    {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""},
};
const int32_t nautabonum = 1;

const nauthtab nautab2[] = {
    {"TEST1", 5, nautest, &nautan1info, sizeof nautan1info, "naut", "nautest"},
    {"TEST2", 5, nautest, &nautan2info, sizeof nautan2info, "naut", "nautest"},
    {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""},
};
const int32_t nautabtnum = 2;

const nauthtab nautab3[] = {
    {"TEST1", 5, nautest, &nautan1info, sizeof nautan1info, "naut", "nautest"},
    {"TEST2", 5, nautest, &nautan2info, sizeof nautan2info, "naut", "nautest"},
    {"TEST3", 5, nautest, &nautan3info, sizeof nautan3info, "naut", "nautest"},
    {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""},
};
const int32_t nautabhnum = 3;

}  // extern "C"
