// One remote getlock and one remote _get_line against a raw TCP ping-pong of the same request and
// answer sizes between two processes on loopback; then opening a 10,000-line text the way the
// client does (getText, then get_lmline and four getters per line) against the same number of raw
// round trips. Remote and raw blocks alternate, so that drift of a shared machine hits both alike;
// every figure is the median over the blocks. Prints microseconds per call, then the ratios.
#include <algorithm>

#include "bench_common.h"

namespace {

constexpr int kRounds = 9;
constexpr int kCallsPerRound = 2000;
constexpr int kOpenRounds = 3;
constexpr int kLines = 10000;

template <typename F>
double seconds(F f) {
  auto t = bench::Clock::now();
  f();
  return bench::since(t);
}

template <typename F>
double perCall(F f, int n) {
  return seconds([&] {
           for (int i = 0; i < n; ++i) f();
         }) /
         n * 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Opens the service's text as the client does; returns the number of round trips made.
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
  int trips = 1 + 5 * static_cast<int>(order._length);
  SOMFree(order._buffer);
  return trips;
}

}  // namespace

int main() {
  bench::Setup setup;
  setup.start();
  Environment* ev = &setup.ev;
  SOMObject* svc = setup.service(1);
  somSeqLong lnrs{};
  LmText_getText(svc, ev, &lnrs);
  const somLong lnr = lnrs._buffer[0];
  SOMFree(lnrs._buffer);
  LmLine* line = nullptr;
  LmService_get_lmline(svc, ev, lnr, &line, "bench");
  setup.check("get_lmline");
  bench::Sizes lock = bench::measure([&] { LmService_getlock(svc, ev, lnr, 0, "bench"); });
  bench::Sizes get = bench::measure([&] { SOMFree(LmLine_get_line(line, ev)); });
  std::printf("getlock request bytes %zu\ngetlock reply bytes %zu\n", lock.request, lock.reply);
  std::printf("_get_line request bytes %zu\n_get_line reply bytes %zu\n", get.request, get.reply);

  // The raw ping-pongs run in processes of their own.
  bench::RawServer lockServer(lock.request, lock.reply);
  bench::RawClient rawLockClient(lockServer.port(), lock.request, lock.reply);
  bench::RawServer getServer(get.request, get.reply);
  bench::RawClient rawGetClient(getServer.port(), get.request, get.reply);

  std::vector<double> remoteLock, rawLock, remoteGet, rawGet, lockRatio, getRatio;
  for (int r = 0; r < kRounds; ++r) {
    remoteLock.push_back(
        perCall([&] { LmService_getlock(svc, ev, lnr, 0, "bench"); }, kCallsPerRound));
    rawLock.push_back(perCall([&] { rawLockClient.roundTrip(); }, kCallsPerRound));
    remoteGet.push_back(perCall([&] { SOMFree(LmLine_get_line(line, ev)); }, kCallsPerRound));
    rawGet.push_back(perCall([&] { rawGetClient.roundTrip(); }, kCallsPerRound));
    lockRatio.push_back(remoteLock.back() / rawLock.back());
    getRatio.push_back(remoteGet.back() / rawGet.back());
  }
  setup.check("calls");
  SOMD_ObjectMgr->somdDestroyObject(ev, svc);

  // Each open reads a service of its own, so that every line arrives for the first time.
  std::vector<double> open, rawOpen, openRatio;
  int trips = 0;
  for (int r = 0; r < kOpenRounds; ++r) {
    SOMObject* text = setup.service(kLines);
    open.push_back(seconds([&] { trips = openText(text, ev); }));
    setup.check("open");
    SOMD_ObjectMgr->somdDestroyObject(ev, text);
    rawOpen.push_back(seconds([&] {
      for (int i = 0; i < trips; ++i) rawGetClient.roundTrip();
    }));
    openRatio.push_back(open.back() / rawOpen.back());
  }

  std::printf("remote getlock us %.2f\nraw getlock-sized round trip us %.2f\n", median(remoteLock),
              median(rawLock));
  std::printf("remote _get_line us %.2f\nraw _get_line-sized round trip us %.2f\n",
              median(remoteGet), median(rawGet));
  std::printf("open %d lines ms %.1f (%d calls)\nraw %d round trips ms %.1f\n", kLines,
              median(open) * 1e3, trips, trips, median(rawOpen) * 1e3);
  std::printf("ratio getlock %.2f\nratio _get_line %.2f\nratio open %.2f\n", median(lockRatio),
              median(getRatio), median(openRatio));
  return 0;
}
