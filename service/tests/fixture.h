// Test fixture for the service classes: a fresh LmService object called through the class-data
// tokens, a calendar clock the test moves, a private directory for files, and captured trace lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumoserv.h"

namespace lmtest {

// The calendar clock that the service sees while a fixture is alive.
extern int64_t clockNow;

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of `name` in the test's own directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The display order, or {-99} when getText fails.
  std::vector<somLong> order();
  // The texts of the lines in display order.
  std::vector<std::string> texts();
  // The stored line object of id `id` (null when there is none).
  LmLine* line(somLong id);
  std::string text(somLong id) { return LmLine_get_line(line(id), &ev); }
  std::string holder(somLong id) { return LmLine_get_lock(line(id), &ev); }
  // Loads `bytes` from a file named `name`; returns loadtext's result.
  somLong load(const std::string& bytes, const std::string& name = "text.txt");
  // The getevents answer for the count `count` (which is updated).
  std::vector<somLong> events(somLong* count);
  std::vector<std::string> users();

  Environment ev{};
  LmService* svc = nullptr;

 private:
  std::string dir_;
  somClockProc* previousClock_ = nullptr;
};

}  // namespace lmtest
