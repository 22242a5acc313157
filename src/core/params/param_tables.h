// The compressed LALR(1) tables of the parameter text grammar, written by
// tools/lalrgen/lalrgen.py from param_grammar.txt into param_tables.cpp.
#ifndef MORVEX_CORE_PARAM_TABLES_H
#define MORVEX_CORE_PARAM_TABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LRMPZP_NRULES 21
#define LRMPZP_NSTATES 28
#define LRMPZP_NNONTERM 10
#define LRMPZP_NTERM 12
#define LRMPZP_NMAP 264

extern const int16_t lrmpzp_nstates;
extern const int16_t lrmpzp_tablen;  // highest index of the packed table
extern const int16_t lrmpzprhsc[LRMPZP_NRULES];
extern const int16_t lrmpzplhsn[LRMPZP_NRULES];
extern const int16_t lrmpzpdact[LRMPZP_NSTATES];
extern const int16_t lrmpzpact[LRMPZP_NSTATES];
extern const int16_t lrmpzpdgoto[LRMPZP_NNONTERM];
extern const int16_t lrmpzpgoto[LRMPZP_NNONTERM];
extern const int16_t lrmpzpatabl[];
extern const int16_t lrmpzpchek[];
extern const int16_t lrmpzpmap[LRMPZP_NMAP];
extern const int16_t lrmpzptkno[LRMPZP_NTERM];
extern const char *const lrmpzptmdb[LRMPZP_NTERM + 1];
extern const char *const lrmpzpyddb[LRMPZP_NRULES];

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PARAM_TABLES_H
