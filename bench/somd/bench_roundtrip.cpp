// One remote getlock and one remote _get_line against a raw ping-pong of the same request and
// answer sizes between two processes, over TCP on loopback and over a Unix-domain socket; then
// opening a text of 10,000 lines the way the client does (getText, then get_lmline and four
// getters per line) against 1 + 6 x 10,000 raw TCP round trips, what that sequence cost when every
// getter and the existence probe before each new line's first call were a round trip of their
// own; then the open of 100,000 lines. Remote and raw blocks alternate, so that drift of a shared
// machine hits both alike; every figure is the median over the blocks. Prints microseconds per
// call, then the ratios. `--pin` runs the client on one core and the servers on another.
#include <algorithm>

#include "bench_common.h"

namespace {

constexpr int kRounds = 9;
constexpr int kCallsPerRound = 2000;
constexpr int kOpenRounds = 3;
constexpr int kLines = 10000;
constexpr int kLargeLines = 100000;
// Round trips per line before remote getters answered from the line's hand-out: get_lmline, the
// existence probe before the line's first call, and four getters.
constexpr int kTripsPerLineBefore = 6;

template <typename F>
double perCall(F f, int n) {
  return bench::seconds([&] {
           for (int i = 0; i < n; ++i) f();
         }) /
         n * 1e6;
}

// Opens the service's text as the client does; returns the number of lines.
int openText(SOMObject* svc, Environment* ev) {
  somSeqLong order{};
  LmText_getText(svc, ev, &order);
  for (uint32_t i = 0; i < order._length; ++i) {
    LmLine* l = nullptr;
    LmService_get_lmline(svc, ev, order._buffer[i], &l, "bench");
    SOMFree(LmLine_get_line(l, ev));
    SOMFree(LmLine_get_lock(l, ev));
    LmLine_get_vnr(l, ev);
    LmLine_get_ltime(l, ev);
  }
  int lines = static_cast<int>(order._length);
  SOMFree(order._buffer);
  return lines;
}

// The servers of the setup on the server core, when pinning.
void pinServers(const bench::Setup& setup) {
  for (pid_t pid : setup.serverPids()) bench::pinProcess(pid, bench::cores().server);
}

}  // namespace

int main(int argc, char** argv) {
  bench::choosePinning(argc, argv);
  bench::Setup setup;
  setup.start();
  Environment* ev = &setup.ev;
  SOMObject* svc = setup.service(1);
  pinServers(setup);
  somSeqLong lnrs{};
  LmText_getText(svc, ev, &lnrs);
  const somLong lnr = lnrs._buffer[0];
  SOMFree(lnrs._buffer);
  LmLine* line = nullptr;
  LmService_get_lmline(svc, ev, lnr, &line, "bench");
  setup.check("get_lmline");
  // The getlock calls come after the line's hand-out, so every _get_line below asks the server.
  bench::Sizes lock = bench::measure([&] { LmService_getlock(svc, ev, lnr, 0, "bench"); });
  bench::Sizes get = bench::measure([&] { SOMFree(LmLine_get_line(line, ev)); });
  bench::printPinning();
  std::printf("getlock request bytes %zu\ngetlock reply bytes %zu\n", lock.request, lock.reply);
  std::printf("_get_line request bytes %zu\n_get_line reply bytes %zu\n", get.request, get.reply);

  // The raw ping-pongs run in processes of their own.
  bench::RawServer lockTcpServer(lock.request, lock.reply);
  bench::RawClient lockTcp(lockTcpServer.address(), lock.request, lock.reply);
  bench::RawServer lockUnixServer(lock.request, lock.reply, true);
  bench::RawClient lockUnix(lockUnixServer.address(), lock.request, lock.reply);
  bench::RawServer getTcpServer(get.request, get.reply);
  bench::RawClient getTcp(getTcpServer.address(), get.request, get.reply);
  bench::RawServer getUnixServer(get.request, get.reply, true);
  bench::RawClient getUnix(getUnixServer.address(), get.request, get.reply);

  std::vector<double> remoteLock, tcpLock, unixLock, remoteGet, tcpGet, unixGet;
  std::vector<double> lockRatio, lockUnixRatio, getRatio, getUnixRatio, unixToTcp;
  for (int r = 0; r < kRounds; ++r) {
    remoteLock.push_back(
        perCall([&] { LmService_getlock(svc, ev, lnr, 0, "bench"); }, kCallsPerRound));
    tcpLock.push_back(perCall([&] { lockTcp.roundTrip(); }, kCallsPerRound));
    unixLock.push_back(perCall([&] { lockUnix.roundTrip(); }, kCallsPerRound));
    remoteGet.push_back(perCall([&] { SOMFree(LmLine_get_line(line, ev)); }, kCallsPerRound));
    tcpGet.push_back(perCall([&] { getTcp.roundTrip(); }, kCallsPerRound));
    unixGet.push_back(perCall([&] { getUnix.roundTrip(); }, kCallsPerRound));
    lockRatio.push_back(remoteLock.back() / tcpLock.back());
    lockUnixRatio.push_back(remoteLock.back() / unixLock.back());
    getRatio.push_back(remoteGet.back() / tcpGet.back());
    getUnixRatio.push_back(remoteGet.back() / unixGet.back());
    unixToTcp.push_back(unixGet.back() / tcpGet.back());
  }
  setup.check("calls");
  SOMD_ObjectMgr->somdDestroyObject(ev, svc);

  // Each open reads a service of its own, so that every line arrives for the first time.
  std::vector<double> open, rawOpen, openRatio;
  const int before = 1 + kTripsPerLineBefore * kLines;
  for (int r = 0; r < kOpenRounds; ++r) {
    SOMObject* text = setup.service(kLines);
    open.push_back(bench::seconds([&] { openText(text, ev); }));
    setup.check("open");
    SOMD_ObjectMgr->somdDestroyObject(ev, text);
    rawOpen.push_back(bench::seconds([&] {
      for (int i = 0; i < before; ++i) getTcp.roundTrip();
    }));
    openRatio.push_back(open.back() / rawOpen.back());
  }
  SOMObject* large = setup.service(kLargeLines);
  double openLarge = bench::seconds([&] { openText(large, ev); });
  setup.check("open large");
  SOMD_ObjectMgr->somdDestroyObject(ev, large);

  std::printf("remote getlock us %.2f\nraw tcp getlock-sized round trip us %.2f\n",
              bench::median(remoteLock), bench::median(tcpLock));
  std::printf("raw unix getlock-sized round trip us %.2f\n", bench::median(unixLock));
  std::printf("remote _get_line us %.2f\nraw tcp _get_line-sized round trip us %.2f\n",
              bench::median(remoteGet), bench::median(tcpGet));
  std::printf("raw unix _get_line-sized round trip us %.2f\n", bench::median(unixGet));
  std::printf("open %d lines ms %.1f (%d round trips)\nraw tcp %d round trips ms %.1f\n", kLines,
              bench::median(open) * 1e3, 1 + kLines, before, bench::median(rawOpen) * 1e3);
  std::printf("open %d lines ms %.1f\n", kLargeLines, openLarge * 1e3);
  std::printf("ratio getlock to raw tcp %.2f\nratio getlock to raw unix %.2f\n",
              bench::median(lockRatio), bench::median(lockUnixRatio));
  std::printf("ratio _get_line to raw tcp %.2f\nratio _get_line to raw unix %.2f\n",
              bench::median(getRatio), bench::median(getUnixRatio));
  std::printf("ratio raw unix to raw tcp %.2f\n", bench::median(unixToTcp));
  std::printf("ratio open to %d raw tcp round trips %.2f\n", before, bench::median(openRatio));
  return 0;
}
