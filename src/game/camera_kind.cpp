/*
 * Creates, destroys and networks the game's cameras. The type reads its defaults from the
 * configuration when the first instance needs them, and each instance then gets a physics body, a
 * camera node and a render instance whose bone follows the body. Events are passed to command and
 * time steps to simulate. For the network, netMakeCreateInfo writes the text that createInstance
 * can scan, and netPack copies the pose between the body and the fields set up by AddNet.
 */
#include "game/camera_kind.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "game/camera_math.h"
#include "game/camera_targets.h"
#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/ground_kind.h"
#include "game/object_creation.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "net/net_qe_data.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/typed_args.h"
#include "render/scene/gfx_engine.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "script/natives/config.h"

namespace {

constexpr float kBodyMass = 0.05f;
constexpr float kBodySize = 0.25f;
// The physics-node flags of a camera's body.
constexpr uint32_t kCameraNodeFlags = 0x44002;
// The fields are x, y, z, yaw, pitch and roll, in the order netPack uses.
constexpr int kNetFieldCount = 6;
constexpr int32_t kNetFloatField = 9;
constexpr int32_t kNetOwnerField = 5;

// The cast is unchecked: the instance must be one made by this type's createInstance.
CameraInstance& asCamera(GameTypeInstance* instance) { return *static_cast<CameraInstance*>(instance); }

void releaseBodyType(PhysicsTypeRef& ref) {
  // The pointer is copied first, because the reference is let go before the world is asked to
  // release the type. An empty reference does nothing.
  if (PhysicsType* type = ref.type) {
    ref.release();
    PhysicsWorld::ReleaseType(type);
  }
}

// The body with its sphere and mass in no world yet, gravity off and, unless the
// camera keeps it, without collision.
PhysicsNode* createCameraBody(CameraInstance& c, PhysicsType* type, const Vec3& position, const Vec3& ypr) {
  Mat34 rotation;
  rotation.fromYpr(ypr);
  PhysicsNode* body = PhysicsRef::create(c.body, c.object, type, position, rotation, "camera", 0, 0);
  if (!body) return nullptr;
  // In no world until the world tree places it; the make-up steps move it meanwhile.
  if (!ode_ext::alive(body->body)) body->buildShape({}, {});
  body->flags |= kCameraNodeFlags;
  // Reads the instance flags, so they must be set before the body is created.
  if (!(c.flags & kCameraKeepsCollision)) {
    body->flags |= kNodeOutOfCompound;
    body->disableCollision();
  }
  if (ode_ext::alive(body->body)) ode_ext::setGravityMode(body->body, false);
  return body;
}

// A render instance of the render type under the parent whose bone "bone00" follows
// the body.
void createFollower(res::ResRef& out, const res::ResRef& parent, const res::ResRef& renderType, const char* name,
                    const res::ResRef& body) {
  // A missing body gives bone id 0.
  const res::ResourceId boneIds[1] = {body.target() ? body.target()->id() : 0};
  out.setNode(res::createRenderInstance(parent, renderType, name, 1, boneIds));
}

// moveDistance x 100 toward zero, within the answer's range.
uint32_t hundredths(float distance) {
  // 2.5 gives 250, and -1.256 gives -125, returned as its unsigned bit pattern. The value is
  // clamped while still a double, since converting one outside the integer range is undefined; NaN
  // becomes 0.
  const double scaled = std::trunc(double(distance) * 100.0);
  if (std::isnan(scaled)) return 0;
  const int64_t wide = int64_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, scaled)));
  return uint32_t(int32_t(wide));
}

}  // namespace

PhysicsNode* CameraInstance::bodyNode() const { return physicsNodeOf(body); }

camera::~camera() {
  releaseBodyType(bodyType);
  meshType.release();
}

void camera::loadType() {
  aov = Config::getFloat("camera_AOV");
  // The optional field is a factor, not an angle: an AOV of 60 with 1.5 gives 90.
  if (Config::hasField("camera_FOV", "F")) aov *= Config::getFloat("camera_FOV");
  torque = Config::getFloat("camera_torque");
  force = Config::getFloat("camera_force");
  damping = Config::getFloat("camera_damping");
  // The sign is turned here: a configured 2 is kept as -2.
  perpDamping = -Config::getFloat("camera_perpdamping");
  sideDamping = 0;
  maxForce = Config::getFloat("camera_max_force");
  // Zero, negative and NaN limits all become 1.
  if (!(maxForce > 0)) maxForce = 1;
  nearPlane = Config::getFloat("camera_ext_clipplane");
  Config::getInt("camera_nocollision");

  PhysicsType* type = PhysicsWorld::instance().CreateType(kBodyMass, kShapeSphere, kBodySize, 0, 0, nullptr);
  bodyType.assign(type);
  // With the mass of 0.05 the two terms come to -0.0025 and -0.005.
  type->dampingTerms[0] = kBodyMass * -0.005f * 10;
  type->dampingTerms[1] = kBodyMass * -0.1f;
  if (ShapeRecord* shape = type->shape()) shape->friction = 0;
  // The body type is shared by all cameras of this type and has to outlast the last body;
  // releaseBodyType lets it go.
  type->flags &= ~kTypeReleaseWithLastNode;
  Config::getInt("camera_render");
  loaded = 1;
}

void camera::unloadType() {
  releaseBodyType(bodyType);
  // The next createInstance will load the type again.
  loaded = 0;
}

GameTypeInstance* camera::createInstance(const res::ResRef& object, const char* creationData) {
  if (!loaded) loadType();
  Vec3 position{0, 0, 0}, ypr{0, 0, 0};
  int32_t creation = 0;
  // The scan replaces just the values present in the text. Text from netMakeCreateInfo ends after
  // the creation number, so such a camera takes the type's planes and angle.
  float nodeValues[2] = {1, 0};
  float nearValue = nearPlane, farValue = farPlane, aovValue = aov, aspectValue = 0;
  RLScan(creationData ? creationData : "", "%f,%f,%f,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f", &position.x, &position.y,
         &position.z, &ypr.x, &ypr.y, &ypr.z, &creation, &nodeValues[0], &nodeValues[1], &nearValue, &farValue,
         &aovValue, &aspectValue);
  // One bad number resets the whole pose, position and angles together.
  if (!camera_math::finite(position) || !camera_math::finite(ypr)) {
    RLWarning("camera: a creation pose out of range is taken as 0: %.80s", creationData);
    position = ypr = {0, 0, 0};
  }

  auto* c = new CameraInstance;
  c->object.setNode(object.target());
  ++instanceCount;
  c->turnStrength = torque;
  c->springStrength = force;
  c->springDamping = damping;
  c->sideStrength = perpDamping;
  c->sideDamping = sideDamping;
  c->aspect = aspectValue;
  // Current and target angle start equal, so there is no zoom to run at first.
  c->currentAov = c->targetAov = aovValue;
  c->nearPlane = nearValue;
  c->farPlane = farValue;
  c->anchor = position;
  c->lastTime = PhysicsWorld::instance().simulationTime();

  // Two bits are kept as they came; the tests below turn others into instance flags. For example,
  // 0x14 gives autozoom and collision.
  c->creationFlags = uint32_t(creation) & (kCameraCreationFlag | kCameraViewFlag);
  if (creation & 0x4) c->flags |= kCameraAutozoom;
  if (creation & 0x8) c->flags |= kCameraPitchHold;
  if (creation & 0x10) c->flags |= kCameraKeepsCollision;
  if (creation & 0x20) c->flags |= kCameraKeepFarPlane;

  // Has to follow the flags, which decide on collision, and precede the followers, which take the
  // body's id for their bone.
  createCameraBody(*c, bodyType.type, position, ypr);
  c->cameraNode.setNode(res::createCameraNode(GameWorld::instance().cameraRoot(), aspectValue, aovValue, nearValue,
                                              farValue, 0, nodeValues[0], nodeValues[1], 0));
  res::ResRef worldRoot;
  // An object with no world tree root serves as the parent itself.
  if (!object.getWTRoot(worldRoot)) worldRoot.setNode(object.target());
  createFollower(c->renderInstance, worldRoot, c->cameraNode, "r_camera", c->body);
  if (meshType) createFollower(c->meshInstance, object, meshType, "cam_mesh", c->body);
  // Asks for the events that handleEvent passes on.
  if (GameObjectPart* part = gameObjectPart(object.target())) part->eventMask |= kCameraEvents;
  return c;
}

int32_t camera::destroyInstance(GameTypeInstance* instance, uint32_t) {
  CameraInstance& c = asCamera(instance);
  // The camera leaves the graphics engine first, while its id can still be read from the instance.
  // The nodes go next, and the instance holding their handles last.
  GfxEngine::instance().removeCamera(c.cameraId());
  GameRef::destroy(c.meshInstance);
  GameRef::destroy(c.renderInstance);
  GameRef::destroy(c.cameraNode);
  GameRef::destroy(c.body);
  delete &c;
  --instanceCount;
  return 1;
}

void camera::setState(const res::ResRef& object, const TypedArgs* state) {
  CameraInstance* c = instanceOf<CameraInstance>(object.target());
  PhysicsNode* body = c ? c->bodyNode() : nullptr;
  if (!body || !state) return;
  // Starts at zero, so values missing from the arguments put the body at the origin, unturned or
  // at rest.
  BodyState s;
  state->get("ffffffffffff", &s.position.x, &s.position.y, &s.position.z, &s.ypr.x, &s.ypr.y, &s.ypr.z, &s.linear.x,
             &s.linear.y, &s.linear.z, &s.angular.x, &s.angular.y, &s.angular.z);
  if (!setBodyState(*body, s)) {
    RLWarning("camera: a state out of range is ignored");
    return;
  }
  if (!PhysicsNode::isDisabled(body)) PhysicsNode::disableTree(body);
  // The base point moves along with the body, so it does not stay at the old place.
  c->moveBase = s.position;
}

void camera::setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef&) {
  asCamera(instance).renderInstance.setParent(newParent);
}

const res::ResRef* camera::collide(GameTypeInstance* instance) { return &asCamera(instance).body; }

void camera::drive(GameTypeInstance* instance, float dt) {
  CameraInstance& c = asCamera(instance);
  // A camera whose body is gone is not stepped.
  if (c.bodyNode()) simulate(c, dt);
}

int32_t camera::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  // The argument is read as text for command events alone; for other kinds command never looks at
  // the pointer.
  return command(asCamera(instance), kind, reinterpret_cast<const char*>(argument));
}

uint32_t camera::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  CameraInstance& c = asCamera(instance);
  switch (kind) {
    case kInfoCameraBody:
      return bindOut(c.body, out);
    case kInfoCameraPosition: {
      PhysicsNode* body = c.bodyNode();
      // Answers 1 even when nothing could be written, so a caller should preset its vector.
      if (out && body) *static_cast<Vec3*>(out) = body->localToWorld(nullptr);
      return 1;
    }
    // These kinds are answered with a plain 1 and write nothing.
    case 8:
    case 9:
    case 28:
    case 48:
      return 1;
    case kInfoCameraFlag:
      return c.creationFlags & kCameraCreationFlag;
    case kInfoCameraRender:
      return bindOut(c.renderInstance, out);
    case kInfoCameraDistance:
      if (out) *static_cast<float*>(out) = c.moveDistance;
      // The exact distance goes to the caller's float, and the answer itself carries it in whole
      // hundredths.
      return hundredths(c.moveDistance);
    default:
      return 0;
  }
}

void camera::netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) {
  Net_Node* node = part ? part->netLink.node : nullptr;
  auto* c = part ? dynamic_cast<CameraInstance*>(part->instance) : nullptr;
  PhysicsNode* body = c ? c->bodyNode() : nullptr;
  if (!node || !body) return;
  const Vec3 p = body->localToWorld(nullptr);
  Vec3 ypr;
  ypr.yprFromMat34(body->rotation);
  char text[256];
  // Same order as the scan in createInstance: six pose values, then the creation number. The view
  // bit is masked out and is not sent.
  RLFormatN(text, int(sizeof text), "%f,%f,%f,%f,%f,%f,%d", p.x, p.y, p.z, ypr.x, ypr.y, ypr.z,
            int(c->creationFlags & kCameraCreationFlag));
  const uint32_t id = object.target() ? object.target()->id() : 0;
  // Low byte first, whatever the machine: 0x01020304 goes out as 04 03 02 01.
  const uint8_t idBytes[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
  // The terminator is counted, so it travels with the text.
  const uint32_t length = uint32_t(std::strlen(text)) + 1;
  // The entry takes a copy of the pending peers before the node's mask is cleared, so the same
  // peers are not addressed again by the next call.
  auto entry = std::make_unique<Net_QEData>(4 + length, std::make_unique<Net_PeerMask>(Net_PeerMask{node->pending}));
  node->pending = 0;
  entry->append(idBytes, 4);
  entry->append(text, length);
  node->postMessage(std::move(entry));
}

void camera::AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) {
  Net_Node* root = NetGame::instance().getRoot();
  // An object that already has a link is left alone, so a second call adds no second node.
  if (!root || !part || part->netLink.node) return;
  const bool created = !node;
  if (created) {
    node = new Net_DynamicNode;
    root->addChild(node);
    // The root's reference keeps it; the link takes its own below.
    node->release();
  }
  // A node bound before keeps the fields it was given.
  if (auto* fields = dynamic_cast<Net_DynamicNode*>(node); fields && fields->fieldCount() == 0) {
    for (int i = 0; i < kNetFieldCount; ++i) fields->addField(kNetFloatField);
    // The owner field comes seventh, and just on a node made here; one passed in gets the six pose
    // fields.
    if (created) fields->addField(kNetOwnerField);
    fields->allocFields(1);
  }
  part->netLink.attach(node);
  node->retain();
  node->object.setNode(object.target());
}

void camera::DelNet(const res::ResRef&, GameObjectPart* part) { unbindNetNode(part); }

void camera::netPack(const res::ResRef&, GameObjectPart* part) {
  auto* node = part ? dynamic_cast<Net_DynamicNode*>(part->netLink.node) : nullptr;
  auto* c = dynamic_cast<CameraInstance*>(part ? part->instance : nullptr);
  PhysicsNode* body = c ? c->bodyNode() : nullptr;
  if (!node || !body) return;
  float values[kNetFieldCount];
  Vec3 p = body->localToWorld(nullptr), ypr;
  ypr.yprFromMat34(body->rotation);
  // The owner decides the direction: nonzero means the fields drive the body, zero means the body
  // fills the fields.
  const bool remote = node->owner != 0;
  for (int i = 0; i < kNetFieldCount; ++i) {
    void* field = node->fieldPtr(i);
    // All six fields are checked before anything is written, so a missing one leaves both sides
    // untouched and the last loop needs no test.
    if (!field) return;
    if (remote) std::memcpy(&values[i], field, sizeof(float));
  }
  if (remote) {
    // Position and angles are checked separately: if one is not finite it is dropped, and the
    // other still applies.
    placeBody(*body, {values[0], values[1], values[2]});
    turnBody(*body, {values[3], values[4], values[5]});
    return;
  }
  const float own[kNetFieldCount] = {p.x, p.y, p.z, ypr.x, ypr.y, ypr.z};
  for (int i = 0; i < kNetFieldCount; ++i) std::memcpy(node->fieldPtr(i), &own[i], sizeof(float));
}

GameType* CreateCameraType(const char*, res::ResourceNode* owner) {
  auto* type = new camera;
  type->owner.setNode(owner);
  // Set here because loadType fills in the near plane but no far plane.
  type->farPlane = GfxEngine::instance().viewDistance;
  return type;
}

