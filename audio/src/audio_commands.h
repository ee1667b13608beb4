#pragma once
// The agent's command line: one command per run, its answer on standard output, exit code.
#include <string>
#include <vector>

namespace murlex::audio {

// `args` are the arguments after the program name. Returns the process exit code.
int run_audio_agent(const std::vector<std::string>& args);

}  // namespace murlex::audio
