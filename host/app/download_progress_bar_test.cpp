/*
 * Checks the text of the download bar for ordinary, overfull and empty totals and for each size
 * unit from bytes to terabytes.
 */
#include "host/app/download_progress_bar.h"

#include <gtest/gtest.h>

TEST(FormatDownloadBar, FillsByBytesInAUnitThatFitsAndClampsOddTotals) {
  struct Case {
    int64_t done, total;
    std::string text;
  } cases[] = {
      {0, 3145728, "[----------]   0%  0.0/3.0 MB"},
      {1572864, 3145728, "[#####-----]  50%  1.5/3.0 MB"},
      {3145728, 3145728, "[##########] 100%  3.0/3.0 MB"},
      {4000000, 3145728, "[##########] 100%  3.8/3.0 MB"},  // more than announced: never past full
      {0, 0, "[##########] 100%  0/0 B"},                   // nothing to fetch counts as done
      {1434, 2867, "[#####-----]  50%  1.4/2.8 KB"},        // a small bundle is not "0.0/0.0 MB"
      {300, 1000, "[###-------]  30%  300/1000 B"},
      {1023, 1024, "[#########-]  99%  1.0/1.0 KB"},
      {int64_t{3} << 30, int64_t{6} << 30, "[#####-----]  50%  3.0/6.0 GB"},
      {int64_t{3} << 40, int64_t{4} << 40, "[#######---]  75%  3.0/4.0 TB"},
  };
  // Cells and percentage are cut down, not rounded: 1023 of 1024 bytes is 99.9 %, giving nine of
  // ten cells and 99%, although the sizes round to 1.0/1.0 KB.
  for (const auto& c : cases) EXPECT_EQ(OrvanClient::FormatDownloadBar(c.done, c.total, 10), c.text);
}
