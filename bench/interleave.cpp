/*
 * Runs rows in alternating order and reduces their times to medians: runRounds takes each round's
 * sequence from roundOrder but files results by row, so medianOfRatios can divide times from the
 * same round.
 */
#include "interleave.h"

#include <algorithm>
#include <cmath>

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

double medianOfRatios(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.empty()) return NAN;
  std::vector<double> r(a.size());
  for (size_t i = 0; i < a.size(); i++) r[i] = a[i] / b[i];
  return median(r);
}

std::vector<int> roundOrder(int rows, int round) {
  std::vector<int> order(rows > 0 ? rows : 0);
  for (int i = 0; i < rows; i++) order[i] = round % 2 ? rows - 1 - i : i;
  return order;
}

int roundCount(double roundSeconds, double capSeconds, int most, int fewest) {
  // The negated comparison also sends a NaN duration here, before the division below.
  if (!(roundSeconds > 0) || most * roundSeconds <= capSeconds) return most;
  // With a 4 s cap, 0.6 s rounds give 6, lowered to 5; 5 s rounds give 0, then -1, which fewest
  // raises.
  int fit = static_cast<int>(capSeconds / roundSeconds);
  if (fit % 2 == 0) fit--;
  return std::max(fewest, std::min(most, fit));
}

std::vector<std::vector<double>> runRounds(int rows, int rounds, const std::function<double(int row)>& slot) {
  std::vector<std::vector<double>> times(rows > 0 ? rows : 0, std::vector<double>(rounds > 0 ? rounds : 0));
  for (int r = 0; r < rounds; r++)
    for (int row : roundOrder(rows, r)) times[row][r] = slot(row);
  return times;
}
