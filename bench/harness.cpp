#include "harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "interleave.h"

namespace {

struct BenchCase {
  std::string item;
  std::string size;
  std::string who;
  bool project = false;
  std::function<void()> call;
  std::function<std::string()> check;
  std::string checkText;
  bool selected = false;        // has run (its name matched the filter): checked and timed
  int batch = 1;                // calls per timed sample
  std::vector<double> samples;  // seconds per call, from the final run
  // Every batch's time per call from its turns beside its pairings' rows (timeSideBySide).
  std::vector<double> sideSamples;
};

// A deque keeps the rows where they are while more are added (Benchmark holds pointers).
std::deque<BenchCase>& cases() {
  static std::deque<BenchCase> all;
  return all;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Enough calls per sample that the clock's own cost (tens of nanoseconds) stays below
// about 0.5% of the sample.
int chooseBatch(BenchCase& c) {
  c.call();  // first touch of the data and of the code
  Clock::time_point t0 = Clock::now();
  int calls = 0;
  do {
    c.call();
    calls++;
  } while (secondsSince(t0) < 20e-6 && calls < 1000000);
  const double perCall = secondsSince(t0) / calls;
  const double want = 10e-6 / perCall;
  return want < 1.0 ? 1 : static_cast<int>(std::min(want, 1e6));
}

void runCase(benchmark::State& st, BenchCase* c) {
  // The first run of a row (Benchmark runs it again to settle the iteration count) checks
  // its result and sizes the batches, outside the timed region.
  if (!c->selected) {
    c->selected = true;
    if (c->check) c->checkText = c->check();
    c->batch = chooseBatch(*c);
  }
  std::vector<double> samples;
  while (st.KeepRunningBatch(c->batch)) {
    Clock::time_point t0 = Clock::now();
    for (int r = 0; r < c->batch; r++) c->call();
    const double sec = secondsSince(t0);
    st.SetIterationTime(sec);
    samples.push_back(sec / c->batch);
  }
  c->samples = std::move(samples);
}

std::string timeText(double s) {
  char b[32];
  if (std::isnan(s))
    snprintf(b, sizeof b, "-");
  else if (s < 1e-6)
    snprintf(b, sizeof b, "%.1f ns", s * 1e9);
  else if (s < 1e-3)
    snprintf(b, sizeof b, "%.2f us", s * 1e6);
  else if (s < 1.0)
    snprintf(b, sizeof b, "%.2f ms", s * 1e3);
  else
    snprintf(b, sizeof b, "%.2f s", s);
  return b;
}

// A target: project time / peer time must stay at or below `ratio` (below it when
// `strictly`, for "faster than"). An empty size matches every size; the peer matches by
// the start of its name; a `who`, when given, names the project row it is for.
struct Target {
  const char* item;
  const char* size;
  const char* peer;
  double ratio;
  bool strictly;
  const char* who = "";
};

const Target kTargets[] = {
    {"mul", "256", "OpenBLAS", 1.1, false},
    {"mul", "512", "OpenBLAS", 1.1, false},
    {"mul", "1024", "OpenBLAS", 1.1, false},
    {"mul", "64", "Eigen", 1.0, false},
    {"mul", "256", "Eigen", 1.0, false},
    {"mul", "512", "Eigen", 1.0, false},
    {"mul", "1024", "Eigen", 1.0, false},
    {"mul", "64", "OpenBLAS", 2.0, false},
    {"mul", "8", "OpenBLAS", 2.0, false},
    {"invert", "4", "LAPACK", 1.0, false},
    {"invert", "10", "LAPACK", 1.0, false},
    {"invert", "100", "LAPACK", 1.7, false},
    {"invert", "300", "LAPACK", 1.5, false},
    {"invert", "", "Eigen FullPivLU", 1.0, true},
    {"svd", "", "GSL", 1.0, true},
    {"svd", "3x3", "", 1.0, true},
    {"svd", "8x9", "", 1.0, true},
    {"svd", "10x10", "", 1.0, true},
    {"svd", "300x300", "LAPACK", 2.0, false},
    {"svd", "300x100", "LAPACK", 2.0, false},
    {"conv", "512^2*5^2", "Eigen Tensor", 1.0, false},
    {"conv", "64^2*64^2", "Eigen Tensor", 0.5, false},
    {"Mat3 mul", "", "GLM", 1.0, false},
    {"Mat4 mul", "", "GLM", 1.0, false},
    {"Vec3 mul", "", "GLM", 1.0, false},
    {"Mesh transform", "", "GLM", 1.0, false},
    {"readBMP", "", "fread", 1.5, false},
    {"writeBMP", "", "fwrite", 1.0, false},
    {"loadPicture PNG", "", "stb_image", 1.05, false},
    {"warp nearest", "", "OpenCV", 1.0, false},
    {"warp bilinear", "", "OpenCV", 1.0, false},
    {"warp bicubic", "", "OpenCV", 1.0, false},
    {"warp lanczos", "", "OpenCV", 1.0, false},
    {"warp antialias", "", "ImageMagick", 0.5, false},
    // A point model's warp against the warp given its map, and the spline against OpenCV's.
    {"point warp affine", "", "vorn warpMap", 1.5, false},
    {"point warp similarity", "", "vorn warpMap", 1.5, false},
    {"point warp projective", "", "vorn warpMap", 1.5, false},
    {"point warp poly2", "", "vorn warpMap", 1.5, false},
    {"point warp poly3", "", "vorn warpMap", 1.5, false},
    {"point warp tps", "", "vorn warpMap", 1.5, false},
    {"point warp mls-affine", "", "vorn warpMap", 1.5, false},
    {"point warp mls-similarity", "", "vorn warpMap", 1.5, false},
    {"point warp mls-rigid", "", "vorn warpMap", 2.0, false},
    {"point warp piecewise", "", "vorn warpMap", 1.5, false},
    {"point warp shepard", "", "vorn warpMap", 1.5, false},
    {"point warp tps", "", "OpenCV", 0.05, false},
    {"warp-bmp tps", "", "OpenCV", 0.05, false},
    {"warp-bmp piecewise", "", "scikit-image", 0.05, false},
    // n threads at least 0.7 n times as fast as one: at most 1 / (0.7 n) of its time.
    {"warp antialias", "", "vorn 1 thread", 1 / 1.4, false, "vorn 2 threads"},
    {"warp antialias", "", "vorn 1 thread", 1 / 2.8, false, "vorn 4 threads"},
    {"warp antialias", "", "vorn 1 thread", 1 / 5.6, false, "vorn 8 threads"},
};

// The library's own reference rows: "vorn reference", or "vorn reference NAME" for the
// plain form of the project row named "vorn NAME".
const char kReferenceRow[] = "vorn reference";

bool isReferenceRow(const BenchCase& c) {
  return c.who.compare(0, strlen(kReferenceRow), kReferenceRow) == 0;
}

// Whether the peer row is shown beside the project row: a reference row only beside the
// operation it times.
bool pairs(const BenchCase& project, const BenchCase& peer) {
  if (!isReferenceRow(peer) || peer.who.size() == strlen(kReferenceRow)) return true;
  const std::string name = peer.who.substr(strlen(kReferenceRow) + 1);
  return project.who.size() >= name.size() &&
         project.who.compare(project.who.size() - name.size(), name.size(), name) == 0;
}

// The work items and sizes ("item size"), in the order they were first added.
std::vector<std::string> itemSizeKeys() {
  std::vector<std::string> keys;
  for (const BenchCase& c : cases()) {
    const std::string key = c.item + " " + c.size;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

// The tightest target for this pairing, or null. The reference rows show what the fast
// kernels buy and carry no target.
const Target* targetFor(const BenchCase& project, const BenchCase& peer) {
  if (isReferenceRow(peer)) return nullptr;
  const Target* best = nullptr;
  for (const Target& t : kTargets) {
    if (project.item != t.item) continue;
    if (t.size[0] && project.size != t.size) continue;
    if (t.who[0] && project.who != t.who) continue;
    if (peer.who.compare(0, strlen(t.peer), t.peer) != 0) continue;
    if (!best || t.ratio < best->ratio) best = &t;
  }
  return best;
}

}  // namespace

BenchSizes fullSizes() {
  BenchSizes s;
  s.mul = {8, 64, 256, 512, 1024};
  s.invert = {4, 10, 100, 300};
  s.svd = {{3, 3}, {8, 9}, {10, 10}, {300, 100}, {300, 300}};
  s.conv = {{512, 5}, {64, 64}};
  s.fixedCount = 10000;
  s.meshSide = 100;
  s.bmpSide = 4096;
  return s;
}

BenchSizes smokeSizes() {
  BenchSizes s;
  s.smoke = true;
  s.mul = {8, 64};
  s.invert = {4, 10};
  s.svd = {{3, 3}, {8, 9}, {10, 10}};
  s.conv = {{64, 5}, {16, 16}};
  s.fixedCount = 10000;
  s.meshSide = 100;
  s.bmpSide = 256;
  return s;
}

std::string squareLabel(int n) { return std::to_string(n); }

std::string shapeLabel(int m, int n) { return std::to_string(m) + "x" + std::to_string(n); }

std::string convLabel(int n, int k) { return std::to_string(n) + "^2*" + std::to_string(k) + "^2"; }

void addCase(const std::string& item, const std::string& size, const std::string& who, bool project,
             std::function<void()> call, std::function<std::string()> check) {
  BenchCase c;
  c.item = item;
  c.size = size;
  c.who = who;
  c.project = project;
  c.call = std::move(call);
  c.check = std::move(check);
  cases().push_back(std::move(c));
}

void registerCases(double minSeconds) {
  // The rows run grouped by work item and size, in the order the items were first added.
  std::vector<BenchCase*> order;
  const std::vector<std::string> keys = itemSizeKeys();
  for (const std::string& key : keys)
    for (BenchCase& c : cases())
      if (c.item + " " + c.size == key) order.push_back(&c);

  for (BenchCase* c : order) {
    const std::string name = c->item + "/" + c->size + "/" + c->who;
    benchmark::RegisterBenchmark(name.c_str(), runCase, c)->UseManualTime()->MinTime(minSeconds);
  }
}

namespace {

// A row's time per call as the table shows it: the median of its side-by-side batches when
// it had them, of its Google Benchmark run otherwise.
double rowTime(const BenchCase& c) { return median(c.sideSamples.empty() ? c.samples : c.sideSamples); }

// A pairing's ratio from its side-by-side rounds: the median of the rounds' ratios.
struct SideRatio {
  const BenchCase* project;
  const BenchCase* peer;
  double ratio;
};

std::vector<SideRatio>& sideRatios() {
  static std::vector<SideRatio> all;
  return all;
}

// Whether the table shows peer row q beside project row p (both ran).
bool shownBeside(const BenchCase& p, const BenchCase& q) {
  return p.project && !q.project && p.selected && q.selected && p.item == q.item && p.size == q.size &&
         pairs(p, q);
}

// One row's turn in a round: batches of its calls for about `slotSeconds` (at least one
// batch); returns the median of the batches' times per call.
double runTurn(BenchCase& c, double slotSeconds) {
  const double perBatch = median(c.samples) * c.batch;
  const double want = perBatch > 0 ? std::round(slotSeconds / perBatch) : 1.0;
  const int batches = static_cast<int>(std::min(std::max(want, 1.0), 1e6));
  std::vector<double> turn;
  for (int b = 0; b < batches; b++) {
    Clock::time_point t0 = Clock::now();
    for (int r = 0; r < c.batch; r++) c.call();
    turn.push_back(secondsSince(t0) / c.batch);
  }
  c.sideSamples.insert(c.sideSamples.end(), turn.begin(), turn.end());
  return median(turn);
}

}  // namespace

void timeSideBySide(bool smoke) {
  // Each pairing takes its own rounds: the project row, then the peer, then the other way
  // round. A turn runs about 10 ms of calls; a pairing gets 9 rounds unless they would take
  // more than 4 s, and never fewer than 3 (the 4096 x 4096 warps take seconds a call). The
  // smoke run only proves the rounds run.
  const double slotSeconds = smoke ? 0.0002 : 0.01;
  const double capSeconds = smoke ? 0.02 : 4.0;
  const int mostRounds = 9, fewestRounds = 3;
  Clock::time_point start = Clock::now();
  int pairings = 0;
  std::string fewer;
  for (BenchCase& p : cases()) {
    for (BenchCase& q : cases()) {
      if (!shownBeside(p, q)) continue;
      BenchCase* rows[2] = {&p, &q};
      double roundSeconds = 0;
      for (const BenchCase* c : rows) roundSeconds += std::max(slotSeconds, median(c->samples) * c->batch);
      const int rounds = roundCount(roundSeconds, capSeconds, mostRounds, fewestRounds);
      const std::vector<std::vector<double>> times =
          runRounds(2, rounds, [&](int row) { return runTurn(*rows[row], slotSeconds); });
      sideRatios().push_back(SideRatio{&p, &q, medianOfRatios(times[0], times[1])});
      pairings++;
      if (rounds < mostRounds)
        fewer +=
            (fewer.empty() ? "" : ", ") + p.item + " " + p.size + " " + q.who + " " + std::to_string(rounds);
    }
  }
  if (pairings)
    printf("\nSide by side: %d pairing%s timed in interleaved rounds, %d each%s%s%s, in %.1f s.\n", pairings,
           pairings == 1 ? "" : "s", mostRounds,
           fewer.empty() ? "" : " (fewer where a round is long: ", fewer.c_str(), fewer.empty() ? "" : ")",
           secondsSince(start));
  fflush(stdout);
}

namespace {

// One line of the table: a project row against one peer (or none).
struct TableLine {
  const BenchCase* project;
  const BenchCase* peer;  // null when the size has no peer
  double ratio;
  std::string target;  // "<=1.3 met", "<1.0 MISSED", or empty
};

std::vector<TableLine> tableLines() {
  std::vector<TableLine> lines;
  for (const BenchCase& p : cases()) {
    if (!p.project || !p.selected) continue;
    bool any = false;
    for (const BenchCase& q : cases()) {
      if (!shownBeside(p, q)) continue;
      // Timed side by side when the rounds ran, so each ratio compares two times taken
      // moments apart.
      double ratio = rowTime(p) / rowTime(q);
      for (const SideRatio& r : sideRatios())
        if (r.project == &p && r.peer == &q) ratio = r.ratio;
      TableLine l{&p, &q, ratio, ""};
      if (const Target* t = targetFor(p, q)) {
        char b[48];
        const bool met = t->strictly ? l.ratio < t->ratio : l.ratio <= t->ratio;
        // One decimal, or two where the target has more (the thread counts' 1 / (0.7 n)).
        const int decimals = std::fabs(t->ratio * 10 - std::round(t->ratio * 10)) < 1e-9 ? 1 : 2;
        snprintf(b, sizeof b, "%s%.*f %s", t->strictly ? "<" : "<=", decimals, t->ratio,
                 met ? "met" : "MISSED");
        l.target = b;
      }
      lines.push_back(l);
      any = true;
    }
    if (!any) lines.push_back(TableLine{&p, nullptr, NAN, ""});
  }
  return lines;
}

}  // namespace

int printTable(const char* machine, bool markdown) {
  int failed = 0;
  for (const BenchCase& p : cases())
    if (p.project && p.selected && p.checkText.compare(0, 4, "FAIL") == 0) failed++;
  const std::vector<TableLine> lines = tableLines();

  printf(
      "\nRatios: project time / peer time, timed side by side in interleaved rounds (the median of the "
      "rounds' ratios; times are medians per call), same data, one thread (but the sizes that say all cores "
      "or threads).\n%s\n\n",
      machine);
  const char* fmt = "%-15s %-10s %-17s %10s  %-26s %10s %7s  %-12s %s\n";
  printf(fmt, "work", "size", "vorn", "time", "peer", "peer time", "ratio", "target", "check");
  const BenchCase* last = nullptr;
  for (const TableLine& l : lines) {
    const bool first = l.project != last;
    last = l.project;
    char ratio[16] = "-";
    if (l.peer) snprintf(ratio, sizeof ratio, "%.2f", l.ratio);
    printf(fmt, first ? l.project->item.c_str() : "", first ? l.project->size.c_str() : "",
           first ? l.project->who.c_str() : "", first ? timeText(rowTime(*l.project)).c_str() : "",
           l.peer ? l.peer->who.c_str() : "-", l.peer ? timeText(rowTime(*l.peer)).c_str() : "-", ratio,
           l.target.c_str(), first ? l.project->checkText.c_str() : "");
  }
  if (markdown) {
    printf("\n| work | size | vorn | time | peer | peer time | ratio | target | check |\n");
    printf("|---|---|---|---:|---|---:|---:|---|---|\n");
    last = nullptr;
    for (const TableLine& l : lines) {
      const bool first = l.project != last;
      last = l.project;
      char ratio[16] = "-";
      if (l.peer) snprintf(ratio, sizeof ratio, "%.2f", l.ratio);
      printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", first ? l.project->item.c_str() : "",
             first ? l.project->size.c_str() : "", first ? l.project->who.c_str() : "",
             first ? timeText(rowTime(*l.project)).c_str() : "", l.peer ? l.peer->who.c_str() : "-",
             l.peer ? timeText(rowTime(*l.peer)).c_str() : "-", ratio, l.target.c_str(),
             first ? l.project->checkText.c_str() : "");
    }
  }
  printf("\n%d check%s failed.\n", failed, failed == 1 ? "" : "s");
  return failed;
}
