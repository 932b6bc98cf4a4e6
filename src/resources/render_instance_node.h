#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "render/scene/effect.h"
#include "render/scene/link_list.h"
#include "render/scene/render_type.h"
#include "render/scene/skeleton.h"
#include "resources/object_link.h"
#include "resources/resource_node.h"

// Render instances (type 3): one placed drawable of the world with its own bones,
// animations, end effectors, effects, text and colour. The world tree asks an instance
// to build (RIF_UPDATEWTN); the build places its bones, advances its animations, solves
// its end effectors, fills its skinning palette and refreshes its bounds. The renderer
// reads the result through getState and the bone records.
class MeshResource;

namespace res {

// Instance flags (`RenderInstancePart::flags`).
constexpr uint32_t RNF_TEXT_OWNED = 0x1;
constexpr uint32_t RNF_FULL_PLACEMENT = 0x2;  // getState bit 4 gives the translation and an axis
constexpr uint32_t RNF_UPDATE_PENDING = 0x800;
constexpr uint32_t RNF_BONES_CHANGED = 0x1800;
constexpr uint32_t RNF_WANTS_UPDATE = 0x1000;
constexpr uint32_t RNF_PARSED = 0x2000;
constexpr uint32_t RNF_EFFECT = 0x4000;
constexpr uint32_t RNF_OWN_SETTINGS = 0x8000;
constexpr uint32_t RNF_FOLLOW_BONES = 0x20000;  // bones follow other instances' bones
constexpr uint32_t RNF_FOLLOWS_NAMED = RNF_FOLLOW_BONES | RNF_EFFECT;  // rebuilt every frame

enum InstanceKind : int32_t {
  kInstanceNone = 0, kInstanceCamera = 1, kInstanceLight = 2, kInstanceRenderType = 3, kInstanceZone = 5,
  kInstanceSound = 6
};

// The kind of an instance of a node of that type; kInstanceNone for the other types.
int32_t instanceKindOf(uint32_t type);

// Bone flags.
constexpr uint32_t BONE_LOCAL_IDENTITY = 0x2;  // `local` counts as the identity
constexpr uint32_t BONE_BODY_RESTING = 0x4;    // the followed body is missing or disabled

// The bone that places the whole instance.
constexpr const char* kRootBoneName = "bone00";
constexpr int kBoneNameSize = 32;          // at most 31 characters are kept
constexpr int kFollowedBoneNameSize = 33;  // at most 32, cut at a UTF-8 character
// Keys run between these two, exclusive; the first bone takes their middle.
constexpr uint32_t kBoneKeyLow = 1;
constexpr uint32_t kBoneKeyHigh = 0x7FFFFFFF;

// What a bone reads of the physics instance node it follows; physics instances answer
// it, so that the resource engine needs nothing of the physics world.
class FollowedBody {
public:
  // The body's matrix in renderer units (row vectors).
  virtual const Mat44& bodyMatrix() const = 0;
  virtual Vec3 bodyVelocity() const = 0;
  virtual bool bodyMissingOrDisabled() const = 0;
  // The node of ref follows the body; null when it cannot.
  virtual ObjectLink* addLink(const ResRef& ref) = 0;
  // The link that addLink made for that node is deleted, when there is one.
  virtual void removeLink(const ResourceNode* node) = 0;

protected:
  ~FollowedBody() = default;
};

// What render instances ask of the game and physics worlds. The game world installs
// its own; until then the simulation time is 0 and nothing is destroyed.
class RenderInstanceHost {
public:
  virtual ~RenderInstanceHost() = default;
  virtual float simulationTime() { return 0; }
  // Queues the instance's game object for destruction.
  virtual void destroyObject(const ResRef&) {}

  static RenderInstanceHost& current();
  // null installs the default.
  static void install(RenderInstanceHost* host);
};

// One named bone of an instance: in the instance's `bones` (chain 1, by name) and, once
// changed through the queue operations of the part, in its change list `bodyBones`
// (chain 2), which the build places.
class BoneRecord : public LinkListEntry {
public:
  BoneRecord(const char* name, int32_t key);

  char name[kBoneNameSize] = {};
  int32_t key;
  int32_t index = -1;
  uint32_t boneFlags = BONE_LOCAL_IDENTITY;
  ResRef attached;  // the physics instance node followed
  ResRef followed;  // the render instance whose bone is followed
  char followedBone[kFollowedBoneNameSize] = {};
  Mat44 local = Mat44::identity();
  Vec3 velocity{0, 0, 0};
  Mat44 world = Mat44::identity();
  int32_t skinReady = 0;
  Mat44 skin = Mat44::identity();
  int32_t dirty = 1;
};

// The bone after this one in the instance's `bones`.
inline BoneRecord* nextBone(const BoneRecord* bone) { return static_cast<BoneRecord*>(bone->next(kChain1)); }

// Animation commands, queued by the script natives and run at the next build.
enum AnimationOp : int32_t { kAnimPlay = 0, kAnimLoop = 1, kAnimStop = 2, kAnimPause = 3, kAnimSeek = 4, kAnimSpeed = 5 };
enum AnimationState : int32_t { kAnimStopped = 0, kAnimPlayingOnce = 1, kAnimPaused = 2, kAnimLooping = 3 };

struct AnimationCommand {
  int32_t op;
  uint32_t arg;  // an integer or the bits of a float, by op
};

// One animation of an instance; pooled in blocks of 1024 records.
class AnimationRecord : public IntrusiveListNode {
public:
  explicit AnimationRecord(float now) : startTime(now) {}
  static void* operator new(size_t size);
  static void operator delete(void* record);
  static BlockPool& pool();

  void queue(int32_t op, int32_t arg) { commands.push_back({op, static_cast<uint32_t>(arg)}); }
  void queueFloat(int32_t op, float arg);
  // Runs the queued commands in order against a track of that duration.
  void runCommands(float duration);
  // Advances playing and looping records by dt seconds.
  void advance(float duration, float dt);

  ResRef track;  // a type-19 node whose type part holds a KeyTrack
  float time = 0;
  float speed = 0;
  float speedCopy = 0;
  float startTime;
  int32_t state = kAnimStopped;
  uint32_t loops = 1;  // loops left while looping; 0 = endless
  std::vector<AnimationCommand> commands;
  ResRef refs[3];  // set by the animation natives
};

class EndEffector : public IntrusiveListNode {
public:
  int32_t boneIndex = 0;
  ResRef target;  // the node whose bone is the goal
  int32_t boneKey = 0;
  float weight = 0;
};

struct PaletteEntry {
  BoneRecord* bone = nullptr;
  int32_t key = 0;
  bool created = false;  // the build made the bone record
};

struct ShadowSphere {
  float x, y, z, r;
};

// A table that grows in blocks of 1024 entries and keeps its blocks while it lives.
template <typename T>
class BlockTable {
public:
  static constexpr size_t kBlockEntries = 1024;
  void append(const T& value) {
    if (count_ == blocks_.size() * kBlockEntries) blocks_.push_back(std::make_unique<T[]>(kBlockEntries));
    blocks_[count_ / kBlockEntries][count_ % kBlockEntries] = value;
    ++count_;
  }
  const T& operator[](size_t i) const { return blocks_[i / kBlockEntries][i % kBlockEntries]; }
  size_t size() const { return count_; }
  void clear() { count_ = 0; }

private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t count_ = 0;
};

// The renderer's words of an instance (getState bits 10, 11, 12, 15, 17). The second
// value of bit 11 is an owned block of its own, freed with the instance.
struct RendererValues {
  uint32_t word10 = 0;
  uint32_t fade = 0;
  std::unique_ptr<std::byte[]> fadeBlock;
  float effectValues[5] = {0, 0, 1, 0, 0};  // bit 12, with the effect
  uint32_t textureFrame = 0;                // bit 15
  uint32_t word17 = 0;
};

// getState mask bits.
enum StateBit : uint32_t {
  kStateText = 1u << 0, kStateTextParam1 = 1u << 1, kStateColour = 1u << 2, kStateColour2 = 1u << 3,
  kStatePlacement = 1u << 4, kStateMatrix = 1u << 5, kStateAttached = 1u << 7, kStateTextParam2 = 1u << 8,
  kStateWord10 = 1u << 10, kStateFade = 1u << 11, kStateEffect = 1u << 12, kStateCallbackEffect = 1u << 13,
  kStateExtraEffect = 1u << 14, kStateTextureFrame = 1u << 15, kStateScale = 1u << 16, kStateWord17 = 1u << 17
};

// The record getState fills: `mask` asks, and answers what was copied.
struct RenderInstanceState {
  uint32_t mask = 0;
  const char* text = nullptr;
  int32_t textParam1 = 0;
  uint32_t colour = 0, colour2 = 0;
  Vec3 placement{0, 0, 0};
  Vec3 axis{0, 1, 0};
  Mat44 matrix = Mat44::identity();
  ResourceId attachedId = 0;
  float textParam2 = 0;
  uint32_t word10 = 0;
  uint32_t fade = 0;
  const std::byte* fadeBlock = nullptr;
  Effect* effect = nullptr;
  float effectValues[5] = {};
  CallbackEffect* callbackEffect = nullptr;
  ExtraEffect* extraEffect = nullptr;
  uint32_t textureFrame = 0;
  float scale[2] = {};
  uint32_t word17 = 0;
};

class RenderInstancePart : public TypePart {
public:
  static constexpr uint32_t kNodeType = INSTANCE_RENDER;
  explicit RenderInstancePart(ResourceNode* owner);
  ~RenderInstancePart() override;
  // Deletes the active end effectors, the bones, the animations, the text, the pose
  // data, the effects, the palette and the shadow spheres.
  void release() override;

  // The key of the bone of that name, made when missing; -1 (with a warning) when no
  // key is free between its neighbours.
  int32_t boneIndex(const char* name);
  // The bone record of that name, made when missing; null when no key is free.
  BoneRecord* boneRecord(const char* name);
  // boneRecord (kRootBoneName), kept while the record lives: placing the instance
  // compares no names.
  BoneRecord* rootBone() { return rootBone_ ? rootBone_ : (rootBone_ = boneRecord(kRootBoneName)); }
  // ASCII case ignored; null when absent.
  BoneRecord* findBone(const char* name) const;
  BoneRecord* findBoneEntry(int32_t key) const;
  BoneRecord* firstBone() const { return static_cast<BoneRecord*>(bones.first(kChain1)); }
  void removeBoneOverride(int32_t key);
  // The three bone changes: each moves the bone to the end of the change list, so that
  // the next build applies it. Attach points `attached` at other's target (empties it
  // for null). AttachNamed points `followed` at other's target; with a name it keeps
  // the name and sets RNF_FOLLOWS_NAMED, without one it clears the name and
  // RNF_FOLLOW_BONES. Matrix copies the 16 floats (rows) into `local` (they may be `local`), sets `dirty`,
  // sets BONE_LOCAL_IDENTITY exactly when m00, m11 and m22 are 1 and the translation
  // row is 0, marks the bones changed and stamps `matrixFrame`.
  void queueBoneAttach(BoneRecord* bone, const ResRef* other);
  void queueBoneAttachNamed(BoneRecord* bone, const ResRef* other, const char* boneName);
  void queueBoneMatrix(BoneRecord* bone, const float matrix[16]);

  void setAttachedNode(ResourceId id);
  // Points renderType at ref's node and tells the renderer's cached render type.
  void setRenderType(const ResRef& ref, int refresh);
  void setText(const char* text, int32_t param1, float param2);

  AnimationRecord* addAnimation(const ResRef& ref);
  void setAnimationParam(AnimationRecord* record, float value) { record->time = value; }
  // time / the track's duration; 0 without a lockable track or for a track of no length.
  float animationProgress(const AnimationRecord* record) const;
  // For a render-type instance whose type has a skeleton: makes the pose data once.
  int ensurePose();

  int setEndEffector(const char* name, const char* message, const Vec3& point, int length);
  EndEffector* setEndEffectorTarget(int32_t boneIndex, const ResRef& ref, int32_t boneKey, float weight);
  void setEndEffectorWeight(EndEffector* effector, int active, float weight);
  // 1 in the active list, 2 in the idle list, 0 not this instance's.
  int hasEndEffector(const EndEffector* record) const;
  void clearEndEffectors() { activeEffectors.release(); }

  Effect* attachEffect(const ParticleSystemDef* source, EffectCallback callback, void* argument);
  CallbackEffect* attachCallbackEffect(const SkidmarkDef* definition, EffectCallback callback, void* user,
                                       void* argument);
  void getState(RenderInstanceState& record) const;

  std::unique_ptr<SkeletonPose> pose;
  std::unique_ptr<PoseBuffer> poseSum;
  std::unique_ptr<PoseBuffer> poseTrack;
  std::unique_ptr<Effect> effect;
  std::unique_ptr<CallbackEffect> callbackEffect;
  std::unique_ptr<ExtraEffect> extraEffect;
  IntrusiveList activeEffectors;  // of EndEffector
  IntrusiveList idleEffectors;
  IntrusiveList animations;  // of AnimationRecord
  ResRef renderType;
  int32_t instanceKind = kInstanceNone;
  LinkList rendererLinks;
  uint32_t flags = 0;
  std::string text;
  int32_t textParam1 = 0;
  float textParam2 = 0;
  float scale[2] = {1, 1};
  uint32_t colour = 0xFFFFFFFF;
  ResRef selfLink;
  ResourceId attachedId[2] = {0, 0};
  float animTime;
  std::vector<PaletteEntry> palette;
  uint32_t paletteMeshId = 0;
  std::vector<int32_t> meshBoneKeys;
  BlockTable<ShadowSphere> shadowSpheres;
  LinkList bones;      // chain 1, by name
  LinkList bodyBones;  // chain 2
  RendererValues rendererValues;
  uint32_t lastTouchFrame;  // the placement frame
  uint32_t lastBuildFrame;
  uint32_t matrixFrame = 0;  // of the last bone matrix change
  // The scene renderer's own data of the instance.
  std::unique_ptr<RenderInstanceExtension> extension;
  // The ground plane under a placed object or a part (normal, distance x 10), its
  // weight and the value a part gives with it, the variant of its mesh, and the items of
  // a scattered instance (ten words each).
  Vec3 planeNormal{0, 1, 0};
  float planeDistance = 0;
  float planeWeight = 0;
  float planeValue = 0;
  int32_t variation = 0;
  std::vector<uint32_t> items;

private:
  void deleteBones();

  BoneRecord* rootBone_ = nullptr;  // cleared where bone records are deleted
};

// Type 3.
class RenderInstanceNode : public BoundedNode {
public:
  RenderInstanceNode(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot);
  ~RenderInstanceNode() override;

  int wantsUpdate(uint32_t arg) override;
  // detailScale x level + detailBias, clamped to 0..1.
  void requestDetail(float level) override;
  // Bit 0 of arg forces; a run-time instance (RIF_UPDATEABLE) is otherwise only touched.
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  // Takes the render type's detail settings.
  int update(std::vector<ResourceNode*>* followUps) override;
  // Builds the instance and places its bounds at its reference bone.
  void updateWorldTreeNode() override;
  TypePart* typePart() override { return &part_; }
  RenderInstancePart& part() { return part_; }

  // The build: 1, or 0 when an effect has ended.
  int build();

private:
  void parse(const uint8_t* data, uint32_t length);
  void placeBones();
  void placeBonesOnBones();
  void placeBonesOnBodies();
  void buildPalette(const Skeleton& skeleton, const MeshResource& mesh);
  void unbindMeshBones(const MeshResource& mesh);
  // -1 without an effect, else the build's answer.
  int stepEffects();
  void animate(const Skeleton& skeleton);
  void solveEndEffectors(Skeleton& skeleton);
  void placeBounds();

  RenderInstancePart part_;
};

// The engine's factory of type 3.
ResourceNode* makeRenderInstanceNode(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot);

}  // namespace res
