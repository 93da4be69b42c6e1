// The hull builder against the one first written, kept in the test support:
// the same bytes (corners and their order, faces, their order and planes,
// points left inside, the flat path, every refusal and its text) on clouds
// of every kind the comparison generator makes. CTest runs a few hundred
// small ones; MVL_HULL_CLOUDS and MVL_HULL_LARGEST run more and larger
// (1,000 clouds of up to 10^5 points were compared so, by hand).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/physics/hull_checks.h"
#include "tests/support/reference_hull_builder.h"

using namespace Qorvik;

namespace {

size_t FromEnvironment(const char* name, size_t otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? size_t(std::strtoull(v, nullptr, 10)) : otherwise;
}

}  // namespace

TEST(ConvexHullAgainstReference, MixedClouds) {
  const size_t clouds = FromEnvironment("MVL_HULL_CLOUDS", 400);
  const size_t largest = FromEnvironment("MVL_HULL_LARGEST", 1000);
  std::map<std::string, int> outcomes;
  for (uint64_t seed = 0; seed < clouds; ++seed) {
    const hull_test::MixedCloud c = hull_test::MakeMixedCloud(seed, largest);
    const Result<ConvexHullResult> fast = ConvexHullBuilder::Build(c.points, c.tolerance, c.maxVertices);
    const Result<ConvexHullResult> first = reference::ConvexHullBuilder::Build(c.points, c.tolerance, c.maxVertices);
    ASSERT_EQ(hull_test::Bytes(fast), hull_test::Bytes(first))
        << "cloud " << seed << " (" << c.points.size() << " points, tolerance " << c.tolerance << ", cap "
        << c.maxVertices << "): " << fast.GetMessage() << " / " << first.GetMessage();
    ++outcomes[fast.IsValid() ? (fast.Get().mFlat ? "flat" : "solid") : fast.GetMessage()];
  }
  // Every path is taken: solid and flat hulls and the refusals the
  // generator aims at.
  for (const char* kind : {"solid", "flat", "weniger als 4 gueltige Punkte", "nach dem Verschweissen < 4 Punkte",
                           "alle Punkte identisch", "alle Punkte kollinear"})
    EXPECT_GT(outcomes[kind], 0) << kind;
}
