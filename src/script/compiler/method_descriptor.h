#pragma once
#include <vector>

#include "script/compiler/name_pool.h"

namespace crvn::script {

// What overload scoring needs to know about class and array types; the class model
// answers it.
class TypeRelations {
public:
  virtual ~TypeRelations() = default;
  // Score of passing a value of type `requested` where `declared` is expected, both
  // class or array descriptors with different texts: 100 + steps to an ancestor class,
  // 0 or 100 between a class and an interface, -1 when unrelated.
  virtual int referenceScore(const char* declared, const char* requested) const = 0;
  // Whether the declared type is java.lang.String or a subclass (an int or float
  // argument then converts to a string).
  virtual bool isStringType(const char* declared) const = 0;
};

// Knows only java.lang.String and treats every other pair of types as unrelated.
class PlainTypeRelations : public TypeRelations {
public:
  int referenceScore(const char* declared, const char* requested) const override;
  bool isStringType(const char* declared) const override;
};

// A method descriptor "(" parameters ")" result, read on first use into a list of
// pooled type texts: the parameters, then the result ("" for a descriptor without
// one, as a constructor's).
class MethodDescriptor {
public:
  MethodDescriptor(NamePool& pool, const char* text);

  const char* text() const { return text_; }
  int paramCount();
  // The last entry; "" when the descriptor has no result.
  const char* returnType();
  // Null outside the list.
  const char* paramType(int i);
  // This descriptor's parameters as declared against `requested`'s as passed: -1 when
  // the counts differ or any parameter scores -1, else the sum of the parameter
  // scores. Results are not compared.
  int matchScore(MethodDescriptor& requested, const TypeRelations& relations);

private:
  const std::vector<const char*>& types();

  NamePool& pool_;
  const char* text_;
  bool parsed_ = false;
  std::vector<const char*> types_;
};

// One parameter's overload score, declared type against passed type.
int parameterScore(const char* declared, const char* requested, const TypeRelations& relations);

}  // namespace crvn::script
