#include "script/compiler/method_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace script;

std::vector<std::string> entries(MethodDescriptor& d) {
  std::vector<std::string> out;
  for (int i = 0; i < d.paramCount(); ++i) out.push_back(d.paramType(i));
  out.push_back(d.returnType());
  return out;
}

TEST(MethodDescriptorTest, ParsesParametersAndResult) {
  struct Case {
    const char* text;
    std::vector<std::string> types;  // parameters, then the result
  };
  const Case cases[] = {
      {"(ILjava.lang.String;)V", {"I", "Ljava.lang.String;", "V"}},
      {"()", {""}},
      {"()V", {"V"}},
      {"(FI)", {"F", "I", ""}},
      {"([I[Ljava.lang.String;F)[F", {"[I", "[Ljava.lang.String;", "F", "[F"}},
      // More than one dimension stays one parameter.
      {"([[I[[La.B;)V", {"[[I", "[[La.B;", "V"}},
      // Characters outside the alphabet are stepped over.
      {"(IxZ F)V", {"I", "F", "V"}},
      // A class type without its ';' runs to the end.
      {"(Ljava", {"Ljava"}},
      {"([", {"["}},
  };
  NamePool pool;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MethodDescriptor d(pool, c.text);
    EXPECT_EQ(d.paramCount(), static_cast<int>(c.types.size()) - 1);
    EXPECT_EQ(entries(d), c.types);
    EXPECT_EQ(d.paramType(-1), nullptr);
    EXPECT_EQ(d.paramType(d.paramCount()), nullptr);
  }
  MethodDescriptor empty(pool, "");
  EXPECT_EQ(empty.paramCount(), 0);
  EXPECT_STREQ(empty.returnType(), "");
}

TEST(MethodDescriptorTest, TypesAreThePooledTexts) {
  NamePool pool;
  MethodDescriptor d(pool, "(ILa.B;)F");
  EXPECT_EQ(d.paramType(0), pool.intern("I", 1));
  EXPECT_EQ(d.paramType(1), pool.intern("La.B;", 5));
  EXPECT_EQ(d.returnType(), pool.intern("F", 1));
  EXPECT_EQ(d.text(), pool.intern("(ILa.B;)F", 9));
}

// A stand-in for the class model's parameter scores: equal texts 0, an int passed as
// a float 101, "LA;" from "LB;" 101, everything else unrelated.
int fakeScore(const char* declared, const char* requested) {
  std::string d = declared, r = requested;
  if (d == r) return 0;
  if (d == "F" && r == "I") return 101;
  if (d == "LA;" && r == "LB;") return 101;
  return -1;
}

TEST(MethodDescriptorTest, MatchScoreSumsTheParameterScores) {
  struct Case {
    const char* declared;
    const char* requested;
    int score;
  };
  const Case cases[] = {
      {"(I)V", "(I)V", 0},
      {"(I)V", "(I)I", 0},  // results are not compared
      {"(F)V", "(I)V", 101},
      {"(FLA;)V", "(ILB;)V", 202},
      {"(FLA;I)V", "(ILB;F)V", -1},  // one parameter that cannot be passed
      {"(II)V", "(I)V", -1},
      {"()", "()V", 0},
      {"()V", "(I)V", -1},
  };
  NamePool pool;
  std::vector<std::pair<std::string, std::string>> asked;
  MethodDescriptor::ParameterScore score = [&](const char* d, const char* r) {
    asked.emplace_back(d, r);
    return fakeScore(d, r);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declared) + " <- " + c.requested);
    MethodDescriptor declared(pool, c.declared);
    MethodDescriptor requested(pool, c.requested);
    EXPECT_EQ(declared.matchScore(requested, score), c.score);
  }
  // Parameters only, declared first: the results never reach the scores.
  for (const auto& [d, r] : asked) EXPECT_NE(d, "V");
}

}  // namespace
