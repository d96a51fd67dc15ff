#pragma once
// What the client's tests share: the program's resources and helpers to find its windows.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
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

// The texts of the buttons of a message box, as the user sees them.
inline QStringList boxButtons(QWidget* box) {
  QStringList names;
  if (auto* m = qobject_cast<QMessageBox*>(box))
    for (QAbstractButton* b : m->buttons()) names << b->text().remove('&');
  return names;
}

// The file dialog speaks German: its labels and its buttons.
inline void expectGermanFileDialog(QWidget* dialog) {
  auto* lookIn = dialog->findChild<QLabel*>("lookInLabel");
  ASSERT_TRUE(lookIn);
  EXPECT_EQ("Suchen in:", lookIn->text().remove('&').toStdString());
  QStringList buttons;
  for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons())
    buttons << b->text().remove('&');
  EXPECT_EQ((QStringList{"Öffnen", "Abbrechen"}), buttons);
}
