#pragma once
#include <string>
#include <utility>

namespace host::gfx {

// A PNG call's failure: the reason goes to *error when one is given; answers false.
inline bool failPng(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace host::gfx
