/*
 * Threads links through their targets so that a link leaves its list without a walk: prevNext
 * holds the address of the pointer that leads to it, either users or the previous link's next.
 */
#include "physics/ref_link.h"

void RefTarget::clearLinks() {
  while (RefLink* link = users) {
    users = link->next;
    link->target = nullptr;
    link->next = nullptr;
    link->prevNext = nullptr;
  }
  userCount = 0;
}

void RefLink::attach(RefLink* link, RefTarget* target) {
  detach(link);
  if (!target) return;
  link->target = target;
  link->next = target->users;
  // The old head is now reached through this link's next.
  if (link->next) link->next->prevNext = &link->next;
  link->prevNext = &target->users;
  target->users = link;
  ++target->userCount;
}

void RefLink::detach(RefLink* link) {
  Unlink(link);
  link->target = nullptr;
  link->next = nullptr;
}

RefTarget* RefLink::Unlink(RefLink* link) {
  RefTarget* target = link->target;
  if (!target || !link->prevNext) return nullptr;
  *link->prevNext = link->next;
  if (link->next) link->next->prevNext = link->prevNext;
  link->prevNext = nullptr;
  --target->userCount;
  return target;
}
