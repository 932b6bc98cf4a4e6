#pragma once
#include <functional>
#include <vector>

#include "script/pools.h"

namespace script {

// A method descriptor "(" parameters ")" result, read on first use into a list of
// pooled type texts: the parameters, then the result ("" for a descriptor without
// one, as a constructor's).
class MethodDescriptor {
public:
  // One parameter's overload score, declared type against passed type (the class
  // model's rules: 0 for the same type, -1 when the value cannot be passed).
  using ParameterScore = std::function<int(const char* declared, const char* requested)>;

  MethodDescriptor(NamePool& pool, const char* text);

  const char* text() const { return text_; }
  int paramCount();
  // The last entry; "" when the descriptor has no result.
  const char* returnType();
  // Null outside the list.
  const char* paramType(int i);
  // This descriptor's parameters as declared against `requested`'s as passed: -1 when
  // the entry counts differ or any parameter scores -1, else the sum of the parameter
  // scores. Results are not compared.
  int matchScore(MethodDescriptor& requested, const ParameterScore& score);

private:
  const std::vector<const char*>& types();

  NamePool& pool_;
  const char* text_;
  bool parsed_ = false;
  std::vector<const char*> types_;
};

}  // namespace script
