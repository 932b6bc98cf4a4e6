/*
 * Keeps the instruments and moving parts of a car's cockpit in step with the car, seat by seat. On
 * each call, update walks the car type's items, destroys those the seat's current view does not
 * show, finds a parent for the rest and hands them to updateItem. Kinds with their own behaviour,
 * such as the gear stick, are handled there; the others take a value from KindValues and go
 * through osdItemUpdate, which turns it into a needle angle, text, colour or lamp. The handles in
 * the seat's attachments carry over between calls, and an empty one means the instance has still
 * to be made.
 */
#include "vehicles/cockpit_items.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "game/game_ref.h"
#include "game/render_ref.h"
#include "game/render_text.h"
#include "platform/format.h"
#include "render/scene/gfx_engine.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_effects.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_model.h"
#include "vehicles/tyre_model.h"
#include "vehicles/vehicle_instances.h"

namespace cockpit_items {

namespace {
// Bits of an item's layer: the first two choose what it hangs from, the last two the views it
// appears in. Bits 8 and 9 of the same word hold the text alignment.
constexpr int32_t kLayerOsd = 0x1, kLayerSelf = 0x2, kLayerPlainView = 0x10, kLayerOptionView = 0x20;
constexpr uint32_t kCameraItemsOption = 0x8;
constexpr uint32_t kTextCharacters = 256;
// How far the gear stick turns per unit of shifter input: yaw, pitch, roll.
constexpr float kStickYaw = 0.1f, kStickPitch = 0.2f, kStickRoll = -0.15f;

// Each kind's value, read from the car once per frame however many items show it.
class KindValues {
public:
  // Keeps references to the type and the car, so it must not outlive them; update makes a fresh
  // one per call, which also discards the old values.
  KindValues(const car& type, const CarInstance& c) : type_(type), c_(c) {}
  float operator()(int32_t kind) {
    // Guards the array and the shift below; an unknown kind reads as 0.
    if (kind < 0 || kind >= kKinds) return 0;
    const uint64_t bit = uint64_t(1) << kind;
    if (!(read_ & bit)) values_[kind] = car_animation::itemKindValue(type_, c_, kind);
    read_ |= bit;
    return values_[kind];
  }

private:
  // Must stay at 64 or less, as read_ has one bit for each kind.
  static constexpr int32_t kKinds = 40;
  const car& type_;
  const CarInstance& c_;
  // Left uninitialised: an entry means something only once its bit in read_ is set.
  float values_[kKinds];
  uint64_t read_ = 0;
};

// Where a seat's item hangs.
struct Parent {
  // A null node means the item has no parent and update skips it; attach is 0 for items on the
  // seat's screen layer.
  const res::ResRef* node = nullptr;
  const res::ResRef* reference = nullptr;
  res::ResourceId attach = 0;
};

// The handle is released as well, so a later ensure call sees it empty and builds a new instance.
void destroy(res::ResRef& handle) {
  if (handle) GameRef::destroy(handle);
  handle.release();
}

Vec3 yprOf(const OsdItem& item) { return {item.ypr[0], item.ypr[1], item.ypr[2]}; }

// Bone "bone00" at a pose against the reference.
void place(const res::ResRef& handle, const res::ResRef* reference, const Vec3& position, const Vec3& ypr) {
  RenderRef::setRootMatrix(handle, reference, &position, &ypr);
}

// The instance of the item's render type under the parent, made when the handle is
// empty; false when there is none.
bool ensureInstance(const OsdItem& item, const res::ResRef& parent, res::ResRef& handle, const char* name,
                    res::ResourceId attach) {
  // An existing instance is kept as it is; parent, name and attach matter only when one is made.
  if (handle) return true;
  if (!item.renderType) return false;
  res::RenderInstanceNode* node = res::createRenderInstance(parent, item.renderType, name, 0, nullptr);
  if (!node) return false;
  handle.setNode(node);
  if (attach) node->part().setAttachedNode(attach);
  return true;
}

// An instance placed at the item's pose when it is made.
void ensurePlaced(const OsdItem& item, const Parent& parent, res::ResRef& handle, const char* name,
                  res::ResourceId attach) {
  // Returns early for an existing handle, so fixed parts are placed once and not moved on later
  // updates.
  if (handle || !ensureInstance(item, *parent.node, handle, name, attach)) return;
  place(handle, parent.reference, item.position, yprOf(item));
}

res::RenderInstancePart* instanceOf(const res::ResRef& handle) {
  return res::partOf<res::RenderInstancePart>(handle, res::LOCK_DEFAULT);
}

void setColour(const res::ResRef& handle, uint32_t colour) {
  if (res::RenderInstancePart* instance = instanceOf(handle)) instance->colour = colour;
}

// The text instance, made when the handle is empty, drawn at the screen's scale.
bool ensureText(const OsdItem& item, const res::ResRef& parent, res::ResRef& handle) {
  if (handle) return true;
  // Turns layer bits 8 and 9 into the alignment by counting down from 2: a layer of 0x110 has 1
  // there and gives 1, while 0x10 has 0 and gives 2.
  const int32_t alignment = 2 - ((item.layer >> 8) & 3);
  if (!RenderRef::createText(handle, parent, kTextCharacters, item.position, item.renderType, uint32_t(item.option),
                             alignment, 1.0f))
    return false;
  if (res::RenderInstancePart* text = instanceOf(handle)) {
    int width = 0, height = 0;
    GfxEngine::instance().getScreenSize(width, height);
    // Text is sized for an 800 by 600 screen, so 1600 by 1200 doubles it. This is set at creation,
    // and a later change of screen size does not reach text that already exists.
    text->scale[0] = float(width) / 800;
    text->scale[1] = float(height) / 600;
    text->textParam2 = 1.0f;
  }
  return true;
}

// The item's format, checked by formatConversion, as the text of the instance.
void printChecked(const res::ResRef& handle, const char* format, ...) {
  // The format must have passed formatConversion and the argument must match its letter, since
  // variadic arguments are not type checked. The result is printed through "%s" so that a percent
  // sign in it, as from "%d%%", is not read as a conversion again.
  char text[kRLFormatSize];
  va_list args;
  va_start(args, format);
  RLOutput(text, format, args, int(sizeof text));
  va_end(args);
  RenderRef::printf(handle, "%s", text);
}

// The conversion letter decides the argument's type: a double for f, an int for d and i. A
// rejected format, or one wanting a character or string, blanks the text.
void printValue(const res::ResRef& handle, const char* format, float value) {
  switch (formatConversion(format)) {
    case 0: return printChecked(handle, format);
    case 'f': return printChecked(handle, format, double(value));
    case 'd':
    case 'i': return printChecked(handle, format, car_effects::saturatingInt(value));
    default: RenderRef::printf(handle, "%s", "");
  }
}

// A zero letter counts as a rejected format and blanks the text, so no old gear letter stays on
// show.
void printLetter(const res::ResRef& handle, const char* format, char letter) {
  const char text[2] = {letter, 0};
  const int32_t conversion = letter ? formatConversion(format) : -1;
  if (conversion == 'c') return printChecked(handle, format, int(letter));
  if (conversion == 's') return printChecked(handle, format, text);
  RenderRef::printf(handle, "%s", "");
}

bool shownInSeat(const OsdItem& item, const CarInstance& c, const SeatState& seat) {
  const int32_t camera = seat.viewCameraIndex;
  // The camera index is checked before it reaches the cameras array; a seat without a valid camera
  // gets the plain view. An item with both view bits shows in either view, one with neither in
  // none.
  const bool optionView = seat.viewCamera && camera >= 0 && camera < kMaxCameras && c.params &&
                          (c.params->cameras[camera].option & kCameraItemsOption);
  return item.layer & (optionView ? kLayerOptionView : kLayerPlainView);
}

Parent parentOf(const OsdItem& item, const CarInstance& c, const SeatState& seat) {
  // Tested first, so an item with both parent bits hangs from the car and not from the screen
  // layer.
  if (item.layer & kLayerSelf) return {&c.object, &c.bodyInstance, c.ownerId};
  if (item.layer & kLayerOsd) return {&seat.osd, nullptr, 0};
  return {};
}

// Items of kinds 22 and 31 need a nitro tank, 23 an engine model.
bool hasValue(const CarInstance& c, int32_t kind) {
  // Kind 31 also lies in the range 27 to 37 below, but this earlier line decides it, so it still
  // needs the tank.
  if (kind == 22 || kind == 31) return c.params && c.params->tank_nitro > 0;
  if (kind == 23) return c.params && EngineModel::find(c.params->engineModel);
  return kind == 1 || (kind >= 9 && kind <= 12) || kind == 24 || (kind >= 27 && kind <= 37);
}

// Kinds 20 and 21: shown while the driver's hand is on the shifter.
void gearLever(const OsdItem& item, const Parent& parent, res::ResRef& handle, const CarInstance& c) {
  // Plate and lever are removed once the lever time runs out and made anew at the next shift. Kind
  // 20, the plate, is placed once; kind 21 moves on each update.
  if (!(c.leverTime > 0)) return destroy(handle);
  if (item.itemKind == 20) return ensurePlaced(item, parent, handle, "gearplate", 0);
  if (!ensureInstance(item, *parent.node, handle, "gearlever", 0)) return;
  Mat34 r;
  r.fromYpr(yprOf(item));
  // The stick's offset is turned by the item's own angles, so it slides in the item's plane:
  // stickX of 1 with range[0] of 0.02 moves it 0.02 along its local x.
  const Vec3 at = item.position + r.rotate(Vec3{c.stickX * item.range[0], c.stickY * item.range[1], 0});
  place(handle, parent.reference, at, yprOf(item));
}

void gearStick(const OsdItem& item, const Parent& parent, res::ResRef& handle, const CarInstance& c) {
  if (!ensureInstance(item, *parent.node, handle, "gearstick", c.ownerId)) return;
  // Sideways input drives yaw and roll, the other axis pitch: stickX 1 and stickY -1 add 0.1, -0.2
  // and -0.15 to the item's angles.
  const Vec3 ypr = yprOf(item) + Vec3{c.stickX * kStickYaw, c.stickY * kStickPitch, c.stickX * kStickRoll};
  Mat34 r;
  r.fromYpr(ypr);
  // Unlike in gearLever, the offset is turned by the tilted angles, so it follows the lean.
  // range[2] is a constant shift along local y, and stickY moves along local z.
  const Vec3 at = item.position + r.rotate(Vec3{c.stickX * item.range[0], item.range[2], c.stickY * item.range[1]});
  place(handle, parent.reference, at, ypr);
}

void gearText(const car& type, const OsdItem& item, const Parent& parent, res::ResRef& handle,
              const CarInstance& c) {
  if (!ensureText(item, *parent.node, handle)) return;
  // While a shift is under way the gear being engaged is shown, not the one being left.
  const int32_t gear = c.shiftEndTime >= 0 ? c.targetGear : c.gear;
  printLetter(handle, item.text, car_animation::gearLetter(type.gearLetters, gear));
  // Set on each update, so the item's own colour returns as soon as the warning status clears.
  setColour(handle, c.status & car_animation::kStatusGearWarning ? car_animation::kGearWarningColour
                                                                  : uint32_t(item.option));
}

void updateItem(const car& type, CarInstance& c, const OsdItem& item, const Parent& parent, res::ResRef& handle,
                KindValues& values) {
  const int32_t kind = item.itemKind;
  switch (kind) {
    case 19:
      // The mirror exists only while the engine has its small target, and goes when that does.
      if (!GfxEngine::instance().smallTarget) return destroy(handle);
      return ensurePlaced(item, parent, handle, "mirror", 0);
    case 20:
    case 21: return gearLever(item, parent, handle, c);
    case 25: return gearText(type, item, parent, handle, c);
    case 26: return ensurePlaced(item, parent, handle, "gauge", 0);
    case 38: return gearStick(item, parent, handle, c);
    default: break;
  }
  // Kinds without a value stop here, and an instance made earlier is left in place, not destroyed.
  if (!hasValue(c, kind)) return;
  const bool carAttached = kind == 24 || (kind >= 27 && kind <= 30);
  osdItemUpdate(item, *parent.node, handle, parent.reference, values(kind), carAttached ? parent.attach : 0);
}
}  // namespace

// Answers 0 for a format with no conversion, the letter for exactly one, and -1 for a format that
// must not be used. "%3.1f km" gives 'f', while "%ld", "%-5d" and "%d %d" give -1.
int32_t formatConversion(const char* text) {
  int32_t letter = 0;
  for (const char* at = text; *at; ++at) {
    if (*at != '%') continue;
    if (*++at == '%') continue;
    int digits = 0, precision = 0;
    while (std::isdigit(static_cast<unsigned char>(*at))) ++at, ++digits;
    if (*at == '.')
      for (++at; std::isdigit(static_cast<unsigned char>(*at)); ++at) ++precision;
    // Refuses a second conversion, a width or precision over two digits and any other letter. The
    // end of the string needs its own test: strchr would find the terminator in "difcs", and the
    // loop would then step past it.
    if (letter || digits > 2 || precision > 2 || !*at || !std::strchr("difcs", *at)) return -1;
    letter = *at;
  }
  return letter;
}

void osdItemUpdate(const OsdItem& item, const res::ResRef& parent, res::ResRef& handle,
                   const res::ResRef* reference, float value, res::ResourceId attach) {
  if (!item.renderType) return;
  // Needles and texts use this mapped value; kOsdColour and lamps work from the raw one.
  const float d = car_animation::itemValue(item, value);
  switch (item.valueKind) {
    case kOsdNeedle:
      if (!ensureInstance(item, parent, handle, "pin", attach)) return;
      // The mapped value is added to the third angle, and the needle is placed afresh on each
      // call.
      return place(handle, reference, item.position, yprOf(item) + Vec3{0, 0, d});
    case kOsdText:
    case kOsdTextColour:
      if (!ensureText(item, parent, handle)) return;
      printValue(handle, item.text, d);
      if (item.valueKind == kOsdTextColour) setColour(handle, conditionColour(d));
      return;
    case kOsdColour:
      // Placed only when first made; later calls change just the colour.
      if (!handle && ensureInstance(item, parent, handle, "pin", attach))
        place(handle, reference, item.position, yprOf(item));
      return setColour(handle, conditionColour(value));
    case kOsdLamp:
      // A value of 0.01 or less, or NaN, removes the lamp instead of dimming it, and a later
      // higher value makes a new one.
      if (!(value > 0.01f)) return destroy(handle);
      if (!ensureInstance(item, parent, handle, "led", attach)) return;
      return place(handle, reference, item.position, yprOf(item));
    default: return;
  }
}

void update(const car& type, CarInstance& c) {
  // The type's counts are capped to the fixed limits before they index the seat and item arrays.
  const int32_t seats = std::min(type.seatCount, kMaxSeats);
  const int32_t items = std::min(type.osdItemCount, kMaxOsdItems);
  KindValues values(type, c);
  for (int32_t s = 0; s < seats; ++s) {
    SeatState& seat = c.seats[s];
    // A seat with neither a screen layer nor a camera is passed over, and its handles stay
    // untouched.
    if (!seat.osd && !seat.viewCamera) continue;
    for (int32_t i = 0; i < items && i < kSeatAttachments; ++i) {
      const OsdItem& item = type.osdItems[i];
      // Item i of the type owns attachment i of each seat, so the item order must stay the same
      // while handles are alive.
      res::ResRef& handle = seat.attachments[i];
      if (!shownInSeat(item, c, seat)) {
        destroy(handle);
        continue;
      }
      const Parent parent = parentOf(item, c, seat);
      // Without a live parent node nothing can be hung, so the item waits for a later call.
      if (!parent.node || !parent.node->target()) continue;
      updateItem(type, c, item, parent, handle, values);
    }
  }
}

}  // namespace cockpit_items
