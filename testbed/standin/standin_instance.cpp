// The stand-in server's instance information (code 116): the three words
// that identify the running instance, and the text that identifies the
// session, as a client's failover set-up asks for them after logon and
// again after a lost connection, to tell whether it reached the same
// instance.
//
// The instance is named by the --instance switch (else by the service
// name), and the three words come from that name alone: every server of a
// listener, and a stand-in started again under the same name, answers the
// same words and so counts as the same running instance; a stand-in
// started under another name counts as another instance. The session
// asked about (the request's serial; all ones for the current session)
// does not change the words, which belong to the instance.
#include <stdio.h>
#include <string.h>

#include <string>

#include "standin/standin.h"

namespace {

// FNV-1a over the name after a tag, so that the three words differ.
uint32_t word_of(const char *tag, const std::string &name) {
  uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  for (const char *p = tag; *p != '\0'; ++p) mix(static_cast<unsigned char>(*p));
  for (char c : name) mix(static_cast<unsigned char>(c));
  return h;
}

}  // namespace

bool standin_instance_valid(const std::string &text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '.' || c == '-'))
      return false;
  return true;
}

int32_t standin_instance_answer(standin_session *s, ttcpeer_call *call) {
  fgidef *g = static_cast<fgidef *>(call->record);
  const std::string name = s->sw != nullptr && !s->sw->instance.empty() ? s->sw->instance
                           : s->sw != nullptr                          ? s->sw->service
                                                                       : std::string("STANDIN");
  // The instance number is small and never 0, as an instance's is.
  if (g->fginum != nullptr) *g->fginum = word_of("number:", name) % 4096u + 1u;
  if (g->fgistd != nullptr) *g->fgistd = word_of("started:", name);
  if (g->fgistt != nullptr) *g->fgistt = word_of("thread:", name);
  if (g->fgiun1 != nullptr) *g->fgiun1 = 0;
  // The session's text: the instance, the session and its serial.
  char text[128];
  const int n = snprintf(text, sizeof text, "%s,%u,%u", name.c_str(), s->session_id, 4242u);
  if (g->fgisid != nullptr && g->fgisbl > 0) {
    const size_t len = static_cast<size_t>(n) < static_cast<size_t>(g->fgisbl) ? static_cast<size_t>(n)
                                                                                 : static_cast<size_t>(g->fgisbl);
    memcpy(g->fgisid, text, len);
    if (g->fgisrl != nullptr) *g->fgisrl = static_cast<uint16_t>(len);
  } else if (g->fgisrl != nullptr) {
    *g->fgisrl = 0;
  }
  return 0;
}
