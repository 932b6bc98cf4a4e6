#pragma once
#include <cstdint>

class car;
struct CarInstance;
struct CarParams;
struct SeatState;

// The number of car commands; the dictionary's ids run below it.
constexpr int32_t kCarCommandCount = 64;

// The seat whose occupant has resource id `id` (0: a seat without occupant), searched
// from `start` by `step` with wrap-around; -1 when none.
int32_t findSeat(const car& type, const CarInstance& instance, uint32_t id, int32_t start = 0, int32_t step = 1);

// The stop anchor: a spring from the top body at (0, 0.1, 0) to where that point is
// now, in place of the one before; nothing without a top body.
void renewStopAnchor(CarInstance& instance);

// One command text (event kind 16) run on a car.
class CarCommands {
public:
  CarCommands(car& type, CarInstance& instance) : type_(type), c_(instance) {}
  // 1 when the first word names a car command, else 0.
  int32_t run(const char* text);

  // The seat operations: entry, exit and move, each followed by the seat recount and
  // the seat owner; a view that the seat holds is dropped with the seat's attachments.
  void seatEnter(int32_t seat);
  void seatExit(int32_t seat);
  void seatMove(int32_t from, int32_t to);
  void dropView(int32_t seat);
  // The body tree asleep after the wheels' accumulators are cleared and their nodes
  // placed again.
  void settleWheels();

  using Handler = void (CarCommands::*)(const char* text);

private:
  // A seat value: an index below the seat count, or above 0x10000 an occupant's id;
  // -1 when neither.
  int32_t seatOf(int32_t value) const;
  void recountSeats();
  void showView(int32_t seat, int32_t cameraNumber, int32_t priority);
  void sendToAddedParts(const char* text);

  void render(const char* text);
  void hide(const char* text);
  void activate(const char* text);
  void deactivate(const char* text);
  void next(const char* text);
  void prev(const char* text);
  void moveOccupant(const char* text, int32_t step);
  void corpse(const char* text);
  void camera(const char* text);
  void osd(const char* text);
  void transmission(const char* text);
  void abs(const char* text);
  void asr(const char* text);
  void esp(const char* text);
  void setAssistRate(const char* text, uint32_t bit, float CarParams::*rate);
  void difflock(const char* text);
  void steerhelp(const char* text);
  void accepted(const char* text);
  void damageMultiplier(const char* text);
  void team(const char* text);
  void pickup(const char* text);
  void stop(const char* text);
  void brake(const char* text);
  void start(const char* text);
  void suspend(const char* text);
  void wakeup(const char* text);
  void reset(const char* text);
  void reload(const char* text);
  void idle(const char* text);
  void setsteer(const char* text);
  void setpitch(const char* text);
  void addroll(const char* text);
  void setvel(const char* text);
  void sethorn(const char* text);
  void install(const char* text);
  void remove(const char* text);
  void repair(const char* text);
  void texture(const char* text);
  void mesh(const char* text);
  void bigdecal(const char* text);
  void decal(const char* text);
  void paint(const char* text);
  void addPart(const char* text);
  void remPart(const char* text);
  void updatevariables(const char* text);
  void addLight(const char* text);
  void remLight(const char* text);
  void addWing(const char* text);
  void remWing(const char* text);
  void addRollbar(const char* text);
  void remRollbar(const char* text);
  void addLinked(const char* text);
  void remLinked(const char* text);
  void addMslot(const char* text);
  void remMslot(const char* text);
  void ghost(const char* text);
  void autopilotOn(const char* text);
  void autopilotOff(const char* text);
  void aiCheat(const char* text);
  void addBrake(const char* text);
  void hibernate(const char* text);
  void dehibernate(const char* text);
  void resetdamage(const char* text);

  // From the command list, in id order.
  static const Handler kHandlers[];

  car& type_;
  CarInstance& c_;
};
