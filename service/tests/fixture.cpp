/*
 * Gives each test a new service object, an empty private folder and a calendar clock that stands
 * still until the test moves it. SetUp puts these in place and TearDown frees the object, restores
 * the previous clock and removes the folder. The helpers between them work on the shared `svc` and
 * `ev`: load() writes a file and has the service read it, and texts() looks up each id that
 * order() returns.
 */
#include "fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lmtest {

int64_t clockNow = 0;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ServiceTest::SetUp() {
  clockNow = 1'700'000'000;
  // The lambda reads clockNow at each call, so assigning to it moves the service's time at once.
  previousClock_ = somSetCalendarClock([]() -> int64_t { return clockNow; });
  std::string pattern = (std::filesystem::temp_directory_path() / "lumoserv-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
  // afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  // The class has to be created before somNew can use its class object.
  ASSERT_NE(LmServiceNewClass(0, 0), nullptr);
  svc = somNew(LmServiceClassData.classObject);
  ASSERT_NE(svc, nullptr);
}

void ServiceTest::TearDown() {
  somFree(svc);
  somSetCalendarClock(previousClock_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<somLong> ServiceTest::order() {
  somSeqLong seq{};
  if (LmText_getText(svc, &ev, &seq) != 0) return {-99};
  return std::vector<somLong>(seq._buffer, seq._buffer + seq._length);
}

std::vector<std::string> ServiceTest::texts() {
  std::vector<std::string> result;
  for (somLong id : order()) result.push_back(text(id));
  return result;
}

LmLine* ServiceTest::line(somLong id) {
  LmLine* l = nullptr;
  LmText_getLine(svc, &ev, id, &l);
  return l;
}

somLong ServiceTest::load(const std::string& bytes, const std::string& name) {
  writeBytes(path(name), bytes);
  return LmText_loadtext(svc, &ev, path(name).c_str());
}

std::vector<somLong> ServiceTest::events(somLong* count) {
  somSeqLong answer{};
  EXPECT_EQ(LmService_getevents(svc, &ev, count, &answer, "anna"), 0);
  std::vector<somLong> result(answer._buffer, answer._buffer + answer._length);
  // The answer is copied first, because its buffer is released here.
  SOMFree(answer._buffer);
  return result;
}

std::vector<std::string> ServiceTest::users() {
  somSeqString seq{};
  EXPECT_EQ(LmService_getusers(svc, &ev, &seq), 0);
  return std::vector<std::string>(seq._buffer, seq._buffer + seq._length);
}

}  // namespace lmtest
