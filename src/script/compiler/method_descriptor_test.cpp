#include "script/compiler/method_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace crvn::script;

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
  SimpleNamePool pool;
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
  SimpleNamePool pool;
  MethodDescriptor d(pool, "(ILa.B;)F");
  EXPECT_EQ(d.paramType(0), pool.intern("I", 1));
  EXPECT_EQ(d.paramType(1), pool.intern("La.B;", 5));
  EXPECT_EQ(d.returnType(), pool.intern("F", 1));
  EXPECT_EQ(d.text(), pool.intern("(ILa.B;)F", 9));
}

// Knows that C derives from B (one step) and B from A.
class ChainRelations : public PlainTypeRelations {
public:
  int referenceScore(const char* declared, const char* requested) const override {
    std::string d = declared, r = requested;
    if (d == "LA;" && r == "LB;") return 101;
    if (d == "LA;" && r == "LC;") return 102;
    return -1;
  }
};

TEST(MethodDescriptorTest, MatchScoresFollowTheOverloadTable) {
  struct Case {
    const char* declared;
    const char* requested;
    int score;
  };
  const Case cases[] = {
      {"(I)V", "(I)V", 0},
      {"(I)V", "(I)I", 0},  // results are not compared
      {"(F)V", "(I)V", 101},
      {"(I)V", "(F)V", 100},
      {"(Ljava.lang.String;)V", "(I)V", 100},
      {"(Ljava.lang.String;)V", "(F)V", 100},
      {"(LA;)V", "(I)V", -1},
      {"(LA;)V", "(L;)V", 100},
      {"([I)V", "(L;)V", 100},
      {"(I)V", "(L;)V", -1},
      {"(LA;)V", "(LC;)V", 102},
      {"(LA;LA;)V", "(LB;LC;)V", 203},
      {"(LA;I)V", "(LB;La.X;)V", -1},
      {"(LB;)V", "(LA;)V", -1},
      {"(II)V", "(I)V", -1},
      {"()V", "()V", 0},
  };
  SimpleNamePool pool;
  ChainRelations relations;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declared) + " <- " + c.requested);
    MethodDescriptor declared(pool, c.declared);
    MethodDescriptor requested(pool, c.requested);
    EXPECT_EQ(declared.matchScore(requested, relations), c.score);
  }
}

}  // namespace
