#pragma once

class ResourceNode;

// Keeps to one instance ("ZNTMutex") and runs the engine under the crash guard; 0.
int WinMain(const char* commandLine);
// Runs EngineMain; an exception leaving it is traced and thrown on unchanged.
void RunEngineMain(const char* commandLine);
// Start-up, frame loop and shutdown of the engine.
void EngineMain(const char* commandLine);
// The command line the program was started with, for the scripts.
const char* EngineCommandLine();
// Writes the caption "%s build %d (%s %s)" of every message box and the main window.
void WriteCaption();
