// cgigate: the web server runs it once per request; its logons go through
// the client library's cursor interface.
#include "gateway/cgi/cgi_host.h"

int main(int argc, char **argv, char **envp) { return wwwgmi_MainInit(argc, argv, envp); }
