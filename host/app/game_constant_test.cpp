/*
 * Checks the boot texts: which slots review mode shares with the normal table, that none is blank,
 * and the web root.
 */
#include "host/app/game_constant.h"

#include <gtest/gtest.h>

namespace {

TEST(GameConstantTest, ReviewModeSharesOnlyTheNeutralSlots) {
  using OrvanClient::GameConstant;
  for (size_t i = 0; i < GameConstant::LoadingWords.size(); ++i) {
    const bool shared = i == 1 || i == 2 || i == 3 || i == 6;
    // Comparing two truth values checks both directions: listed slots must match, the others must
    // differ.
    EXPECT_EQ(GameConstant::ShenHeLoadingWords[i] == GameConstant::LoadingWords[i], shared) << i;
    EXPECT_FALSE(GameConstant::ShenHeLoadingWords[i].empty()) << i;
  }
  EXPECT_EQ(GameConstant::ShenHeLoadingWords[9], "本次更新内容大小约：{0:N2}M");
  EXPECT_EQ(GameConstant::GetWebRoot(), "../bundles/mpqr");
  for (const auto& tip : GameConstant::LoadingTipsWords) EXPECT_FALSE(tip.empty());
}

}  // namespace
