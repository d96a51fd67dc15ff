// Tests of the document client: the refresh thread and the refresh.

#include <QCoreApplication>
#include <QElapsedTimer>

#include "refresh_thread.h"
#include "ui/iframe.h"
#include "ui_testing.h"

namespace {

class CommandLog : public ICommandHandler {
 public:
  std::vector<unsigned short> commands;

 protected:
  bool onCommand(ICommandEvent& e) override {
    commands.push_back(e.commandId());
    return true;
  }
};

class RefreshThreadTest : public UiTest {
 protected:
  RefreshThreadTest()
      : frame("Refresh", 1000, IFrameWindow::defaultStyle, IRectangle(0, 0, 200, 100)) {}
  IFrameWindow frame;
  CommandLog log;
};

TEST_F(RefreshThreadTest, PostsTheRefreshCommandToItsOwnerAgainAndAgain) {
  log.handleEventsFor(&frame);
  RefreshThread thread(frame, 5);
  QElapsedTimer waited;
  waited.start();
  while (log.commands.size() < 3 && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_GE(log.commands.size(), 3u);
  for (unsigned short id : log.commands) EXPECT_EQ(2104, id);
}

TEST_F(RefreshThreadTest, DestructionStopsTheThreadInItsPause) {
  log.handleEventsFor(&frame);
  auto thread = std::make_unique<RefreshThread>(frame);
  thread.reset();  // returns although the first pause of 15 s has only begun
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.commands.empty());
}

}  // namespace
