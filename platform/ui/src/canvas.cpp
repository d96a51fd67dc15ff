/*
 * Arranges child windows in three ways: in a row, in a grid of numbered cells, and in panes with
 * movable bars between them. Each constructor builds its Qt widget first and notifies the parent
 * last, when the canvas is ready to be placed. The row and the split canvas take in children
 * through childAdded(), while the grid takes them through addToCell(). Setters store their value
 * and then reapply the whole arrangement, so they may be called in whatever order suits the
 * caller.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSplitter>
#include <QWidget>
#include <algorithm>

#include "ui/icanvas.h"

ISetCanvas::ISetCanvas(unsigned long id, IWindow* parent, IWindow*) {
  auto* w = new QWidget(parentWidget(parent));
  setWidget(w, id, true);
  layout_ = new QHBoxLayout(w);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(6);
  notifyParent(parent, *this);
}

ISetCanvas& ISetCanvas::setMargin(const ISize& margin) {
  layout_->setContentsMargins(margin.width, margin.height, margin.width, margin.height);
  return *this;
}

ISetCanvas& ISetCanvas::setPackType(PackType type) {
  pack_ = type;
  applyPack();
  return *this;
}

void ISetCanvas::childAdded(IWindow& child) {
  layout_->addWidget(child.widget());
  applyPack();
}

// Gives the widgets in the row one common minimum width, that of the widest size hint. Hints of
// 60, 90 and 75 make all three at least 90 wide. It runs again after an addition, since a new
// child may be the widest.
void ISetCanvas::applyPack() {
  if (pack_ != packExpanded) return;
  int widest = 0;
  for (int i = 0; i < layout_->count(); ++i)
    if (QWidget* w = layout_->itemAt(i)->widget()) widest = std::max(widest, w->sizeHint().width());
  for (int i = 0; i < layout_->count(); ++i)
    if (QWidget* w = layout_->itemAt(i)->widget()) w->setMinimumWidth(widest);
}

IMultiCellCanvas::IMultiCellCanvas(unsigned long id, IWindow* parent, IWindow*) {
  auto* w = new QWidget(parentWidget(parent));
  setWidget(w, id, true);
  grid_ = new QGridLayout(w);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(0);
  notifyParent(parent, *this);
}

IMultiCellCanvas& IMultiCellCanvas::addToCell(IWindow* window, int column, int row, int columnSpan,
                                              int rowSpan) {
  // Callers count columns and rows from 1, Qt from 0. The counts grow to the last cell covered:
  // column 2 with a span of 3 reaches column 2 + 3 - 1 = 4.
  grid_->addWidget(window->widget(), row - 1, column - 1, rowSpan, columnSpan);
  columnCount_ = std::max(columnCount_, column + columnSpan - 1);
  rowCount_ = std::max(rowCount_, row + rowSpan - 1);
  applySizes();
  return *this;
}

IMultiCellCanvas& IMultiCellCanvas::setColumnWidth(int column, int width, bool expandable) {
  columns_[column] = {width, expandable};
  columnCount_ = std::max(columnCount_, column);
  applySizes();
  return *this;
}

IMultiCellCanvas& IMultiCellCanvas::setRowHeight(int row, int height, bool expandable) {
  rows_[row] = {height, expandable};
  rowCount_ = std::max(rowCount_, row);
  applySizes();
  return *this;
}

IMultiCellCanvas& IMultiCellCanvas::setDefaultCell(const ISize& size) {
  defaultCell_ = size;
  applySizes();
  return *this;
}

// Walks the cells from 1 up to the highest column and row seen so far. A width or height of 0 or
// less means the default cell size, even where the entry is expandable, so a column set to {0,
// true} starts at the default width and still takes a share of the spare space.
void IMultiCellCanvas::applySizes() {
  for (int c = 1; c <= columnCount_; ++c) {
    auto it = columns_.find(c);
    const int w =
        it != columns_.end() && it->second.first > 0 ? it->second.first : defaultCell_.width;
    grid_->setColumnMinimumWidth(c - 1, w);
    grid_->setColumnStretch(c - 1, it != columns_.end() && it->second.second ? 1 : 0);
  }
  for (int r = 1; r <= rowCount_; ++r) {
    auto it = rows_.find(r);
    const int h =
        it != rows_.end() && it->second.first > 0 ? it->second.first : defaultCell_.height;
    grid_->setRowMinimumHeight(r - 1, h);
    grid_->setRowStretch(r - 1, it != rows_.end() && it->second.second ? 1 : 0);
  }
}

ISplitCanvas::ISplitCanvas(unsigned long id, IWindow* parent, IWindow*, Orientation orientation)
    : orientation_(orientation) {
  splitter_ = new QSplitter(parentWidget(parent));
  splitter_->setChildrenCollapsible(false);
  setWidget(splitter_, id, true);
  arrange();
  notifyParent(parent, *this);
}

void ISplitCanvas::childAdded(IWindow& child) {
  panes_.push_back(child.widget());
  arrange();
}

ISplitCanvas& ISplitCanvas::setOrientation(Orientation orientation) {
  if (orientation != orientation_) {
    orientation_ = orientation;
    arrange();
  }
  return *this;
}

ISplitCanvas& ISplitCanvas::setSplitWindowPercentage(IWindow* window, unsigned long percentage) {
  percentages_[window->widget()] = percentage;
  arrange();
  return *this;
}

unsigned long ISplitCanvas::splitWindowPercentage(IWindow* window) const {
  auto it = percentages_.find(window->widget());
  return it == percentages_.end() ? 0 : it->second;
}

// Panes are kept in the order they were added. A vertical split reverses them, so the pane added
// last stands leftmost. A pane whose widget has been destroyed reads as null through its QPointer.
std::vector<IWindow*> ISplitCanvas::panesInOrder() const {
  std::vector<IWindow*> order;
  for (const QPointer<QWidget>& pane : panes_)
    if (IWindow* w = windowFor(pane.data())) order.push_back(w);
  if (orientation_ == verticalSplit) std::reverse(order.begin(), order.end());
  return order;
}

void ISplitCanvas::arrange() {
  // The canvas names a split by the direction of its bar, Qt by the direction in which the panes
  // follow each other, hence the swap.
  splitter_->setOrientation(orientation_ == horizontalSplit ? Qt::Vertical : Qt::Horizontal);
  const std::vector<IWindow*> order = panesInOrder();
  QList<int> sizes;
  for (size_t i = 0; i < order.size(); ++i) {
    if (!order[i]->widget()) continue;
    // Inserting a widget that the splitter already holds moves it to the new index, which is how a
    // change of orientation reorders the panes.
    splitter_->insertWidget(static_cast<int>(i), order[i]->widget());
    auto p = percentages_.find(order[i]->widget());
    // A pane without a percentage gets an equal share, 33 for each of three. Only the ratio
    // counts, because the splitter scales the sizes to its real width: shares of 30 and 50 become
    // 3000 and 5000, a split of 3 to 5.
    const int share = p == percentages_.end() ? 100 / static_cast<int>(order.size())
                                              : static_cast<int>(p->second);
    splitter_->setStretchFactor(static_cast<int>(i), share);
    sizes << share * 100;
  }
  splitter_->setSizes(sizes);
}
