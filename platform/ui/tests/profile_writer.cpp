// Writes entries into one profile, for the test of concurrent writers:
//   ui_profile_writer <file> <writer name> <count>
// Each round replaces a shared key and adds a key of its own to the shared application.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/iprofile.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) return 2;
  const std::string writer = argv[2];
  const int count = std::atoi(argv[3]);
  try {
    IProfile profile(argv[1]);
    for (int n = 0; n < count; ++n) {
      profile.addOrReplaceElementWithKey("last", writer + " " + std::to_string(n), writer);
      profile.addOrReplaceElementWithKey(writer + "/" + std::to_string(n), "= [x] ü", "shared");
    }
  } catch (const IException& e) {
    std::fprintf(stderr, "%s\n", e.text());
    return 1;
  }
  return 0;
}
