#pragma once
// The main window of LumoPM. It lives as an automatic object of main for the whole run.

#include <memory>

#include "document_client.h"
#include "ui/icontrols.h"
#include "ui/iframe.h"

// The command line: the first argument is the user name; the second, taken only when there are
// exactly two, names the text to open at once.
struct CommandLine {
  IString userName;
  IString textName;
};
CommandLine parseCommandLine(int argc, const char* const* argv);

class TextProfile;

class MainFrame final : public IFrameWindow, public ICommandHandler {
 public:
  // Builds and shows the window; asks for the user name in the login dialog when userName is
  // empty, and ends the program (a close request) when it stays empty. Otherwise creates the
  // document client and opens textName when it is not empty; what fails there is reported and
  // leaves the window running with no text open.
  MainFrame(const IString& textName, const IString& userName);
  // Does not close an open text: ~Verlassen and the system close do that first.
  ~MainFrame() override;

  IMenuBar menuBar;
  IInfoArea infoArea;
  // The frame's client while no text is open.
  std::unique_ptr<IStaticText> placeholder;
  // Null until a user name is known.
  std::unique_ptr<DocumentClient> documentClient;
  // The user name; fixed once the construction has ended.
  IString userName;

 protected:
  bool onCommand(ICommandEvent& event) override { return onMenuCommand(event); }
  // Closes the open text on the system close; always false, so the frame closes.
  bool onSystemCommand(ICommandEvent& event) override;

 private:
  // True when the command is handled completely.
  bool onMenuCommand(ICommandEvent& event);
  // The text list, the close of the open text, then the open of the chosen one.
  void openFromTextList();
  // Binds the document client to the entry's service object and opens the view. serverEntry is
  // the entry's "DSomServer" as just read; profile is open.
  void bindAndOpen(TextProfile& profile, const IString& name, const IString& filePath,
                   IString serverEntry);
  void closeText();
};
