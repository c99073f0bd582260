#include "Prompt.h"

// libedit's readline interface; its header needs <cstdio> first.
#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Check.h"
#include "Commands.h"
#include "Controls.h"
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

// A key name as the prompt offers it: as the map spells it when the word begins with KEY_,
// else in lower case without KEY_ (set bri<Tab>: set brightness).
std::string offeredName(const std::string& name, const char* typed) {
    if (startsWithNoCase(typed, "key_")) return name;
    std::string shortName = name.rfind("KEY_", 0) == 0 ? name.substr(4) : name;
    std::transform(shortName.begin(), shortName.end(), shortName.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return shortName;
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
        for (const auto& name : keyNames(g_session->controller()))
            words.push_back(offeredName(name, text));
    }
    words.erase(std::unique(words.begin(), words.end()), words.end());
    rl_attempted_completion_over = 1;  // no file names
    return rl_completion_matches(text, nextCandidate);
}

// The prompt's input: a byte of the terminal, or end of input (-1) when an interrupt (Ctrl-C)
// comes first; readline then returns no line and the prompt starts a new one.
int readKey(FILE*) {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if ((fds[1].revents & POLLIN) != 0) return -1;
        unsigned char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;
    }
}

// One line read at the prompt; `interrupted` when Ctrl-C ended it (then there is none).
std::unique_ptr<char, decltype(&std::free)> readLine(const char* prompt, bool& interrupted) {
    takeInterrupt();
    std::unique_ptr<char, decltype(&std::free)> line(readline(prompt), &std::free);
    interrupted = takeInterrupt();
    if (interrupted) line.reset();
    return line;
}

// Leaving with values that flush would save: says how many and how to save them, and asks.
// True to leave: yes, or the end of input; Ctrl-C or any other answer stays.
bool mayLeave(ISensorController& c) {
    const size_t unsaved = unsavedKeys(c).size();
    if (unsaved == 0) return true;
    const bool one = unsaved == 1;
    std::fprintf(stderr, "%zu value%s of scheme %d %s not saved: flush saves %s to its file.\n",
                 unsaved, one ? "" : "s", c.m_nCurScheme, one ? "is" : "are", one ? "it" : "them");
    bool interrupted = false;
    const auto answer = readLine("Leave without saving? [y/N] ", interrupted);
    if (interrupted) {
        std::fputs("\n", stderr);
        return false;
    }
    // The end of input (Ctrl-D again, the terminal gone) leaves: nothing more can be typed.
    if (!answer) return true;
    return std::strcmp(answer.get(), "y") == 0 || std::strcmp(answer.get(), "yes") == 0;
}

void saveHistory(const std::string& path) {
    write_history(path.c_str());
    history_truncate_file(path.c_str(), kHistoryLines);
}

}  // namespace

const std::vector<PromptKey>& promptKeys() {
    static const std::vector<PromptKey> keys = {
        {"Tab",
         "completes a command or a key name (bri: brightness; KEY_BRI: KEY_BRIGHTNESS); a "
         "second Tab lists the choices"},
        {"Up, Down", "step through the history (saved after every line)"},
        {"Ctrl-R", "searches the history backwards"},
        {"Ctrl-C", "cancels the line being typed, or a running wait"},
        {"Ctrl-D",
         "on an empty line leaves the prompt, as quit and exit do; with values not "
         "saved it says how many and asks first"},
    };
    return keys;
}

bool runPrompt(Session& session) {
    const std::string history = session.root() + "/" + kHistoryFile;
    g_session = &session;
    rl_readline_name = "sensorctl";
    rl_outstream = toolStream();
    rl_attempted_completion_function = complete;
    rl_getc_function = readKey;
    // Every key name fits a listing: the second Tab shows it without a question.
    rl_completion_query_items = 1000;
    using_history();
    read_history(history.c_str());
    restoreTerminalOnSignal(true);
    catchInterrupt(true);
    bool lastOk = true;
    for (;;) {
        bool interrupted = false;
        const auto line = readLine("sensorctl> ", interrupted);
        if (interrupted) {
            say("^C\n");  // the line is dropped; a new prompt follows
            continue;
        }
        const std::vector<std::string> words =
            line ? splitWords(line.get()) : std::vector<std::string>{};
        if (line && words.empty()) continue;
        if (line) {
            add_history(line.get());
            saveHistory(history);
        }
        if (!line || words[0] == "quit" || words[0] == "exit") {
            if (!line) say("\n");  // Ctrl-D: the prompt's line ends
            if (mayLeave(session.controller())) break;
            continue;
        }
        lastOk = runLine(session, line.get());
        takeInterrupt();  // a Ctrl-C that cancelled the command does not cancel the next line
    }
    catchInterrupt(false);
    restoreTerminalOnSignal(false);
    g_session = nullptr;
    return lastOk;
}

}  // namespace sensorctl
