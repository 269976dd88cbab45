// The UI controls in the running client: a fixture builds a button, a toggle, a slider and an
// input field through the bindings, a scripted input file clicks, drags and types, and the log
// shows what the scripts' listeners were handed, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

// The fixture's lines, in order.
std::vector<std::string> Said(const std::string& out) {
  std::vector<std::string> said;
  for (const std::string& line : e2e::Lines(out)) {
    size_t at = line.find("fixture: ");
    if (at != std::string::npos) said.push_back(line.substr(at + 9));
  }
  return said;
}

TEST(UiControls, ClicksDragsAndTypingReachTheScriptsListeners) {
  std::string dir = e2e::TempDir("ui_controls");
  std::string data = e2e::PackFixture("controls", dir);
  std::string input = dir + "/input.txt";
  std::ofstream(input) << "@frame 60\n"
                          "# the button, then the toggle twice\n"
                          "down 0 70 260\nup 0 70 260\n"
                          "down 0 160 260\nup 0 160 260\n"
                          "down 0 160 260\nup 0 160 260\n"
                          "# the slider: a press three quarters along, dragged back to the middle\n"
                          "down 0 170 170\nmove 0 145 170\nmove 0 120 170\nup 0 120 170\n"
                          "# the field: focus, type (past its limit of 8), enter\n"
                          "down 0 100 95\nup 0 100 95\n"
                          "text Li \n"
                          "text 你好世界呀\n"
                          "keydown backspace\nkeyup backspace\n"
                          "keydown return\nkeyup return\n"
                          "text ignored\n";
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--headless", "--renderer",
                     "recording", "--screen", "400x300", "--fixed-step", "0.02", "--frames", "115", "--input", input});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> said = Said(r.out);
  ASSERT_FALSE(said.empty()) << r.out;
  EXPECT_EQ(said.front(), "scripts running") << r.out;
  const std::vector<std::string> expected{
      "button clicked",
      "toggle true",
      "toggle false",
      "slider 75",
      "slider 63",
      "slider 50",
      "field changed L",
      "field changed Li",
      "field changed Li ",
      "field changed Li 你",
      "field changed Li 你好",
      "field changed Li 你好世",
      "field changed Li 你好世界",
      "field changed Li 你好世界呀",  // eight characters: the limit
      "field changed Li 你好世界",   // backspace
      "field end Li 你好世界",
      "node end edit, placeholder shown false",
      "field submit Li 你好世界",
      "state toggle false slider 50 text [Li 你好世界] focused false",
  };
  std::vector<std::string> events(said.begin() + 1, said.end());
  EXPECT_EQ(events, expected) << r.out;
}

}  // namespace
