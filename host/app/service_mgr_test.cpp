/*
 * Checks the conversion to whole seconds at the epoch, on both sides of it and at a later date.
 */
#include "host/app/service_mgr.h"

#include <gtest/gtest.h>

namespace {

using OrvanClient::ServiceMgr;

TEST(ServiceMgrTimeTest, ConvertDateTimepTruncatesWholeSeconds) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(ServiceMgr::ConvertDateTimep(epoch), 0);
  EXPECT_EQ(ServiceMgr::ConvertDateTimep(epoch + milliseconds(1999)), 1);
  // Rounding down would give -2 here.
  EXPECT_EQ(ServiceMgr::ConvertDateTimep(epoch - milliseconds(1500)), -1);
  EXPECT_EQ(ServiceMgr::ConvertDateTimep(sys_days{2025y / December / 23} + hours(1)), 1766451600);
}

}  // namespace
