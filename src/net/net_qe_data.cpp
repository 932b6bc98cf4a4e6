/*
 * Implements a byte payload that grows at its end and is read from its start through a separate
 * position.
 */
#include "net/net_qe_data.h"

#include <cstring>

Net_QEData::Net_QEData(uint32_t capacity, std::unique_ptr<Net_PeerMask> recipients)
    : Net_QueueEntry(std::move(recipients)), capacity_(capacity > kMinCapacity ? capacity : kMinCapacity) {
  payload_.reserve(capacity_);
}

void Net_QEData::append(const void* bytes, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  payload_.insert(payload_.end(), p, p + length);
}

int32_t Net_QEData::read(void* bytes, uint32_t length) {
  // Checked before copying, so a failed read leaves the position unchanged.
  if (length > remaining()) return 0;
  if (length) std::memcpy(bytes, payload_.data() + readPos_, length);
  readPos_ += length;
  return 1;
}
