#pragma once
// The text-assignment file: one application per text, named as the text, with the keys
// "FilePath" (the text file) and "DSomServer" ("NO" or the reference string of the service
// object that serves the text). The user profile names it (application "LumoPM", key
// "Profile-Pfad").
//
// A TextProfile serves one operation: construct it, call open once, then the entry
// operations, and destroy it. The operations answer 1 or 0 and report their own failures in
// message boxes. Main thread only.

#include <memory>

#include "ui/iprofile.h"
#include "ui/iwindow.h"

class TextProfile {
 public:
  // owner owns the file dialog and the text list; it must outlive the object.
  explicit TextProfile(IWindow* owner);
  ~TextProfile();

  // 1 when the text-assignment file is open. Asks for its path in a file dialog when the user
  // profile names none, and stores the choice. 0 when that dialog was cancelled, or when the
  // file cannot be opened (reported; the stored path is then deleted so the next open asks).
  short open();
  // 1 when both values of the entry name were read and neither is empty. A missing entry or
  // key is reported.
  short lookUpText(const IString& name, IString& filePath, IString& serverEntry);
  // 1 when "DSomServer" of the entry name was written. 0 without writing for an empty name or
  // a file that is not open; a failed write is reported.
  short setServerEntry(const IString& name, const IString& serverEntry);
  // Writes serverEntry into "DSomServer" of the entry name only while that still says "NO" (or
  // is missing), read and written in one step under the file's lock: 1 then. 0 when not
  // written: stored then holds the reference that another client stored meanwhile, or "" when
  // the name is empty, the file is not open or the write failed (reported as setServerEntry
  // reports it).
  short claimServerEntry(const IString& name, const IString& serverEntry, IString& stored);
  // Runs the text list (text_list.cpp). 1 when the user chose an entry and both of its values
  // were read into filePath and server; name then holds the entry's name, else "".
  short chooseText(IString& name, IString& filePath, IString& server);

  IString path;
  std::unique_ptr<IProfile> profile;
  IWindow* owner;
};

// A modal box titled "Profilebearbeitung-Info" with the text and an OK button, owned by the
// application's object window.
void showProfileMessage(const IString& text);
