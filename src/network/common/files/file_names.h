// Network file names. Code never names a network file by a full path: it
// describes the file by a descriptor (product, subproduct, fixed directory,
// name, extension, directory variable, flags) and nlfncons turns that into a
// path by a fixed search order: an absolute name as it stands, then the
// directory in the environment variable, then the fixed directory, then the
// installation home's product/subproduct directory, then the bare name. The
// operating-system routines for names (splitting, HOME, current and
// installation directories, environment lookup, directories) live here too.
//
// Every operation takes an operating-system error record, clears it first
// and leaves its code there on failure.
#ifndef MORVEX_NETWORK_COMMON_FILE_NAMES_H
#define MORVEX_NETWORK_COMMON_FILE_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// File-name descriptor. The caller owns it and every text it points to;
// texts are counted, not terminated, and a size of 0 means absent.
typedef struct nlfn {
  const char *nlfnprod;    // product directory under the installation home ("network")
  uint32_t nlfnpsize;
  const char *nlfnsprod;   // subproduct directory under the product ("admin")
  uint32_t nlfnspsize;
  const char *nlfndname;   // fixed directory
  uint32_t nlfndsize;
  const char *nlfnsname;   // file name, with or without the extension
  uint32_t nlfnssize;
  const char *nlfnename;   // extension, without the dot
  uint32_t nlfnesize;
  const char *nlfnevname;  // environment variable that holds a directory
  uint32_t nlfnevsize;
  uint32_t nlfnmxsize;     // maximum size of the file (read by the file streams)
  int32_t nlfnflag;        // NLFN_UNIQUE, NLFN_MUSTEXIST
} nlfn;

// nlfnflag bits.
enum {
  NLFN_UNIQUE = 0x1,     // add the process number (and a counter) to the name
  NLFN_MUSTEXIST = 0x2,  // try the candidates until one exists
};

// Codes left in slercoer.
enum {
  NLFN_ERR_NOENV = 1,      // snlfngenv: variable unset or empty
  NLFN_ERR_NOBUF = 11,     // snlfngenv: no buffer or out length
  NLFN_ERR_CWD = 48,       // snlfncwd: directory cannot be changed (errno)
  NLFN_ERR_HOMELONG = 49,  // snlfnhdir: HOME does not fit
  NLFN_ERR_GETCWD = 50,    // snlfncdir: current directory unreadable (errno)
  NLFN_ERR_NOMEM = 51,     // nlfninit: no memory for a copy
  NLFN_ERR_MKDIR = 53,     // snlfnmkd: directory cannot be created (errno)
  NLFN_ERR_NAMELONG = 100, // a name does not fit the buffer
  NLFN_ERR_TOOLONG = 820,  // nlfncons: absolute name or fixed directory does not fit
  NLFN_ERR_NOTFOUND = 821, // nlfncons: must exist, and no candidate exists
};

// Attempts at a unique name before the last one is taken anyway.
#define NLFN_UNIQUE_TRIES 16
// Process numbers above this are written as 0 in unique names.
#define NLFN_UNIQUE_MAXPID 99999

// Builds the path of a descriptor into buf. Returns 0 with the path and its
// length (terminated, except an absolute name, copied as it stands), or
// 820, 821 or 100.
int32_t nlfncons(slerc *err, const nlfn *fn, char *buf, size_t size, size_t *outlen);
// Fills a descriptor from a path: private, terminated copies of its
// directory, name and extension. 1 for a null descriptor or path; 51 when a
// copy cannot be made (the descriptor is then left empty).
int32_t nlfninit(slerc *err, nlfn *fn, const char *path, size_t pathlen);
// Frees the texts of a descriptor filled by nlfninit and clears them.
void nlfndstry(nlfn *fn);

// Splits a path into directory, name and extension, pointing into path;
// absent parts get null and 0.
void snlfninit(const char *path, size_t pathlen, const char **dir, size_t *dirlen,
               const char **name, size_t *namelen, const char **ext, size_t *extlen);
// 1 when the terminated name begins with "/" or "./".
int32_t snlfnisabs(const char *name);
// "<home>/<product>/<subproduct>/" in lower case into buf; length 0 when
// there is no installation home.
int32_t snlfndddir(slerc *err, const char *prod, size_t prodlen, const char *sprod,
                   size_t sprodlen, char *buf, size_t size, size_t *outlen);
// Appends the file name (lower case, unique suffix, extension) to the
// directory held in the first *len bytes of buf; *len becomes the length of
// the whole path, which is terminated.
int32_t snlfnfname(slerc *err, const char *name, size_t namelen, const char *ext, size_t extlen,
                   int32_t flags, char *buf, size_t size, size_t *len);
// The value of an environment variable, terminated; 1 when unset or empty
// (or too long for buf), 11 without a buffer.
int32_t snlfngenv(slerc *err, const char *var, size_t varlen, char *buf, size_t size,
                  size_t *outlen);
// HOME without terminator: 0; -1 when unset; 1 with 49 when it does not fit.
int32_t snlfnhdir(slerc *err, char *buf, size_t size, size_t *outlen);
// The current directory, terminated: 0; 1 (with 50 when it cannot be read).
int32_t snlfncdir(slerc *err, char *buf, size_t size, size_t *outlen);
// "<home>/bin/" without terminator: 0; 1 when it does not fit.
int32_t snlfnexed(slerc *err, char *buf, size_t size, size_t *outlen);
// Changes to, or creates (mode 0777), the terminated directory.
int32_t snlfncwd(slerc *err, const char *path);
int32_t snlfnmkd(slerc *err, const char *path);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_FILE_NAMES_H
