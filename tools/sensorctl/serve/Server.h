// sensorctl serve: the console and its HTTP API on the simulated camera.
#pragma once
#include <string>
#include <vector>

#include "../Session.h"

namespace sensorctl::serve {

// Runs `sensorctl [options] serve [serve options]` until SIGINT or SIGTERM; the exit status.
int run(const Options& options, const std::vector<std::string>& args);

// The serve options, for --help.
const char* usage();

}  // namespace sensorctl::serve
