/*
 * Drives TextProfile through finding, opening, reading and writing the INI file that lists the
 * texts. The path of that file lives in the user profile under LumoPM / Profile-Pfad; open() takes
 * it from there or asks with a file dialog, and the tests then check the user profile and the file
 * on disk. Modal dialogs hold up the call under test, so their answers are registered with
 * ModalDriver beforehand. The second fixture starts with an opened file and three prepared
 * entries.
 */
#include "text_profile.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "client_fixture.h"
#include "ui/iframe.h"
#include "ui/iprofile.h"

namespace {

class TextProfileTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    owner = std::make_unique<IFrameWindow>("LumoPM (anna)", 1000, IFrameWindow::defaultStyle,
                                           IRectangle(0, 0, 500, 400));
  }
  IString texts() const { return IString::fromQString(home() + "/LumoPM.INI"); }
  IProfile user() { return IProfile::userProfile(); }
  // Presets the key that open() looks up, so a test that stores a usable path first gets no file
  // dialog.
  void storePath(const IString& path) {
    user().addOrReplaceElementWithKey("Profile-Pfad", path, "LumoPM");
  }
  // Has to outlive the TextProfile objects built on its raw pointer. Members of a derived fixture
  // are destroyed before this one, which keeps that order.
  std::unique_ptr<IFrameWindow> owner;
};

TEST_F(TextProfileTest, TheFirstStartAsksForTheFileAndTheNextDoesNot) {
  ModalDriver driver;
  driver.when("Textzuordnugsdatei festlegen", [&](QWidget* dialog) {
    QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    EXPECT_EQ("LumoPM.INI", name->text());
    expectGermanFileDialog(dialog);
    name->setText(texts().toQString());
    pressKey(name, Qt::Key_Return);
  });
  {
    // The scope ends this object before the second start, so the second one can know the path only
    // from the user profile.
    TextProfile profile(owner.get());
    EXPECT_EQ(1, profile.open());
    EXPECT_EQ(texts(), profile.path);
    EXPECT_TRUE(profile.profile->applicationNames().empty());
  }
  driver.expectDone();
  EXPECT_TRUE(QFile::exists(texts().toQString()));
  EXPECT_EQ(texts(), user().elementWithKey("Profile-Pfad", "LumoPM"));

  // expectDone() has already seen the registered answer used up, so this open() has to succeed
  // without any dialog.
  TextProfile again(owner.get());
  EXPECT_EQ(1, again.open());
  EXPECT_EQ(texts(), again.path);
}

TEST_F(TextProfileTest, ACancelledFileDialogOpensNothingAndStoresNothing) {
  ModalDriver driver;
  driver.when("Textzuordnugsdatei festlegen", [](QWidget* d) { pressKey(d, Qt::Key_Escape); });
  TextProfile profile(owner.get());
  EXPECT_EQ(0, profile.open());
  EXPECT_FALSE(profile.profile);
  driver.expectDone();
  // Looked at before user() is called below, so that only what open() did can have left files
  // here.
  EXPECT_FALSE(QFileInfo::exists(home() + "/.config/lumopm/user.ini")) << "no user profile";
  EXPECT_FALSE(QFileInfo::exists(home() + "/.config/lumopm"));
  EXPECT_FALSE(user().containsApplication("LumoPM"));
}

TEST_F(TextProfileTest, AFileThatCannotBeOpenedIsReportedForgottenAndKept) {
  {
    QFile f(texts().toQString());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no profile\n");
  }
  storePath(texts());
  ModalDriver driver;
  driver.when("", [&](QWidget* box) {
    EXPECT_TRUE(messageText(box).contains(texts().toQString())) << messageText(box).toStdString();
    EXPECT_TRUE(messageText(box).contains("is not a profile"));
    EXPECT_EQ(QStringList{"Abbrechen"}, boxButtons(box));
    pressKey(box, Qt::Key_Escape);
  });
  driver.when("Textzuordnugsdatei festlegen", [](QWidget* d) { pressKey(d, Qt::Key_Escape); });
  // The first open() ends with the error box. The one answer registered for the file dialog is
  // left for next.open(), which finds no stored path any more.
  TextProfile profile(owner.get());
  EXPECT_EQ(0, profile.open());
  EXPECT_FALSE(user().containsKeyName("Profile-Pfad", "LumoPM"));
  TextProfile next(owner.get());
  EXPECT_EQ(0, next.open()) << "asks again";
  driver.expectDone();
  QFile f(texts().toQString());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ("this is no profile\n", f.readAll());
}

class OpenTextProfile : public TextProfileTest {
 protected:
  void SetUp() override {
    TextProfileTest::SetUp();
    IProfile file(texts());
    file.addOrReplaceElementWithKey("DSomServer", "NO", "Brief");
    file.addOrReplaceElementWithKey("FilePath", "/home/anna/brief.txt", "Brief");
    file.addOrReplaceElementWithKey("DSomServer", "NO", "Leer");
    file.addOrReplaceElementWithKey("FilePath", "", "Leer");
    file.addOrReplaceElementWithKey("FilePath", "/t/halb.txt", "Halb");
    storePath(texts());
    profile = std::make_unique<TextProfile>(owner.get());
    ASSERT_EQ(1, profile->open());
  }
  std::unique_ptr<TextProfile> profile;
};

TEST_F(OpenTextProfile, LookUpTextReadsBothValuesAndReportsOnlyMissingOnes) {
  // A message depends on missing keys, not on the result: Leer has both keys and yields 0
  // silently, while Halb lacks DSomServer and Fehlt has no entry at all.
  struct Case {
    const char* name;
    short result;
    const char* message;  // null: no message
  } cases[] = {
      {"Brief", 1, nullptr},
      {"Leer", 0, nullptr},
      {"Halb", 0, "Der Texteintrag Halb kann nicht geöffnet werden."},
      {"Fehlt", 0, "Der Texteintrag Fehlt kann nicht geöffnet werden."},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalDriver driver;
    if (c.message)
      driver.when("Profilebearbeitung-Info", [&](QWidget* box) {
        EXPECT_EQ(c.message, messageText(box).toStdString());
        EXPECT_EQ(QStringList{"OK"}, boxButtons(box));
        clickButton(box, "OK");
      });
    IString path, server;
    EXPECT_EQ(c.result, profile->lookUpText(c.name, path, server));
    driver.expectDone();
  }
  IString path, server;
  profile->lookUpText("Brief", path, server);
  EXPECT_EQ("/home/anna/brief.txt", path);
  EXPECT_EQ("NO", server);
}

TEST_F(OpenTextProfile, SetServerEntryWritesOnlyWithANameAndAnOpenFile) {
  EXPECT_EQ(1, profile->setServerEntry("Brief", "IOR:0001"));
  EXPECT_EQ("IOR:0001", IProfile(texts()).elementWithKey("DSomServer", "Brief"));
  // Deleted through a separate IProfile on the same file. The next write still returns 1 and
  // brings back DSomServer alone, so the entry then exists without a FilePath.
  IProfile(texts()).deleteElementWithApplication("Brief");
  EXPECT_EQ(1, profile->setServerEntry("Brief", "NO")) << "another client removed the entry";
  EXPECT_FALSE(IProfile(texts()).containsKeyName("FilePath", "Brief"));
  EXPECT_EQ(0, profile->setServerEntry("", "NO"));
  EXPECT_FALSE(IProfile(texts()).containsApplication(""));
  TextProfile closed(owner.get());
  EXPECT_EQ(0, closed.setServerEntry("Brief", "IOR:2"));
  EXPECT_EQ("NO", IProfile(texts()).elementWithKey("DSomServer", "Brief"));
}

TEST_F(OpenTextProfile, AFailedWriteIsReported) {
  {
    // SetUp() has already opened the profile, so the damage shows up in the write and not in
    // open().
    QFile f(texts().toQString());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("broken meanwhile\n");
  }
  ModalDriver driver;
  driver.when("Profilebearbeitung-Info", [](QWidget* box) {
    EXPECT_EQ("Der Servereintrag zu Brief kann nicht gesetzt werden.",
              messageText(box).toStdString());
    clickButton(box, "OK");
  });
  EXPECT_EQ(0, profile->setServerEntry("Brief", "IOR:0001"));
  driver.expectDone();
}

}  // namespace
