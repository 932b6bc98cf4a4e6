#pragma once

namespace res {
class ResourceNode;
}
class part;

// What the script natives createTypeBegin, configureType and createTypeEnd of the two
// kinds do with the game-type node of the calling class.

// A new part (or car) object as the node's game type (an earlier one is deleted), its
// owner the node, with its defaults; null when the node is no game-type node.
part* beginNativeType(res::ResourceNode* node, bool isCar);
// One .cfg line through the kind's table, when the node locks and has a vehicle type;
// a null line does nothing.
void configureNativeType(res::ResourceNode* node, const char* line);
// finishLoad of the node's type, when it locks and has one.
void endNativeType(res::ResourceNode* node);
