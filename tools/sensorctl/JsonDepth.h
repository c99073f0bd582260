// JSON from outside (request bodies, settings documents) parsed with a bound on its nesting:
// a deeper document is refused while it is read, before the parser has built it.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace sensorctl {

// Arrays and objects inside each other: no document of this tool comes near.
inline constexpr int kMaxJsonDepth = 64;

// `text` parsed into `out`; false with the reason (a sentence without the library's tag).
// `also`, if given, sees every parse event after the bound did.
template <typename Json>
bool parseBoundedJson(const std::string& text, Json& out, std::string& why,
                      const typename Json::parser_callback_t& also = nullptr) {
    struct TooDeep {};
    const auto bound = [&also](int depth, typename Json::parse_event_t event, Json& parsed) {
        // `depth` is that of the container about to open: the outermost one opens at 0.
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            throw TooDeep{};
        }
        return also == nullptr || also(depth, event, parsed);
    };
    try {
        out = Json::parse(text, bound);
        return true;
    } catch (const TooDeep&) {
        why = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } catch (const typename Json::exception& e) {
        // A syntax error, or a number no double holds (1e999): "[json.exception.parse_error.101]
        // parse error at line 1, column 2: ..." without the library's tag.
        const std::string what = e.what();
        const std::size_t at = what.find("] ");
        why = at == std::string::npos ? what : what.substr(at + 2);
    }
    return false;
}

}  // namespace sensorctl
