// The system calls of the operating-system file layer, each behind the
// fault-injection hook (slfifailnth, slfishortnth), and the error records
// the layer's routines share.
#ifndef MORVEX_CORE_OS_FILES_INTERNAL_H
#define MORVEX_CORE_OS_FILES_INTERNAL_H

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "core/files/os_files.h"

// True when an armed failure of the kind is due; errno is then set.
bool slfifault(slfisc kind);
// The bytes a write of len bytes may take under an armed short transfer.
size_t slfishort(size_t len);

// The calls, with the results and errno of the system's own.
int slfix_open(const char *name, int flags, mode_t mode);
int slfix_close(int fd);
int slfix_fclose(FILE *fp);
ssize_t slfix_read(int fd, void *buf, size_t len);
// fread of len single bytes; *failed is set when the call failed (errno
// holds the reason) rather than reaching the end.
size_t slfix_fread(void *buf, size_t len, FILE *fp, bool *failed);
char *slfix_fgets(char *buf, int size, FILE *fp);
ssize_t slfix_write(int fd, const void *data, size_t len);
// fwrite of len single bytes: the count taken (errno set when short).
size_t slfix_fwrite(const void *data, size_t len, FILE *fp);
off_t slfix_lseek(int fd, off_t offset, int whence);
int slfix_fseek(FILE *fp, long offset, int whence);
int slfix_fflush(FILE *fp);
int slfix_fsync(int fd);
int slfix_rename(const char *from, const char *to);
int slfix_unlink(const char *name);
int slfix_stat(const char *name, struct stat *st);
int slfix_fchmod(int fd, mode_t mode);
int slfix_truncate(const char *name, off_t len);

// Records a system-layer error: message number, the system error and the
// routine's name (either may be left out: err < 0, where null).
void slfierr(lfictx *ctx, uint8_t *mark, int32_t msgno, int32_t err,
             const char *where);

#endif  // MORVEX_CORE_OS_FILES_INTERNAL_H
