#include "harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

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

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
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
// the start of its name.
struct Target {
  const char* item;
  const char* size;
  const char* peer;
  double ratio;
  bool strictly;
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
    {"warp nearest", "", "OpenCV", 1.0, false},
    {"warp bilinear", "", "OpenCV", 1.0, false},
    {"warp bicubic", "", "OpenCV", 1.0, false},
    {"warp lanczos", "", "OpenCV", 1.0, false},
    {"warp antialias", "", "ImageMagick", 0.5, false},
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

// The tightest target for this pairing, or null. The reference rows show what the fast
// kernels buy and carry no target.
const Target* targetFor(const BenchCase& project, const BenchCase& peer) {
  if (isReferenceRow(peer)) return nullptr;
  const Target* best = nullptr;
  for (const Target& t : kTargets) {
    if (project.item != t.item) continue;
    if (t.size[0] && project.size != t.size) continue;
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
  std::vector<std::string> keys;
  for (BenchCase& c : cases()) {
    const std::string key = c.item + " " + c.size;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  for (const std::string& key : keys)
    for (BenchCase& c : cases())
      if (c.item + " " + c.size == key) order.push_back(&c);

  for (BenchCase* c : order) {
    const std::string name = c->item + "/" + c->size + "/" + c->who;
    benchmark::RegisterBenchmark(name.c_str(), runCase, c)->UseManualTime()->MinTime(minSeconds);
  }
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
    const double tp = median(p.samples);
    bool any = false;
    for (const BenchCase& q : cases()) {
      if (q.project || !q.selected || q.item != p.item || q.size != p.size || !pairs(p, q)) continue;
      TableLine l{&p, &q, tp / median(q.samples), ""};
      if (const Target* t = targetFor(p, q)) {
        char b[48];
        const bool met = t->strictly ? l.ratio < t->ratio : l.ratio <= t->ratio;
        snprintf(b, sizeof b, "%s%.1f %s", t->strictly ? "<" : "<=", t->ratio, met ? "met" : "MISSED");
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

  printf("\nRatios: project time / peer time, median per call, same data, one thread.\n%s\n\n", machine);
  const char* fmt = "%-15s %-10s %-17s %10s  %-26s %10s %7s  %-12s %s\n";
  printf(fmt, "work", "size", "vorn", "time", "peer", "peer time", "ratio", "target", "check");
  const BenchCase* last = nullptr;
  for (const TableLine& l : lines) {
    const bool first = l.project != last;
    last = l.project;
    char ratio[16] = "-";
    if (l.peer) snprintf(ratio, sizeof ratio, "%.2f", l.ratio);
    printf(fmt, first ? l.project->item.c_str() : "", first ? l.project->size.c_str() : "",
           first ? l.project->who.c_str() : "", first ? timeText(median(l.project->samples)).c_str() : "",
           l.peer ? l.peer->who.c_str() : "-", l.peer ? timeText(median(l.peer->samples)).c_str() : "-",
           ratio, l.target.c_str(), first ? l.project->checkText.c_str() : "");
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
             first ? timeText(median(l.project->samples)).c_str() : "", l.peer ? l.peer->who.c_str() : "-",
             l.peer ? timeText(median(l.peer->samples)).c_str() : "-", ratio, l.target.c_str(),
             first ? l.project->checkText.c_str() : "");
    }
  }
  printf("\n%d check%s failed.\n", failed, failed == 1 ? "" : "s");
  return failed;
}
