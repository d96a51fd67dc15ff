/*
 * Wraps labels, entry fields and push buttons as windows with an id. Labels and buttons are
 * created here and placed in a rectangle measured from the bottom left, whereas an entry field is
 * looked up among the widgets a dialog already has. A click on a button becomes a command with the
 * button's id for the frame. The text methods cast the widget first, so once it is gone setters do
 * nothing and getters give an empty string.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "internal.h"
#include "ui/icontrols.h"
#include "ui/iexception.h"

namespace {
// Turns a rectangle whose y grows upwards into Qt's, whose y grows downwards. In a parent 400
// high, a rectangle from y 10 to 40 gets its top at 400 - 40 = 360. The result holds for the
// parent's height at the time of the call.
QRect childGeometry(QWidget* parent, const IRectangle& rect) {
  const int h = parent ? parent->height() : 0;
  return QRect(rect.minX(), h - rect.maxY(), rect.width(), rect.height());
}
}  // namespace

IStaticText::IStaticText(unsigned long id, IWindow* parent, IWindow*, const IRectangle& rect) {
  auto* label = new QLabel(parentWidget(parent));
  setWidget(label, id, true);
  if (!rect.isEmpty()) label->setGeometry(childGeometry(parentWidget(parent), rect));
  notifyParent(parent, *this);
}

IStaticText& IStaticText::setText(const IString& text) {
  if (auto* l = qobject_cast<QLabel*>(widget())) l->setText(text.toQString());
  return *this;
}

IString IStaticText::text() const {
  auto* l = qobject_cast<QLabel*>(widget());
  return l ? IString::fromQString(l->text()) : IString();
}

// Throws when the owner is null or has no line edit with this id, so the owner's items must exist
// before.
IEntryField::IEntryField(unsigned long id, IWindow* owner) {
  auto* field = qobject_cast<QLineEdit*>(findChild(owner ? owner->widget() : nullptr, id));
  if (!field) throw IException("The dialog has no entry field " + std::to_string(id) + ".");
  setWidget(field, id, false);
}

IEntryField& IEntryField::setText(const IString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(widget())) e->setText(text.toQString());
  return *this;
}

IString IEntryField::text() const {
  auto* e = qobject_cast<QLineEdit*>(widget());
  return e ? IString::fromQString(e->text()) : IString();
}

IPushButton::IPushButton(unsigned long id, IWindow* parent, IWindow*, const IRectangle& rect,
                         unsigned long style) {
  auto* button = new QPushButton(parentWidget(parent));
  setWidget(button, id, true);
  button->setAutoDefault(false);
  button->setDefault(style & defaultButton);
  if (!(style & tabStop)) button->setFocusPolicy(Qt::ClickFocus);
  // Comes second on purpose: noPointerFocus wins over a missing tabStop and leaves the button
  // reachable by keyboard only.
  if (style & noPointerFocus) button->setFocusPolicy(Qt::TabFocus);
  if (!rect.isEmpty()) button->setGeometry(childGeometry(parentWidget(parent), rect));
  QObject::connect(button, &QPushButton::clicked, button,
                   [button, id] { ui::postCommandToFrame(button, id); });
  notifyParent(parent, *this);
}

IPushButton& IPushButton::setText(const IString& text) {
  if (auto* b = qobject_cast<QPushButton*>(widget())) b->setText(mnemonicText(text));
  return *this;
}

// Undoes mnemonicText(): "&Save && Go" comes back as "~Save & Go". A single ampersand at the very
// end has no letter to mark and is copied as it stands.
IString IPushButton::text() const {
  auto* b = qobject_cast<QPushButton*>(widget());
  if (!b) return {};
  QString t = b->text();
  QString out;
  for (int i = 0; i < t.size(); ++i) {
    if (t[i] == u'&' && i + 1 < t.size()) {
      out += t[i + 1] == u'&' ? QChar(u'&') : QChar(u'~');
      if (t[i + 1] != u'&') out += t[i + 1];
      ++i;
    } else {
      out += t[i];
    }
  }
  return IString::fromQString(out);
}
