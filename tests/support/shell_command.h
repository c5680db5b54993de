#pragma once
// Runs a command line through the shell and gives back what it wrote on standard output and how it
// ended, for tests that start a program as a person at a terminal would. Not on Windows.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vx::test {

struct ShellRun {
  std::string output;
  int code = -1;  // the exit code; 128 + the signal's number when a signal ended it
};

inline ShellRun RunShell(const std::string& command) {
  ShellRun ran;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return ran;
  char buffer[512];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, count);
  const int status = ::pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

}  // namespace vx::test
