#include "engine/ui/layout/layout_rebuilder.h"

#include <algorithm>

#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {
namespace {

struct RebuildState {
  std::vector<Ref<RectNode>> marked;
  int rebuilding = 0;
  long count = 0;
};

RebuildState& State() {
  static RebuildState s;
  return s;
}

template <typename I>
bool HasActiveComponent(const RectNode* rect) {
  if (!rect) return false;
  for (const auto& c : rect->sceneObject()->components())
    if (dynamic_cast<I*>(c.get()) && c->isActiveAndEnabled()) return true;
  return false;
}

template <typename I>
std::vector<I*> ActiveComponents(const RectNode* rect) {
  std::vector<I*> out;
  for (const auto& c : rect->sceneObject()->components())
    if (auto* i = dynamic_cast<I*>(c.get()); i && c->isActiveAndEnabled()) out.push_back(i);
  return out;
}

bool HasAnyComponent(const RectNode* rect, bool (*is)(const Component*)) {
  for (const auto& c : rect->sceneObject()->components())
    if (is(c.get())) return true;
  return false;
}

int Depth(const Node* n) {
  int d = 0;
  for (; n; n = n->parent()) ++d;
  return d;
}

// Children first: a parent's figures are made of its children's. A subtree without layout
// elements or groups has nothing to say and is skipped.
template <typename Fn>
void Calculate(RectNode* rect, Fn fn) {
  if (!rect || !rect->sceneObject()->activeInHierarchy()) return;
  auto elements = ActiveComponents<ILayoutElement>(rect);
  if (elements.empty() &&
      !HasAnyComponent(rect, [](const Component* c) { return dynamic_cast<const ILayoutGroup*>(c) != nullptr; }))
    return;
  for (Node* child : rect->children()) Calculate(dynamic_cast<RectNode*>(child), fn);
  for (ILayoutElement* e : elements) fn(*e);
}

// Parents first: a group sizes its children from its own size, which its own fitter (or its
// parent group) has just set.
template <typename Fn>
void Control(RectNode* rect, Fn fn) {
  if (!rect || !rect->sceneObject()->activeInHierarchy()) return;
  auto controllers = ActiveComponents<ILayoutController>(rect);
  if (controllers.empty()) return;
  for (ILayoutController* c : controllers)
    if (dynamic_cast<ILayoutSelfController*>(c)) fn(*c);
  for (ILayoutController* c : controllers)
    if (!dynamic_cast<ILayoutSelfController*>(c)) fn(*c);
  for (Node* child : std::vector<Node*>(rect->children())) Control(dynamic_cast<RectNode*>(child), fn);
}

void Rebuild(RectNode* root) {
  auto& s = State();
  ++s.rebuilding;
  Calculate(root, [](ILayoutElement& e) { e.CalculateLayoutInputHorizontal(); });
  Control(root, [](ILayoutController& c) { c.SetLayoutHorizontal(); });
  Calculate(root, [](ILayoutElement& e) { e.CalculateLayoutInputVertical(); });
  Control(root, [](ILayoutController& c) { c.SetLayoutVertical(); });
  --s.rebuilding;
  ++s.count;
}

bool IsLayoutGroupParent(Node* n) {
  auto* r = dynamic_cast<RectNode*>(n);
  return r && HasActiveComponent<ILayoutGroup>(r);
}

// Graphics and rect nodes mark layout through the rect node's hook.
[[maybe_unused]] const bool kHandlerInstalled = (RectNode::SetLayoutRebuildHandler(&LayoutRebuilder::MarkLayoutForRebuild), true);

}  // namespace

void LayoutRebuilder::MarkLayoutForRebuild(RectNode* rect) {
  auto& s = State();
  if (!rect || s.rebuilding) return;
  RectNode* root = rect;
  for (Node* p = rect->parent(); IsLayoutGroupParent(p); p = p->parent()) root = static_cast<RectNode*>(p);
  if (root == rect && !HasActiveComponent<ILayoutController>(rect)) return;
  for (auto& m : s.marked)
    if (m.get() == root) return;
  s.marked.emplace_back(root);
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectNode* layoutRoot) {
  if (layoutRoot) Rebuild(layoutRoot);
}

void LayoutRebuilder::RebuildMarked() {
  auto& s = State();
  if (s.marked.empty()) return;
  std::vector<Ref<RectNode>> roots;
  roots.swap(s.marked);
  std::stable_sort(roots.begin(), roots.end(), [](const Ref<RectNode>& a, const Ref<RectNode>& b) {
    return Depth(a.get()) < Depth(b.get());
  });
  for (auto& r : roots)
    if (RectNode* root = r.get()) Rebuild(root);
}

bool LayoutRebuilder::isRebuilding() { return State().rebuilding > 0; }

std::vector<RectNode*> LayoutRebuilder::MarkedRoots() {
  std::vector<RectNode*> out;
  for (auto& m : State().marked)
    if (RectNode* r = m.get()) out.push_back(r);
  return out;
}

long LayoutRebuilder::rebuildCount() { return State().count; }
void LayoutRebuilder::ResetRebuildCount() { State().count = 0; }

}  // namespace engine
