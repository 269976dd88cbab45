/*
 * Checks that the font asset kind loads a whole sfnt font and refuses damaged ones with the
 * matching message.
 */
#include <gtest/gtest.h>

#include "engine/assets/testing/asset_bytes.h"
#include "engine/assets/testing/asset_kind_cases.h"

namespace engine {
namespace {

using namespace engine::testing;

// The 20-byte cut ends inside the first table record; the 28-byte one holds the header and one
// record, but no table data.
TEST(FontAssetKind, LoadsSfntFontsAndRejectsDamagedTables) {
  ExpectKindCases({
      {"a/font.ttf", Ttf(), "Engine.Font", nullptr},
      {"a/font.ttf", "not a font at all", nullptr, "sfnt"},
      {"a/font.ttf", Ttf().substr(0, 20), nullptr, "table directory"},
      {"a/font.otf", "OTTO" + Ttf().substr(4, 24), nullptr, "past the end"},
  });
}

}  // namespace
}  // namespace engine
