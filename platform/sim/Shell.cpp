// The shell commands the stand-in ran, and the power supply's say over each one.
#include <mutex>
#include <string>
#include <vector>

#include "Medium.h"
#include "ProcessSimulation.h"
#include "sim/PlatformSim.h"

namespace {

std::mutex g_commandsMutex;
std::vector<std::string> g_commands;

}  // namespace

namespace platform_sim {

// After a simulated power cut the process changes nothing more on the medium: the command
// neither runs nor counts as run.
bool ProcessSimulation::shellCommand(const char* command) {
    if (medium::modelStep() != medium::Step::done) return false;
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    g_commands.emplace_back(command);
    return true;
}

std::vector<std::string> shellCommands() {
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    return g_commands;
}

void clearShellCommands() {
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    g_commands.clear();
}

}  // namespace platform_sim
