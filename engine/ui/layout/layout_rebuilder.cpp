#include "engine/ui/layout/layout_rebuilder.h"

#include <algorithm>
#include <memory>

#include "engine/ui/canvas.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {
namespace {

void RebuildRoot(RectNode* root);

// One marked root, as the canvas rebuild sees it: laid out in the layout stage (parents before
// children, as the registry orders elements), forgotten once the layout stage is complete.
struct RootElement final : ICanvasElement {
  explicit RootElement(RectNode* r) : root(r) {}
  void Rebuild(CanvasUpdate stage) override {
    if (stage != CanvasUpdate::Layout || !pending) return;
    pending = false;
    if (RectNode* r = root.get()) RebuildRoot(r);
  }
  void LayoutComplete() override;
  Node* canvasElementNode() const override { return root.get(); }
  Ref<RectNode> root;
  bool pending = true;
};

struct RebuildState {
  std::vector<std::unique_ptr<RootElement>> marked;
  int rebuilding = 0;
  long count = 0;
};

// Never destroyed: its elements would leave a registry that may already be gone at exit.
RebuildState& State() {
  static RebuildState* s = new RebuildState;
  return *s;
}

void RootElement::LayoutComplete() {
  if (pending) {  // marked again after its turn (by a later stage): the next rebuild takes it
    CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this);
    return;
  }
  auto& m = State().marked;
  auto it = std::find_if(m.begin(), m.end(), [this](const auto& e) { return e.get() == this; });
  if (it != m.end()) m.erase(it);  // destroys this element, which leaves the registry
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

void RebuildRoot(RectNode* root) {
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
  RootElement* e = nullptr;
  for (auto& m : s.marked)
    if (m->root.get() == root) e = m.get();
  if (!e) e = s.marked.emplace_back(std::make_unique<RootElement>(root)).get();
  e->pending = true;
  // Again each time: an engine reset empties the registry under a mark.
  CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(e);
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectNode* layoutRoot) {
  if (layoutRoot) RebuildRoot(layoutRoot);
}

void LayoutRebuilder::RebuildMarked() {
  std::vector<RootElement*> pending;
  for (auto& m : State().marked)
    if (m->pending) pending.push_back(m.get());
  std::stable_sort(pending.begin(), pending.end(),
                   [](RootElement* a, RootElement* b) { return Depth(a->root.get()) < Depth(b->root.get()); });
  // The elements stay registered; their turn in the canvas rebuild finds nothing left to do.
  for (RootElement* e : pending) e->Rebuild(CanvasUpdate::Layout);
}

bool LayoutRebuilder::isRebuilding() { return State().rebuilding > 0; }

std::vector<RectNode*> LayoutRebuilder::MarkedRoots() {
  std::vector<RectNode*> out;
  for (auto& m : State().marked)
    if (RectNode* r = m->root.get(); r && m->pending) out.push_back(r);
  return out;
}

long LayoutRebuilder::rebuildCount() { return State().count; }
void LayoutRebuilder::ResetRebuildCount() { State().count = 0; }

}  // namespace engine
