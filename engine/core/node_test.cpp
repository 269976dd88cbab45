/*
 * Checks that the world placement a node keeps between reads matches one worked out afresh from
 * local values, whatever changes in the tree. NodeTest builds two small chains of nodes; tests
 * read them, change something, and compare each node with FromScratch. Watcher and Follower record
 * what they see inside the placement hooks, which shows when hooks run and who gets them. The
 * first read matters: without it nothing would be kept and a missed invalidation would go
 * unnoticed.
 */
#include "engine/core/node.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/core/testing/core_test_support.h"
#include "engine/core/scene_object.h"

namespace engine {
namespace {

// World placement worked out from the local values up the parent chain, as if nothing were kept.
struct Placement {
  Vector3 position;
  Quaternion rotation;
  Vector3 scale;
  Vector3 pointOne;  // the local point (1, 1, 1) in world space, through the matrix
};

// Uses only local values and parent links, never position() or the other world reads under test,
// so a stale kept value cannot leak into the expected answer.
Placement FromScratch(const Node* n) {
  Placement p{n->localPosition(), n->localRotation(), n->localScale(), {}};
  Matrix4x4 m = Matrix4x4::TRS(n->localPosition(), n->localRotation(), n->localScale());
  // Walks from the nearest parent to the root, so each ancestor is applied on the left of what is
  // gathered so far: for d the matrix ends as A * B * C * D. Scales multiply per axis; with the
  // fixture's x scale of 1.5 on four levels, d gets 1.5^4 = 5.0625.
  for (const Node* a = n->parent(); a; a = a->parent()) {
    Matrix4x4 am = Matrix4x4::TRS(a->localPosition(), a->localRotation(), a->localScale());
    p.position = am.MultiplyPoint(p.position);
    // Normalizing at each level keeps rounding errors from growing along the chain.
    p.rotation = (a->localRotation() * p.rotation).Normalized();
    p.scale = Vector3::Scale(a->localScale(), p.scale);
    m = am * m;
  }
  p.pointOne = m.MultiplyPoint({1, 1, 1});
  return p;
}

// The node's name and the case text go into each message, because one test runs many cases over
// many nodes. The transformed point covers the matrix's rotation and scale, which the position
// alone would not show.
void ExpectPlacedAsItsChainSays(const Node* n, const std::string& what) {
  Placement want = FromScratch(n);
  std::string at = what + ": " + n->sceneObject()->name();
  EXPECT_TRUE(Approximately(n->position(), want.position)) << at << " position " << ToString(n->position());
  EXPECT_TRUE(SameRotation(n->rotation(), want.rotation)) << at << " rotation " << ToString(n->rotation());
  EXPECT_TRUE(Approximately(n->lossyScale(), want.scale)) << at << " scale " << ToString(n->lossyScale());
  EXPECT_TRUE(Approximately(n->TransformPoint({1, 1, 1}), want.pointOne)) << at << " matrix";
}

// A node kind made outside the scene files: it looks at its own and its child's world position
// when told that it moved.
class Watcher : public Node {
  ORVAN_TYPE(Watcher)
 public:
  std::vector<Vector3> seenSelf, seenChild;
  int parentChanges = 0;

 protected:
  // Reads world positions from inside the hook, so a subtree that was only partly invalidated when
  // the hook ran would be recorded with its old place.
  void OnPlacementChanged() override {
    seenSelf.push_back(position());
    if (childCount()) seenChild.push_back(GetChild(0)->position());
  }
  void OnParentChanged() override { ++parentChanges; }
};

// A component on a plain node that follows its placement while it watches.
class Follower : public Component {
  ORVAN_TYPE(Follower)
 public:
  std::vector<Vector3> seen;
  // Watching is switched per component, so two Followers on one object can differ.
  void Watch(bool on) { WatchPlacement(on); }

 protected:
  void OnPlacementChanged() override { seen.push_back(node()->position()); }
};

}  // namespace

// Neither type declares fields of its own. Naming Node as the base lets a Watcher pass IsA checks
// for Node.
ORVAN_DEFINE_TYPE(Watcher, Node, "Test.Watcher", [](auto&) {})
ORVAN_DEFINE_TYPE(Follower, Component, "Test.Follower", [](auto&) {})

class NodeTest : public EngineTest {
 protected:
  // a - b - c - d, and e - f beside them; each with its own offset, turn and scale
  void SetUp() override {
    // Also called by hand for each case of the table test, hence the clear(): pointers from the
    // previous tree must not stay in the map.
    EngineTest::SetUp();
    nodes.clear();
    const char* names = "abcdef";
    for (int i = 0; i < 6; ++i) {
      Node* n = SceneObject::Create(std::string(1, names[i]))->node();
      // Values differ by index so that mixing up two nodes gives a wrong result. For c, i is 2:
      // position (3, 1, -1), angles (20, 30, 5), scale (1.5, 1, 1).
      n->SetLocalPosition({1.0f + i, 0.5f * i, -1.0f});
      n->SetLocalEulerAngles({10.0f * i, 30, 5});
      n->SetLocalScale({1.5f, 1, 0.5f + 0.25f * i});
      nodes[names[i]] = n;
    }
    // With false the values set above stay as they are and become relative to the new parent.
    N('b')->SetParent(N('a'), false);
    N('c')->SetParent(N('b'), false);
    N('d')->SetParent(N('c'), false);
    N('f')->SetParent(N('e'), false);
  }

 public:  // the cases below change the tree through these
  Node* N(char name) { return nodes.at(name); }
  // Makes every node work out and keep its world placement before a test changes something.
  void ReadAll() {
    for (auto& [name, n] : nodes) (void)n->position(), (void)n->rotation(), (void)n->lossyScale();
  }
  void ExpectAllPlaced(const std::string& what) {
    for (auto& [name, n] : nodes) ExpectPlacedAsItsChainSays(n, what);
  }
  std::map<char, Node*> nodes;
};

// Every read comes after all placements were read once, so a value kept from before the change
// shows up as a wrong answer.
TEST_F(NodeTest, WorldPlacementFollowsEveryChangeAboveOrAtTheNode) {
  struct Case {
    const char* what;
    std::function<void(NodeTest&)> change;
  };
  const Case cases[] = {
      {"grandparent moved", [](NodeTest& t) { t.N('b')->SetLocalPosition({0, 9, 0}); }},
      {"root turned", [](NodeTest& t) { t.N('a')->SetLocalEulerAngles({0, 0, 90}); }},
      {"root scaled", [](NodeTest& t) { t.N('a')->SetLocalScale({3, 3, 3}); }},
      {"middle placed in world space", [](NodeTest& t) { t.N('c')->SetPosition({5, 5, 5}); }},
      {"middle turned in world space", [](NodeTest& t) { t.N('c')->SetRotation(Quaternion::Euler(0, 45, 0)); }},
      {"root translated and rotated", [](NodeTest& t) {
         t.N('a')->Translate({1, 2, 3});
         t.N('a')->Rotate({0, 20, 0}, true);
       }},
      {"middle looks at a point", [](NodeTest& t) { t.N('b')->LookAt({10, 0, 10}); }},
      {"subtree moved to another parent, world kept", [](NodeTest& t) { t.N('c')->SetParent(t.N('f'), true); }},
      {"subtree moved to another parent, locals kept", [](NodeTest& t) { t.N('c')->SetParent(t.N('f'), false); }},
      {"subtree made a root, locals kept", [](NodeTest& t) { t.N('b')->SetParent(nullptr, false); }},
      {"children detached", [](NodeTest& t) { t.N('b')->DetachChildren(); }},
      {"old parent moved after the child left", [](NodeTest& t) {
         // d is read after the move, so it keeps a placement under e. Moving b, the former parent
         // of c, must then leave d correct.
         t.N('c')->SetParent(t.N('e'), false);
         (void)t.N('d')->position();
         t.N('b')->SetLocalPosition({-4, 0, 0});
       }},
      {"new parent moved after the child came", [](NodeTest& t) {
         // The chain is now e - f - c - d, so turning e has to reach d three levels down.
         t.N('c')->SetParent(t.N('f'), true);
         (void)t.N('d')->position();
         t.N('e')->SetLocalEulerAngles({0, 90, 0});
       }},
      {"ancestor moved while the subtree is inactive", [](NodeTest& t) {
         // The read between the two moves makes d keep a placement again while inactive, so the
         // second move must clear it once more.
         t.N('b')->sceneObject()->SetActive(false);
         t.N('a')->SetLocalPosition({0, -7, 0});
         (void)t.N('d')->position();
         t.N('a')->SetLocalPosition({0, 7, 0});
         t.N('b')->sceneObject()->SetActive(true);
       }},
      {"sibling of a destroyed node moved with the parent", [](NodeTest& t) {
         Node* extra = SceneObject::Create("x")->node();
         extra->SetParent(t.N('c'), false);
         Object::DestroyImmediate(t.N('d')->sceneObject());
         // d must leave the map, or ExpectAllPlaced would read a destroyed node.
         t.nodes.erase('d');
         t.N('a')->SetLocalPosition({2, 2, 2});
         // Added last so that the final check covers x as well: a change at a must still reach it
         // after d has left c's children.
         t.nodes['x'] = extra;
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh tree, so no change carries over into the next one.
    SetUp();
    ReadAll();
    c.change(*this);
    ExpectAllPlaced(c.what);
    TearDown();
  }
}

TEST_F(NodeTest, ReparentingWithWorldKeptDoesNotMoveTheSubtree) {
  // uniform scales: under a turned, unevenly scaled parent a subtree cannot keep its exact shape
  for (auto& [name, n] : nodes) n->SetLocalScale({1.5f, 1.5f, 1.5f});
  ReadAll();
  Vector3 before = N('d')->position();
  N('c')->SetParent(N('f'), true);
  EXPECT_TRUE(Approximately(N('d')->position(), before)) << ToString(N('d')->position());
  // Compared with the first position again, not the one after the previous move, so drift over
  // both moves would show.
  N('c')->SetParent(nullptr, true);
  EXPECT_TRUE(Approximately(N('d')->position(), before)) << ToString(N('d')->position());
}

TEST_F(NodeTest, ClonePlacedUnderAParentFollowsItsLaterMoves) {
  ReadAll();
  SceneObject* clone = Instantiate(N('b')->sceneObject(), N('f'), false);
  Node* cb = clone->node();
  // The clone copies b - c - d, so the first child of the first child is the copy of d.
  Node* cd = cb->GetChild(0)->GetChild(0);
  EXPECT_TRUE(Approximately(cb->localPosition(), N('b')->localPosition()));
  ExpectPlacedAsItsChainSays(cd, "clone under f");
  // e is the parent of f and so the clone's grandparent; the copy of d was read just before and
  // holds a kept placement.
  N('e')->SetLocalPosition({0, 0, 40});
  ExpectPlacedAsItsChainSays(cd, "clone after its grandparent moved");

  SceneObject* kept = Instantiate(N('b')->sceneObject(), N('f'), true);
  ExpectPlacedAsItsChainSays(kept->node()->GetChild(0)->GetChild(0), "clone keeping its world placement");
}

// The hooks of a node kind run once the whole moved subtree reads its new placement, so a hook
// that looks below itself never sees the old one.
TEST_F(NodeTest, PlacementHooksSeeTheNewPlacementBelowThem) {
  // The type passed to Create decides the node's kind, which is what makes this static_cast valid.
  auto* w = static_cast<Watcher*>(SceneObject::Create("w", Watcher::StaticType())->node());
  Node* kid = SceneObject::Create("kid")->node();
  kid->SetLocalPosition({0, 1, 0});
  kid->SetParent(w, false);
  (void)kid->position();
  // Drops what the hooks recorded during the setup, so the count below covers one move only.
  w->seenSelf.clear();
  w->seenChild.clear();

  w->SetLocalPosition({5, 0, 0});
  // One change must give exactly one call; ASSERT stops here because the next lines index the
  // first element.
  ASSERT_EQ(w->seenChild.size(), 1u);
  EXPECT_TRUE(Approximately(w->seenSelf[0], {5, 0, 0}));
  EXPECT_TRUE(Approximately(w->seenChild[0], {5, 1, 0})) << ToString(w->seenChild[0]);

  Node* other = SceneObject::Create("other")->node();
  other->SetLocalPosition({0, 0, 3});
  // Local values are kept: w at (5, 0, 0) under (0, 0, 3) puts kid, offset by (0, 1, 0), at (5, 1,
  // 3).
  w->SetParent(other, false);
  EXPECT_EQ(w->parentChanges, 1);
  EXPECT_TRUE(Approximately(w->seenChild.back(), {5, 1, 3})) << ToString(w->seenChild.back());
  EXPECT_TRUE(kid->hasChanged);
}

TEST_F(NodeTest, ComponentsThatWatchPlacementHearOfChangesAboveThem) {
  SceneObject* top = SceneObject::Create("top");
  SceneObject* so = SceneObject::Create("so");
  so->node()->SetParent(top->node(), false);
  auto* f = so->AddComponent<Follower>();
  auto* quiet = so->AddComponent<Follower>();
  top->node()->SetLocalPosition({1, 0, 0});
  EXPECT_TRUE(f->seen.empty()) << "not watching yet";

  f->Watch(true);
  top->node()->SetLocalPosition({2, 0, 0});
  so->node()->SetLocalScale({2, 2, 2});
  // One call for the ancestor's move and one for the object's own scale.
  ASSERT_EQ(f->seen.size(), 2u);
  EXPECT_TRUE(Approximately(f->seen[0], {2, 0, 0}));
  EXPECT_TRUE(quiet->seen.empty());

  f->Watch(false);
  top->node()->SetLocalPosition({3, 0, 0});
  EXPECT_EQ(f->seen.size(), 2u);
  f->Watch(true);
  // f may not be touched after this, so only quiet is checked below.
  Object::DestroyImmediate(f);  // a destroyed watcher leaves the node's walk plain again
  top->node()->SetLocalPosition({4, 0, 0});
  EXPECT_TRUE(quiet->seen.empty());
}

}  // namespace engine
