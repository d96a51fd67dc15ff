// 16 client processes doing getlock, put_lmline, rellock cycles on their own lines of one
// LmService, against 16 client processes doing round trips of the getlock message sizes with a
// raw ping-pong server. Prints calls per second of each, then the ratio.
#include "bench_common.h"

namespace {

constexpr int kClients = 16;
constexpr int kSeconds = 3;

// The child processes: "remote IOR LINE" or "raw PORT REQUEST REPLY"; each prints its call count.
int child(int argc, char** argv) {
  std::string mode = argv[1];
  auto end = bench::Clock::now() + std::chrono::seconds(kSeconds);
  long calls = 0;
  if (mode == "remote" && argc == 4) {
    Environment ev{};
    SOMD_Init(&ev);
    LmServiceNewClass(0, 0);
    SOMObject* svc = SOMD_ORBObject->string_to_object(&ev, argv[2]);
    somLong lnr = std::atoi(argv[3]);
    std::string user = "user" + std::string(argv[3]);
    for (somLong vnr = 1; bench::Clock::now() < end; ++vnr) {
      LmService_getlock(svc, &ev, lnr, vnr - 1, user.c_str());
      LmService_put_lmline(svc, &ev, lnr, "a line of text", vnr, user.c_str());
      LmService_rellock(svc, &ev, lnr, user.c_str());
      calls += 3;
    }
    if (ev._major != NO_EXCEPTION) std::fprintf(stderr, "child: %s\n", somExceptionId(&ev));
    SOMD_ObjectMgr->somdReleaseObject(&ev, svc);
    SOMD_Uninit(&ev);
  } else if (mode == "raw" && argc == 5) {
    bench::RawClient c(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]),
                       std::atoi(argv[4]));
    while (bench::Clock::now() < end) {
      c.roundTrip();
      ++calls;
    }
  } else {
    return 2;
  }
  std::printf("%ld\n", calls);
  return 0;
}

// Runs kClients children with the arguments that `args(i)` gives; returns calls per second.
template <typename A>
double runClients(A args) {
  std::vector<FILE*> pipes;
  auto t = bench::Clock::now();
  for (int i = 0; i < kClients; ++i) pipes.push_back(popen(args(i).c_str(), "r"));
  long total = 0;
  for (FILE* p : pipes) {
    long n = 0;
    if (std::fscanf(p, "%ld", &n) == 1) total += n;
    pclose(p);
  }
  double seconds = std::min(bench::since(t), static_cast<double>(kSeconds));
  return total / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return child(argc, argv);
  std::string self = argv[0];
  bench::Setup setup;
  setup.start();
  Environment* ev = &setup.ev;
  SOMObject* svc = setup.service(kClients + 4);
  bench::Sizes lock = bench::measure([&] { LmService_getlock(svc, ev, 0, 0, "bench"); });
  LmService_rellock(svc, ev, 0, "bench");
  char* ref = SOMD_ORBObject->object_to_string(ev, svc);
  std::string reference = ref;
  SOMFree(ref);

  double remote = runClients(
      [&](int i) { return self + " remote '" + reference + "' " + std::to_string(i + 1); });
  double raw;
  {
    bench::RawServer server(lock.request, lock.reply);
    raw = runClients([&](int) {
      return self + " raw " + std::to_string(server.port()) + " " + std::to_string(lock.request) +
             " " + std::to_string(lock.reply);
    });
  }
  std::printf("clients %d\nremote calls per second %.0f\nraw round trips per second %.0f\n",
              kClients, remote, raw);
  std::printf("ratio raw to remote %.2f\n", raw / remote);
  SOMD_ObjectMgr->somdDestroyObject(ev, svc);
  return 0;
}
