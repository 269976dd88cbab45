/*
 * Reads JSON trees of scene objects into TemplateTree data and later builds live objects from that
 * data. Loading goes from ReadTree into TreeReader, which numbers the ids in one pass and reads
 * objects and fields in a second, so references can be stored as placeholder handles. Build
 * creates the objects first, then swaps placeholders for real handles while setting fields, then
 * applies active flags and finally the parent. Broken structure fails the load, while a bad value
 * inside an object is logged and left at its default or dropped.
 */
#include "engine/assets/object_template.h"

#include <functional>
#include <unordered_map>

#include "engine/assets/asset_kinds.h"
#include "engine/assets/field_json.h"
#include "engine/core/log.h"

namespace engine {

ORVAN_DEFINE_TYPE(ObjectTemplate, Object, "Engine.ObjectTemplate", [](auto&) {})
ORVAN_DEFINE_TYPE(SceneAsset, Object, "Engine.SceneAsset", [](auto&) {})

using json = AssetJson;

// ---------------- reading ----------------

namespace {

// Roots are at depth 0, so depth 256 still loads and 257 fails. CollectIds enforces this before
// ReadObject and MakeObject recurse over the same tree without a check of their own.
constexpr int kMaxDepth = 256;

// Serves one tree: next_ and the id maps are not reset between calls. The localRef callback
// captures this, so a reader must stay where it was constructed.
class TreeReader {
 public:
  TreeReader(TemplateTree& tree, const AssetResolver& resolve) : tree_(tree), resolve_(resolve) {
    ctx_.assetPath = tree.path;
    ctx_.resolve = &resolve_;
    ctx_.dependencies = &tree.dependencies;
    // Yields a placeholder with generation 0, not a live handle; Remap replaces it during Build.
    // An unknown id returns false and leaves out untouched.
    ctx_.localRef = [this](int64_t id, ObjectHandle& out) {
      auto it = ids_.find(id);
      if (it == ids_.end()) return false;
      out = {it->second, 0};
      return true;
    };
  }

  bool Read(const json& roots, std::string& error) {
    // Ids first, so that a field may refer to an object that comes later in the file.
    for (auto& r : roots)
      if (!CollectIds(r, 0, error)) return false;
    // next_ starts at 1 and points past the last slot given: three claimed ids leave it at 4, so
    // localCount is 3.
    tree_.localCount = next_ - 1;
    for (auto& r : roots) {
      TemplateObject o;
      ReadObject(r, o);
      tree_.roots.push_back(std::move(o));
    }
    return true;
  }

 private:
  // The slot of the element that claimed its id (a later duplicate gets none).
  uint32_t IndexOf(const json& j) const {
    // Slot 0 also covers an element without an id or with one that is not an integer.
    auto f = claimed_.find(&j);
    return f == claimed_.end() ? 0 : f->second;
  }

  // An id is optional, and a bad one costs the element only its slot: the error is logged and
  // loading goes on.
  void Claim(const json& j, const std::string& what) {
    auto it = j.find("id");
    if (it == j.end()) return;
    if (!it->is_number_integer()) {
      Log::Error(tree_.path + ": the id of " + what + " must be an integer");
      return;
    }
    int64_t id = it->get<int64_t>();
    // emplace keeps the first owner, so references to a repeated id lead to that element. next_
    // does not advance here, which keeps the slots free of gaps.
    if (!ids_.emplace(id, next_).second) {
      Log::Error(tree_.path + ": id " + std::to_string(id) + " is used twice; " + what + " cannot be referred to");
      return;
    }
    // The key is the element's address, so the same JSON values must be passed to both passes,
    // neither copied nor moved in between.
    claimed_[&j] = next_++;
  }

  // Checks the structure as well as claiming ids. ReadObject depends on it having refused objects
  // that are not JSON objects and children that are not arrays.
  bool CollectIds(const json& o, int depth, std::string& error) {
    if (!o.is_object()) {
      error = "a scene object must be a JSON object";
      return false;
    }
    if (depth > kMaxDepth) {
      error = "objects nested deeper than " + std::to_string(kMaxDepth);
      return false;
    }
    std::string name = o.value("name", std::string("SceneObject"));
    Claim(o, "object " + name);
    if (auto n = o.find("node"); n != o.end() && n->is_object()) Claim(*n, "the node of " + name);
    if (auto cs = o.find("components"); cs != o.end() && cs->is_array())
      for (auto& c : *cs)
        if (c.is_object()) Claim(c, "a component of " + name);
    if (auto ks = o.find("children"); ks != o.end()) {
      if (!ks->is_array()) {
        error = "the children of " + name + " must be an array";
        return false;
      }
      for (auto& k : *ks)
        if (!CollectIds(k, depth + 1, error)) return false;
    }
    return true;
  }

  void ReadObject(const json& j, TemplateObject& o) {
    o.name = j.value("name", std::string("SceneObject"));
    o.localIndex = IndexOf(j);
    if (auto a = j.find("active"); a != j.end()) {
      if (a->is_boolean())
        o.active = a->get<bool>();
      else
        Log::Error(tree_.path + ": 'active' of " + o.name + " must be true or false");
    }
    if (auto l = j.find("layer"); l != j.end()) {
      // The range is tested on the 64-bit value before narrowing to int, so 4294967296 is refused
      // instead of possibly wrapping to layer 0.
      if (l->is_number_integer() && l->get<int64_t>() >= 0 && l->get<int64_t>() < 32)
        o.layer = l->get<int>();
      else
        Log::Error(tree_.path + ": 'layer' of " + o.name + " must be an integer from 0 to 31");
    }
    if (auto t = j.find("tag"); t != j.end()) {
      if (t->is_string())
        o.tag = t->get<std::string>();
      else
        Log::Error(tree_.path + ": 'tag' of " + o.name + " must be a string");
    }
    // Set before the file's node is looked at, so an object with no node entry, or an unusable
    // one, still has a type to create.
    o.nodeType = &Node::StaticType();
    o.node.type = o.nodeType;
    if (auto n = j.find("node"); n != j.end()) {
      if (!n->is_object()) {
        Log::Error(tree_.path + ": the node of " + o.name + " must be an object");
      } else {
        if (auto t = n->find("type"); t != n->end()) {
          const TypeInfo* nt = t->is_string() ? TypeRegistry::Find(t->get<std::string>()) : nullptr;
          if (nt && nt->IsSubclassOf(Node::StaticType()) && nt->factory)
            o.nodeType = nt;
          else
            Log::Error(tree_.path + ": unknown node type " + t->dump() + " on object " + o.name + "; using Engine.Node");
        }
        // Repeated because the lookup above may have chosen a derived type. The fields must be
        // read against that final type, or against Engine.Node after an unknown name.
        o.node.type = o.nodeType;
        o.node.localIndex = IndexOf(*n);
        if (n->contains("fields")) ReadTypeFields((*n)["fields"], *o.nodeType, ctx_, o.node.fields);
      }
    }
    if (auto cs = j.find("components"); cs != j.end()) {
      if (!cs->is_array())
        Log::Error(tree_.path + ": the components of " + o.name + " must be an array");
      else
        for (auto& c : *cs) ReadComponent(c, o);  // by reference: ids are keyed by element
    }
    if (auto ks = j.find("children"); ks != j.end())
      for (auto& k : *ks) {
        TemplateObject child;
        ReadObject(k, child);
        o.children.push_back(std::move(child));
      }
  }

  // A refused component is logged and left out, but a slot claimed for its id in the first pass
  // stays reserved. References to it turn into empty handles in Build.
  void ReadComponent(const json& c, TemplateObject& o) {
    std::string typeName = c.is_object() ? c.value("type", std::string()) : std::string();
    const TypeInfo* t = TypeRegistry::Find(typeName);
    if (!t) {
      Log::Error(tree_.path + ": unknown component type '" + typeName + "' on object " + o.name);
      return;
    }
    // Nodes are refused here because SceneObject::Create already receives the object's node type;
    // a node is described under "node" instead.
    if (!t->IsSubclassOf(Component::StaticType()) || !t->factory || t->IsSubclassOf(Node::StaticType())) {
      Log::Error(tree_.path + ": " + typeName + " on object " + o.name + " is not a component that can be added");
      return;
    }
    TemplateComponent tc;
    tc.type = t;
    tc.localIndex = IndexOf(c);
    if (c.contains("fields")) ReadTypeFields(c["fields"], *t, ctx_, tc.fields);
    o.components.push_back(std::move(tc));
  }

  TemplateTree& tree_;
  const AssetResolver& resolve_;
  FieldReadContext ctx_;
  std::unordered_map<int64_t, uint32_t> ids_;
  std::unordered_map<const json*, uint32_t> claimed_;
  uint32_t next_ = 1;
};

// With a rootsKey, that entry wins over "objects" and is wrapped as a list of one. On failure
// r.error holds the reason.
bool ReadTree(const LoadRequest& r, const char* rootsKey, TemplateTree& tree) {
  json doc;
  if (!ParseJsonObject(r, doc)) return false;
  json roots;
  if (rootsKey && doc.contains(rootsKey))
    roots = json::array({doc[rootsKey]});
  else if (doc.contains("objects") && doc["objects"].is_array())
    roots = doc["objects"];
  else {
    r.error = std::string("no ") + (rootsKey ? "\"root\" object or " : "") + "\"objects\" array";
    return false;
  }
  // Must come before the reader is constructed, since its constructor hands the path to the field
  // context.
  tree.path = r.path;
  TreeReader reader(tree, r.resolve);
  return reader.Read(roots, r.error);
}

}  // namespace

namespace {

// Accepts either a "root" object or an "objects" array, as long as exactly one root results.
std::shared_ptr<Object> LoadObjectTemplate(const LoadRequest& r) {
  auto t = std::make_shared<ObjectTemplate>();
  if (!ReadTree(r, "root", t->tree)) return nullptr;
  if (t->tree.roots.size() != 1) {
    r.error = "an object template has exactly one root object, this one has " + std::to_string(t->tree.roots.size());
    return nullptr;
  }
  t->SetName(AssetStem(r.path));
  return t;
}

// Passes no root key, so only "objects" counts here, and an empty array is a valid scene.
std::shared_ptr<Object> LoadSceneAsset(const LoadRequest& r) {
  auto s = std::make_shared<SceneAsset>();
  if (!ReadTree(r, nullptr, s->tree)) return nullptr;
  s->SetName(AssetStem(r.path));
  return s;
}

// ".unity" scenes use the same JSON form as ".scene".
const AssetKindRegistration kTemplate(JsonAssetKind("template", {".prefab"}, LoadObjectTemplate));
const AssetKindRegistration kScene(JsonAssetKind("scene", {".scene", ".unity"}, LoadSceneAsset));

}  // namespace

// ---------------- instantiation ----------------

namespace {

using Handles = std::vector<ObjectHandle>;  // placeholder slot -> new object

// Only generation 0 with a nonzero slot is a placeholder; other handles pass unchanged. With a map
// of size 4, slot 2 becomes map[2] and slot 9 an empty handle. Lists are handled element by
// element, at any nesting.
void Remap(FieldValue& v, const Handles& map) {
  if (auto* h = std::get_if<ObjectHandle>(&v.v)) {
    if (h->gen == 0 && h->slot != 0) *h = h->slot < map.size() ? map[h->slot] : ObjectHandle{};
  } else if (auto* l = std::get_if<FieldList>(&v.v)) {
    for (auto& x : *l) Remap(x, map);
  }
}

// Keeps a handle instead of a pointer, so an object that is gone by the time fields are set
// resolves to null and is skipped.
struct Made {
  const TemplateComponent* desc;
  ObjectHandle target;
};

// Creates the object, its components and its children depth first without setting reflected
// fields. Each new handle is entered in map under its slot, and made lists the node before the
// components, which fixes the order in which fields are set.
SceneObject* MakeObject(const TemplateObject& t, Scene* scene, Handles& map, std::vector<Made>& made,
                        std::vector<std::pair<const TemplateObject*, ObjectHandle>>& objects, const std::string& path) {
  SceneObject* so = SceneObject::Create(t.name, t.nodeType ? *t.nodeType : Node::StaticType(), scene);
  so->layer = t.layer;
  so->tag = t.tag;
  if (t.localIndex && t.localIndex < map.size()) map[t.localIndex] = so->handle();
  if (t.node.localIndex && t.node.localIndex < map.size()) map[t.node.localIndex] = so->node()->handle();
  made.push_back({&t.node, so->node()->handle()});
  objects.emplace_back(&t, so->handle());
  for (auto& c : t.components) {
    Component* comp = so->AddComponent(*c.type);
    if (!comp) {
      Log::Error(path + ": could not add " + c.type->name + " to " + t.name);
      continue;
    }
    if (c.localIndex && c.localIndex < map.size()) map[c.localIndex] = comp->handle();
    made.push_back({&c, comp->handle()});
  }
  for (auto& k : t.children) {
    SceneObject* child = MakeObject(k, scene, map, made, objects, path);
    child->node()->SetParent(so->node(), false);
  }
  return so;
}

}  // namespace

// The scene is the one given, else the parent's, else the active one. A negative onlyRoot builds
// all roots; otherwise references into the skipped roots come out empty.
std::vector<SceneObject*> TemplateTree::Build(Scene* scene, Node* parent, bool worldPositionStays, int onlyRoot) const {
  std::vector<SceneObject*> out;
  if (!scene) scene = parent && parent->sceneObject() ? parent->sceneObject()->scene() : SceneManager::activeScene();
  ActivationBatch batch;  // every field is set before any Awake
  // One extra entry because slots start at 1; entry 0 stays unused.
  Handles map(localCount + 1);
  std::vector<Made> made;
  std::vector<std::pair<const TemplateObject*, ObjectHandle>> objects;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (onlyRoot >= 0 && static_cast<size_t>(onlyRoot) != i) continue;
    out.push_back(MakeObject(roots[i], scene, map, made, objects, path));
  }
  // Runs only after all objects exist, because a field of the first object may refer to the last
  // one.
  for (auto& m : made) {
    Object* target = Object::Resolve(m.target);
    if (!target) continue;
    for (auto& [field, value] : m.desc->fields) {
      // Remap works on a copy: the template keeps its placeholders for the next instantiation.
      FieldValue v = value;
      Remap(v, map);
      field->set(*target, v);
    }
  }
  for (auto& [t, h] : objects)
    if (auto* so = static_cast<SceneObject*>(Object::Resolve(h))) so->SetActive(t->active);
  // Only the roots need this, as MakeObject has already attached the children. Coming after the
  // fields, it applies worldPositionStays to the placement read from the file.
  if (parent)
    for (SceneObject* r : out) r->node()->SetParent(parent, worldPositionStays);
  return out;
}

SceneObject* ObjectTemplate::Instantiate(Node* parent, bool worldPositionStays) const {
  if (tree.roots.empty()) {
    Log::Error("Instantiate: the object template " + name() + " is empty");
    return nullptr;
  }
  auto made = tree.Build(nullptr, parent, worldPositionStays, 0);
  if (made.empty()) return nullptr;
  SceneObject* root = made.front();
  // A root "Door" becomes "Door(Clone)". The node carries its own name, so it is renamed to match.
  root->SetName(root->name() + "(Clone)");
  root->node()->SetName(root->name());
  return root;
}

std::vector<SceneObject*> SceneAsset::Instantiate(Scene* scene) const { return tree.Build(scene, nullptr, false); }

Scene* SceneAsset::Open() const {
  Scene* s = SceneManager::LoadScene(name());
  tree.Build(s, nullptr, false);
  return s;
}

}  // namespace engine
