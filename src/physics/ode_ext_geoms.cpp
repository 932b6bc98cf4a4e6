// Geoms, spaces, held geoms, the geom record, the class map and the two user classes.
#include <algorithm>

#include "physics/ode_ext_local.h"
#include "platform/messages.h"

namespace ode_ext {

using namespace detail;

namespace {

// ODE's class number to the engine's; the layer's flags (held, attachable) and the
// user classes registered at start-up are applied on top.
constexpr int kEngineClassOfOde[dFirstUserClass] = {
    kSphereClass,      // dSphereClass
    kBoxClass,         // dBoxClass
    kCappedCylinderClass,
    kCylinderClass,
    kPlaneClass,
    kRayClass,
    kOtherClass,       // ODE's convex class, not used by the engine
    kTransformClass,   // dGeomTransformClass
    kTriMeshClass,
    kHeightfieldClass,
    kPlainSpaceClass,  // simple
    kGridSpaceClass,   // hash
    kSweepSpaceClass,
    kQuadTreeSpaceClass,
};
// The table above is indexed by ODE's class number. An ODE build that numbers these classes
// differently would silently give geoms the wrong class, so it fails to compile instead.
static_assert(dSphereClass == 0 && dBoxClass == 1 && dCapsuleClass == 2 && dCylinderClass == 3 &&
              dPlaneClass == 4 && dRayClass == 5 && dConvexClass == 6 &&
              dGeomTransformClass == 7 && dTriMeshClass == 8 && dHeightfieldClass == 9 &&
              dSimpleSpaceClass == 10 && dHashSpaceClass == 11 && dFirstUserClass == 14);

// Asked once, when the geom is made: the filters ask for classes many times a contact.
int classOfOde(const GeomRec& r) {
  int c = dGeomGetClass(r.id);
  // Ordinary classes go through the table. Everything from dFirstUserClass up was registered at
  // run time, so its number can only be compared with the stored ones.
  if (c < dFirstUserClass) return r.attachable ? kAttachableSpaceClass : kEngineClassOfOde[c];
  if (c == layer().bridgeClass) return kConvexBridgeClass;
  if (c == layer().gathererClass) return kGathererClass;
  return kFirstUserClass + (c - dFirstUserClass);
}

int ownClass(const GeomRec& r) { return r.engineClass; }

// ODE gives spaces and planes no position or rotation, so its pose functions must not be called on
// them.
bool placeable(const GeomRec& r) { return !r.space && dGeomGetClass(r.id) != dPlaneClass; }

// ODE calls this for the bounding box of both user classes. Each world half extent is the sum of
// the local ones weighted by the absolute values of a rotation row: half (1, 2, 3) turned 90
// degrees about z gives 2 along x and 1 along y. The box is centred on the geom's position, so
// half has to cover an off-centre hull from there.
void userAabb(dGeomID g, dReal aabb[6]) {
  auto* d = static_cast<UserClassData*>(dGeomGetClassData(g));
  const dReal* p = dGeomGetPosition(g);
  const dReal* r = dGeomGetRotation(g);
  for (int i = 0; i < 3; ++i) {
    // ODE stores the rotation as three rows of four values, hence i * 4; the fourth is padding.
    dReal e = std::fabs(r[i * 4]) * d->half[0] + std::fabs(r[i * 4 + 1]) * d->half[1] +
              std::fabs(r[i * 4 + 2]) * d->half[2];
    aabb[2 * i] = p[i] - e;
    aabb[2 * i + 1] = p[i] + e;
  }
}

// Hands the partner to the gatherer's callback and reports no contacts, so a gatherer finds what
// overlaps it without pushing anything. A geom whose handle is already dead is passed over.
int gathererCollide(dGeomID self, dGeomID partner, int, dContactGeom*, int) {
  GeomRec* r = layer().geoms.at(slotOf(self));
  GeomRef other = geomOf(partner);
  if (r && r->gather && other) r->gather(r->gatherUser, geomOf(self), other);
  return 0;
}

// ODE asks with the other geom's class number. It is ignored, because one function serves every
// partner.
dColliderFn* bridgeCollider(int) { return collideConvex; }
dColliderFn* gathererCollider(int) { return gathererCollide; }

// ODE calls this whenever it frees a user geom, also when the geom goes with its space, so the
// hull needs no separate release on those paths. Gatherers come here too, with a null hull.
void userDestroy(dGeomID g) { freeConvexHull(static_cast<UserClassData*>(dGeomGetClassData(g))->hull); }

int registerClass(dGetColliderFnFn* collider) {
  // The braces zero the struct, so the optional box test that is not set below stays null.
  dGeomClass c{};
  c.bytes = sizeof(UserClassData);
  c.collider = collider;
  c.aabb = userAabb;
  c.dtor = userDestroy;
  return dCreateGeomClass(&c);
}

// Every handle to the geom answers absent from now on, and the bridge lets it go.
void killGeom(uint32_t slot) {
  forgetConvexPairs(slot);
  // Killing does not free the slot number. It can be used again only after release(), which
  // callers do once the ODE geom is gone.
  layer().geoms.kill(slot);
}

dSpaceID spaceId(SpaceRef s) {
  GeomRec* r = geom(asGeom(s));
  // In ODE a space is itself a geom, which allows the cast. The flag guards it, since casting an
  // ordinary geom would be wrong. Null stands for a dead handle as well as for one that is not a
  // space.
  return r && r->space ? reinterpret_cast<dSpaceID>(r->id) : nullptr;
}

void addToSpace(dSpaceID s, dGeomID g) {
  // No space was asked for: the geom stays on its own.
  if (!s) return;
  if (spaceLocked(s)) {
    GeomRef gh = geomOf(g);
    GeomRef sh = geomOf(reinterpret_cast<dGeomID>(s));
    // The handles are captured, not the ODE pointers, because either object may be destroyed
    // before the collision ends. spaceAdd looks both up again and drops the request if one is
    // gone.
    defer([gh, sh] { spaceAdd(asSpace(sh), gh); });
    return;
  }
  dSpaceAdd(s, g);
}

GeomRef registerGeom(dGeomID g, SpaceRef space, bool isSpace = false) {
  GeomRef h = layer().geoms.add<GeomRef>();
  GeomRec* r = geom(h);
  r->id = g;
  r->space = isSpace;
  // The id and the space flag have to be set before this, since the class is worked out from the
  // record.
  r->engineClass = static_cast<int8_t>(classOfOde(*r));
  // The slot stored here is how ODE's pointers are turned back into handles. It must be in place
  // before addToSpace, which may do just that.
  dGeomSetData(g, reinterpret_cast<void*>(uintptr_t(h.slot)));
  addToSpace(spaceId(space), g);
  return h;
}

// A geom made in a space that is being collided enters it once the collision returns.
template <typename F>
GeomRef makeGeom(SpaceRef space, F create) {
  // An empty space handle is allowed and gives a geom outside any space; a dead one is refused.
  // The check comes before create(), so a refusal leaves no ODE geom behind.
  if (!layer().started || (space && !spaceId(space))) return {};
  return registerGeom(create(), space);
}

// Pose and space changes while a space that they reach is collided wait for its end.
template <typename F>
void changeGeom(GeomRef h, F f) {
  GeomRec* r = geom(h);
  if (!r) return;
  if (changeLocked(r->id)) {
    defer([h, f] {
      // The geom may have been destroyed while the change waited, so it is looked up again. As f
      // can run after the caller has returned, it must capture by value.
      if (GeomRec* again = geom(h)) f(*again);
    });
  } else {
    f(*r);
  }
}

void placeOde(dGeomID g, const Pose& p) {
  dGeomSetPosition(g, p.position[0], p.position[1], p.position[2]);
  dGeomSetQuaternion(g, p.rotation.data());
}

Pose odePose(dGeomID g) {
  Pose p;
  p.position = vec(dGeomGetPosition(g));
  dGeomGetQuaternion(g, p.rotation.data());
  return p;
}

void moveToSpace(dGeomID g, dSpaceID target) {
  // ODE accepts a geom only when it is in no other space, so it leaves the old one first. A null
  // target just takes it out.
  dSpaceID now = dGeomGetSpace(g);
  if (now == target) return;
  if (now) dSpaceRemove(now, g);
  if (target) dSpaceAdd(target, g);
}

void collectSpace(dSpaceID s, std::vector<uint32_t>& out) {
  for (int i = 0; i < dSpaceGetNumGeoms(s); ++i) {
    dGeomID g = dSpaceGetGeom(s, i);
    out.push_back(slotOf(g));
    // A nested space is listed itself and then searched. The starting space is not listed; the
    // caller adds it.
    if (dGeomIsSpace(g)) collectSpace(reinterpret_cast<dSpaceID>(g), out);
  }
}

}  // namespace

namespace detail {

void registerUserClasses() {
  Layer& l = layer();
  if (l.bridgeClass >= 0) return;  // ODE keeps classes for the life of the process
  l.bridgeClass = registerClass(bridgeCollider);
  l.gathererClass = registerClass(gathererCollider);
}

// For a live slot that no running collision can reach; the record is used unchecked. The ODE geom
// goes first, while its id can still be read, and the slot is released last so that no new geom
// takes the number too early.
void forgetGeom(uint32_t slot) {
  Layer& l = layer();
  dGeomDestroy(l.geoms.at(slot)->id);
  killGeom(slot);
  l.geoms.release(slot);
}

}  // namespace detail

GeomRef asGeom(SpaceRef s) { return {s.slot, s.generation}; }

// Both handle kinds hold the same slot and generation. Every space is a geom, so asGeom needs no
// test, but a geom that is not a space must give an empty handle here.
SpaceRef asSpace(GeomRef g) {
  GeomRec* r = geom(g);
  return r && r->space ? SpaceRef{g.slot, g.generation} : SpaceRef{};
}

// ---- Spaces -----------------------------------------------------------------------

namespace {

SpaceRef registerSpace(dSpaceID s, SpaceRef parent) {
  // With cleanup on, ODE frees the contained geoms together with the space. destroySpace relies on
  // it.
  dSpaceSetCleanup(s, 1);
  GeomRef h = registerGeom(reinterpret_cast<dGeomID>(s), parent, true);
  return asSpace(h);
}

bool spaceArgOk(SpaceRef parent) { return layer().started && (!parent || spaceId(parent)); }

}  // namespace

SpaceRef createPlainSpace(SpaceRef parent) {
  if (!spaceArgOk(parent)) return {};
  return registerSpace(dSimpleSpaceCreate(nullptr), parent);
}

SpaceRef createGridSpace(SpaceRef parent, double cellSize, double extent) {
  if (!spaceArgOk(parent)) return {};
  dSpaceID s = dHashSpaceCreate(nullptr);
  // ODE's hash space takes its cell sizes as powers of two. The smallest is rounded down and the
  // largest up: a cell of 3 gives level 1 (size 2), an extent of 100 gives level 7 (size 128). The
  // lower limit keeps zero and negative sizes out of the logarithm.
  int minLevel = static_cast<int>(std::floor(std::log2(std::max(cellSize, 1e-6))));
  // An extent smaller than the cell would put the maximum below the minimum, so it is raised to
  // it.
  int maxLevel = std::max(minLevel, static_cast<int>(std::ceil(std::log2(std::max(extent, 1e-6)))));
  dHashSpaceSetLevels(s, minLevel, maxLevel);
  return registerSpace(s, parent);
}

// A grid with ODE's default levels: a ground's top node holds every object of the
// ground, and a plain space would test each of them against every other.
SpaceRef createAttachableSpace(SpaceRef parent, BodyRef b) {
  if (!spaceArgOk(parent)) return {};
  SpaceRef s = registerSpace(dHashSpaceCreate(nullptr), parent);
  GeomRec* r = geom(asGeom(s));
  r->attachable = true;
  // registerSpace worked out the class before the flag above was set and stored that of a plain
  // grid, so it is overwritten here.
  r->engineClass = kAttachableSpaceClass;
  attachSpace(s, b);
  return s;
}

void attachSpace(SpaceRef s, BodyRef b) {
  GeomRec* r = geom(asGeom(s));
  if (!r || !r->attachable) return;
  // ODE cannot give a space a body, so the link lives in the record. The generation lets geomBody
  // notice that the body has died, and an empty handle detaches.
  r->attachedBody = b.slot;
  r->attachedGeneration = b.generation;
}

// Works in two stages. All handles, those of nested spaces and their geoms included, die at once.
// The ODE objects and the slot numbers are freed straight away or, if the space is being collided,
// when that ends.
void destroySpace(SpaceRef s) {
  GeomRec* r = geom(asGeom(s));
  if (!r || !r->space) return;
  std::vector<uint32_t> slots{s.slot};
  collectSpace(reinterpret_cast<dSpaceID>(r->id), slots);
  for (uint32_t slot : slots) killGeom(slot);
  dGeomID id = r->id;
  // Holds copies, because it may run after this function has returned. The slots are released only
  // after ODE has freed the geoms that carry their numbers.
  auto finish = [id, slots] {
    dSpaceDestroy(reinterpret_cast<dSpaceID>(id));  // frees every geom in it
    for (uint32_t slot : slots) layer().geoms.release(slot);
  };
  if (spaceLocked(reinterpret_cast<dSpaceID>(id))) {
    // ODE skips disabled geoms, so the dead space is not entered again while it waits.
    dGeomDisable(id);
    defer(finish);
  } else {
    finish();
  }
}

bool alive(SpaceRef s) { return spaceId(s) != nullptr; }

int spaceGeomCount(SpaceRef s) {
  dSpaceID id = spaceId(s);
  return id ? dSpaceGetNumGeoms(id) : 0;
}

GeomRef spaceGeom(SpaceRef s, int index) {
  dSpaceID id = spaceId(s);
  if (!id || index < 0 || index >= dSpaceGetNumGeoms(id)) return {};
  return geomOf(dSpaceGetGeom(id, index));
}

void spaceAdd(SpaceRef s, GeomRef g) {
  dSpaceID sid = spaceId(s);
  GeomRec* r = geom(g);
  // ODE wants a geom to be in no space when it is added, and a space cannot contain itself.
  // Deferred additions come through here again, so the tests hold for the moment the geom really
  // goes in.
  if (!sid || !r || dGeomGetSpace(r->id) || r->id == reinterpret_cast<dGeomID>(sid)) return;
  addToSpace(sid, r->id);
}

void spaceRemove(SpaceRef s, GeomRef g) {
  dSpaceID sid = spaceId(s);
  changeGeom(g, [sid](GeomRec& r) {
    // Membership is tested when the change runs, since the geom may have moved to another space in
    // the meantime.
    if (sid && dGeomGetSpace(r.id) == sid) dSpaceRemove(sid, r.id);
  });
}

// ---- Geoms ------------------------------------------------------------------------

MeshRef createMesh(std::span<const double> vertices, std::span<const int> indices,
                   std::span<const int> surfaces) {
  size_t vertexCount = vertices.size() / 3;
  size_t triangles = indices.size() / 3;
  // Both arrays must consist of whole triples, with at least one triangle, and surfaces are given
  // for all triangles or for none. Twelve vertex values make four vertices, so indices 0 to 3 pass
  // and 4 is refused; ODE would otherwise read past the array.
  bool ok = layer().started && vertices.size() % 3 == 0 && indices.size() % 3 == 0 &&
            triangles > 0 && (surfaces.empty() || surfaces.size() == triangles) &&
            std::all_of(indices.begin(), indices.end(),
                        [&](int i) { return i >= 0 && size_t(i) < vertexCount; });
  if (!ok) {
    RLWarning("Physics: triangle mesh refused (%zu vertex values, %zu indices)", vertices.size(),
              indices.size());
    return {};
  }
  auto m = std::make_shared<MeshData>();
  m->vertices.assign(vertices.begin(), vertices.end());
  m->indices.assign(indices.begin(), indices.end());
  // Triangles without a given surface get 0. The array always has one entry per triangle, which
  // triangleCount and the index checks depend on.
  m->surfaces.assign(triangles, 0);
  std::copy(surfaces.begin(), surfaces.end(), m->surfaces.begin());
  m->data = dGeomTriMeshDataCreate();
  // ODE keeps pointers into these arrays and does not copy them. They are filled before this call
  // and must not be resized while the mesh data lives.
  dGeomTriMeshDataBuildDouble(m->data, m->vertices.data(), 3 * sizeof(double), int(vertexCount),
                              m->indices.data(), int(indices.size()), 3 * sizeof(dTriIndex));
  MeshRef h = layer().meshes.add<MeshRef>();
  layer().meshes.get(h)->mesh = std::move(m);
  return h;
}

void destroyMesh(MeshRef h) {
  if (!layer().meshes.get(h)) return;
  // Only the record's share of the mesh is given up. Geoms made from it hold their own, so they
  // keep working.
  layer().meshes.kill(h.slot);
  layer().meshes.release(h.slot);
}

GeomRef createSphere(SpaceRef s, double radius) {
  // Like the other shapes, it is made outside any space and added by registerGeom. Given the space
  // directly, ODE would insert it at once, even in the middle of a collision.
  return makeGeom(s, [&] { return dCreateSphere(nullptr, radius); });
}
GeomRef createBox(SpaceRef s, double lx, double ly, double lz) {
  return makeGeom(s, [&] { return dCreateBox(nullptr, lx, ly, lz); });
}
GeomRef createCappedCylinder(SpaceRef s, double radius, double length) {
  return makeGeom(s, [&] { return dCreateCapsule(nullptr, radius, length); });
}
GeomRef createCylinder(SpaceRef s, double radius, double length) {
  return makeGeom(s, [&] { return dCreateCylinder(nullptr, radius, length); });
}
GeomRef createPlane(SpaceRef s, double a, double b, double c, double d) {
  return makeGeom(s, [&] { return dCreatePlane(nullptr, a, b, c, d); });
}
GeomRef createRay(SpaceRef s, double length) {
  return makeGeom(s, [&] { return dCreateRay(nullptr, length); });
}

GeomRef createTriMesh(SpaceRef s, MeshRef mesh) {
  MeshRec* m = layer().meshes.get(mesh);
  if (!m) return {};
  GeomRef h = makeGeom(s, [&] { return dCreateTriMesh(nullptr, m->mesh->data, nullptr, nullptr, nullptr); });
  // The geom takes a share of the mesh, because ODE's geom points into its data.
  if (GeomRec* r = geom(h)) r->mesh = m->mesh;
  return h;
}

namespace {

GeomRef createUser(SpaceRef s, int odeClass, const Vector& half) {
  return makeGeom(s, [&] {
    dGeomID g = dCreateGeom(odeClass);
    UserClassData& d = userData(g);
    for (int i = 0; i < 3; ++i) d.half[i] = half[i];
    // Later code hands this pointer to freeConvexHull, both on new points and on destruction, so
    // it must not be left undefined.
    d.hull = nullptr;
    return g;
  });
}

}  // namespace

GeomRef createConvexBridge(SpaceRef s, std::span<const Vector> points) {
  // The half extents are zero until the points arrive. If creation was refused the handle is empty
  // and setConvexPoints does nothing.
  GeomRef h = createUser(s, layer().bridgeClass, {});
  setConvexPoints(h, points);
  return h;
}

void setConvexPoints(GeomRef h, std::span<const Vector> points) {
  // The span may point at storage that is gone by the time a deferred change runs, so the points
  // are copied.
  changeGeom(h, [h, copy = std::vector<Vector>(points.begin(), points.end())](GeomRec& r) {
    if (dGeomGetClass(r.id) != layer().bridgeClass) return;
    forgetConvexPairs(h.slot);  // their manifolds hold points of the old hull
    UserClassData& d = userData(r.id);
    freeConvexHull(d.hull);
    // This also fills in the half extents that userAabb reads, so ODE is told of the move only
    // afterwards.
    d.hull = makeConvexHull(copy, d.half);
    dGeomMoved(r.id);  // the culling box changed
  });
}

GeomRef createGatherer(SpaceRef s, int kind, const Vector& half, GatherFn op, void* user) {
  GeomRef h = createUser(s, layer().gathererClass, half);
  if (GeomRec* r = geom(h)) {
    // This mark also stops setPayload from turning the record to another use. The user pointer is
    // stored as it is and must stay valid for as long as the geom can collide.
    r->payload = Payload::Gatherer;
    r->gatherKind = kind;
    r->gather = op;
    r->gatherUser = user;
  }
  return h;
}

int gathererKind(GeomRef h) {
  GeomRec* r = geom(h);
  // 0 is also the answer for dead handles and other geoms, so a gatherer of kind 0 cannot be told
  // from them.
  return r && r->payload == Payload::Gatherer ? r->gatherKind : 0;
}

void destroyGeom(GeomRef h) {
  GeomRec* r = geom(h);
  if (!r) return;
  // A space has contents whose handles must die with it.
  if (r->space) {
    destroySpace(asSpace(h));
    return;
  }
  if (!changeLocked(r->id)) {
    forgetGeom(h.slot);
    return;
  }
  // Dead at once, so no callback of the collision under way sees it.
  dGeomID id = r->id;
  dGeomDisable(id);
  killGeom(h.slot);
  // The slot is released only after the ODE geom is gone, so the number is never carried by two
  // ODE geoms at once.
  defer([id, slot = h.slot] {
    dGeomDestroy(id);
    layer().geoms.release(slot);
  });
}

bool alive(GeomRef h) { return geom(h) != nullptr; }

// The geom's own class even while it is held, where geomClass answers kTransformClass instead.
// Both give -1 for a dead handle.
int lookedThroughClass(GeomRef h) {
  GeomRec* r = geom(h);
  return r ? ownClass(*r) : -1;
}

int geomClass(GeomRef h) {
  GeomRec* r = geom(h);
  if (!r) return -1;
  return r->held ? kTransformClass : ownClass(*r);
}

double sphereRadius(GeomRef h) {
  GeomRec* r = geom(h);
  return r && dGeomGetClass(r->id) == dSphereClass ? dGeomSphereGetRadius(r->id) : 0;
}

void setSphereRadius(GeomRef h, double radius) {
  GeomRec* r = geom(h);
  if (r && dGeomGetClass(r->id) == dSphereClass) dGeomSphereSetRadius(r->id, radius);
}

void setCappedCylinderParams(GeomRef h, double radius, double length) {
  changeGeom(h, [radius, length](GeomRec& r) {
    if (dGeomGetClass(r.id) == dCapsuleClass) dGeomCapsuleSetParams(r.id, radius, length);
  });
}

std::array<double, 2> cappedCylinderParams(GeomRef h) {
  GeomRec* r = geom(h);
  dReal radius = 0, length = 0;
  if (r && dGeomGetClass(r->id) == dCapsuleClass) dGeomCapsuleGetParams(r->id, &radius, &length);
  return {radius, length};
}

void setRay(GeomRef h, const Vector& s, const Vector& d) {
  changeGeom(h, [s, d](GeomRec& r) {
    if (dGeomGetClass(r.id) == dRayClass) dGeomRaySet(r.id, s[0], s[1], s[2], d[0], d[1], d[2]);
  });
}

void setGeomBody(GeomRef h, BodyRef b) {
  GeomRec* r = geom(h);
  if (!r) return;
  if (r->space) {
    RLWarning("Physics: a space cannot be given a body");
    return;
  }
  changeGeom(h, [b](GeomRec& g) {
    // The body is looked up when the change runs, as it may have been destroyed by then. A dead or
    // empty handle detaches the geom.
    BodyRec* rb = body(b);
    // A direct body assignment ends any holding, so refreshHeld will no longer put the geom back
    // on its old holder.
    g.held = false;
    setOdeBody(g.id, rb ? rb->id : nullptr);
  });
}

BodyRef geomBody(GeomRef h) {
  GeomRec* r = geom(h);
  if (!r) return {};
  if (r->space) {
    BodyRef b{r->attachedBody, r->attachedGeneration};
    // A space keeps its link after the body dies, so the stored handle is tested on every call.
    return alive(b) ? b : BodyRef{};
  }
  return bodyOf(dGeomGetBody(r->id));
}

SpaceRef geomSpace(GeomRef h) {
  GeomRec* r = geom(h);
  if (!r) return {};
  return asSpace(geomOf(reinterpret_cast<dGeomID>(dGeomGetSpace(r->id))));
}

void setGeomPose(GeomRef h, const Pose& p) {
  GeomRec* r = geom(h);
  if (!r || !placeable(*r)) return;
  // A held geom's pose follows from its holder and its local pose. One set here would be lost at
  // the next applyHolding.
  if (r->held) {
    RLWarning("Physics: a held geom is placed through its local pose");
    return;
  }
  changeGeom(h, [p](GeomRec& g) { placeOde(g.id, p); });
}

Pose geomPose(GeomRef h) {
  GeomRec* r = geom(h);
  return r && placeable(*r) ? odePose(r->id) : Pose{};
}

Rotation geomRotation(GeomRef h) {
  GeomRec* r = geom(h);
  // The unit quaternion, w first: absent geoms, spaces and planes answer with no rotation.
  Rotation out = toRotation({1, 0, 0, 0});
  if (r && placeable(*r)) std::copy_n(dGeomGetRotation(r->id), 12, out.begin());
  return out;
}

std::array<double, 6> geomAabb(GeomRef h) {
  std::array<double, 6> box{};
  if (GeomRec* r = geom(h)) dGeomGetAABB(r->id, box.data());
  return box;
}

void enableGeom(GeomRef h, bool on) {
  if (GeomRec* r = geom(h)) {
    if (on) {
      dGeomEnable(r->id);
    } else {
      dGeomDisable(r->id);
    }
  }
}

bool geomEnabled(GeomRef h) {
  GeomRec* r = geom(h);
  return r && dGeomIsEnabled(r->id);
}

void setCategoryBits(GeomRef h, unsigned long bits) {
  if (GeomRec* r = geom(h)) dGeomSetCategoryBits(r->id, bits);
}
void setCollideBits(GeomRef h, unsigned long bits) {
  if (GeomRec* r = geom(h)) dGeomSetCollideBits(r->id, bits);
}
unsigned long categoryBits(GeomRef h) {
  GeomRec* r = geom(h);
  return r ? dGeomGetCategoryBits(r->id) : 0;
}
unsigned long collideBits(GeomRef h) {
  GeomRec* r = geom(h);
  return r ? dGeomGetCollideBits(r->id) : 0;
}

// ---- Held geoms -------------------------------------------------------------------

namespace {

// There are two ways to hold. On a body, the local pose becomes ODE's offset and the geom then
// follows the body by itself. In a geom without a body, the world pose is computed once from where
// the holder is now, so refreshHeld has to be called after the holder moves.
void applyHolding(GeomRec& g) {
  BodyRec* b = body(g.holderBody);
  if (b) {
    if (dGeomGetBody(g.id) != b->id) setOdeBody(g.id, b->id);
    // ODE accepts an offset only for a geom that has a body, so this comes after the attachment.
    dGeomSetOffsetPosition(g.id, g.local.position[0], g.local.position[1], g.local.position[2]);
    dGeomSetOffsetQuaternion(g.id, g.local.rotation.data());
    return;
  }
  if (dGeomGetBody(g.id)) setOdeBody(g.id, nullptr);
  // If the holder geom is gone as well, the geom stays where it is.
  if (GeomRec* holder = geom(g.holderGeom)) placeOde(g.id, compose(odePose(holder->id), g.local));
}

bool holdable(GeomRef h, const char* what) {
  GeomRec* r = geom(h);
  if (r && placeable(*r)) return true;
  RLWarning("Physics: %s cannot be held", what);
  return false;
}

void hold(GeomRef h, BodyRef onBody, GeomRef inGeom, const Pose& local, SpaceRef space) {
  dSpaceID target = spaceId(space);
  changeGeom(h, [=](GeomRec& g) {
    g.held = true;
    g.holderBody = onBody;
    g.holderGeom = inGeom;
    g.local = local;
    // Without a space the target is null, which takes the geom out of the one it was in.
    moveToSpace(g.id, target);
    applyHolding(g);
  });
}

}  // namespace

bool holdOnBody(GeomRef h, BodyRef b, const Pose& local, SpaceRef space) {
  if (!holdable(h, "this geom") || !alive(b)) return false;
  hold(h, b, {}, local, space);
  // True means the request was accepted; during a collision the change itself still waits.
  return true;
}

bool holdInGeom(GeomRef h, GeomRef holder, const Pose& local, SpaceRef space) {
  GeomRec* hr = geom(holder);
  if (!holdable(h, "this geom") || !hr || holder == h || !placeable(*hr)) return false;
  if (hr->held) {
    // Nesting flattens onto the outermost holder.
    if (hr->holderGeom == h) return false;
    // The two local poses are combined: a holder at (0, 1, 0) and a geom at (0, 0.5, 0) in it,
    // both unrotated, give (0, 1.5, 0) on the outer holder. Later changes to the inner holder's
    // local pose do not reach this geom.
    hold(h, hr->holderBody, hr->holderGeom, compose(hr->local, local), space);
    return true;
  }
  BodyRef b = bodyOf(dGeomGetBody(hr->id));
  // Exactly one of the two handles is set. A holder with a body passes the body on, so the geom
  // moves with it without being refreshed.
  hold(h, b, b ? GeomRef{} : holder, local, space);
  return true;
}

void releaseHeld(GeomRef h) {
  changeGeom(h, [](GeomRec& g) {
    if (!g.held) return;
    // Read while the holding is still in force, so that the geom can be put back at the same place
    // once its body is taken away.
    Pose world = odePose(g.id);
    g.held = false;
    g.holderBody = {};
    g.holderGeom = {};
    g.local = {};
    setOdeBody(g.id, nullptr);
    placeOde(g.id, world);
  });
}

bool isHeld(GeomRef h) {
  GeomRec* r = geom(h);
  return r && r->held;
}

Pose localPose(GeomRef h) {
  GeomRec* r = geom(h);
  return r && r->held ? r->local : Pose{};
}

void setLocalPose(GeomRef h, const Pose& local) {
  changeGeom(h, [local](GeomRec& g) {
    if (!g.held) return;
    g.local = local;
    // Applied at once, so the caller need not follow with refreshHeld.
    applyHolding(g);
  });
}

void refreshHeld(GeomRef h) {
  changeGeom(h, [](GeomRec& g) {
    if (g.held) applyHolding(g);
  });
}

// ---- The geom record --------------------------------------------------------------

namespace {

void setPayload(GeomRef h, Payload kind, uint32_t word) {
  GeomRec* r = geom(h);
  // A gatherer's mark must stay, or gathererKind would no longer know it.
  if (!r || r->payload == Payload::Gatherer) return;
  // The kinds share one word, so the last one set wins: after setGeomNode and then setGeomWord,
  // geomNode answers false.
  r->payload = kind;
  r->word = word;
}

bool payload(GeomRef h, Payload kind, uint32_t* word) {
  GeomRec* r = geom(h);
  // On false the caller's word is left untouched.
  if (!r || r->payload != kind) return false;
  *word = r->word;
  return true;
}

}  // namespace

void setGeomNode(GeomRef h, uint32_t node) { setPayload(h, Payload::Node, node); }
bool geomNode(GeomRef h, uint32_t* node) { return payload(h, Payload::Node, node); }
void setGeomWord(GeomRef h, uint32_t word) { setPayload(h, Payload::Word, word); }
bool geomWord(GeomRef h, uint32_t* word) { return payload(h, Payload::Word, word); }

void setMeshOwner(GeomRef h, uint32_t resourceId) {
  GeomRec* r = geom(h);
  if (r && r->mesh) setPayload(h, Payload::MeshOwner, resourceId);
}
bool meshOwner(GeomRef h, uint32_t* resourceId) { return payload(h, Payload::MeshOwner, resourceId); }

// ---- Triangle meshes --------------------------------------------------------------

namespace {

GeomRec* meshGeom(GeomRef h, int triangle) {
  GeomRec* r = geom(h);
  // surfaces has one entry per triangle, so its size is the limit for the index.
  if (!r || !r->mesh || triangle < 0 || size_t(triangle) >= r->mesh->surfaces.size()) return nullptr;
  return r;
}

}  // namespace

int triangleCount(GeomRef h) {
  GeomRec* r = geom(h);
  return r && r->mesh ? int(r->mesh->surfaces.size()) : 0;
}

namespace detail {

MeshTriangles::MeshTriangles(const GeomRec& r)
    : mesh_(*r.mesh), p_(dGeomGetPosition(r.id)), R_(dGeomGetRotation(r.id)) {
  static constexpr dReal kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  // The comparison is exact on purpose: the shortcut is taken only where the full transform would
  // change nothing. The zeros in every fourth place match the padding in ODE's rows.
  identity_ = p_[0] == 0 && p_[1] == 0 && p_[2] == 0 && std::equal(R_, R_ + 12, kIdentity);
}

// ODE's own transform (R v + p, in its order of operations), without the calls through
// its interface; a mesh at the origin (the usual static ground) skips it.
std::array<Vector, 3> MeshTriangles::operator()(int triangle) const {
  std::array<Vector, 3> out;
  for (int k = 0; k < 3; ++k) {
    // Two steps: triangle 2, corner 1 is entry 3 * 2 + 1 = 7 of the indices, and if that holds 5,
    // the vertex is at values 15 to 17.
    const double* v = &mesh_.vertices[3 * size_t(mesh_.indices[3 * size_t(triangle) + k])];
    for (int i = 0; i < 3; ++i) {
      out[k][i] = identity_ ? v[i] : R_[4 * i] * v[0] + R_[4 * i + 1] * v[1] + R_[4 * i + 2] * v[2] + p_[i];
    }
  }
  return out;
}

}  // namespace detail

std::array<Vector, 3> triangleVertices(GeomRef h, int triangle) {
  GeomRec* r = meshGeom(h, triangle);
  // A dead handle, a geom without a mesh or an index out of range gives three zero vertices, which
  // cannot be told from a real triangle shrunk to the origin.
  return r ? MeshTriangles(*r)(triangle) : std::array<Vector, 3>{};
}

Vector triangleVertex(GeomRef h, int triangle, int k) {
  // Checked here because the triangle test does not cover the corner, which would index past the
  // array.
  if (k < 0 || k > 2) return {0, 0, 0};
  return triangleVertices(h, triangle)[k];
}

int triangleSurface(GeomRef h, int triangle) {
  GeomRec* r = meshGeom(h, triangle);
  return r ? r->mesh->surfaces[triangle] : 0;
}

}  // namespace ode_ext
