/*
 * Tests the window in which the user picks, adds and deletes texts, using real widgets and a
 * profile file in the test's home. The run of chooseText does not return until the user has left
 * the list, so each test first queues handlers on the driver, one for each turn of a window, in
 * the order in which the windows come up. The list takes a new turn after each dialog or box that
 * it opened, which is why "Öffnen" appears several times in a chain. Afterwards the tests compare
 * the result, the variables that were filled and the contents of the file.
 */
#include "text_list.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include "client_fixture.h"
#include "text_profile.h"
#include "ui/iframe.h"
#include "ui/iprofile.h"

namespace {

using TextListGeometryTest = UiTest;

TEST_F(TextListGeometryTest, ScalesTheProposedCornersExactlyAndTruncates) {
  // Each corner is scaled by itself. The factor for x lies just under 0.6, so 100 gives 59 and not
  // 60; the factor for y is one half, so 301 gives 150. Fractions are cut towards zero, also below
  // it: -301 gives -150, where rounding down would give -151.
  struct Case {
    IRectangle proposed, expected;
  } cases[] = {
      {{100, 200, 600, 700}, {59, 100, 359, 350}},
      {{500, 301, 5, 1}, {299, 150, 2, 0}},
      {{0, 0, 1, 2}, {0, 0, 0, 1}},
      {{-500, -301, 10, 3}, {-299, -150, 5, 1}},
      {{1000000, 2000001, 1920, 1080}, {599999, 1000000, 1151, 540}},
  };
  for (const Case& c : cases) {
    const IRectangle r = textListRect(c.proposed);
    EXPECT_EQ(c.expected, r) << c.proposed.minX() << "," << c.proposed.minY() << " "
                             << c.proposed.maxX() << "," << c.proposed.maxY() << " gave "
                             << r.minX() << "," << r.minY() << " " << r.maxX() << "," << r.maxY();
  }
}

// Gives each test a profile file, an owner window and a driver. Tests fill the file with entry,
// queue their handlers and then run choose, which leaves its results in chosen, filePath and
// server.
class TextListTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The default locale and the shell rectangle provider hold for the whole process, so TearDown
    // must reset both or they would reach the next test.
    QLocale::setDefault(QLocale("de_DE"));
    owner = std::make_unique<IFrameWindow>("LumoPM (anna)", 1000, IFrameWindow::defaultStyle,
                                           IRectangle(0, 0, 500, 400));
    path = IString::fromQString(home() + "/LumoPM.INI");
    // choose hands TextProfile only the owner window, so the place of the file has to come from
    // this entry.
    IProfile::userProfile().addOrReplaceElementWithKey("Profile-Pfad", path, "LumoPM");
  }
  void TearDown() override {
    IFrameWindow::setShellRectProvider({});
    QLocale::setDefault(QLocale::system());
    ClientTest::TearDown();
  }
  // Makes a new IProfile for each access. A handler can thus change the file behind the back of
  // the open list, as another client would.
  IProfile file() { return IProfile(path); }
  // One text is one application in the file, with the keys "DSomServer" and "FilePath". Tests that
  // need half an entry write a single key themselves.
  void entry(const IString& name, const IString& filePath, const IString& server) {
    file().addOrReplaceElementWithKey("DSomServer", server, name);
    file().addOrReplaceElementWithKey("FilePath", filePath, name);
  }
  // Opens the profile and runs chooseText; the driver answers the windows.
  short choose() {
    TextProfile profile(owner.get());
    EXPECT_EQ(1, profile.open());
    // The marker tells a variable that chooseText left alone from one that it set to an empty
    // string.
    chosen = filePath = server = "<unset>";
    return profile.chooseText(chosen, filePath, server);
  }
  IString chosen, filePath, server;
  std::unique_ptr<IFrameWindow> owner;
  IString path;
  ModalDriver driver;
};

// The pane of the details view that shows the names.
QTreeView* listOf(QWidget* window) {
  // The two panes of the split view have the same columns, but only one of them shows column 0.
  // Looking for that one does not depend on the order in which findChildren returns them.
  for (QTreeView* pane : window->findChildren<QTreeView*>())
    if (!pane->isColumnHidden(0)) return pane;
  return nullptr;
}

// The rows as the user sees them: "name | status | path".
QStringList rows(QWidget* window) {
  // Reads the model and not the painted view, so the columns hidden in this pane are included. A
  // missing path leaves an empty last cell, as in "ohne Pfad | läuft | ".
  QTreeView* view = listOf(window);
  QStringList all;
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < view->model()->columnCount(); ++c)
      cells << view->model()->index(r, c).data().toString();
    all << cells.join(" | ");
  }
  return all;
}

void selectRow(QWidget* window, int row) {
  QTreeView* view = listOf(window);
  // visualRect is in viewport coordinates, so the click has to go to the viewport and not to the
  // tree view. The row must be scrolled into view for the click to hit it.
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Only the exact "NO" or a missing "DSomServer" shows as "-----"; "no" and the empty string count
// as running. One of the two keys is enough for a row. The order ignores case and puts umlauts
// beside their base letters, so "Äpfel" follows "apfel" and "Übung" stands before "zebra".
TEST_F(TextListTest, ShowsEveryEntrySortedWithItsStatusAndPath) {
  entry("zebra", "/z.txt", "NO");
  entry("Übung", "/u.txt", "IOR:01");
  entry("apfel", "/a.txt", "no");
  entry("Äpfel", "/ae.txt", "");
  file().addOrReplaceElementWithKey("FilePath", "/nur-pfad.txt", "Ober");
  file().addOrReplaceElementWithKey("DSomServer", "IOR:02", "ohne Pfad");
  IFrameWindow::setShellRectProvider([] { return IRectangle(100, 200, 600, 700); });
  driver.when("Öffnen", [&](QWidget* list) {
    QHeaderView* header = listOf(list)->header();
    EXPECT_EQ("Name", header->model()->headerData(0, Qt::Horizontal).toString());
    EXPECT_EQ("Status", header->model()->headerData(1, Qt::Horizontal).toString());
    EXPECT_EQ("Dateipfad", header->model()->headerData(2, Qt::Horizontal).toString());
    EXPECT_EQ((QStringList{"apfel | läuft | /a.txt", "Äpfel | läuft | /ae.txt",
                           "Ober | ----- | /nur-pfad.txt", "ohne Pfad | läuft | ",
                           "Übung | läuft | /u.txt", "zebra | ----- | /z.txt"}),
              rows(list));
    IWindow* window = IWindow::windowFor(list);
    // The proposed rectangle is that of the first case in the scaling test, so this shows that the
    // window really uses the scaled corners.
    EXPECT_EQ(IRectangle(59, 100, 359, 350), static_cast<IFrameWindow*>(window)->rect());
    clickButton(list, "A~bbruch");
  });
  EXPECT_EQ(0, choose());
  // Leaving without a choice empties the name.
  EXPECT_EQ("", chosen);
  driver.expectDone();
}

TEST_F(TextListTest, TheDetailsViewIsSplitAfterNameWithALineAfterStatusAndScrollsSideways) {
  const QString longName = "Ein sehr langer Name für einen Text";
  const QString longPath = "/home/anna/Texte/Verteilte Bearbeitung/Protokolle/2026/Dezember.txt";
  entry("Brief", "/b.txt", "NO");
  entry(IString::fromQString(longName), IString::fromQString(longPath), "IOR:01");
  IFrameWindow::setShellRectProvider([] { return IRectangle(100, 200, 1100, 900); });
  driver.when("Öffnen", [&](QWidget* list) {
    QTreeView* names = listOf(list);
    QList<QTreeView*> panes = list->findChildren<QTreeView*>();
    ASSERT_EQ(2, panes.size()) << "a pane on each side of the split bar";
    QTreeView* rest = panes.at(panes.at(0) == names ? 1 : 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(c != 0, names->isColumnHidden(c)) << c;
      EXPECT_EQ(c == 0, rest->isColumnHidden(c)) << c;
    }
    auto* split = list->findChild<QSplitter*>();
    ASSERT_TRUE(split);
    // Qt keeps handle 0 of a splitter hidden; handle 1 is the bar between the first and the second
    // pane.
    EXPECT_TRUE(split->handle(1)->isVisible());
    EXPECT_EQ(100, split->handle(1)->x()) << "the split bar stands 100 pixels from the left edge";

    // Each pane shows its texts whole and scrolls sideways to them.
    EXPECT_GE(names->header()->sectionSize(0), names->fontMetrics().horizontalAdvance(longName));
    // A maximum above 0 means that the name column is wider than its pane, so there is something
    // to scroll to.
    EXPECT_GT(names->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(rest->header()->sectionSize(2), rest->fontMetrics().horizontalAdvance(longPath));

    // A line after "Status", in a row that is not the selected one.
    const int longRow = 1;
    ASSERT_EQ(longName, names->model()->index(longRow, 0).data().toString());
    // Selects the short row, as the highlight would change the colours that are compared below.
    selectRow(list, 0);
    const QImage shown = rest->viewport()->grab().toImage();
    // The last pixel column of "Status": a section at 0 with a width of 60 would give 59. Column 0
    // is hidden in this pane and takes no room.
    const int x = rest->header()->sectionViewportPosition(1) + rest->header()->sectionSize(1) - 1;
    const int y = rest->visualRect(rest->model()->index(longRow, 1)).center().y();
    EXPECT_EQ(rest->palette().color(QPalette::WindowText), shown.pixelColor(x, y));
    // Three pixels further left the colour must differ, which tells a thin line from a filled
    // area.
    EXPECT_NE(shown.pixelColor(x - 3, y), shown.pixelColor(x, y));
    keepScreenshot(list->grab().toImage(), "text-list");
    // The keyboard moves the cursor in the right pane, which takes the list's focus.
    pressKey(rest, Qt::Key_Down);
    // The key went to the right pane, yet the cursor of the left one has moved: both panes share
    // one cursor.
    EXPECT_EQ(longRow, names->currentIndex().row());
    clickButton(list, "A~bbruch");
  });
  EXPECT_EQ(0, choose());
  driver.expectDone();
}

TEST_F(TextListTest, OkChoosesTheCurrentRowAndReadsTheFileAsItIsThen) {
  entry("Brief", "/b.txt", "NO");
  entry("Notiz", "", "NO");
  driver.when("Öffnen", [&](QWidget* list) {
    selectRow(list, 0);
    // Written while the list is open and its row still shows the old state. The expected "IOR:neu"
    // proves that the server is read from the file at the moment of OK.
    file().addOrReplaceElementWithKey("DSomServer", "IOR:neu", "Brief");  // another client
    clickButton(list, "~OK");
  });
  EXPECT_EQ(1, choose());
  EXPECT_EQ("Brief", chosen);
  EXPECT_EQ("/b.txt", filePath);
  EXPECT_EQ("IOR:neu", server);

  driver.when("Öffnen", [&](QWidget* list) {
    selectRow(list, 1);
    // Return in the list has the same effect as a click on OK.
    pressKey(listOf(list), Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(1, choose()) << "an empty path is still a choice";
  EXPECT_EQ("Notiz", chosen);
  EXPECT_EQ("", filePath);
  driver.expectDone();
}

TEST_F(TextListTest, LeavingTheListAnyOtherWayChoosesNothing) {
  entry("Brief", "/b.txt", "NO");
  const std::function<void(QWidget*)> ways[] = {
      [](QWidget* w) { clickButton(w, "A~bbruch"); },
      [](QWidget* w) { pressKey(listOf(w), Qt::Key_Escape); },
      [](QWidget* w) { systemClose(w); },
  };
  for (const auto& leave : ways) {
    // choose runs once for each way, so each round queues its own handler. The row is selected
    // first, to show that a selection alone chooses nothing.
    driver.when("Öffnen", [&](QWidget* w) {
      selectRow(w, 0);
      leave(w);
    });
    EXPECT_EQ(0, choose());
    EXPECT_EQ("", chosen);
    // Only the name is emptied; the path keeps its marker because nothing was read for it.
    EXPECT_EQ("<unset>", filePath);
  }
  driver.expectDone();
}

TEST_F(TextListTest, AnEmptyListIgnoresOkAndLoeschen) {
  driver.when("Öffnen", [](QWidget* list) {
    EXPECT_TRUE(rows(list).isEmpty());
    clickButton(list, "~OK");
    clickButton(list, "~Löschen");
    // Lets any close that the two clicks may have posted take effect before the window is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->isVisible());
    clickButton(list, "A~bbruch");
  });
  EXPECT_EQ(0, choose());
  driver.expectDone();
}

// Names are kept as typed, with their spaces. Adding a name that exists replaces its entry in the
// file, while the open list keeps the old row and gets a second one beside it.
TEST_F(TextListTest, NeuAddsAnEntryAsTypedAndAnExistingNameIsReplaced) {
  entry("Brief", "/alt.txt", "IOR:01");
  driver.when("Öffnen", [](QWidget* list) { clickButton(list, "~Neu"); })
      .when("Öffnen - Neu",
            [](QWidget* dialog) {
              QLineEdit* name = focusedLineEdit();
              ASSERT_TRUE(name) << "the focus is in the name field";
              typeInto(name, "  Neuer Text ");
              // Tab has to lead from the name to the path, as the next text goes to whatever field
              // then has the focus.
              pressKey(name, Qt::Key_Tab);
              typeInto(focusedLineEdit(), "/neu.txt");
              clickButton(dialog, "~OK");
            })
      .when("Öffnen",
            [](QWidget* list) {
              EXPECT_EQ(
                  (QStringList{"  Neuer Text  | ----- | /neu.txt", "Brief | läuft | /alt.txt"}),
                  rows(list));
              clickButton(list, "~Neu");
            })
      .when("Öffnen - Neu",
            [](QWidget* dialog) {
              typeInto(focusedLineEdit(), "Brief");
              QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
              typeInto(fields.at(1), "/neu-brief.txt");
              pressKey(fields.at(1), Qt::Key_Return);  // presses ~OK, the default button
            })
      .when("Öffnen", [](QWidget* list) {
        EXPECT_EQ((QStringList{"  Neuer Text  | ----- | /neu.txt", "Brief | läuft | /alt.txt",
                               "Brief | ----- | /neu-brief.txt"}),
                  rows(list));
        clickButton(list, "A~bbruch");
      });
  EXPECT_EQ(0, choose());
  driver.expectDone();
  EXPECT_EQ("NO", file().elementWithKey("DSomServer", "  Neuer Text "));
  EXPECT_EQ("/neu.txt", file().elementWithKey("FilePath", "  Neuer Text "));
  // In the file the second "Brief" has taken the place of the first: the reference is gone and the
  // new path is there.
  EXPECT_EQ("NO", file().elementWithKey("DSomServer", "Brief"));
  EXPECT_EQ("/neu-brief.txt", file().elementWithKey("FilePath", "Brief"));
}

TEST_F(TextListTest, TheNewTextDialogStaysOpenUntilBothFieldsAreFilledAndCancelWritesNothing) {
  const std::function<void(QWidget*)> cancels[] = {
      [](QWidget* d) { clickButton(d, "A~bbruch"); },
      [](QWidget*) { pressKey(focusedLineEdit(), Qt::Key_Escape); },
      [](QWidget* d) { systemClose(d); },
  };
  for (const auto& cancel : cancels) {
    driver.when("Öffnen", [](QWidget* list) { clickButton(list, "~Neu"); })
        .when("Öffnen - Neu",
              [&](QWidget* dialog) {
                typeInto(focusedLineEdit(), "Nur Name");
                // The path is still empty, so OK must leave the dialog open; only then is each way
                // of cancelling tried on it.
                clickButton(dialog, "~OK");
                QCoreApplication::processEvents();
                EXPECT_TRUE(dialog->isVisible());
                cancel(dialog);
              })
        .when("Öffnen", [](QWidget* list) {
          EXPECT_TRUE(rows(list).isEmpty());
          clickButton(list, "A~bbruch");
        });
    EXPECT_EQ(0, choose());
  }
  driver.expectDone();
  // The name that was typed must not have reached the file in any of the three rounds.
  EXPECT_TRUE(file().applicationNames().empty());
}

TEST_F(TextListTest, DateiauswahlPutsTheChosenFileIntoThePathField) {
  const QString chosenFile = home() + "/text.txt";
  driver.when("Öffnen", [](QWidget* list) { clickButton(list, "~Neu"); })
      .when("Öffnen - Neu", [](QWidget* dialog) { clickButton(dialog, "Dateiauswahl..."); })
      .when("Öffnen",
            [&](QWidget* files) {  // the file dialog's own title, in German
              // The file dialog has the same title as the list, so the driver cannot tell them
              // apart by it; the cast makes sure that this turn belongs to the file dialog.
              ASSERT_TRUE(qobject_cast<QFileDialog*>(files));
              expectGermanFileDialog(files);
              // The name that Qt gives to the input field of its own file dialog; a native dialog
              // would have no such child.
              QLineEdit* name = files->findChild<QLineEdit*>("fileNameEdit");
              name->setText(chosenFile);
              pressKey(name, Qt::Key_Return);
            })
      .when("Öffnen - Neu",
            [&](QWidget* dialog) {
              EXPECT_EQ(chosenFile, dialog->findChildren<QLineEdit*>().at(1)->text());
              EXPECT_TRUE(dialog->isVisible());
              // The path came from the file dialog, but the name is still empty and would keep OK
              // from closing the dialog.
              typeInto(dialog->findChildren<QLineEdit*>().at(0), "Text");
              clickButton(dialog, "~OK");
            })
      .when("Öffnen", [](QWidget* list) { clickButton(list, "A~bbruch"); });
  EXPECT_EQ(0, choose());
  driver.expectDone();
  EXPECT_EQ(IString::fromQString(chosenFile), file().elementWithKey("FilePath", "Text"));
}

TEST_F(TextListTest, LoeschenAsksWhileTheFileNamesAServer) {
  entry("frei", "/f.txt", "NO");
  entry("klein", "/k.txt", "no");
  entry("läuft", "/l.txt", "IOR:01");
  const auto question = [](bool ok) {
    // The answer is captured by value, because the handler runs long after question has returned.
    return [ok](QWidget* box) {
      EXPECT_EQ("Der Text wird noch von einem Server bearbeitet, Eintrag trotzdem löschen? ",
                messageText(box).toStdString());
      EXPECT_EQ((QStringList{"OK", "Abbrechen"}), boxButtons(box));
      clickButton(box, ok ? "OK" : "Abbrechen");
    };
  };
  driver
      .when("Öffnen",
            [&](QWidget* list) {
              // The rows are sorted, so "frei" is 0, "klein" is 1 and "läuft" is 2.
              selectRow(list, 2);  // läuft
              clickButton(list, "~Löschen");
            })
      .when("Profilebearbeitung-Info", question(false))
      .when("Öffnen",
            [&](QWidget* list) {
              // After "Abbrechen" both the row and the entry in the file must still be there.
              EXPECT_EQ(3, rows(list).size());
              EXPECT_TRUE(file().containsApplication("läuft"));
              // The list still shows "frei" as free, but the question comes all the same: the
              // state is taken from the file when the button is pressed, not from the row.
              file().addOrReplaceElementWithKey("DSomServer", "IOR:02", "frei");  // meanwhile
              selectRow(list, 0);  // frei, shown as "-----"
              clickButton(list, "~Löschen");
            })
      .when("Profilebearbeitung-Info", question(true))
      .when("Öffnen",
            [&](QWidget* list) {
              EXPECT_EQ((QStringList{"klein | läuft | /k.txt", "läuft | läuft | /l.txt"}),
                        rows(list));
              // With "frei" gone, "klein" has moved up to row 0. Its "no" is not the exact "NO",
              // so it is asked about like a running server.
              selectRow(list, 0);
              clickButton(list, "~Löschen");
            })
      .when("Profilebearbeitung-Info", question(true))
      .when("Öffnen", [&](QWidget* list) {
        EXPECT_EQ(QStringList{"läuft | läuft | /l.txt"}, rows(list));
        clickButton(list, "A~bbruch");
      });
  EXPECT_EQ(0, choose());
  driver.expectDone();
  EXPECT_EQ(std::vector<IString>{"läuft"}, file().applicationNames());
}

// The row that has the cursor, with "*" behind it when it is also the selected one.
QString cursorRow(QWidget* window) {
  QTreeView* view = listOf(window);
  const QModelIndex current = view->currentIndex();
  if (!current.isValid()) return "none";
  const QModelIndexList selected = view->selectionModel()->selectedRows();
  // The cursor and the selection are separate in Qt, so the star needs exactly one selected row
  // and that row under the cursor.
  const bool alone = selected.size() == 1 && selected.first().row() == current.row();
  return view->model()->index(current.row(), 0).data().toString() + (alone ? "*" : "");
}

TEST_F(TextListTest, AfterLoeschenTheCursorIsOnTheFollowingRowAndAfterNeuOnTheNewOne) {
  // With "NO" in each entry the deletions go unasked, so no question box is queued.
  for (const char* name : {"Anna", "Bert", "Carl", "Dora"}) entry(name, "/t.txt", "NO");
  driver
      .when("Öffnen",
            [](QWidget* list) {
              selectRow(list, 1);
              // Deletes "Bert" at row 1. "Carl" and then "Dora" move up to the cursor without a
              // new click; once "Dora" has gone nothing follows, and the cursor falls back to
              // "Anna".
              clickButton(list, "~Löschen");
            })
      .when("Öffnen",
            [](QWidget* list) {
              EXPECT_EQ("Carl*", cursorRow(list)) << "the row that followed";
              clickButton(list, "~Löschen");
            })
      .when("Öffnen",
            [](QWidget* list) {
              EXPECT_EQ("Dora*", cursorRow(list));
              clickButton(list, "~Löschen");
            })
      .when("Öffnen",
            [](QWidget* list) {
              EXPECT_EQ("Anna*", cursorRow(list)) << "the last row";
              clickButton(list, "~Neu");
            })
      .when("Öffnen - Neu",
            [](QWidget* dialog) {
              typeInto(focusedLineEdit(), "Berta");
              typeInto(dialog->findChildren<QLineEdit*>().at(1), "/b.txt");
              clickButton(dialog, "~OK");
            })
      .when("Öffnen", [](QWidget* list) {
        EXPECT_EQ((QStringList{"Anna | ----- | /t.txt", "Berta | ----- | /b.txt"}), rows(list));
        EXPECT_EQ("Berta*", cursorRow(list)) << "the new row";
        clickButton(list, "A~bbruch");
      });
  EXPECT_EQ(0, choose());
  driver.expectDone();
  EXPECT_EQ((std::vector<IString>{"Anna", "Berta"}), file().applicationNames());
}

// Adding "Brief" again gives two rows for one entry in the file. Deleting the first row removes
// that entry, so the second row has nothing behind it and its deletion must fail with a message.
TEST_F(TextListTest, LoeschenOfARowWhoseEntryHasGoneIsReported) {
  entry("Brief", "/b.txt", "NO");
  file().addOrReplaceElementWithKey("FilePath", "/halb.txt", "Halb");
  driver.when("Öffnen", [](QWidget* list) { clickButton(list, "~Neu"); })
      .when("Öffnen - Neu",
            [](QWidget* dialog) {
              typeInto(focusedLineEdit(), "Brief");
              typeInto(dialog->findChildren<QLineEdit*>().at(1), "/b2.txt");
              clickButton(dialog, "~OK");
            })
      .when("Öffnen",
            [](QWidget* list) {
              selectRow(list, 0);
              clickButton(list, "~Löschen");
            })
      .when("Öffnen",
            [](QWidget* list) {
              EXPECT_EQ((QStringList{"Brief | ----- | /b2.txt", "Halb | ----- | /halb.txt"}),
                        rows(list));
              selectRow(list, 0);
              clickButton(list, "~Löschen");
            })
      .when("Profilebearbeitung-Info",
            [](QWidget* box) {
              EXPECT_EQ("Der Texteintag Brief konnte nicht gelöscht werden.",
                        messageText(box).toStdString());
              clickButton(box, "OK");
            })
      .when("Öffnen",
            [](QWidget* list) {
              EXPECT_EQ(2, rows(list).size()) << "the row stays";
              // The failed row stayed at 0, so "Halb" is still at 1.
              selectRow(list, 1);
              clickButton(list, "~Löschen");  // an entry without "DSomServer" goes unasked
            })
      .when("Öffnen", [](QWidget* list) {
        EXPECT_EQ(QStringList{"Brief | ----- | /b2.txt"}, rows(list));
        clickButton(list, "A~bbruch");
      });
  EXPECT_EQ(0, choose());
  driver.expectDone();
  // "Brief" went with the first deletion and "Halb" with the last, although the list still showed
  // a row at the end.
  EXPECT_TRUE(file().applicationNames().empty());
}

TEST_F(TextListTest, AChosenEntryThatWentMeanwhileIsReported) {
  entry("Brief", "/b.txt", "NO");
  driver
      .when("Öffnen",
            [&](QWidget* list) {
              selectRow(list, 0);
              // Removes the entry between the selection and OK, so that the reading at OK finds
              // nothing.
              file().deleteElementWithApplication("Brief");
              clickButton(list, "~OK");
            })
      .when("Profilebearbeitung-Info", [](QWidget* box) {
        EXPECT_EQ("Der Texteintrag Brief kann nicht geöffnet werden.",
                  messageText(box).toStdString());
        clickButton(box, "OK");
      });
  // No further turn of the list is queued: after the message chooseText ends with 0 and does not
  // show the list again.
  EXPECT_EQ(0, choose());
  driver.expectDone();
}

TEST_F(TextListTest, AFailedWriteOfNeuIsReportedAndAddsNoRow) {
  driver.when("Öffnen", [](QWidget* list) { clickButton(list, "~Neu"); })
      .when("Öffnen - Neu",
            [&](QWidget* dialog) {
              typeInto(focusedLineEdit(), "Neu");
              typeInto(dialog->findChildren<QLineEdit*>().at(1), "/n.txt");
              // Replaces the whole file, while the dialog is open, with a line that is not a valid
              // profile, so that the write started by OK fails.
              QFile f(path.toQString());
              ASSERT_TRUE(f.open(QIODevice::WriteOnly));
              f.write("broken\n");
              f.close();
              clickButton(dialog, "~OK");
            })
      .when("Profilebearbeitung-Info",
            [](QWidget* box) {
              EXPECT_EQ("Der Eintrag Neu konnte nicht hinzugefügt werden.",
                        messageText(box).toStdString());
              clickButton(box, "OK");
            })
      .when("Öffnen", [](QWidget* list) {
        // The row may appear only after a successful write, or the list would show a text that the
        // file does not have.
        EXPECT_TRUE(rows(list).isEmpty());
        clickButton(list, "A~bbruch");
      });
  EXPECT_EQ(0, choose());
  driver.expectDone();
}

}  // namespace
