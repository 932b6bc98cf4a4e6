#pragma once
#include "platform/chained_hash_map.h"

// A chained hash map from unsigned keys to pointers (nullptr: absent); entries are
// never removed.
template <typename T = void>
class PtrHashMap : public ChainedHashMap<T*, nullptr> {
public:
  using ChainedHashMap<T*, nullptr>::ChainedHashMap;
};
