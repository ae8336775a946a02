// The point pairs: their changes and the undo of them.
#include <cmath>

#include "editor.h"

// ---- Changes and undo

static void remember(std::deque<Edit>* history, Edit edit) {
  // At the limit the oldest edit is dropped, so undo cannot reach back past it.
  if (history->size() == PairList::kHistoryLimit) history->pop_front();
  history->push_back(std::move(edit));
}

int PairList::add(const PointPair& p) {
  pairs.push_back(p);
  const int index = static_cast<int>(pairs.size()) - 1;
  remember(&history, Edit{kEditAdd, index, p, {}});
  return index;
}

void PairList::recordMove(int index, const PointPair& before) {
  remember(&history, Edit{kEditMove, index, before, {}});
}

void PairList::remove(int index) {
  // The pair is copied before the erase, while index still names it.
  remember(&history, Edit{kEditRemove, index, pairs[index], {}});
  pairs.erase(pairs.begin() + index);
}

void PairList::clear() {
  if (pairs.empty()) return;
  Edit edit{kEditClear, 0, {}, {}};
  edit.cleared.swap(pairs);
  remember(&history, std::move(edit));
}

// Edits are undone newest first, so each stored index fits the list as that edit left it.
bool PairList::undo() {
  if (history.empty()) return false;
  Edit& e = history.back();
  switch (e.kind) {
    case kEditAdd:
      pairs.erase(pairs.begin() + e.index);
      break;
    case kEditMove:
      pairs[e.index] = e.pair;
      break;
    case kEditRemove:
      pairs.insert(pairs.begin() + e.index, e.pair);
      break;
    case kEditClear:
      pairs.swap(e.cleared);
      break;
  }
  // Popped last, since e refers to this entry.
  history.pop_back();
  return true;
}

int PairList::nearest(double X, double Y, double scale, double radius) const {
  int best = -1;
  double bestDistance = radius;
  for (size_t k = 0; k < pairs.size(); k++) {
    // Scaled to window pixels: at scale 0.5 a marker 10 picture pixels away counts as 5, within a
    // radius of 8.
    const double d = std::hypot(pairs[k].X - X, pairs[k].Y - Y) * scale;
    // On a tie the later pair wins, the one drawn on top.
    if (d <= bestDistance) {
      best = static_cast<int>(k);
      bestDistance = d;
    }
  }
  return best;
}
