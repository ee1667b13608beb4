// murlex-audio: microphone permission, capture devices, capture sessions and the meeting scan,
// reported as JSON lines on standard output for the control service that runs it.
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "audio_commands.h"

int main(int argc, char** argv) {
    // A reader that goes away must show up as a failed write, not kill the process silently.
    std::signal(SIGPIPE, SIG_IGN);
    // The agent ends the moment the service that started it ends, however it ends (a kill
    // included), instead of when it next reads its standard input.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::string> args(argv + 1, argv + argc);
    return murlex::audio::run_audio_agent(args);
}
