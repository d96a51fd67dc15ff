/*
 * Builds the main window and its dialogs in the test process, drives them with simulated keys and
 * clicks, and checks what they show. A modal dialog keeps control inside the call that opens it,
 * so a ModalDriver gets its action beforehand and carries it out while the dialog is open;
 * expectDone is then called once that call has returned. The constructor of MainFrame can open the
 * login itself, so there the driver must exist before the frame. Menu actions are reached by
 * position, and the positions depend on which menu is set.
 */
#include "main_frame.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include "client_fixture.h"
#include "dialogs.h"
#include "lumopm.h"
#include "ui/idialog.h"

namespace {

using CommandLineTest = UiTest;

// The count includes the program's own name, so a user and a text make three entries. With four
// entries the user still counts and the text is dropped. Blanks and a leading dash get no special
// treatment.
TEST_F(CommandLineTest, TheFirstArgumentIsTheUserAndTheSecondATextOnlyWhenThereAreExactlyTwo) {
  struct Case {
    std::vector<const char*> args;
    const char* user;
    const char* text;
  } cases[] = {
      {{"lumopm"}, "", ""},
      {{"lumopm", "anna"}, "anna", ""},
      {{"lumopm", "anna", "Brief"}, "anna", "Brief"},
      {{"lumopm", "anna", "Brief", "more"}, "anna", ""},
      {{"lumopm", "", "Brief"}, "", "Brief"},
      {{"lumopm", " anna ", "-platform"}, " anna ", "-platform"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(c.user, line.userName) << c.args.size() << " arguments";
    EXPECT_EQ(c.text, line.textName) << c.args.size() << " arguments";
  }
}

using MainFrameTest = ClientTest;

TEST_F(MainFrameTest, AGivenUserNameSkipsTheLoginAndNamesTheTitle) {
  ModalDriver driver;  // no modal window expected
  // The text name comes first here and the user name second, the reverse of their order on the
  // command line.
  MainFrame frame("", "anna");
  EXPECT_EQ("LumoPM (anna)", frame.title());
  EXPECT_EQ(WND_MAIN, frame.id());
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.placeholder.get(), frame.client());
  EXPECT_FALSE(frame.widget()->windowIcon().isNull());
  EXPECT_FALSE(ICurrentApplication::current().isQuitRequested());
}

TEST_F(MainFrameTest, TheLoginAsksOverTheEmptyFrameAndTakesTheNameAsTyped) {
  ModalDriver driver;
  // The constructor below does not return until the login is left, so this action has to be in
  // place first.
  driver.when("Anmeldung", [](QWidget* login) {
    QWidget* main = windowTitled("LumoPM");
    EXPECT_TRUE(main) << "the empty frame is shown under the login";
    QLineEdit* field = focusedLineEdit();
    ASSERT_TRUE(field) << "the focus is in the entry field";
    typeInto(field, "  bob ");
    clickButton(login, "~OK");
  });
  MainFrame frame("", "");
  driver.expectDone();
  EXPECT_EQ("  bob ", frame.userName);
  EXPECT_EQ("LumoPM (  bob )", frame.title());
  EXPECT_FALSE(ICurrentApplication::current().isQuitRequested());
}

// Typed text is dropped unless ~OK takes it. Return in the field does not take it either, so that
// case still needs a button to end.
TEST_F(MainFrameTest, LeavingTheLoginWithoutANameEndsTheProgram) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> leave;
  } cases[] = {
      {"A~bbruch after typing",
       [](QWidget* w) {
         typeInto(focusedLineEdit(), "carl");
         clickButton(w, "A~bbruch");
       }},
      {"~OK with the field empty", [](QWidget* w) { clickButton(w, "~OK"); }},
      {"Escape",
       [](QWidget*) {
         typeInto(focusedLineEdit(), "carl");
         pressKey(focusedLineEdit(), Qt::Key_Escape);
       }},
      {"system close", [](QWidget* w) { systemClose(w); }},
      {"Enter in the field, which presses no button",
       [](QWidget* w) {
         typeInto(focusedLineEdit(), "dora");
         pressKey(focusedLineEdit(), Qt::Key_Return);
         EXPECT_TRUE(w->isVisible());
         clickButton(w, "A~bbruch");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver driver;
    driver.when("Anmeldung", c.leave);
    MainFrame frame("Brief", "");
    driver.expectDone();
    EXPECT_EQ("", frame.userName);
    EXPECT_EQ("LumoPM", frame.title());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(ICurrentApplication::current().isQuitRequested());
    // The request belongs to the application and outlives the frame. Left set, it would let the
    // check above pass in the next case whatever the login did.
    ICurrentApplication::current().resetQuitRequest();
  }
}

struct MenuRow {
  unsigned long id;
  std::string text;
  bool enabled;
};

// Lists a top entry and then its items before the next top entry, so that order and nesting
// compare as one flat list. A top entry must have a submenu, because top->menu() is used
// unchecked.
std::vector<MenuRow> walk(QMenuBar* bar) {
  std::vector<MenuRow> rows;
  for (QAction* top : bar->actions()) {
    // The state of a top entry is not read but entered as enabled, so expected rows must say true
    // for it.
    rows.push_back(
        {static_cast<unsigned long>(top->data().toULongLong()), top->text().toStdString(), true});
    for (QAction* a : top->menu()->actions()) {
      rows.push_back({static_cast<unsigned long>(a->data().toULongLong()),
                      a->isSeparator() ? "-" : a->text().toStdString(), a->isEnabled()});
    }
  }
  return rows;
}

void expectMenu(QMenuBar* bar, const std::vector<MenuRow>& expected) {
  const std::vector<MenuRow> rows = walk(bar);
  // The loop indexes expected with the positions of rows, so the sizes must agree first. A
  // mismatch ends this function only, not the test.
  ASSERT_EQ(expected.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(expected[i].id, rows[i].id) << i;
    EXPECT_EQ(expected[i].text, rows[i].text) << i;
    EXPECT_EQ(expected[i].enabled, rows[i].enabled) << expected[i].text;
  }
}

// The menu for no text has 8 rows, with closing and saving greyed. The one for an open text has
// 13: both items are enabled, and the view menu with its four entries stands between the other two
// menus.
TEST_F(MainFrameTest, TheMenusHoldTheirItemsInOrderWithIdsStatesAndMnemonics) {
  MainFrame frame("", "anna");
  auto* bar = static_cast<QMenuBar*>(frame.menuBar.widget());
  EXPECT_EQ(static_cast<unsigned long>(MENU_NOTEXT), frame.menuBar.menuId());
  expectMenu(bar, {{2003, "&Datei", true},
                   {2004, "&Öffnen...", true},
                   {2006, "Sch&ließen", false},
                   {2005, "&Sichern", false},
                   {65535, "-", false},
                   {2007, "&Verlassen", true},
                   {2900, "&Hilfe", true},
                   {2901, "&Über LumoPM...", true}});
  frame.menuBar.setMenu(MENU_TEXTOPEN);
  expectMenu(bar, {{2003, "&Datei", true},
                   {2004, "&Öffnen...", true},
                   {2006, "Sch&ließen", true},
                   {2005, "&Sichern", true},
                   {65535, "-", false},
                   {2007, "&Verlassen", true},
                   {2101, "&Ansicht", true},
                   {2102, "Split &Horizontal", true},
                   {2103, "Split &Vertikal", true},
                   {65535, "-", false},
                   {2104, "&Aktualisieren", true},
                   {2900, "&Hilfe", true},
                   {2901, "&Über LumoPM...", true}});
}

TEST_F(MainFrameTest, TheInformationAreaExplainsTheHighlightedItem) {
  MainFrame frame("", "anna");
  frame.infoArea.setDefaultText("Zeile: 1");
  {
    // The keyboard walks ~Datei of menu 2000, over its disabled items too.
    QMenu* file = static_cast<QMenuBar*>(frame.menuBar.widget())->actions().at(0)->menu();
    file->popup(QPoint(0, 0));
    // The first Down lands on the first item. Disabled items are visited but the separator is not,
    // so the fourth Down goes from the third item straight to the last.
    for (const char* text :
         {"Öffnen einer Datei aus der Dateiliste.", "Speichern und Schließen der aktuellen Datei.",
          "Speichern der aktuellen Datei.", "Das Programm verlassen."}) {
      pressKey(file, Qt::Key_Down);
      EXPECT_EQ(text, frame.infoArea.text());
    }
    file->hide();
  }
  frame.menuBar.setMenu(MENU_TEXTOPEN);
  // 65535 is the id that separators carry; hovering one must bring back the idle text. As it
  // follows 2901, the area still shows another text before that step.
  const std::pair<unsigned long, const char*> texts[] = {
      {2003, "Datei öffnen, schließen, speichern; verlassen."},
      {2004, "Öffnen einer Datei aus der Dateiliste."},
      {2005, "Speichern der aktuellen Datei."},
      {2006, "Speichern und Schließen der aktuellen Datei."},
      {2007, "Das Programm verlassen."},
      {2101, "Fensteraufbau und Textanzeige."},
      {2102, "Benutzerfenster unter das Texteditorfenster anordnen."},
      {2103, "Benutzerfenster links vom Texteditorfenster anordnen."},
      {2104, "Änderungen vom LmService holen und einbringen"},
      {2900, "Hilfestellungen zum Programm."},
      {2901, "Zeigt die Programminformationen an."},
      {65535, "Zeile: 1"},
  };
  auto* bar = static_cast<QMenuBar*>(frame.menuBar.widget());
  for (const auto& [id, text] : texts) {
    // Searches the top entries and their items alike. 65535 matches two actions, a separator in
    // each of two menus, and both are hovered.
    for (QAction* top : bar->actions()) {
      QList<QAction*> all = top->menu()->actions();
      all.prepend(top);
      for (QAction* a : all)
        if (a->data().toULongLong() == id) a->hover();
    }
    EXPECT_EQ(text, frame.infoArea.text()) << id;
  }
  QMenu* file = bar->actions().at(0)->menu();
  file->popup(QPoint(0, 0));
  file->actions().at(0)->hover();
  file->hide();
  EXPECT_EQ("Zeile: 1", frame.infoArea.text()) << "the idle text returns when the menu closes";
}

// What the screen shows of window and of the popup menu over it.
QImage screenOf(QWidget* window, QWidget* popup) {
  // A popup is a window of its own and missing from window->grab(), so both are grabbed and put
  // together in the coordinates of window.
  const QPoint origin = window->mapToGlobal(QPoint(0, 0));
  const QRect menu(popup->mapToGlobal(QPoint(0, 0)) - origin, popup->size());
  // The picture grows to hold both: a window 300 wide with a menu from 250 to 400 gives a width of
  // 400.
  QImage image(window->rect().united(menu).size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.drawImage(0, 0, window->grab().toImage());
  painter.drawImage(menu.topLeft(), popup->grab().toImage());
  return image;
}

TEST_F(MainFrameTest, F10AndTheArrowKeysWalkTheMenuAndTheInformationAreaFollows) {
  MainFrame frame("", "anna");
  frame.widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.widget()));
  auto* bar = static_cast<QMenuBar*>(frame.menuBar.widget());
  pressKey(frame.widget(), Qt::Key_F10);
  EXPECT_EQ(bar->actions().at(0), bar->activeAction());
  EXPECT_EQ("Datei öffnen, schließen, speichern; verlassen.", frame.infoArea.text());
  keepScreenshot(frame.widget()->grab().toImage(), "main-window-menu-bar-keyboard");
  pressKey(QApplication::focusWidget(), Qt::Key_Down);
  auto* file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(file);
  // Opening the menu has already highlighted item 0, so one more Down reaches item 1.
  pressKey(file, Qt::Key_Down);  // to the greyed Sch~ließen
  EXPECT_EQ(file->actions().at(1), file->activeAction());
  EXPECT_EQ("Speichern und Schließen der aktuellen Datei.", frame.infoArea.text());
  keepScreenshot(screenOf(frame.widget(), file), "main-window-menu-keyboard");
  pressKey(file, Qt::Key_Escape);
  // The first Escape closes the popup and leaves the bar active; this one leaves the bar.
  pressKey(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(bar->activeAction());
  EXPECT_EQ("", frame.infoArea.text()) << "the idle text";
}

TEST_F(MainFrameTest, VerlassenEndsTheProgram) {
  MainFrame frame("", "anna");
  auto* bar = static_cast<QMenuBar*>(frame.menuBar.widget());
  // Separators count as actions: open, close, save and separator come first, so leaving is at 4.
  bar->actions().at(0)->menu()->actions().at(4)->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(ICurrentApplication::current().isQuitRequested());
  EXPECT_FALSE(frame.isVisible());
}

using DialogTest = ClientTest;

// The number of pixel rows from the first to the last that hold ink (dark pixels).
int inkHeight(const QImage& image) {
  // -1 means that no dark row was found yet. Light rows between dark ones are not subtracted, so
  // the gap below the dots of an "Ä" counts as height.
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 110) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  // Both ends count: ink in rows 5 to 9 gives 5, and an image without ink gives 0.
  return first < 0 ? 0 : last - first + 1;
}

// How high text stands when nothing cuts it off.
int inkHeight(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  // The baseline lies at two of three line heights, which leaves room above for an accent and
  // below for a descender.
  QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() * 3, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(10, metrics.height() * 2, text);
  painter.end();
  return inkHeight(image);
}

// Compares the ink of the text in the field with that of the same text and font on a free canvas.
// A field too low for its font cuts rows off and gives a smaller number. The grab includes the
// field's frame, so that must stay lighter than the ink threshold.
TEST_F(DialogTest, EntryFieldsShowTheWholeHeightOfTheirText) {
  struct Case {
    unsigned long dialog, field;
    const char* screenshot;
  } cases[] = {
      {DLG_LOGIN, DID_LOGIN_NAME, "login-dialog"},
      {DLG_NEWTEXT, DID_NEWTEXT_PATH, nullptr},
      {DLG_NEWTEXT, DID_NEWTEXT_NAME, "new-text-dialog"},
  };
  const QString text = "Äpfel";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    IFrameWindow dialog(c.dialog, nullptr);
    dialog.show();
    auto* field = qobject_cast<QLineEdit*>(IWindow::findChild(dialog.widget(), c.field));
    ASSERT_TRUE(field);
    field->setFocus();
    typeInto(field, text);
    field->clearFocus();  // no text cursor in the picture
    EXPECT_EQ(inkHeight(text, field->font()), inkHeight(field->grab().toImage()))
        << "the dots of the \"Ä\" and the descender of the \"p\" are shown";
    if (c.screenshot) keepScreenshot(dialog.widget()->grab().toImage(), c.screenshot);
  }
}

using AboutTest = ClientTest;

// The colour at a point of the dialog as painted.
QColor at(const QImage& image, QPoint p) { return image.pixelColor(p); }

TEST_F(AboutTest, ShowsNameAndVersionWithItsBordersAndClosesOnOkAndEscapeWithOne) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> leave;
  } cases[] = {
      {"OK", [](QWidget* w) { clickButton(w, "OK"); }},
      {"Escape", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver driver;
    driver.when("Über LumoPM", [&](QWidget* about) {
      QStringList labels;
      for (QLabel* l : about->findChildren<QLabel*>())
        if (!l->text().isEmpty()) labels << l->text();
      EXPECT_TRUE(labels.contains("LumoPM V 1.0"));
      EXPECT_TRUE(labels.contains("Verteilter Editor für OS/2"));
      // Cover it and paint it again: the raised border and both sunken frames are there.
      about->repaint();
      const QImage image = about->grab().toImage();
      const int border = IDialogWindow::dialogBorderWidth();
      // These are the innermost border pixels on the left and on the right at half height. With a
      // border of 4 and a width of 300 they lie at x 3 and x 296.
      EXPECT_EQ(QColor(Qt::white), at(image, {border - 1, image.height() / 2}));
      EXPECT_EQ(QColor(Qt::darkGray), at(image, {image.width() - border, image.height() / 2}));
      for (unsigned long panel : {DID_ABOUT_LOWERPANEL, DID_ABOUT_UPPERPANEL}) {
        // The sunken frame lies one pixel outside the panel, so the rectangle is widened by one on
        // each side. geometry() counts from the panel's parent, which has to be the dialog itself
        // for these points to fit the picture.
        const QRect r = IWindow::findChild(about, panel)->geometry().adjusted(-1, -1, 1, 1);
        EXPECT_EQ(QColor(Qt::darkGray), at(image, r.topLeft() + QPoint(5, 0))) << panel;
        EXPECT_EQ(QColor(Qt::white), at(image, r.bottomRight() - QPoint(5, 0))) << panel;
      }
      c.leave(about);
    });
    // Both ways out must give the same result, 1.
    EXPECT_EQ(1u, IDialogWindow::run(DLG_ABOUT, nullptr, aboutDialogProc));
    driver.expectDone();
  }
}

TEST_F(AboutTest, TheMenuCommandShowsTheBoxOverTheMainWindow) {
  MainFrame frame("", "anna");
  ModalDriver driver;
  bool shown = false;
  driver.when("Über LumoPM", [&](QWidget* about) {
    shown = true;
    EXPECT_EQ(frame.widget(), about->parentWidget());
    clickButton(about, "OK");
  });
  auto* bar = static_cast<QMenuBar*>(frame.menuBar.widget());
  // Help is at index 1 because no text is open; with an open text the view menu takes that place
  // and help moves to 2.
  bar->actions().at(1)->menu()->actions().at(0)->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown);
  driver.expectDone();
  EXPECT_EQ("LumoPM (anna)", frame.title());
}

}  // namespace
