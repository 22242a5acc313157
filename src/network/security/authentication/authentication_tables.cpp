// The built-in adapter tables without the test adapter: the default table
// with the security-server adapter and the empty table. Each ends with the
// row that marks its end; the counts leave that row out.
#include "network/security/authentication/authentication_service.h"

extern "C" {

const nauthtab nautab[] = {
    {"VKF", 3, nauzavkf, nullptr, 0, "nauz", "nauzavkf"},
    {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""},
};
const int32_t nautabnum = 1;

const nauthtab nautab0[] = {
    {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""},
};
const int32_t nautabznum = 0;

}  // extern "C"
