// Starting a verified installer so that it outlives the host.
#pragma once

#include <string>

namespace murlex::update {

// Makes the file executable for its owner and starts it with no arguments in a session of its own,
// with standard input from /dev/null, no inherited descriptors beyond standard output and error,
// and default signal handling. Empty text once it runs, else why it could not start.
std::string start_installer(const std::string& path);

}  // namespace murlex::update
