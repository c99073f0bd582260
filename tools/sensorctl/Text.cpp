#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "Output.h"

namespace sensorctl {

namespace {
std::string g_errorPlace;  // "FILE:LINE" while a script's line runs
}  // namespace

void setErrorPlace(const std::string& place) {
    g_errorPlace = place;
}

void printError(const std::string& message) {
    flushTool();
    if (g_errorPlace.empty()) {
        std::fprintf(stderr, "sensorctl: error: %s\n", message.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", g_errorPlace.c_str(), message.c_str());
    }
}

bool parseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool parseSeconds(const std::string& text, double& seconds) {
    std::istringstream in(text);
    in >> seconds;
    return !in.fail() && in.eof() && seconds >= 0;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

namespace {

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string suggest(const std::string& word, const std::vector<std::string>& candidates) {
    // A name the word begins (the shortest such one) is the likeliest meaning.
    std::string best;
    for (const auto& candidate : candidates) {
        if (candidate != word && candidate.rfind(word, 0) == 0 &&
            (best.empty() || candidate.size() < best.size()))
            best = candidate;
    }
    if (!best.empty()) return best;
    // Otherwise a near spelling: at most a third of the word's letters wrong (one at least).
    size_t bestDistance = std::max<size_t>(1, word.size() / 3) + 1;
    for (const auto& candidate : candidates) {
        const size_t distance = editDistance(word, candidate);
        if (distance > 0 && distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

}  // namespace sensorctl
