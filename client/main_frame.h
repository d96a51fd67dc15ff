#pragma once
// The main window of LumoPM. It lives as an automatic object of main for the whole run.

#include <memory>

#include "ui/icontrols.h"
#include "ui/iframe.h"

// The command line: the first argument is the user name; the second, taken only when there are
// exactly two, names the text to open at once.
struct CommandLine {
  IString userName;
  IString textName;
};
CommandLine parseCommandLine(int argc, const char* const* argv);

class MainFrame final : public IFrameWindow, public ICommandHandler {
 public:
  // Builds and shows the window; asks for the user name in the login dialog when userName is
  // empty, and ends the program (a close request) when it stays empty. textName may be empty.
  MainFrame(const IString& textName, const IString& userName);
  ~MainFrame() override;

  IMenuBar menuBar;
  IInfoArea infoArea;
  // The frame's client while no text is open.
  std::unique_ptr<IStaticText> placeholder;
  // The user name; fixed once the construction has ended.
  IString userName;

 protected:
  bool onCommand(ICommandEvent& event) override { return onMenuCommand(event); }
  bool onSystemCommand(ICommandEvent& event) override;

 private:
  // True when the command is handled completely.
  bool onMenuCommand(ICommandEvent& event);
};
