// The switch that turns character-set conversion off for the process: the
// environment variable ZEL_NLS_CHARACTERSET_CONVERSION set to
// NO_CHARACTER_SET_CONVERSION in any case.
#include <string.h>

#include "core/os/os_services.h"
#include "core/utils/small_utils.h"
#include "nls/charsets/charset_conversion.h"

namespace {

constexpr size_t kValueRoom = 511;

}  // namespace

extern "C" int lxgncc(uint32_t* status) {
  char value[kValueRoom];
  slerc err{};
  ptrdiff_t n = slctbev(&err, LXCV_SWITCH_VAR, sizeof LXCV_SWITCH_VAR - 1, value, sizeof value, 0);
  if (n == -2) {
    if (status) *status = LXCV_ENVREAD;
    return 1;
  }
  constexpr size_t off_len = sizeof LXCV_SWITCH_OFF - 1;
  if (n == static_cast<ptrdiff_t>(off_len) && lcmlcomp(value, LXCV_SWITCH_OFF, off_len) == 0) {
    return 0;
  }
  return 1;
}
