#pragma once
#include <array>
#include <cstdint>

#include "physics/ode_ext.h"
#include "physics/physics_type.h"

// The contacts of one ground's collision pass, gathered per pair so that they can be
// filtered together before they become contact joints. Every pair's contacts are
// written straight into the next free records and committed as one group; groups of
// the same two bodies share a key, so that a body's contacts on two neighbouring
// meshes are filtered across their seam.
class ContactCache {
public:
  static constexpr int kCapacity = 200;
  using Deliver = void (*)(void* user, ode_ext::ContactRecord* first, int count);

  // Contacts each filter dropped or merged away, summed until cleared.
  struct Drops {
    long edges = 0, behind = 0, duplicates = 0;
  };

  static ContactCache& instance();

  ode_ext::ContactRecord* nextFree() { return &records_[inUse_]; }
  int freeCount() const { return kCapacity - inUse_; }
  int inUse() const { return inUse_; }
  // The count records just written at nextFree become one group.
  void commit(int count);
  // Filters the records, hands every kept one to deliver and empties the cache.
  void flush(void* user, Deliver deliver);

  // Off for tests and measurements of the unfiltered contacts: then every contact is
  // delivered, edge contacts included.
  bool filtersOn = true;
  Drops drops;

private:
  struct Group {
    int first, count;
    int nextOfKey;  // the next group of the same key, -1 at the end
  };
  struct Key {
    uint64_t bodies;
    int firstGroup;
  };
  void filterEdges();
  void filterEdgesAcrossGroups();
  void dropBehind();
  void dropDuplicates();
  // Applies the first rule that fits contact k to the edge contact j; true when the
  // search for j ends there. ownNormal: the side test uses j's normal (across groups).
  bool applyEdgeRule(ode_ext::ContactRecord& j, ode_ext::ContactRecord& k, bool ownNormal);
  void merge(ode_ext::ContactRecord& j, ode_ext::ContactRecord& k);
  void deliver(void* user, Deliver callback);

  std::array<ode_ext::ContactRecord, kCapacity> records_{};
  // Fixed tables cleared in place: at most one group and one key per record.
  std::array<Group, kCapacity> groups_{};
  std::array<Key, kCapacity> keys_{};
  int groupCount_ = 0;
  int keyCount_ = 0;
  int inUse_ = 0;
};

// The surface of a contact joint mixed from the two sides' shape values.
struct ContactSurface {
  double mu = 0.8, bounce = 0, softErp = 0.1, softCfm = 0;
  double forceLimit = 0;  // 0: none
};
// A side without values (null) gives the default surface; force limits apply only
// between geoms of which neither is a triangle mesh (classes looked through holders).
ContactSurface mixSurfaces(const ShapeValues* a, const ShapeValues* b, int classA, int classB);
