/*
 * Shows a list of owned records either as icons or as a table whose leading columns can stand in a
 * separate left pane. The records live in objects_, and the three views share one model and one
 * selection model. The model is a copy made by rebuild(), with a raw pointer to the record in the
 * first item of each row. Code that changes objects_ or the columns therefore calls rebuild(), and
 * where the cursor must survive, the record under it is read first and set again afterwards.
 */
#include <unicode/ucol.h>

#include <QCollator>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "ui/icontainer.h"
#include "ui/iresources.h"

namespace {
// The first item of a row carries the pointer to its record under this role.
constexpr int kObjectRole = Qt::UserRole + 1;

// The order of names in the process's locale. A locale that names no language (C, POSIX) takes
// the root collation of ICU, which orders the Latin letters with their accented forms; it is
// never the order of the code units.
class Collation {
 public:
  Collation() {
    // Only a locale without a language opens the ICU collator. If that fails, root_ stays null and
    // compare() falls back to QCollator.
    if (locale_.language() == QLocale::C || locale_.language() == QLocale::AnyLanguage) {
      UErrorCode status = U_ZERO_ERROR;
      root_ = ucol_open("", &status);
      if (U_FAILURE(status)) root_ = nullptr;
    }
  }
  ~Collation() {
    if (root_) ucol_close(root_);
  }
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  int compare(const QString& a, const QString& b) const {
    if (!root_) return collator_.compare(a, b);
    // The lengths are passed in UTF-16 code units, so ICU does not look for a terminating zero.
    return ucol_strcoll(root_, reinterpret_cast<const UChar*>(a.utf16()),
                        static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.utf16()),
                        static_cast<int32_t>(b.size()));
  }

 private:
  // Must stay declared before collator_, which is initialised from it in declaration order.
  QLocale locale_;
  QCollator collator_{locale_};
  UCollator* root_ = nullptr;
};

// A details pane: one of the two views of the details view.
QTreeView* newDetailsPane(QWidget* parent, QAbstractItemModel* model) {
  auto* pane = new QTreeView(parent);
  pane->setModel(model);
  pane->setRootIsDecorated(false);
  pane->setUniformRowHeights(true);
  pane->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pane->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Every cell shows its whole text; a pane too narrow for it scrolls sideways.
  pane->setTextElideMode(Qt::ElideNone);
  pane->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Both panes show this bar at all times, needed or not. If only one did, the viewports would
  // differ in height and the rows of the two panes would not line up at the end of the list.
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane->header()->setStretchLastSection(false);
  pane->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return pane;
}

// Draws the line after the cells of the columns that ask for one.
class SeparatorDelegate : public QStyledItemDelegate {
 public:
  // The delegate refers to the container's own vector, so columns added later are seen without
  // telling it.
  SeparatorDelegate(const std::vector<std::unique_ptr<IContainerColumn>>& columns, QObject* parent)
      : QStyledItemDelegate(parent), columns_(columns) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The cell is drawn first so that the line lies on top of its background. A container without
    // columns still has model column 0, and the size check below keeps that from indexing an empty
    // vector.
    QStyledItemDelegate::paint(painter, option, index);
    const auto column = static_cast<size_t>(index.column());
    if (column < columns_.size() &&
        (columns_[column]->style() & IContainerColumn::verticalSeparator)) {
      painter->save();
      painter->setPen(option.palette.color(QPalette::WindowText));
      painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
      painter->restore();
    }
  }

 private:
  const std::vector<std::unique_ptr<IContainerColumn>>& columns_;
};

}  // namespace

std::function<IString(const ICnrObj&)> IContainerColumn::iconText() {
  return [](const ICnrObj& o) { return o.iconText(); };
}

ICnrCtl::ICnrCtl(unsigned long id, IWindow* parent, IWindow*) {
  // The stack is the parent of the model, the splitter, the icon view and the delegate, and so
  // deletes them with itself.
  stack_ = new QStackedWidget(parentWidget(parent));
  setWidget(stack_, id, true);
  model_ = new QStandardItemModel(stack_);
  split_ = new QSplitter(Qt::Horizontal, stack_);
  split_->setChildrenCollapsible(false);
  left_ = newDetailsPane(split_, model_);
  left_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  details_ = newDetailsPane(split_, model_);
  // One selection model for the three views means that cursor and selection carry over between the
  // panes and when the view is switched. It needs the views to share the model, which is set
  // before.
  left_->setSelectionModel(details_->selectionModel());
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  // The two panes show the same rows.
  QObject::connect(left_->verticalScrollBar(), &QScrollBar::valueChanged,
                   details_->verticalScrollBar(), &QScrollBar::setValue);
  // The two connections do not chase each other: a scroll bar emits valueChanged only when its
  // value really changes.
  QObject::connect(details_->verticalScrollBar(), &QScrollBar::valueChanged,
                   left_->verticalScrollBar(), &QScrollBar::setValue);
  auto* separators = new SeparatorDelegate(columns_, stack_);
  left_->setItemDelegate(separators);
  details_->setItemDelegate(separators);
  icons_ = new QListView(stack_);
  icons_->setModel(model_);
  icons_->setSelectionModel(details_->selectionModel());
  icons_->setViewMode(QListView::IconMode);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  icons_->setResizeMode(QListView::Adjust);
  // The first page added becomes the current one, so the container starts in the icon view, and
  // the focus proxy below matches that.
  stack_->addWidget(icons_);
  stack_->addWidget(split_);
  stack_->setFocusProxy(icons_);
  applySplit();
  notifyParent(parent, *this);
}

ICnrCtl::~ICnrCtl() {
  // The records go before the widget does (members before the base): no item may point to them
  // meanwhile.
  if (model_ && widget()) model_->clear();
}

ICnrCtl& ICnrCtl::addColumn(std::unique_ptr<IContainerColumn> column) {
  // Read before the move, after which the parameter is null.
  const unsigned long style = column->style();
  columns_.push_back(std::move(column));
  model_->setColumnCount(static_cast<int>(columns_.size()));
  auto* heading = new QStandardItem(columns_.back()->heading().toQString());
  heading->setTextAlignment(
      (style & IContainerColumn::alignCentre ? Qt::AlignHCenter : Qt::AlignLeft) |
      Qt::AlignVCenter);
  model_->setHorizontalHeaderItem(static_cast<int>(columns_.size()) - 1, heading);
  // Rows built so far have no cell for the new column, and applySplit() must then decide which
  // pane shows it.
  rebuild();
  applySplit();
  return *this;
}

const IContainerColumn* ICnrCtl::column(size_t index) const {
  return index < columns_.size() ? columns_[index].get() : nullptr;
}

ICnrCtl& ICnrCtl::setDetailsViewSplit(const IContainerColumn* column, int position) {
  // A null column, or one that is not in this container, leaves -1, which means no left pane.
  splitAfter_ = -1;
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].get() == column) splitAfter_ = static_cast<int>(i);
  splitPosition_ = position;
  applySplit();
  return *this;
}

ICnrCtl& ICnrCtl::showSplitBar(bool show) {
  splitBarShown_ = show;
  applySplit();
  return *this;
}

// Both panes hold all columns and hide those that belong to the other. With five columns and a
// split after index 1, the left pane shows 0 and 1, the right one 2 to 4. With last at -1, the
// left pane hides everything and the right one shows the full table.
void ICnrCtl::applySplit() {
  const int last = splitBarShown_ ? splitAfter_ : -1;  // the last column of the left pane
  for (int c = 0; c < model_->columnCount(); ++c) {
    left_->setColumnHidden(c, c > last);
    details_->setColumnHidden(c, c <= last);
  }
  left_->setVisible(last >= 0);
  // Handle 1 is the bar between the two panes; Qt keeps handle 0, before the first widget, hidden.
  split_->handle(1)->setVisible(last >= 0);
  // A splitter 600 wide with the position at 200 and a handle of 5 leaves 395 for the right pane.
  // The lower limit of 1 covers a splitter that is still narrower than the position.
  if (last >= 0)
    split_->setSizes(
        {splitPosition_, std::max(1, split_->width() - splitPosition_ - split_->handleWidth())});
}

ICnrCtl& ICnrCtl::setSingleSelection() {
  details_->setSelectionMode(QAbstractItemView::SingleSelection);
  left_->setSelectionMode(QAbstractItemView::SingleSelection);
  icons_->setSelectionMode(QAbstractItemView::SingleSelection);
  return *this;
}

ICnrCtl& ICnrCtl::showDetailsView() {
  stack_->setCurrentWidget(split_);
  stack_->setFocusProxy(details_);
  return *this;
}

ICnrCtl& ICnrCtl::showIconView() {
  stack_->setCurrentWidget(icons_);
  stack_->setFocusProxy(icons_);
  return *this;
}

bool ICnrCtl::isDetailsView() const { return stack_->currentWidget() == split_; }

ICnrCtl& ICnrCtl::arrangeIconView() {
  icons_->doItemsLayout();
  return *this;
}

ICnrObj* ICnrCtl::addObject(std::unique_ptr<ICnrObj> object) {
  ICnrObj* added = object.get();
  objects_.push_back(std::move(object));
  // Read before rebuild(), which drops the rows and the current index with them. When there was no
  // cursor, the new record gets it.
  ICnrObj* current = cursoredObject();
  rebuild();
  setCursor(current ? current : added);
  return added;
}

// Hands the record back to the caller, or null if the container does not hold it. With records A,
// B, C, D and the cursor on B, removing B puts it on C; with the cursor on D, removing D gives
// min(3, 2) = 2, again C.
std::unique_ptr<ICnrObj> ICnrCtl::removeObject(ICnrObj* object) {
  auto it = std::find_if(objects_.begin(), objects_.end(),
                         [object](const auto& o) { return o.get() == object; });
  if (it == objects_.end()) return nullptr;
  ICnrObj* current = cursoredObject();
  const auto index = static_cast<size_t>(it - objects_.begin());
  // Keeps the record alive while the model still points to it, that is until rebuild() has run.
  std::unique_ptr<ICnrObj> removed = std::move(*it);
  objects_.erase(it);
  rebuild();
  // The cursor stays where it was, or, on the removed record, goes to the one that followed
  // it, or to the last one.
  if (current == object && !objects_.empty())
    current = objects_[std::min(index, objects_.size() - 1)].get();
  setCursor(current);
  return removed;
}

ICnrCtl& ICnrCtl::deleteAllObjects() {
  objects_.clear();
  rebuild();
  return *this;
}

std::vector<ICnrObj*> ICnrCtl::objects() const {
  std::vector<ICnrObj*> all;
  for (const auto& o : objects_) all.push_back(o.get());
  return all;
}

ICnrObj* ICnrCtl::cursoredObject() const {
  const QModelIndex current = details_->currentIndex();
  if (!current.isValid()) return nullptr;
  // The current index may lie in another column, but only the item in column 0 holds the record
  // pointer.
  return static_cast<ICnrObj*>(model_->index(current.row(), 0).data(kObjectRole).value<void*>());
}

ICnrCtl& ICnrCtl::setCursor(ICnrObj* object) {
  for (size_t row = 0; row < objects_.size(); ++row)
    if (objects_[row].get() == object) {
      details_->setCurrentIndex(model_->index(static_cast<int>(row), 0));
      return *this;
    }
  // An unknown or null object does not move an existing cursor. It falls to the first row only
  // when there is none.
  if (!objects_.empty() && !cursoredObject()) details_->setCurrentIndex(model_->index(0, 0));
  return *this;
}

ICnrCtl& ICnrCtl::sortByIconText(bool ascending) {
  const Collation collation;
  ICnrObj* current = cursoredObject();
  std::stable_sort(objects_.begin(), objects_.end(), [&](const auto& a, const auto& b) {
    const int c = collation.compare(a->iconText().toQString(), b->iconText().toQString());
    // Both directions use a strict comparison, as the sort requires, so records with equal names
    // keep their relative order ascending and descending alike.
    return ascending ? c < 0 : c > 0;
  });
  rebuild();
  setCursor(current);
  return *this;
}

IString ICnrCtl::cellText(const ICnrObj* object, size_t columnIndex) const {
  if (!object || columnIndex >= columns_.size()) return {};
  return columns_[columnIndex]->cellText(*object);
}

// Throws the rows away and makes them anew from objects_. removeRows() is used because clear()
// would also drop the headings and the column count.
void ICnrCtl::rebuild() {
  model_->removeRows(0, model_->rowCount());
  // Without columns a row still has one item, which shows the icon text, so the icon view works
  // before a column is added.
  const int columns = std::max<int>(1, static_cast<int>(columns_.size()));
  for (const auto& o : objects_) {
    QList<QStandardItem*> row;
    for (int c = 0; c < columns; ++c) {
      const IString text =
          columns_.empty() ? o->iconText() : columns_[static_cast<size_t>(c)]->cellText(*o);
      auto* item = new QStandardItem(text.toQString());
      item->setEditable(false);
      if (c == 0) {
        item->setData(QVariant::fromValue<void*>(o.get()), kObjectRole);
        if (o->iconId()) item->setIcon(QIcon(IResourceLibrary::user().icon(o->iconId())));
        // The icon view shows the icon text.
        if (!columns_.empty()) item->setData(o->iconText().toQString(), Qt::ToolTipRole);
      }
      row << item;
    }
    // The model takes ownership of the items in the row.
    model_->appendRow(row);
  }
}
