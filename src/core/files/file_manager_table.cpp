// The file manager's operation table, in lfifuntype order. The name, path
// and file operations fill their rows where they are defined; an empty row
// is an operation that is not linked in.
#include "core/files/file_manager.h"

const lslpdfn lfifun[LFIFUN_SIZE] = {};
