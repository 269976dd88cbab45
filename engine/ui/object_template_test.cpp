/*
 * Loads prefab and scene JSON from an in-memory asset store and checks the objects made from it. A
 * probe component shows what the loader put in its fields and whether a reference was there when
 * Awake ran. The fixture supplies one image and one prefab; other tests add their own JSON under
 * new paths before loading it. Loading yields a shared template, with problems reported in the log
 * or in an error string, and instantiating that template yields live objects.
 */
#include "engine/assets/object_template.h"

#include <gtest/gtest.h>

#include "engine/assets/testing/memory_assets.h"
#include "engine/core/field_types.h"
#include "engine/core/log.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/texture.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/button.h"

namespace engine {
namespace {

// Carries numbers, a flag, text, vectors, a colour, a rotation, references, an asset and a list,
// so that one component can show how each of these arrives from JSON.
class TplProbe : public Behaviour {
  ORVAN_TYPE(TplProbe)
 public:
  float speed = 1;
  int count = 0;
  bool flag = false;
  std::string label;
  Vector3 offset;
  Color tint;
  Quaternion turn;
  Ref<SceneObject> target;
  Ref<TplProbe> peer;
  std::shared_ptr<Sprite> icon;
  std::vector<Ref<SceneObject>> items;

  // These two are not registered as fields below, so a template cannot fill them; Awake alone
  // writes them.
  int awakeCalls = 0;
  bool targetAtAwake = false;  // the references were set before Awake

 protected:
  void Awake() override {
    ++awakeCalls;
    targetAtAwake = static_cast<bool>(target);
  }
};
// The strings are the keys used under "fields" in the JSON. A key with no registration here, such
// as "nope", is logged as an error.
ORVAN_DEFINE_TYPE(TplProbe, Behaviour, "Test.TplProbe", [](auto& t) {
  t.Field("speed", &TplProbe::speed);
  t.Field("count", &TplProbe::count);
  t.Field("flag", &TplProbe::flag);
  t.Field("label", &TplProbe::label);
  t.Field("offset", &TplProbe::offset);
  t.Field("tint", &TplProbe::tint);
  t.Field("turn", &TplProbe::turn);
  t.Field("target", &TplProbe::target);
  t.Field("peer", &TplProbe::peer);
  t.Field("icon", &TplProbe::icon);
  t.Field("items", &TplProbe::items);
})


constexpr const char* kPanel = R"({
  "root": {
    "name": "Panel", "id": 1, "layer": 5, "tag": "UI",
    "node": {"id": 2, "fields": {"localPosition": [1, 2, 3], "localScale": [2, 2, 2]}},
    "components": [{"type": "Test.TplProbe", "id": 3, "fields": {
      "speed": 2.5, "count": 7, "flag": true, "label": "hello", "offset": [0, 1, 0], "tint": "#00FF00",
      "turn": {"euler": [0, 90, 0]}, "target": {"ref": 10}, "peer": {"ref": 11}, "icon": "ui/icon.png",
      "items": [{"ref": 1}, {"ref": 10}, null]}}],
    "children": [
      {"name": "Body", "id": 10, "node": {"fields": {"localPosition": [0, 1, 0]}}, "children": [
        {"name": "Hand", "active": false,
         "components": [{"type": "Test.TplProbe", "id": 11, "fields": {"target": {"ref": 1}, "peer": {"ref": 3}}}]}]},
      {"name": "Broken", "components": [
        {"type": "Test.NoSuchComponent"},
        {"type": "Test.TplProbe", "fields": {"nope": 1, "speed": 9, "target": {"ref": 99}}}]}
    ]
  }
})";

// The files are in place before a test body runs, so a test may load the panel at once or add
// files of its own first.
class ObjectTemplateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A 2 x 2 image at four bytes a pixel takes 16 bytes, all of them 255 here.
    assets.files["ui/icon.png"] = testing::PngBytes(2, 2, std::vector<unsigned char>(16, 255));
    assets.files["ui/panel.prefab"] = kPanel;
  }
  void TearDown() override {
    // Several tests leave their instances alive, so they are cleared here, before the base fixture
    // is torn down.
    SceneManager::DestroyAll();
    EngineTest::TearDown();
  }
  testing::MemoryAssets assets;
};

TEST_F(ObjectTemplateTest, InstancesAreRealObjectsWithFieldsAndTheirOwnReferences) {
  // The capture has to exist before the load, because the errors are logged while loading and not
  // at Instantiate.
  ScopedLogCapture cap;
  auto tpl = std::dynamic_pointer_cast<ObjectTemplate>(assets.Load("ui/panel.prefab"));
  ASSERT_TRUE(tpl);
  // problems name the template and the offender; everything else loads
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "ui/panel.prefab: unknown component type 'Test.NoSuchComponent' on object Broken"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "ui/panel.prefab: Test.TplProbe has no field 'nope'"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "ui/panel.prefab: field Test.TplProbe.target: no object or component with id 99"));

  SceneObject* a = tpl->Instantiate();
  SceneObject* b = tpl->Instantiate();
  ASSERT_TRUE(a && b);
  for (SceneObject* root : {a, b}) {
    SCOPED_TRACE(root == a ? "first copy" : "second copy");
    EXPECT_EQ(root->name(), "Panel(Clone)");
    EXPECT_EQ(root->layer, 5);
    EXPECT_EQ(root->tag, "UI");
    EXPECT_EQ(root->node()->localPosition(), (Vector3{1, 2, 3}));
    Node* body = root->node()->Find("Body");
    Node* hand = root->node()->Find("Body/Hand");
    Node* broken = root->node()->Find("Broken");
    ASSERT_TRUE(body && hand && broken);
    // The root sits at (1, 2, 3) with scale 2, so the body's local (0, 1, 0) becomes (1, 2 + 2 *
    // 1, 3).
    EXPECT_TRUE(Approximately(body->position(), Vector3{1, 4, 3}));  // placed under the scaled root
    EXPECT_FALSE(hand->sceneObject()->activeSelf());

    auto* p = root->GetComponent<TplProbe>();
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->speed, 2.5f);
    EXPECT_EQ(p->count, 7);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->label, "hello");
    EXPECT_EQ(p->offset, (Vector3{0, 1, 0}));
    // "#00FF00" names no alpha, and the colour comes out opaque.
    EXPECT_EQ(p->tint, (Color{0, 1, 0, 1}));
    EXPECT_TRUE(SameRotation(p->turn, Quaternion::Euler(0, 90, 0)));
    // internal references point into this copy
    EXPECT_EQ(p->target.get(), body->sceneObject());
    auto* handProbe = hand->sceneObject()->GetComponent<TplProbe>();
    ASSERT_TRUE(handProbe);
    // The id 11 belongs to a component and not to an object; the same "ref" form finds either,
    // even below an inactive object.
    EXPECT_EQ(p->peer.get(), handProbe);
    EXPECT_EQ(handProbe->target.get(), root);
    EXPECT_EQ(handProbe->peer.get(), p);
    // A JSON null keeps its place in the list as an empty reference, hence three items and not
    // two.
    ASSERT_EQ(p->items.size(), 3u);
    EXPECT_EQ(p->items[0].get(), root);
    EXPECT_EQ(p->items[1].get(), body->sceneObject());
    EXPECT_FALSE(p->items[2]);
    // the asset reference is the one loaded sprite
    ASSERT_TRUE(p->icon);
    EXPECT_EQ(p->icon->rect, (Rect{0, 0, 2, 2}));
    // Awake ran once, after the fields were set; the inactive hand has not woken
    EXPECT_EQ(p->awakeCalls, 1);
    EXPECT_TRUE(p->targetAtAwake);
    EXPECT_EQ(handProbe->awakeCalls, 0);

    auto* brokenProbe = broken->sceneObject()->GetComponent<TplProbe>();
    ASSERT_TRUE(brokenProbe);
    // The unknown field beside it is skipped alone: speed still arrives, and the unresolved id 99
    // leaves target empty.
    EXPECT_FLOAT_EQ(brokenProbe->speed, 9);
    EXPECT_FALSE(brokenProbe->target);
  }
  // Scene references differ between the copies, while the sprite is one shared object.
  EXPECT_NE(a->GetComponent<TplProbe>()->target.get(), b->GetComponent<TplProbe>()->target.get());
  EXPECT_EQ(a->GetComponent<TplProbe>()->icon, b->GetComponent<TplProbe>()->icon);

  // the sprite lives as long as the template holds it, not only while the loader's cache does
  std::weak_ptr<Sprite> icon = a->GetComponent<TplProbe>()->icon;
  // With the cache cleared and both instances destroyed, the template is what still holds the
  // sprite.
  assets.loaded.clear();
  Object::DestroyImmediate(a);
  Object::DestroyImmediate(b);
  EXPECT_FALSE(icon.expired());
  SceneObject* c = tpl->Instantiate();
  EXPECT_EQ(c->GetComponent<TplProbe>()->icon, icon.lock());
  Object::DestroyImmediate(c);
  // The instance c went first, so dropping the template releases the last owner and the weak
  // pointer expires.
  tpl.reset();
  EXPECT_TRUE(icon.expired());
}

TEST_F(ObjectTemplateTest, InstantiateUnderAParent) {
  auto tpl = std::dynamic_pointer_cast<ObjectTemplate>(assets.Load("ui/panel.prefab"));
  ASSERT_TRUE(tpl);
  SceneObject* holder = SceneObject::Create("Holder");
  holder->node()->SetLocalPosition({10, 0, 0});
  // With false the template's local position is kept, so the copy stands at (11, 2, 3) in the
  // world.
  SceneObject* kept = tpl->Instantiate(holder->node(), false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->node()->parent(), holder->node());
  EXPECT_EQ(kept->node()->localPosition(), (Vector3{1, 2, 3}));
  // With true the template's position is taken as a world position and survives the holder's
  // offset of 10; the local x has to make up for it at -9.
  SceneObject* world = tpl->Instantiate(holder->node(), true);
  EXPECT_TRUE(Approximately(world->node()->position(), Vector3{1, 2, 3}));
  EXPECT_EQ(holder->node()->childCount(), 2);
}

TEST_F(ObjectTemplateTest, ScenesMakeAllTheirRoots) {
  // A scene lists several roots under "objects", and a reference may cross from one root to
  // another: Cam's probe points at Sun. The scene's name comes from its path, without folder and
  // extension.
  assets.files["maps/town.scene"] = R"({"objects": [
      {"name": "Sun", "id": 1},
      {"name": "Cam", "components": [{"type": "Test.TplProbe", "fields": {"target": {"ref": 1}}}]}]})";
  auto scene = std::dynamic_pointer_cast<SceneAsset>(assets.Load("maps/town.scene"));
  ASSERT_TRUE(scene);
  Scene* opened = scene->Open();
  ASSERT_EQ(opened, SceneManager::activeScene());
  EXPECT_EQ(opened->name(), "town");
  ASSERT_EQ(opened->roots().size(), 2u);
  EXPECT_EQ(opened->roots()[0]->name(), "Sun");
  auto* probe = opened->roots()[1]->GetComponent<TplProbe>();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->target.get(), opened->roots()[0]);
}

// A tree of the wrong shape fails the whole load with an empty result and a message, unlike an
// unknown field or component, which is logged while the rest loads.
TEST_F(ObjectTemplateTest, MalformedTreesAreRefused) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"root": {"name": "A", "children": {"name": "B"}}})", "the children of A must be an array"},
      {R"({"root": 5})", "a scene object must be a JSON object"},
      {R"({"nothing": 1})", "no \"root\" object or \"objects\" array"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    assets.files["bad.prefab"] = c.json;
    std::string err;
    EXPECT_FALSE(assets.Load("bad.prefab", nullptr, &err));
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
  // deep nesting is refused, not recursed into without limit
  std::string deep = R"({"root": )";
  // Each pass opens an object and its children array, and the second loop closes both in reverse
  // order. The text is therefore well-formed JSON, and the depth is the one thing to refuse.
  for (int i = 0; i < 300; ++i) deep += R"({"name": "n", "children": [)";
  deep += "{}";
  for (int i = 0; i < 300; ++i) deep += "]}";
  deep += "}";
  assets.files["deep.prefab"] = deep;
  std::string err;
  EXPECT_FALSE(assets.Load("deep.prefab", nullptr, &err));
  EXPECT_NE(err.find("nested deeper than"), std::string::npos) << err;
}

// A repeated id is logged but does not fail the load. Both A and B are still made, and references
// to the id go to the one that came first.
TEST_F(ObjectTemplateTest, DuplicateIdsAreReportedAndNotGuessed) {
  assets.files["dup.prefab"] = R"({"root": {"name": "R", "id": 1, "children": [
      {"name": "A", "id": 2}, {"name": "B", "id": 2,
       "components": [{"type": "Test.TplProbe", "fields": {"target": {"ref": 2}}}]}]}})";
  ScopedLogCapture cap;
  auto tpl = std::dynamic_pointer_cast<ObjectTemplate>(assets.Load("dup.prefab"));
  ASSERT_TRUE(tpl);
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "dup.prefab: id 2 is used twice"));
  SceneObject* r = tpl->Instantiate();
  auto* probe = r->node()->Find("B")->sceneObject()->GetComponent<TplProbe>();
  EXPECT_EQ(probe->target.get(), r->node()->Find("A")->sceneObject());  // the first holder keeps the id
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Checks a real UI component instead of the probe: the sprite path becomes a loaded sprite, whose
// texture has the fixture image's width of 2, and the number beside it is applied too.
TEST_F(ObjectTemplateTest, AnImageTakesItsSpriteFromTheTemplate) {
  assets.files["ui/button.prefab"] = R"({"root": {"name": "Button",
    "components": [{"type": "Engine.UI.Image", "fields": {"sprite": "ui/icon.png", "fillAmount": 0.5}}]}})";
  auto tpl = std::dynamic_pointer_cast<ObjectTemplate>(assets.Load("ui/button.prefab"));
  ASSERT_TRUE(tpl);
  SceneObject* obj = tpl->Instantiate();
  ASSERT_TRUE(obj);
  auto* image = obj->GetComponent<Image>();
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->sprite());
  EXPECT_EQ(image->sprite()->texture->width, 2);
  EXPECT_FLOAT_EQ(image->fillAmount(), 0.5f);
}

}  // namespace
}  // namespace engine
