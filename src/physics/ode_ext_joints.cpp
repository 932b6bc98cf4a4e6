// Ball, hinge and fixed joints, their full state and their moves between worlds.
#include "physics/ode_ext_local.h"
#include "platform/messages.h"

namespace ode_ext {

using namespace detail;

// setParam and getParam hand a JointParam to ODE as a plain int, so the enum must keep ODE's own
// numbering. Renumbering it would set a different parameter without any error.
static_assert(int(JointParam::LoStop) == dParamLoStop && int(JointParam::Cfm) == dParamCFM &&
              int(JointParam::StopCfm) == dParamStopCFM && int(JointParam::Erp) == dParamERP);

namespace {

// copyParams walks this list for a hinge. A parameter missing here falls back to ODE's default
// when the hinge is re-created.
constexpr JointParam kAllParams[] = {
    JointParam::LoStop,   JointParam::HiStop,        JointParam::Vel,
    JointParam::LoVel,    JointParam::HiVel,         JointParam::FMax,
    JointParam::FudgeFactor, JointParam::Bounce,     JointParam::Cfm,
    JointParam::StopErp,  JointParam::StopCfm,       JointParam::SuspensionErp,
    JointParam::SuspensionCfm, JointParam::Erp};

// The null group gives each joint its own allocation, so dJointDestroy can free it alone. Contact
// joints are not made here: they get null.
dJointID createOde(JointKind kind, dWorldID w) {
  switch (kind) {
    case JointKind::Ball: return dJointCreateBall(w, nullptr);
    case JointKind::Hinge: return dJointCreateHinge(w, nullptr);
    case JointKind::Fixed: return dJointCreateFixed(w, nullptr);
    default: return nullptr;
  }
}

// A null world handle is accepted and puts the joint in limbo (slot 0); a stale one yields a null
// joint handle.
JointRef createJoint(WorldRef w, JointKind kind) {
  if (!layer().started || (w && !alive(w))) return {};
  JointRef h = layer().joints.add<JointRef>();
  JointRec* r = joint(h);
  r->kind = kind;
  r->world = w.slot;
  r->id = createOde(kind, odeWorld(w.slot));
  dJointSetData(r->id, reinterpret_cast<void*>(uintptr_t(h.slot)));
  return h;
}

// Contact joints fall through to the default here and in getParam, so their id, which may be null,
// never reaches ODE.
void setParam(JointKind kind, dJointID j, JointParam p, double v) {
  switch (kind) {
    case JointKind::Ball: dJointSetBallParam(j, int(p), v); break;
    case JointKind::Hinge: dJointSetHingeParam(j, int(p), v); break;
    case JointKind::Fixed: dJointSetFixedParam(j, int(p), v); break;
    default: break;
  }
}

double getParam(JointKind kind, dJointID j, JointParam p) {
  switch (kind) {
    case JointKind::Ball: return dJointGetBallParam(j, int(p));
    case JointKind::Hinge: return dJointGetHingeParam(j, int(p));
    case JointKind::Fixed: return dJointGetFixedParam(j, int(p));
    default: return 0;
  }
}

// The parameters a kind keeps: the hinge its motor and stops, ball and fixed joints
// their own error reduction and softness.
void copyParams(JointKind kind, dJointID from, dJointID to) {
  if (kind == JointKind::Hinge) {
    for (JointParam p : kAllParams) setParam(kind, to, p, getParam(kind, from, p));
  } else {
    for (JointParam p : {JointParam::Erp, JointParam::Cfm}) setParam(kind, to, p, getParam(kind, from, p));
  }
}

// The quaternion keeps ODE's component order, w first, so placeOdeBody can pass it back unchanged.
// A null body gives a default Pose.
Pose bodyPose(dBodyID b) {
  Pose p;
  if (!b) return p;
  p.position = vec(dBodyGetPosition(b));
  const dReal* q = dBodyGetQuaternion(b);
  p.rotation = {q[0], q[1], q[2], q[3]};
  return p;
}

void placeOdeBody(dBodyID b, const Pose& p) {
  dBodySetPosition(b, p.position[0], p.position[1], p.position[2]);
  dBodySetQuaternion(b, p.rotation.data());
}

// ODE fixes a joint at the present poses and answers no relative pose, so the poses
// of the first fix are put back for the moment of the fix.
void refix(JointRec& r, dJointID j, dBodyID b0, dBodyID b1) {
  // Needs r.fixedPose set, with its two poses in the same order as b0 and b1. Say the bodies were
  // fixed 2 apart and have drifted to 2.1: fixing them as they stand would make 2.1 the new rest
  // offset. At the old poses ODE stores 2, and the 0.1 stays an error for the solver to correct.
  dBodyID bodies[2] = {b0, b1};
  Pose now[2];
  for (int i = 0; i < 2; ++i) {
    if (!bodies[i]) continue;
    now[i] = bodyPose(bodies[i]);
    placeOdeBody(bodies[i], (*r.fixedPose)[i]);
  }
  dJointSetFixed(j);
  for (int i = 0; i < 2; ++i) {
    if (bodies[i]) placeOdeBody(bodies[i], now[i]);
  }
}

template <typename F>
void withJoint(JointRef h, F f) {
  if (JointRec* r = joint(h)) f(*r);
}

template <typename F>
Vector jointVector(JointRef h, JointKind kind, F get) {
  // The vector stays zero for a dead handle or a joint of another kind, and the kind test keeps
  // ODE's getter off a joint type it was not written for.
  dVector3 out{0, 0, 0};
  withJoint(h, [&](JointRec& r) {
    if (r.kind == kind) get(r.id, out);
  });
  return vec(out);
}

}  // namespace

namespace detail {

// Builds a second ODE joint and copies the state over. The record stays in its slot, so handles
// remain valid. The slot must be live and not a contact joint's, and the old bodies must still
// exist, since the attachment is read from the old joint.
void recreateJoint(uint32_t slot, uint32_t worldSlot, const BodyMap& map) {
  JointRec& r = *layer().joints.at(slot);
  dJointID old = r.id;
  dBodyID b[2] = {dJointGetBody(old, 0), dJointGetBody(old, 1)};
  for (dBodyID& x : b) {
    for (auto [from, to] : map) {
      if (x && x == from) x = to;
    }
  }
  dJointID nj = createOde(r.kind, odeWorld(worldSlot));
  // Attaching comes before the anchors and axes: ODE converts those from world coordinates into
  // the frames of the attached bodies, so replacement bodies must already stand at their poses.
  dJointAttach(nj, b[0], b[1]);
  switch (r.kind) {
    case JointKind::Ball: {
      dVector3 a1, a2;
      dJointGetBallAnchor(old, a1);
      dJointGetBallAnchor2(old, a2);
      // This sets both anchors to a1. If the joint had been pulled apart, with a2 0.01 away,
      // leaving it so would make that gap part of the rest state; the second anchor is therefore
      // set separately below.
      dJointSetBallAnchor(nj, a1[0], a1[1], a1[2]);
      // ODE takes the second anchor in the second body's frame.
      if (b[1]) {
        dVector3 rel;
        dBodyGetPosRelPoint(b[1], a2[0], a2[1], a2[2], rel);
        dJointSetBallAnchor2(nj, rel[0], rel[1], rel[2]);
      }
      break;
    }
    case JointKind::Hinge: {
      dVector3 anchor, axis;
      dJointGetHingeAnchor(old, anchor);
      dJointGetHingeAxis(old, axis);
      dReal angle = dJointGetHingeAngle(old);
      dJointSetHingeAnchor(nj, anchor[0], anchor[1], anchor[2]);
      // Setting the anchor or a plain axis makes the present pose angle zero, so the angle goes in
      // last, with the axis. Otherwise a hinge standing at 0.5 with a high stop at 1 could turn on
      // to 1.5 on its old scale.
      dJointSetHingeAxisOffset(nj, axis[0], axis[1], axis[2], angle);
      break;
    }
    case JointKind::Fixed:
      if (r.fixedPose) refix(r, nj, b[0], b[1]);
      break;
    default: break;
  }
  copyParams(r.kind, old, nj);
  if (!dJointIsEnabled(old)) dJointDisable(nj);
  // The feedback block belongs to the slot, not to the ODE joint, so the new joint writes where
  // the old one did.
  if (r.feedbackOn) dJointSetFeedback(nj, &jointData(slot).feedback);
  dJointSetData(nj, reinterpret_cast<void*>(uintptr_t(slot)));
  // Only now may the old joint go: its anchors, parameters and enabled state were read from it up
  // to here.
  dJointDestroy(old);
  r.id = nj;
  r.world = worldSlot;
}

void destroyJointRecord(uint32_t slot) {
  Layer& l = layer();
  JointRec& r = *l.joints.at(slot);
  if (!r.id) {
    // a spent or dormant contact joint: its ODE joint is gone
    if (isDormant(r)) countDormant(r, -1);
  } else if (r.kind != JointKind::Contact || r.alone) {
    dJointDestroy(r.id);
  } else {
    // A joint of the group cannot be destroyed alone: it leaves its bodies and is
    // switched off, and its memory goes when the group is emptied.
    dJointAttach(r.id, nullptr, nullptr);
    dJointDisable(r.id);
  }
  // A contact joint's handle stays in its world's list until the list is compacted.
  l.joints.kill(slot);
  // The slot can be handed out again at once. A handle left in the world's list, say slot 5
  // generation 1, still answers absent, because kill has moved the slot on to generation 2.
  l.joints.release(slot);
}

}  // namespace detail

JointRef createBall(WorldRef w) { return createJoint(w, JointKind::Ball); }
JointRef createHinge(WorldRef w) { return createJoint(w, JointKind::Hinge); }
JointRef createFixed(WorldRef w) { return createJoint(w, JointKind::Fixed); }

void destroyJoint(JointRef h) {
  if (joint(h)) destroyJointRecord(h.slot);
}

bool alive(JointRef h) { return joint(h) != nullptr; }

JointKind jointKind(JointRef h) {
  JointRec* r = joint(h);
  return r ? r->kind : JointKind::None;
}

WorldRef jointWorld(JointRef h) {
  JointRec* r = joint(h);
  if (!r || r->world == 0) return {};
  return layer().worlds.handle<WorldRef>(r->world);
}

// A null body handle passes the world check and leaves that end unattached; a stale one is
// refused, and the joint keeps its old bodies.
void attachJoint(JointRef h, BodyRef a, BodyRef b) {
  withJoint(h, [&](JointRec& r) {
    if (!inWorld(a, r.world) || !inWorld(b, r.world)) {
      RLWarning("Physics: a joint joins bodies of its own world only");
      return;
    }
    if (r.kind == JointKind::Contact) {
      const bool dormant = isDormant(r);
      // The counts come off the old bodies before the handles change and go onto the new ones
      // after. Going from A and B to A and C leaves A and the world as they were, B one lower and
      // C one higher.
      if (dormant) countDormant(r, -1);
      r.bodies[0] = body(a) ? a : BodyRef{};
      r.bodies[1] = body(b) ? b : BodyRef{};
      if (dormant) countDormant(r, 1);
    }
    if (r.id) dJointAttach(r.id, odeBody(a), odeBody(b));
  });
}

BodyRef jointBody(JointRef h, int index) {
  JointRec* r = joint(h);
  if (!r || index < 0 || index > 1) return {};
  // Contact joints answer from the record, since their ODE joint may be gone; a body that has died
  // since reads as null.
  if (r->kind == JointKind::Contact) return body(r->bodies[index]) ? r->bodies[index] : BodyRef{};
  return bodyOf(dJointGetBody(r->id, index));
}

// Moves the joint alone, never its bodies: each end must be free or have a body already recorded
// in the target world. A null world means limbo.
bool moveJoint(JointRef h, WorldRef w) {
  JointRec* r = joint(h);
  if (!r || r->kind == JointKind::Contact || (w && !alive(w))) return false;
  if (r->world == w.slot) return true;
  for (int i = 0; i < 2; ++i) {
    if (!inWorld(bodyOf(dJointGetBody(r->id, i)), w.slot)) {
      RLWarning("Physics: a joint joins bodies of its own world only");
      return false;
    }
  }
  recreateJoint(h.slot, w.slot, {});
  return true;
}

void setBallAnchor(JointRef h, const Vector& p) {
  withJoint(h, [&](JointRec& r) {
    if (r.kind == JointKind::Ball) dJointSetBallAnchor(r.id, p[0], p[1], p[2]);
  });
}
Vector ballAnchor(JointRef h) { return jointVector(h, JointKind::Ball, dJointGetBallAnchor); }
Vector ballAnchor2(JointRef h) { return jointVector(h, JointKind::Ball, dJointGetBallAnchor2); }

void setHingeAnchor(JointRef h, const Vector& p) {
  withJoint(h, [&](JointRec& r) {
    if (r.kind == JointKind::Hinge) dJointSetHingeAnchor(r.id, p[0], p[1], p[2]);
  });
}
void setHingeAxis(JointRef h, const Vector& a) {
  withJoint(h, [&](JointRec& r) {
    // ODE takes the bodies' present pose as angle zero when the axis is set, so hingeAngle counts
    // from this call.
    if (r.kind == JointKind::Hinge) dJointSetHingeAxis(r.id, a[0], a[1], a[2]);
  });
}
Vector hingeAnchor(JointRef h) { return jointVector(h, JointKind::Hinge, dJointGetHingeAnchor); }
Vector hingeAxis(JointRef h) { return jointVector(h, JointKind::Hinge, dJointGetHingeAxis); }

double hingeAngle(JointRef h) {
  JointRec* r = joint(h);
  return r && r->kind == JointKind::Hinge ? dJointGetHingeAngle(r->id) : 0;
}

// Call it after attaching, with the bodies where they should stay relative to each other. The
// poses are saved along with the fix, because recreateJoint needs them to repeat it.
void setFixed(JointRef h) {
  withJoint(h, [&](JointRec& r) {
    if (r.kind != JointKind::Fixed) return;
    dJointSetFixed(r.id);
    r.fixedPose = std::make_unique<std::array<Pose, 2>>(
        std::array<Pose, 2>{bodyPose(dJointGetBody(r.id, 0)), bodyPose(dJointGetBody(r.id, 1))});
  });
}

void setJointParam(JointRef h, JointParam p, double v) {
  withJoint(h, [&](JointRec& r) { setParam(r.kind, r.id, p, v); });
}

double jointParam(JointRef h, JointParam p) {
  JointRec* r = joint(h);
  return r ? getParam(r->kind, r->id, p) : 0;
}

void enableJoint(JointRef h, bool on) {
  withJoint(h, [&](JointRec& r) {
    // The wish is recorded even when there is no ODE joint to switch, and jointEnabled answers
    // from this field rather than from ODE.
    r.enabled = on;
    if (!r.id) return;  // a spent or dormant contact joint
    if (on) {
      dJointEnable(r.id);
    } else {
      dJointDisable(r.id);
    }
  });
}

bool jointEnabled(JointRef h) {
  JointRec* r = joint(h);
  return r && r->enabled;
}

void setJointFeedback(JointRef h, bool on) {
  withJoint(h, [&](JointRec& r) {
    if (r.kind == JointKind::Contact) return;  // contact joints always keep theirs
    r.feedbackOn = on;
    dJointFeedback& f = jointData(h.slot).feedback;
    // The block is not cleared when a slot is reused, so without this the first read could return
    // forces from the slot's former joint.
    f = {};
    dJointSetFeedback(r.id, on ? &f : nullptr);
  });
}

JointFeedback jointFeedback(JointRef h) {
  JointFeedback f{};
  withJoint(h, [&](JointRec& r) {
    // An unused contact joint's block may hold an earlier joint's values, so it is read only once
    // kContactUsed is set; otherwise the answer is all zeros.
    if (r.feedbackOn || (r.kind == JointKind::Contact && (r.flags & kContactUsed))) {
      const dJointFeedback& d = jointData(h.slot).feedback;
      f = {vec(d.f1), vec(d.t1), vec(d.f2), vec(d.t2)};
    }
  });
  return f;
}

// Looks only at joints directly between the two bodies, not at chains through a third. A null or
// dead body gives false.
bool connectedExcludingContacts(BodyRef a, BodyRef b) {
  BodyRec* ra = body(a);
  BodyRec* rb = body(b);
  return ra && rb && dAreConnectedExcluding(ra->id, rb->id, dJointTypeContact);
}

}  // namespace ode_ext
