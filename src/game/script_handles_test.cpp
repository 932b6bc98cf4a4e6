/*
 * Tests what scripts can do with a handle to a resource node: getting or wrapping its script
 * object, reading position and velocity, unloading, destroying and changing event masks. Nodes are
 * made through the fixture and put into a ResRef, which is then passed to the GameRef functions. A
 * RecorderKind stands behind some objects to record the events and questions that reach it.
 * Unloading a game object and destroying take effect in two steps, so those tests look at the
 * state before and after flushDeletions. The last test runs the operations over the other node
 * types and an empty handle.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/game_ref.h"
#include "game/game_test_fixture.h"
#include "resources/texture_node.h"
#include "script/java_class.h"

namespace game::test {
namespace {

using texts = std::vector<std::string>;

// Adds nothing to GameRef; its name alone lets a test tell an object's own script object from a
// newly made GameRef.
const char* const kOwn =
    "package t;\n"
    "import java.util.resource.GameRef;\n"
    "public class Own extends GameRef {\n"
    "}\n";

class ScriptHandles : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Own.java", kOwn);
    startMachine();
    // wrapForScript is handed this call record, so it has to point at the running machine.
    call.machine = vm.get();
  }
  void TearDown() override {
    // Deletions still queued are carried out first; the loop then destroys just the objects whose
    // handles still have a target, before the base class takes the world down.
    GameWorld::instance().flushDeletions();
    for (auto& held : objects_)
      if (held->target()) destroyObject(static_cast<GameInstanceNode*>(held->target()));
    GameTest::TearDown();
  }
  // A game object that the test's end gives back to its kind.
  GameInstanceNode* gameObject(GameTypeNode* type, const char* scriptClass = nullptr, uint32_t eventMask = ~0u) {
    GameInstanceNode* node = addObject(type, scriptClass, eventMask);
    // Held by handle and not by pointer, because a handle shows when a test has already destroyed
    // the node. The extra handle also counts in the node's handleCount.
    objects_.push_back(std::make_unique<res::ResRef>());
    objects_.back()->setNode(node);
    return node;
  }
  std::string className(script::Ref object) {
    script::Instance* r = vm->object(object);
    return r ? r->cls->name() : "<null>";
  }
  // Null means either that the object has no box or that its box is empty.
  res::ResourceNode* boxTarget(script::Ref object) {
    auto* h = static_cast<res::ResRef*>(vm->getNative(object, script::kNativeResRef));
    return h ? h->target() : nullptr;
  }
  // A native kind's object with bounds centred at (1, 2, 3).
  GameInstanceNode* placedObject(RecorderKind* kind) {
    GameInstanceNode* object = gameObject(addType(kind));
    object->bounds.setCentreExtent({1, 2, 3}, 4);
    return object;
  }
  texts messages() const {
    texts out;
    for (const auto& m : capture.messages) out.push_back(m.text);
    return out;
  }

  script::CallInfo call{};
  crvn::test::MessageCapture capture;

private:
  std::vector<std::unique_ptr<res::ResRef>> objects_;
};

TEST_F(ScriptHandles, ObjectsWithoutScriptObjectGetANewGameRefAtEveryCall) {
  GameInstanceNode* object = gameObject(addType(new RecorderKind));
  res::ResRef h;
  h.setNode(object);
  script::Ref first = GameRef::getScriptObject(*vm, h);
  script::Ref second = GameRef::getScriptObject(*vm, h);
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, second);
  for (script::Ref made : {first, second}) {
    EXPECT_EQ(className(made), "java.util.resource.GameRef");
    EXPECT_EQ(boxTarget(made), object);
  }
  // The refs made above are not stored in the object, which is why the second call had to make
  // another.
  EXPECT_EQ(object->part().scriptObject, 0u);
  EXPECT_EQ(GameRef::getScriptObject(*vm, res::ResRef()), 0u);
}

TEST_F(ScriptHandles, ScriptObjectWhoseBoxWasClearedIsNotGiven) {
  GameInstanceNode* object = gameObject(addType(nullptr), "t.Own");
  res::ResRef h;
  h.setNode(object);
  script::Ref own = object->part().scriptObject;
  EXPECT_EQ(GameRef::getScriptObject(*vm, h), own);
  vm->setNative(own, script::kNativeResRef, nullptr);  // as deleteNative leaves it
  // The object still names its script object, so no new GameRef is made in its place: the answer
  // is 0.
  EXPECT_EQ(GameRef::getScriptObject(*vm, h), 0u);
}

TEST_F(ScriptHandles, WrappingByNodeType) {
  GameInstanceNode* scripted = gameObject(addType(nullptr), "t.Own");
  struct Case {
    res::ResourceNode* node;
    const char* expected;
  };
  // The first row has a script object of its own and gets that one back; the others get a new
  // object whose class follows the node type. A mesh and a handle without a node both end at the
  // plain ResourceRef.
  const Case cases[] = {
      {scripted, "t.Own"},
      {gameObject(addType(new RecorderKind)), "java.util.resource.GameRef"},
      {addNode(res::INSTANCE_RENDER), "java.util.resource.RenderRef"},
      {addNode(res::RESOURCE_SOUND), "java.sound.SfxRef"},
      {addNode(res::RESTYPE_GAME), "java.util.resource.GameRef"},
      {addNode(res::RESTYPE_RENDER_OBJECT), "java.util.resource.RenderType"},
      {addNode(res::RESOURCE_MESH), "java.util.resource.ResourceRef"},
      {nullptr, "java.util.resource.ResourceRef"},
  };
  // Taken after the fixture's own handle was added, so that only handles left behind by the
  // wrapping can change it.
  int held = scripted->handleCount();
  for (const Case& c : cases) {
    // wrapForScript takes the handle over, so the test must not delete it.
    auto* heap = new res::ResRef;
    heap->setNode(c.node);
    script::Ref object = GameRef::wrapForScript(&call, heap);
    EXPECT_EQ(className(object), c.expected) << (c.node ? c.node->type() : 0);
    EXPECT_EQ(boxTarget(object), c.node);
  }
  // A null pointer gives no object at all, unlike the handle with a null node in the table.
  EXPECT_EQ(GameRef::wrapForScript(&call, nullptr), 0u);
  EXPECT_EQ(scripted->handleCount(), held) << "the handle given for the object's own was deleted";
}

TEST_F(ScriptHandles, PositionAndVelocity) {
  auto* kind = new RecorderKind;
  res::ResRef h;
  h.setNode(placedObject(kind));
  // The nines show whether a call wrote to `out`.
  Vec3 out{9, 9, 9};
  // The kind gives no answer yet, so the position is the centre of the bounds, (1, 2, 3), and the
  // result is 1.
  EXPECT_EQ(GameRef::getPos(h, out), 1u);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.z, 3.0f);
  out = {9, 9, 9};
  // Without an answer from the kind the velocity is null, but `out` is still set to zero.
  EXPECT_EQ(GameRef::getVelocity(h, out), nullptr);
  EXPECT_EQ(out.x, 0.0f);
  // From here the kind answers: getPos passes its 7 on, and getVelocity returns the address of
  // `out`.
  kind->infoAnswer = 7;
  EXPECT_EQ(GameRef::getPos(h, out), 7u);
  EXPECT_EQ(GameRef::getVelocity(h, out), &out);
  // Two position and two velocity questions were asked, including those left unanswered; position
  // is kind 2 and velocity kind 3.
  ASSERT_EQ(kind->infos.size(), 4u);
  EXPECT_EQ(kind->infos[0].kind, 2);
  EXPECT_EQ(kind->infos[1].kind, 3);
}

TEST_F(ScriptHandles, UnloadOfAGameObjectWaitsForTheFlush) {
  auto* kind = new RecorderKind;
  GameInstanceNode* object = gameObject(addType(kind));
  res::ResRef h;
  h.setNode(object);
  GameRef::unload(h, 0);
  EXPECT_TRUE(kind->events.empty());
  // The flush sends the unload's event 2 and unloads the node, which stays.
  GameWorld::instance().flushDeletions();
  ASSERT_EQ(kind->events.size(), 1u);
  EXPECT_EQ(kind->events[0].kind, 2u);
  EXPECT_EQ(h.target(), object);
  // A mesh is unloaded at once, with no flush in between.
  res::ResourceNode* mesh = addNode(res::RESOURCE_MESH);
  h.setNode(mesh);
  GameRef::unload(h, 1);
  EXPECT_FALSE(mesh->loaded());
  GameRef::unload(res::ResRef(), 1);
}

TEST_F(ScriptHandles, DestroyHidesRenderInstancesAndQueuesTheObject) {
  GameWorld& world = GameWorld::instance();
  res::ResourceNode* render = addNode(res::INSTANCE_RENDER);
  res::ResRef h;
  h.setNode(render);
  // The world is shared, so the test compares with the count before and does not expect a fixed
  // number.
  int32_t queued = world.deleteDynamicCount;
  EXPECT_EQ(GameRef::destroy(h), 1);
  // The instance is hidden straight away, while the node lives on until the flush empties the
  // handle.
  EXPECT_TRUE(render->flags() & res::RIF_INVISIBLE);
  EXPECT_EQ(world.deleteDynamicCount, queued + 1);
  world.flushDeletions();
  EXPECT_EQ(h.target(), nullptr);
  EXPECT_EQ(GameRef::destroy(h), 0);
}

TEST_F(ScriptHandles, EventMasksAnswerTheNewMask) {
  GameInstanceNode* object = gameObject(addType(nullptr), nullptr, 0);
  res::ResRef h;
  h.setNode(object);
  // Starting from a mask of 0, setting 0x90 gives 0x90, and clearing 0x10 leaves 0x80.
  EXPECT_EQ(GameRef::setEventMask(h, 0x90), 0x90u);
  EXPECT_EQ(GameRef::clearEventMask(h, 0x10), 0x80u);
  EXPECT_EQ(GameRef::setEventMask(res::ResRef(), 1), 0u);
  res::ResourceNode* texture = addNode(res::RESOURCE_TEXTURE);
  h.setNode(texture);
  EXPECT_EQ(GameRef::setEventMask(h, 1), 0u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "setEventMask on invalid type! (7/%08X)", texture->id());
  // Exactly one message: the empty handle was refused silently, the texture was not.
  EXPECT_EQ(messages(), texts{expected});
}

// Every operation on a node of another type, and on an empty handle, takes its
// neutral path.
TEST_F(ScriptHandles, WrongTypeTable) {
  for (uint32_t type = 1; type < res::kTypeCount; ++type) {
    // INSTANCE_GAME is left out because it is the type these operations are made for.
    if (!res::typeRegistrable(type) || type == res::INSTANCE_GAME) continue;
    res::ResRef h;
    h.setNode(addNode(type));
    SCOPED_TRACE(type);
    EXPECT_EQ(GameRef::getScriptObject(*vm, h), 0u);
    EXPECT_EQ(res::partOf<GameObjectPart>(h), nullptr);
    EXPECT_EQ(res::partOf<res::TexturePart>(h) != nullptr, type == res::RESOURCE_TEXTURE);
    // Emptied for each type, so that the count below covers just the two mask calls.
    capture.messages.clear();
    EXPECT_EQ(GameRef::setEventMask(h, 1), 0u);
    EXPECT_EQ(GameRef::clearEventMask(h, 1), 0u);
    EXPECT_EQ(capture.messages.size(), 2u);
    Vec3 out{9, 9, 9};
    // A position needs no game object, only bounds, so bounded types answer 1.
    EXPECT_EQ(GameRef::getPos(h, out), res::typeBounded(type) ? 1u : 0u);
    EXPECT_EQ(GameRef::getVelocity(h, out), nullptr);
    // A copy is a new node of the same type; what cannot be copied is shared.
    res::ResRef copy;
    if (copy.duplicate(h)) {
      ASSERT_NE(copy.target(), h.target());
      EXPECT_EQ(copy.target()->type(), type);
    } else {
      EXPECT_EQ(copy.target(), h.target());
    }
  }
  res::ResRef empty, out;
  Vec3 v{9, 9, 9};
  EXPECT_EQ(GameRef::getPos(empty, v), 0u);
  EXPECT_EQ(GameRef::getVelocity(empty, v), nullptr);
  // An empty handle leaves `out` alone, whereas an object whose kind gives no velocity has it
  // zeroed.
  EXPECT_EQ(v.x, 9.0f);
  EXPECT_EQ(GameRef::destroy(empty), 0);
  EXPECT_EQ(GameRef::clearEventMask(empty, 1), 0u);
  EXPECT_EQ(empty.getParent(out) + empty.getWTRoot(out) + empty.firstChild(out) + empty.nextSibling(out), 0u);
  EXPECT_EQ(res::partOf<GameTypePart>(empty), nullptr);
}

}  // namespace
}  // namespace game::test
