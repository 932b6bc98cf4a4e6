#pragma once
#include <string>
#include <vector>

#include "script/class_file.h"

namespace script {

// Writes the class file of a source (folder/fileName.class, packed when packing
// works) holding the classes in order, and beside it each class's line map and code
// listing (its simple name + ".map" and ".bc"). False when a file cannot be written.
bool writeClassFiles(const std::string& folder, const std::string& fileName,
                     const std::vector<const CCD*>& classes);
// The same with the classes' image already made (writeClassImage of them).
bool writeClassFiles(const std::string& folder, const std::string& fileName, const std::vector<const CCD*>& classes,
                     const std::vector<uint8_t>& image);

// The part of a dotted class name after its last ".".
std::string simpleName(const std::string& className);

}  // namespace script
