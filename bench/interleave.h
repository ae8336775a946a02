// Timing rows side by side: the rounds in which the rows of one work item and size take
// turns, so a library row and its peer share the same stretch of time (the same clock
// speed, the same neighbours), and the ratio each pairing gets from them.
//
// Pure functions apart from the calls they are given: the bench's harness times with them,
// and the tests drive them with made-up rows.
#ifndef VORN_BENCH_INTERLEAVE_H
#define VORN_BENCH_INTERLEAVE_H

#include <functional>
#include <vector>

// The median of v (the mean of the two middle values for an even count), NaN when empty.
double median(std::vector<double> v);

// The ratio of two rows timed in the same rounds: the median over rounds of
// a[r] / b[r]. NaN when the rounds differ in number or there are none.
double medianOfRatios(const std::vector<double>& a, const std::vector<double>& b);

// The order in which `rows` rows run in round `round` (0-based): first to last in even
// rounds, last to first in odd ones, so no row always runs first on warm caches.
std::vector<int> roundOrder(int rows, int round);

// How many rounds to run: `most` when that many rounds of `roundSeconds` fit in
// `capSeconds`, else as many as fit, never fewer than `fewest`; always odd (a median
// of an odd count is one of the rounds). `most` and `fewest` are odd, fewest <= most.
int roundCount(double roundSeconds, double capSeconds, int most, int fewest);

// Runs `rounds` rounds of `rows` rows in roundOrder; `slot(row)` runs one row's turn and
// returns its time per call in that turn. Returns, per row, its time in each round.
std::vector<std::vector<double>> runRounds(int rows, int rounds, const std::function<double(int row)>& slot);

#endif  // VORN_BENCH_INTERLEAVE_H
