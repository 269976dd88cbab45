/*
 * Checks the lifetime rules of Singleton and the byte layout of BitConverterEx. The singleton
 * types note their destruction in gDestroyed, and the teardown test reads the order from it.
 * Instances are process-wide, so the singleton tests destroy what they make.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/bit_converter_ex.h"
#include "host/core/singleton.h"

namespace OrvanClient {
namespace {

struct Counter : Singleton<Counter> {
  int value = 0;
};

TEST(Singleton, InstanceIsLazyAndDestroyMakesANewOne) {
  Counter::DestroyInstance();
  EXPECT_FALSE(Counter::HasInstance());
  Counter& a = Counter::Instance();
  a.value = 5;
  Counter::CreateInstance();  // already there: unchanged
  EXPECT_EQ(&Counter::Instance(), &a);
  EXPECT_EQ(Counter::Instance().value, 5);
  Counter::DestroyInstance();
  EXPECT_EQ(Counter::Instance().value, 0);  // a fresh object
  Counter::DestroyInstance();
}

std::vector<std::string> gDestroyed;
struct Older : Singleton<Older> {
  ~Older() override { gDestroyed.push_back("older"); }
};
struct Newer : Singleton<Newer> {
  ~Newer() override {
    gDestroyed.push_back("newer");
    Older::Instance();  // a destructor that still needs an older manager finds it
  }
};
struct Late : Singleton<Late> {
  ~Late() override { gDestroyed.push_back("late"); }
};
struct Reviving : Singleton<Reviving> {
  ~Reviving() override {
    gDestroyed.push_back("reviving");
    Late::Instance();  // made again during the teardown: destroyed too
  }
};

TEST(Singleton, DestroyAllGoesNewestFirstAndLeavesNone) {
  gDestroyed.clear();
  Older::Instance();
  Reviving::Instance();
  Newer::Instance();
  // Newer goes first and finds Older still alive. Reviving's destructor then makes Late, which
  // registers at the end of the live list and so goes before Older, although Older was made first.
  DestroyAllSingletons();
  EXPECT_EQ(gDestroyed, (std::vector<std::string>{"newer", "reviving", "late", "older"}));
  EXPECT_FALSE(Older::HasInstance());
  EXPECT_FALSE(Newer::HasInstance());
  EXPECT_FALSE(Late::HasInstance());
  gDestroyed.clear();
  DestroyAllSingletons();  // nothing left
  EXPECT_TRUE(gDestroyed.empty());
}

TEST(BitConverterEx, SharedArraysAndLittleEndian) {
  BitConverterEx::Bytes buf(4, 0xAA);
  // 766 is 0x02FE, so the low byte 0xFE comes first, and the two bytes beyond the value's width
  // keep their 0xAA.
  BitConverterEx::GetBytes(buf, static_cast<uint16_t>(766));
  EXPECT_EQ(buf, (BitConverterEx::Bytes{0xFE, 0x02, 0xAA, 0xAA}));

  auto& one = BitConverterEx::GetBytes(int32_t{1});
  auto& two = BitConverterEx::GetBytes(int32_t{2});
  // Both references name the same array, so after the second call the first result reads 2 as
  // well.
  EXPECT_EQ(&one, &two);
  EXPECT_EQ(two, (BitConverterEx::Bytes{2, 0, 0, 0}));

  EXPECT_EQ(BitConverterEx::GetBytes(true), BitConverterEx::Bytes{1});
  EXPECT_EQ(BitConverterEx::GetBytes(int64_t{-2}),
            (BitConverterEx::Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // 1.0f has the bit pattern 0x3F800000, written low byte first.
  EXPECT_EQ(BitConverterEx::GetBytes(1.0f), (BitConverterEx::Bytes{0, 0, 0x80, 0x3F}));
  EXPECT_EQ(BitConverterEx::GetBytes(u'A'), (BitConverterEx::Bytes{0x41, 0}));
  EXPECT_EQ(&BitConverterEx::GetBytes(2.0), &BitConverterEx::_byte_8);
}

TEST(BitConverterEx, ShortDestinationIsAnErrorAndWritesNothing) {
  BitConverterEx::Bytes small(2, 7);
  // Four bytes are needed and two are there; the size is tested before the first write, so both
  // sevens stay.
  EXPECT_THROW(BitConverterEx::GetBytes(small, int32_t{1}), std::out_of_range);
  EXPECT_EQ(small, (BitConverterEx::Bytes{7, 7}));
  BitConverterEx::Bytes empty;
  EXPECT_THROW(BitConverterEx::GetBytes(empty, true), std::out_of_range);
}

}  // namespace
}  // namespace OrvanClient
