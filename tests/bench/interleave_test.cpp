#include "interleave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Interleave, RowsTakeTurnsAndTheFirstPlaceAlternates) {
  struct Row {
    int rows, rounds;
    std::vector<int> calls;
  };
  const Row table[] = {
      {2, 3, {0, 1, 1, 0, 0, 1}},
      {3, 2, {0, 1, 2, 2, 1, 0}},
      {1, 3, {0, 0, 0}},
  };
  for (const Row& t : table) {
    std::vector<int> calls;
    // Each turn returns a time that names the row and the round, so the result shows
    // where every turn's time went.
    const std::vector<std::vector<double>> times = runRounds(t.rows, t.rounds, [&](int row) {
      calls.push_back(row);
      return 10.0 * row + static_cast<double>(calls.size());
    });
    EXPECT_EQ(calls, t.calls) << t.rows << " rows, " << t.rounds << " rounds";
    ASSERT_EQ(times.size(), static_cast<size_t>(t.rows));
    for (int row = 0; row < t.rows; row++) {
      ASSERT_EQ(times[row].size(), static_cast<size_t>(t.rounds));
      for (int r = 0; r < t.rounds; r++) {
        const std::vector<int> order = roundOrder(t.rows, r);
        int place = 0;
        while (order[place] != row) place++;
        EXPECT_EQ(times[row][r], 10.0 * row + (r * t.rows + place + 1)) << "row " << row << ", round " << r;
      }
    }
  }
}

TEST(Interleave, RatioIsTheMedianOfTheRoundsRatios) {
  // The clock slows between rounds: each round's ratio stays 0.5 but one round's peer was
  // disturbed. The ratio of the two medians (10 / 5) would say 2.
  EXPECT_EQ(medianOfRatios({1, 10, 10}, {2, 20, 5}), 0.5);
  EXPECT_EQ(medianOfRatios({3, 1}, {1, 1}), 2.0);  // even count: the mean of the middle two
  EXPECT_TRUE(std::isnan(medianOfRatios({}, {})));
  EXPECT_TRUE(std::isnan(medianOfRatios({1, 2}, {1})));
  EXPECT_EQ(median({5, 1, 3}), 3.0);
  EXPECT_TRUE(std::isnan(median({})));
}

TEST(Interleave, RoundsFitTheCapAndStayOdd) {
  struct Row {
    double roundSeconds, cap;
    int expect;
  };
  const Row table[] = {
      {0.1, 4.0, 9},   // all fit
      {0.4, 3.6, 9},   // exactly fit
      {0.5, 4.0, 7},   // 8 fit: odd below
      {0.6, 4.0, 5},   // 6 fit
      {1.0, 4.0, 3},   // 4 fit
      {10.0, 4.0, 3},  // none fit: still the fewest
      {0.0, 4.0, 9},   // an unmeasured round
  };
  for (const Row& t : table)
    EXPECT_EQ(roundCount(t.roundSeconds, t.cap, 9, 3), t.expect)
        << t.roundSeconds << " s per round, cap " << t.cap;
}
