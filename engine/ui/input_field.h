#pragma once
// InputField: a line (or lines) of editable text drawn through a child Text, with a placeholder
// shown while it is empty, a blinking caret and a selection highlight.
//
// Focus comes through the event system: selecting the field (a press on it, Select(),
// ActivateInputField()) starts the edit; deselecting it, enter on a single line, or escape (which
// puts the text back as it was) ends it and calls onEndEdit. While focused it reads the frame's
// keys and typed text (UTF-8, so Chinese from an input method too) in its update-selected event
// and uses the event, so submit and navigation do not reach other objects.
//
// Editing: typing replaces the selection; backspace and delete; left, right, home, end (with
// shift to select; up and down between lines of a multi-line field); ctrl+a selects everything.
// Each character passes the line rule (no line breaks on a single line), the character limit
// (in characters, 0 for none), the content type's validation and onValidateInput, which may
// change it or refuse it (0). A password field draws one asteriskChar per character.
//
// Positions (caretPosition, selection) count characters, not bytes.
#include <functional>
#include <string>

#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text_generator.h"

namespace engine {

class Text;
class InputField;

// The caret and selection of an input field: a graphic laid over its text (created by the field).
class InputFieldCaret : public Graphic {
  ORVAN_TYPE(InputFieldCaret)
 public:
  Ref<InputField> field;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
};

class InputField : public Selectable,
                   public IUpdateSelectedHandler,
                   public IPointerClickHandler,
                   public ISubmitHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
  ORVAN_TYPE(InputField)
 public:
  enum class ContentType {
    Standard = 0, Autocorrected = 1, IntegerNumber = 2, DecimalNumber = 3, Alphanumeric = 4,
    Name = 5, EmailAddress = 6, Password = 7, Pin = 8, Custom = 9
  };
  enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
  enum class InputType { Standard = 0, AutoCorrect = 1, Password = 2 };
  enum class CharacterValidation { None = 0, Integer = 1, Decimal = 2, Alphanumeric = 3, Name = 4, EmailAddress = 5 };

  ~InputField() override;

  // The text: set from code it passes the same rules as typing (line rule, validation, limit).
  const std::string& text() const { return text_; }
  void SetText(const std::string& value) { SetTextInternal(value, true); }
  void SetTextWithoutNotify(const std::string& value) { SetTextInternal(value, false); }

  Text* textComponent() const;
  void SetTextComponent(Text* t);
  Graphic* placeholder() const { return placeholder_.get(); }
  void SetPlaceholder(Graphic* g);

  int characterLimit() const { return characterLimit_; }
  void SetCharacterLimit(int n);
  ContentType contentType() const { return contentType_; }
  void SetContentType(ContentType t);
  LineType lineType() const { return lineType_; }
  void SetLineType(LineType t);
  InputType inputType() const { return inputType_; }
  void SetInputType(InputType t);
  CharacterValidation characterValidation() const { return validation_; }
  void SetCharacterValidation(CharacterValidation v);
  bool multiLine() const { return lineType_ != LineType::SingleLine; }
  // The character a password is drawn with (the first of the text given).
  std::string asteriskChar() const;
  void SetAsteriskChar(std::string c);

  bool readOnly = false;
  bool onFocusSelectAll = true;  // focusing selects the whole text
  float caretBlinkRate = 0.85f;  // blinks a second; 0 keeps it on
  int caretWidth = 1;
  bool customCaretColor = false;
  Color caretColor{0.196f, 0.196f, 0.196f, 1};  // used with customCaretColor; else the text's colour
  Color selectionColor{0.659f, 0.808f, 1.f, 0.753f};

  // Called with the text so far, the place and the character typed; returns the character to
  // insert, or 0 to refuse it. Replaces the content type's validation when set.
  std::function<int(const std::string&, int, int)> onValidateInput;
  ListenerList<std::string> onValueChanged;  // each change of the text
  ListenerList<std::string> onEndEdit;       // the edit ended (the text as it stands)
  ListenerList<std::string> onSubmit;        // enter ended the edit of a field that submits

  bool isFocused() const { return focused_; }
  bool wasCanceled() const { return wasCanceled_; }
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int pos);
  int selectionAnchorPosition() const { return anchor_; }
  void SetSelectionAnchorPosition(int pos);
  int selectionFocusPosition() const { return caret_; }
  void SetSelectionFocusPosition(int pos) { SetCaretPosition(pos); }
  // Whether the caret shows now (focused, nothing selected, in the on half of its blink).
  bool caretVisible() const;
  // The text, or one asterisk per character of a password.
  std::string displayText() const;
  // What the text component is given: a single line too long for its rectangle shows the part
  // around the caret (from the start while not edited).
  const std::string& shownText() const { return shown_; }
  int drawStart() const { return drawStart_; }

  // Focuses the field (selecting it in the event system); the edit starts.
  void ActivateInputField();
  // Ends the edit: onEndEdit with the text (put back first when it was canceled).
  void DeactivateInputField();
  void MoveTextStart(bool shift);
  void MoveTextEnd(bool shift);
  void SelectAll();
  // The character index nearest a point in the text component's local space.
  int GetCharacterIndexFromPosition(Vector2 local);
  // The validation of the content type alone: the character to insert at pos, or 0.
  static uint32_t Validate(CharacterValidation v, const std::u32string& text, int pos, uint32_t ch);
  // Keys and text of one frame, as the update-selected event hands them over (tests feed it).
  void ProcessFrameInput();

  void OnUpdateSelected(BaseEventData& e) override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit(BaseEventData& e) override;
  void OnSelect(BaseEventData& e) override;
  void OnDeselect(BaseEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData&) override { dragging_ = false; }

  // For the caret graphic: the caret's quad or the selection's, in the text's local space.
  void PopulateCaret(VertexHelper& vh);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  enum class Edit { Continue, Finish };
  void SetTextInternal(const std::string& value, bool notify);
  Edit KeyPressed(const std::string& key);
  void Append(uint32_t ch);
  void Insert(uint32_t ch);
  bool DeleteSelection();
  void Backspace();
  void ForwardDelete();
  void MoveLeft(bool shift);
  void MoveRight(bool shift);
  void MoveLineStart(bool shift);
  void MoveLineEnd(bool shift);
  void MoveVertical(int lines, bool shift);
  void SetCaret(int pos, bool shift);
  void Changed();  // the text changed by editing: label, onValueChanged
  void UpdateLabel();
  void UpdateWindow();
  void EnsureCaret();
  void MarkCaretDirty();
  bool hasSelection() const { return anchor_ != caret_; }
  int length() const { return int(chars_.size()); }
  std::u32string Sanitize(const std::u32string& in) const;
  TextGenerator& Layout();
  float PositionX(int index) const;

  std::string text_;
  std::u32string chars_;
  Ref<Text> textComponent_;
  Ref<Graphic> placeholder_;
  Ref<InputFieldCaret> caretGraphic_;
  int characterLimit_ = 0;
  ContentType contentType_ = ContentType::Standard;
  LineType lineType_ = LineType::SingleLine;
  InputType inputType_ = InputType::Standard;
  CharacterValidation validation_ = CharacterValidation::None;
  uint32_t asterisk_ = '*';

  bool focused_ = false;
  bool wasCanceled_ = false;
  bool activating_ = false;
  bool dragging_ = false;
  std::string originalText_;
  int caret_ = 0, anchor_ = 0;
  double blinkStart_ = 0;
  bool caretShown_ = false;
  TextGenerator layout_;   // the shown text as the text component lays it out
  TextGenerator measure_;  // the whole display text on one line, for the window
  std::string shown_;
  int drawStart_ = 0, drawEnd_ = 0;
};

}  // namespace engine
