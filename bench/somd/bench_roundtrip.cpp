// One remote getlock and one remote _get_line against a raw TCP ping-pong of the same request and
// answer sizes between two processes on loopback; then opening a 10,000-line text the way the
// client does (getText, then get_lmline and four getters per line) against the same number of raw
// round trips. Prints microseconds per call, then the ratios.
#include "bench_common.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kLines = 10000;

template <typename F>
double perCall(F f, int n) {
  auto t = bench::Clock::now();
  for (int i = 0; i < n; ++i) f();
  return bench::since(t) / n * 1e6;
}

}  // namespace

int main() {
  bench::Setup setup;
  setup.start();
  Environment* ev = &setup.ev;
  SOMObject* svc = setup.service(kLines);
  somSeqLong lnrs{};
  LmText_getText(svc, ev, &lnrs);
  LmLine* line = nullptr;
  LmService_get_lmline(svc, ev, lnrs._buffer[0], &line, "bench");
  setup.check("get_lmline");
  bench::Sizes lock =
      bench::measure([&] { LmService_getlock(svc, ev, lnrs._buffer[1], 0, "bench"); });
  bench::Sizes get = bench::measure([&] { SOMFree(LmLine_get_line(line, ev)); });
  std::printf("getlock request bytes %zu\ngetlock reply bytes %zu\n", lock.request, lock.reply);
  std::printf("_get_line request bytes %zu\n_get_line reply bytes %zu\n", get.request, get.reply);

  double remoteLock =
      perCall([&] { LmService_getlock(svc, ev, lnrs._buffer[1], 0, "bench"); }, kCalls);
  double remoteGet = perCall([&] { SOMFree(LmLine_get_line(line, ev)); }, kCalls);
  setup.check("calls");

  // Opening the text as the client does: 1 + 5 round trips per line.
  auto t = bench::Clock::now();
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
  double open = bench::since(t);
  const int trips = 1 + 5 * static_cast<int>(order._length);
  setup.check("open");
  SOMFree(order._buffer);
  SOMFree(lnrs._buffer);

  // The raw ping-pongs, in processes of their own.
  double rawLock, rawGet, rawOpen;
  {
    bench::RawServer server(lock.request, lock.reply);
    bench::RawClient c(server.port(), lock.request, lock.reply);
    rawLock = perCall([&] { c.roundTrip(); }, kCalls);
  }
  {
    bench::RawServer server(get.request, get.reply);
    bench::RawClient c(server.port(), get.request, get.reply);
    rawGet = perCall([&] { c.roundTrip(); }, kCalls);
    auto t2 = bench::Clock::now();
    for (int i = 0; i < trips; ++i) c.roundTrip();
    rawOpen = bench::since(t2);
  }
  std::printf("remote getlock us %.2f\nraw getlock-sized round trip us %.2f\n", remoteLock,
              rawLock);
  std::printf("remote _get_line us %.2f\nraw _get_line-sized round trip us %.2f\n", remoteGet,
              rawGet);
  std::printf("open %d lines ms %.1f (%d calls)\nraw %d round trips ms %.1f\n", kLines, open * 1e3,
              trips, trips, rawOpen * 1e3);
  std::printf("ratio getlock %.2f\nratio _get_line %.2f\nratio open %.2f\n", remoteLock / rawLock,
              remoteGet / rawGet, open / rawOpen);
  SOMD_ObjectMgr->somdDestroyObject(ev, svc);
  return 0;
}
