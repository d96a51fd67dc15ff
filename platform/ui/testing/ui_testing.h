#pragma once
// Support for the Qt tests: every test runs in a QApplication on the offscreen platform, with
// HOME and XDG_CONFIG_HOME in a temporary folder of its own. ModalDriver answers the modal
// windows that the code under test opens, as a user would; a modal window that no step
// expects fails the test and is closed, so a failure never hangs.

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QImage;
class QWidget;
class QPushButton;

class ModalDriver {
 public:
  // A modal window that no step takes for patienceMs while no driver acts fails the test.
  explicit ModalDriver(int patienceMs = 3000);
  ~ModalDriver();

  // When a modal window titled title is the active one, act on it.
  ModalDriver& when(const QString& title, std::function<void(QWidget*)> action);
  // Fails the test when steps are left.
  void expectDone();

 private:
  void poll();
  struct Step {
    QString title;
    std::function<void(QWidget*)> action;
  };
  std::deque<Step> steps_;
  QTimer timer_;
  QPointer<QWidget> waitingOn_;
  int waitedTicks_ = 0;
  int patienceTicks_;
  int actionsSeen_ = 0;
  static int actions_;  // steps taken by all drivers
};

// Each test has its own HOME and a watchdog for modal windows that no driver expects.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString home() const { return home_.path(); }

 private:
  QTemporaryDir home_;
  std::unique_ptr<ModalDriver> watchdog_;
};

// Acting on windows as a user would.
QPushButton* buttonWithText(QWidget* window, const QString& text);
void clickButton(QWidget* window, const QString& text);
void typeInto(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The window system's close: its close button or system menu.
void systemClose(QWidget* window);
// The text of the message box; "" for another window.
QString messageText(QWidget* box);

// Keeps image as <name>.png in the screenshots folder of the build tree, for a person to look
// at; does nothing outside CTest.
void keepScreenshot(const QImage& image, const QString& name);
