// The pile's rest probe: steps the falling box pile (or one slender block)
// with Update at 60 Hz and reports why it does or does not fall asleep. It
// only watches: the bodies' speeds, the sleep test's resets, how the boxes
// and their columns move, and the contacts of the boxes that move most.
//
//   physics_pile_rest_probe [--size X Y Z] [--seconds S] [--window A B] [--top N]
//       [--seed K] [--layout PITCH LAYER LIFT] [--lean DX] [--square] [--block H TILT]
//       [--set NAME VALUE]... [--stages] [--freeze STEP] [--trace BOX] [--column X Z]
//
// --size is the pile in boxes (default 10 10 10); --seconds how long it runs
// (default 20); --window the span in seconds over which bodies and contacts
// are followed (default 5 10); --top how many of the fastest boxes and
// columns are listed (default 12). The pile is the suites' falling pile;
// --seed, --layout, --lean and --square change its rotations' sequence, its
// spacing (across, up, the lowest centre's height), a shift along x per
// layer and turn every box square to the axes. --block H TILT replaces the
// pile by one 1 × H × 1 block standing on an edge, tilted by TILT rad.
// --set changes one world setting for an experiment (anchors, restitution,
// speculative, velocity, relax, position, substeps, block, friction-state,
// spin, rolling, sleeping: with sleeping 0 a pile that only fell asleep in
// a lucky quiet half second shows whether it ever comes to rest). --stages
// runs each step stage by stage, in Update's order, and adds up the energy
// each stage changes. --freeze stops every box at the
// start of that step. --trace and --column print a box's motion and its
// contacts, or a column's boxes and the slip at their supports, step by step
// over the window's first two seconds.
//
// Output, one record a line, each led by its kind:
//   second <s> mean <m/s> max <m/s> awake <n> resets <n> quiet <s> pushes <n> deepest <m>
//   at <s> mean <m/s> max <m/s> awake <n>                (at 5, 10, 15, ... s)
//   sleep <step> | sleep none by step <n>                 (when every box is asleep)
//   reset <step> box ...          (the window's first sleep-test resets: after how long, how far)
//   body ... | layer ... | column-rank ... | contact ... | deep ...   (at the end)
//   swing <step> t <s> peak <rad>                         (with --block)
//   energy ... | after-freeze ... | trace ... | column ... | slip ...
// "quiet" is the longest span so far in which no awake box's sleep timer was
// reset: the pile sleeps once it reaches the time before sleep.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreStreams.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/box_pile.h"

namespace {

using namespace Qorvik;

struct Options {
  uint32_t size[3] = {10, 10, 10};
  float seconds = 20.0f;
  float window[2] = {5.0f, 10.0f};
  uint32_t top = 12;
  physics_test::FallingPileLayout layout;
  float block = 0.0f, tilt = 0.0f;
  std::vector<std::pair<std::string, float>> sets;
  bool stages = false;
  uint32_t freeze = 0;
  int trace = -1;
  int column[2] = {-1, -1};
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto need = [&](int n) { return i + n < argc; };
    auto f = [&]() { return float(std::atof(argv[++i])); };
    auto u = [&]() { return uint32_t(std::strtoul(argv[++i], nullptr, 10)); };
    if (a == "--size" && need(3)) {
      for (uint32_t& n : o.size) n = u();
    } else if (a == "--seconds" && need(1)) {
      o.seconds = f();
    } else if (a == "--window" && need(2)) {
      o.window[0] = f();
      o.window[1] = f();
    } else if (a == "--top" && need(1)) {
      o.top = u();
    } else if (a == "--seed" && need(1)) {
      o.layout.seed = u();
    } else if (a == "--layout" && need(3)) {
      o.layout.pitch = f();
      o.layout.layer = f();
      o.layout.lift = f();
    } else if (a == "--lean" && need(1)) {
      o.layout.lean = f();
    } else if (a == "--square") {
      o.layout.turned = false;
    } else if (a == "--block" && need(2)) {
      o.block = f();
      o.tilt = f();
    } else if (a == "--set" && need(2)) {
      const std::string name = argv[++i];
      o.sets.push_back({name, f()});
    } else if (a == "--stages") {
      o.stages = true;
    } else if (a == "--freeze" && need(1)) {
      o.freeze = u();
    } else if (a == "--trace" && need(1)) {
      o.trace = int(u());
    } else if (a == "--column" && need(2)) {
      o.column[0] = int(u());
      o.column[1] = int(u());
    } else {
      return false;
    }
  }
  if (o.block > 0.0f) o.size[0] = o.size[1] = o.size[2] = 1;
  return o.size[0] > 0 && o.size[1] > 0 && o.size[2] > 0 && o.size[0] * o.size[1] * o.size[2] <= 64000;
}

bool Apply(PhysicsSettings& s, const std::string& name, float v) {
  if (name == "anchors") s.mStaticFrictionAnchors = uint8_t(v);
  else if (name == "restitution") s.mRestitutionPass = uint8_t(v);
  else if (name == "speculative") s.mSpeculativeContacts = uint8_t(v);
  else if (name == "velocity") s.mNumVelocitySteps = uint32_t(v);
  else if (name == "relax") s.mNumRelaxSteps = uint32_t(v);
  else if (name == "position") s.mNumPositionSteps = uint32_t(v);
  else if (name == "substeps") s.mNumSubSteps = uint32_t(v);
  else if (name == "block") s.mBlockSolveSingleManifold = uint8_t(v);
  else if (name == "friction-state") s.mTrackFrictionState = uint8_t(v);
  else if (name == "spin") s.mSpinFriction = uint8_t(v);
  else if (name == "rolling") s.mRollingResistance = uint8_t(v);
  else if (name == "sleeping") s.mAllowSleeping = uint8_t(v);
  else return false;
  return true;
}

// One 1 × h × 1 block on the ground, turned by `tilt` about z so that it
// stands on its lower +x edge.
void BuildBlock(PhysicsSystem& world, float h, float tilt) {
  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(60.0f, 0.5f, 60.0f), 0.05f, 1000.0f), Vec3(0, -0.5f, 0),
                                              Quat::sIdentity(), EMotionType::Static, 0),
                         true);
  float s = 0.0f, c = 1.0f;
  SinCos(0.5f * tilt, s, c);
  const Quat q(0.0f, 0.0f, s, c);
  const Vec3 half(0.5f, 0.5f * h, 0.5f);
  const Vec3 edge = q * Vec3(half.x, -half.y, 0.0f);
  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(half, 0.05f, 1000.0f), Vec3(-edge.x, -edge.y, 0.0f), q,
                                              EMotionType::Dynamic, 0),
                         true);
}

// Kinetic and potential energy of the given bodies (J), potential from y = 0.
struct Energy {
  double kinetic = 0.0, potential = 0.0;
  double Total() const { return kinetic + potential; }
};

Energy Measure(PhysicsSystem& world, const std::vector<BodyID>& ids) {
  Energy e;
  const float g = -world.GetSettings().mGravity.y;
  for (const BodyID& id : ids) {
    const Body* body = world.GetBodyManager().TryGetBody(id);
    const MotionProperties* mp = body->GetMotionProperties();
    const double m = 1.0 / mp->GetInverseMass();
    const Vec3 w = (body->GetRotation() * mp->GetInertiaRotation()).InverseRotate(mp->GetAngularVelocity());
    const Vec3 inv = mp->GetInverseInertiaDiagonal();
    e.kinetic += 0.5 * m * mp->GetLinearVelocity().LengthSq() +
                 0.5 * (w.x * w.x / inv.x + w.y * w.y / inv.y + w.z * w.z / inv.z);
    e.potential += m * g * body->GetPosition().y;
  }
  return e;
}

// One collision step stage by stage in Update's order, adding the energy
// each stage changes to `change`. Only for worlds without joints, CCD
// bodies and listeners, which is what the pile is; its hashes then match
// Update's.
constexpr int cStages = 8;
const char* const cStageNames[cStages] = {"gravity", "warm-start", "biased",   "integrate",
                                          "relax",   "positions",  "finish",   "step"};
void StepByStages(PhysicsSystem& world, float h, const std::vector<BodyID>& ids, double* change) {
  BroadPhase& broadPhase = const_cast<BroadPhase&>(world.GetBroadPhase());
  broadPhase.UpdateStaticTree();
  broadPhase.UpdateDynamicTree(h);
  const PhysicsSettings& s = world.GetSettings();
  const uint32_t substeps = s.mNumSubSteps == 0 ? 1 : s.mNumSubSteps;
  const float hSub = h / float(substeps);
  world.FindCollisions(h, nullptr);
  world.ProcessContacts(hSub, nullptr);
  world.BuildIslands();
  world.BuildConstraintColors();
  const Energy start = Measure(world, ids);
  Energy before = start;
  auto account = [&](int stage) {
    const Energy now = Measure(world, ids);
    change[stage] += now.Total() - before.Total();
    before = now;
  };
  for (uint32_t sub = 0; sub < substeps; ++sub) {
    world.IntegrateVelocities(hSub, nullptr);
    account(0);
    world.WarmStartContacts(nullptr);
    account(1);
    for (uint32_t i = 0; i < s.mNumVelocitySteps; ++i) world.SolveVelocitySubstep(hSub, true, nullptr);
    if (s.mClampVelocities) world.ClampVelocities();
    account(2);
    world.IntegratePositions(hSub, nullptr);
    account(3);
    for (uint32_t i = 0; i < s.mNumRelaxSteps; ++i) world.SolveVelocitySubstep(hSub, false, nullptr);
    if (s.mClampVelocities) world.ClampVelocities();
    account(4);
  }
  world.SolvePositions(nullptr);
  account(5);
  world.DoLinearCastCCD(h);
  if (s.mRestitutionPass) world.ApplyRestitution();
  if (s.mClampVelocities) world.ClampVelocities();
  world.StoreImpulses();
  world.UpdateFrictionState();
  BodyManager& bodies = world.GetBodyManager();
  for (const BodyID& id : bodies.GetActiveBodies()) bodies.TryGetBody(id)->CalculateWorldSpaceBounds();
  world.SanitizeActiveBodies();
  world.UpdateSleeping(h);
  world.UpdatePrevVelocities();
  for (const BodyID& id : bodies.GetActiveBodies())
    if (MotionProperties* mp = bodies.TryGetBody(id)->GetMotionProperties()) mp->ResetForceAndTorque();
  account(6);
  change[7] += before.Total() - start.Total();
}

Vec3 PointVelocity(const Body* b, const Vec3& r) {
  const MotionProperties* mp = b->GetMotionProperties();
  return mp == nullptr ? Vec3::sZero() : mp->GetLinearVelocity() + mp->GetAngularVelocity().Cross(r);
}

float NormalSum(const ContactConstraint& c) {
  float n = 0.0f;
  for (uint32_t i = 0; i < c.mNumPoints; ++i) n += c.mPoints[i].mNormalImpulse;
  return n;
}

float FrictionShare(const ContactConstraint& c, const ContactConstraintPoint& p) {
  const float mu = c.mSliding ? c.mCoefficients.mDynamicFriction : c.mCoefficients.mStaticFriction;
  const float f = std::sqrt(p.mTangent1Impulse * p.mTangent1Impulse + p.mTangent2Impulse * p.mTangent2Impulse);
  return p.mNormalImpulse > 0.0f ? f / (mu * p.mNormalImpulse) : 0.0f;
}

const char* AxisName(const Vec3& v) {
  const Vec3 a(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
  return a.y >= a.x && a.y >= a.z ? "y" : (a.x >= a.z ? "x" : "z");
}

// What the window gathers of one box.
struct BodyTrack {
  double speedSum = 0.0, speedSqSum = 0.0, angularSum = 0.0;
  float maxSpeed = 0.0f;
  Vec3 velocitySum, start, end, previousVelocity;
  uint32_t flips = 0;   // steps whose velocity turned by more than 90 degrees
  uint32_t resets = 0;  // sleep-timer resets
  uint32_t samples = 0;
};

// A contact of a followed box, step by step over the window's second half.
struct ContactTrack {
  uint32_t steps = 0, points = 0;
  uint32_t onCone = 0;       // points whose friction sat on the cone
  uint32_t anchorMoves = 0;  // points whose anchors were laid afresh
  uint32_t speculative = 0;  // points apart (s > 0) that pushed
  uint32_t slidingSteps = 0;
  uint32_t normalFlips = 0;  // the total normal impulse's change turned sign
  double normalSum = 0.0, relativeChange = 0.0;
  float previousNormal = -1.0f, previousChange = 0.0f;
  float minSeparation = 1e9f, maxSeparation = -1e9f;
  Vec3 normal;
};

// The pile's boxes: ids in build order and their places in the grid.
struct Pile {
  uint32_t nx, ny, nz;
  std::vector<BodyID> ids;
  std::map<uint32_t, uint32_t> boxOf;  // body index -> build order
  uint32_t At(uint32_t x, uint32_t y, uint32_t z) const { return y * nx * nz + z * nx + x; }
  void Grid(uint32_t k, uint32_t& x, uint32_t& y, uint32_t& z) const {
    x = k % nx;
    z = k / nx % nz;
    y = k / (nx * nz);
  }
  int Box(const Body* b) const {
    const auto it = boxOf.find(b->GetID().GetIndex());
    return it == boxOf.end() ? -1 : int(it->second);
  }
};

void PrintColumnStep(PhysicsSystem& world, const Pile& pile, uint32_t cx, uint32_t cz, uint32_t step) {
  BodyManager& bodies = world.GetBodyManager();
  std::printf("column %u", step);  // each box's vx, vy × 10, vz from the bottom up
  for (uint32_t y = 0; y < pile.ny; ++y) {
    const Vec3 v = bodies.TryGetBody(pile.ids[pile.At(cx, y, cz)])->GetMotionProperties()->GetLinearVelocity();
    std::printf(" | %+.3f %+.3f %+.3f", v.x, v.y * 10.0f, v.z);
  }
  // Each box's support (the contact to the box it started on): the
  // tangential slip at its points' mean, and the box's turn rate.
  std::printf("\nslip %u", step);
  for (uint32_t y = 0; y < pile.ny; ++y) {
    const Body* upper = bodies.TryGetBody(pile.ids[pile.At(cx, y, cz)]);
    const Body* lower = y == 0 ? nullptr : bodies.TryGetBody(pile.ids[pile.At(cx, y - 1, cz)]);
    const ContactConstraint* support = nullptr;
    for (const ContactConstraint& c : world.GetContactConstraints())
      if (c.mBody2 == upper && std::fabs(c.mNormal.y) > 0.9f && (lower == nullptr || c.mBody1 == lower)) support = &c;
    if (support == nullptr || support->mNumPoints == 0) {
      std::printf(" | none");
      continue;
    }
    Vec3 r1, r2;
    for (uint32_t i = 0; i < support->mNumPoints; ++i) {
      r1 += support->mPoints[i].mArm1;
      r2 += support->mPoints[i].mArm2;
    }
    r1 = r1 / float(support->mNumPoints);
    r2 = r2 / float(support->mNumPoints);
    const Vec3 slip = PointVelocity(support->mBody2, r2) - PointVelocity(support->mBody1, r1);
    const Vec3 w = upper->GetMotionProperties()->GetAngularVelocity();
    std::printf(" | %+.3f %+.3f n%u w %+.3f %+.3f", slip.x, slip.z, support->mNumPoints, w.x, w.z);
  }
  std::printf("\n");
}

void PrintTraceStep(PhysicsSystem& world, const Pile& pile, uint32_t k, const Vec3& previous, float h, uint32_t step) {
  const Body* body = world.GetBodyManager().TryGetBody(pile.ids[k]);
  const Vec3 p = body->GetPosition();
  const Vec3 v = body->GetMotionProperties()->GetLinearVelocity();
  const Vec3 w = body->GetMotionProperties()->GetAngularVelocity();
  const Vec3 went = (p - previous) / h;
  std::printf("trace %u p %.5f %.5f %.5f v %.4f %.4f %.4f went %.4f %.4f %.4f w %.4f %.4f %.4f\n", step, p.x, p.y, p.z,
              v.x, v.y, v.z, went.x, went.y, went.z, w.x, w.y, w.z);
  for (const ContactConstraint& c : world.GetContactConstraints()) {
    if (c.mBody1 != body && c.mBody2 != body) continue;
    const Body* other = c.mBody1 == body ? c.mBody2 : c.mBody1;
    std::printf("  with %u n %.3f %.3f %.3f sliding %u:", other->GetID().GetIndex(), c.mNormal.x, c.mNormal.y,
                c.mNormal.z, c.mSliding);
    for (uint32_t i = 0; i < c.mNumPoints; ++i) {
      const ContactConstraintPoint& pt = c.mPoints[i];
      std::printf(" [%08x s %.4f n %.3f f/mu.n %.2f]", pt.mFeatureID, pt.mSeparation, pt.mNormalImpulse,
                  FrictionShare(c, pt));
    }
    std::printf("\n");
  }
}

void FollowContacts(PhysicsSystem& world, const Pile& pile, const std::vector<uint8_t>& followed,
                    std::map<std::pair<uint32_t, uint32_t>, ContactTrack>& contacts,
                    std::map<std::pair<uint64_t, uint32_t>, std::pair<Vec3, Vec3>>& anchors) {
  for (const ContactConstraint& c : world.GetContactConstraints()) {
    const int k1 = pile.Box(c.mBody1), k2 = pile.Box(c.mBody2);
    if (!(k1 >= 0 && followed[k1]) && !(k2 >= 0 && followed[k2])) continue;
    const uint32_t i1 = c.mBody1->GetID().GetIndex(), i2 = c.mBody2->GetID().GetIndex();
    ContactTrack& t = contacts[{i1, i2}];
    ++t.steps;
    t.normal = c.mNormal;
    if (c.mSliding) ++t.slidingSteps;
    for (uint32_t i = 0; i < c.mNumPoints; ++i) {
      const ContactConstraintPoint& p = c.mPoints[i];
      ++t.points;
      if (p.mNormalImpulse > 0.0f && FrictionShare(c, p) >= 0.9999f) ++t.onCone;
      if (p.mSeparation > 0.0f && p.mNormalImpulse > 0.0f) ++t.speculative;
      t.minSeparation = std::min(t.minSeparation, p.mSeparation);
      t.maxSeparation = std::max(t.maxSeparation, p.mSeparation);
      const std::pair<uint64_t, uint32_t> key{(uint64_t(i1) << 32) | i2, p.mFeatureID};
      const auto it = anchors.find(key);
      if (it != anchors.end() && ((it->second.first - p.mFrictionAnchor1).LengthSq() > 1e-14f ||
                                  (it->second.second - p.mFrictionAnchor2).LengthSq() > 1e-14f))
        ++t.anchorMoves;
      anchors[key] = {p.mFrictionAnchor1, p.mFrictionAnchor2};
    }
    const float normal = NormalSum(c);
    if (t.previousNormal >= 0.0f) {
      const float change = normal - t.previousNormal;
      if (change * t.previousChange < 0.0f) ++t.normalFlips;
      t.relativeChange += std::fabs(change) / std::max(1e-9f, normal);
      t.previousChange = change;
    }
    t.previousNormal = normal;
    t.normalSum += normal;
  }
}

std::vector<uint32_t> FastestFirst(const std::vector<BodyTrack>& track) {
  std::vector<uint32_t> order(track.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return track[a].speedSum > track[b].speedSum; });
  return order;
}

void ReportBodies(PhysicsSystem& world, const Pile& pile, const std::vector<BodyTrack>& track, const Options& o) {
  const std::vector<uint32_t> order = FastestFirst(track);
  uint32_t over = 0;
  for (const BodyTrack& t : track)
    if (t.samples > 0 && t.speedSum / t.samples > 0.03) ++over;
  std::printf("window %.1f-%.1f s: %u boxes of mean speed above 0.03\n", o.window[0], o.window[1], over);
  for (uint32_t r = 0; r < std::min<uint32_t>(o.top, uint32_t(order.size())); ++r) {
    const uint32_t k = order[r];
    const BodyTrack& t = track[k];
    if (t.samples == 0) break;
    uint32_t x, y, z;
    pile.Grid(k, x, y, z);
    const Vec3 drift = t.velocitySum / float(t.samples);
    const Vec3 moved = t.end - t.start;
    std::printf("body %u at %u %u %u mean %.4f rms %.4f max %.4f drift %.4f (%s) moved %.4f (%.4f %.4f %.4f) flips %u "
                "resets %u angular %.4f\n",
                pile.ids[k].GetIndex(), x, y, z, t.speedSum / t.samples, std::sqrt(t.speedSqSum / t.samples),
                t.maxSpeed, drift.Length(), AxisName(drift), moved.Length(), moved.x, moved.y, moved.z, t.flips,
                t.resets, t.angularSum / t.samples);
  }
  for (uint32_t y = 0; y < pile.ny; ++y) {
    double speed = 0.0;
    uint32_t resets = 0, fast = 0;
    for (uint32_t k = y * pile.nx * pile.nz; k < (y + 1) * pile.nx * pile.nz; ++k) {
      if (track[k].samples == 0) continue;
      const double mean = track[k].speedSum / track[k].samples;
      speed += mean;
      resets += track[k].resets;
      if (mean > 0.03) ++fast;
    }
    std::printf("layer %u mean %.4f fast %u resets %u\n", y, speed / (pile.nx * pile.nz), fast, resets);
  }

  // The columns (the boxes that started above each other) at the end: their
  // speeds, how far the top is off the bottom, the largest step between
  // neighbours, and their contacts with other columns (side contacts, and
  // supports from a box of another column).
  struct Column {
    uint32_t x = 0, z = 0, resets = 0, sideTouches = 0, sideLoaded = 0, bridged = 0;
    double speed = 0.0, topSpeed = 0.0;
    float lean = 0.0f, largestStep = 0.0f, height = 0.0f;
  };
  BodyManager& bodies = world.GetBodyManager();
  std::vector<Column> columns(pile.nx * pile.nz);
  for (uint32_t z = 0; z < pile.nz; ++z)
    for (uint32_t x = 0; x < pile.nx; ++x) {
      Column& c = columns[z * pile.nx + x];
      c.x = x;
      c.z = z;
      Vec3 below;
      for (uint32_t y = 0; y < pile.ny; ++y) {
        const BodyTrack& t = track[pile.At(x, y, z)];
        const double mean = t.samples > 0 ? t.speedSum / t.samples : 0.0;
        c.speed += mean / pile.ny;
        c.resets += t.resets;
        if (y + 1 == pile.ny) c.topSpeed = mean;
        const Vec3 p = bodies.TryGetBody(pile.ids[pile.At(x, y, z)])->GetPosition();
        if (y > 0) c.largestStep = std::max(c.largestStep, Vec3(p.x - below.x, 0.0f, p.z - below.z).Length());
        below = p;
      }
      const Vec3 bottom = bodies.TryGetBody(pile.ids[pile.At(x, 0, z)])->GetPosition();
      const Vec3 top = bodies.TryGetBody(pile.ids[pile.At(x, pile.ny - 1, z)])->GetPosition();
      c.lean = Vec3(top.x - bottom.x, 0.0f, top.z - bottom.z).Length();
      c.height = top.y - bottom.y;
    }
  for (const ContactConstraint& c : world.GetContactConstraints()) {
    const int k1 = pile.Box(c.mBody1), k2 = pile.Box(c.mBody2);
    const float n = NormalSum(c);
    if (std::fabs(c.mNormal.y) > 0.7f) {
      if (k1 >= 0 && k2 >= 0 && k1 % (pile.nx * pile.nz) != k2 % (pile.nx * pile.nz) && n > 0.0f) {
        ++columns[k1 % (pile.nx * pile.nz)].bridged;
        ++columns[k2 % (pile.nx * pile.nz)].bridged;
      }
      continue;
    }
    for (int k : {k1, k2}) {
      if (k < 0) continue;
      Column& col = columns[k % (pile.nx * pile.nz)];
      ++col.sideTouches;
      if (n > 0.0f) ++col.sideLoaded;
    }
  }
  std::vector<uint32_t> rank(columns.size());
  for (uint32_t i = 0; i < rank.size(); ++i) rank[i] = i;
  std::stable_sort(rank.begin(), rank.end(), [&](uint32_t a, uint32_t b) { return columns[a].speed > columns[b].speed; });
  for (uint32_t r = 0; r < rank.size(); ++r) {
    if (r >= o.top && r + 3 < rank.size()) continue;  // the fastest and the three slowest
    const Column& c = columns[rank[r]];
    std::printf("column-rank %u at %u,%u mean %.4f top %.4f resets %u lean %.3f largest-step %.3f height %.3f "
                "side-touches %u side-loaded %u bridged %u\n",
                r, c.x, c.z, c.speed, c.topSpeed, c.resets, c.lean, c.largestStep, c.height, c.sideTouches,
                c.sideLoaded, c.bridged);
  }

  // The contacts pressed deepest at the end.
  for (const ContactConstraint& c : world.GetContactConstraints()) {
    float deepest = 0.0f;
    for (uint32_t i = 0; i < c.mNumPoints; ++i) deepest = std::min(deepest, c.mPoints[i].mSeparation);
    if (deepest > -0.003f) continue;
    const int k1 = pile.Box(c.mBody1), k2 = pile.Box(c.mBody2);
    uint32_t x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
    if (k1 >= 0) pile.Grid(uint32_t(k1), x1, y1, z1);
    if (k2 >= 0) pile.Grid(uint32_t(k2), x2, y2, z2);
    std::printf("deep %s(%u %u %u) - %s(%u %u %u) n %.3f %.3f %.3f points %u deepest %.4f normal %.2f\n",
                k1 < 0 ? "ground " : "", x1, y1, z1, k2 < 0 ? "ground " : "", x2, y2, z2, c.mNormal.x, c.mNormal.y,
                c.mNormal.z, c.mNumPoints, deepest, NormalSum(c));
  }
}

void ReportContacts(const Pile& pile, const std::map<std::pair<uint32_t, uint32_t>, ContactTrack>& contacts) {
  for (const auto& [pair, t] : contacts) {
    auto box = [&](uint32_t index) {
      const auto it = pile.boxOf.find(index);
      return it == pile.boxOf.end() ? -1 : int(it->second);
    };
    const double points = std::max(1u, t.points);
    std::printf("contact %u-%u (box %d-%d) n %s steps %u points %.2f normal %.3f change %.4f flips %u on-cone %.2f "
                "anchor-moves %.2f speculative %.2f sliding %.2f sep %.4f..%.4f\n",
                pair.first, pair.second, box(pair.first), box(pair.second), AxisName(t.normal), t.steps,
                double(t.points) / t.steps, t.normalSum / t.steps, t.relativeChange / std::max(1u, t.steps - 1),
                t.normalFlips, t.onCone / points, t.anchorMoves / points, t.speculative / points,
                double(t.slidingSteps) / t.steps, t.minSeparation, t.maxSeparation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s [--size X Y Z] [--seconds S] [--window A B] [--top N] [--seed K] [--layout PITCH LAYER "
                 "LIFT] [--lean DX] [--square] [--block H TILT] [--set NAME VALUE]... [--stages] [--freeze STEP] "
                 "[--trace BOX] [--column X Z]\n",
                 argv[0]);
    return 2;
  }
  Pile pile{o.size[0], o.size[1], o.size[2], {}, {}};
  const uint32_t boxes = pile.nx * pile.ny * pile.nz;
  PhysicsSystem world;
  world.Init(boxes + 1, nullptr, nullptr);
  for (const auto& [name, value] : o.sets)
    if (!Apply(world.GetSettings(), name, value)) {
      std::fprintf(stderr, "unknown setting %s\n", name.c_str());
      return 2;
    }
  if (o.block > 0.0f)
    BuildBlock(world, o.block, o.tilt);
  else
    physics_test::BuildFallingPile(world, pile.nx, pile.ny, pile.nz, o.layout);
  BodyManager& bodies = world.GetBodyManager();
  pile.ids.assign(bodies.GetActiveBodies().begin(), bodies.GetActiveBodies().end());
  std::sort(pile.ids.begin(), pile.ids.end());
  for (uint32_t k = 0; k < pile.ids.size(); ++k) pile.boxOf[pile.ids[k].GetIndex()] = k;

  TempAllocatorImpl temp(32u << 20);
  const float h = 1.0f / 60.0f;
  const uint32_t steps = uint32_t(std::lround(o.seconds * 60.0f));
  const uint32_t w0 = uint32_t(std::lround(o.window[0] * 60.0f)), w1 = uint32_t(std::lround(o.window[1] * 60.0f));
  const uint32_t middle = (w0 + w1) / 2, traceEnd = std::min(w1, w0 + 120);

  std::vector<BodyTrack> track(boxes);
  std::vector<float> timers(boxes, 0.0f);
  std::vector<uint32_t> lastReset(boxes, 0);
  std::vector<Vec3> resetPosition(boxes);
  std::vector<Quat> resetRotation(boxes, Quat::sIdentity());
  uint32_t resetLines = 0, resetsThisSecond = 0, pushes = 0, sleepStep = 0, lastAnyReset = 0, quiet = 0;
  double secondSpeedSum = 0.0, change[cStages] = {};
  float secondMax = 0.0f, deepest = 0.0f, peak = 0.0f;
  int lastSign = 0;
  Vec3 tracePrevious;
  std::vector<uint8_t> followed(boxes, 0);
  std::map<std::pair<uint32_t, uint32_t>, ContactTrack> contacts;
  std::map<std::pair<uint64_t, uint32_t>, std::pair<Vec3, Vec3>> anchors;

  for (uint32_t step = 1; step <= steps; ++step) {
    if (step == o.freeze)
      for (const BodyID& id : pile.ids) {
        MotionProperties* mp = bodies.TryGetBody(id)->GetMotionProperties();
        mp->SetLinearVelocity(Vec3::sZero());
        mp->SetAngularVelocity(Vec3::sZero());
      }
    if (o.trace >= 0 && uint32_t(o.trace) < boxes) tracePrevious = bodies.TryGetBody(pile.ids[o.trace])->GetPosition();
    if (o.stages)
      StepByStages(world, h, pile.ids, change);
    else
      world.Update(h, 1, &temp, nullptr);

    double speedSum = 0.0;
    float maxSpeed = 0.0f;
    uint32_t awake = 0;
    for (uint32_t k = 0; k < boxes; ++k) {
      const Body* body = bodies.TryGetBody(pile.ids[k]);
      const MotionProperties* mp = body->GetMotionProperties();
      const Vec3 v = mp->GetLinearVelocity();
      const float speed = v.Length();
      speedSum += speed;
      maxSpeed = std::max(maxSpeed, speed);
      if (body->IsActive()) ++awake;
      // A reset sets the timer to 0; a step that keeps it only adds h.
      const float timer = mp->GetSleepTimer();
      const bool reset = body->IsActive() && step > 1 && timer < timers[k] && timer <= h * 1.01f;
      timers[k] = timer;
      if (reset) {
        ++resetsThisSecond;
        lastAnyReset = step;
        if (step > w0 && step <= w1 && resetLines < 40) {
          const Quat dq = body->GetRotation() * resetRotation[k].Conjugated();
          const float turned = 2.0f * std::atan2(Vec3(dq.x, dq.y, dq.z).Length(), std::fabs(dq.w));
          const Vec3 d = body->GetPosition() - resetPosition[k];
          uint32_t x, y, z;
          pile.Grid(k, x, y, z);
          std::printf("reset %u box %u at %u %u %u after %.3f s moved %.4f (%.4f %.4f %.4f) turned %.4f rad\n", step,
                      pile.ids[k].GetIndex(), x, y, z, (step - lastReset[k]) / 60.0, d.Length(), d.x, d.y, d.z, turned);
          ++resetLines;
        }
        lastReset[k] = step;
        resetPosition[k] = body->GetPosition();
        resetRotation[k] = body->GetRotation();
      }
      if (step > w0 && step <= w1) {
        BodyTrack& t = track[k];
        if (t.samples == 0) t.start = body->GetPosition();
        t.end = body->GetPosition();
        t.speedSum += speed;
        t.speedSqSum += double(speed) * speed;
        t.angularSum += mp->GetAngularVelocity().Length();
        t.maxSpeed = std::max(t.maxSpeed, speed);
        t.velocitySum += v;
        if (t.samples > 0 && v.Dot(t.previousVelocity) < 0.0f) ++t.flips;
        t.previousVelocity = v;
        if (reset) ++t.resets;
        ++t.samples;
      }
    }
    if (awake > 0) quiet = std::max(quiet, step - lastAnyReset);
    if (awake == 0 && sleepStep == 0) sleepStep = step;
    for (const ContactConstraint& c : world.GetContactConstraints())
      for (uint32_t i = 0; i < c.mNumPoints; ++i) {
        if (c.mPoints[i].mPositionImpulse > 0.0f) ++pushes;
        deepest = std::min(deepest, c.mPoints[i].mSeparation);
      }
    secondSpeedSum += speedSum / boxes;
    secondMax = std::max(secondMax, maxSpeed);

    if (o.freeze != 0 && step >= o.freeze && step < o.freeze + 10) {
      std::printf("after-freeze %u mean %.4f max %.4f\n", step, speedSum / boxes, maxSpeed);
      if (step == o.freeze)
        for (uint32_t y = 0; y < pile.ny; ++y) {
          double up = 0.0, side = 0.0, turn = 0.0;
          for (uint32_t k = y * pile.nx * pile.nz; k < (y + 1) * pile.nx * pile.nz; ++k) {
            const MotionProperties* mp = bodies.TryGetBody(pile.ids[k])->GetMotionProperties();
            const Vec3 v = mp->GetLinearVelocity();
            up += std::fabs(v.y);
            side += std::sqrt(v.x * v.x + v.z * v.z);
            turn += mp->GetAngularVelocity().Length();
          }
          const double n = pile.nx * pile.nz;
          std::printf("  layer %u |vy| %.4f |vxz| %.4f |w| %.4f\n", y, up / n, side / n, turn / n);
        }
    }
    if (o.block > 0.0f) {
      // The block's tilt about z: one line a half swing, with its peak.
      const Quat q = bodies.TryGetBody(pile.ids[0])->GetRotation();
      const float angle = 2.0f * std::atan2(q.z, q.w);
      const int sign = angle > 0.0f ? 1 : -1;
      if (std::fabs(angle) > std::fabs(peak)) peak = angle;
      if (sign != lastSign && lastSign != 0) {
        std::printf("swing %u t %.3f peak %+.5f\n", step, step / 60.0, peak);
        peak = 0.0f;
      }
      lastSign = sign;
    }
    if (step > w0 && step <= traceEnd) {
      if (o.column[0] >= 0 && uint32_t(o.column[0]) < pile.nx && uint32_t(o.column[1]) < pile.nz)
        PrintColumnStep(world, pile, uint32_t(o.column[0]), uint32_t(o.column[1]), step);
      if (o.trace >= 0 && uint32_t(o.trace) < boxes) PrintTraceStep(world, pile, uint32_t(o.trace), tracePrevious, h, step);
    }
    if (step == middle) {
      const std::vector<uint32_t> order = FastestFirst(track);
      for (uint32_t r = 0; r < std::min<uint32_t>(o.top, boxes); ++r) followed[order[r]] = 1;
    }
    if (step > middle && step <= w1) FollowContacts(world, pile, followed, contacts, anchors);

    if (step % 300 == 0) std::printf("at %u mean %.4f max %.4f awake %u\n", step / 60, speedSum / boxes, maxSpeed, awake);
    if (step == 100 || step == 300) std::printf("hash %u %016" PRIx64 "\n", step, world.GetStateHash());
    if (step % 60 == 0) {
      std::printf("second %u mean %.4f max %.4f awake %u resets %u quiet %.3f pushes %u deepest %.4f\n", step / 60,
                  secondSpeedSum / 60.0, secondMax, awake, resetsThisSecond, quiet / 60.0, pushes, deepest);
      if (o.stages) {
        std::printf("energy %u, J a step over the last second:", step / 60);
        for (int k = 0; k < cStages; ++k) std::printf(" %s %+.3f", cStageNames[k], change[k] / 60.0);
        std::printf(" | kinetic %.3f\n", Measure(world, pile.ids).kinetic);
        for (double& c : change) c = 0.0;
      }
      resetsThisSecond = pushes = 0;
      secondSpeedSum = 0.0;
      secondMax = deepest = 0.0f;
    }
  }
  if (sleepStep != 0)
    std::printf("sleep %u\n", sleepStep);
  else
    std::printf("sleep none by step %u\n", steps);
  ReportBodies(world, pile, track, o);
  ReportContacts(pile, contacts);
  return 0;
}
