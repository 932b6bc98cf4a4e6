#pragma once
#include <cstddef>

// Bounded string functions on 8-bit engine text. Bytes compare as signed 8-bit
// values, so bytes from 128 up order before ASCII.

int RLStrLen(const char* text);
char* RLStrCpy(char* target, const char* source);
char* RLStrCat(char* target, const char* source);
// Copies at most size - 1 characters and terminates; a missing source leaves the
// target untouched (not even terminated).
char* RLStrCopyN(char* target, const char* source, int size);
char* RLStrCpyN(char* target, const char* source, int size);
// Appends so that the whole text, terminator included, stays within size bytes.
char* RLStrCatN(char* target, const char* source, int size);
// First position of c; for c = 0 the terminator; nullptr when absent.
const char* RLStrChr(const char* text, int c);
char* RLStrChr(char* text, int c);
const char* RLStrRChr(const char* text, int c);
char* RLStrRChr(char* text, int c);
// Lower-cases A-Z in place.
char* RLStrLower(char* text);
// First position of part; an empty part answers the text itself.
const char* RLStrStr(const char* text, const char* part);
char* RLStrStr(char* text, const char* part);
// Tokenises in place; with no text it continues from the cursor.
char* RLStrTok(char* text, const char* delimiters, char** cursor);
// -1, 0 or 1; with ignoreCase A-Z compare as a-z. Two missing texts are equal, one
// missing text never is.
int RLStrCmp(const char* a, const char* b, bool ignoreCase);
// One line including its "\n" (also stopping at a zero byte or after length bytes),
// terminated; the target needs length + 1 bytes. Answers the bytes used; with no
// target only counts.
int RLReadLine(char* target, const char* source, int length);
// One line up to, not including, the first "\n", "\r" or zero byte, terminated;
// answers the bytes used including that stopping byte.
int RLReadLineTrim(char* target, const char* source, int length);

// Last position of a 16-bit character in a 16-bit text; nullptr when absent.
const char16_t* RLWStrRChr(const char16_t* text, char16_t c);
size_t RLWStrLen(const char16_t* text);
