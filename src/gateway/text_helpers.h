// The core's own text helpers: case conversion in place, line cleaning and
// the gateway tokenizer.
#ifndef MORVEX_GATEWAY_TEXT_HELPERS_H
#define MORVEX_GATEWAY_TEXT_HELPERS_H

#ifdef __cplusplus
extern "C" {
#endif

// Turn s to lower or upper case in place (ASCII letters); return s.
char *wwwutl_ToLower(char *s);
char *wwwutu_ToUpper(char *s);
// Every newline, carriage return and tab becomes a blank, then trailing
// blanks are removed (the first character always stays); returns s.
char *wwwurn_RemoveNl(char *s);
// Tokenizer over a caller-owned state: with text not null the state is set
// to it. Leading delimiters are skipped; the token ends at the first
// delimiter, which (with directly following repeats of the same character)
// is consumed and replaced by a terminator. Never returns an empty token;
// null when nothing is left.
char *wwwust_StrTok(char **state, char *text, const char *delims);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_TEXT_HELPERS_H
