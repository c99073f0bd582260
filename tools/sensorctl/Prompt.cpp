#include "Prompt.h"

// libedit's readline interface; its header needs <cstdio> first.
#include <editline/readline.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Check.h"
#include "Commands.h"
#include "Output.h"
#include "Signals.h"
#include "Text.h"

namespace sensorctl {

namespace {

constexpr int kHistoryLines = 1000;

// The words a completion offers at the cursor, set before libedit asks the generator.
std::vector<std::string>& candidates() {
    static std::vector<std::string> words;
    return words;
}

Session* g_session = nullptr;

bool startsWithNoCase(const std::string& word, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (word.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(word[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

char* nextCandidate(const char* prefix, int state) {
    static size_t at = 0;
    if (state == 0) at = 0;
    const auto& words = candidates();
    while (at < words.size()) {
        const std::string& word = words[at++];
        if (startsWithNoCase(word, prefix)) return strdup(word.c_str());
    }
    return nullptr;
}

// Commands as the first word, the second word of a two-word command, key names after that.
char** complete(const char* text, int start, int) {
    const std::vector<std::string> before = splitWords(std::string(rl_line_buffer, start));
    auto& words = candidates();
    words.clear();
    for (const auto& command : commands()) {
        const std::string name = command.name;
        const size_t blank = name.find(' ');
        if (before.empty()) {
            words.push_back(name.substr(0, blank));
        } else if (before.size() == 1 && blank != std::string::npos &&
                   name.compare(0, blank, before[0]) == 0) {
            words.push_back(name.substr(blank + 1));
        }
    }
    if (before.size() == 1 && before[0] == "help") {
        for (const auto& command : commands()) {
            const std::string name = command.name;
            words.push_back(name.substr(0, name.find(' ')));
        }
    } else if (!before.empty() && words.empty() && g_session != nullptr) {
        words = keyNames(g_session->controller());
    }
    words.erase(std::unique(words.begin(), words.end()), words.end());
    rl_attempted_completion_over = 1;  // no file names
    return rl_completion_matches(text, nextCandidate);
}

}  // namespace

const std::vector<PromptKey>& promptKeys() {
    static const std::vector<PromptKey> keys = {
        {"Tab", "completes a command, a key name or a scheme word"},
        {"Up, Down", "step through the history"},
        {"Ctrl-R", "searches the history backwards"},
        {"Ctrl-D", "on an empty line leaves the prompt, as quit and exit do"},
        {"Ctrl-C", "ends sensorctl (the terminal is restored first)"},
    };
    return keys;
}

bool runPrompt(Session& session) {
    const std::string history = session.root() + "/" + kHistoryFile;
    g_session = &session;
    rl_readline_name = "sensorctl";
    rl_outstream = toolStream();
    rl_attempted_completion_function = complete;
    using_history();
    read_history(history.c_str());
    restoreTerminalOnSignal(true);
    bool lastOk = true;
    for (;;) {
        const std::unique_ptr<char, decltype(&std::free)> line(readline("sensorctl> "), &std::free);
        if (!line) {
            say("\n");  // Ctrl-D: the prompt's line ends
            break;
        }
        const std::vector<std::string> words = splitWords(line.get());
        if (words.empty()) continue;
        add_history(line.get());
        if (words[0] == "quit" || words[0] == "exit") break;
        lastOk = runLine(session, line.get());
    }
    write_history(history.c_str());
    history_truncate_file(history.c_str(), kHistoryLines);
    restoreTerminalOnSignal(false);
    g_session = nullptr;
    return lastOk;
}

}  // namespace sensorctl
