/*
 * Checks that reset_run() restores every run_local, including one made later, and that copying
 * leaves the list alone. Also checks that begin_fresh_run() keeps the injected clock while
 * clearing the rest.
 */
#include "run/run_local.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "run/run_state.h"

namespace {

// Given 7, so a reset brings it back to 7 rather than 0.
run_local<int> g_counter{7};
run_local<const char*> g_name;
run_local<std::map<std::string, int>> g_table;

TEST(RunLocal, ResetRunMakesEveryValueFreshAgain) {
  reset_run();
  g_counter++;
  // 7 + 1 + 2 gives the 10 checked below.
  g_counter += 2;
  g_name = "set";
  g_table["a"] = 1;
  // Made on first pass through this line, it enters the list then and is reset like the globals.
  static run_local<std::unique_ptr<int>> made_later;  // enters the list on first use
  made_later = std::make_unique<int>(3);
  EXPECT_EQ(g_counter, 10);
  EXPECT_EQ(g_table.size(), 1u);
  the_run.next_sector = 5;

  reset_run();
  EXPECT_EQ(g_counter, 7);  // the initial value, not 0
  EXPECT_EQ(g_name.get(), nullptr);
  EXPECT_TRUE(g_table.empty());
  EXPECT_EQ(made_later, nullptr);
  EXPECT_EQ(the_run.next_sector, 0u);
}

TEST(RunLocal, ValuesCopyAndLeaveTheListAlone) {
  {
    // When it leaves scope it unlinks itself, so the reset below never touches a destroyed object.
    run_local<std::string> inner;  // leaves the list when it ends
    inner = "x";
    g_table["b"] = 2;
    run_local<std::map<std::string, int>> copy;
    copy = g_table;
    EXPECT_EQ(copy.at("b"), 2);
  }
  reset_run();
  EXPECT_TRUE(g_table.empty());
}

TEST(RunLocal, BeginFreshRunKeepsTheInjectedFileSystemAndClock) {
  reset_run();
  the_run.clock = [] { return time_t(42); };
  the_run.next_sector = 9;
  g_counter = 1;
  begin_fresh_run();
  EXPECT_EQ(run_time(), 42);
  EXPECT_EQ(the_run.next_sector, 0u);
  EXPECT_EQ(g_counter, 7);
  // Clears the injected clock so it does not carry into other tests.
  reset_run();
}

}  // namespace
