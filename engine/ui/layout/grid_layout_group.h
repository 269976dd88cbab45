#pragma once
// Children in a grid of equal cells, filled row by row (startAxis Horizontal) or column by column,
// from one of the four corners. Without a constraint the group's width decides the column count;
// a fixed column or row count decides it instead.
#include "engine/ui/layout/layout_group.h"

namespace engine {

class GridLayoutGroup : public LayoutGroup {
  ORVAN_TYPE(GridLayoutGroup)
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  Corner startCorner() const { return startCorner_; }
  void SetStartCorner(Corner c) { SetProperty(startCorner_, c); }
  Axis startAxis() const { return startAxis_; }
  void SetStartAxis(Axis a) { SetProperty(startAxis_, a); }
  Vector2 cellSize() const { return cellSize_; }
  void SetCellSize(Vector2 s) { SetProperty(cellSize_, s); }
  Vector2 spacing() const { return spacing_; }
  void SetSpacing(Vector2 s) { SetProperty(spacing_, s); }
  Constraint constraint() const { return constraint_; }
  void SetConstraint(Constraint c) { SetProperty(constraint_, c); }
  int constraintCount() const { return constraintCount_; }
  void SetConstraintCount(int n);  // at least 1

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;

 private:
  void SetCellsAlongAxis(int axis);
  // Cells that fit across `available` pixels (padding taken off) on `axis`; at least 1.
  int CellsThatFit(int axis) const;
  Corner startCorner_ = Corner::UpperLeft;
  Axis startAxis_ = Axis::Horizontal;
  Vector2 cellSize_{100, 100};
  Vector2 spacing_{0, 0};
  Constraint constraint_ = Constraint::Flexible;
  int constraintCount_ = 2;
};

}  // namespace engine
