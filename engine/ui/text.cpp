#include "engine/ui/text.h"

#include "engine/core/field_types.h"

namespace engine {

ORVAN_DEFINE_TYPE(Text, Graphic, "Engine.UI.Text", [](auto& t) {
  t.Field("text", &Text::text);
  t.Field("fontSize", &Text::fontSize);
  t.Field("supportRichText", &Text::supportRichText);
})

}  // namespace engine
