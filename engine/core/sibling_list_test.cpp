#include "engine/core/sibling_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace engine {

// Long runs of removals at the front (past the point where the list gives its space back), at the
// back and in the middle, mixed with moves and additions, must keep exactly the order a plain
// vector keeps.
TEST(SiblingListTest, KeepsTheOrderOfAPlainVectorThroughRemovalsAndMoves) {
  std::vector<int> pool(400);
  SiblingList<int> list;
  std::vector<int*> model;
  std::mt19937 rng(7);
  auto add = [&](int* p) {
    list.PushBack(p);
    model.push_back(p);
  };
  for (int i = 0; i < 200; ++i) add(&pool[i]);
  int next = 200;
  for (int step = 0; step < 2000; ++step) {
    int op = static_cast<int>(rng() % 10);
    if (model.empty() || (op == 0 && next < 400)) {
      if (next < 400) add(&pool[next++]);
      continue;
    }
    size_t at = op < 5 ? 0 : op < 7 ? model.size() - 1 : rng() % model.size();
    int* item = model[at];
    if (op == 9) {  // move, to the front half the time
      int to = rng() % 2 ? 0 : static_cast<int>(rng() % (model.size() + 3)) - 1;
      list.Move(item, to);
      model.erase(model.begin() + static_cast<long>(at));
      size_t clamped = static_cast<size_t>(std::clamp(to, 0, static_cast<int>(model.size())));
      model.insert(model.begin() + static_cast<long>(clamped), item);
    } else {
      list.Remove(item);
      model.erase(model.begin() + static_cast<long>(at));
    }
    ASSERT_EQ(std::vector<int*>(list.view()), model) << "after step " << step;
    ASSERT_EQ(list.IndexOf(item), std::find(model.begin(), model.end(), item) - model.begin());
  }
  int absent = 0;
  list.Remove(&absent);  // not in the list: nothing happens
  list.Move(&absent, 0);
  EXPECT_EQ(std::vector<int*>(list.view()), model);
  EXPECT_EQ(list.IndexOf(&absent), list.size());
}

}  // namespace engine
