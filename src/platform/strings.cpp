/*
 * Puts engine names on the C string functions and adds bounded copying, comparing, tokenising and
 * line reading of its own. RLStrCpyN and RLStrCatN both rely on RLStrCopyN, which keeps the last
 * byte for the terminator. No state is held: RLStrTok keeps its place in the caller's cursor.
 */
#include "platform/strings.h"

#include <cstring>

#include "platform/text_bytes.h"

int RLStrLen(const char* text) { return int(strlen(text)); }

char* RLStrCpy(char* target, const char* source) { return strcpy(target, source); }

char* RLStrCat(char* target, const char* source) { return strcat(target, source); }

char* RLStrCopyN(char* target, const char* source, int size) {
  if (!source || size <= 0) return target;
  int n = 0;
  while (n < size - 1 && source[n]) {
    target[n] = source[n];
    ++n;
  }
  target[n] = 0;
  return target;
}

char* RLStrCpyN(char* target, const char* source, int size) { return RLStrCopyN(target, source, size); }

char* RLStrCatN(char* target, const char* source, int size) {
  if (!source) return target;
  // The search for the end stops at size, so a target with no terminator there is left alone. With
  // "ab" and size 6, 4 bytes remain: 3 characters and the zero.
  int used = int(strnlen(target, size_t(size > 0 ? size : 0)));
  if (used < size) RLStrCopyN(target + used, source, size - used);
  return target;
}

const char* RLStrChr(const char* text, int c) { return strchr(text, c); }
char* RLStrChr(char* text, int c) { return strchr(text, c); }
const char* RLStrRChr(const char* text, int c) { return strrchr(text, c); }
char* RLStrRChr(char* text, int c) { return strrchr(text, c); }

char* RLStrLower(char* text) {
  for (char* p = text; *p; ++p) *p = lowerAscii(*p);
  return text;
}

const char* RLStrStr(const char* text, const char* part) { return strstr(text, part); }
char* RLStrStr(char* text, const char* part) { return strstr(text, part); }

char* RLStrTok(char* text, const char* delimiters, char** cursor) {
  char* p = text ? text : *cursor;
  if (!p) return nullptr;
  // Skipping the delimiters first means that runs of them yield no empty tokens.
  p += strspn(p, delimiters);
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* token = p;
  p += strcspn(p, delimiters);
  // At the end of the text the cursor stays on the terminator, so the next call answers nullptr.
  if (*p) *p++ = 0;
  *cursor = p;
  return token;
}

int RLStrCmp(const char* a, const char* b, bool ignoreCase) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    // Equal bytes are equal lowered: only differing ones pay the lowering.
    if (ca != cb && ignoreCase) {
      ca = lowerAscii(ca);
      cb = lowerAscii(cb);
    }
    // The terminator takes part as 0: "ab" orders before "abc", but after "ab\xC3", whose last
    // byte is negative.
    if (ca != cb) return signedByte(ca) < signedByte(cb) ? -1 : 1;
    if (!ca) return 0;
  }
}

int RLReadLine(char* target, const char* source, int length) {
  int n = 0;
  while (n < length && source[n]) {
    if (target) target[n] = source[n];
    if (source[n++] == '\n') break;
  }
  if (target) target[n] = 0;
  return n;
}

int RLReadLineTrim(char* target, const char* source, int length) {
  int n = 0;
  while (n < length && source[n] && source[n] != '\n' && source[n] != '\r') {
    if (target) target[n] = source[n];
    ++n;
  }
  if (target) target[n] = 0;
  // Below length the loop ended at a stopping byte, which is counted too, even a zero.
  return n < length ? n + 1 : n;
}

const char16_t* RLWStrRChr(const char16_t* text, char16_t c) {
  const char16_t* found = nullptr;
  // The terminator is not compared, so searching for 0 answers nullptr, unlike RLStrRChr.
  for (; *text; ++text) {
    if (*text == c) found = text;
  }
  return found;
}

size_t RLWStrLen(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}
