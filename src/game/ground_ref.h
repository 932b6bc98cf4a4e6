#pragma once
#include "resources/resource_node.h"

struct GameTypeInstance;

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
