/*
 * Answers the Windows keyboard calls from one constant US layout table and the current desktop's
 * key state. A key message enters through TranslateMessage, which records the press in the
 * synchronous state first, then copies that state and asks keyCharacter for the character to post.
 * GetKeyState and GetKeyboardState read that same copy, so they change when a message is
 * translated, while GetAsyncKeyState reads the other one. The mapping and ToUnicodeEx calls keep
 * no state: they use the table and whatever state bytes the caller passes.
 */
#include "host/win/keyboard.h"

#include "host/win/desktop.h"
#include "host/win/window.h"

namespace host::win {
namespace {

struct LayoutKey {
  uint8_t vk;
  uint8_t scanCode;
  // Tells apart keys that share a scan code: 0x1D is the left Ctrl without it and the right Ctrl
  // with it.
  bool extended;
  // 0 marks a key that makes no character, which keyCharacter tests before it looks at any
  // modifier.
  char normal;
  char shifted;
};

// The US layout. Scan codes are those of the first keyboard set; the navigation keys
// share theirs with the keypad digits (Num Lock off), so they come first and a
// keypad scan code maps to its navigation key.
constexpr LayoutKey kLayout[] = {
    {VK_ESCAPE, 0x01, false, 0x1B, 0x1B},
    {'1', 0x02, false, '1', '!'}, {'2', 0x03, false, '2', '@'}, {'3', 0x04, false, '3', '#'},
    {'4', 0x05, false, '4', '$'}, {'5', 0x06, false, '5', '%'}, {'6', 0x07, false, '6', '^'},
    {'7', 0x08, false, '7', '&'}, {'8', 0x09, false, '8', '*'}, {'9', 0x0A, false, '9', '('},
    {'0', 0x0B, false, '0', ')'},
    {VK_OEM_MINUS, 0x0C, false, '-', '_'}, {VK_OEM_PLUS, 0x0D, false, '=', '+'},
    {VK_BACK, 0x0E, false, '\b', '\b'}, {VK_TAB, 0x0F, false, '\t', '\t'},
    {'Q', 0x10, false, 'q', 'Q'}, {'W', 0x11, false, 'w', 'W'}, {'E', 0x12, false, 'e', 'E'},
    {'R', 0x13, false, 'r', 'R'}, {'T', 0x14, false, 't', 'T'}, {'Y', 0x15, false, 'y', 'Y'},
    {'U', 0x16, false, 'u', 'U'}, {'I', 0x17, false, 'i', 'I'}, {'O', 0x18, false, 'o', 'O'},
    {'P', 0x19, false, 'p', 'P'},
    {VK_OEM_4, 0x1A, false, '[', '{'}, {VK_OEM_6, 0x1B, false, ']', '}'},
    {VK_RETURN, 0x1C, false, '\r', '\r'}, {VK_CONTROL, 0x1D, false, 0, 0},
    {'A', 0x1E, false, 'a', 'A'}, {'S', 0x1F, false, 's', 'S'}, {'D', 0x20, false, 'd', 'D'},
    {'F', 0x21, false, 'f', 'F'}, {'G', 0x22, false, 'g', 'G'}, {'H', 0x23, false, 'h', 'H'},
    {'J', 0x24, false, 'j', 'J'}, {'K', 0x25, false, 'k', 'K'}, {'L', 0x26, false, 'l', 'L'},
    {VK_OEM_1, 0x27, false, ';', ':'}, {VK_OEM_7, 0x28, false, '\'', '"'},
    {VK_OEM_3, 0x29, false, '`', '~'}, {VK_SHIFT, 0x2A, false, 0, 0},
    {VK_OEM_5, 0x2B, false, '\\', '|'},
    {'Z', 0x2C, false, 'z', 'Z'}, {'X', 0x2D, false, 'x', 'X'}, {'C', 0x2E, false, 'c', 'C'},
    {'V', 0x2F, false, 'v', 'V'}, {'B', 0x30, false, 'b', 'B'}, {'N', 0x31, false, 'n', 'N'},
    {'M', 0x32, false, 'm', 'M'},
    {VK_OEM_COMMA, 0x33, false, ',', '<'}, {VK_OEM_PERIOD, 0x34, false, '.', '>'},
    {VK_OEM_2, 0x35, false, '/', '?'}, {VK_RSHIFT, 0x36, false, 0, 0},
    {VK_MULTIPLY, 0x37, false, '*', '*'}, {VK_MENU, 0x38, false, 0, 0},
    {VK_SPACE, 0x39, false, ' ', ' '}, {VK_CAPITAL, 0x3A, false, 0, 0},
    {VK_F1, 0x3B, false, 0, 0}, {VK_F1 + 1, 0x3C, false, 0, 0}, {VK_F1 + 2, 0x3D, false, 0, 0},
    {VK_F1 + 3, 0x3E, false, 0, 0}, {VK_F1 + 4, 0x3F, false, 0, 0}, {VK_F1 + 5, 0x40, false, 0, 0},
    {VK_F1 + 6, 0x41, false, 0, 0}, {VK_F1 + 7, 0x42, false, 0, 0}, {VK_F1 + 8, 0x43, false, 0, 0},
    {VK_F10, 0x44, false, 0, 0}, {VK_NUMLOCK, 0x45, false, 0, 0}, {VK_SCROLL, 0x46, false, 0, 0},
    {VK_HOME, 0x47, true, 0, 0}, {VK_UP, 0x48, true, 0, 0}, {VK_PRIOR, 0x49, true, 0, 0},
    {VK_SUBTRACT, 0x4A, false, '-', '-'},
    {VK_LEFT, 0x4B, true, 0, 0}, {VK_NUMPAD0 + 5, 0x4C, false, '5', '5'},
    {VK_RIGHT, 0x4D, true, 0, 0}, {VK_ADD, 0x4E, false, '+', '+'},
    {VK_END, 0x4F, true, 0, 0}, {VK_DOWN, 0x50, true, 0, 0}, {VK_NEXT, 0x51, true, 0, 0},
    {VK_INSERT, 0x52, true, 0, 0}, {VK_DELETE, 0x53, true, 0, 0},
    {VK_NUMPAD0 + 7, 0x47, false, '7', '7'}, {VK_NUMPAD0 + 8, 0x48, false, '8', '8'},
    {VK_NUMPAD0 + 9, 0x49, false, '9', '9'}, {VK_NUMPAD0 + 4, 0x4B, false, '4', '4'},
    {VK_NUMPAD0 + 6, 0x4D, false, '6', '6'}, {VK_NUMPAD0 + 1, 0x4F, false, '1', '1'},
    {VK_NUMPAD0 + 2, 0x50, false, '2', '2'}, {VK_NUMPAD0 + 3, 0x51, false, '3', '3'},
    {VK_NUMPAD0, 0x52, false, '0', '0'}, {VK_DECIMAL, 0x53, false, '.', '.'},
    {VK_F1 + 10, 0x57, false, 0, 0}, {VK_F1 + 11, 0x58, false, 0, 0},
    {VK_LSHIFT, 0x2A, false, 0, 0}, {VK_LCONTROL, 0x1D, false, 0, 0},
    {VK_RCONTROL, 0x1D, true, 0, 0}, {VK_LMENU, 0x38, false, 0, 0}, {VK_RMENU, 0x38, true, 0, 0},
    {VK_DIVIDE, 0x35, true, '/', '/'}, {VK_SNAPSHOT, 0x37, true, 0, 0},
    {VK_PAUSE, 0x45, true, 0, 0},
    {VK_LWIN, 0x5B, true, 0, 0}, {VK_RWIN, 0x5C, true, 0, 0}, {VK_APPS, 0x5D, true, 0, 0},
};

const LayoutKey* byKey(unsigned vk) {
  for (const LayoutKey& k : kLayout) {
    if (k.vk == vk) return &k;
  }
  return nullptr;
}

// The first match wins and the extended flag is not looked at, so table order decides shared
// codes: 0x35 gives VK_OEM_2 rather than VK_DIVIDE, and 0x2A gives VK_SHIFT rather than VK_LSHIFT.
const LayoutKey* byScanCode(unsigned scanCode) {
  for (const LayoutKey& k : kLayout) {
    if (k.scanCode == scanCode) return &k;
  }
  return nullptr;
}

// The control character of Ctrl with the key, 0 for none.
char16_t controlCharacter(uint8_t vk) {
  // Letters count from 1, so Ctrl+C is 0x43 - 0x41 + 1 = 3.
  if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  switch (vk) {
    case VK_OEM_4: return 0x1B;
    case VK_OEM_5: return 0x1C;
    case VK_OEM_6: return 0x1D;
    case VK_BACK: return 0x7F;
    case VK_RETURN: return '\n';
    case VK_SPACE: return ' ';
    default: return 0;
  }
}

bool isKeyMessage(UINT id) {
  return id == WM_KEYDOWN || id == WM_KEYUP || id == WM_SYSKEYDOWN || id == WM_SYSKEYUP;
}

}  // namespace

// Sets one key in the chosen copy and, for Shift, Ctrl and Alt, keeps the generic byte in step
// with the two sided ones. Each byte is loaded and stored in separate steps, so this relies on a
// single writing thread; the atomics only serve readers.
void KeyboardState::press(uint8_t vk, bool down, bool async) {
  auto& state = async ? async_ : sync_;
  auto set = [&](uint8_t key, bool isDown) {
    uint8_t old = state[key].load();
    // The toggle flips only on the change from up to down, so auto-repeat leaves it alone. From
    // 0x00, a press gives 0x81, a repeat keeps 0x81, the release leaves 0x01 and the next press
    // gives 0x80.
    uint8_t toggle = (old & 1) ^ (isDown && !(old & 0x80) ? 1 : 0);
    state[key].store(static_cast<uint8_t>((isDown ? 0x80 : 0) | toggle));
  };
  uint8_t generic = genericKey(vk);
  uint8_t left = sidedKey(generic, false);
  // sidedKey returns anything but a modifier unchanged, so equality here means the key has no
  // sides and one byte is enough.
  if (left == generic) {
    set(vk, down);
    return;
  }
  // The generic key is down while either side is.
  set(vk == generic ? left : vk, down);
  // Read after the side's own byte is stored. With both Shifts held, releasing one leaves the
  // other's 0x80, so the generic key stays down and its toggle does not move.
  uint8_t right = sidedKey(generic, true);
  set(generic, (state[left].load() | state[right].load()) & 0x80);
}

// The buffer must hold 256 bytes. Each byte is loaded on its own, so the copy is consistent only
// when no press runs at the same time.
void KeyboardState::copySync(uint8_t* out) const {
  for (int i = 0; i < 256; ++i) out[i] = sync_[i].load();
}

// Drops the toggle bits along with the down bits, so Caps Lock is off afterwards too.
void KeyboardState::clear() {
  for (int i = 0; i < 256; ++i) {
    async_[i].store(0);
    sync_[i].store(0);
  }
}

// A key outside the table gets scan code 0 without the extended flag; no table entry has code 0.
KeyFacts keyFacts(uint8_t vk) {
  const LayoutKey* k = byKey(vk);
  return k ? KeyFacts{k->scanCode, k->extended} : KeyFacts{};
}

uint8_t genericKey(uint8_t vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// A key that is already sided comes back as it is, whatever the flag says; press therefore goes
// through genericKey before asking for the sides.
uint8_t sidedKey(uint8_t vk, bool right) {
  switch (vk) {
    case VK_SHIFT: return right ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return right ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return right ? VK_RMENU : VK_LMENU;
    default: return vk;
  }
}

// Reads only the generic modifier bytes and the Caps Lock toggle. State bytes with just VK_LSHIFT
// set therefore give the unshifted character.
char16_t keyCharacter(uint8_t vk, const uint8_t* state) {
  const LayoutKey* k = byKey(vk);
  if (!k || !k->normal) return 0;
  bool ctrl = state[VK_CONTROL] & 0x80;
  bool alt = state[VK_MENU] & 0x80;
  // Ctrl is settled before Shift and Caps Lock, which do not affect control characters. Ctrl with
  // Alt gives nothing, and neither does Ctrl with a digit.
  if (ctrl) return alt ? 0 : controlCharacter(vk);
  bool shift = state[VK_SHIFT] & 0x80;
  // Caps Lock inverts Shift for letters alone: with both, A gives 'a', while the 1 key still gives
  // '!'.
  if (vk >= 'A' && vk <= 'Z' && (state[VK_CAPITAL] & 1)) shift = !shift;
  return static_cast<unsigned char>(shift ? k->shifted : k->normal);
}

// Records the key, then posts its character if it has one. The answer is 1 only when a character
// was posted, so releases and keys such as the arrows answer 0 although their state was recorded.
BOOL TranslateMessage(const MSG* message) {
  if (!message || !isKeyMessage(message->id)) return 0;
  Desktop& desktop = Desktop::current();
  bool down = message->id == WM_KEYDOWN || message->id == WM_SYSKEYDOWN;
  uint8_t vk = static_cast<uint8_t>(message->wParam);
  // The side of a modifier: the right Shift by its scan code, the others by the
  // extended bit.
  uint32_t lParam = static_cast<uint32_t>(message->lParam);
  // Bits 16 to 23 of lParam hold the scan code and bit 24 the extended flag. Both Shifts are
  // unextended, so 0x36 against 0x2A is what separates them. For other keys, such as the extended
  // arrows, sidedKey ignores the result.
  bool right = vk == VK_SHIFT ? ((lParam >> 16) & 0xFF) == keyFacts(VK_RSHIFT).scanCode
                              : (lParam >> 24) & 1;
  desktop.keys.press(sidedKey(vk, right), down, false);
  // Comes after the press so that the key state stays right in either case. A backend that
  // delivers text itself would otherwise have its characters doubled by the ones made here.
  if (!down || (desktop.backend() && desktop.backend()->providesText())) return 0;
  uint8_t state[256];
  desktop.keys.copySync(state);
  char16_t c = keyCharacter(vk, state);
  if (!c) return 0;
  UINT id = message->id == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  host::os::postNextMessage({message->window, id, c, message->lParam});
  return 1;
}

int16_t GetKeyState(int vk) {
  uint8_t s = Desktop::current().keys.get(static_cast<uint8_t>(vk), false);
  // 0xFF80 sets the sign bit of the 16-bit result: a held key with its toggle on gives 0xFF81,
  // which is -127, and a released one gives 1.
  return static_cast<int16_t>((s & 0x80 ? 0xFF80 : 0) | (s & 1));
}

int16_t GetAsyncKeyState(int vk) {
  return Desktop::current().keys.isDown(static_cast<uint8_t>(vk), true) ? static_cast<int16_t>(0x8000) : 0;
}

BOOL GetKeyboardState(uint8_t* state) {
  Desktop::current().keys.copySync(state);
  return 1;
}

HKL GetKeyboardLayout(uint32_t) { return kUsLayout; }

// The scan code direction answers generic modifiers: 0x36 finds VK_RSHIFT and returns VK_SHIFT.
// Keys without a character give 0 for MAPVK_VK_TO_CHAR, as an unknown kind does.
UINT MapVirtualKeyExA(UINT code, UINT kind, HKL) {
  if (kind == MAPVK_VSC_TO_VK) {
    const LayoutKey* k = byScanCode(code);
    return k ? genericKey(k->vk) : 0;
  }
  const LayoutKey* k = byKey(code);
  if (!k) return 0;
  if (kind == MAPVK_VK_TO_VSC) return k->scanCode;
  if (kind == MAPVK_VK_TO_CHAR) return static_cast<unsigned char>(code >= 'A' && code <= 'Z' ? code : k->normal);
  return 0;
}

int ToUnicodeEx(UINT vk, UINT scanCode, const uint8_t* state, char16_t* out, int size, UINT, HKL) {
  // Values above 0xFF are refused before the cast below, which would fold 0x141 onto 'A'.
  if ((scanCode & 0x8000) || size < 1 || vk > 0xFF) return 0;
  char16_t c = keyCharacter(static_cast<uint8_t>(vk), state);
  if (!c) return 0;
  out[0] = c;
  return 1;
}

// The layout's characters all lie within ASCII, so the UTF-16 unit is already the byte wanted. The
// output is left untouched when there is no character.
int ToAsciiEx(UINT vk, UINT scanCode, const uint8_t* state, uint16_t* out, UINT flags, HKL layout) {
  char16_t c = 0;
  if (!ToUnicodeEx(vk, scanCode, state, &c, 1, flags, layout)) return 0;
  *out = c;
  return 1;
}

}  // namespace host::win
