// The driver's steps that work on a cursor context (its binds, defines,
// prefetch arrays and statement handle). Cursor contexts come with column
// data transfer; until then these steps answer that the data's types are
// not handled (3115) and the call ends through the driver's recovery.
#include "twotask/conversion/conversion_table.h"
#include "twotask/driver/two_task_driver.h"

extern "C" int32_t ttcSwitchToPref(struct kpucx *) { return TTC_ERR_UNSUPPORTED; }

extern "C" int32_t ttcdrv_cursor_row(ucadef *) { return TTC_ERR_UNSUPPORTED; }

extern "C" int32_t ttcdrv_bind_vector(ucadef *) { return TTC_ERR_UNSUPPORTED; }

extern "C" int32_t ttcdrv_long_bind(ucadef *) { return TTC_ERR_UNSUPPORTED; }
