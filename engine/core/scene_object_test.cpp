/*
 * Tests scene objects from creation to destruction: lifecycle order, activation through parents,
 * weak handles, placement, cloning, scene changes, messages and timed calls. Two behaviours, Probe
 * and SiblingWatcher, write their callbacks into one static journal, which the tests compare with
 * the exact order they expect. Tests clear the journal midway to look at a single step. Frames
 * runs the frame loop, so the effects of Start, Update, deferred destruction and timed calls show
 * after it, while activation and DestroyImmediate write to the journal at once.
 */
#include "engine/core/scene_object.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/testing/core_test_support.h"

namespace engine {

// Records its lifecycle calls into a shared journal.
class Probe : public Behaviour {
  ORVAN_TYPE(Probe)
 public:
  // Static, so the lines written by OnDestroy can still be read once the component is deleted.
  static inline std::vector<std::string> journal;
  // Prefix of the journal lines. It is a reflected field, so a clone's lines also show whether the
  // value had been copied by then.
  std::string id = "p";
  int count = 3;
  Ref<SceneObject> target;
  Ref<Probe> peer;
  std::vector<Ref<SceneObject>> list;
  std::string received;
  void Ping() { journal.push_back(id + ":Ping"); }
  void Receive(const std::string& s) { received = s; }

 protected:
  void Awake() override { journal.push_back(id + ":Awake"); }
  void OnEnable() override { journal.push_back(id + ":OnEnable"); }
  void Start() override { journal.push_back(id + ":Start"); }
  void Update() override { journal.push_back(id + ":Update"); }
  void LateUpdate() override { journal.push_back(id + ":LateUpdate"); }
  void OnDisable() override { journal.push_back(id + ":OnDisable"); }
  void OnDestroy() override { journal.push_back(id + ":OnDestroy"); }
};
// Cloning and calls by name are tested through these entries. received is left out, as the tests
// read it directly.
ORVAN_DEFINE_TYPE(Probe, Behaviour, "Test.Probe", [](auto& t) {
  t.Field("id", &Probe::id);
  t.Field("count", &Probe::count);
  t.Field("target", &Probe::target);
  t.Field("peer", &Probe::peer);
  t.Field("list", &Probe::list);
  t.Method("Ping", &Probe::Ping);
  t.Method("Receive", &Probe::Receive);
})

using Journal = std::vector<std::string>;

// Writes into the journal, when it is disabled and destroyed, what it sees of its siblings (its
// parent's children, or its scene's roots): its index, then each sibling by index.
class SiblingWatcher : public Behaviour {
  ORVAN_TYPE(SiblingWatcher)
 public:
  // Runs at the start of OnDestroy, for callbacks that change the hierarchy.
  std::function<void()> onDestroy;

 protected:
  void OnDisable() override { Probe::journal.push_back(name() + ":OnDisable"); }
  void OnDestroy() override {
    if (onDestroy) onDestroy();
    // The node is still linked during OnDestroy, since DestroyNow unlinks it afterwards. The
    // object therefore finds itself in the list too.
    Node* n = sceneObject()->node();
    std::string seen = name() + ":OnDestroy at " + std::to_string(n->GetSiblingIndex()) + " of";
    if (Node* p = n->parent()) {
      for (int i = 0; i < p->childCount(); ++i) seen += " " + p->GetChild(i)->sceneObject()->name();
    } else {
      for (SceneObject* r : sceneObject()->scene()->roots()) seen += " " + r->name();
    }
    Probe::journal.push_back(seen);
  }
};
ORVAN_DEFINE_TYPE(SiblingWatcher, Behaviour, "Test.SiblingWatcher", [](auto&) {})

class SceneObjectTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The journal outlives each test, so lines left by the previous one would break the
    // comparisons.
    Probe::journal.clear();
  }
};

TEST_F(SceneObjectTest, LifecycleOrderAcrossFrames) {
  auto* go = SceneObject::Create("a");
  auto* p = go->AddComponent<Probe>();
  // The object is active and no ActivationBatch is open, so both calls happen inside AddComponent.
  // Start waits for the frame loop.
  EXPECT_EQ(Probe::journal, (Journal{"p:Awake", "p:OnEnable"}));
  Frames(2);
  EXPECT_EQ(Probe::journal, (Journal{"p:Awake", "p:OnEnable", "p:Start", "p:Update", "p:LateUpdate", "p:Update",
                                     "p:LateUpdate"}));
  Probe::journal.clear();
  p->SetEnabled(false);
  Frames(1);
  p->SetEnabled(true);
  EXPECT_EQ(Probe::journal, (Journal{"p:OnDisable", "p:OnEnable"}));  // no Start again, no Update while off
  Probe::journal.clear();
  Object::Destroy(go);
  EXPECT_TRUE(Probe::journal.empty());  // deferred to the end of the frame
  Frames(1);
  // Destroy lets the current frame finish: the probe still gets Update and LateUpdate before it is
  // disabled and destroyed.
  EXPECT_EQ(Probe::journal, (Journal{"p:Update", "p:LateUpdate", "p:OnDisable", "p:OnDestroy"}));
  EXPECT_EQ(SceneObject::Find("a"), nullptr);
}

TEST_F(SceneObjectTest, InactiveObjectWakesOnlyWhenActivatedThroughAncestors) {
  auto* parent = SceneObject::Create("parent");
  auto* child = SceneObject::Create("child");
  child->node()->SetParent(parent->node());
  parent->SetActive(false);
  // The component is attached but stays asleep, because its object is inactive in the hierarchy
  // even though its own flag is on.
  child->AddComponent<Probe>();
  EXPECT_TRUE(Probe::journal.empty());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  Frames(1);
  EXPECT_TRUE(Probe::journal.empty());
  // The walk from the parent reaches the child with true. Its own flag is also true, so the probe
  // wakes now, for the first time.
  parent->SetActive(true);
  EXPECT_EQ(Probe::journal, (Journal{"p:Awake", "p:OnEnable"}));
  // re-parenting under an inactive object deactivates
  auto* off = SceneObject::Create("off");
  off->SetActive(false);
  Probe::journal.clear();
  child->node()->SetParent(off->node());
  // The probe is only disabled. No OnDestroy follows, as the object lives on under its new parent.
  EXPECT_EQ(Probe::journal, (Journal{"p:OnDisable"}));
  EXPECT_FALSE(child->activeInHierarchy());
}

TEST_F(SceneObjectTest, WeakHandlesReadAbsentAfterDestruction) {
  auto* go = SceneObject::Create("x");
  auto* p = go->AddComponent<Probe>();
  Ref<SceneObject> rgo(go);
  Ref<Probe> rp(p);
  Ref<Node> rn(go->node());
  // The object owns its node and components, so all three handles go absent together.
  Object::DestroyImmediate(go);
  EXPECT_FALSE(rgo);
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rn);
  // a new object reusing the slot is not reachable through the old handle
  auto* other = SceneObject::Create("y");
  EXPECT_FALSE(rgo);
  EXPECT_NE(other->GetInstanceID(), 0);
}

TEST_F(SceneObjectTest, DestroyingAComponentLeavesTheObject) {
  auto* go = SceneObject::Create("x");
  auto* p = go->AddComponent<Probe>();
  Object::DestroyImmediate(p);
  EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
  EXPECT_EQ(Probe::journal.back(), "p:OnDestroy");
  ScopedLogCapture cap;
  // The node is what places the object in the hierarchy, so it cannot be destroyed alone. The call
  // logs an error and leaves it there.
  Object::DestroyImmediate(go->node());  // refused
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "Cannot destroy the node"));
  EXPECT_NE(go->node(), nullptr);
}

TEST_F(SceneObjectTest, ReparentingKeepsOrDropsWorldPlacement) {
  auto* a = SceneObject::Create("a");
  a->node()->SetPosition({10, 0, 0});
  a->node()->SetLocalEulerAngles({0, 90, 0});
  a->node()->SetLocalScale({2, 2, 2});
  auto* b = SceneObject::Create("b");
  b->node()->SetPosition({1, 2, 3});

  // With true the world placement is kept, so the local values must make up for the parent: under
  // a scale of 2, b needs a local scale of 0.5 to stay at 1.
  b->node()->SetParent(a->node(), true);
  EXPECT_TRUE(Approximately(b->node()->position(), {1, 2, 3}));
  EXPECT_TRUE(Approximately(b->node()->lossyScale(), {1, 1, 1}));

  auto* c = SceneObject::Create("c");
  c->node()->SetLocalPosition({0, 0, 1});
  // With false the local values are kept and the world position follows the parent: (0, 0, 1) is
  // scaled to (0, 0, 2), turned to (2, 0, 0), then moved by (10, 0, 0) to (12, 0, 0).
  c->node()->SetParent(a->node(), false);
  EXPECT_TRUE(Approximately(c->node()->localPosition(), {0, 0, 1}));
  EXPECT_TRUE(Approximately(c->node()->position(), {12, 0, 0}));  // scaled by 2, turned to +x

  // cycles are refused
  ScopedLogCapture cap;
  // c is already a child of a, so this would close a loop. The call returns false and a stays a
  // root.
  EXPECT_FALSE(a->node()->SetParent(c->node()));
  EXPECT_EQ(a->node()->parent(), nullptr);

  // sibling order and paths
  EXPECT_EQ(b->node()->GetSiblingIndex(), 0);
  // b was parented first and holds index 0, so c has to move ahead of it.
  c->node()->SetAsFirstSibling();
  EXPECT_EQ(a->node()->GetChild(0), c->node());
  auto* d = SceneObject::Create("d");
  d->node()->SetParent(c->node());
  EXPECT_EQ(a->node()->Find("c/d"), d->node());
  EXPECT_EQ(a->node()->Find("c/zz"), nullptr);
  // The slash form walks from the root a, while the bare name below finds the same object at depth
  // two.
  EXPECT_EQ(SceneObject::Find("/a/c/d"), d);
  EXPECT_EQ(SceneObject::Find("d"), d);
}

TEST_F(SceneObjectTest, CloneCopiesFieldsAndRemapsInternalReferences) {
  auto* root = SceneObject::Create("root");
  auto* kid = SceneObject::Create("kid");
  kid->node()->SetParent(root->node());
  kid->node()->SetLocalPosition({1, 2, 3});
  kid->layer = 5;
  auto* outside = SceneObject::Create("outside");
  auto* p = root->AddComponent<Probe>();
  auto* q = kid->AddComponent<Probe>();
  p->id = "orig";
  p->count = 9;
  // The references cover both cases: kid, q and root lie inside the cloned tree and must point to
  // their copies, while outside must stay as it is.
  p->target = Ref<SceneObject>(kid);
  p->peer = Ref<Probe>(q);
  p->list = {Ref<SceneObject>(outside), Ref<SceneObject>(root)};
  // Cleared so that the first line comes from the clone. id starts as "p", and kid's probe keeps
  // that value, so "orig:Awake" in front shows that the fields were copied before Awake and that
  // the root woke before its child.
  Probe::journal.clear();

  SceneObject* clone = Instantiate(root);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->name(), "root(Clone)");
  auto* cp = clone->GetComponent<Probe>();
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->id, "orig");
  EXPECT_EQ(cp->count, 9);
  // Only the root's name gets the "(Clone)" suffix, so the child is found under its old name.
  SceneObject* ckid = clone->node()->Find("kid")->sceneObject();
  EXPECT_NE(ckid, kid);
  EXPECT_EQ(cp->target.get(), ckid);
  EXPECT_EQ(cp->peer.get(), ckid->GetComponent<Probe>());
  EXPECT_EQ(cp->list[0].get(), outside);  // outside the tree: kept
  EXPECT_EQ(cp->list[1].get(), clone);
  EXPECT_TRUE(Approximately(ckid->node()->localPosition(), {1, 2, 3}));
  EXPECT_EQ(ckid->layer, 5);
  // Awake of the clone saw its fields already copied
  EXPECT_EQ(Probe::journal.front(), "orig:Awake");
}

TEST_F(SceneObjectTest, SceneChangeKeepsOnlySurvivors) {
  auto* keep = SceneObject::Create("keep");
  auto* kid = SceneObject::Create("kid");
  kid->node()->SetParent(keep->node());
  // kid is not a root, so keep moves with it to the persistent scene, and both must outlive the
  // load.
  SceneManager::DontDestroyOnLoad(kid);  // moves its root
  auto* drop = SceneObject::Create("drop");
  Ref<SceneObject> rdrop(drop), rkeep(keep), rkid(kid);
  SceneManager::LoadScene("Next");
  EXPECT_FALSE(rdrop);
  EXPECT_TRUE(rkeep);
  EXPECT_TRUE(rkid);
  EXPECT_EQ(keep->scene(), SceneManager::persistentScene());
  EXPECT_EQ(SceneManager::activeScene()->name(), "Next");
}

// Siblings are taken out front to back; each one's OnDestroy sees those after it still in place.
// Enough of them that the list gives its space back part way through.
TEST_F(SceneObjectTest, DestroyedSiblingsSeeTheOnesAfterThemInPlace) {
  constexpr int kCount = 70;
  // Covers from up to but not including to, with a space before each name: names(68, 70) gives "
  // k68 k69".
  auto names = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += " k" + std::to_string(i);
    return s;
  };
  // The whole subtree is switched off first, parent before children. Then the children are
  // destroyed in order, each at index 0 because those before it are already unlinked: k2 sees k2
  // to k69. The parent comes last and finds only itself among the roots.
  auto expected = [&](std::string parent) {
    Journal j;
    if (!parent.empty()) j.push_back(parent + ":OnDisable");
    for (int i = 0; i < kCount; ++i) j.push_back("k" + std::to_string(i) + ":OnDisable");
    for (int i = 0; i < kCount; ++i) j.push_back("k" + std::to_string(i) + ":OnDestroy at 0 of" + names(i, kCount));
    if (!parent.empty()) j.push_back(parent + ":OnDestroy at 0 of " + parent);
    return j;
  };
  auto make = [&](SceneObject* parent) {
    for (int i = 0; i < kCount; ++i) {
      auto* k = SceneObject::Create("k" + std::to_string(i));
      k->AddComponent<SiblingWatcher>();
      // Without a parent the objects stay roots of the active scene, which the scene change below
      // relies on.
      if (parent) k->node()->SetParent(parent->node(), false);
    }
  };

  auto* list = SceneObject::Create("list");
  list->AddComponent<SiblingWatcher>();
  make(list);
  Object::DestroyImmediate(list);
  EXPECT_EQ(Probe::journal, expected("list"));
  EXPECT_EQ(SceneManager::objectCount(), 0u);

  // a scene change: the roots, in their order, OnDisable and OnDestroy of each in turn
  Probe::journal.clear();
  make(nullptr);
  SceneManager::LoadScene("Next");
  // Each root is destroyed on its own, so OnDisable and OnDestroy alternate here. Under a common
  // parent, every OnDisable came first.
  Journal byRoot;
  for (int i = 0; i < kCount; ++i) {
    byRoot.push_back("k" + std::to_string(i) + ":OnDisable");
    byRoot.push_back("k" + std::to_string(i) + ":OnDestroy at 0 of" + names(i, kCount));
  }
  EXPECT_EQ(Probe::journal, byRoot);
  EXPECT_TRUE(SceneManager::activeScene()->roots().empty());
}

// A callback during the destruction may reorder, re-parent or destroy the siblings still there;
// the others see the result and the rest are still destroyed.
TEST_F(SceneObjectTest, OnDestroyMayChangeTheRemainingSiblings) {
  auto* list = SceneObject::Create("list");
  std::vector<SceneObject*> k;
  for (int i = 0; i < 6; ++i) {
    k.push_back(SceneObject::Create("k" + std::to_string(i)));
    k.back()->AddComponent<SiblingWatcher>();
    k.back()->node()->SetParent(list->node(), false);
  }
  auto* elsewhere = SceneObject::Create("elsewhere");
  Ref<SceneObject> moved(k[4]);
  // Moves k5 to the front before k0 writes its line, so k0 sees itself at index 1.
  k[0]->GetComponent<SiblingWatcher>()->onDestroy = [&] { k[5]->node()->SetAsFirstSibling(); };
  // k3 is destroyed inside k1's OnDestroy, so its line comes before k1's, with k1 still in the
  // list. k4 leaves next, and k1 then sees only k5, k1 and k2.
  k[1]->GetComponent<SiblingWatcher>()->onDestroy = [&] {
    Object::DestroyImmediate(k[3]);
    k[4]->node()->SetParent(elsewhere->node(), false);
  };
  Object::DestroyImmediate(list);
  // The children are destroyed in the order they had at the start, so k5 comes last although it is
  // now the first sibling. k4 gets a second OnDisable because the move under an active parent
  // enabled it again; SiblingWatcher does not record OnEnable.
  EXPECT_EQ(Probe::journal, (Journal{"k0:OnDisable", "k1:OnDisable", "k2:OnDisable", "k3:OnDisable", "k4:OnDisable",
                                     "k5:OnDisable", "k0:OnDestroy at 1 of k5 k0 k1 k2 k3 k4",
                                     "k3:OnDestroy at 3 of k5 k1 k2 k3 k4", "k1:OnDestroy at 1 of k5 k1 k2",
                                     "k2:OnDestroy at 1 of k5 k2", "k4:OnDisable", "k4:OnDestroy at 0 of k4",
                                     "k5:OnDestroy at 0 of k5"}));
  // it was among the children when the destruction began, and woke again under its new parent
  EXPECT_FALSE(moved);
  // elsewhere itself is not destroyed; it has only lost the child it was given.
  EXPECT_EQ(elsewhere->node()->childCount(), 0);
}

TEST_F(SceneObjectTest, NativeMessageReachesMethodByObjectName) {
  auto* go = SceneObject::Create("Entry");
  auto* p = go->AddComponent<Probe>();
  // The text must arrive unchanged, special characters included.
  EXPECT_TRUE(Application::SendNativeMessage("Entry", "Receive", "hello#{}"));
  EXPECT_EQ(p->received, "hello#{}");
  ScopedLogCapture cap;
  EXPECT_FALSE(Application::SendNativeMessage("Nobody", "Receive", "x"));
  EXPECT_FALSE(Application::SendNativeMessage("Entry", "Missing", "x"));
  // One entry for the unknown object and one for the unknown method: both failures return false
  // and are logged.
  EXPECT_EQ(cap->Entries().size(), 2u);
}

TEST_F(SceneObjectTest, TimedCallsByNameInGameTime) {
  auto* p = SceneObject::Create("t")->AddComponent<Probe>();
  p->Invoke("Ping", 0.1f);
  p->InvokeRepeating("Receive", 0, 0);  // rate 0: once
  EXPECT_TRUE(p->IsInvoking("Ping"));
  Probe::journal.clear();
  // A frame lasts 0.02 s and the first runs at t = 0, so five frames end just short of the 0.1 s
  // delay and the sixth reaches it.
  Frames(5);  // t = 0 .. 0.08
  EXPECT_EQ(std::count(Probe::journal.begin(), Probe::journal.end(), "p:Ping"), 0);
  Frames(1);  // t = 0.1
  EXPECT_EQ(std::count(Probe::journal.begin(), Probe::journal.end(), "p:Ping"), 1);
  EXPECT_FALSE(p->IsInvoking("Ping"));

  Probe::journal.clear();
  p->InvokeRepeating("Ping", 0.02f, 0.04f);
  Frames(10);  // 0.2 s: fires at +0.02, +0.06, +0.10, +0.14, +0.18
  EXPECT_EQ(std::count(Probe::journal.begin(), Probe::journal.end(), "p:Ping"), 5);
  p->CancelInvoke("Ping");
  Probe::journal.clear();
  Frames(5);
  EXPECT_EQ(std::count(Probe::journal.begin(), Probe::journal.end(), "p:Ping"), 0);

  // all of them at once, after others of its calls have come and gone
  p->InvokeRepeating("Ping", 0, 0.04f);
  p->Invoke("Ping", 1);
  // Enough frames for the repeating call to have fired and been queued again, while the single
  // call is still waiting for its full second.
  Frames(3);
  p->CancelInvoke();
  EXPECT_FALSE(p->IsInvoking());
  Probe::journal.clear();
  // 60 frames make 1.2 s, past the delay of the single call, so a call that outlived CancelInvoke
  // would show up here.
  Frames(60);
  EXPECT_EQ(std::count(Probe::journal.begin(), Probe::journal.end(), "p:Ping"), 0);

  ScopedLogCapture cap;
  // The unknown name is reported by Invoke itself: no frame runs before the check.
  p->Invoke("Nope", 0);
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "Nope"));
}

}  // namespace engine
