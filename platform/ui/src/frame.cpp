/*
 * Implements top-level frames with their client area, menu bar and information area, and dialogs
 * built from resource templates. FrameWidget turns Qt's events into calls on IFrameWindow:
 * commands arrive as CommandQEvent, and closing goes through a system command that either cancels
 * a modal run or hides the frame and ends the application loop. Menu actions carry their item id,
 * which serves for commands, for lookups and for the help text in the information area. Frame
 * rectangles have their origin at the bottom left of the screen and are flipped on the way to and
 * from Qt.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>
// Header-only: marks an event as coming from the window system.
#include <QtTest/qtestspontaneevent.h>

#include "internal.h"
#include "ui/iapplication.h"
#include "ui/iexception.h"
#include "ui/iframe.h"
#include "ui/iresources.h"

namespace ui {

FrameWidget::FrameWidget(IFrameWindow& frame, QWidget* parent) : QDialog(parent), frame_(frame) {}

// Sent as an ordinary command and handled before this returns, so the frame's own processCommand()
// decides whether the modal run really ends.
void FrameWidget::cancelModal() {
  CommandQEvent cancel(DID_CANCEL, 0, false);
  QCoreApplication::sendEvent(this, &cancel);
}

void FrameWidget::requestClose() {
  if (modalRunning_) {
    cancelModal();
    return;
  }
  // A frame that is not modal is hidden, not destroyed, and closing it also ends the application's
  // event loop.
  hide();
  ICurrentApplication::current().exit();
}

void FrameWidget::reject() {
  // Escape: a frame that runs modally is cancelled; any other frame ignores it.
  if (modalRunning_) cancelModal();
}

bool FrameWidget::event(QEvent* event) {
  if (event->type() == CommandQEvent::eventType()) {
    auto* c = static_cast<CommandQEvent*>(event);
    // System commands stay inside the widget, and those other than SC_CLOSE have no effect. The
    // remaining commands go to the frame, wrapped in callGuarded().
    if (c->system) {
      if ((c->parameter1 & 0xffff) == SC_CLOSE) requestClose();
    } else {
      callGuarded([&] {
        frame_.processCommand(ICommandEvent(frame_, event, c->parameter1, c->parameter2, false));
      });
    }
    return true;
  }
  return QDialog::event(event);
}

void FrameWidget::closeEvent(QCloseEvent* event) {
  // The window system's close button or menu: the system close command, dispatched at once.
  event->ignore();
  CommandQEvent close(SC_CLOSE, 0, true);
  QCoreApplication::sendEvent(this, &close);
}

void FrameWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  bool painted = false;
  callGuarded([&] { painted = frame_.paint(painter); });
  if (!painted) {
    // A widget takes one active painter at a time, so this one must end before the base class
    // paints.
    painter.end();
    QDialog::paintEvent(event);
  }
}

namespace {

// The look of the menu bar and its menus. The pointer and the keyboard may highlight disabled
// items too, so that the information area explains them as well (choosing one still does
// nothing), and every highlighted item is drawn highlighted: the item of a menu bar that the
// keyboard made active (Alt, F10) with no menu open, and a disabled item in a menu.
class MenuStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_Menu_AllowActiveAndDisabled || hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if ((element == CE_MenuBarItem || element == CE_MenuItem) && (option->state & State_Selected)) {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        // The option is const and belongs to the caller, so the changed state goes into a copy.
        QStyleOptionMenuItem shown(*item);
        // Styles draw a menu bar item as highlighted only while its menu is open, and a
        // disabled menu item never; the disabled colours stay.
        if (element == CE_MenuBarItem)
          shown.state |= State_Sunken;
        else
          shown.state |= State_Enabled;
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

// What the information area shows once the menu bar or one of its menus has handled an event:
// the highlighted item's text, and the idle text when no item is highlighted any more (the bar
// left its active state by keyboard or by mouse, or the pointer left the items of a menu).
void settleHighlight(QMenuBar* bar, IFrameWindow* frame) {
  // The cast gives null when no popup is open or the popup is not a menu. With a menu open but
  // nothing highlighted in it, the bar's active item, the title of that menu, is reported instead.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QAction* highlighted = menu ? menu->activeAction() : nullptr;
  if (menu && highlighted) return;  // the menu reported it as it was highlighted
  if (!highlighted) highlighted = bar->activeAction();
  frame->menuItemHighlighted(highlighted ? static_cast<long>(highlighted->data().toULongLong())
                                         : -1);
}

class MenuBarWidget : public QMenuBar {
 public:
  MenuBarWidget(QWidget* parent, IFrameWindow* frame) : QMenuBar(parent), frame_(frame) {
    auto* style = new MenuStyle;
    // setStyle() does not take ownership, so the bar is made the parent that deletes the style.
    style->setParent(this);
    setStyle(style);
  }

  // F10 makes the bar active and leaves it again: the bar gets the key events of Alt pressed
  // and released alone, as the window system delivers them, since only those move it.
  void toggleKeyboardMode() {
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    for (QKeyEvent* event : {&override, &press, &release}) {
      QSpontaneKeyEvent::setSpontaneous(event);
      QCoreApplication::sendEvent(window(), event);
    }
  }

 protected:
  bool event(QEvent* event) override {
    // The base class goes first, since activeAction() must already show the effect of this event.
    const bool result = QMenuBar::event(event);
    settleHighlight(this, frame_);
    return result;
  }

 private:
  IFrameWindow* frame_;
};

class MenuWidget : public QMenu {
 public:
  MenuWidget(const QString& title, QWidget* parent, MenuBarWidget* bar, IFrameWindow* frame)
      : QMenu(title, parent), bar_(bar), frame_(frame) {
    auto* style = new MenuStyle;
    style->setParent(this);
    setStyle(style);
  }

 protected:
  bool event(QEvent* event) override {
    const bool result = QMenu::event(event);
    // A menu that is closed, or was never shown, must not overwrite the text that other parts have
    // set.
    if (bar_ && isVisible()) settleHighlight(bar_, frame_);
    return result;
  }

 private:
  // Reads as null once the bar is destroyed, which event() checks before it uses the bar.
  QPointer<MenuBarWidget> bar_;
  IFrameWindow* frame_;
};

std::function<IRectangle()>& shellRectProvider() {
  // Empty until setShellRectProvider() fills it, and nextShellRect() then uses its own cascade.
  static std::function<IRectangle()> provider;
  return provider;
}

int screenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

Qt::WindowFlags flagsFor(unsigned long style, bool dialog) {
  // CustomizeWindowHint switches off the default decorations, so the frame shows just those its
  // style asks for.
  Qt::WindowFlags f = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
  if (style & IFrameWindow::titleBar) f |= Qt::WindowTitleHint;
  if (style & IFrameWindow::systemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & IFrameWindow::minimizeButton) f |= Qt::WindowMinimizeButtonHint;
  if (style & IFrameWindow::maximizeButton) f |= Qt::WindowMaximizeButtonHint;
  return f;
}

// Makes the widget for one template item as a child of the dialog. Position and id property are
// left to the caller, but a button already carries its id in its click handler.
QWidget* buildItem(QWidget* dialog, const IDialogItemTemplate& item) {
  QWidget* w = nullptr;
  switch (item.kind) {
    case IDialogItemKind::pushButton: {
      auto* b = new QPushButton(mnemonicText(item.text), dialog);
      // In a dialog Qt makes push buttons auto-default, and Enter would then press whichever has
      // the focus instead of the intended default.
      b->setAutoDefault(false);
      b->setDefault(item.style & kDefaultButton);
      QObject::connect(b, &QPushButton::clicked, b,
                       [b, id = item.id] { postCommandToFrame(b, id); });
      if (item.style & kNoPointerFocus) b->setFocusPolicy(Qt::TabFocus);
      w = b;
      break;
    }
    case IDialogItemKind::staticText: {
      auto* l = new QLabel(mnemonicText(item.text), dialog);
      l->setAlignment((item.style & kAlignCentre ? Qt::AlignHCenter : Qt::AlignLeft) |
                      Qt::AlignVCenter);
      w = l;
      break;
    }
    case IDialogItemKind::entryField: {
      auto* e = new QLineEdit(item.text.toQString(), dialog);
      e->setFrame(item.style & kMargin);
      w = e;
      break;
    }
    case IDialogItemKind::staticFrame: {
      auto* f = new QFrame(dialog);
      f->setFrameStyle(QFrame::Box | QFrame::Plain);
      w = f;
      break;
    }
    case IDialogItemKind::staticIcon:
    case IDialogItemKind::staticBitmap: {
      auto* l = new QLabel(dialog);
      l->setAlignment(Qt::AlignCenter);
      // A bitmap is stretched to fill its rectangle, while an icon keeps its size and is centred.
      l->setScaledContents(item.kind == IDialogItemKind::staticBitmap);
      l->setPixmap(item.kind == IDialogItemKind::staticIcon
                       ? IResourceLibrary::user().icon(item.resource)
                       : IResourceLibrary::user().bitmap(item.resource));
      w = l;
      break;
    }
  }
  // Runs after the switch, so for a button without kTabStop it replaces the focus policy set
  // there. Static items take no focus at all.
  if (item.kind != IDialogItemKind::pushButton && item.kind != IDialogItemKind::entryField)
    w->setFocusPolicy(Qt::NoFocus);
  else if (!(item.style & kTabStop))
    w->setFocusPolicy(Qt::ClickFocus);
  if (item.style & kInvisible) w->hide();
  return w;
}

// The space that an entry field's border and its own margins take on each side of its text.
QMargins entryFieldBorder(QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  option.rect = QRect(0, 0, 100, 100);
  const QRect contents =
      field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
  // QLineEdit keeps 2 pixels beside its text and 1 above and below it.
  return QMargins(contents.left() + 2, contents.top() + 1,
                  option.rect.right() - contents.right() + 2,
                  option.rect.bottom() - contents.bottom() + 1);
}

}  // namespace

void FrameWidget::keyPressEvent(QKeyEvent* event) {
  // The keypad flag does not count as a modifier. F10 together with Shift, Ctrl or Alt goes on to
  // QDialog.
  const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
  QWidget* bar = frame_.menuBar() ? frame_.menuBar()->widget() : nullptr;
  if (event->key() == Qt::Key_F10 && plain && bar) {
    // The cast relies on IMenuBar, whose constructor makes the bar a MenuBarWidget.
    static_cast<MenuBarWidget*>(bar)->toggleKeyboardMode();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ui

// Translates the tilde that marks a mnemonic into Qt's ampersand and doubles real ampersands so
// that they stay visible: "~File & More" becomes "&File && More".
QString mnemonicText(const IString& text) {
  QString s = text.toQString();
  QString out;
  out.reserve(s.size() + 1);
  for (QChar c : s) {
    if (c == u'&')
      out += u"&&";
    else if (c == u'~')
      out += u'&';
    else
      out += c;
  }
  return out;
}

IFrameWindow::IFrameWindow(const IString& title, unsigned long id, unsigned long style,
                           const IRectangle& rect, IWindow* owner) {
  frame_ = new ui::FrameWidget(*this, parentWidget(owner));
  frame_->setWindowFlags(ui::flagsFor(style, false));
  setWidget(frame_, id, true);
  auto* layout = new QVBoxLayout(frame_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The frame keeps the rectangle it was given, whatever its client asks for.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  frame_->setSizeGripEnabled(false);
  setTitle(title);
  placeOnScreen(rect);
  // Comes last because it freezes the size that placeOnScreen() has just set.
  if (!(style & sizingBorder)) frame_->setFixedSize(frame_->size());
}

IFrameWindow::IFrameWindow(unsigned long dialogTemplateId, IWindow* owner) {
  const IDialogTemplate& t = IResourceLibrary::user().dialog(dialogTemplateId);
  frame_ = new ui::FrameWidget(*this, parentWidget(owner));
  frame_->setWindowFlags(ui::flagsFor(t.frameStyle, true));
  setWidget(frame_, t.id, true);
  setTitle(t.title);
  // Only the size of this result is used. Passing the dialog's own height with y at 0 gives a top
  // of 0.
  const QRect size = dialogUnitsToPixels(0, 0, t.cx, t.cy, t.cy);
  frame_->setFixedSize(size.size());
  const QRect place = dialogUnitsToPixels(t.x, t.y, t.cx, t.cy, 0);
  // With a dialog height of 0 the top comes out as a negative distance from the bottom of the
  // screen. For a font 16 high, y 50 and cy 100 give -150 * 16 / 8 = -300, which on a screen 1080
  // high is 780.
  frame_->move(place.x(), ui::screenHeight() + place.y());
  for (const IDialogItemTemplate& item : t.items) {
    QWidget* w = ui::buildItem(frame_, item);
    QRect geometry = dialogUnitsToPixels(item.x, item.y, item.cx, item.cy, t.cy);
    // An entry field with a margin draws its border outside its rectangle: the whole
    // rectangle is its text area.
    if (item.kind == IDialogItemKind::entryField && (item.style & kMargin))
      geometry += ui::entryFieldBorder(static_cast<QLineEdit*>(w));
    w->setGeometry(geometry);
    // No IWindow is created for an item here, so the widget itself has to carry the id.
    w->setProperty(ui::kIdProperty, QVariant::fromValue<qulonglong>(item.id));
  }
}

IFrameWindow::~IFrameWindow() = default;

// Horizontal units are quarters of the average character width, vertical ones eighths of the font
// height, and y is flipped within dialogHeight. With a font 8 wide and 16 high, x 10, y 20, cx 40,
// cy 12 and a height of 100 give left 20, top (100 - 32) * 16 / 8 = 136, width 80 and height 24.
// Multiplying before dividing keeps the rounding loss below one pixel.
QRect IFrameWindow::dialogUnitsToPixels(int x, int y, int cx, int cy, int dialogHeight) {
  const QFontMetrics fm(QApplication::font());
  const int cw = fm.averageCharWidth();
  const int ch = fm.height();
  const int left = x * cw / 4;
  const int top = (dialogHeight - (y + cy)) * ch / 8;
  return QRect(left, top, cx * cw / 4, cy * ch / 8);
}

IRectangle IFrameWindow::nextShellRect() {
  // A provider replaces the cascade completely, and the counter does not move while one is set.
  if (ui::shellRectProvider()) return ui::shellRectProvider()();
  static int cascade = 0;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  const int h = screen ? screen->geometry().height() : 600;
  // Successive frames shift by 24 pixels down and to the right, from 0 to 168, and the ninth
  // starts at 0 again.
  const int offset = 24 * (cascade++ % 8);
  const int left = avail.x() + avail.width() / 16 + offset;
  const int top = avail.y() + avail.height() / 16 + offset;
  const int width = avail.width() * 3 / 4;
  const int height = avail.height() * 3 / 4;
  // On a screen 900 high with an available area of 1600 by 800 at the origin, the first frame has
  // left 100, top 50, width 1200 and height 600. Flipped, that is the rectangle from (100, 250) to
  // (1300, 850).
  return IRectangle(left, h - (top + height), left + width, h - top);
}

void IFrameWindow::setShellRectProvider(std::function<IRectangle()> provider) {
  // An empty function brings the built-in cascade back.
  ui::shellRectProvider() = std::move(provider);
}

void IFrameWindow::placeOnScreen(const IRectangle& rect) {
  const int h = ui::screenHeight();
  // The upper edge of the rectangle becomes Qt's top: on a screen 1000 high, y from 200 to 700
  // gives top 300 and height 500. rect() makes the reverse conversion.
  frame_->setGeometry(rect.minX(), h - rect.maxY(), rect.width(), rect.height());
}

IRectangle IFrameWindow::rect() const {
  if (!widget()) return {};
  const QRect g = widget()->geometry();
  const int h = ui::screenHeight();
  // Uses y plus height because QRect::bottom() lies one pixel higher, and the rectangle would
  // shrink by one on the way back.
  return IRectangle(g.x(), h - (g.y() + g.height()), g.x() + g.width(), h - g.y());
}

IFrameWindow& IFrameWindow::setTitle(const IString& title) {
  if (widget()) widget()->setWindowTitle(title.toQString());
  return *this;
}

IString IFrameWindow::title() const {
  return widget() ? IString::fromQString(widget()->windowTitle()) : IString();
}

IFrameWindow& IFrameWindow::setIcon(unsigned long iconId) {
  if (widget()) widget()->setWindowIcon(QIcon(IResourceLibrary::user().icon(iconId)));
  return *this;
}

IFrameWindow& IFrameWindow::setClient(IWindow* client) {
  auto* layout = frame_ && widget() ? qobject_cast<QVBoxLayout*>(frame_->layout()) : nullptr;
  // Frames built from a dialog template have no layout and end up here.
  if (!layout) throw IException("The frame has no client area.");
  if (client_ && client_->widget()) {
    // The former client is taken out of the layout and hidden but not deleted, so its owner can
    // set it again later.
    layout->removeWidget(client_->widget());
    client_->widget()->hide();
  }
  client_ = client;
  if (client_ && client_->widget()) {
    // Index 0 keeps the client above the information area whichever of the two came first, and the
    // stretch of 1 gives it the spare height.
    layout->insertWidget(0, client_->widget(), 1);
    client_->widget()->show();
  }
  return *this;
}

unsigned long IFrameWindow::showModally() {
  if (!widget()) return 0;
  // Must be set before exec(), because Escape, closing and isModal() consult it while the loop
  // runs.
  frame_->setModalRunning(true);
  const int code = frame_->exec();
  // A handler may have destroyed the widget during the loop, so it is checked again before the
  // flag is reset.
  if (widget()) frame_->setModalRunning(false);
  return static_cast<unsigned long>(code);
}

bool IFrameWindow::isModal() const { return widget() && frame_->modalRunning(); }

IFrameWindow& IFrameWindow::dismiss(unsigned long code) {
  // Hides the frame and makes the exec() in showModally() return this code.
  if (widget()) frame_->done(static_cast<int>(code));
  return *this;
}

IFrameWindow& IFrameWindow::close() {
  if (widget()) frame_->requestClose();
  return *this;
}

void IFrameWindow::processCommand(const ICommandEvent& event) {
  // The default answers nothing but a cancel during a modal run. An override that drops this case
  // must dismiss the frame itself, or Escape and the close button will not end it.
  if (event.commandId() == DID_CANCEL && isModal()) dismiss(DID_CANCEL);
}

bool IFrameWindow::paint(QPainter&) { return false; }

void IFrameWindow::menuItemHighlighted(long id) {
  if (infoArea_) infoArea_->showItem(id);
}

// Menu bar.

namespace {

// Adds the items to a menu or to the menu bar.
template <class Menu>
void addItems(Menu* menu, const std::vector<IMenuItemTemplate>& items, ui::MenuBarWidget* bar,
              IFrameWindow* frame, QWidget* target) {
  // Used for the bar and, through recursion, for submenus at any depth. The target is the frame's
  // widget, and as the context of the connections it also cuts them when it is destroyed.
  for (const IMenuItemTemplate& item : items) {
    QAction* action;
    if (item.separator) {
      action = menu->addSeparator();
    } else if (!item.submenu.empty()) {
      auto* sub = new ui::MenuWidget(mnemonicText(item.text), menu, bar, frame);
      menu->addMenu(sub);
      addItems(sub, item.submenu, bar, frame, target);
      // Brings the idle text back when the menu closes, since MenuWidget reports nothing once it
      // is no longer visible.
      QObject::connect(sub, &QMenu::aboutToHide, target,
                       [frame] { frame->menuItemHighlighted(-1); });
      action = sub->menuAction();
    } else {
      action = menu->addAction(mnemonicText(item.text));
      QObject::connect(action, &QAction::triggered, target,
                       [target, id = item.id] { ui::postCommandToFrame(target, id); });
    }
    // settleHighlight() and findAction() read the id from here. Separators and submenu titles get
    // theirs as well.
    action->setData(QVariant::fromValue<qulonglong>(item.id));
    // The action's own text has its mnemonic marks converted, so the template text is kept beside
    // it for itemText().
    action->setProperty("lumoText", item.text.toQString());
    action->setEnabled(item.enabled && !item.separator);
    QObject::connect(action, &QAction::hovered, target,
                     [frame, id = item.id] { frame->menuItemHighlighted(static_cast<long>(id)); });
  }
}

QAction* findAction(const QList<QAction*>& actions, unsigned long id) {
  for (QAction* a : actions) {
    // Searches depth first, so with duplicate ids the first in menu order wins, and a submenu's
    // title comes before its items. Separators are passed over, as their id could equal that of a
    // real item.
    if (a->data().isValid() && a->data().toULongLong() == id && !a->isSeparator()) return a;
    if (QMenu* m = a->menu())
      if (QAction* found = findAction(m->actions(), id)) return found;
  }
  return nullptr;
}

QMenuBar* barOf(IFrameWindow* frame) {
  return frame->widget()
             ? frame->widget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)
             : nullptr;
}

}  // namespace

IMenuBar::IMenuBar(unsigned long menuId, IFrameWindow* frame) : frame_(frame) {
  auto* bar = new ui::MenuBarWidget(frame->widget(), frame);
  bar->setNativeMenuBar(false);
  // The layout then reserves the height of the bar above the client area.
  if (frame->widget()->layout()) frame->widget()->layout()->setMenuBar(bar);
  frame->menuBar_ = this;
  // Finds the bar through barOf(), so the widget must already be a child of the frame.
  setMenu(menuId);
}

IMenuBar::~IMenuBar() {
  // Another menu bar may have registered with the frame since, and its entry must stay.
  if (frame_->menuBar_ == this) frame_->menuBar_ = nullptr;
  if (frame_->widget()) delete barOf(frame_);
}

IMenuBar& IMenuBar::setMenu(unsigned long menuId) {
  const IMenuTemplate& menu = IResourceLibrary::user().menu(menuId);
  QMenuBar* bar = barOf(frame_);
  if (!bar) return *this;
  // actions() returns a copy of the list, so removing from the bar inside the loop is harmless.
  for (QAction* a : bar->actions()) {
    bar->removeAction(a);
    // A submenu owns its action; the bar owns its plain items and separators.
    if (QMenu* m = a->menu())
      m->deleteLater();
    else if (a->parent() == bar)
      a->deleteLater();
  }
  addItems(static_cast<ui::MenuBarWidget*>(bar), menu.items, static_cast<ui::MenuBarWidget*>(bar),
           frame_, frame_->widget());
  menuId_ = menuId;
  return *this;
}

bool IMenuBar::containsItem(unsigned long itemId) const {
  QMenuBar* bar = barOf(frame_);
  return bar && findAction(bar->actions(), itemId);
}

bool IMenuBar::isItemEnabled(unsigned long itemId) const {
  QMenuBar* bar = barOf(frame_);
  QAction* a = bar ? findAction(bar->actions(), itemId) : nullptr;
  // An id that is not in the menu counts as disabled.
  return a && a->isEnabled();
}

IMenuBar& IMenuBar::enableItem(unsigned long itemId, bool enabled) {
  QMenuBar* bar = barOf(frame_);
  if (QAction* a = bar ? findAction(bar->actions(), itemId) : nullptr) a->setEnabled(enabled);
  return *this;
}

IString IMenuBar::itemText(unsigned long itemId) const {
  QMenuBar* bar = barOf(frame_);
  QAction* a = bar ? findAction(bar->actions(), itemId) : nullptr;
  return a ? IString::fromQString(a->property("lumoText").toString()) : IString();
}

QWidget* IMenuBar::widget() const { return barOf(frame_); }

// Information area.

IInfoArea::IInfoArea(IFrameWindow* frame, unsigned long id) : frame_(frame) {
  auto* area = new QLabel(frame->widget());
  area->setObjectName("lumoInfoArea");
  area->setProperty(ui::kIdProperty, QVariant::fromValue<qulonglong>(id));
  area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  area->setMinimumHeight(area->fontMetrics().height() + 6);
  // Added at the end without stretch, so it sits below the client and keeps its own height.
  if (auto* layout = qobject_cast<QVBoxLayout*>(frame->widget()->layout())) layout->addWidget(area);
  frame->infoArea_ = this;
}

IInfoArea::~IInfoArea() {
  if (frame_->infoArea_ == this) frame_->infoArea_ = nullptr;
  // Deleting null is allowed, which covers a frame whose widget has already taken the label with
  // it.
  delete label();
}

QLabel* IInfoArea::label() const {
  return frame_->widget() ? frame_->widget()->findChild<QLabel*>("lumoInfoArea") : nullptr;
}

IInfoArea& IInfoArea::setDefaultText(const IString& text) {
  defaultText_ = text;
  // Shows the new text at once if the idle text is what is visible; a highlighted item with a
  // string of its own keeps it.
  showItem(highlighted_);
  return *this;
}

IString IInfoArea::text() const {
  QLabel* shown = label();
  return shown ? IString::fromQString(shown->text()) : IString();
}

void IInfoArea::showItem(long id) {
  highlighted_ = id;
  QLabel* shown = label();
  if (!shown) return;
  IString text;
  // An item's id is also the id of its help string. A negative id, meaning no item, and an id
  // without a string both show the default text.
  if (id < 0 || !IResourceLibrary::user().loadString(static_cast<unsigned long>(id), &text))
    text = defaultText_;
  // The menu bar reports after each event it handles, so an unchanged text is not set again, which
  // spares needless repaints.
  if (shown->text() != text.toQString()) shown->setText(text.toQString());
}
