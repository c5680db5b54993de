#pragma once
// What the stand-in core does to its own process, one implementation per system.

#include <filesystem>
#include <string>

namespace fake_core {

// Everything, in as many writes as the pipe needs; stops quietly when the reader is gone.
void WriteOut(const std::string& bytes);
// The same on standard error, where the real core writes its log.
void WriteError(const std::string& bytes);
// Standard input to its end.
std::string ReadAllInput();
void CloseInput();
// Dies as a crash of this name ends a process (a signal on Linux, the exception's status on
// Windows), never through an exit handler.
[[noreturn]] void Crash(const std::string& name);
// Starts a child that keeps standard output open for `milliseconds`; its id goes to the holder
// file in the data folder. `ownSession`: the child leaves the core's session and process group.
void SpawnHolder(int milliseconds, const std::filesystem::path& dataFolder, bool ownSession);
// Ends at once with the code: no exit handler (the sanitizers') may change it.
[[noreturn]] void ExitNow(int code);
[[noreturn]] void RunForever();
// The command line's word `index` as a path, read as the real core reads it: under Windows from
// the wide command line, so a folder such as "C:\Users\Иван" arrives whole.
std::filesystem::path PathArgument(int index, char** argv);
// The command line's own entry for a holder child; false when this process is no holder.
bool RunAsHolder(int argc, char** argv);

}  // namespace fake_core
