// The input field through the real event system and input queue: focus by click and deselect,
// typing (Chinese included), editing keys, limits, content types, the caret and its blink.
#include "engine/ui/input_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/event_system/testing/ui_event_fixture.h"
#include "engine/ui/testing/system_fonts.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

using CV = InputField::CharacterValidation;

// Gives each test one field with a label and a placeholder of the same rectangle, and a log of the
// events it raised.
class InputFieldTest : public testing::UIEventTest {
 protected:
  void SetUp() override {
    UIEventTest::SetUp();
    Font::SetDefault(testing::CjkFont());
    SceneObject* so = Box("field", 10, 10, 200, 30);
    SceneObject* label = Box("label", 10, 10, 200, 30, so);
    Object::DestroyImmediate(label->GetComponent<Image>());
    text = label->AddComponent<Text>();
    // The label covers the whole field, so it is taken out of raycasts and a press is not caught
    // by it.
    text->raycastTarget = false;
    SceneObject* hint = Box("hint", 10, 10, 200, 30, so);
    Object::DestroyImmediate(hint->GetComponent<Image>());
    placeholder = hint->AddComponent<Text>();
    placeholder->SetText("Enter name...");
    field = so->AddComponent<InputField>();
    field->SetTextComponent(text);
    field->SetPlaceholder(placeholder);
    // The three listeners write to one log with different prefixes, so a test can check the order
    // of events as well as their texts.
    field->onValueChanged.AddListener([this](const std::string& s) { log.push_back("changed " + s); });
    field->onEndEdit.AddListener([this](const std::string& s) { log.push_back("end " + s); });
    field->onSubmit.AddListener([this](const std::string& s) { log.push_back("submit " + s); });
    Frames(1);
  }
  // The default font and the canvas registry are static state that would outlast the test, so both
  // are reset before the base fixture goes.
  void TearDown() override {
    Font::SetDefault(nullptr);
    CanvasUpdateRegistry::Clear();
    UIEventTest::TearDown();
  }
  // The point lies inside the field's box (10 to 210 across, 10 to 40 down). A failed ASSERT
  // leaves only this helper, so the calling test would still run on.
  void Focus() {
    Click(100, 25);
    ASSERT_TRUE(field->isFocused());
  }

  InputField* field = nullptr;
  Text* text = nullptr;
  Text* placeholder = nullptr;
  std::vector<std::string> log;
};

TEST_F(InputFieldTest, ClickFocusesTypingFillsEnterEnds) {
  EXPECT_TRUE(placeholder->enabled()) << "empty: the placeholder shows";
  Type("ab");  // not focused: nothing
  EXPECT_EQ(field->text(), "");
  Focus();
  Type("Li 你好");
  EXPECT_EQ(field->text(), "Li 你好");
  EXPECT_EQ(text->text(), "Li 你好");
  EXPECT_FALSE(placeholder->enabled());
  // Three ASCII characters and two of three bytes each: nine bytes, but position 5.
  EXPECT_EQ(field->caretPosition(), 5) << "positions count characters, not bytes";
  Key("return");
  EXPECT_FALSE(field->isFocused());
  // One change is logged per character, not per Type call, and the end of the edit comes before
  // the submit.
  EXPECT_EQ(log, (std::vector<std::string>{"changed L", "changed Li", "changed Li ", "changed Li 你", "changed Li 你好",
                                           "end Li 你好", "submit Li 你好"}));
  Type("x");  // the edit is over, though the field is still selected
  EXPECT_EQ(field->text(), "Li 你好");
}

TEST_F(InputFieldTest, ClickingElsewhereEndsTheEditAndEscapePutsTheTextBack) {
  Focus();
  Type("keep");
  // This point is outside the field, so the press deselects it.
  Click(350, 250);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(log.back(), "end keep");
  Focus();
  EXPECT_EQ(field->selectionAnchorPosition(), 0) << "focusing selects the whole text";
  EXPECT_EQ(field->caretPosition(), 4);
  Type("gone");  // replaces the selection
  EXPECT_EQ(field->text(), "gone");
  Key("escape");
  EXPECT_EQ(field->text(), "keep");
  EXPECT_TRUE(field->wasCanceled());
  // The old text is put back before onEndEdit is called, so the listener gets "keep" and not
  // "gone".
  EXPECT_EQ(log.back(), "end keep");
}

TEST_F(InputFieldTest, EditingKeysMoveTheCaretAndDelete) {
  Focus();
  Type("hello");
  Key("left"), Key("left");
  Key("backspace");  // hel|lo -> he|lo
  EXPECT_EQ(field->text(), "helo");
  Key("delete");  // he|o
  EXPECT_EQ(field->text(), "heo");
  // The caret stands at 2, between "he" and "o", so the y lands there.
  Type("y");
  EXPECT_EQ(field->text(), "heyo");
  Key("home");
  Key("delete");
  EXPECT_EQ(field->text(), "eyo");
  Key("end");
  Type("!");
  EXPECT_EQ(field->text(), "eyo!");
  Hold("left shift", true);
  // The caret goes from 4 to 2 while the anchor stays at 4. The selection therefore runs
  // backwards, and deleting it must still remove the last two characters.
  Key("left"), Key("left");
  Hold("left shift", false);
  EXPECT_EQ(field->selectionAnchorPosition(), 4);
  EXPECT_EQ(field->caretPosition(), 2);
  Key("backspace");  // the selection goes
  EXPECT_EQ(field->text(), "ey");
  Key("home"), Key("backspace");  // nothing before the start
  Key("end"), Key("delete");      // nothing after the end
  EXPECT_EQ(field->text(), "ey");
  Hold("left ctrl", true);
  Key("a");
  Hold("left ctrl", false);
  Type("z");
  EXPECT_EQ(field->text(), "z");
}

TEST_F(InputFieldTest, LimitReadOnlyAndLineTypes) {
  field->SetCharacterLimit(3);
  Focus();
  Type("你好吗呀");
  EXPECT_EQ(field->text(), "你好吗") << "the limit counts characters";
  field->SetText("abcdef");
  EXPECT_EQ(field->text(), "abc") << "text set from code is cut too";
  // Zero lifts the limit; with 3 still in force the next text would be cut.
  field->SetCharacterLimit(0);

  field->SetText("one\ntwo");
  EXPECT_EQ(field->text(), "onetwo") << "a single line takes no line breaks";
  // The line type has to change before the text is set or return is pressed, since a single line
  // drops breaks and ends the edit on return.
  field->SetLineType(InputField::LineType::MultiLineNewline);
  field->SetText("one");
  Key("end");
  Key("return");  // a new line, the edit goes on
  Type("two");
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->text(), "one\ntwo");
  // The caret is at 7, column 3 of the second line. Up takes it to column 3 of the first, index 3,
  // just before the break, so the plus follows "one".
  Key("up");
  Type("+");
  EXPECT_EQ(field->text(), "one+\ntwo") << "up keeps the column, clamped to the line";

  field->readOnly = true;
  Type("x");
  Key("backspace");
  EXPECT_EQ(field->text(), "one+\ntwo");
}

TEST_F(InputFieldTest, ContentTypesValidateWhatIsTyped) {
  // Refused characters are dropped and typing goes on. In "-12-3.4a" the leading minus passes,
  // while the second minus, the point and the letter do not, which leaves "-1234". The name row
  // also changes case and drops the second space, but the b after the apostrophe stays small.
  struct Case {
    InputField::ContentType type;
    std::string typed, expected;
  } cases[] = {
      {InputField::ContentType::Standard, "a1-你.", "a1-你."},
      {InputField::ContentType::IntegerNumber, "-12-3.4a", "-1234"},
      {InputField::ContentType::DecimalNumber, "-1.2.3", "-1.23"},
      {InputField::ContentType::Alphanumeric, "ab 12_你", "ab12"},
      {InputField::ContentType::Name, "jOHN  o'brien", "John O'brien"},
      {InputField::ContentType::EmailAddress, "a..b@@c.d 你", "a.b@c.d"},
      {InputField::ContentType::Pin, "12ab34", "1234"},
  };
  for (const auto& c : cases) {
    // Emptied first, so that the result comes from this case's typing alone.
    field->SetText("");
    field->SetContentType(c.type);
    if (!field->isFocused()) Focus();
    Type(c.typed);
    EXPECT_EQ(field->text(), c.expected) << "content type " << int(c.type);
  }
  field->SetContentType(InputField::ContentType::IntegerNumber);
  // The x is refused, and so is a minus that is not at the start, which leaves "123".
  field->SetText("12x-3");
  EXPECT_EQ(field->text(), "123") << "text set from code is validated too";
  field->SetCaretPosition(0);
  Type("5");  // nothing in front of a leading minus, but here there is none
  EXPECT_EQ(field->text(), "5123");
}

TEST_F(InputFieldTest, OwnValidationAndPasswordDisplay) {
  // Shows the three possible answers: x is refused with 0, a is replaced by A, and other
  // characters pass unchanged.
  field->onValidateInput = [](const std::string&, int, int ch) { return ch == 'x' ? 0 : ch == 'a' ? int('A') : ch; };
  Focus();
  Type("axb");
  EXPECT_EQ(field->text(), "Ab");
  // Without the callback the content type's own validation applies again.
  field->onValidateInput = nullptr;
  field->SetContentType(InputField::ContentType::Password);
  Type("你");
  EXPECT_EQ(field->text(), "Ab你");
  EXPECT_EQ(text->text(), "***") << "one asterisk a character";
  // The new character takes three bytes in UTF-8, and the label is redrawn without any further
  // typing.
  field->SetAsteriskChar("●");
  EXPECT_EQ(text->text(), "●●●");
}

TEST_F(InputFieldTest, TheCaretBlinksAtTheCaretAndHidesOverASelection) {
  field->caretBlinkRate = 1;  // half a second on, half off: 25 frames each
  Focus();
  Type("ab");
  Frames(1);
  EXPECT_TRUE(field->caretVisible());
  SceneObject* caretObject = nullptr;
  // The field creates its caret graphic as a child of the text, so it is looked up there; the loop
  // keeps the last child.
  for (Node* c : text->node()->children()) caretObject = c->sceneObject();
  ASSERT_TRUE(caretObject);
  auto* caret = caretObject->GetComponent<InputFieldCaret>();
  ASSERT_TRUE(caret);
  // One helper is reused for every call below. The later counts of 4 and 0 hold only because
  // PopulateCaret does not add to what is already in it.
  VertexHelper vh;
  field->PopulateCaret(vh);
  ASSERT_EQ(vh.currentVertCount(), 4);
  UIVertex v;
  vh.PopulateUIVertex(v, 0);
  float atEnd = v.position.x;
  Key("home");
  field->PopulateCaret(vh);
  vh.PopulateUIVertex(v, 0);
  EXPECT_LT(v.position.x, atEnd) << "home moves the caret left";

  int on = 0, off = 0;
  // Fifty frames span one whole blink, so the counts come out the same at whatever phase the loop
  // starts; the margin of 2 covers the frames at the switches.
  for (int i = 0; i < 50; ++i) {
    Frames(1);
    (field->caretVisible() ? on : off)++;
  }
  EXPECT_NEAR(on, 25, 2);
  EXPECT_NEAR(off, 25, 2);
  Key("right");  // a move shows it at once
  EXPECT_TRUE(field->caretVisible());

  Hold("left ctrl", true);
  Key("a");
  Hold("left ctrl", false);
  // The field is still focused here; it is the selection that hides the caret.
  EXPECT_FALSE(field->caretVisible());
  field->PopulateCaret(vh);
  EXPECT_EQ(vh.currentVertCount(), 4) << "the selection's highlight instead";
  Click(350, 250);
  field->PopulateCaret(vh);
  EXPECT_EQ(vh.currentVertCount(), 0) << "nothing drawn once the edit is over";
}

TEST_F(InputFieldTest, APressInsideTheTextPlacesTheCaret) {
  Focus();
  Type("abcdef");
  // Only 2 units from the field's left edge. A press on a field already being edited places the
  // caret and does not select the whole text again.
  Click(12, 25);  // at the left edge of the text
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->caretPosition(), 0);
  // Still inside the field, which ends at 210, so the edit goes on and the position stops at the
  // text's length.
  Click(205, 25);  // past the end
  EXPECT_EQ(field->caretPosition(), 6);
}

TEST_F(InputFieldTest, ALongLineShowsThePartAroundTheCaret) {
  // Only the text is narrowed; the field keeps its 200 units, so Focus() still hits it.
  static_cast<RectNode*>(text->node())->SetSizeDelta({60, 30});
  Focus();
  Type("abcdefghijklmnopqrstuvwxyz");
  const std::string& shown = text->text();
  // The letters are ASCII, so the byte size equals the number of characters shown.
  ASSERT_LT(shown.size(), 26u) << "the whole line does not fit in 60 units";
  EXPECT_EQ(shown.back(), 'z') << "typing at the end shows the end";
  EXPECT_GT(field->drawStart(), 0);
  Key("home");
  EXPECT_EQ(text->text().front(), 'a');
  EXPECT_EQ(field->drawStart(), 0);
  Key("end");
  EXPECT_EQ(text->text().back(), 'z');
  int start = field->drawStart();
  Key("left");  // still in view: the window stays
  EXPECT_EQ(field->drawStart(), start);
  // The hit is found in the shown part, so drawStart has to be added to it: the first visible
  // letter has index start, not 0.
  Click(11, 25);  // a press at the left edge lands on the first character shown
  EXPECT_EQ(field->caretPosition(), start);
  Click(350, 250);
  EXPECT_EQ(text->text().front(), 'a') << "once the edit is over the line shows from its start";
}

TEST_F(InputFieldTest, ScriptActivationSelectsTheFieldAndDisablingEndsTheEdit) {
  // No click is needed: activating selects the field in the event system, which is how the typed
  // text reaches it.
  field->ActivateInputField();
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(events->currentSelectedGameObject(), field->sceneObject());
  Type("hi");
  EXPECT_EQ(field->text(), "hi");
  // The edit ends without a press elsewhere, and the text typed so far is kept and reported.
  field->SetInteractable(false);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(log.back(), "end hi");
}

}  // namespace
}  // namespace engine
