/*
 * Swaps the car's item list for one the test builds, steps the animation and offers readers for
 * the result. SetUp empties the list by its count, addItem fills the entries from the start, and
 * frame() animates and then carries out pending deletions, so handles can be checked right after
 * it. Text creation passes through the installed recorder, whose nodes the other helpers read like
 * those of any item.
 */
#pragma once
// The sample car with cockpit items on its driver seat's osd node, and a text host that
// records the texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "game/game_world.h"
#include "game/render_text.h"
#include "resources/render_instance_node.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {

// Text instances as plain render-instance nodes under their parent, with their texts.
class TextRecorder final : public TextRenderHost {
public:
  explicit TextRecorder(game::test::GameObjects& objects) : objects_(objects) {}
  res::ResourceNode* createText(const res::ResRef& parent, uint32_t, const Vec3&, const res::ResRef&, uint32_t colour,
                                int32_t, float) override {
    // Counts creations, not living texts, so a test can tell a text that was updated from one that
    // was made again.
    ++made;
    res::ResourceNode* node = objects_.addNode(res::INSTANCE_RENDER, res::RIF_INSTANCE, parent.target());
    if (auto* text = res::partOf<res::RenderInstancePart>(node, res::LOCK_DEFAULT)) text->colour = colour;
    return node;
  }
  // Overwrites the node's earlier text, so the map holds the latest print.
  void setText(res::ResourceNode* node, const char* utf8) override { texts[node] = utf8; }
  int made = 0;
  std::map<const res::ResourceNode*, std::string> texts;

private:
  game::test::GameObjects& objects_;
};

class CockpitItems : public CarSceneTest {
protected:
  // The fixture passes itself as the owner of the scene objects, so text nodes are added to the
  // same scene as the car's.
  CockpitItems() : texts_(*this) {}
  void SetUp() override {
    CarSceneTest::SetUp();
    TextRenderHost::install(&texts_);
    ASSERT_GT(type().seatCount, 0);
    osd_ = addNode(res::INSTANCE_GAME, res::RIF_INSTANCE);
    car().seats[0].osd.setNode(osd_);
    saved_ = type().osdItemCount;
    // A count of zero hides the sample car's own items, which makes the first added item number 0.
    type().osdItemCount = 0;
  }
  // Handles are released before the flush, while the scene still exists. The host is uninstalled
  // before the fixture ends because texts_ dies with it and the installed pointer would dangle.
  void TearDown() override {
    type().osdItemCount = saved_;
    for (SeatState& seat : car().seats)
      for (res::ResRef& a : seat.attachments) a.release();
    GameWorld::instance().flushDeletions();
    TextRenderHost::install(nullptr);
    CarSceneTest::TearDown();
  }
  // Returns the table entry itself, so a test can still adjust the item before the next frame().
  // The format must fit the item's text array.
  OsdItem& addItem(int32_t itemKind, int32_t valueKind, int32_t layer = 0x11, const char* format = "") {
    OsdItem& item = type().osdItems[type().osdItemCount++];
    item = OsdItem{};
    item.itemKind = itemKind;
    item.valueKind = valueKind;
    item.layer = layer;
    // A render type of its own lets shown() tell this item's instances from those of its siblings.
    item.renderType.setNode(addNode(res::RESTYPE_RENDER_OBJECT));
    std::strcpy(item.text, format);
    return item;
  }
  void frame() {
    car_animation::animate(type(), car(), 0.05f, 1);
    GameWorld::instance().flushDeletions();
  }
  // The shown render instances of the item's render type under the node.
  static int shown(const res::ResourceNode* parent, const OsdItem& item) {
    int n = 0;
    // Looks at direct children only; an instance deeper in the tree is not counted.
    for (const res::ResourceNode* at = parent->firstChild(); at; at = at->nextSibling()) {
      auto* instance = dynamic_cast<const res::RenderInstanceNode*>(at);
      n += instance && !(at->flags() & res::RIF_INVISIBLE) &&
           const_cast<res::RenderInstanceNode*>(instance)->part().renderType.target() == item.renderType.target();
    }
    return n;
  }
  res::ResRef& handle(int32_t item, int32_t seat = 0) { return car().seats[seat].attachments[item]; }
  // Indexing the map adds an empty string for an unknown node, so a text that was never printed
  // reads as "".
  const std::string& text(int32_t item) { return texts_.texts[handle(item).target()]; }
  // Needs a handle to a live render instance, since the part is used without a null check.
  uint32_t colour(int32_t item) { return res::partOf<res::RenderInstancePart>(handle(item), res::LOCK_DEFAULT)->colour; }
  // Whether the item's bone "bone00" is placed at the item's position with the angles.
  bool placedAt(int32_t item, const Vec3& ypr) {
    auto* instance = res::partOf<res::RenderInstancePart>(handle(item), res::LOCK_DEFAULT);
    const res::BoneRecord* bone = instance ? instance->findBone("bone00") : nullptr;
    if (!bone) return false;
    Mat34 r;
    Mat44 expected;
    // Compares the bone's local matrix, so the placement of the parent does not enter into the
    // result.
    expected.fromRotPos(r.fromYpr(ypr), type().osdItems[item].position);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (std::fabs(bone->local.m[i][j] - expected.m[i][j]) > 1e-6f) return false;
    return true;
  }

  TextRecorder texts_;
  res::ResourceNode* osd_ = nullptr;
  int32_t saved_ = 0;
};

}  // namespace vehicles::test
