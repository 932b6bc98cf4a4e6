/*
 * Checks the scanner by running short source texts through scanAll() and comparing the codes,
 * values and lines of the tokens it collects. Identifier and string tokens carry indexes, so the
 * tests look their texts up in the ConstantPool that was passed to the scan. Lexical errors are
 * passed to reportCompileError(), which the tests see as a thrown FatalError; the death test at
 * the end lets the real fatal end run instead.
 */
#include "script/compiler/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/compiler/compile_error.h"
#include "testsupport/test_support.h"

namespace {

using namespace script;
using crvn::test::FatalError;

struct Token {
  int code;
  int32_t i;
  float f;
  // Read after lex() returned, so it is the line on which the token ended.
  int32_t line;
};

// Scans the whole text; a lexical error is reported as the compiler reports it.
std::vector<Token> scanAll(const std::string& text, ConstantPool& names) {
  // The scanner only views the text, but the tokens hold plain numbers and stay usable after it is
  // gone.
  Scanner scanner(text, "Lex.java", names);
  std::vector<Token> tokens;
  for (;;) {
    LexValue v;
    int code = scanner.lex(v);
    if (code == Scanner::kError) {
      reportCompileError(scanner.error());
      // Reached only if the report neither throws nor ends the process, which is itself a failure.
      ADD_FAILURE() << "the fatal report returned";
      return tokens;
    }
    // The end adds no token, so an unfinished literal at the end of the text leaves just the
    // tokens before it.
    if (code == 0) return tokens;
    tokens.push_back({code, v.i, v.f, scanner.line()});
  }
}

struct IntCase {
  const char* input;
  std::vector<std::pair<int, int32_t>> tokens;  // code, value
};

// Pins where one lexeme stops and the next starts. "0x1FLr" drops the L and leaves r as an
// identifier, "0x0Cr" is the id 12, and the raw byte 0xE9 in quotes comes out as 233 - 256 = -23.
TEST(ScannerTest, NumberAndCharacterLexemes) {
  const IntCase cases[] = {
      {"0x1F", {{TK_INT_LITERAL, 31}}},
      {"0x1FL", {{TK_INT_LITERAL, 31}}},
      {"0XaBl", {{TK_INT_LITERAL, 0xAB}}},
      {"0", {{TK_INT_LITERAL, 0}}},
      {"42", {{TK_INT_LITERAL, 42}}},
      {"08", {{TK_INT_LITERAL, 0}, {TK_INT_LITERAL, 8}}},
      {"12r", {{TK_RESOURCE_ID_LITERAL, 12}}},
      {"0x0Cr", {{TK_RESOURCE_ID_LITERAL, 12}}},
      {"0x1FR", {{TK_RESOURCE_ID_LITERAL, 31}}},
      {"0r", {{TK_INT_LITERAL, 0}, {TK_IDENTIFIER, 0}}},
      {"0x1FLr", {{TK_INT_LITERAL, 31}, {TK_IDENTIFIER, 0}}},
      {"'A'", {{TK_CHAR_LITERAL, 65}}},
      {"'\xE9'", {{TK_CHAR_LITERAL, -23}}},
      {"'\\n'", {{TK_CHAR_LITERAL, 10}}},
      {"'\\''", {{TK_CHAR_LITERAL, 39}}},
      {"'\"'", {{TK_CHAR_LITERAL, 34}}},
      {"'\\0'", {{TK_CHAR_LITERAL, 0}}},
      {"'\\x41'", {{TK_CHAR_LITERAL, 65}}},
      {"true false null", {{TK_BOOLEAN_LITERAL, 1}, {TK_BOOLEAN_LITERAL, 0}, {TK_NULL_LITERAL, 0}}},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.input);
    // A new pool for each case gives the first name index 0, the value that the identifier r in
    // the table expects.
    ConstantPool names;
    std::vector<Token> tokens = scanAll(c.input, names);
    // Stops the test on a count mismatch, since the loop below indexes both lists together.
    ASSERT_EQ(tokens.size(), c.tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].code, c.tokens[i].first);
      EXPECT_EQ(tokens[i].i, c.tokens[i].second);
    }
  }
}

TEST(ScannerTest, FloatLexemesHaveNoExponent) {
  struct FloatCase {
    const char* input;
    float value;
  };
  // The values have exact binary forms, so comparing with EXPECT_EQ needs no tolerance. "017.25"
  // shows that a leading zero does not make a float octal.
  const FloatCase cases[] = {{"1.5f", 1.5f}, {".5", 0.5f}, {"5.", 5.0f}, {"3f", 3.0f},
                             {"0f", 0.0f},   {"0F", 0.0f}, {"017.25", 17.25f}, {"2.5F", 2.5f}};
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.input);
    ConstantPool names;
    std::vector<Token> tokens = scanAll(c.input, names);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].code, TK_FLOAT_LITERAL);
    EXPECT_EQ(tokens[0].f, c.value);
  }
  ConstantPool names;
  // The number ends before the e, so the exponent part is scanned as the identifier "e3".
  std::vector<Token> tokens = scanAll("1.5e3", names);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].f, 1.5f);
  EXPECT_EQ(tokens[1].code, TK_IDENTIFIER);
  EXPECT_STREQ(names.text(tokens[1].i), "e3");
}

TEST(ScannerTest, StringTextsGoToTheNameTable) {
  struct StringCase {
    const char* input;
    std::string text;
  };
  // Doubled backslashes reach the scanner as one and test its escapes, while \xC3\xA9 is resolved
  // by C++ and tests that raw bytes above 127 pass unchanged.
  const StringCase cases[] = {
      {"\"\\x41\"", "A"},
      {"\"a\\tb\\\\c\\\"d\\'e\"", "a\tb\\c\"d'e"},
      {"\"\\b\\f\\n\\r\"", "\b\f\n\r"},
      {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},
      {"\"\"", ""},
      // A zero byte ends the text as the class file will keep it.
      {"\"ab\\0cd\"", "ab"},
      {"\"ab\\x00cd\"", "ab"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.input);
    ConstantPool names;
    std::vector<Token> tokens = scanAll(c.input, names);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].code, TK_STRING_LITERAL);
    // Must stop on null, because the next line builds a std::string from the pointer.
    ASSERT_NE(names.text(tokens[0].i), nullptr);
    EXPECT_EQ(std::string(names.text(tokens[0].i)), c.text);
  }
}

TEST(ScannerTest, IdentifiersKeywordsAndOperators) {
  ConstantPool names;
  // Each shift operator is a prefix of a longer one, so a wrong order in the operator table would
  // split ">>>=" into several tokens. "classy" checks the same for keywords.
  std::vector<Token> tokens =
      scanAll("a_b a$b classy class const goto >>>= >>= >>> >> > <<= << <= < a_b", names);
  std::vector<int> codes;
  for (const Token& t : tokens) codes.push_back(t.code);
  EXPECT_EQ(codes, (std::vector<int>{TK_IDENTIFIER, TK_IDENTIFIER, TK_IDENTIFIER, TK_CLASS,
                                     TK_IDENTIFIER, TK_IDENTIFIER, TK_USHR_ASSIGN,
                                     TK_SHR_ASSIGN, TK_USHR, TK_SHR, TK_GT, TK_SHL_ASSIGN,
                                     TK_SHL, TK_LE, TK_LT, TK_IDENTIFIER}));
  EXPECT_EQ(tokens.front().i, tokens.back().i);  // one entry per text
  EXPECT_STREQ(names.text(tokens[1].i), "a$b");

  tokens = scanAll("++ -- == != && || & ^ | = *= /= %= += -= &= ^= |= + - * / % ! ~ ? : ; , . "
                   "( ) [ ] { }",
                   names);
  codes.clear();
  for (const Token& t : tokens) codes.push_back(t.code);
  // Written as numbers so that a renumbered grammar fails here. Punctuation is its own character
  // code, which stays below 257 and so apart from the named tokens.
  EXPECT_EQ(codes, (std::vector<int>{257, 258, 259, 260, 265, 266, 267, 268, 269, 273, 274, 275,
                                     276, 277, 278, 282, 283, 284, '+', '-', '*', '/', '%', '!',
                                     '~', '?', ':', ';', ',', '.', '(', ')', '[', ']', '{',
                                     '}'}));
}

TEST(ScannerTest, TokenCodesAreTheLanguageTable) {
  ConstantPool names;
  const char* words =
      "public protected private static abstract final native synchronized transient volatile "
      "package import class extends implements void throws this super interface while do for "
      "switch case default break continue if else return throw try catch finally new "
      "instanceof boolean byte short int long char float double";
  std::vector<Token> tokens = scanAll(words, names);
  ASSERT_EQ(tokens.size(), 45u);
  // The words stand in the order of their codes: "public" is 285 and "double", the 45th, is 285 +
  // 44 = 329, right before the resource id literal at 330.
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].code, 285 + int(i));
  EXPECT_EQ(TK_RESOURCE_ID_LITERAL, 330);
  EXPECT_EQ(TK_IDENTIFIER, 337);
}

TEST(ScannerTest, LinesCountCommentsButNotStringContinuations) {
  ConstantPool names;
  std::vector<Token> tokens =
      scanAll("a /* one\ntwo\nthree */ b // tail\nc \"x\\\ny\" d \"p\\\r\nq\" e", names);
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[0].line, 1);
  EXPECT_EQ(tokens[1].line, 3);  // a block comment over three lines advances by two
  EXPECT_EQ(tokens[2].line, 4);
  EXPECT_STREQ(names.text(tokens[3].i), "xy");
  EXPECT_EQ(tokens[4].line, 4);  // the continued string did not advance the line
  EXPECT_STREQ(names.text(tokens[5].i), "pq");
  EXPECT_EQ(tokens[6].line, 4);
}

TEST(ScannerTest, EndOfInputInsideALiteralOrCommentEndsTheTokens) {
  // Covers an end inside a string, after a character, right after the opening quote and right
  // after a backslash. Only the leading a remains each time, and no error is raised.
  for (const char* text : {"a \"open", "a 'x", "a '", "a \"x\\"}) {
    SCOPED_TRACE(text);
    ConstantPool names;
    EXPECT_EQ(scanAll(text, names).size(), 1u);
  }
}

TEST(ScannerTest, LexicalErrorsAreFatalWithTheirTexts) {
  struct ErrorCase {
    const char* input;
    const char* message;
    int line = 1;
  };
  const ErrorCase cases[] = {
      {"a\n/* open\n\n", "UNTERMINATED COMMENT", 2},
      {"31L", "NOT SUPPORTED DATA TYPE"},
      {"0L", "NOT SUPPORTED DATA TYPE"},
      {"1.5d", "NOT SUPPORTED DATA TYPE"},
      {"5D", "NOT SUPPORTED DATA TYPE"},
      {"5.d", "NOT SUPPORTED DATA TYPE"},
      {"017", "lexer: octal values not supported"},
      {"017L", "lexer: octal values not supported"},
      {"0x", "NUMERIC CONSTANT BODY INVALID"},
      {"0xg", "NUMERIC CONSTANT BODY INVALID"},
      {"#", "INVALID CHARACTER"},
      {"@", "INVALID CHARACTER"},
      {"\\", "INVALID CHARACTER"},
      {"`", "INVALID CHARACTER"},
      {"\x01", "INVALID CHARACTER"},
      {"\x7F", "INVALID CHARACTER"},
      {"\xE9", "INVALID CHARACTER"},
      {"\n\n_a", "Unrecognized character: _ (95) @ line 3", 3},
      {"$", "Unrecognized character: $ (36) @ line 1"},
      {"\"ab\ncd\"", "UNTERMINATED STRING"},
      {"\"\\q\"", "INVALID ESCAPE CODE"},
      {"\"\\\rx\"", "INVALID ESCAPE CODE"},
      {"\"\\x4\"", "INVALID ESCAPE VALUE"},
      {"\"\\xG0\"", "INVALID ESCAPE VALUE"},
      {"''", "EMPTY CHARATER"},
      {"'ab'", "UNTERMINATED CHARACTER"},
      {"'\n'", "UNTERMINATED CHARACTER"},
      {"'a\n'", "UNTERMINATED CHARACTER"},
      {"'\\q'", "INVALID ESCAPE"},
      {"'\\x4'", "ESCAPE VALUE OUT OF RANGE"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input);
    ConstantPool names;
    try {
      scanAll(c.input, names);
      // Runs only if scanAll() returns normally, so a text accepted by mistake fails the test.
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.level, -1);
      // The full text is "!", the message, then the file name given in scanAll() and the line.
      EXPECT_EQ(e.text, std::string("!") + c.message + " in file \"Lex.java\" at line " +
                            std::to_string(c.line));
    }
  }
}

// The real fatal end writes its crash dump into the working folder: a temporary one.
class ScannerDeathTest : public crvn::test::TempFolderTest {};

// EXPECT_EXIT runs the block in a child process, where RealFatalScope makes the report exit with
// 255 instead of throwing. The text is matched against what the child writes to standard error.
TEST_F(ScannerDeathTest, LexicalErrorEndsTheProcess) {
  EXPECT_EXIT(
      {
        crvn::test::RealFatalScope real;
        ConstantPool names;
        scanAll("x = 017;", names);
      },
      ::testing::ExitedWithCode(255), "lexer: octal values not supported");
}

}  // namespace
