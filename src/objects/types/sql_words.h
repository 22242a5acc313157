// SQL reserved-word lookup: whether a word is in the SQL vocabulary, with
// its flags, and whether a name may be used as an identifier.
#ifndef MORVEX_OBJECTS_TYPES_SQL_WORDS_H
#define MORVEX_OBJECTS_TYPES_SQL_WORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KOXQ_KEYWORD 0x1u    // a keyword that may still be used as an identifier
#define KOXQ_RESERVED 0x2u   // a reserved word or token
#define KOXQ_PSEUDO 0x8u     // a pseudo-column name
#define KOXQ_WORDS 511
#define KOXQ_LONGEST 25      // bytes of the longest word

// An entry of the vocabulary.
typedef struct koxqwd {
  const char* txt_koxqwd;
  uint32_t len_koxqwd;
  uint32_t flg_koxqwd;
} koxqwd;

// The KOXQ_WORDS entries in ascending byte order.
const koxqwd* koxq_sql_word_list(void);

// 1 with the word's flags in *flags when the word (upper case, compared
// byte for byte) is in the vocabulary; 0 leaving *flags alone otherwise.
int koxqsqwd(void* ignored, const uint8_t* word, uint32_t length, uint32_t* flags);
// 1 when the name may be used as an identifier: not in the vocabulary, or
// neither reserved nor a pseudo-column name.
int kotivan(void* ignored, const uint8_t* name, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_SQL_WORDS_H
