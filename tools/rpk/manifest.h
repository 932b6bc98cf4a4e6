#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/rpk/pack_writer.h"

// Pack manifests: the text form of a pack, compiled by rpkc and written back by
// rpkdump, so that a dump compiles to the same pack.
//
//   # a comment
//   dep sound.rpk [first=N] [last=N] [second]
//   node ID [parent=ID] type=NAME|N [flags=N] [name=TEXT] [bounds=cx,cy,cz,hx,hy,hz]
//           [hex=BYTES | file=PATH]
//   > a line of the node's data (appended with "\n")
//   chunk TAG hex=BYTES | chunk TAG file=PATH   (the 4-byte tag, a u32 little-endian
//           size and the payload, appended to the node's data)
//   embed ID [in=ID] type=NAME|N [flags=N] [name=TEXT] [bounds=...] [hex=... | file=...]
//           an entry of the last node's game-object data (of the earlier embedded node
//           `in` names); the data and chunk lines that follow are its own
//
// A node or embed line with the word "object" writes game-object data (the entries of
// its embedded nodes, then its data); "subt" adds the "SUBT" chunk of the range that
// the embedded nodes' data take. Game-type chunks ("ICFG", "LODA" ...) are chunk lines.
// The dump writes game-object data as its bytes, not as embed lines.
//
// IDs and numbers are decimal or 0x hexadecimal; a value in double quotes may hold
// blanks and the escapes \\ \" \xHH. file= names a file below the manifest's folder.
namespace rpk {

bool compileManifest(const std::string& text, const std::string& folder, PackWriter& writer, std::string* error);
// The manifest of a pack; false with the reason when the pack is damaged.
bool dumpPack(const std::vector<uint8_t>& pack, std::string& text, std::string* error);

}  // namespace rpk
