// Errors of the host: each carries one line for the user. Bad command lines also show the usage.
#ifndef HYHOST_ERROR_H
#define HYHOST_ERROR_H

#include <stdexcept>
#include <string>

namespace hyhost {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string &message) : std::runtime_error(message) {}
};

class UsageError : public HostError {
public:
    explicit UsageError(const std::string &message) : HostError(message) {}
};

// FFmpeg's text for an error code.
std::string AvErrorText(int err);

}  // namespace hyhost

#endif
