#pragma once
#include <string>

#include "script/class_file.h"
#include "script/compiler/atree.h"

namespace script {

// The name of a node type as the tree printer writes it; empty when it has none.
std::string atreeTypeName(uint16_t type);

// The tree as an S-expression (TYPE value child...): one node per line with children
// indented by two blanks, or compact on one line. Values are written by what they
// mean: texts quoted from the name table, resource constants as "pack":number, labels
// as L1, L2... in tree order, and jumps as ->L<n> to their label.
enum class TreeLayout { Indented, Compact };
std::string printTree(const ATree& root, const ConstantPool& names,
                      TreeLayout layout = TreeLayout::Indented);

}  // namespace script
