#pragma once
// The container: a list of records (ICnrObj) shown in icon view or in details view, with
// columns. The container owns its records and its columns and destroys them with itself.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "ui/iwindow.h"

class QSplitter;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;
class QListView;

class ICnrObj {
 public:
  explicit ICnrObj(const IString& iconText = {}, unsigned long iconId = 0)
      : iconText_(iconText), iconId_(iconId) {}
  virtual ~ICnrObj() = default;

  IString iconText() const { return iconText_; }
  ICnrObj& setIconText(const IString& text) {
    iconText_ = text;
    return *this;
  }
  // 0: no icon.
  unsigned long iconId() const { return iconId_; }

 private:
  IString iconText_;
  unsigned long iconId_;
};

// One column of the details view. Its cells show what data gives for each record.
class IContainerColumn {
 public:
  enum Style : unsigned long {
    horizontalSeparator = 1 << 0,  // a line under the heading
    verticalSeparator = 1 << 1,    // a line after the column
    readOnly = 1 << 2,
    alignLeft = 1 << 3,
    alignCentre = 1 << 4,
    alignVertCentre = 1 << 5,
  };
  // The column that shows the records' icon texts.
  static std::function<IString(const ICnrObj&)> iconText();

  IContainerColumn(const IString& heading, std::function<IString(const ICnrObj&)> data,
                   unsigned long style = readOnly | alignLeft | alignVertCentre |
                                         horizontalSeparator)
      : heading_(heading), data_(std::move(data)), style_(style) {}

  IString heading() const { return heading_; }
  IString cellText(const ICnrObj& object) const { return data_(object); }
  unsigned long style() const { return style_; }

 private:
  IString heading_;
  std::function<IString(const ICnrObj&)> data_;
  unsigned long style_;
};

class ICnrCtl : public IWindow {
 public:
  ICnrCtl(unsigned long id, IWindow* parent, IWindow* owner);
  ~ICnrCtl() override;

  // Columns stand left to right in the order they were added.
  ICnrCtl& addColumn(std::unique_ptr<IContainerColumn> column);
  const IContainerColumn* column(size_t index) const;
  size_t columnCount() const { return columns_.size(); }
  // The details view is split after this column, the split bar at position pixels from the
  // left edge, once the split bar is shown: the columns up to it stand in the left pane, the
  // others in the right one. Each pane scrolls sideways; both show the same rows.
  ICnrCtl& setDetailsViewSplit(const IContainerColumn* column, int position);
  ICnrCtl& showSplitBar(bool show = true);
  ICnrCtl& setSingleSelection();
  ICnrCtl& showDetailsView();
  ICnrCtl& showIconView();
  bool isDetailsView() const;
  ICnrCtl& arrangeIconView();

  // Adds the record behind the last one and returns it.
  ICnrObj* addObject(std::unique_ptr<ICnrObj> object);
  // Takes the record out of the container and hands it to the caller; null when not held. A
  // cursor on the record moves to the record that followed it, or to the last one.
  std::unique_ptr<ICnrObj> removeObject(ICnrObj* object);
  ICnrCtl& deleteAllObjects();
  // The records in display order.
  std::vector<ICnrObj*> objects() const;
  size_t objectCount() const { return objects_.size(); }
  // The record with the cursor (the current record), or null when there is none.
  ICnrObj* cursoredObject() const;
  // Puts the cursor on the record and selects it.
  ICnrCtl& setCursor(ICnrObj* object);
  // Sorts by icon text with the collation of the process's locale, or the root collation when
  // the locale names no language (never byte order). Records of equal text keep their order.
  ICnrCtl& sortByIconText(bool ascending = true);
  // The text that the details view shows in a cell.
  IString cellText(const ICnrObj* object, size_t columnIndex) const;

  // The right pane of the details view (the whole of it while it is not split).
  QTreeView* detailsView() const { return details_; }
  QListView* iconView() const { return icons_; }

 private:
  void rebuild();
  void applySplit();
  QStackedWidget* stack_;
  QStandardItemModel* model_;
  QSplitter* split_;
  QTreeView* left_;
  QTreeView* details_;
  QListView* icons_;
  std::vector<std::unique_ptr<IContainerColumn>> columns_;
  std::vector<std::unique_ptr<ICnrObj>> objects_;
  int splitAfter_ = -1;  // index of the last column before the split bar, -1 for none
  int splitPosition_ = 0;
  bool splitBarShown_ = false;
};
