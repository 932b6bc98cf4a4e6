/*
 * Turns 8-bit script source into tokens, one for each call of lex(). lex() skips blanks and
 * comments while counting lines, then picks a scan method from the first byte; that method moves
 * pos_ past its lexeme and puts a number or name index into the caller's LexValue. Strings and
 * numbers share text_ as a scratch buffer, which the next of them overwrites. Failures go through
 * fail(), whose kError travels back up through lex(). While a scanner lives, ATree holds a pointer
 * to its line_.
 */
#include "script/compiler/scanner.h"

#include <cstring>

#include "platform/scan.h"
#include "script/compiler/atree.h"
#include "script/compiler/compile_error.h"

namespace script {

namespace {

struct Keyword {
  const char* text;
  int code;
  // Becomes the token's value.i; it is 1 for "true" and 0 for the rest.
  int value;
};

// "const", "goto" and words of later language versions are identifiers.
constexpr Keyword kKeywords[] = {
    {"public", TK_PUBLIC, 0},         {"protected", TK_PROTECTED, 0},
    {"private", TK_PRIVATE, 0},       {"static", TK_STATIC, 0},
    {"abstract", TK_ABSTRACT, 0},     {"final", TK_FINAL, 0},
    {"native", TK_NATIVE, 0},         {"synchronized", TK_SYNCHRONIZED, 0},
    {"transient", TK_TRANSIENT, 0},   {"volatile", TK_VOLATILE, 0},
    {"package", TK_PACKAGE, 0},       {"import", TK_IMPORT, 0},
    {"class", TK_CLASS, 0},           {"extends", TK_EXTENDS, 0},
    {"implements", TK_IMPLEMENTS, 0}, {"void", TK_VOID, 0},
    {"throws", TK_THROWS, 0},         {"this", TK_THIS, 0},
    {"super", TK_SUPER, 0},           {"interface", TK_INTERFACE, 0},
    {"while", TK_WHILE, 0},           {"do", TK_DO, 0},
    {"for", TK_FOR, 0},               {"switch", TK_SWITCH, 0},
    {"case", TK_CASE, 0},             {"default", TK_DEFAULT, 0},
    {"break", TK_BREAK, 0},           {"continue", TK_CONTINUE, 0},
    {"if", TK_IF, 0},                 {"else", TK_ELSE, 0},
    {"return", TK_RETURN, 0},         {"throw", TK_THROW, 0},
    {"try", TK_TRY, 0},               {"catch", TK_CATCH, 0},
    {"finally", TK_FINALLY, 0},       {"new", TK_NEW, 0},
    {"instanceof", TK_INSTANCEOF, 0}, {"boolean", TK_BOOLEAN, 0},
    {"byte", TK_BYTE, 0},             {"short", TK_SHORT, 0},
    {"int", TK_INT, 0},               {"long", TK_LONG, 0},
    {"char", TK_CHAR, 0},             {"float", TK_FLOAT, 0},
    {"double", TK_DOUBLE, 0},         {"true", TK_BOOLEAN_LITERAL, 1},
    {"false", TK_BOOLEAN_LITERAL, 0}, {"null", TK_NULL_LITERAL, 0},
};

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that passed isHexDigit: 'F' | 0x20 is 'f', and 'f' - 'a' + 10 is 15.
int hexValue(int c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Matches a suffix in either case, so the letter passed must be lower case. The -1 that peek()
// gives at the end matches nothing.
bool isLower(int c, char letter) { return (c | 0x20) == letter && isLetter(c); }

}  // namespace

// The source is held as a view and the pool by reference, so both must outlive the scanner.
Scanner::Scanner(std::string_view source, std::string fileName, ConstantPool& names)
    : source_(source), fileName_(std::move(fileName)), names_(names) {
  previousLineSource_ = ATree::setLineSource(&line_);
}

// Puts back the line source that was set before this scanner, so nested scanners must end in
// reverse order of creation.
Scanner::~Scanner() { ATree::setLineSource(previousLineSource_); }

int Scanner::fail(const std::string& message) {
  // Keeps the first error only; a later failure still answers kError but leaves the text alone.
  if (error_.empty()) error_ = compileErrorText(message, fileName_, line_);
  return kError;
}

int Scanner::peek(size_t ahead) const {
  size_t at = pos_ + ahead;
  // The cast keeps byte 0xE9 at 233 instead of a negative number, so -1 can only mean the end, and
  // a zero byte in the source stays distinct from it.
  return at < source_.size() ? static_cast<unsigned char>(source_[at]) : -1;
}

int Scanner::lex(LexValue& value) {
  value = LexValue{};
  for (;;) {
    int c = peek();
    if (c < 0) return 0;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '\n') {
      ++pos_;
      ++line_;
    } else if (c == '/' && peek(1) == '*') {
      pos_ += 2;
      int32_t start = line_;
      if (!skipComment()) {
        // skipComment() has counted newlines up to the end of input; going back makes the error
        // name the line where the comment opened.
        line_ = start;
        return fail("UNTERMINATED COMMENT");
      }
    } else if (c == '/' && peek(1) == '/') {
      while (peek() >= 0 && peek() != '\n') ++pos_;
    } else {
      break;
    }
  }
  int c = peek();
  if (c == '"') {
    ++pos_;
    return scanString(value);
  }
  if (c == '\'') {
    ++pos_;
    return scanChar(value);
  }
  if (isLetter(c)) return scanWord(value);
  // Must come before scanOperator(), which would take the point of ".5" as a token of its own.
  if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return scanNumber(value);
  int op = scanOperator();
  if (op) return op;
  // These two may continue a word but not start one, and no operator matches them.
  if (c == '$' || c == '_')
    return fail("Unrecognized character: " + std::string(1, static_cast<char>(c)) + " (" +
                std::to_string(c) + ") @ line " + std::to_string(line_));
  // '#', '@', '\', '`', control characters and bytes from 127 up.
  return fail("INVALID CHARACTER");
}

bool Scanner::skipComment() {
  for (;;) {
    int c = peek();
    if (c < 0) return false;
    ++pos_;
    if (c == '\n') ++line_;
    if (c == '*' && peek() == '/') {
      ++pos_;
      return true;
    }
  }
}

int Scanner::scanWord(LexValue& value) {
  size_t start = pos_;
  while (isLetter(peek()) || isDigit(peek()) || peek() == '_' || peek() == '$') ++pos_;
  std::string_view word = source_.substr(start, pos_ - start);
  // Compares the complete word, so "classy" does not match "class" and becomes an identifier.
  for (const Keyword& k : kKeywords) {
    if (word == k.text) {
      value.i = k.value;
      return k.code;
    }
  }
  value.i = names_.addText(word.data(), static_cast<int>(word.size()));
  return TK_IDENTIFIER;
}

// Takes length characters from pos_, any suffix letter included, and moves past them. The code
// picks the reader: float for TK_FLOAT_LITERAL, integer for literals and resource ids.
int Scanner::numberToken(int code, size_t length, LexValue& value) {
  // The platform's float reader wants a digit before the point (".5").
  text_.clear();
  if (source_[pos_] == '.') text_.push_back('0');
  text_.append(source_.substr(pos_, length));
  pos_ += length;
  if (code == TK_FLOAT_LITERAL)
    value.f = RLScanFloat(text_.c_str());
  else
    value.i = RLScanInt(text_.c_str());
  return code;
}

// As Java: a decimal literal above 2147483647 (2147483648 only as the operand of a
// unary minus, which the parser checks) and a hexadecimal one of more than 32 bits
// are errors instead of wrapping.
int Scanner::intToken(size_t length, bool hex, LexValue& value) {
  std::string_view digits = source_.substr(pos_ + (hex ? 2 : 0), length - (hex ? 2 : 0));
  // Leading zeros must not count towards the length: "0x000000001F" has ten digits but is just 1F.
  // For a plain zero nothing is left, which passes the limits below.
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
  // Eight hexadecimal digits fill 32 bits. Decimal texts of equal length compare as their numbers
  // do, so "2147483649" is refused at its last digit.
  if (hex ? digits.size() > 8 : digits.size() > 10 || (digits.size() == 10 && digits > "2147483648"))
    return fail("integer number too large: " + std::string(source_.substr(pos_, length)));
  bool minimum = !hex && digits == "2147483648";
  int code = numberToken(TK_INT_LITERAL, length, value);
  return minimum ? TK_INT_MIN_LITERAL : code;
}

// Longest match over the number rules: "0", decimals, hexadecimals with an ignored
// l/L, resource ids (decimal or hexadecimal + r/R), floats without exponent, and the
// refused forms (l/L on decimals, octals, "0x" without digits, the d/D suffix).
int Scanner::scanNumber(LexValue& value) {
  if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
    size_t n = 2;
    while (isHexDigit(peek(n))) ++n;
    if (n == 2) return fail("NUMERIC CONSTANT BODY INVALID");
    // Resource ids go straight to numberToken(), so the range check of intToken() does not apply
    // to them.
    if (isLower(peek(n), 'r')) return numberToken(TK_RESOURCE_ID_LITERAL, n + 1, value);
    int code = intToken(n, true, value);
    // intToken() has moved pos_ past the digits, so peek() now sees a possible suffix.
    if (code != kError && isLower(peek(), 'l')) ++pos_;
    return code;
  }
  size_t digits = 0;
  while (isDigit(peek(digits))) ++digits;
  // Tested before the leading zero, so "017.25" is the float 17.25 and not a refused octal. For
  // ".5" digits is 0.
  if (peek(digits) == '.') {
    size_t n = digits + 1;
    while (isDigit(peek(n))) ++n;
    if (isLower(peek(n), 'd')) return fail("NOT SUPPORTED DATA TYPE");
    return numberToken(TK_FLOAT_LITERAL, isLower(peek(n), 'f') ? n + 1 : n, value);
  }
  int after = peek(digits);
  if (peek() == '0' && digits > 1) {
    // With digits above 1 the second character is a digit, so this tells "017" from "08".
    if (peek(1) <= '7') return fail("lexer: octal values not supported");
    return numberToken(TK_INT_LITERAL, 1, value);  // "08" is 0 and then 8
  }
  if (isLower(after, 'l') || isLower(after, 'd')) return fail("NOT SUPPORTED DATA TYPE");
  if (isLower(after, 'f')) return numberToken(TK_FLOAT_LITERAL, digits + 1, value);
  // A lone zero takes no r suffix: "0r" gives the integer 0 and then the identifier r.
  if (isLower(after, 'r') && peek() != '0')
    return numberToken(TK_RESOURCE_ID_LITERAL, digits + 1, value);
  return intToken(digits, false, value);
}

// Starts just past the backslash. Bytes run from 0 to 255, so the negative answers cannot be
// mistaken for one; "x41" gives 4 * 16 + 1 = 65.
int Scanner::scanEscape() {
  int c = peek();
  if (c < 0) return -3;
  ++pos_;
  switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '0': return 0;
    case '\\': return '\\';
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'x': {
      int high = peek(), low = peek(1);
      if (!isHexDigit(high) || !isHexDigit(low)) return -2;
      pos_ += 2;
      return hexValue(high) * 16 + hexValue(low);
    }
    default:
      --pos_;
      return -1;
  }
}

int Scanner::scanString(LexValue& value) {
  text_.clear();
  for (;;) {
    int c = peek();
    // An end of input inside the literal answers 0, so the token stream ends here without an
    // error.
    if (c < 0) return 0;
    ++pos_;
    if (c == '"') break;
    if (c == '\n') return fail("UNTERMINATED STRING");
    if (c != '\\') {
      text_.push_back(static_cast<char>(c));
      continue;
    }
    // A backslash before the line end continues the text; the line is not counted.
    if (peek() == '\n') {
      ++pos_;
      continue;
    }
    // Only a carriage return followed by a newline continues the text; a lone one goes on to
    // scanEscape() and is refused as a bad code.
    if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
      continue;
    }
    int byte = scanEscape();
    if (byte == -3) return 0;
    if (byte == -2) return fail("INVALID ESCAPE VALUE");
    if (byte == -1) return fail("INVALID ESCAPE CODE");
    text_.push_back(static_cast<char>(byte));
  }
  // Texts are zero-terminated in the class file: the text ends at its first zero byte.
  value.i = names_.addText(text_.c_str(), static_cast<int>(std::strlen(text_.c_str())));
  return TK_STRING_LITERAL;
}

int Scanner::scanChar(LexValue& value) {
  int c = peek();
  if (c < 0) return 0;
  if (c == '\'') return fail("EMPTY CHARATER");
  if (c == '\n') return fail("UNTERMINATED CHARACTER");
  ++pos_;
  if (c == '\\') {
    int byte = scanEscape();
    if (byte == -3) return 0;
    if (byte == -2) return fail("ESCAPE VALUE OUT OF RANGE");
    if (byte == -1) return fail("INVALID ESCAPE");
    value.i = byte;
  } else {
    // Sign-extends the raw byte: 0xE9 is 233 and becomes -23.
    value.i = static_cast<signed char>(c);
  }
  // Must precede the quote test, which would turn the end of input into an error.
  if (peek() < 0) return 0;
  if (peek() != '\'') return fail("UNTERMINATED CHARACTER");
  ++pos_;
  return TK_CHAR_LITERAL;
}

int Scanner::scanOperator() {
  struct Op {
    const char* text;
    int code;
  };
  // Longer operators first, so the first prefix found is the longest match.
  static constexpr Op kOps[] = {
      {">>>=", TK_USHR_ASSIGN}, {"<<=", TK_SHL_ASSIGN}, {">>=", TK_SHR_ASSIGN},
      {">>>", TK_USHR},         {"++", TK_INC},         {"--", TK_DEC},
      {"==", TK_EQ},            {"!=", TK_NE},          {"<=", TK_LE},
      {">=", TK_GE},            {"&&", TK_ANDAND},      {"||", TK_OROR},
      {"<<", TK_SHL},           {">>", TK_SHR},         {"*=", TK_MUL_ASSIGN},
      {"/=", TK_DIV_ASSIGN},    {"%=", TK_MOD_ASSIGN},  {"+=", TK_ADD_ASSIGN},
      {"-=", TK_SUB_ASSIGN},    {"&=", TK_AND_ASSIGN},  {"^=", TK_XOR_ASSIGN},
      {"|=", TK_OR_ASSIGN},     {"<", TK_LT},           {">", TK_GT},
      {"&", TK_AND},            {"^", TK_XOR},          {"|", TK_OR},
      {"=", TK_ASSIGN},
  };
  std::string_view rest = source_.substr(pos_);
  for (const Op& op : kOps) {
    size_t n = std::strlen(op.text);
    // substr() stops at the end of the source, so a longer operator simply fails to match there.
    if (rest.substr(0, n) == op.text) {
      pos_ += n;
      return op.code;
    }
  }
  int c = peek();
  // strchr also finds the terminating zero, so without c > 0 a zero byte in the source would pass
  // as a match and return 0 with pos_ moved.
  if (c > 0 && std::strchr("+-*/%!~?:;,.()[]{}", c)) {
    ++pos_;
    return c;
  }
  return 0;
}

}  // namespace script
