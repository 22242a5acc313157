// Seed material from the operating system: the tail of the login-record
// file, read as noise for the toolkit's random seed.
#ifndef MORVEX_NETWORK_TOOLKIT_SEED_MATERIAL_H
#define MORVEX_NETWORK_TOOLKIT_SEED_MATERIAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The login-record file read for seed material.
#define SNZURN_FILE "/var/adm/utmp"

// Reads up to *len bytes of the login-record file into buf and sets *len to
// the number read. A buffer that holds the whole file gets the whole file;
// a smaller one gets the *len bytes that end one byte before the file's
// end. When the file's size cannot be had, buf and *len stay as they were;
// when it cannot be read, *len becomes 0.
void snzurn01(uint8_t *buf, uint32_t *len);
// The same over another file.
void snzurn01_from(const char *path, uint8_t *buf, uint32_t *len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_SEED_MATERIAL_H
