#pragma once
// The text list "Öffnen": one row per entry of the text-assignment file, with ~Neu and
// ~Löschen; and the new-text dialog "Öffnen - Neu". Both run modally inside their
// constructors and hand their results back through the caller's strings. Main thread only.

#include "ui/icanvas.h"
#include "ui/icontainer.h"
#include "ui/icontrols.h"
#include "ui/iframe.h"
#include "ui/iprofile.h"

// The text list's rectangle: x coordinates times 0.6, y coordinates times 0.5, each product
// of the integer and the double formed exactly and truncated toward zero.
IRectangle textListRect(const IRectangle& proposed);

// One row: the entry's name as icon text and copies of its values, taken when it was built.
class TextListRecord : public ICnrObj {
 public:
  // Reads the entry name of profile. A missing key leaves its value empty; throws
  // IAccessError when the entry does not exist or the file cannot be read.
  TextListRecord(const IString& name, const IProfile& profile);

  IString filePath;
  IString status;  // "läuft" when "DSomServer" is there and differs from "NO", else "-----"
  IString serverEntry;
};

class TextListWindow final : public IFrameWindow, public ICommandHandler, public IFrameHandler {
 public:
  // Sets *chosenName to "", runs the list, and returns when it was dismissed: *chosenName then
  // holds the chosen entry's name after ~OK, else "". Both pointers must outlive the object.
  TextListWindow(IString* chosenName, IWindow* owner, IProfile* profile);

 protected:
  bool onCommand(ICommandEvent& event) override;

 private:
  void addEntry();
  void deleteEntry();

  IProfile* profile;
  IString* chosenName;
  IMultiCellCanvas layout;
  ICnrCtl entryList;
};

class NewTextDialog final : public IFrameWindow, public ICommandHandler, public IFrameHandler {
 public:
  // Runs the dialog. Dismissed with ~OK, *nameResult and *pathResult hold the two texts, both
  // non-empty; cancelled in any way, *nameResult is "".
  NewTextDialog(IWindow* owner, IString* nameResult, IString* pathResult);

 protected:
  bool onCommand(ICommandEvent& event) override;

 private:
  IString* nameResult;
  IString* pathResult;
  IEntryField nameField;
  IEntryField pathField;
};
