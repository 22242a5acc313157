// The lsnrsetup program.
#include "tools/lsnrsetup/lsnrsetup.h"

int main(int argc, char **argv) { return ncuxmain(argc, argv); }
