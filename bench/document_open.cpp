// Opening a text through the document client (every remote call of the view and the filling of
// the editor) against the raw TCP round trips that the open would cost at best: six of the size
// of a line's _get_line for each line and one more, made between two processes on loopback.
// Opens and raw blocks alternate and the median of each is taken, so that drift of a shared
// machine hits both alike. Then one open of ten times as many lines, whose time must grow
// linearly. Prints milliseconds; the last line is the ratio of the open to the raw trips.
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document_client.h"
#include "document_window.h"
#include "lumopm.h"
#include "resources.h"
#include "ui/iapplication.h"
#include "ui/icontrols.h"
#include "ui/iprofile.h"

namespace {

constexpr int kLines = 10'000;
constexpr int kLargeLines = 100'000;
constexpr int kRounds = 3;

std::string writeText(const std::string& dir, int lines) {
  const std::string path = dir + "/text-" + std::to_string(lines) + ".txt";
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < lines; ++i)
    out << (i > 0 ? "\r\n" : "") << "line number " << i << " of the benchmark text";
  return path;
}

// Seconds that openView takes for a new object that has loaded the file.
double openSeconds(DocumentClient& client, DocumentWindow& w, const std::string& path) {
  IString entry = "NO";
  if (client.connect("Bench", path, entry) != 1) {
    std::fprintf(stderr, "connect failed\n");
    std::exit(1);
  }
  const auto t = bench::Clock::now();
  client.openView(w.menuBar);
  const double s = bench::since(t);
  client.close(w.placeholder.get(), &w.menuBar);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  bench::Setup setup;
  setup.start();
  const std::string dir = std::getenv("HOME");
  qputenv("XDG_RUNTIME_DIR", dir.c_str());
  qputenv("LUMOPM_USER_PROFILE", (dir + "/user.ini").c_str());
  QApplication app(argc, argv);
  registerResources();
  IProfile::userProfile().addOrReplaceElementWithKey("Profile-Pfad", dir + "/LumoPM.INI", "LumoPM");

  // The sizes of a line's _get_line, as the raw round trips copy them.
  Environment* ev = &setup.ev;
  SOMObject* svc = setup.service(1);
  somSeqLong lnrs{};
  LmText_getText(svc, ev, &lnrs);
  LmLine* line = nullptr;
  LmService_get_lmline(svc, ev, lnrs._buffer[0], &line, "bench");
  SOMFree(lnrs._buffer);
  setup.check("get_lmline");
  // A line's getters answer from its hand-out until the next remote call; after one they travel.
  somLong nLines = 0, count = 0;
  LmService_getinfo(static_cast<LmService*>(svc), ev, &nLines, &count, "bench");
  const bench::Sizes get = bench::measure([&] { SOMFree(LmLine_get_line(line, ev)); });
  SOMD_ObjectMgr->somdDestroyObject(ev, svc);
  bench::RawServer rawServer(get.request, get.reply);
  bench::RawClient raw(rawServer.address(), get.request, get.reply);
  const int trips = 6 * kLines + 1;

  double largeSeconds = 0;
  std::vector<double> open, rawOpen;
  {
    DocumentWindow w;
    DocumentClient client(w.frame, w.infoArea, "bench");
    std::vector<std::string> calls;
    client.callLog = &calls;
    const std::string text = writeText(dir, kLines);
    for (int r = 0; r < kRounds; ++r) {
      open.push_back(openSeconds(client, w, text));
      const auto t = bench::Clock::now();
      for (int i = 0; i < trips; ++i) raw.roundTrip();
      rawOpen.push_back(bench::since(t));
    }
    const size_t wrapped = calls.size() / kRounds;
    std::printf("remote calls of one open and close: %zu wrapped, %d line reads\n", wrapped,
                4 * kLines);
    client.callLog = nullptr;
    largeSeconds = openSeconds(client, w, writeText(dir, kLargeLines));
  }

  std::printf("open %d lines ms %.1f\n", kLines, bench::median(open) * 1e3);
  std::printf("open %d lines ms %.1f (%.2f times the time of %d lines)\n", kLargeLines,
              largeSeconds * 1e3, largeSeconds / bench::median(open), kLines);
  std::printf("raw %d round trips of %zu/%zu bytes ms %.1f\n", trips, get.request, get.reply,
              bench::median(rawOpen) * 1e3);
  std::printf("ratio open %.2f\n", bench::median(open) / bench::median(rawOpen));
  return 0;
}
