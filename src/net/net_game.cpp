#include "net/net_game.h"

NetGame& NetGame::instance() {
  static NetGame game;
  return game;
}
