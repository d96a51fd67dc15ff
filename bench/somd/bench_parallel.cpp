// 16 and 64 client processes doing getlock, put_lmline, rellock cycles on their own lines, all of
// one LmService or spread over 16, against as many client processes doing round trips of the
// getlock message sizes with a raw TCP ping-pong server. Prints calls per second of each, then the
// ratio. `--pin` runs every client on one core and the servers on another.
#include "bench_common.h"

namespace {

constexpr int kSeconds = 3;
constexpr int kClientCounts[] = {16, 64};
constexpr int kTextCounts[] = {1, 16};

// The child processes: "remote IOR LINE" or "raw tcp PORT REQUEST REPLY"; each prints its call
// count.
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
  } else if (mode == "raw" && argc == 6 && std::string(argv[2]) == "tcp") {
    bench::RawAddress to;
    to.port = static_cast<uint16_t>(std::atoi(argv[3]));
    bench::RawClient c(to, std::atoi(argv[4]), std::atoi(argv[5]));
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

// Runs `clients` children with the arguments that `args(i)` gives; returns calls per second.
template <typename A>
double runClients(int clients, A args) {
  std::vector<FILE*> pipes;
  auto t = bench::Clock::now();
  for (int i = 0; i < clients; ++i) pipes.push_back(popen(args(i).c_str(), "r"));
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
  if (argc > 1 && std::string(argv[1]) != "--pin") return child(argc, argv);
  bench::choosePinning(argc, argv);
  std::string self = argv[0];
  bench::Setup setup;
  setup.start();
  Environment* ev = &setup.ev;
  bench::printPinning();
  for (int texts : kTextCounts) {
    for (int clients : kClientCounts) {
      std::vector<SOMObject*> services;
      std::vector<std::string> references;
      for (int t = 0; t < texts; ++t) {
        services.push_back(setup.service(clients / texts + 4));
        char* ref = SOMD_ORBObject->object_to_string(ev, services.back());
        references.push_back(ref);
        SOMFree(ref);
      }
      for (pid_t pid : setup.serverPids()) bench::pinProcess(pid, bench::cores().server);
      bench::Sizes lock =
          bench::measure([&] { LmService_getlock(services[0], ev, 0, 0, "bench"); });
      LmService_rellock(services[0], ev, 0, "bench");

      double remote = runClients(clients, [&](int i) {
        return self + " remote '" + references[i % texts] + "' " + std::to_string(i / texts + 1);
      });
      double raw;
      {
        bench::RawServer server(lock.request, lock.reply);
        raw = runClients(clients, [&](int) {
          return self + " raw " + server.address().text() + " " + std::to_string(lock.request) +
                 " " + std::to_string(lock.reply);
        });
      }
      std::printf(
          "clients %d texts %d: remote calls per second %.0f, raw tcp round trips per "
          "second %.0f, ratio raw to remote %.2f\n",
          clients, texts, remote, raw, raw / remote);
      std::fflush(stdout);
      for (SOMObject* svc : services) SOMD_ObjectMgr->somdDestroyObject(ev, svc);
    }
  }
  return 0;
}
