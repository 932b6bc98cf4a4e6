#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "host/win/win_types.h"

// The built-in US keyboard layout and the key state it reads. There is no
// input-method manager: characters reach windows as WM_CHAR messages, made from key
// messages by TranslateMessage or injected as text.
namespace host::win {

// Virtual keys the engine names.
constexpr uint8_t VK_BACK = 0x08;
constexpr uint8_t VK_TAB = 0x09;
constexpr uint8_t VK_RETURN = 0x0D;
constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint8_t VK_CONTROL = 0x11;
constexpr uint8_t VK_MENU = 0x12;
constexpr uint8_t VK_PAUSE = 0x13;
constexpr uint8_t VK_CAPITAL = 0x14;
constexpr uint8_t VK_ESCAPE = 0x1B;
constexpr uint8_t VK_SPACE = 0x20;
constexpr uint8_t VK_PRIOR = 0x21;
constexpr uint8_t VK_NEXT = 0x22;
constexpr uint8_t VK_END = 0x23;
constexpr uint8_t VK_HOME = 0x24;
constexpr uint8_t VK_LEFT = 0x25;
constexpr uint8_t VK_UP = 0x26;
constexpr uint8_t VK_RIGHT = 0x27;
constexpr uint8_t VK_DOWN = 0x28;
constexpr uint8_t VK_SNAPSHOT = 0x2C;
constexpr uint8_t VK_INSERT = 0x2D;
constexpr uint8_t VK_DELETE = 0x2E;
constexpr uint8_t VK_LWIN = 0x5B;
constexpr uint8_t VK_RWIN = 0x5C;
constexpr uint8_t VK_APPS = 0x5D;
constexpr uint8_t VK_NUMPAD0 = 0x60;
constexpr uint8_t VK_MULTIPLY = 0x6A;
constexpr uint8_t VK_ADD = 0x6B;
constexpr uint8_t VK_SUBTRACT = 0x6D;
constexpr uint8_t VK_DECIMAL = 0x6E;
constexpr uint8_t VK_DIVIDE = 0x6F;
constexpr uint8_t VK_F1 = 0x70;
constexpr uint8_t VK_F10 = 0x79;
constexpr uint8_t VK_NUMLOCK = 0x90;
constexpr uint8_t VK_SCROLL = 0x91;
constexpr uint8_t VK_LSHIFT = 0xA0;
constexpr uint8_t VK_RSHIFT = 0xA1;
constexpr uint8_t VK_LCONTROL = 0xA2;
constexpr uint8_t VK_RCONTROL = 0xA3;
constexpr uint8_t VK_LMENU = 0xA4;
constexpr uint8_t VK_RMENU = 0xA5;
constexpr uint8_t VK_OEM_1 = 0xBA;       // ;:
constexpr uint8_t VK_OEM_PLUS = 0xBB;    // =+
constexpr uint8_t VK_OEM_COMMA = 0xBC;   // ,<
constexpr uint8_t VK_OEM_MINUS = 0xBD;   // -_
constexpr uint8_t VK_OEM_PERIOD = 0xBE;  // .>
constexpr uint8_t VK_OEM_2 = 0xBF;       // /?
constexpr uint8_t VK_OEM_3 = 0xC0;       // `~
constexpr uint8_t VK_OEM_4 = 0xDB;       // [{
constexpr uint8_t VK_OEM_5 = 0xDC;       // \|
constexpr uint8_t VK_OEM_6 = 0xDD;       // ]}
constexpr uint8_t VK_OEM_7 = 0xDE;       // '"

// MapVirtualKeyExA kinds.
constexpr UINT MAPVK_VK_TO_VSC = 0;
constexpr UINT MAPVK_VSC_TO_VK = 1;
constexpr UINT MAPVK_VK_TO_CHAR = 2;

// One byte per virtual key: 0x80 while down, bit 0 flipped by every press (the
// toggle of Caps, Num and Scroll Lock). Two copies as the system keeps them: the
// asynchronous one moves when a key is injected, the other when its message is
// translated, so the shift state a character is made with is the one of its key.
class KeyboardState {
public:
  void press(uint8_t vk, bool down, bool async);
  uint8_t get(uint8_t vk, bool async) const { return (async ? async_ : sync_)[vk].load(); }
  bool isDown(uint8_t vk, bool async) const { return get(vk, async) & 0x80; }
  void copySync(uint8_t* out) const;
  void clear();

private:
  // Readable from the input thread; written by the window thread only.
  std::array<std::atomic<uint8_t>, 256> async_{};
  std::array<std::atomic<uint8_t>, 256> sync_{};
};

// The layout's fixed facts of one key.
struct KeyFacts {
  uint8_t scanCode = 0;
  bool extended = false;
};
KeyFacts keyFacts(uint8_t vk);

// Messages carry the generic Shift, Ctrl and Alt; the state keeps both sides, and
// the generic key is down while either side is (a generic key pressed is the left).
uint8_t genericKey(uint8_t vk);
uint8_t sidedKey(uint8_t generic, bool right);

// The character a key gives with the state bytes given, 0 for none: Shift and Caps
// Lock choose the case, Ctrl makes the control characters of letters and brackets.
char16_t keyCharacter(uint8_t vk, const uint8_t* state);

// The system calls of the input layer and the GUI over the same layout and state.
constexpr HKL kUsLayout = 0x04090409;
// Message-time state: negative while down, bit 0 the toggle.
int16_t GetKeyState(int vk);
// State now: bit 15 while down.
int16_t GetAsyncKeyState(int vk);
// The 256 message-time state bytes.
BOOL GetKeyboardState(uint8_t* state);
HKL GetKeyboardLayout(uint32_t thread);
// Virtual key to scan code, scan code to virtual key, or virtual key to its
// unshifted character (upper case for letters); 0 when there is none.
UINT MapVirtualKeyExA(UINT code, UINT kind, HKL layout);
// The key's characters with the given state (a scan code with bit 15 set is a
// release and gives none); answers how many were written.
int ToUnicodeEx(UINT vk, UINT scanCode, const uint8_t* state, char16_t* out, int size, UINT flags,
                HKL layout);
int ToAsciiEx(UINT vk, UINT scanCode, const uint8_t* state, uint16_t* out, UINT flags, HKL layout);

}  // namespace host::win
