#pragma once
#include <cstdint>
#include <string>

// Texts in memory that a creation text names: "- <handle> <length>" stands for the text
// with that handle, of that length (a kind's .cfg text handed over by the game-type
// loader). A 32-bit word cannot carry an address here, so the texts wait in one
// process-wide table under small handles until their consumer takes them over.
//
// The consumer owns a taken text; a handle is good for one take. A text that no one
// took is dropped by the producer once the consumer had its chance (the loader drops it
// after the kind's factory and loadType ran).

// A new handle (1 to 2^31 - 1) for the text.
uint32_t putMemoryText(std::string text);
// Hands the text over and forgets the handle; false (out unchanged) for a handle that
// does not resolve.
bool takeMemoryText(uint32_t handle, std::string& out);
// Forgets the text when it is still there.
void dropMemoryText(uint32_t handle);
// The creation text "- <handle> <length>" of a text put into the table (shorter than
// 2 GiB, as every text that files and chunks give).
std::string memoryTextName(uint32_t handle, size_t length);
// Texts waiting in the table.
size_t memoryTextCount();
