#pragma once

class SortedStringTable;

// The command dictionaries of the two vehicle kinds: a command text's first word is
// looked up there.
SortedStringTable& carCommandNames();
SortedStringTable& partCommandNames();
// The names of each dictionary in id order, ending with null.
extern const char* const kCarCommandNameList[];
extern const char* const kPartCommandNameList[];
// Adds the names unless the first one is there already (or there are none).
void fillCommandNames(SortedStringTable& table, const char* const* names);

// Builds the table of car command names that cars use to take text commands.
void InitCarConstants();
