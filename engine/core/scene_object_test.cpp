#include "engine/core/scene_object.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/testing/core_test_support.h"

namespace engine {

// Records its lifecycle calls into a shared journal.
class Probe : public Behaviour {
  ORVAN_TYPE(Probe)
 public:
  static inline std::vector<std::string> journal;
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

class SceneObjectTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Probe::journal.clear();
  }
};

TEST_F(SceneObjectTest, LifecycleOrderAcrossFrames) {
  auto* go = SceneObject::Create("a");
  auto* p = go->AddComponent<Probe>();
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
  EXPECT_EQ(Probe::journal, (Journal{"p:Update", "p:LateUpdate", "p:OnDisable", "p:OnDestroy"}));
  EXPECT_EQ(SceneObject::Find("a"), nullptr);
}

TEST_F(SceneObjectTest, InactiveObjectWakesOnlyWhenActivatedThroughAncestors) {
  auto* parent = SceneObject::Create("parent");
  auto* child = SceneObject::Create("child");
  child->node()->SetParent(parent->node());
  parent->SetActive(false);
  child->AddComponent<Probe>();
  EXPECT_TRUE(Probe::journal.empty());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  Frames(1);
  EXPECT_TRUE(Probe::journal.empty());
  parent->SetActive(true);
  EXPECT_EQ(Probe::journal, (Journal{"p:Awake", "p:OnEnable"}));
  // re-parenting under an inactive object deactivates
  auto* off = SceneObject::Create("off");
  off->SetActive(false);
  Probe::journal.clear();
  child->node()->SetParent(off->node());
  EXPECT_EQ(Probe::journal, (Journal{"p:OnDisable"}));
  EXPECT_FALSE(child->activeInHierarchy());
}

TEST_F(SceneObjectTest, WeakHandlesReadAbsentAfterDestruction) {
  auto* go = SceneObject::Create("x");
  auto* p = go->AddComponent<Probe>();
  Ref<SceneObject> rgo(go);
  Ref<Probe> rp(p);
  Ref<Node> rn(go->node());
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

  b->node()->SetParent(a->node(), true);
  EXPECT_TRUE(Approximately(b->node()->position(), {1, 2, 3}));
  EXPECT_TRUE(Approximately(b->node()->lossyScale(), {1, 1, 1}));

  auto* c = SceneObject::Create("c");
  c->node()->SetLocalPosition({0, 0, 1});
  c->node()->SetParent(a->node(), false);
  EXPECT_TRUE(Approximately(c->node()->localPosition(), {0, 0, 1}));
  EXPECT_TRUE(Approximately(c->node()->position(), {12, 0, 0}));  // scaled by 2, turned to +x

  // cycles are refused
  ScopedLogCapture cap;
  EXPECT_FALSE(a->node()->SetParent(c->node()));
  EXPECT_EQ(a->node()->parent(), nullptr);

  // sibling order and paths
  EXPECT_EQ(b->node()->GetSiblingIndex(), 0);
  c->node()->SetAsFirstSibling();
  EXPECT_EQ(a->node()->GetChild(0), c->node());
  auto* d = SceneObject::Create("d");
  d->node()->SetParent(c->node());
  EXPECT_EQ(a->node()->Find("c/d"), d->node());
  EXPECT_EQ(a->node()->Find("c/zz"), nullptr);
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
  p->target = Ref<SceneObject>(kid);
  p->peer = Ref<Probe>(q);
  p->list = {Ref<SceneObject>(outside), Ref<SceneObject>(root)};
  Probe::journal.clear();

  SceneObject* clone = Instantiate(root);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->name(), "root(Clone)");
  auto* cp = clone->GetComponent<Probe>();
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->id, "orig");
  EXPECT_EQ(cp->count, 9);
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

TEST_F(SceneObjectTest, NativeMessageReachesMethodByObjectName) {
  auto* go = SceneObject::Create("Entry");
  auto* p = go->AddComponent<Probe>();
  EXPECT_TRUE(Application::SendNativeMessage("Entry", "Receive", "hello#{}"));
  EXPECT_EQ(p->received, "hello#{}");
  ScopedLogCapture cap;
  EXPECT_FALSE(Application::SendNativeMessage("Nobody", "Receive", "x"));
  EXPECT_FALSE(Application::SendNativeMessage("Entry", "Missing", "x"));
  EXPECT_EQ(cap->Entries().size(), 2u);
}

TEST_F(SceneObjectTest, TimedCallsByNameInGameTime) {
  auto* p = SceneObject::Create("t")->AddComponent<Probe>();
  p->Invoke("Ping", 0.1f);
  p->InvokeRepeating("Receive", 0, 0);  // rate 0: once
  EXPECT_TRUE(p->IsInvoking("Ping"));
  Probe::journal.clear();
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

  ScopedLogCapture cap;
  p->Invoke("Nope", 0);
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "Nope"));
}

}  // namespace engine
