#include "host/app/download_progress_bar.h"

#include <gtest/gtest.h>

TEST(FormatDownloadBar, FillsByBytesAndClampsOddTotals) {
  struct Case {
    int64_t done, total;
    std::string text;
  } cases[] = {
      {0, 3145728, "[----------]   0%  0.0/3.0 MB"},
      {1572864, 3145728, "[#####-----]  50%  1.5/3.0 MB"},
      {3145728, 3145728, "[##########] 100%  3.0/3.0 MB"},
      {4000000, 3145728, "[##########] 100%  3.8/3.0 MB"},  // more than announced: never past full
      {0, 0, "[##########] 100%  0.0/0.0 MB"},              // nothing to fetch counts as done
      {int64_t{3} << 40, int64_t{4} << 40, "[#######---]  75%  3145728.0/4194304.0 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(OrvanClient::FormatDownloadBar(c.done, c.total, 10), c.text);
}
