#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ParallelRows.h"

using namespace kv;

TEST(ParallelRows, BandsCoverEveryRowOnceAlsoWhenNested) {
  const struct {
    int rows, threads, minRows, bands;
  } cases[] = {{0, 8, 16, 0},    {1, 8, 16, 1},    {15, 8, 16, 1}, {64, 8, 16, 4},
               {1080, 8, 16, 8}, {1080, 1, 16, 1}, {100, 3, 0, 3}};
  for (const auto& tc : cases) {
    const int bands = bandCount(tc.rows, tc.threads, tc.minRows);
    EXPECT_EQ(bands, tc.bands) << tc.rows << " " << tc.threads;
    std::vector<std::atomic<int>> seen(size_t(tc.rows));
    std::atomic<int> nested{0};
    parallelRows(tc.rows, bands, tc.minRows, [&](int band, int y0, int y1) {
      EXPECT_EQ(y0, bandStart(tc.rows, bands, band));
      for (int y = y0; y < y1; ++y) {
        seen[size_t(y)]++;
        // A nested split runs on the calling thread and still covers its rows.
        parallelRows(3, 3, 1, [&](int, int a, int b) { nested += b - a; });
      }
    });
    for (int y = 0; y < tc.rows; ++y) EXPECT_EQ(seen[size_t(y)], 1) << y;
    EXPECT_EQ(nested, tc.rows * 3);
  }
}

// Jobs back to back, and from several threads at once (one has the pool, the others work on
// their own thread): every job covers each of its rows exactly once, never a row of another job.
TEST(ParallelRows, JobsBackToBackAndFromSeveralThreadsKeepToTheirRows) {
  auto runJobs = [](int jobs, int seed) {
    int wrong = 0;
    for (int j = 0; j < jobs; ++j) {
      const int rows = 1 + (j * 7 + seed) % 97;
      std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
      const int bands = bandCount(rows, 8, 1);
      parallelRows(rows, bands, 1, [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y) seen[size_t(y)] += 1 + j;
      });
      for (int y = 0; y < rows; ++y) wrong += seen[size_t(y)] != 1 + j;
    }
    return wrong;
  };
  EXPECT_EQ(runJobs(3000, 0), 0);
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) callers.emplace_back([&, t] { wrong += runJobs(500, t * 13); });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(wrong, 0);
}
