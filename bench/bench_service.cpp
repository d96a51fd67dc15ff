// Timing of the service's file operations against a plain program, of getevents and of insLine.
// Prints each figure on a line of its own; the last line is the ratio of the service's load and
// save time to the plain program's.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumoserv.h"

namespace {

// Generates one large CR LF text in a fresh temporary directory, then has the plain program and a
// new service object load and save it in alternating rounds, keeping the best time of each. A
// separate service then loads the same text, receives one rellock per line, and is timed for a
// single getevents and a single insLine. Results are printed only after all of these timings, and
// the directory is removed last.
constexpr int kLines = 1'000'000;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every row is padded to 58 characters and CR LF stands only between rows, so the file has
// 1,000,000 * 58 + 999,999 * 2 = 59,999,998 bytes and no empty last line.
void writeText(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string row;
  for (int i = 0; i < kLines; ++i) {
    row = "line " + std::to_string(i) + ": ";
    row.resize(58, static_cast<char>('a' + i % 26));
    if (i > 0) out << "\r\n";
    out << row;
  }
}

// The plain program: std::getline into a vector of strings, written back with CR LF.
double plainLoadSave(const std::string& in, const std::string& out) {
  const auto start = Clock::now();
  std::vector<std::string> lines;
  {
    std::ifstream file(in, std::ios::binary);
    std::string row;
    while (std::getline(file, row)) {
      // getline splits at the LF and leaves the CR; the last row has none.
      if (!row.empty() && row.back() == '\r') row.pop_back();
      lines.push_back(row);
    }
  }
  {
    // The inner block closes the stream before the clock is read, so flushing its buffer counts
    // towards the time.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) file << "\r\n";
      file << lines[i];
    }
  }
  return secondsSince(start);
}

double serviceLoadSave(const std::string& in, const std::string& out) {
  // Creating and freeing the service stay outside the measured span.
  Environment ev{};
  LmService* svc = somNew(LmServiceNewClass(0, 0));
  const auto start = Clock::now();
  const somLong loaded = LmText_loadtext(svc, &ev, in.c_str());
  const somLong saved = LmText_savetext(svc, &ev, out.c_str());
  const double seconds = secondsSince(start);
  somFree(svc);
  // A wrong line count or a failed save ends the run, since its time would not be comparable.
  if (loaded != kLines || saved != 0) {
    std::fprintf(stderr, "loadtext %d, savetext %d\n", loaded, saved);
    std::exit(1);
  }
  return seconds;
}

// savetext makes its file durable before it replaces the target; the plain program does not.
double fsyncOf(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY);
  // Overwriting the file with as many bytes gives fsync a full file to write out; only the fsync
  // is timed, and -1 reports failure.
  std::vector<char> bytes(std::filesystem::file_size(path), 'x');
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return -1;
  const auto start = Clock::now();
  fsync(fd);
  const double seconds = secondsSince(start);
  close(fd);
  return seconds;
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "bench-service-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string text = dir + "/text.txt";
  writeText(text);

  // The start value exceeds any real round, so the first round replaces it.
  double plain = 1e9, service = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    plain = std::min(plain, plainLoadSave(text, dir + "/plain.txt"));
    service = std::min(service, serviceLoadSave(text, dir + "/service.txt"));
  }

  Environment ev{};
  LmService* svc = somNew(LmServiceNewClass(0, 0));
  LmText_loadtext(svc, &ev, text.c_str());
  for (int i = 0; i < kLines; ++i) LmService_rellock(svc, &ev, i, "anna");
  somLong count = 0;
  somSeqLong answer{};
  auto start = Clock::now();
  LmService_getevents(svc, &ev, &count, &answer, "anna");
  const double getevents = secondsSince(start);
  // The caller frees the answer's buffer, after the time is taken.
  SOMFree(answer._buffer);

  LmLine* line = nullptr;
  start = Clock::now();
  LmText_insLine(svc, &ev, -1, &line);
  const double insLine = secondsSince(start);
  somFree(svc);

  std::printf("file: %d lines, %.1f MB\n", kLines, std::filesystem::file_size(text) / 1e6);
  std::printf("plain getline load+save: %.3f s\n", plain);
  std::printf("service loadtext+savetext: %.3f s\n", service);
  // This destroys the content of plain.txt, which no later step reads.
  std::printf("of which fsync of the saved file, about: %.3f s\n", fsyncOf(dir + "/plain.txt"));
  std::printf("getevents over %d events: %.3f ms\n", kLines, getevents * 1e3);
  std::printf("insLine at the top of %d lines: %.3f ms\n", kLines, insLine * 1e3);
  std::printf("ratio service/plain: %.2f\n", service / plain);
  std::filesystem::remove_all(dir);
  return 0;
}
