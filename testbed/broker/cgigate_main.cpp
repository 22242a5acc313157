// cgigate, linked with the simulated database for now: the web server runs
// it once per request.
#include "broker/site.h"
#include "gateway/cgi/cgi_host.h"

int main(int argc, char **argv, char **envp) {
  site::attach();
  return wwwgmi_MainInit(argc, argv, envp);
}
