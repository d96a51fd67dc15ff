#include "main_frame.h"
#include "resources.h"
#include "ui/iapplication.h"

int main(int argc, char** argv) {
  // The command line is the program's own (user name, text name): the window system gets
  // none of it, so no argument is taken for one of its options.
  const CommandLine line = parseCommandLine(argc, argv);
  int windowSystemArgc = 1;
  IApplicationSession session(windowSystemArgc, argv);
  registerResources();
  MainFrame frame(line.textName, line.userName);
  ICurrentApplication::current().run();
  return 0;
}
