/*
 * Turns key and text events into edits of a string, shows it in a Text component and draws the
 * caret or selection over it. The string is held twice: chars_, with one element per code point,
 * is what edits and indices work on, and text_ is the same content encoded as UTF-8 after a
 * change. Typed characters run from OnUpdateSelected through ProcessFrameInput, Append and Insert
 * to Changed, while a string set as a whole is filtered by Sanitize. Both ways end in UpdateLabel,
 * which picks the visible window, fills the Text and marks the caret for redrawing. An edit runs
 * from ActivateInputField to DeactivateInputField, and focused_ guards the steps between them.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"

namespace engine {

ORVAN_DEFINE_TYPE(InputFieldCaret, Graphic, "Engine.UI.InputFieldCaret", [](auto&) {})

ORVAN_DEFINE_TYPE(InputField, Selectable, "Engine.UI.InputField", [](auto& t) {
  // Values with rules of their own are bound to setters, so that writing one filters the text or
  // redraws the label. The Field entries name the member itself, with no setter to react to a
  // change.
  t.Property("text", &InputField::text, &InputField::SetText);
  t.Field("textComponent_", &InputField::textComponent_);  // templates; scripts use the property
  t.Field("placeholder_", &InputField::placeholder_);
  t.Property("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit);
  t.Property("contentType", &InputField::contentType, &InputField::SetContentType);
  t.Property("lineType", &InputField::lineType, &InputField::SetLineType);
  t.Property("inputType", &InputField::inputType, &InputField::SetInputType);
  t.Property("characterValidation", &InputField::characterValidation, &InputField::SetCharacterValidation);
  t.Property("asteriskChar", &InputField::asteriskChar, &InputField::SetAsteriskChar);
  t.Field("readOnly", &InputField::readOnly);
  t.Field("onFocusSelectAll", &InputField::onFocusSelectAll);
  t.Field("caretBlinkRate", &InputField::caretBlinkRate);
  t.Field("caretWidth", &InputField::caretWidth);
  t.Field("customCaretColor", &InputField::customCaretColor);
  t.Field("caretColor", &InputField::caretColor);
  t.Field("selectionColor", &InputField::selectionColor);
  t.Property("caretPosition", &InputField::caretPosition, &InputField::SetCaretPosition);
  t.Property("selectionAnchorPosition", &InputField::selectionAnchorPosition, &InputField::SetSelectionAnchorPosition);
  t.Property("selectionFocusPosition", &InputField::selectionFocusPosition, &InputField::SetSelectionFocusPosition);
  t.Method("ActivateInputField", &InputField::ActivateInputField);
  t.Method("DeactivateInputField", &InputField::DeactivateInputField);
  t.Method("SelectAll", &InputField::SelectAll);
})

namespace {

// Malformed input never stops the decoding. The lead byte gives the length n, or 0 for a stray
// continuation byte, and each further byte adds six bits. For E2 82 AC, n is 3 and cp goes 0x2,
// 0x82, 0x20AC.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    // The length is checked before the continuation bytes are read, so a sequence cut off at the
    // end of the string is not read past it.
    bool ok = n > 0 && i + n <= s.size();
    for (int k = 1; ok && k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Surrogate halves and values above 0x10ffff are not characters, even when their bytes are
    // well formed.
    if (ok && (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    out.push_back(ok ? cp : 0xfffd);  // a broken byte stands as the replacement character
    // After an error only one byte is skipped, so decoding picks up again at the next good lead
    // byte. A lone E2 82 therefore gives two replacement characters.
    i += ok ? n : 1;
  }
  return out;
}

// The inverse of DecodeUtf8: the ranges choose one to four bytes, and the payload is split into
// groups of six bits from the top. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xc0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xe0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(char(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(char(0xf0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(char(0x80 | (cp & 0x3f)));
  }
}

std::string EncodeUtf8(const std::u32string& s) {
  std::string out;
  for (uint32_t c : s) AppendUtf8(out, c);
  return out;
}

bool IsAsciiLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Letters of any script: ASCII letters, and beyond Latin-1's symbols everything but the
// punctuation, symbol and space blocks (CJK ideographs, kana, hangul, accented Latin ...).
bool IsLetter(uint32_t c) {
  if (c < 0x80) return IsAsciiLetter(c);
  // 0xd7 and 0xf7 are the multiplication and division signs, which sit among the accented Latin-1
  // letters.
  if (c < 0xc0 || c == 0xd7 || c == 0xf7) return false;
  if (c >= 0x2000 && c <= 0x2bff) return false;  // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303f) return false;  // CJK punctuation
  if (c >= 0xfe30 && c <= 0xfe4f) return false;  // CJK compatibility forms
  if (c >= 0xff00 && c <= 0xff20) return false;  // full-width punctuation and digits
  // The gaps between this range and its neighbours leave the full-width letters A-Z and a-z
  // accepted.
  if (c >= 0xff3b && c <= 0xff40) return false;
  if (c >= 0xff5b && c <= 0xff65) return false;
  if (c >= 0xd800 && c <= 0xf8ff) return false;  // surrogates, private use
  return c != 0xfffd;
}

// '@' and '.' are missing here because Validate limits where and how often they may appear.
constexpr std::u32string_view kEmailSpecials = U"!#$%&'*+-/=?^_`{|}~";

}  // namespace

// ---- validation ----

uint32_t InputField::Validate(CharacterValidation v, const std::u32string& text, int pos, uint32_t ch) {
  // Returns the character to insert, possibly with its case changed, or 0 to refuse it. The text
  // is the one ch would go into, without ch and without any selection it replaces; pos counts code
  // points and is clamped so that the neighbour lookups stay in range.
  const int len = int(text.size());
  pos = std::clamp(pos, 0, len);
  switch (v) {
    case CharacterValidation::None:
      return ch;
    case CharacterValidation::Integer:
    case CharacterValidation::Decimal: {
      // Nothing goes in front of a leading minus sign.
      if (pos == 0 && len > 0 && text[0] == '-') return 0;
      if (IsDigit(ch)) return ch;
      // A minus is taken just at the front, and a point once per text: "1.2.3" filtered as Decimal
      // becomes "1.23".
      if (ch == '-' && pos == 0) return ch;
      if (ch == '.' && v == CharacterValidation::Decimal && text.find(U'.') == std::u32string::npos) return ch;
      return 0;
    }
    case CharacterValidation::Alphanumeric:
      return IsAsciiLetter(ch) || IsDigit(ch) ? ch : 0;
    case CharacterValidation::Name: {
      // 0 stands for no neighbour at either end of the text, and matches none of the separators
      // below.
      const uint32_t prev = pos > 0 ? text[pos - 1] : 0;
      const uint32_t next = pos < len ? text[pos] : 0;
      if (IsLetter(ch)) {
        // Each word begins upper case and goes on lower case.
        bool wordStart = pos == 0 || prev == ' ';
        // "john smith" becomes "John Smith". A capital after an apostrophe is left alone, so
        // "O'BRIEN" becomes "O'Brien", but a small letter there is not raised.
        if (ch >= 'a' && ch <= 'z' && wordStart) return ch - 'a' + 'A';
        if (ch >= 'A' && ch <= 'Z' && !wordStart && prev != '\'') return ch - 'A' + 'a';
        return ch;
      }
      // Looking at both neighbours keeps separators from standing side by side, also when one is
      // typed into the middle of the text.
      bool besideSeparator = prev == ' ' || prev == '\'' || next == ' ' || next == '\'';
      if (ch == '\'' && text.find(U'\'') == std::u32string::npos && !besideSeparator) return ch;
      if (ch == ' ' && pos != 0 && !besideSeparator) return ch;
      return 0;
    }
    case CharacterValidation::EmailAddress: {
      if (IsAsciiLetter(ch) || IsDigit(ch)) return ch;
      if (ch == '@') return text.find(U'@') == std::u32string::npos ? ch : 0;
      if (kEmailSpecials.find(char32_t(ch)) != std::u32string_view::npos) return ch;
      if (ch == '.') {
        const uint32_t prev = pos > 0 ? text[pos - 1] : 0;
        const uint32_t next = pos < len ? text[pos] : 0;
        return prev != '.' && next != '.' ? ch : 0;
      }
      return 0;
    }
  }
  return 0;
}

// ---- settings ----

InputField::~InputField() = default;

Text* InputField::textComponent() const { return textComponent_.get(); }

// The old caret object hangs under the old text's node, and EnsureCaret does nothing while
// caretGraphic_ is set. So the reference is cleared and the object destroyed before a new caret is
// made under the new text.
void InputField::SetTextComponent(Text* t) {
  textComponent_ = Ref<Text>(t);
  if (InputFieldCaret* c = caretGraphic_.get()) {
    caretGraphic_ = Ref<InputFieldCaret>();
    Object::Destroy(c->sceneObject());
  }
  EnsureCaret();
  UpdateLabel();
}

void InputField::SetPlaceholder(Graphic* g) {
  placeholder_ = Ref<Graphic>(g);
  UpdateLabel();
}

void InputField::SetCharacterLimit(int n) {
  // Zero means no limit, and negative values are taken as zero.
  characterLimit_ = std::max(0, n);
  if (characterLimit_ > 0 && length() > characterLimit_) SetText(text_);  // cuts it
}

void InputField::SetContentType(ContentType t) {
  // The members are written directly, because SetInputType and SetCharacterValidation would turn
  // contentType_ back to Custom. Standard and Autocorrected leave the line type as it was, and
  // Custom leaves all three settings.
  contentType_ = t;
  switch (t) {
    case ContentType::Standard:
      inputType_ = InputType::Standard, validation_ = CharacterValidation::None;
      break;
    case ContentType::Autocorrected:
      inputType_ = InputType::AutoCorrect, validation_ = CharacterValidation::None;
      break;
    case ContentType::IntegerNumber:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Standard, validation_ = CharacterValidation::Integer;
      break;
    case ContentType::DecimalNumber:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Standard, validation_ = CharacterValidation::Decimal;
      break;
    case ContentType::Alphanumeric:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Standard,
      validation_ = CharacterValidation::Alphanumeric;
      break;
    case ContentType::Name:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Standard, validation_ = CharacterValidation::Name;
      break;
    case ContentType::EmailAddress:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Standard,
      validation_ = CharacterValidation::EmailAddress;
      break;
    case ContentType::Password:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Password, validation_ = CharacterValidation::None;
      break;
    case ContentType::Pin:
      lineType_ = LineType::SingleLine, inputType_ = InputType::Password, validation_ = CharacterValidation::Integer;
      break;
    case ContentType::Custom:
      break;
  }
  // What the field holds must pass the new rules too.
  SetText(text_);
  // Needed even when the text stays the same: SetTextInternal returns early then, yet a switch to
  // or from Password changes what is shown.
  UpdateLabel();
}

void InputField::SetLineType(LineType t) {
  lineType_ = t;
  // The single-line content types stop being what the field is.
  if (t != LineType::SingleLine && contentType_ != ContentType::Standard &&
      contentType_ != ContentType::Autocorrected && contentType_ != ContentType::Custom)
    contentType_ = ContentType::Custom;
  // Narrowing the line type removes characters: MultiLineSubmit drops line breaks, SingleLine
  // drops tabs as well.
  SetText(text_);
  UpdateLabel();
}

void InputField::SetInputType(InputType t) {
  // Just the display depends on the input type, so the text needs no new filtering.
  inputType_ = t;
  contentType_ = ContentType::Custom;
  UpdateLabel();
}

void InputField::SetCharacterValidation(CharacterValidation v) {
  validation_ = v;
  contentType_ = ContentType::Custom;
  SetText(text_);
}

std::string InputField::asteriskChar() const {
  std::string s;
  AppendUtf8(s, asterisk_);
  return s;
}

void InputField::SetAsteriskChar(std::string c) {
  std::u32string cs = DecodeUtf8(c);
  // An empty string is ignored and further characters are dropped, so the mask is one code point.
  if (cs.empty()) return;
  asterisk_ = cs[0];
  UpdateLabel();
}

// The mask has one character per code point of chars_, not per byte of text_. UpdateWindow and the
// caret code rely on this to use the same indices for shown and held text.
std::string InputField::displayText() const {
  if (inputType_ != InputType::Password) return text_;
  std::string out;
  for (size_t i = 0; i < chars_.size(); ++i) AppendUtf8(out, asterisk_);
  return out;
}

// ---- the text ----

std::u32string InputField::Sanitize(const std::u32string& in) const {
  // Rebuilds the text as if it were typed character by character at the end, so each one is judged
  // against those already accepted. With Integer validation "1-2x" gives "12". The limit counts
  // accepted characters, and onValidateInput is not asked here.
  std::u32string out;
  for (uint32_t ch : in) {
    if (characterLimit_ > 0 && int(out.size()) >= characterLimit_) break;
    if (ch == '\r') continue;
    if ((ch == '\n' || ch == '\t') && lineType_ == LineType::SingleLine) continue;
    if (ch == '\n' && lineType_ == LineType::MultiLineSubmit) continue;
    if (ch < 0x20 && ch != '\n' && ch != '\t') continue;
    uint32_t v = Validate(validation_, out, int(out.size()), ch);
    if (v) out.push_back(v);
  }
  return out;
}

void InputField::SetTextInternal(const std::string& value, bool notify) {
  std::u32string next = Sanitize(DecodeUtf8(value));
  // The comparison comes after filtering, so a value that filters down to the present text causes
  // no redraw and no event. It also ends the recursion when a listener writes the same text back.
  if (next == chars_) return;
  chars_ = std::move(next);
  text_ = EncodeUtf8(chars_);
  // The new text may be shorter, and both ends must stay within 0 and length() before UpdateLabel
  // uses them.
  caret_ = std::clamp(caret_, 0, length());
  anchor_ = std::clamp(anchor_, 0, length());
  if (!focused_) caret_ = anchor_ = length();
  UpdateLabel();
  // Comes last, so that a listener sees text, caret and label already in step.
  if (notify) onValueChanged.Invoke(text_);
}

// Finishes an edit made directly in chars_. Whoever alters chars_ by a key or typed character
// calls this once afterwards, or text_ and the label fall behind.
void InputField::Changed() {
  text_ = EncodeUtf8(chars_);
  UpdateLabel();
  onValueChanged.Invoke(text_);
}

void InputField::UpdateLabel() {
  if (Graphic* p = placeholder_.get()) p->SetEnabled(chars_.empty());
  Text* t = textComponent_.get();
  if (!t) return;
  // Tags typed into the field are text, not markup, and each character keeps its own quad.
  if (t->supportRichText()) t->SetSupportRichText(false);
  // UpdateWindow sets shown_, so it must run before the Text is filled.
  UpdateWindow();
  t->SetText(shown_);
  MarkCaretDirty();
}

// Chooses the characters drawStart_ up to, but not including, drawEnd_ that a single line has room
// for, and puts them in shown_. Multi-line, empty, fitting or not yet measurable text is shown
// whole.
void InputField::UpdateWindow() {
  std::string full = displayText();
  const int n = length();
  Text* t = textComponent_.get();
  auto showAll = [&] {
    drawStart_ = 0, drawEnd_ = n;
    shown_ = std::move(full);
  };
  if (multiLine() || n == 0 || !t || !t->drawnFont() || !t->rectNode()) return showAll();
  // The generator measures in its own units, so the rectangle's width is scaled by pixelsPerUnit
  // before the two are compared.
  const float room = t->rectNode()->rect().width * t->pixelsPerUnit();
  TextGenerationSettings s = t->GetGenerationSettings({0, 0});
  // Overflow both ways lets the whole text be measured as one unwrapped, uncut line.
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  measure_.Populate(full, s);
  const auto& cs = measure_.characters();
  // The positions are looked up by caret index, which works only with one measured character per
  // held character.
  if (room <= 0 || int(cs.size()) != n) return showAll();
  // x(i) is the left edge of character i, and x(n) the right edge of the last one.
  auto x = [&](int i) { return i < n ? cs[i].cursorPos.x : cs[n - 1].cursorPos.x + cs[n - 1].charWidth; };
  if (x(n) - x(0) <= room) return showAll();
  // Keep the caret in view, moving the window as little as it can; fill the room at the end.
  const int caret = focused_ ? caret_ : 0;
  drawStart_ = std::clamp(drawStart_, 0, n);
  if (!focused_) drawStart_ = 0;
  // Say ten characters are 10 wide each, the room is 45, the caret is at 7 and the window starts
  // at 0. The start moves to 3, where 70 - 30 fits, and the end stops at 7. If the text then
  // shrinks to six characters with the caret at 6, the start moves back to 2 so that no room is
  // left empty.
  if (caret < drawStart_) drawStart_ = caret;
  while (drawStart_ < caret && x(caret) - x(drawStart_) > room) ++drawStart_;
  while (drawStart_ > 0 && x(n) - x(drawStart_ - 1) <= room) --drawStart_;
  drawEnd_ = drawStart_;
  while (drawEnd_ < n && x(drawEnd_ + 1) - x(drawStart_) <= room) ++drawEnd_;
  // The cut is made on code points, since cutting the UTF-8 bytes at these indices could split a
  // character.
  std::u32string all = DecodeUtf8(full);
  shown_ = EncodeUtf8(all.substr(size_t(drawStart_), size_t(drawEnd_ - drawStart_)));
}

// ---- focus ----

void InputField::ActivateInputField() {
  if (!textComponent_ || !IsActiveInteractable() || focused_ || activating_) return;
  // Typing reaches the selected object of the event system: without one there is no edit.
  EventSystem* es = EventSystem::current();
  if (!es) return;
  // Selecting the object calls OnSelect, which calls this method again. The flag makes that inner
  // call return, so the edit is set up once.
  activating_ = true;
  if (es->currentSelectedGameObject() != sceneObject() && !es->alreadySelecting())
    es->SetSelectedGameObject(sceneObject());
  activating_ = false;
  focused_ = true;
  wasCanceled_ = false;
  // Kept so that DeactivateInputField can put it back after escape.
  originalText_ = text_;
  if (onFocusSelectAll) {
    anchor_ = 0;
    caret_ = length();
  } else {
    caret_ = anchor_ = length();
  }
  blinkStart_ = Time::unscaledTime();
  EnsureCaret();
  UpdateLabel();
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before anything else, so that a nested call, from a listener or from OnDeselect,
  // returns at once and onEndEdit fires once per edit. The event system's selection is left alone,
  // which is why OnSubmit can start the edit again.
  focused_ = false;
  // Restored before onEndEdit fires, so its listeners get the text from before the edit.
  if (wasCanceled_) SetText(originalText_);
  anchor_ = caret_;
  UpdateLabel();
  onEndEdit.Invoke(text_);
}

void InputField::OnSelect(BaseEventData& e) {
  Selectable::OnSelect(e);
  ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& e) {
  DeactivateInputField();
  Selectable::OnDeselect(e);
}

void InputField::OnPointerDown(PointerEventData& e) {
  // Read before the base class handles the press, which may select the field and start the edit.
  // Otherwise the press that gives focus would also place the caret and undo the select-all.
  bool hadFocus = focused_;
  Selectable::OnPointerDown(e);
  if (e.button != InputButton::Left || !hadFocus || !focused_) return;
  // A press inside a field being edited places the caret there.
  Text* t = textComponent_.get();
  Vector2 local;
  if (t && t->rectNode() &&
      RectUtility::ScreenPointToLocalPointInRectangle(*t->rectNode(), e.position, e.pressEventCamera(), local)) {
    SetCaret(GetCharacterIndexFromPosition(local), Input::GetKey("left shift") || Input::GetKey("right shift"));
  }
}

void InputField::OnPointerClick(PointerEventData& e) {
  if (e.button != InputButton::Left) return;
  // Covers a field that is still selected though its edit has ended, where no new OnSelect comes.
  // During an edit the call does nothing.
  ActivateInputField();
}

void InputField::OnSubmit(BaseEventData&) {
  // Enter on a selected field that is not being edited starts the edit again.
  if (IsActiveInteractable() && !focused_) ActivateInputField();
}

void InputField::OnBeginDrag(PointerEventData& e) {
  dragging_ = focused_ && e.button == InputButton::Left;
}

void InputField::OnDrag(PointerEventData& e) {
  if (!dragging_ || !focused_) return;
  Text* t = textComponent_.get();
  Vector2 local;
  if (t && t->rectNode() &&
      RectUtility::ScreenPointToLocalPointInRectangle(*t->rectNode(), e.position, e.pressEventCamera(), local))
    SetCaret(GetCharacterIndexFromPosition(local), true);
}

void InputField::OnEnable() {
  Selectable::OnEnable();
  // The text component can also be set through its bound field, without SetTextComponent, so the
  // caret is made here if it is still lacking.
  EnsureCaret();
  UpdateLabel();
}

void InputField::OnDisable() {
  // Switched off mid-edit: the edit ends as a deselect would end it.
  DeactivateInputField();
  if (InputFieldCaret* c = caretGraphic_.get()) c->SetVerticesDirty();
  Selectable::OnDisable();
}

void InputField::LateUpdate() {
  if (!focused_) return;
  if (!IsInteractable()) {
    DeactivateInputField();
    return;
  }
  // The rectangle may have changed size: the window follows.
  const std::string before = shown_;
  const int start = drawStart_;
  UpdateWindow();
  if (shown_ != before || drawStart_ != start) UpdateLabel();
  bool shown = caretVisible();
  // The caret mesh is rebuilt when the blink changes state, not every frame.
  if (shown != caretShown_) MarkCaretDirty();
}

// ---- keys and typing ----

void InputField::OnUpdateSelected(BaseEventData& e) {
  if (!focused_) return;
  ProcessFrameInput();
  e.Use();
}

void InputField::ProcessFrameInput() {
  // A copy: a listener may change what the frame holds.
  std::vector<InputEvent> events = Input::frameEvents();
  for (const InputEvent& ev : events) {
    // Checked for each event, because a listener called by an earlier one may have ended the edit.
    if (!focused_) break;
    if (ev.type == InputEventType::KeyDown) {
      if (KeyPressed(ev.key) == Edit::Finish) {
        // Worked out before the edit ends, since an onEndEdit listener may start a new edit and so
        // reset wasCanceled_. onSubmit follows onEndEdit, and the frame's remaining events are
        // dropped.
        bool submit = !wasCanceled_ && lineType_ != LineType::MultiLineNewline;
        DeactivateInputField();
        if (submit) onSubmit.Invoke(text_);
        break;
      }
    } else if (ev.type == InputEventType::Text) {
      for (uint32_t ch : DecodeUtf8(ev.text)) {
        if (!focused_) break;
        // Append refuses the line break unless the field is MultiLineNewline.
        Append(ch == '\r' ? '\n' : ch);
      }
    }
  }
}

InputField::Edit InputField::KeyPressed(const std::string& key) {
  // Modifiers are read from the current key state, not from the event.
  const bool shift = Input::GetKey("left shift") || Input::GetKey("right shift");
  const bool ctrl = Input::GetKey("left ctrl") || Input::GetKey("right ctrl") || Input::GetKey("left gui") ||
                    Input::GetKey("right gui");
  if (key == "return" || key == "keypad enter" || key == "enter") {
    if (lineType_ == LineType::MultiLineNewline) {
      Append('\n');
      return Edit::Continue;
    }
    return Edit::Finish;
  }
  if (key == "escape") {
    // Just notes the cancel; the old text comes back in DeactivateInputField.
    wasCanceled_ = true;
    return Edit::Finish;
  }
  if (key == "backspace") Backspace();
  else if (key == "delete") ForwardDelete();
  else if (key == "left") MoveLeft(shift);
  else if (key == "right") MoveRight(shift);
  else if (key == "home") MoveLineStart(shift);
  else if (key == "end") MoveLineEnd(shift);
  else if (key == "up") MoveVertical(-1, shift);
  else if (key == "down") MoveVertical(1, shift);
  else if (key == "a" && ctrl) SelectAll();
  return Edit::Continue;
}

void InputField::Append(uint32_t ch) {
  if (readOnly) return;
  if (ch == '\n' && lineType_ != LineType::MultiLineNewline) return;
  if (ch == '\t' && lineType_ == LineType::SingleLine) return;
  if (ch < 0x20 && ch != '\n' && ch != '\t') return;
  if (ch == 0x7f) return;
  // A typed character replaces the selection, so the limit and the validation look at the text
  // without it. With a limit of 5, "hello" refuses a sixth letter, but with two letters selected 5
  // - 2 leaves room.
  const int selected = std::abs(caret_ - anchor_);
  if (characterLimit_ > 0 && length() - selected >= characterLimit_) return;
  const int pos = std::min(caret_, anchor_);
  uint32_t v;
  if (onValidateInput) {
    std::u32string rest = chars_;
    rest.erase(size_t(pos), size_t(selected));
    // The callback takes the place of the built-in validation. Its position counts code points,
    // not bytes of the UTF-8 string beside it, and a result of 0, below 0 or above 0x10ffff
    // refuses the character.
    int r = onValidateInput(EncodeUtf8(rest), pos, int(ch));
    v = r > 0 && r <= 0x10ffff ? uint32_t(r) : 0;
  } else {
    std::u32string rest = chars_;
    rest.erase(size_t(pos), size_t(selected));
    v = Validate(validation_, rest, pos, ch);
  }
  // Nothing has been deleted yet, so a refused character leaves the selection as it was.
  if (!v) return;
  Insert(v);
}

void InputField::Insert(uint32_t ch) {
  // Leaves the caret at the selection's left end, the position Append validated for.
  DeleteSelection();
  chars_.insert(chars_.begin() + caret_, char32_t(ch));
  caret_ = anchor_ = caret_ + 1;
  blinkStart_ = Time::unscaledTime();
  Changed();
}

// Does not call Changed. The caller does so after its own change, so replacing a selection raises
// one event instead of two.
bool InputField::DeleteSelection() {
  if (!hasSelection()) return false;
  int a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
  chars_.erase(size_t(a), size_t(b - a));
  caret_ = anchor_ = a;
  return true;
}

void InputField::Backspace() {
  if (readOnly) return;
  if (DeleteSelection()) {
    Changed();
  } else if (caret_ > 0) {
    // With the caret at 0 and no selection nothing changes, and no event is raised.
    chars_.erase(size_t(caret_ - 1), 1);
    caret_ = anchor_ = caret_ - 1;
    Changed();
  }
  blinkStart_ = Time::unscaledTime();
}

void InputField::ForwardDelete() {
  if (readOnly) return;
  if (DeleteSelection()) {
    Changed();
  } else if (caret_ < length()) {
    chars_.erase(size_t(caret_), 1);
    Changed();
  }
  blinkStart_ = Time::unscaledTime();
}

void InputField::SetCaret(int pos, bool shift) {
  // Callers may pass positions out of range: MoveLeft at the start asks for -1 and gets 0. Without
  // shift the anchor follows and the selection closes; with shift it stays as the fixed end.
  caret_ = std::clamp(pos, 0, length());
  if (!shift) anchor_ = caret_;
  // Restarting the blink keeps the caret visible right after it moves.
  blinkStart_ = Time::unscaledTime();
  UpdateLabel();
}

void InputField::SetCaretPosition(int pos) { SetCaret(pos, false); }

void InputField::SetSelectionAnchorPosition(int pos) {
  anchor_ = std::clamp(pos, 0, length());
  MarkCaretDirty();
}

void InputField::SelectAll() {
  anchor_ = 0;
  caret_ = length();
  // The window is not moved here; during an edit LateUpdate brings it to the caret.
  MarkCaretDirty();
}

void InputField::MoveTextStart(bool shift) { SetCaret(0, shift); }
void InputField::MoveTextEnd(bool shift) { SetCaret(length(), shift); }

void InputField::MoveLeft(bool shift) {
  // Without shift a selection collapses to its left end.
  if (hasSelection() && !shift) SetCaret(std::min(caret_, anchor_), false);
  else SetCaret(caret_ - 1, shift);
}

void InputField::MoveRight(bool shift) {
  if (hasSelection() && !shift) SetCaret(std::max(caret_, anchor_), false);
  else SetCaret(caret_ + 1, shift);
}

// Lines here are those between '\n' characters, so a line wrapped by the layout counts as one.
void InputField::MoveLineStart(bool shift) {
  int p = caret_;
  while (p > 0 && chars_[p - 1] != '\n') --p;
  SetCaret(p, shift);
}

void InputField::MoveLineEnd(bool shift) {
  int p = caret_;
  while (p < length() && chars_[p] != '\n') ++p;
  SetCaret(p, shift);
}

void InputField::MoveVertical(int lines, bool shift) {
  if (!multiLine()) {
    SetCaret(lines < 0 ? 0 : length(), shift);
    return;
  }
  // The same column of the line above or below, by characters of the text's own lines.
  int start = caret_;
  while (start > 0 && chars_[start - 1] != '\n') --start;
  // In "abcd\nxy" with the caret at 4, moving down asks for 5 + 4 and is held to 7, the end of
  // "xy". Moving up again goes to 2, because the column is taken afresh from the caret each time.
  int column = caret_ - start;
  int target = start;
  if (lines < 0) {
    if (start == 0) return SetCaret(0, shift);
    int prevStart = start - 1;
    while (prevStart > 0 && chars_[prevStart - 1] != '\n') --prevStart;
    // start - 1 is the index of the line break, which is the last caret position on the line
    // above.
    target = std::min(prevStart + column, start - 1);
  } else {
    int end = caret_;
    while (end < length() && chars_[end] != '\n') ++end;
    if (end == length()) return SetCaret(length(), shift);
    int nextStart = end + 1, nextEnd = nextStart;
    while (nextEnd < length() && chars_[nextEnd] != '\n') ++nextEnd;
    target = std::min(nextStart + column, nextEnd);
  }
  SetCaret(target, shift);
}

// ---- the caret ----

bool InputField::caretVisible() const {
  if (!focused_ || hasSelection() || !isActiveAndEnabled()) return false;
  // A rate of zero or less gives a steady caret.
  if (caretBlinkRate <= 0) return true;
  double period = 1.0 / caretBlinkRate;
  // The phase counts from the last edit or move. At a rate of 2 the period is 0.5, and the caret
  // shows for the first 0.25 of it.
  double t = std::fmod(Time::unscaledTime() - blinkStart_, period);
  return t < period * 0.5;
}

void InputField::EnsureCaret() {
  Text* t = textComponent_.get();
  // Makes at most one caret, so it may be called again whenever the text component might have
  // arrived.
  if (caretGraphic_ || !t || !sceneObject()) return;
  SceneObject* so = SceneObject::Create(sceneObject()->name() + " Input Caret", RectNode::StaticType());
  auto* r = static_cast<RectNode*>(so->node());
  r->SetParent(t->node(), false);
  // Stretched over its parent with no extra size, the caret's rectangle equals the text's, so
  // layout positions hold for both.
  r->SetAnchorMin({0, 0});
  r->SetAnchorMax({1, 1});
  r->SetSizeDelta({0, 0});
  r->SetAnchoredPosition({0, 0});
  auto* caret = so->AddComponent<InputFieldCaret>();
  // Keeps the caret, which covers the text, from taking pointer events meant for the field.
  caret->raycastTarget = false;
  caret->field = Ref<InputField>(this);
  caretGraphic_ = Ref<InputFieldCaret>(caret);
}

void InputField::MarkCaretDirty() {
  // Records the state being drawn, which LateUpdate compares with the next blink state.
  caretShown_ = caretVisible();
  InputFieldCaret* c = caretGraphic_.get();
  if (!c) return;
  // The caret's rectangle is the text's, pivot included, so both share one local space.
  Text* t = textComponent_.get();
  if (t && t->rectNode() && c->rectNode() && c->rectNode()->pivot() != t->rectNode()->pivot())
    c->rectNode()->SetPivot(t->rectNode()->pivot());
  c->SetVerticesDirty();
}

// Needs a text component. It lays out just shown_, so indices in the result are relative to
// drawStart_.
TextGenerator& InputField::Layout() {
  Text* t = textComponent_.get();
  Rect r = t->rectNode() ? t->rectNode()->rect() : Rect{};
  layout_.Populate(shown_, t->GetGenerationSettings({r.width, r.height}));
  return layout_;
}

// Reads the last layout, so layout_ must be filled first. The result is in generator units; an
// index at or past the end gives the right edge of the last character.
float InputField::PositionX(int index) const {
  const auto& chars = layout_.characters();
  const int n = int(chars.size());
  if (n == 0) return 0;
  if (index < n) return chars[std::max(0, index)].cursorPos.x;
  const auto& last = chars[n - 1];
  return last.cursorPos.x + last.charWidth;
}

int InputField::GetCharacterIndexFromPosition(Vector2 local) {
  Text* t = textComponent_.get();
  if (!t || chars_.empty()) return 0;
  TextGenerator& g = Layout();
  const float ppu = t->pixelsPerUnit();
  Vector2 p = local * ppu;
  const auto& lines = g.lines();
  const auto& chars = g.characters();
  if (lines.empty() || chars.empty()) return 0;
  // The line under the point (the first or last beyond the text's top or bottom).
  int line = int(lines.size()) - 1;
  for (int l = 0; l < int(lines.size()); ++l) {
    // y grows upwards and the lines run from the top down, so this finds the first line whose
    // bottom edge lies below the point.
    if (p.y > lines[l].topY - float(lines[l].height)) {
      line = l;
      break;
    }
  }
  int start = lines[line].startCharIdx;
  int end = line + 1 < int(lines.size()) ? lines[line + 1].startCharIdx : int(chars.size());
  for (int i = start; i < end; ++i) {
    // A point to the right of a line's end lands before its line break, not on the next line.
    if (chars_[size_t(i + drawStart_)] == '\n') return i + drawStart_;
    // The nearer edge wins: for a character from 20 to 30, a point at 24 gives the position before
    // it, and 26 the one after.
    if (p.x < chars[i].cursorPos.x + chars[i].charWidth * 0.5f) return i + drawStart_;
  }
  return end + drawStart_;
}

void InputField::PopulateCaret(VertexHelper& vh) {
  // Cleared first, so that the early returns below leave nothing drawn.
  vh.Clear();
  Text* t = textComponent_.get();
  caretShown_ = caretVisible();
  if (!t || !focused_ || !isActiveAndEnabled()) return;
  const float ppu = t->pixelsPerUnit();
  // An empty field lays out one space so that the caret finds its line and alignment.
  const std::string& shown = shown_;
  const int shownLength = drawEnd_ - drawStart_;
  Rect r = t->rectNode() ? t->rectNode()->rect() : Rect{};
  layout_.Populate(shown.empty() ? std::string(" ") : shown, t->GetGenerationSettings({r.width, r.height}));
  const auto& lines = layout_.lines();
  if (lines.empty()) return;
  // Finds the last line that starts at or before character i.
  auto lineOf = [&](int i) {
    int line = 0;
    for (int l = 0; l < int(lines.size()); ++l)
      if (lines[l].startCharIdx <= i) line = l;
    return line;
  };
  auto quad = [&](float x0, float x1, const UILineInfo& line, Color c) {
    // Layout positions are in generator units and y points up, so the height is taken off the top
    // and all edges are divided by ppu to reach local units.
    float top = line.topY / ppu, bottom = (line.topY - float(line.height)) / ppu;
    float l = x0 / ppu, rr = x1 / ppu;
    int base = vh.currentVertCount();
    vh.AddVert({l, bottom, 0}, c, {0, 0});
    vh.AddVert({l, top, 0}, c, {0, 1});
    vh.AddVert({rr, top, 0}, c, {1, 1});
    vh.AddVert({rr, bottom, 0}, c, {1, 0});
    vh.AddTriangle(base, base + 1, base + 2);
    vh.AddTriangle(base + 2, base + 3, base);
  };
  if (!hasSelection()) {
    if (!caretShown_) return;
    // The caret index counts from the start of the text, the layout from the start of the window.
    int idx = shown.empty() ? 0 : std::clamp(caret_ - drawStart_, 0, shownLength);
    float x = PositionX(idx);
    Color c = customCaretColor ? caretColor : t->color();
    // The width is scaled up by ppu because quad divides by it, and a caretWidth below 1 still
    // draws 1.
    quad(x, x + float(std::max(1, caretWidth)) * ppu, lines[size_t(lineOf(idx))], c);
    return;
  }
  // The part of the selection in the window.
  int a = std::clamp(std::min(caret_, anchor_) - drawStart_, 0, shownLength);
  int b = std::clamp(std::max(caret_, anchor_) - drawStart_, 0, shownLength);
  // Equal ends after clamping mean that no selected character lies in the window.
  if (a == b) return;
  // One highlight per line the selection covers.
  for (int l = lineOf(a); l <= lineOf(std::max(a, b - 1)); ++l) {
    int ls = lines[l].startCharIdx;
    int le = l + 1 < int(lines.size()) ? lines[l + 1].startCharIdx : shownLength;
    int from = std::max(a, ls), to = std::min(b, le);
    quad(PositionX(from), PositionX(to), lines[l], selectionColor);
  }
}

void InputFieldCaret::OnPopulateMesh(VertexHelper& vh) {
  // The reference can be empty, and then the caret draws nothing.
  if (InputField* f = field.get()) {
    f->PopulateCaret(vh);
  } else {
    vh.Clear();
  }
}

}  // namespace engine
