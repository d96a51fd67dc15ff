#pragma once
// Canvases: windows that lay out their child windows. A child window is created with the
// canvas as its parent. Main thread only.

#include <map>

#include "ui/iwindow.h"

class QGridLayout;
class QHBoxLayout;
class QSplitter;

// Lays out its children in one row, in the order of their creation.
class ISetCanvas : public IWindow {
 public:
  enum PackType { packTight = 0, packEven = 1, packExpanded = 2 };

  ISetCanvas(unsigned long id, IWindow* parent, IWindow* owner);

  // The space around the children.
  ISetCanvas& setMargin(const ISize& margin);
  // packExpanded gives every child the width of the widest.
  ISetCanvas& setPackType(PackType type);

 protected:
  void childAdded(IWindow& child) override;

 private:
  void applyPack();
  QHBoxLayout* layout_;
  PackType pack_ = packTight;
};

// A grid. Columns and rows count from 1; sizes are pixels. A column or row that is given no
// size fits its content, and is the default cell size when it holds nothing. Only expandable
// columns and rows take up extra space.
class IMultiCellCanvas : public IWindow {
 public:
  IMultiCellCanvas(unsigned long id, IWindow* parent, IWindow* owner);

  IMultiCellCanvas& addToCell(IWindow* window, int column, int row, int columnSpan = 1,
                              int rowSpan = 1);
  // width 0 means the default cell width.
  IMultiCellCanvas& setColumnWidth(int column, int width, bool expandable = false);
  IMultiCellCanvas& setRowHeight(int row, int height, bool expandable = false);
  IMultiCellCanvas& setDefaultCell(const ISize& size);
  ISize defaultCell() const { return defaultCell_; }

 private:
  void applySizes();
  QGridLayout* grid_;
  ISize defaultCell_{10, 10};
  std::map<int, std::pair<int, bool>> columns_, rows_;
  int columnCount_ = 0, rowCount_ = 0;
};

// Two or more panes separated by split bars. With a horizontal split the panes stand one
// above the other, in the order of their creation; with a vertical split they stand side by
// side, the pane created first on the right.
class ISplitCanvas : public IWindow {
 public:
  enum Orientation { horizontalSplit, verticalSplit };

  ISplitCanvas(unsigned long id, IWindow* parent, IWindow* owner,
               Orientation orientation = verticalSplit);

  ISplitCanvas& setOrientation(Orientation orientation);
  Orientation orientation() const { return orientation_; }
  // The share of the canvas, in percent, that the pane of window takes.
  ISplitCanvas& setSplitWindowPercentage(IWindow* window, unsigned long percentage);
  unsigned long splitWindowPercentage(IWindow* window) const;
  // The panes in the order they stand: top to bottom, or left to right.
  std::vector<IWindow*> panesInOrder() const;

 protected:
  void childAdded(IWindow& child) override;

 private:
  void arrange();
  QSplitter* splitter_;
  Orientation orientation_;
  // Widgets, not wrappers: a pane may be destroyed before the canvas.
  std::vector<QPointer<QWidget>> panes_;
  std::map<QWidget*, unsigned long> percentages_;
};
