#pragma once
// Test helper: a table of files for the asset kinds, each either loading as an expected type or
// refused with an expected part of the error, run through the registry as the package runs it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_loader.h"
#include "engine/core/reflection.h"

namespace engine::testing {

struct KindCase {
  const char* path;
  std::string bytes;
  const char* type;   // expected type, or null when loading must fail
  const char* error;  // part of the error when it fails
};

inline std::shared_ptr<Object> LoadBytes(const std::string& path, const std::string& bytes, std::string* error = nullptr,
                                         const TypeInfo* wanted = nullptr) {
  std::string e;
  auto o = LoadAssetObject(path, bytes, wanted, {}, &e);
  if (error) *error = e;
  return o;
}

inline void ExpectKindCases(const std::vector<KindCase>& cases) {
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.type ? c.type : "(bad)"));
    std::string err;
    auto obj = LoadBytes(c.path, c.bytes, &err);
    if (c.type) {
      ASSERT_NE(obj, nullptr) << err;
      EXPECT_EQ(obj->GetType().name, c.type);
    } else {
      EXPECT_EQ(obj, nullptr);
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
}

}  // namespace engine::testing
