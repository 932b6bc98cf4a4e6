// Keys, characters, the mouse and the cursor as the window procedure sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/win/cursor.h"
#include "host/win/inject.h"
#include "host/win/keyboard.h"
#include "host/win/win_test_support.h"

namespace host::win {
namespace {

using test::DesktopTest;
using ::testing::ElementsAre;

class InputTest : public DesktopTest {
protected:
  // The popup has no frame, so its client area starts at screen point (100, 50); the mouse tests
  // count on that. The log is cleared last to drop what creating and focusing the window left in
  // it.
  void SetUp() override {
    DesktopTest::SetUp();
    window = create(0, WS_POPUP | WS_VISIBLE, 100, 50, 640, 480);
    SetFocus(window);
    log().clear();
  }

  // The characters the pump delivered.
  std::u16string characters() {
    std::u16string result;
    for (const test::Seen& s : log()) {
      // Characters typed with Alt arrive as WM_SYSCHAR, so both kinds are gathered, in order of
      // arrival.
      if (s.id == WM_CHAR || s.id == WM_SYSCHAR) result += static_cast<char16_t>(s.wParam);
    }
    return result;
  }

  HWND window = 0;
};

TEST_F(InputTest, ShiftedLetterGivesKeyThenCapitalCharacter) {
  inject::typeKey('A', true);
  pump();
  // All four key messages are queued before the pump runs, yet the character comes ahead of the
  // waiting releases.
  EXPECT_THAT(ids(), ElementsAre(WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP));
  EXPECT_EQ(log()[1].wParam, 0x41u);
  EXPECT_EQ(log()[2].wParam, u'A');
  EXPECT_EQ(log()[2].lParam, log()[1].lParam) << "the character keeps its key's lParam";
  // Repeat count 1, scan code 0x1E; the release has the previous and transition bits.
  EXPECT_EQ(static_cast<uint32_t>(log()[1].lParam), 0x001E0001u);
  EXPECT_EQ(static_cast<uint32_t>(log()[3].lParam), 0xC01E0001u);

  log().clear();
  inject::typeKey('A', false);
  pump();
  EXPECT_EQ(characters(), u"a");
}

// Runs one key at a time through the US layout. Enter and Backspace give control characters, and
// the keypad 7 stays a digit even with Shift held.
TEST_F(InputTest, LayoutCharactersTable) {
  struct Case {
    uint8_t vk;
    bool shift;
    char16_t expected;
  };
  const Case cases[] = {
      {'1', false, u'1'},       {'1', true, u'!'},         {VK_OEM_2, true, u'?'},
      {VK_OEM_7, true, u'"'},   {VK_SPACE, true, u' '},    {VK_RETURN, false, u'\r'},
      {VK_BACK, false, u'\b'},  {VK_NUMPAD0 + 7, true, u'7'}, {VK_DIVIDE, false, u'/'},
      {VK_OEM_3, true, u'~'},
  };
  for (const Case& c : cases) {
    // Without this the characters of earlier rows would be counted again.
    log().clear();
    inject::typeKey(c.vk, c.shift);
    pump();
    EXPECT_EQ(characters(), std::u16string(1, c.expected)) << "vk " << int(c.vk) << " shift " << c.shift;
  }
  log().clear();
  // Comes after the table because typing VK_CAPITAL leaves caps lock on, which would change the
  // case of later letters.
  for (uint8_t vk : {VK_LEFT, VK_F1, VK_SHIFT, VK_CAPITAL, VK_DELETE}) inject::typeKey(vk, false);
  pump();
  EXPECT_EQ(characters(), u"") << "keys without characters";
}

TEST_F(InputTest, CapsLockTogglesTheCaseOfLettersOnly) {
  inject::typeKey(VK_CAPITAL, false);
  inject::typeKey('Q', false);
  inject::typeKey('Q', true);
  inject::typeKey('5', false);
  inject::typeKey(VK_CAPITAL, false);
  inject::typeKey('Q', false);
  pump();
  // Caps lock gives Q, Shift undoes it to q, the digit is untouched, and after the second caps
  // lock press the letter is small again.
  EXPECT_EQ(characters(), u"Qq5q");
  // The low bit is the toggle state, back to 0 after two presses.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

TEST_F(InputTest, CtrlAndAltKeys) {
  inject::key(VK_CONTROL, true);
  inject::typeKey('C', false);
  inject::key(VK_CONTROL, false);
  pump();
  // Ctrl with a letter gives its place in the alphabet: C is the third, so 3.
  EXPECT_EQ(characters(), u"\x03");

  log().clear();
  inject::key(VK_MENU, true);
  inject::typeKey('F', false);
  inject::key(VK_MENU, false);
  pump();
  // The last message is Alt's own release, a system key although Alt is no longer down by then.
  EXPECT_THAT(ids(), ElementsAre(WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP, WM_SYSKEYUP));
  EXPECT_EQ(log()[2].wParam, u'f');
  // Entry 0 is Alt itself; entry 1 is the F pressed while it is held.
  EXPECT_TRUE(log()[1].lParam & (1 << 29)) << "Alt is down";
}

TEST_F(InputTest, SidedModifiersTravelAsTheGenericKey) {
  inject::key(VK_RCONTROL, true);
  pump();
  ASSERT_EQ(log().size(), 1u);
  // The message names only the generic key; the extended bit checked next is what marks the
  // right-hand one.
  EXPECT_EQ(log()[0].wParam, VK_CONTROL);
  EXPECT_TRUE(log()[0].lParam & (1 << 24)) << "extended";
  // The results are signed 16-bit values with the down state in the top bit, so a negative value
  // means held.
  EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);

  // The left key goes down before the right one comes up, so the generic key has one side held
  // throughout.
  inject::key(VK_LCONTROL, true);
  inject::key(VK_RCONTROL, false);
  pump();
  EXPECT_GE(GetKeyState(VK_RCONTROL), 0);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0) << "the left one is still held";
}

// Two states are kept: the asynchronous one changes inside inject::key, while the one GetKeyState
// reads changes when the message is pumped.
TEST_F(InputTest, KeyStateFollowsMessagesAsyncStateFollowsInjection) {
  inject::key(VK_SHIFT, true);
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0) << "its message is still queued";
  pump();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  // A second press without a release between them acts as auto-repeat; its message is log entry 1,
  // after the first press.
  inject::key(VK_SHIFT, true);
  inject::key(VK_SHIFT, false);
  pump();
  EXPECT_TRUE(log()[1].lParam & (1 << 30)) << "a repeat: it was down";
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  // Compared with 0 as a whole, so no bit may be left over, not just the down bit.
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
}

TEST_F(InputTest, TextArrivesAsCharacters) {
  inject::text(u"é\xD83D\xDE00");
  pump();
  // The accented letter is one UTF-16 unit and the emoji a surrogate pair, so two characters make
  // three messages.
  EXPECT_THAT(ids(), ElementsAre(WM_CHAR, WM_CHAR, WM_CHAR));
  EXPECT_EQ(characters(), u"é\xD83D\xDE00");
}

TEST_F(InputTest, LayoutQueries) {
  EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, kUsLayout), 'A');
  EXPECT_EQ(MapVirtualKeyExA('A', MAPVK_VK_TO_VSC, kUsLayout), 0x1Eu);
  // The keypad mapping does not turn back into itself: keypad 7 gives 0x47, but 0x47 gives
  // VK_HOME, the other meaning of the same physical key.
  EXPECT_EQ(MapVirtualKeyExA(VK_NUMPAD0 + 7, MAPVK_VK_TO_VSC, kUsLayout), 0x47u);
  EXPECT_EQ(MapVirtualKeyExA(0x47, MAPVK_VSC_TO_VK, kUsLayout), VK_HOME) << "keypad scan code";
  // 0x36 is the right Shift key, yet the answer is the generic VK_SHIFT.
  EXPECT_EQ(MapVirtualKeyExA(0x36, MAPVK_VSC_TO_VK, kUsLayout), VK_SHIFT);
  EXPECT_EQ(MapVirtualKeyExA(VK_OEM_1, MAPVK_VK_TO_CHAR, kUsLayout), unsigned(';'));
  // A scan code without a key gives 0.
  EXPECT_EQ(MapVirtualKeyExA(0x7F, MAPVK_VSC_TO_VK, kUsLayout), 0u);
  EXPECT_EQ(GetKeyboardLayout(0), kUsLayout);

  uint8_t state[256] = {};
  char16_t out[2] = {};
  // The top bit marks a key as held. The conversions below take their modifiers from this array,
  // so no key has to be injected first.
  state[VK_SHIFT] = 0x80;
  EXPECT_EQ(ToUnicodeEx('W', 0x11, state, out, 2, 0, kUsLayout), 1);
  EXPECT_EQ(out[0], u'W');
  // Bit 15 of the scan code marks a release, which makes no character.
  EXPECT_EQ(ToUnicodeEx('W', 0x11 | 0x8000, state, out, 2, 0, kUsLayout), 0) << "a release";
  uint16_t ascii = 0;
  EXPECT_EQ(ToAsciiEx(VK_OEM_MINUS, 0x0C, state, &ascii, 0, kUsLayout), 1);
  EXPECT_EQ(ascii, '_');
  EXPECT_EQ(ToAsciiEx(VK_F1, 0x3B, state, &ascii, 0, kUsLayout), 0);
}

TEST_F(InputTest, MouseCoordinatesAreSignedWords) {
  inject::mouseMove(window, -1, 5);
  pump();
  // WM_SETCURSOR is sent inside mouseMove, so it is logged before the pump delivers the posted
  // move.
  ASSERT_THAT(ids(), ElementsAre(WM_SETCURSOR, WM_MOUSEMOVE));
  LPARAM l = seen(WM_MOUSEMOVE)[0].lParam;
  // -1 is stored as the word 0xFFFF; reading it without sign extension would give 65535.
  EXPECT_EQ(l & 0xFFFF, 0xFFFF);
  EXPECT_EQ(GET_X_LPARAM(l), -1);
  EXPECT_EQ(GET_Y_LPARAM(l), 5);
  // The high word names the mouse message that caused the query, the low word the hit area.
  EXPECT_EQ(HIWORD(seen(WM_SETCURSOR)[0].lParam), WM_MOUSEMOVE);
  EXPECT_EQ(LOWORD(seen(WM_SETCURSOR)[0].lParam), unsigned(HTCLIENT));
  POINT p;
  GetCursorPos(&p);
  // Client (-1, 5) plus the client corner (100, 50) gives (99, 55).
  EXPECT_EQ(p, (POINT{99, 55})) << "the cursor is on the screen";
}

// The pump runs only at the end, so the flags prove that each message keeps the state from when it
// was injected: the first press knows nothing of the Shift that follows it.
TEST_F(InputTest, MouseButtonsAndModifierFlags) {
  inject::mouseButton(window, inject::MouseButton::Left, true, 10, 20);
  inject::key(VK_SHIFT, true);
  inject::mouseButton(window, inject::MouseButton::Right, true, 11, 21);
  inject::mouseMove(window, 12, 22);
  inject::mouseButton(window, inject::MouseButton::Left, false, 12, 22);
  pump();
  auto downs = seen(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].wParam, MK_LBUTTON);
  EXPECT_EQ(downs[0].lParam, MAKELPARAM(10, 20));
  EXPECT_EQ(seen(WM_RBUTTONDOWN)[0].wParam, MK_LBUTTON | MK_RBUTTON | MK_SHIFT);
  EXPECT_EQ(seen(WM_MOUSEMOVE)[0].wParam, MK_LBUTTON | MK_RBUTTON | MK_SHIFT);
  // The left button is already up in its own release message, while the right one and Shift are
  // still held.
  EXPECT_EQ(seen(WM_LBUTTONUP)[0].wParam, MK_RBUTTON | MK_SHIFT);
}

TEST_F(InputTest, ProgramCursorsAndShowCount) {
  std::vector<HCURSOR> handles;
  for (uintptr_t id : kProgramCursorIds) handles.push_back(LoadCursorA(1, id));
  handles.push_back(LoadCursorA(0, IDC_ARROW));
  // std::unique compares neighbours only, so the handles must be sorted for it to find duplicates;
  // sorting also puts the smallest first, so one check shows that none is 0.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
  EXPECT_NE(handles.front(), 0u);
  EXPECT_EQ(LoadCursorA(1, 122), 0u);

  // Answers 0 because no shape was set before. The next call then answers handles[3], which shows
  // that the shape was stored.
  EXPECT_EQ(SetCursor(handles[3]), 0u);
  EXPECT_EQ(SetCursor(0), handles[3]);
  EXPECT_EQ(ShowCursor(0), -1);
  EXPECT_EQ(ShowCursor(0), -2);
  EXPECT_EQ(ShowCursor(1), -1);
}

TEST_F(InputTest, ClippedCursorHoldsStill) {
  inject::mouseMove(window, 30, 40);
  POINT at;
  GetCursorPos(&at);
  // One pixel at the cursor: client (30, 40) is screen (130, 90), so the rectangle runs from there
  // to (131, 91).
  RECT lock{at.x, at.y, at.x + 1, at.y + 1};
  ClipCursor(&lock);
  RECT clip;
  GetClipCursor(&clip);
  EXPECT_EQ(clip, lock);
  // Aims at screen point (400, 30), outside the rectangle on both axes, and is held at (130, 90).
  inject::mouseMove(window, 300, -20);
  ClipCursor(nullptr);
  GetClipCursor(&clip);
  // With no confinement the answer is the whole screen, here the default size.
  EXPECT_EQ(clip, (RECT{0, 0, 1920, 1080}));
  inject::mouseMove(window, 31, 41);
  pump();
  auto moves = seen(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 3u);
  // The message was built while the rectangle was in force, so freeing the cursor before the pump
  // does not change it.
  EXPECT_EQ(moves[1].lParam, MAKELPARAM(30, 40)) << "held by the one-pixel rectangle";
  EXPECT_EQ(moves[2].lParam, MAKELPARAM(31, 41));
}

TEST_F(InputTest, KeysWithoutAFocusReachNoWindow) {
  // The focus is looked up when input is injected, so nothing is queued, not even for a window
  // that takes the focus later.
  SetFocus(0);
  inject::typeKey('A', false);
  inject::text(u"x");
  pump();
  EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace host::win
