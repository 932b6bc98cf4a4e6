#pragma once
#include "resources/resource_node.h"

struct GameTypeInstance;
namespace script {
class JavaMachine;
}

// The ground record of the map a handle belongs to: the instance of its world-tree
// root when that is a game object of the ground type; null otherwise.
GameTypeInstance* groundObject(const res::ResRef& handle);
// Not loaded, not being read and not queued: a node that a walk may load now.
bool loadableNow(const res::ResourceNode& node);
// Walks the children in order: loaded ones recursively, loadable ones loaded now.
void loadTree(res::ResourceNode& node);
// Puts the game objects below the node back to their initial state (not entering
// objects other than the ground) and destroys the render instances there that carry
// an effect; loadable children are loaded now.
void resetTree(res::ResourceNode& node);
// The warning of a GroundRef native given null, or a value that is not finite, where
// it needs one: the native then gives its neutral answer.
void reportBadArgument(script::JavaMachine& machine, const char* native, int line);
