// Message texts of the simulated client stack: the database's messages come
// from the client's message file (product ZEL, facility VIZUV) in the
// language of the environment, as the real client reads them.
#include <stdio.h>

#include <mutex>
#include <string>

#include "core/messages/message_files.h"
#include "cursorsim/cursorsim_internal.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_environment.h"

namespace cursorsim {

std::string client_message(int code) {
  // The language data is booted once; lookups load objects into it, so one
  // thread at a time reads messages.
  static std::mutex mutex;
  static void **table = nullptr;
  static bool booted = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!booted) {
    uint32_t status = 0;
    table = lxlinit(nullptr, 0, &status);
    booted = true;
  }
  char text[160];
  snprintf(text, sizeof text, "Error while trying to retrieve text for error ZEL-%05d", code);
  if (table == nullptr) return text;
  lxglo ctx{};
  lxinitc(&ctx, table, nullptr, 0);
  lxhnd lang{};
  if (lxhcurrlangid(&lang, &ctx) == nullptr) return text;
  lmshd h{};
  uint32_t cachesz = 0;
  lmsaip(&h, "VIZUV", "ZEL", 0, &lang, &ctx, &cachesz);
  if (h.lmshderr != LMSE_NOFILE) {
    std::string message = lmsagbf(&h, static_cast<uint32_t>(code), nullptr, 0);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    snprintf(text, sizeof text, "ZEL-%05d: %s", code, message.c_str());
  }
  lmsatrm(&h);
  return text;
}

}  // namespace cursorsim
