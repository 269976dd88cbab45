/*
 * Lays children out in equal cells, in passes that build on each other. The input methods first
 * state the width and then the height the grid wants. The horizontal layout pass then sets anchors
 * and sizes, and the vertical one places the cells on both axes. Without a constraint the row
 * count comes from the group's current width, so the width must be settled before the vertical
 * passes run.
 */
#include "engine/ui/layout/grid_layout_group.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine {

ORVAN_DEFINE_TYPE(GridLayoutGroup, LayoutGroup, "Engine.UI.GridLayoutGroup", [](auto& t) {
  using G = GridLayoutGroup;
  t.Property("startCorner", &G::startCorner, &G::SetStartCorner);
  t.Property("startAxis", &G::startAxis, &G::SetStartAxis);
  t.Property("cellSize", &G::cellSize, &G::SetCellSize);
  t.Property("spacing", &G::spacing, &G::SetSpacing);
  t.Property("constraint", &G::constraint, &G::SetConstraint);
  t.Property("constraintCount", &G::constraintCount, &G::SetConstraintCount);
})

namespace {
// Rounds up: 7 children in rows of 3 give (7 + 3 - 1) / 3 = 3 rows.
int CeilDiv(int a, int b) { return b <= 0 ? a : (a + b - 1) / b; }
}  // namespace

// The count is later used as a divisor when cells are placed, so it is kept at 1 or more.
void GridLayoutGroup::SetConstraintCount(int n) { SetProperty(constraintCount_, std::max(1, n)); }

// For example, a width of 320 without padding, cells of 100 and spacing of 10 give 330.001 / 110,
// so 3 cells fit.
int GridLayoutGroup::CellsThatFit(int axis) const {
  float step = AxisValue(cellSize_, axis) + AxisValue(spacing_, axis);
  if (step <= 0) return std::numeric_limits<int>::max();
  Rect r = rect() ? rect()->rect() : Rect{};
  float available = (axis == 0 ? r.width : r.height) - (axis == 0 ? padding().horizontal() : padding().vertical());
  // The last cell needs no spacing after it; the epsilon keeps an exact fit from losing a cell.
  float fit = std::floor((available + AxisValue(spacing_, axis) + 0.001f) / step);
  // The comparison is done in float before the cast, because converting a float beyond int's range
  // is undefined.
  return std::max(1, fit >= float(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(fit));
}

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  const int n = static_cast<int>(rectChildren().size());
  int minColumns, preferredColumns;
  if (constraint_ == Constraint::FixedColumnCount) {
    minColumns = preferredColumns = constraintCount_;
  } else if (constraint_ == Constraint::FixedRowCount) {
    minColumns = preferredColumns = CeilDiv(n, constraintCount_);
  } else {
    minColumns = 1;
    // Aims at a roughly square grid: 10 children prefer 4 columns.
    preferredColumns = static_cast<int>(std::ceil(std::sqrt(double(n))));
  }
  auto width = [&](int columns) {
    // The last column has no gap after it: 3 columns of 100 with spacing 10 take 330 - 10 = 320.
    return padding().horizontal() + (cellSize_.x + spacing_.x) * columns - spacing_.x;
  };
  SetLayoutInputForAxis(width(minColumns), width(preferredColumns), -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  const int n = static_cast<int>(rectChildren().size());
  int rows;
  if (constraint_ == Constraint::FixedColumnCount)
    rows = CeilDiv(n, constraintCount_);
  else if (constraint_ == Constraint::FixedRowCount)
    rows = constraintCount_;
  else
    rows = CeilDiv(n, CellsThatFit(0));
  float height = padding().vertical() + (cellSize_.y + spacing_.y) * rows - spacing_.y;
  SetLayoutInputForAxis(height, height, -1, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() { SetCellsAlongAxis(0); }
void GridLayoutGroup::SetLayoutVertical() { SetCellsAlongAxis(1); }

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  const auto& children = rectChildren();
  const int n = static_cast<int>(children.size());
  if (axis == 0) {
    // The horizontal pass only sizes the cells; positions need both axes' counts, known in the
    // vertical pass.
    for (RectNode* child : children) {
      // Both anchors sit on one point, so the size delta is the cell's size and does not stretch
      // with the group.
      child->SetAnchorMin({0, 1});
      child->SetAnchorMax({0, 1});
      child->SetSizeDelta(cellSize_);
    }
    return;
  }
  // From here n is at least 1, which std::clamp needs below, as its upper bound must not be less
  // than 1.
  if (n == 0) return;

  int cellCountX = 1, cellCountY = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    cellCountX = constraintCount_;
    cellCountY = CeilDiv(n, cellCountX);
  } else if (constraint_ == Constraint::FixedRowCount) {
    cellCountY = constraintCount_;
    cellCountX = CeilDiv(n, cellCountY);
  } else {
    cellCountX = CellsThatFit(0);
    cellCountY = CellsThatFit(1);
  }

  // Relies on the numbering of Corner: the remainder picks right, the quotient picks lower.
  // LowerRight is 3, which gives 1 and 1.
  const int cornerX = static_cast<int>(startCorner_) % 2;
  const int cornerY = static_cast<int>(startCorner_) / 2;
  int cellsPerMainAxis, actualX, actualY;
  if (startAxis_ == Axis::Horizontal) {
    cellsPerMainAxis = cellCountX;
    // Counts only cells in use, so 3 children where 5 would fit are aligned as a block of 3.
    actualX = std::clamp(cellCountX, 1, n);
    actualY = std::clamp(cellCountY, 1, CeilDiv(n, cellsPerMainAxis));
  } else {
    cellsPerMainAxis = cellCountY;
    actualY = std::clamp(cellCountY, 1, n);
    actualX = std::clamp(cellCountX, 1, CeilDiv(n, cellsPerMainAxis));
  }

  Vector2 required{actualX * cellSize_.x + (actualX - 1) * spacing_.x,
                   actualY * cellSize_.y + (actualY - 1) * spacing_.y};
  Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};

  for (int i = 0; i < n; ++i) {
    int x, y;
    if (startAxis_ == Axis::Horizontal) {
      x = i % cellsPerMainAxis;
      y = i / cellsPerMainAxis;
    } else {
      x = i / cellsPerMainAxis;
      y = i % cellsPerMainAxis;
    }
    // Mirrors within the used cells. With 5 children in 3 columns, child 3 is at x 0, y 1; from
    // LowerRight it moves to x 2, y 0.
    if (cornerX == 1) x = actualX - 1 - x;
    if (cornerY == 1) y = actualY - 1 - y;
    SetChildAlongAxis(*children[i], 0, start.x + (cellSize_.x + spacing_.x) * x, cellSize_.x, 1);
    SetChildAlongAxis(*children[i], 1, start.y + (cellSize_.y + spacing_.y) * y, cellSize_.y, 1);
  }
}

}  // namespace engine
