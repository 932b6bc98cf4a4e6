#include "physics/ref_link.h"

void RefTarget::clearLinks() {
  while (RefLink* link = users) {
    users = link->next;
    link->target = nullptr;
    link->next = nullptr;
  }
  userCount = 0;
}

void RefLink::attach(RefLink* link, RefTarget* target) {
  detach(link);
  if (!target) return;
  link->target = target;
  link->next = target->users;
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
  if (!target) return nullptr;
  for (RefLink** at = &target->users; *at; at = &(*at)->next) {
    if (*at != link) continue;
    *at = link->next;
    --target->userCount;
    return target;
  }
  return nullptr;
}
