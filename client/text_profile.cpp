/*
 * Finds the text-assignment file through the user profile, opens it, and reads and writes its
 * entries. open sets the profile pointer that the other operations work on; until it succeeds the
 * pointer is null and the operations here answer 0. Access failures arrive as exceptions and leave
 * as a message box and the result 0.
 */
#include "text_profile.h"

#include "ui/iapplication.h"
#include "ui/ifiledialog.h"
#include "ui/imessagebox.h"

namespace {

const char kUserApplication[] = "LumoPM";
const char kPathKey[] = "Profile-Pfad";

void showOpenError(const IString& text) {
  IMessageBox box(&ICurrentApplication::current().objectWindow());
  box.show(text, IMessageBox::cancelButton);
}

}  // namespace

TextProfile::TextProfile(IWindow* owner) : owner(owner) {}

TextProfile::~TextProfile() = default;

short TextProfile::open() {
  try {
    IProfile user = IProfile::userProfile();
    if (user.containsKeyName(kPathKey, kUserApplication)) {
      path = user.elementWithKey(kPathKey, kUserApplication);
    } else {
      IFileDialog dialog(nullptr, owner, {"Textzuordnugsdatei festlegen", "LumoPM.INI"});
      if (!dialog.pressedOK()) return 0;
      path = dialog.fileName();
      // Stored before the file is tried; if opening it fails, the handler below takes the path out
      // again.
      user.addOrReplaceElementWithKey(kPathKey, path, kUserApplication);
    }
  } catch (const IException& e) {
    // The user profile itself cannot be read or written.
    showOpenError(e.text());
    return 0;
  }
  try {
    profile = std::make_unique<IProfile>(path);
  } catch (const IException& e) {
    showOpenError(e.text());
    try {
      IProfile::userProfile().deleteElementWithKey(kPathKey, kUserApplication);
    } catch (const IException&) {
      // Nothing stored that could be deleted.
    }
    return 0;
  }
  return 1;
}

short TextProfile::lookUpText(const IString& name, IString& filePath, IString& serverEntry) {
  short result = 0;
  if (!name.empty() && profile) {
    try {
      filePath = profile->elementWithKey("FilePath", name);
      serverEntry = profile->elementWithKey("DSomServer", name);
      result = 1;
    } catch (const IAccessError&) {
      showProfileMessage("Der Texteintrag " + name + " kann nicht geöffnet werden.");
    }
  }
  // Values that are present but empty also give 0, without a message.
  if (filePath.empty() || serverEntry.empty()) result = 0;
  return result;
}

short TextProfile::setServerEntry(const IString& name, const IString& serverEntry) {
  if (name.empty() || !profile) return 0;
  try {
    profile->addOrReplaceElementWithKey("DSomServer", serverEntry, name);
  } catch (const IAccessError&) {
    showProfileMessage("Der Servereintrag zu " + name + " kann nicht gesetzt werden.");
    return 0;
  }
  return 1;
}

short TextProfile::claimServerEntry(const IString& name, const IString& serverEntry,
                                    IString& stored) {
  // Cleared first, so that a non-empty value on return can only be a reference found in the file.
  stored = "";
  if (name.empty() || !profile) return 0;
  try {
    // A false answer is no error: another client was first, and its reference is now in stored, so
    // no message appears.
    if (profile->replaceElementWithKeyIf("DSomServer", "NO", serverEntry, name, &stored)) return 1;
  } catch (const IAccessError&) {
    showProfileMessage("Der Servereintrag zu " + name + " kann nicht gesetzt werden.");
    // Keeps a failed write from looking like another client's claim.
    stored = "";
  }
  return 0;
}

void showProfileMessage(const IString& text) {
  IMessageBox box(&ICurrentApplication::current().objectWindow());
  box.setTitle("Profilebearbeitung-Info");
  box.show(text, IMessageBox::okButton);
}
