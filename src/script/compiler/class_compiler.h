#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/class_file.h"
#include "script/compiler/atree.h"

// The compiler's back end for one source file: class descriptors from the
// declarations (all of a file's classes are described before any superclass is
// resolved, so a superclass declared later in the file is found), the members with
// their checks, the code of the bodies, and the class image with its files. Every
// error is a fatal compile error; nothing is written then.

namespace script {

class JavaMachine;

// Compiles the parsed tree of a source into folder/<first class>.class (and a .map
// and .bc per class), answering the unpacked image. A file that cannot be written is
// fatal as a write error.
std::vector<uint8_t> compileTree(JavaMachine& vm, std::unique_ptr<ATree> root, const ConstantPool& names,
                                 const std::string& folder);

// Reads, parses and compiles one source; `line` gets the scanner's line where the
// parse ended.
std::vector<uint8_t> compileSourceFile(JavaMachine& vm, const std::string& source, const std::string& folder,
                                       int32_t& line);

}  // namespace script
