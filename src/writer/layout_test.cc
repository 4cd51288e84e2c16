/*
 * Tests the layout chain as the program drives it: run_sizing_and_generating, then
 * register_end_stages, then run_writing_pass. The chain, the sector counters, the settings and
 * output_stream are shared run state, so each test that uses them calls reset_run_state first.
 * Writing tests point output_stream at a memory stream, /dev/null or /dev/full. The cases cover
 * the ending pad's rounding, the order of places, the check that each stage wrote what it
 * reserved, the 32-bit sector limit, and write_output's faults and split pieces.
 */
#include "writer/layout.h"

#include <functional>

#include <gtest/gtest.h>

#include <vector>

#include "tree/test_support.h"

namespace {

// Worked cases: start 32 gives 48 (exactly 16 sectors); start 33 would reach 48 with only 15, so
// it goes on to 64; start 1008 gives 1024 (16 sectors).
TEST(EndingPad, RoundsToSixteenWithAtLeastSixteen) {
  struct {
    uint32_t start, end;
  } cases[] = {{32, 48}, {33, 64}, {47, 64}, {1000, 1024}, {1008, 1024}, {0, 16}};
  for (auto c : cases) {
    reset_run_state();
    layout_stage pad = ending_pad_stage();
    // The size step is handed the start sector directly, not through a pass, and the test reads
    // where it leaves next_sector.
    pad.size_step(c.start);
    EXPECT_EQ(next_sector, c.end) << c.start;
  }
}

TEST(Passes, SystemAreaAndPaddingWrittenFromSessionBase) {
  reset_run_state();
  // The session starts at sector 1000, so addresses are absolute while the stream holds only this
  // session's bytes.
  session_base = sectors_written = 1000;
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  output_stream = out;
  add_stage(stage_place::primary_descriptor, initial_pad_stage());
  // Both stages share one place, so they keep their adding order: the 16-sector system area first,
  // then "one".
  add_stage(stage_place::primary_descriptor, {"one", [](uint32_t) { next_sector++; }, nullptr, [](std::FILE* o) {
                                                uint8_t sector[kSectorSize] = {1};
                                                write_output(sector, 1, kSectorSize, o);
                                              }});
  set_end_stage(ending_pad_stage());
  ASSERT_FALSE(run_sizing_and_generating());
  // 1000 + 16 system-area sectors + 1 for "one" = 1017.
  EXPECT_EQ(next_sector, 1017u);
  ASSERT_FALSE(register_end_stages());
  // From 1017, sector 1024 is only 7 sectors on, fewer than 16, so the pad ends at 1024 + 16 =
  // 1040.
  EXPECT_EQ(next_sector, 1024u + 16u);
  ASSERT_FALSE(run_writing_pass());
  std::fflush(out);
  EXPECT_EQ(sectors_written, next_sector);
  // Sectors 1000 to 1040 give 40 sectors of bytes in the stream.
  EXPECT_EQ(size, size_t(1040 - 1000) * kSectorSize);
  // The first byte of "one" follows the 16-sector system area.
  EXPECT_EQ(data[16 * kSectorSize], 1);
  std::fclose(out);
  std::free(data);
}

TEST(Passes, NoPadEndsAfterTheLastStage) {
  reset_run_state();
  // With padding off no end stage is set, so the chain ends after the system area at sector 16.
  mutable_settings().pad = false;
  add_stage(stage_place::primary_descriptor, initial_pad_stage());
  ASSERT_FALSE(run_sizing_and_generating());
  ASSERT_FALSE(register_end_stages());
  EXPECT_EQ(next_sector, 16u);
  EXPECT_EQ(layout_chain().size(), 1u);
}

TEST(Passes, VerboseLinesForEveryWritingStage) {
  reset_run_state();
  mutable_settings().verbosity = 2;
  char* data = nullptr;
  size_t size = 0;
  output_stream = open_memstream(&data, &size);
  // This stage's write step writes nothing and still gets its two verbose lines with 0 blocks; "No
  // writer" has no write step and gets none.
  add_stage(stage_place::files, {"Quiet stage", [](uint32_t) {}, nullptr, [](std::FILE*) {}});
  add_stage(stage_place::files, {"No writer", [](uint32_t) {}, nullptr, nullptr});
  ASSERT_FALSE(run_sizing_and_generating());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run_writing_pass());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Writing:   Quiet stage                             Start Block 0\n"
            "Done with: Quiet stage                             Block(s)    0\n");
  std::fclose(output_stream);
  std::free(data);
}

// Stages added by different subsystems land in image order by their places,
// whatever order the subsystems add them in; end and tail come last.
TEST(Passes, StagesRunInPlaceOrder) {
  reset_run_state();
  std::string order;
  // Each size step appends the stage's name, so the string records the order the sizing pass ran
  // the stages in.
  auto stage = [&order](const char* name) {
    return layout_stage{name, [&order, name](uint32_t) { order += name; }, nullptr, nullptr};
  };
  add_stage(stage_place::tail, stage("T"));
  add_stage(stage_place::directories, stage("D"));
  add_stage(stage_place::before_terminator, stage("J"));
  add_stage(stage_place::system_area, stage("S"));
  add_stage(stage_place::directories, stage("d"));
  add_stage(stage_place::after_primary_descriptor, stage("E"));
  set_end_stage(stage("Z"));
  ASSERT_FALSE(run_sizing_and_generating());
  // The two "directories" stages keep their adding order (D before d). The end and tail stages are
  // not sized yet.
  EXPECT_EQ(order, "SEJDd");
  ASSERT_FALSE(register_end_stages());
  EXPECT_EQ(order, "SEJDdZT");
}

// A stage that writes other than it reserved shifts every later address:
// the writing pass stops there, names the stage and both numbers. The file
// stage's reservation made in its generate step counts too.
TEST(Passes, StageWritingOtherThanItReservedIsTheFault) {
  // One stage reserves too much in its size step; the other reserves in its generate step and
  // writes one sector more.
  struct {
    uint32_t reserve_in_size, reserve_in_generate, write;
    const char* message;
  } cases[] = {
      {2, 0, 1, "Stage 'odd' reserved 2 sector(s) but wrote 1.\n"},
      {0, 1, 2, "Stage 'odd' reserved 1 sector(s) but wrote 2.\n"},
  };
  for (auto c : cases) {
    reset_run_state();
    mutable_settings().verbosity = 0;
    output_stream = std::fopen("/dev/null", "wb");
    bool later_stage_written = false;
    add_stage(stage_place::files,
              {"odd", [&](uint32_t) { next_sector += c.reserve_in_size; }, [&] { next_sector += c.reserve_in_generate; },
               [&](std::FILE* out) { write_zero_sectors(c.write, out); }});
    // This tail stage has no size step; if its write step ever ran, the flag would show that the
    // pass went on past the fault.
    add_stage(stage_place::tail, {"never", nullptr, nullptr, [&](std::FILE*) { later_stage_written = true; }});
    ASSERT_FALSE(run_sizing_and_generating());
    ASSERT_FALSE(register_end_stages());
    maybe_fault got = run_writing_pass();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, -1);
    EXPECT_EQ(got->text, c.message);
    EXPECT_FALSE(later_stage_written);
    std::fclose(output_stream);
  }
}

// The system area is checked like every other place: a stage there that
// writes other than it reserved, or that takes more than the 16 sectors so
// that "Initial Padbock" would have to give some back, stops the run.
TEST(Passes, SystemAreaStageWritingOtherThanItReservedIsTheFault) {
  struct {
    uint32_t reserve, write;
    const char* message;
  } cases[] = {
      {1, 2, "Stage 'system' reserved 1 sector(s) but wrote 2.\n"},
      {2, 1, "Stage 'system' reserved 2 sector(s) but wrote 1.\n"},
      {17, 17, "Stage 'Initial Padbock' reserved -1 sector(s) but wrote 0.\n"},
  };
  for (auto c : cases) {
    reset_run_state();
    mutable_settings().verbosity = 0;
    // The session starts at sector 32, so the system area spans sectors 32 to 48.
    session_base = sectors_written = 32;
    output_stream = std::fopen("/dev/null", "wb");
    bool later_stage_written = false;
    add_stage(stage_place::primary_descriptor, initial_pad_stage());
    // Case three reserves 17 sectors, already past the 16-sector system area, so "Initial Padbock"
    // reserves 16 - 17 = -1.
    add_stage(stage_place::system_area, {"system", [&](uint32_t) { next_sector += c.reserve; }, nullptr,
                                         [&](std::FILE* out) { write_zero_sectors(c.write, out); }});
    add_stage(stage_place::terminator, {"never", nullptr, nullptr, [&](std::FILE*) { later_stage_written = true; }});
    ASSERT_FALSE(run_sizing_and_generating());
    ASSERT_FALSE(register_end_stages());
    maybe_fault got = run_writing_pass();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, c.message);
    EXPECT_FALSE(later_stage_written);
    std::fclose(output_stream);
  }
}

TEST(SectorAfter, CountsUpToTheLastSectorNumber) {
  EXPECT_EQ(sector_after(10, 5), 15u);
  // 0 + UINT32_MAX is still a sector number, the last one.
  EXPECT_EQ(sector_after(0, UINT32_MAX), UINT32_MAX);
  EXPECT_EQ(sector_after(UINT32_MAX - 3, 3), UINT32_MAX);
}

// A sector count that would pass 2^32 stops the passes instead of wrapping
// round: by a checked addition, by a stage that wrapped the counter with
// one of its own, and by a system-area stage placed past the end.
TEST(Passes, SectorCountPastTheLastSectorNumberIsTheFault) {
  // Traces: base 0, "one" takes 1, then adding UINT32_MAX needs 2^32. Base UINT32_MAX-3 plus 4
  // sectors needs UINT32_MAX+1. In case three, 1 + 0xFFFFFFFF wraps the counter to 0. In case
  // four, base + 16 wraps to 7.
  struct {
    uint32_t base;
    stage_place place;
    std::function<void(uint32_t)> size;
    const char* message;
  } cases[] = {
      {0, stage_place::files, [](uint32_t) { advance_next_sector(UINT32_MAX); },
       "The image of 4294967296 sectors does not fit after the session start 0: sector numbers end at 4294967295\n"},
      {UINT32_MAX - 3, stage_place::files, [](uint32_t) { advance_next_sector(3); },
       "The image of 4 sectors does not fit after the session start 4294967292: sector numbers end at 4294967295\n"},
      {0, stage_place::files, [](uint32_t) { next_sector += 0xFFFFFFFFu; },
       "The image of 4294967296 sectors does not fit after the session start 0: sector numbers end at 4294967295\n"},
      {UINT32_MAX - 8, stage_place::system_area, [](uint32_t) { next_sector = session_base + 16; },
       "The image of 16 sectors does not fit after the session start 4294967287: sector numbers end at 4294967295\n"},
  };
  for (const auto& c : cases) {
    reset_run_state();
    mutable_settings().verbosity = 0;
    session_base = c.base;
    bool later_stage_sized = false;
    add_stage(stage_place::primary_descriptor, {"one", [](uint32_t) { next_sector++; }, nullptr, nullptr});
    add_stage(c.place, {"big", c.size, nullptr, nullptr});
    add_stage(stage_place::files, {"after", [&](uint32_t) { later_stage_sized = true; }, nullptr, nullptr});
    maybe_fault got = run_sizing_and_generating();
    ASSERT_TRUE(got) << c.message;
    EXPECT_EQ(got->code, -1);
    EXPECT_EQ(got->text, c.message);
    // The first fault ends the sizing pass, so no stage after "big" is sized.
    EXPECT_FALSE(later_stage_sized);
  }
}

// A failed write is the fault of the stage writing, with the system's error
// number; nothing is written after it, and the writing pass returns it. A
// large piece, which goes past the stream's buffer, fails the same way.
TEST(WriteOutput, FailedWriteIsTheStageFaultWithTheErrorNumber) {
  // /dev/full fails every write that reaches it with ENOSPC. One sector on an unbuffered stream
  // reaches it at once. 128 sectors (256 KiB) go past the stream's buffer, so that write reaches
  // the device even though the stream is buffered.
  struct {
    uint32_t sectors;
    bool unbuffered;
    const char* text;
  } cases[] = {{1, true, "cannot fwrite 2048*1\n"}, {128, false, "cannot fwrite 2048*128\n"}};
  for (const auto& c : cases) {
    reset_run_state();
    mutable_settings().verbosity = 0;
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (c.unbuffered) std::setvbuf(full, nullptr, _IONBF, 0);
    output_stream = full;
    uint32_t tries = 0;
    uint32_t sectors = c.sectors;
    // Two sectors are reserved per write, so sizing matches the step and only the failed write can
    // end the pass.
    add_stage(stage_place::files, {"data", [sectors](uint32_t) { next_sector += 2 * sectors; }, nullptr,
                                   [&](std::FILE* out) {
                                     std::vector<uint8_t> piece(size_t(sectors) * kSectorSize);
                                     write_output(piece.data(), sectors, kSectorSize, out);
                                     tries++;
                                     // This write comes after the fault, so write_output writes
                                     // nothing; sectors_written stays 0.
                                     write_output(piece.data(), sectors, kSectorSize, out);
                                   }});
    ASSERT_FALSE(run_sizing_and_generating());
    maybe_fault got = run_writing_pass();
    ASSERT_TRUE(got) << c.sectors;
    EXPECT_EQ(got->code, ENOSPC) << c.sectors;
    EXPECT_EQ(got->text, c.text);
    EXPECT_EQ(sectors_written, 0u) << c.sectors;
    // The write step ran once and went on past the first failed write; the pass stops after the
    // step returns.
    EXPECT_EQ(tries, 1u) << c.sectors;
    EXPECT_TRUE(stage_failed());
    std::fclose(full);
  }
}

TEST(WriteOutput, SplitPiecesAreNamedWithTwoDigits) {
  reset_run_state();
  temp_tree tmp;
  // With split output on, writes go to numbered pieces named after the output path.
  mutable_settings().split_output = true;
  mutable_settings().output = tmp.path("out.iso");
  std::FILE* stream = std::fopen(settings.output.c_str(), "wb");
  uint8_t sector[kSectorSize] = {7};
  write_output(sector, 1, kSectorSize, stream);
  std::fclose(stream);
  struct stat status;
  EXPECT_NE(stat(settings.output.c_str(), &status), 0);
  // The first piece carries the suffix "_00" and holds the one sector written, 2048 bytes.
  ASSERT_EQ(stat(tmp.path("out.iso_00").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 2048);
}

}  // namespace
