/*
 * Loads, builds and unloads a placed drawable of the world. load parses text lines into a render
 * type, animations, bones and shadow spheres; setters on the part change the instance later.
 * updateWorldTreeNode drives a build: bones are placed from their own matrices, physics bodies or
 * another instance's bones, then either an effect is stepped or the skeleton is posed, and posed
 * matrices go back into the bone records, from which bounds, getState and following instances
 * read. A build that answers 0 means that an effect has ended, and the instance's object is then
 * queued for destruction.
 */
#include "resources/render_instance_node.h"

#include <algorithm>
#include <cstdio>

#include "platform/scan.h"
#include "render/scene/scene.h"
#include "resources/mesh_node.h"
#include "resources/node_data_reader.h"
#include "resources/render_type_node.h"
#include "resources/resource_engine.h"

namespace res {

namespace {

// Bone translations are ten times world units: 50 on a bone is 5 in the world.
constexpr float kBoneToWorld = 0.1f;
constexpr float kDefaultBoundsRadius = 10;

RenderInstanceHost gDefaultHost;
RenderInstanceHost* gHost = &gDefaultHost;

Vec3 translationOf(const Mat44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

BoneRecord* nextBodyBone(const BoneRecord* bone) { return static_cast<BoneRecord*>(bone->next(kChain2)); }

// The physics instance node that a bone follows, locked, or null.
FollowedBody* followedBody(const ResRef& attached) {
  ResourceNode* node = attached.target();
  if (!node || node->type() != INSTANCE_PHYSICS || node->lock(LOCK_DEFAULT) < 0) return nullptr;
  return dynamic_cast<FollowedBody*>(node);
}

}  // namespace

int32_t instanceKindOf(uint32_t type) {
  switch (type) {
    case RESOURCE_SOUND: return kInstanceSound;
    case RESTYPE_RENDER_CAMERA: return kInstanceCamera;
    case RESTYPE_RENDER_LIGHT: return kInstanceLight;
    case RESTYPE_RENDER_OBJECT: return kInstanceRenderType;
    case RESTYPE_ZONE: return kInstanceZone;
    default: return kInstanceNone;
  }
}

RenderInstanceHost& RenderInstanceHost::current() { return *gHost; }

void RenderInstanceHost::install(RenderInstanceHost* host) { gHost = host ? host : &gDefaultHost; }

// ---- The type part ------------------------------------------------------------------

RenderInstancePart::RenderInstancePart(ResourceNode* owner)
    : TypePart(owner, kNodeType),
      animTime(RenderInstanceHost::current().simulationTime()),
      lastTouchFrame(currentFrame()),
      lastBuildFrame(currentFrame() - 1) {}

// release() also serves unload and leaves the idle effectors and the render type in place; only
// here do they go as well.
RenderInstancePart::~RenderInstancePart() {
  release();
  idleEffectors.release();
  renderType.release();
}

void RenderInstancePart::release() {
  activeEffectors.release();
  deleteBones();
  animations.release();
  text.clear();
  flags &= ~RNF_TEXT_OWNED;
  pose.reset();
  poseSum.reset();
  poseTrack.reset();
  effect.reset();
  callbackEffect.reset();
  shadowSpheres.clear();
  items.clear();
  flags &= ~RNF_EFFECT;
}

void RenderInstancePart::setAttachedNode(ResourceId id) {
  attachedId[0] = attachedId[1] = id;
  // Looking the node up once reads the pack that holds it.
  if (id) ResRef(id, 0);
}

void RenderInstancePart::setRenderType(const ResRef& ref, int refresh) {
  renderType.setNode(ref.target());
  if (ref.target()) RenderType::findCached(ref.target()->id(), refresh);
}

void RenderInstancePart::setText(const char* newText, int32_t param1, float param2) {
  text = newText ? newText : "";
  flags |= RNF_TEXT_OWNED | RNF_OWN_SETTINGS;
  textParam1 = param1;
  textParam2 = param2;
}

// Writes into the skeleton of the render type, so the change reaches each instance that uses that
// type.
int RenderInstancePart::setEndEffector(const char* name, const char* message, const Vec3& point, int length) {
  RenderTypePart* type = instanceKind == kInstanceRenderType ? partOf<RenderTypePart>(renderType, LOCK_DEFAULT) : nullptr;
  if (!type || !type->skeleton) return 0;
  return type->skeleton->setEndEffector(name, message, length, point);
}

EndEffector* RenderInstancePart::setEndEffectorTarget(int32_t boneIndex, const ResRef& ref, int32_t boneKey,
                                                      float weight) {
  if (!ref.target() || boneKey == 0) return nullptr;
  auto* effector = new EndEffector;
  effector->boneIndex = boneIndex;
  effector->target.setNode(ref.target());
  effector->boneKey = boneKey;
  effector->weight = weight;
  activeEffectors.pushBack(effector);
  return effector;
}

void RenderInstancePart::setEndEffectorWeight(EndEffector* effector, int active, float weight) {
  // The search compares addresses without reading through the pointer, so an effector of another
  // instance is ignored.
  if (!hasEndEffector(effector)) return;
  effector->weight = weight;
  effector->unlink();
  (active ? activeEffectors : idleEffectors).pushBack(effector);
}

int RenderInstancePart::hasEndEffector(const EndEffector* record) const {
  for (const IntrusiveList* list : {&activeEffectors, &idleEffectors}) {
    for (IntrusiveListNode* at = list->first(); at; at = list->next(at)) {
      if (at == record) return list == &activeEffectors ? 1 : 2;
    }
  }
  return 0;
}

Effect* RenderInstancePart::attachEffect(const ParticleSystemDef* source, EffectCallback callback, void* argument) {
  // The old effect is destroyed before the new one is made. The pointer returned belongs to the
  // part and dies when the effect ends, is replaced or is released.
  effect.reset();
  flags &= ~RNF_EFFECT;
  effect = Effect::create(source, callback, argument);
  effect->bind(owner);
  flags |= RNF_EFFECT;
  return effect.get();
}

CallbackEffect* RenderInstancePart::attachCallbackEffect(const SkidmarkDef* definition, EffectCallback callback,
                                                         void* user, void* argument) {
  callbackEffect.reset();
  flags &= ~RNF_EFFECT;
  callbackEffect = std::make_unique<CallbackEffect>(definition, callback, user, argument, owner);
  flags |= RNF_EFFECT;
  return callbackEffect.get();
}

void RenderInstancePart::getState(RenderInstanceState& r) const {
  const uint32_t asked = r.mask;
  // First by name, which need not be bone00; an instance without bones reports the origin and the
  // identity.
  const BoneRecord* first = firstBone();
  if (asked & kStateText) r.text = text.c_str();
  if (asked & kStateTextParam1) r.textParam1 = textParam1;
  if (asked & kStateColour) r.colour = colour;
  if (asked & kStateColour2) r.colour2 = colour;
  if (asked & kStatePlacement) {
    const Vec3 t = first ? translationOf(first->world) : Vec3{0, 0, 0};
    // The short form is flat and in world units: a translation of (50, 20, 7) gives (5, 2, 0). The
    // full form is unscaled.
    r.placement = (flags & RNF_FULL_PLACEMENT) ? t : Vec3{t.x * kBoneToWorld, t.y * kBoneToWorld, 0};
    // With a bone but without RNF_FULL_PLACEMENT the caller's axis is left as it was.
    if (!first) r.axis = {0, 1, 0};
    else if (flags & RNF_FULL_PLACEMENT) r.axis = {first->world.m[1][0], first->world.m[1][1], first->world.m[1][2]};
  }
  if (asked & kStateMatrix) r.matrix = first ? first->world : Mat44::identity();
  if (asked & kStateAttached) r.attachedId = attachedId[0];
  if (asked & kStateTextParam2) r.textParam2 = textParam2;
  if (asked & kStateWord10) r.word10 = rendererValues.word10;
  if (asked & kStateFade) {
    r.fade = rendererValues.fade;
    r.fadeBlock = rendererValues.fadeBlock.get();
  }
  if (asked & kStateEffect) {
    r.effect = effect.get();
    std::copy(std::begin(rendererValues.effectValues), std::end(rendererValues.effectValues), r.effectValues);
  }
  if (asked & kStateCallbackEffect) r.callbackEffect = callbackEffect.get();
  if (asked & kStateExtraEffect) r.extraEffect = extraEffect.get();
  if (asked & kStateTextureFrame) r.textureFrame = rendererValues.textureFrame;
  if (asked & kStateScale) std::copy(std::begin(scale), std::end(scale), r.scale);
  if (asked & kStateWord17) r.word17 = rendererValues.word17;
  constexpr uint32_t kKnown = kStateText | kStateTextParam1 | kStateColour | kStateColour2 | kStatePlacement |
                              kStateMatrix | kStateAttached | kStateTextParam2 | kStateWord10 | kStateFade |
                              kStateEffect | kStateCallbackEffect | kStateExtraEffect | kStateTextureFrame |
                              kStateScale | kStateWord17;
  // Bits with no value here are cleared: asking 0x50, bits 4 and 6, is answered with 0x10.
  r.mask = asked & kKnown;
}

// ---- The node -----------------------------------------------------------------------

RenderInstanceNode::RenderInstanceNode(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot)
    : BoundedNode(info, bounds, worldRoot), part_(this) {}

RenderInstanceNode::~RenderInstanceNode() { unload(1); }

int RenderInstanceNode::wantsUpdate(uint32_t) {
  if (flags() & RIF_IN_UPDATE_QUEUE) return 0;
  // RNF_EFFECT is shared by effects, animations and named following, each of which needs builds
  // without a bone change.
  return (part_.flags & (RNF_WANTS_UPDATE | RNF_EFFECT)) ? 1 : 0;
}

void RenderInstanceNode::requestDetail(float level) {
  const float value = std::clamp(detailScale * level + detailBias, 0.0f, 1.0f);
  const uint32_t now = currentFrame();
  // The first request of a frame replaces the old value, later ones can only raise it: with scale
  // 0.5 and bias 0.1, levels 1 and 0.2 give 0.6 and 0.2, and 0.6 stays.
  reqDetail = lastRequest != now ? value : std::max(reqDetail, value);
  lastRequest = now;
}

int RenderInstanceNode::unload(uint32_t arg) {
  part_.setAttachedNode(0);
  Scene::forgetResourceInAll(id());
  if (!loaded()) return 0;
  // A run-time instance is kept unless forced, and the answer 1 says that it is still loaded.
  if (!(arg & 1) && (flags() & RIF_UPDATEABLE)) {
    if (ResourceEngine* engine = ResourceEngine::current()) engine->touch(this);
    return 1;
  }
  part_.selfLink.release();
  part_.release();
  detail = 0;
  setLoaded(0);
  if (ResourceEngine* engine = ResourceEngine::current(); engine && engine->loadedRenderInstances > 0)
    --engine->loadedRenderInstances;
  return 0;
}

void RenderInstanceNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  parse(data, length);
  part_.selfLink.setNode(this);
  setLoaded(1);
  if (ResourceEngine* engine = ResourceEngine::current()) ++engine->loadedRenderInstances;
}

int RenderInstanceNode::update(std::vector<ResourceNode*>*) {
  if (!loaded()) return 1;
  if (RenderTypePart* type = partOf<RenderTypePart>(part_.renderType)) {
    detailBias = type->lodBias;
    detailScale = type->lodAmp;
    part_.flags &= ~RNF_UPDATE_PENDING;
  }
  return 1;
}

void RenderInstanceNode::parse(const uint8_t* data, uint32_t length) {
  ResourceEngine* engine = ResourceEngine::current();
  const ResourcePack* pack = engine ? engine->packOf(id()) : nullptr;
  // Ids in the data are local to the pack; without one nothing is read and RNF_PARSED stays clear.
  if (!pack) return;
  auto translated = [pack](int32_t local) { return pack->translateId(static_cast<uint32_t>(local)); };
  int boneLines = 0;
  NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) {
    int32_t local = 0;
    if (reader.keyIs("rendertype")) {
      if (reader.intValue(&local)) part_.renderType.set(translated(local));
    } else if (reader.keyIs("animation")) {
      if (reader.intValue(&local)) {
        ResRef track(translated(local), 0);
        part_.addAnimation(track);
      }
    } else if (reader.keyIs("bone")) {
      char name[kBoneNameSize];
      // Bones are named by line order, so the first bone line makes the root bone. The count rises
      // even when no record can be made, which keeps later names in step with their lines.
      std::snprintf(name, sizeof name, "bone%02d", boneLines++);
      float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      RLScan(reader.line(), "%*s %d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &local, &m[0], &m[1], &m[2],
             &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13], &m[14], &m[15]);
      BoneRecord* bone = part_.boneRecord(name);
      if (!bone) continue;
      bone->attached.set(translated(local));
      // Also puts the bone in the change list, without which placeBonesOnBodies would not visit it
      // and the attachment above would have no effect.
      part_.queueBoneMatrix(bone, m);
    } else if (reader.keyIs("shadowsphere")) {
      ShadowSphere s{0, 0, 0, 0};
      RLScan(reader.line(), "%*s %f %f %f %f", &s.x, &s.y, &s.z, &s.r);
      part_.shadowSpheres.append(s);
    }
  }
  if (const ResourceNode* type = part_.renderType.target(); type && instanceKindOf(type->type()) != kInstanceNone)
    part_.instanceKind = instanceKindOf(type->type());
  part_.flags |= RNF_PARSED;
}

// ---- The build ----------------------------------------------------------------------

void RenderInstanceNode::updateWorldTreeNode() {
  if (!loaded()) return;
  Scene::noteChangedInAll(id());
  part_.lastTouchFrame = currentFrame();
  if (build()) {
    placeBounds();
    return;
  }
  // With this flag gone, unload frees the data without being forced.
  clearFlags(RIF_UPDATEABLE);
  ResRef self;
  self.setNode(this);
  RenderInstanceHost::current().destroyObject(self);
}

void RenderInstanceNode::placeBounds() {
  // Skeleton joints become bones too and may sort before bone00, so an animated instance looks its
  // root up by name.
  const BoneRecord* bone = part_.animations.empty() ? part_.firstBone() : part_.findBone("bone00");
  if (bone) {
    Vec3 centre;
    const float radius = bounds.kind == BoundingVolume::Everything ? kDefaultBoundsRadius : bounds.centerRadius(centre);
    bounds.setCentreExtent(translationOf(bone->world) * kBoneToWorld, radius);
  }
  if (part_.callbackEffect) bounds = part_.callbackEffect->bounds;
}

int RenderInstanceNode::build() {
  RenderInstancePart& p = part_;
  p.lastBuildFrame = currentFrame();
  // Comes first: the palette overrides, the mesh unbinding and the bounds use the bone worlds
  // written here.
  placeBones();
  RenderTypePart* type = nullptr;
  const MeshResource* mesh = nullptr;
  if (p.renderType.target() && p.renderType.target()->type() == RESTYPE_RENDER_OBJECT) {
    p.instanceKind = kInstanceRenderType;
    type = partOf<RenderTypePart>(p.renderType);
  }
  if (type) {
    if (type->flags & RTF_INSTANCE_DRAWN) p.flags |= RNF_OWN_SETTINGS;
    const MeshPart* meshPart = partOf<MeshPart>(type->mesh);
    // A mesh that is not finished counts as none, so palette and unbinding wait for a later build.
    mesh = meshPart && meshPart->mesh() && meshPart->mesh()->finished() ? meshPart->mesh() : nullptr;
  }
  Skeleton* skeleton = type ? type->skeleton.get() : nullptr;
  if (mesh && skeleton) buildPalette(*skeleton, *mesh);
  else if (mesh) unbindMeshBones(*mesh);
  // An effect settles the build: no animation is run beside it.
  if (const int ended = stepEffects(); ended >= 0) return ended;
  // A palette of another skeleton (one whose mesh was not ready to build it) waits.
  if (!skeleton || !p.pose || !p.poseSum || !p.poseTrack || p.palette.empty() ||
      p.palette.size() != static_cast<size_t>(skeleton->boneCount()))
    return 1;
  animate(*skeleton);
  solveEndEffectors(*skeleton);
  // The render type may have brought another skeleton since ensurePose made the pose.
  if (p.pose->skeleton() != skeleton) p.pose->bind(*skeleton);
  p.pose->apply(*p.poseSum);
  for (size_t i = 0; i < p.palette.size() && i < p.pose->entries.size(); ++i) {
    BoneRecord* bone = p.palette[i].bone;
    if (!bone) continue;
    // Followers, end effectors and getState read the posed bones from here; skinReady tells
    // placeBonesOnBones to use skin instead of world.
    bone->world = p.pose->entries[i].world;
    bone->skin = p.pose->entries[i].skin;
    bone->skinReady = 1;
  }
  // Overrides hold for one build; animate sets them again for bones still dirty.
  p.pose->clearOverrides();
  return 1;
}

// RNF_FOLLOW_BONES counts for the instance as a whole: while it is set, bones attached to bodies
// are not moved by them.
void RenderInstanceNode::placeBones() {
  if (part_.flags & RNF_FOLLOW_BONES)
    placeBonesOnBones();
  else
    placeBonesOnBodies();
}

void RenderInstanceNode::placeBonesOnBones() {
  for (BoneRecord* bone = part_.firstBone(); bone; bone = nextBone(bone)) {
    if (!bone->followed.target()) {
      // A bone that is not dirty was made by buildPalette and keeps its posed world.
      if (bone->dirty) bone->world = bone->local;
      continue;
    }
    const RenderInstancePart* other = partOf<RenderInstancePart>(bone->followed);
    if (!other) continue;
    const BoneRecord* r = other->findBone("bone00");
    const BoneRecord* q = other->findBone(bone->followedBone);
    if (!r) {
      bone->world = Mat44::identity();
    } else if (q && q != r) {
      // With row vectors, local applies first, then the followed bone's matrix, then the world of
      // the other instance's root.
      const Mat44& m = q->skinReady ? q->skin : q->world;
      Mat44 placed;
      placed.mul(m, r->world);
      // Target and operand are the same matrix here, which mul has to allow.
      if (!(bone->boneFlags & BONE_LOCAL_IDENTITY)) placed.mul(bone->local, placed);
      bone->world = placed;
    } else {
      // Reached for the root itself and for a name the other instance does not have: both follow
      // the root, velocity included.
      bone->world.mul(bone->local, r->world);
      bone->velocity = r->velocity;
    }
    // Makes animate take this world as an override of the joint.
    bone->dirty = 1;
  }
}

void RenderInstanceNode::placeBonesOnBodies() {
  for (auto* bone = static_cast<BoneRecord*>(part_.bodyBones.first(kChain2)); bone; bone = nextBodyBone(bone)) {
    if (!bone->attached.target()) {
      if (bone->dirty) bone->world = bone->local;
      continue;
    }
    const FollowedBody* body = followedBody(bone->attached);
    // The bone keeps its last world while the body's node cannot be locked.
    if (!body) continue;
    if (bone->boneFlags & BONE_LOCAL_IDENTITY)
      bone->world = body->bodyMatrix();
    else
      bone->world.mul(bone->local, body->bodyMatrix());
    bone->velocity = body->bodyVelocity();
    if (body->bodyMissingOrDisabled())
      bone->boneFlags |= BONE_BODY_RESTING;
    else
      bone->boneFlags &= ~BONE_BODY_RESTING;
    bone->dirty = 1;
  }
}

void RenderInstanceNode::buildPalette(const Skeleton& skeleton, const MeshResource& mesh) {
  RenderInstancePart& p = part_;
  // Kept while bone count, mesh stamp and mesh bone count all match; removeBoneOverride empties
  // the palette to force a rebuild.
  if (p.palette.size() == static_cast<size_t>(skeleton.boneCount()) && p.paletteMeshId == mesh.stamp &&
      p.meshBoneKeys.size() == mesh.bones.size()) {
    return;
  }
  p.palette.clear();
  // One entry per joint in joint order, as animate and build use the index as the joint number.
  for (const Joint& joint : skeleton.joints) {
    PaletteEntry entry;
    entry.bone = p.findBone(joint.name.c_str());
    if (!entry.bone) {
      entry.bone = p.boneRecord(joint.name.c_str());
      entry.created = entry.bone != nullptr;
      // New records start dirty with an identity world; left so, animate would override the joint
      // with it. Bones made earlier by a caller keep their flag.
      if (entry.bone) entry.bone->dirty = 0;
    }
    entry.key = entry.bone ? entry.bone->key : -1;
    p.palette.push_back(entry);
  }
  p.meshBoneKeys.clear();
  for (const MeshBone& meshBone : mesh.bones) {
    const BoneRecord* bone = p.findBone(meshBone.name.c_str());
    p.meshBoneKeys.push_back(bone ? bone->key : -1);
  }
  p.paletteMeshId = mesh.stamp;
  p.flags &= ~RNF_BONES_CHANGED;
}

// A bind matrix without an inverse leaves the bone's world as it is for this build.
void RenderInstanceNode::unbindMeshBones(const MeshResource& mesh) {
  RenderInstancePart& p = part_;
  // Names are compared only after a bone change or for another bone count; other builds look bones
  // up by key.
  if (p.meshBoneKeys.size() != mesh.bones.size() || (p.flags & RNF_BONES_CHANGED)) {
    p.meshBoneKeys.clear();
    for (const MeshBone& meshBone : mesh.bones) {
      const BoneRecord* bone = p.findBone(meshBone.name.c_str());
      p.meshBoneKeys.push_back(bone ? bone->key : -1);
    }
    p.flags &= ~RNF_BONES_CHANGED;
  }
  for (size_t i = 0; i < mesh.bones.size(); ++i) {
    BoneRecord* bone = p.findBoneEntry(p.meshBoneKeys[i]);
    Mat44 inverse;
    // Removes the bind pose from the world: a bind translation of (0, 0, 5) under an unrotated
    // world at (10, 0, 0) gives (10, 0, -5).
    if (bone && inverse.invert(mesh.bones[i].bind)) bone->world.mul(inverse, bone->world);
  }
}

int RenderInstanceNode::stepEffects() {
  RenderInstancePart& p = part_;
  const float now = RenderInstanceHost::current().simulationTime();
  // The order decides: while an effect is held, the callback effect and the extra effect are not
  // stepped.
  if (p.effect) {
    p.effect->bind(this);
    if (Effect::step(p.effect.get(), now)) {
      p.effect.reset();
      p.flags &= ~RNF_EFFECT;
      // 0 makes updateWorldTreeNode queue the object's destruction.
      return 0;
    }
    // Asks the world tree for another build, so that the effect goes on.
    orFlags(RIF_UPDATEWTN);
    return 1;
  }
  if (p.callbackEffect) {
    if (CallbackEffect::step(p.callbackEffect.get(), now)) {
      p.callbackEffect.reset();
      p.flags &= ~RNF_EFFECT;
      return 0;
    }
    if (!p.callbackEffect->idle()) orFlags(RIF_UPDATEWTN);
    return 1;
  }
  if (p.extraEffect) {
    // No end is reported for this kind, so it does not lead to destruction.
    ExtraEffect::step(p.extraEffect.get(), now);
    return 1;
  }
  return -1;
}

// ---- The factory --------------------------------------------------------------------

ResourceNode* makeRenderInstanceNode(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* worldRoot) {
  return new RenderInstanceNode(info, bounds, worldRoot);
}

}  // namespace res
