// linkcheck: proves that a program links against the static client
// library, with the variants of linkcheck_variants.cpp in place of the
// library's entries. It ignores its arguments and environment and ends at
// once, through the normal exit path, with status 0: no library operation
// runs, so no signal handler is installed and no connection is opened.
int main() { return 0; }
