/*
 * Loads zone and renderer-list nodes: a node already loaded is left alone, otherwise its data are
 * read to the end before it is marked loaded.
 */
#include "resources/zone_nodes.h"

#include "resources/node_data_reader.h"

namespace res {

void ZoneNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  const FloatField fields[] = {{"radius", &part_.radius}, {"sensitivity", &part_.sensitivity}};
  NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) reader.readKeyed(fields);
  setLoaded(1);
}

void RendererListNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  NodeDataReader reader(id(), data, length, 0);
  // Reading alone moves the reader forward.
  while (reader.next()) {
  }
  setLoaded(1);
}

}  // namespace res
