#pragma once

// Builds the table of car command names that cars use to take text commands.
void InitCarConstants();
