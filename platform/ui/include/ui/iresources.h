#pragma once
// The program's resources: menus, dialog templates, string tables, icons and bitmaps, each
// under a numeric id. The program registers them once at start-up; the window classes load
// them by id. A tilde in a menu, button or dialog text marks the mnemonic letter after it.
// Main thread only.

#include <QPixmap>
#include <functional>
#include <map>
#include <vector>

#include "ui/istring.h"

struct IMenuItemTemplate {
  unsigned long id = 0;
  IString text;  // empty for a separator
  bool enabled = true;
  bool separator = false;
  std::vector<IMenuItemTemplate> submenu;  // non-empty: the item opens this submenu
};

struct IMenuTemplate {
  unsigned long id = 0;
  std::vector<IMenuItemTemplate> items;
};

enum class IDialogItemKind {
  pushButton,
  staticText,
  entryField,
  staticFrame,
  staticIcon,
  staticBitmap
};

// Style bits of dialog items.
enum IDialogItemStyle : unsigned long {
  kTabStop = 1 << 0,
  kGroup = 1 << 1,
  kDefaultButton = 1 << 2,
  kNoPointerFocus = 1 << 3,
  kAlignLeft = 1 << 4,
  kAlignCentre = 1 << 5,
  kMargin = 1 << 6,
  kAutoScroll = 1 << 7,
  kInvisible = 1 << 8,
};

// Positions and sizes in dialog units, measured from the lower left corner of the dialog.
struct IDialogItemTemplate {
  unsigned long id = 0;
  IDialogItemKind kind = IDialogItemKind::staticText;
  int x = 0, y = 0, cx = 0, cy = 0;
  IString text;
  unsigned long style = 0;
  unsigned long resource = 0;  // icon or bitmap id of a static icon or bitmap
};

struct IDialogTemplate {
  unsigned long id = 0;
  IString title;
  int x = 0, y = 0, cx = 0, cy = 0;
  unsigned long frameStyle = 0;  // IFrameWindow::Style bits
  std::vector<IDialogItemTemplate> items;
};

class IResourceLibrary {
 public:
  // The resources of the running program.
  static IResourceLibrary& user();

  void addMenu(IMenuTemplate menu);
  void addDialog(IDialogTemplate dialog);
  void addString(unsigned long id, const IString& text);
  // Images are made on first use, once a window system connection exists.
  void addIcon(unsigned long id, std::function<QPixmap()> make);
  void addBitmap(unsigned long id, std::function<QPixmap()> make);

  // Throw IException when no resource has the id.
  const IMenuTemplate& menu(unsigned long id) const;
  const IDialogTemplate& dialog(unsigned long id) const;
  QPixmap icon(unsigned long id);
  QPixmap bitmap(unsigned long id);
  // Drops the images made so far; they are made again on next use.
  void releaseImages();
  // False when the string table has no such id.
  bool loadString(unsigned long id, IString* text) const;

 private:
  std::map<unsigned long, IMenuTemplate> menus_;
  std::map<unsigned long, IDialogTemplate> dialogs_;
  std::map<unsigned long, IString> strings_;
  std::map<unsigned long, std::function<QPixmap()>> iconMakers_, bitmapMakers_;
  std::map<unsigned long, QPixmap> icons_, bitmaps_;
};

// "~Datei" -> "&Datei", with a literal "&" kept as "&&": the form Qt's widgets show.
QString mnemonicText(const IString& text);
