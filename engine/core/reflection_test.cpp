#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/reflection.h"

namespace engine {
namespace {

enum class Small : int8_t { A = 1, B = 2 };

// Outside data can hold any number: values that do not fit keep the field as it was instead of
// an undefined conversion.
TEST(FieldTraitsTest, IntegersTakeOnlyValuesThatFit) {
  struct Case {
    FieldValue in;
    int32_t expect;
  };
  const Case cases[] = {
      {FieldValue(int64_t{42}), 42},
      {FieldValue(3.9), 3},
      {FieldValue(-2147483648.0), std::numeric_limits<int32_t>::min()},
      {FieldValue(2147483648.0), 7},          // one past the maximum
      {FieldValue(1e12), 7},
      {FieldValue(int64_t{1} << 40), 7},
      {FieldValue(std::nan("")), 7},
      {FieldValue(std::numeric_limits<double>::infinity()), 7},
      {FieldValue(std::string("12")), 7},
      {FieldValue(true), 1},
  };
  for (const Case& c : cases) {
    int32_t out = 7;
    FieldTraits<int32_t>::From(c.in, out);
    EXPECT_EQ(out, c.expect) << c.in.AsNumber();
  }

  uint64_t u = 5;
  FieldTraits<uint64_t>::From(FieldValue(int64_t{-1}), u);
  EXPECT_EQ(u, 5u);
  FieldTraits<uint64_t>::From(FieldValue(1.8446744073709552e19), u);  // 2^64
  EXPECT_EQ(u, 5u);
  FieldTraits<uint64_t>::From(FieldValue(int64_t{std::numeric_limits<int64_t>::max()}), u);
  EXPECT_EQ(u, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));

  int64_t big = 0;
  FieldTraits<int64_t>::From(FieldValue(int64_t{std::numeric_limits<int64_t>::max()}), big);
  EXPECT_EQ(big, std::numeric_limits<int64_t>::max());  // no trip through double

  Small e = Small::A;
  FieldTraits<Small>::From(FieldValue(int64_t{2}), e);
  EXPECT_EQ(e, Small::B);
  FieldTraits<Small>::From(FieldValue(int64_t{300}), e);
  EXPECT_EQ(e, Small::B);
}

}  // namespace
}  // namespace engine
