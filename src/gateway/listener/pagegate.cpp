// pagegate: the gateway's HTTP/1.0 listener ("pagegate hostname portno [start | stop]").
#include "gateway/listener/listener.h"

int main(int argc, char **argv) { return wwwlmain_Main(argc, argv); }
