#pragma once
// What the client's tests share: the program's resources and helpers to find its windows.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeView>

#include "resources.h"
#include "ui/iapplication.h"
#include "ui_testing.h"

class ClientTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    registerResources();
  }
  void TearDown() override {
    ICurrentApplication::current().resetQuitRequest();
    UiTest::TearDown();
  }
};

// The visible top-level window with this title, or null.
inline QWidget* windowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

inline QLineEdit* focusedLineEdit() {
  return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// The buttons of a message box, as the user sees them.
inline QStringList boxButtons(QWidget* box) {
  QStringList names;
  if (auto* m = qobject_cast<QMessageBox*>(box))
    for (QAbstractButton* b : m->buttons())
      names << (m->standardButton(b) == QMessageBox::Ok       ? "OK"
                : m->standardButton(b) == QMessageBox::Cancel ? "Cancel"
                                                              : "other");
  return names;
}
