// One refresh of the document client that brings 1,000 changed, 100 inserted and 100 deleted
// lines into a 10,000-line text, against the raw TCP round trips of the same sizes that its calls
// would cost with nothing saved (one getevents, one getText, and per line event one get_lmline,
// the existence probe and the three getters), in the same run; rounds of
// both alternate and every figure is the median over the rounds. Beside them, the same remote calls
// made directly through the layer (with the three getters that the refresh reads of every line),
// so that the client's own share shows. Then the time from the
// delivery of a key press in a free line until the editor holds its character (one getlock).
// Runs on Qt's offscreen platform with a private HOME and repository; the server that the
// layer starts is stopped when the last client closes the text.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <memory>
#include <random>

#include "bench_common.h"
#include "document_client.h"
#include "document_window.h"
#include "lumopm.h"
#include "resources.h"
#include "ui/icontrols.h"
#include "ui/iframe.h"
#include "ui/iprofile.h"

namespace {

constexpr int kLines = 10000;
constexpr int kChanged = 1000;
constexpr int kInserted = 100;
constexpr int kDeleted = 100;
constexpr int kRounds = 5;
constexpr int kKeys = 200;
// Round trips of a line event beside its get_lmline when no values travel with the line: the
// existence probe before the line's first call and the three getters (taken at a getter's size).
constexpr int kTripsPerLineBesideFetch = 4;

// The other user's changes, made straight on the service object: every changed line costs one
// line event, every insertion a structure event and two line events (the line and its text).
void changeText(DocumentClient& doc, std::mt19937& rng, int round) {
  Environment* ev = doc.environment;
  somSeqLong ids{};
  LmText_getText(doc.service, ev, &ids);
  std::vector<somLong> order(ids._buffer, ids._buffer + ids._length);
  DsomSession::freeSequence(ids);
  std::shuffle(order.begin(), order.end(), rng);
  const std::string text = "changed in round " + std::to_string(round);
  for (int i = 0; i < kChanged; ++i)
    LmService_put_lmline(doc.service, ev, order[i], text.c_str(), 0, "bert");
  for (int i = 0; i < kDeleted; ++i)
    LmService_del_lmline(doc.service, ev, order[kChanged + i], 0, "bert");
  for (int i = 0; i < kInserted; ++i) {
    LmLine* line = nullptr;
    const somLong id =
        LmService_ins_lmline(doc.service, ev, order[kChanged + kDeleted + i], &line, "bert");
    doc.releaseLine(line);
    LmService_put_lmline(doc.service, ev, id, "inserted", 0, "bert");
    LmService_rellock(doc.service, ev, id, "bert");
  }
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/lumo-bench-refresh-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("LUMO_SOMD_REPOSITORY", (dir + "/repo").c_str(), 1);
  setenv("LUMO_SOMD_HOST", "127.0.0.1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  registerResources();

  const std::string profilePath = dir + "/LumoPM.INI";
  const std::string textPath = dir + "/text.txt";
  IProfile::userProfile().addOrReplaceElementWithKey("Profile-Pfad", profilePath, "LumoPM");
  {
    IProfile profile(profilePath);
    profile.addOrReplaceElementWithKey("FilePath", textPath, "Bench");
    profile.addOrReplaceElementWithKey("DSomServer", "NO", "Bench");
    std::ofstream out(textPath, std::ios::binary);
    for (int i = 0; i < kLines; ++i)
      out << (i > 0 ? "\r\n" : "") << "line number " << i << " of the benchmark text";
  }

  DocumentWindow window;
  auto doc = std::make_unique<DocumentClient>(window.frame, window.infoArea, "anna");
  IString entry = "NO";
  if (doc->connect("Bench", IString(textPath), entry) != 1) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  doc->openView(window.menuBar);
  if (doc->lineRecords.size() != static_cast<size_t>(kLines)) {
    std::fprintf(stderr, "the text has %zu lines\n", doc->lineRecords.size());
    return 1;
  }

  // The sizes of the refresh's calls, measured on an answer like the refresh's own.
  std::mt19937 rng(1);
  changeText(*doc, rng, 0);
  Environment* ev = doc->environment;
  somLong count = doc->eventcnt;
  somSeqLong events{};
  const bench::Sizes eventsSize = bench::measure([&] {
    somLong from = count;
    DsomSession::freeSequence(events);
    LmService_getevents(doc->service, ev, &from, &events, "anna");
  });
  const size_t lineEvents = events._length - 2;
  DsomSession::freeSequence(events);
  const bench::Sizes textSize = bench::measure([&] {
    somSeqLong ids{};
    LmText_getText(doc->service, ev, &ids);
    DsomSession::freeSequence(ids);
  });
  const bench::Sizes lineSize = bench::measure([&] {
    LmLine* line = nullptr;
    LmService_get_lmline(doc->service, ev, doc->lineRecords[0].id, &line, "anna");
    doc->releaseLine(line);
  });
  // A getter that travels: the line's values from its hand-out are gone after the next call.
  LmLine* line = nullptr;
  LmService_get_lmline(doc->service, ev, doc->lineRecords[0].id, &line, "anna");
  somLong nLines = 0, eventCount = 0;
  LmService_getinfo(doc->service, ev, &nLines, &eventCount, "anna");
  const bench::Sizes getterSize = bench::measure([&] { SOMFree(LmLine_get_line(line, ev)); });
  doc->releaseLine(line);
  doc->refresh();

  bench::RawServer eventsServer(eventsSize.request, eventsSize.reply);
  bench::RawClient rawEvents(eventsServer.address(), eventsSize.request, eventsSize.reply);
  bench::RawServer textServer(textSize.request, textSize.reply);
  bench::RawClient rawText(textServer.address(), textSize.request, textSize.reply);
  bench::RawServer lineServer(lineSize.request, lineSize.reply);
  bench::RawClient rawLine(lineServer.address(), lineSize.request, lineSize.reply);
  bench::RawServer getterServer(getterSize.request, getterSize.reply);
  bench::RawClient rawGetter(getterServer.address(), getterSize.request, getterSize.reply);

  std::vector<double> refresh, direct, raw, ratio;
  std::vector<std::string> calls;
  for (int r = 1; r <= kRounds; ++r) {
    changeText(*doc, rng, r);
    const somLong before = doc->eventcnt;
    calls.clear();
    doc->callLog = &calls;
    refresh.push_back(bench::seconds([&] { doc->refresh(); }));
    doc->callLog = nullptr;
    const size_t lines = std::count(calls.begin(), calls.end(), "getline");
    raw.push_back(bench::seconds([&] {
      rawEvents.roundTrip();
      rawText.roundTrip();
      for (size_t i = 0; i < lines; ++i) {
        rawLine.roundTrip();
        for (int k = 0; k < kTripsPerLineBesideFetch; ++k) rawGetter.roundTrip();
      }
    }));
    ratio.push_back(refresh.back() / raw.back());
    direct.push_back(bench::seconds([&] {
      somLong from = before;
      somSeqLong answer{};
      LmService_getevents(doc->service, ev, &from, &answer, "anna");
      DsomSession::freeSequence(answer);
      somSeqLong ids{};
      LmText_getText(doc->service, ev, &ids);
      DsomSession::freeSequence(ids);
      for (size_t i = 0; i < lines; ++i) {
        LmLine* line = nullptr;
        LmService_get_lmline(doc->service, ev, doc->lineRecords[i * 7].id, &line, "anna");
        SOMFree(LmLine_get_line(line, ev));
        SOMFree(LmLine_get_lock(line, ev));
        LmLine_get_vnr(line, ev);
        doc->releaseLine(line);
      }
    }));
    if (calls.size() != lines + 2 || lines != lineEvents) {
      std::fprintf(stderr, "round %d: %zu calls, %zu line events\n", r, calls.size(), lines);
      return 1;
    }
  }

  // Key presses, each in a free line: the first character takes the line's lock.
  std::vector<double> keys;
  QPlainTextEdit* widget = doc->editor->editor();
  for (int i = 0; i < kKeys; ++i) {
    const unsigned long line = static_cast<unsigned long>(i) * 7;
    doc->editor->setCursorLinePosition(line);
    doc->editor->setChangedFlag();  // the protocol takes note of the new line
    const IString before = doc->lineText(line);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    keys.push_back(bench::seconds([&] { QApplication::sendEvent(widget, &key); }));
    if (doc->lineText(line) != "x" + before) {
      std::fprintf(stderr, "key %d did not reach the editor\n", i);
      return 1;
    }
  }

  std::printf("text lines %d; changed %d, inserted %d, deleted %d per refresh\n", kLines, kChanged,
              kInserted, kDeleted);
  std::printf(
      "refresh calls: 1 getevents (%zu+%zu bytes), 1 getText (%zu+%zu bytes), "
      "%zu get_lmline (%zu+%zu bytes)\n",
      eventsSize.request, eventsSize.reply, textSize.request, textSize.reply, lineEvents,
      lineSize.request, lineSize.reply);
  std::printf("key press in a free line until the editor holds it us %.1f\n",
              bench::median(keys) * 1e6);
  std::printf("refresh ms %.1f\nthe same remote calls made directly ms %.1f\n",
              bench::median(refresh) * 1e3, bench::median(direct) * 1e3);
  std::printf("raw round trips of the same sizes ms %.1f\n", bench::median(raw) * 1e3);
  std::printf("ratio refresh/raw %.2f\n", bench::median(ratio));

  doc->close(window.placeholder.get(), &window.menuBar);
  doc.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
