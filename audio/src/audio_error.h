#pragma once
// Every failure that ends a run carries the text of its final error line.
#include <stdexcept>
#include <string>

namespace murlex::audio {

struct AudioError : std::runtime_error {
    explicit AudioError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace murlex::audio
