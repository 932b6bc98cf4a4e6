#pragma once
#include <string>

#include "script/compiler/atree.h"
#include "script/compiler/name_table.h"

namespace crvn::script {

// The name of a node type as the tree printer writes it; null when it has none.
const char* atreeTypeName(uint16_t type);

// The tree as an S-expression (TYPE value child...): one node per line with children
// indented by two blanks, or compact on one line. Values are written by what they
// mean: texts quoted from the name table, resource constants as "pack":number, labels
// as L1, L2... in tree order, and jumps as ->L<n> to their label.
enum class TreeLayout { Indented, Compact };
std::string printTree(const ATree& root, const NameTable& names,
                      TreeLayout layout = TreeLayout::Indented);

}  // namespace crvn::script
