/*
 * Turns compiled classes into files: the image passes through packImage to saveFile, then each
 * class gives its map and listing, one success flag running through all the writes.
 */
#include "script/class_output.h"

#include "script/class_source.h"
#include "script/line_map.h"

namespace script {

std::string simpleName(const std::string& className) {
  size_t dot = className.rfind('.');
  return dot == std::string::npos ? className : className.substr(dot + 1);
}

bool writeClassFiles(const std::string& folder, const std::string& fileName,
                     const std::vector<const CCD*>& classes) {
  return writeClassFiles(folder, fileName, classes, writeClassImage(classes));
}

bool writeClassFiles(const std::string& folder, const std::string& fileName, const std::vector<const CCD*>& classes,
                     const std::vector<uint8_t>& image) {
  std::vector<uint8_t> packed;
  // Binds to one of the two buffers without copying; what a failed packing left in packed is
  // ignored.
  const std::vector<uint8_t>& stored = packImage(image, packed) ? packed : image;
  std::string base = folder.empty() ? std::string() : folder + "/";
  bool ok = saveFile(base + fileName + ".class", stored.data(), stored.size());
  for (const CCD* c : classes) {
    std::string name = base + simpleName(c->name);
    std::vector<uint8_t> map = writeLineMap(*c);
    std::string listing = writeCodeListing(*c);
    // The save stands left of && so that an earlier failure does not skip the remaining files.
    ok = saveFile(name + ".map", map.data(), map.size()) && ok;
    ok = saveFile(name + ".bc", listing.data(), listing.size()) && ok;
  }
  return ok;
}

}  // namespace script
