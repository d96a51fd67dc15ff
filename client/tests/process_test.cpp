// LumoPM's start and end as a user meets them, on a virtual display (see process_harness.h).

#include "process_harness.h"

namespace {

using namespace harness;

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using ProgramTest = DisplayTest;

// ~Verlassen from the keyboard: the mnemonics of ~Datei and ~Verlassen.
void verlassen(ProgramRun& run, const QString& window) { run.keys(window, {"alt+d", "v"}); }

// With a user name the main window is titled with it; without one (or with an empty one) the
// login asks over the empty frame, and leaving it without a name ends the program.
TEST_F(ProgramTest, StartsWithTheTitledWindowOrTheLoginAndEndsWithZeroWhenLeft) {
  using Action = std::function<void(ProgramRun&, const QString&)>;
  const Action escape = [](ProgramRun& run, const QString& w) { run.keys(w, {"Escape"}); };
  const Action close = [](ProgramRun& run, const QString& w) { run.closeWindow(w); };
  struct Case {
    const char* name;
    QStringList arguments;
    QString firstWindow;
    Action leave;
  } cases[] = {
      {"~Verlassen", {"anna"}, "LumoPM (anna)", verlassen},
      {"the window manager's close", {"anna"}, "LumoPM (anna)", close},
      {"three arguments, only the first counts",
       {"anna", "Brief", "mehr"},
       "LumoPM (anna)",
       verlassen},
      {"login left with Escape", {}, "Anmeldung", escape},
      {"login left with ~OK and the field empty",
       {},
       "Anmeldung",
       [](ProgramRun& run, const QString& w) { run.keys(w, {"alt+o"}); }},
      {"login left with A~bbruch after typing",
       {},
       "Anmeldung",
       [](ProgramRun& run, const QString& w) {
         run.type(w, "carl");
         run.keys(w, {"alt+b"});
       }},
      {"login left with the window manager's close", {}, "Anmeldung", close},
      {"an empty first argument", {""}, "Anmeldung", escape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserHome home;
    ProgramRun run(display_, home, c.arguments);
    const QString first = run.window(c.firstWindow);
    ASSERT_FALSE(first.isEmpty());
    if (c.firstWindow == "Anmeldung") {
      EXPECT_FALSE(run.window("LumoPM").isEmpty()) << "the empty frame stands under the login";
    }
    c.leave(run, first);
    EXPECT_EQ(0, run.exitCode());
  }
}

TEST_F(ProgramTest, TheNameTypedIntoTheLoginTitlesTheMainWindow) {
  UserHome home;
  ProgramRun run(display_, home, {});
  const QString login = run.window("Anmeldung");
  ASSERT_FALSE(login.isEmpty());
  run.type(login, " Bob Berg");
  run.keys(login, {"alt+o"});
  const QString main = run.window("LumoPM ( Bob Berg)");
  ASSERT_FALSE(main.isEmpty());
  verlassen(run, main);
  EXPECT_EQ(0, run.exitCode());
}

}  // namespace
