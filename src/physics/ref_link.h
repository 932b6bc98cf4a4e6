#pragma once
#include <cstdint>

// Counted back-links: a referer holds a RefLink to a target that keeps the list of its
// referers (a shape record its types, a node its force links and touch records). The
// target empties every link when it goes, so a link's target is alive or null. The
// list is doubly linked: a ground's floor gathers a link from every touching wheel, and
// walking it at each unlink made the cars' step grow with the square of their number.
struct RefLink;

struct RefTarget {
  RefTarget() = default;
  RefTarget(const RefTarget&) = delete;
  RefTarget& operator=(const RefTarget&) = delete;
  ~RefTarget() { clearLinks(); }
  // Empties every link that points here.
  void clearLinks();

  RefLink* users = nullptr;
  int32_t userCount = 0;
};

struct RefLink {
  RefLink() = default;
  RefLink(const RefLink&) = delete;
  RefLink& operator=(const RefLink&) = delete;
  ~RefLink() { detach(this); }

  // Links at the head of the target's list (leaving an earlier target first).
  static void attach(RefLink* link, RefTarget* target);
  static void detach(RefLink* link);
  // Takes the link out of its target's list: the target, or null when the link was not
  // in it. The link itself is left as it was.
  static RefTarget* Unlink(RefLink* link);

  RefTarget* target = nullptr;
  RefLink* next = nullptr;
  // The pointer that points at this link: null while the link is in no list.
  RefLink** prevNext = nullptr;
};
