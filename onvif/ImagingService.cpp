// The Imaging service: the settings and options on the controller's keys, the focus lens and
// the presets as the user schemes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "Operations.h"

namespace onvif {

namespace {

using namespace soap;

// The element at a path of schema names below `root` (made where missing), and a new leaf with
// the text. "[X]" picks the list element whose BoundaryType is X.
void place(TiXmlElement* root, const std::string& path, const std::string& text) {
    // Walks down from `root`, one segment per turn. Containers are looked up before they are made,
    // so "A[X]/Min" and "A[X]/Max" end up under the same A. The leaf is added without a lookup, so
    // placing one path twice gives two leaves.
    TiXmlElement* at = root;
    size_t from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        // On the last segment `slash` is npos, and substr cuts the oversized count to the end of
        // the path.
        const std::string segment = path.substr(from, slash - from);
        if (slash == std::string::npos) {
            add(at, "tt:" + segment, text);
            return;
        }
        const size_t open = segment.find('[');
        const std::string name = segment.substr(0, open);
        // For "A[XY]" the size is 5 and `open` is 1, so 5 - 1 - 2 = 2 characters are taken from
        // index 2: "XY". Without a bracket `kind` stays empty and the name alone decides.
        const std::string kind =
            open == std::string::npos ? "" : segment.substr(open + 1, segment.size() - open - 2);
        TiXmlElement* next = nullptr;
        for (TiXmlElement* c = at->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            if (c->ValueStr() == "tt:" + name &&
                (kind.empty() || textOf(child(c, "BoundaryType")) == kind)) {
                next = c;
            }
        }
        if (next == nullptr) {
            next = add(at, "tt:" + name);
            // The BoundaryType goes in as soon as the list element is made, because the search
            // above recognises the element by it when the next path with the same "[X]" arrives.
            if (!kind.empty()) add(next, "tt:BoundaryType", kind);
        }
        at = next;
        from = slash + 1;
    }
}

// An empty optional means the request may go on. Handlers that depend on the video source call
// this before touching the answer or the controller.
std::optional<soap::Fault> checkSource(const Context& c) {
    if (textOf(child(c.request, "VideoSourceToken")) != kSourceToken) {
        return invalidArg("ter:NoSource", "no video source with this token");
    }
    return std::nullopt;
}

std::optional<soap::Fault> getImagingServiceCapabilities(Context& c) {
    imagingCapabilities(c.controller, c.answer, "timg:Capabilities");
    return std::nullopt;
}

std::optional<soap::Fault> getImagingSettings(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* settings = add(c.answer, "timg:ImagingSettings");
    // place() appends, so the elements of the answer come out in the order of the entries, which
    // is the order of fields().
    for (const Entry& entry : currentSettings(c.controller)) {
        place(settings, entry.path, entry.text);
    }
    return std::nullopt;
}

// The path of a leaf of the request's settings, as the table writes it.
std::string leafPath(const TiXmlElement* leaf, const TiXmlElement* root) {
    // Climbs from the leaf to `root` and puts each name in front, leaving `root` itself out. A Min
    // inside an A whose BoundaryType is X gives "A[X]/Min", the same form that place() takes
    // apart.
    std::string path;
    for (const TiXmlNode* node = leaf; node != nullptr && node != root; node = node->Parent()) {
        const TiXmlElement* e = node->ToElement();
        // The climb ends at a node that is not an element, such as the document, should `root` not
        // be among the ancestors.
        if (e == nullptr) break;
        std::string segment(localName(e->Value()));
        if (e != leaf && child(e, "BoundaryType") != nullptr) {
            segment += "[" + textOf(child(e, "BoundaryType")) + "]";
        }
        path = path.empty() ? segment : segment + "/" + path;
    }
    return path;
}

// Collects, depth first and in document order, the elements without child elements. An `element`
// that has none is itself put in `out`, which requestedFields has to allow for.
void leaves(const TiXmlElement* element, std::vector<const TiXmlElement*>& out) {
    bool any = false;
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        any = true;
        leaves(c, out);
    }
    if (!any) out.push_back(element);
}

// Declared ahead because userSchemeInForce needs it before its definition further down.
int schemeCount(ISensorController& controller);

constexpr const char* kFactoryInForce =
    "the factory set is in force and takes no changes: switch to a user scheme first "
    "(SetCurrentPreset); nothing changed";

// Whether one of the user schemes (the presets) is in force, not the factory set.
bool userSchemeInForce(ISensorController& controller) {
    // Starting at -1 gives "no user scheme" when the call leaves the number alone. With four
    // schemes, 0 to 3 count as user schemes and 4 does not; with a count of 0 nothing does.
    int scheme = -1;
    controller.getParamScheme(scheme);
    return scheme >= 0 && scheme < schemeCount(controller);
}

// One field of a request and the key value its text stands for.
struct Requested {
    // Points into the table behind fields() and is not owned.
    const Field* field;
    // What will be written: the value toValue found, or the key's current value where that already
    // reads as the same mode token.
    s32 value;
};

// The fields of the request's settings, each checked against the options.
std::optional<soap::Fault> requestedFields(ISensorController& controller, const ImagingMap& map,
                                           const TiXmlElement* settings,
                                           std::vector<Requested>& out) {
    // Stops at the first leaf that is refused. `out` may then hold the fields before it, so the
    // caller must drop it when a fault comes back.
    std::vector<const TiXmlElement*> given;
    leaves(settings, given);
    for (const TiXmlElement* leaf : given) {
        // An ImagingSettings without children comes back as its own leaf; it names no field, and
        // `out` stays empty.
        if (leaf == settings) continue;
        const std::string path = leafPath(leaf, settings);
        // leafPath writes a "[X]" only for an ancestor with a BoundaryType child, so the bracket
        // shows that this leaf is the selector of a list element and not a setting of its own.
        if (localName(leaf->Value()) == "BoundaryType" && path.find('[') != std::string::npos) {
            continue;  // names its list element
        }
        const Field* field = nullptr;
        for (const Field& f : fields()) {
            if (path == f.setting) field = &f;
        }
        // One unknown path refuses the whole request; nothing is skipped silently.
        if (field == nullptr) {
            return invalidArg("ter:SettingsInvalid", path + " is not offered by this camera");
        }
        s32 value = 0;
        std::string why;
        if (!map.toValue(*field, textOf(leaf), value, why)) {
            return invalidArg("ter:SettingsInvalid", why);
        }
        // Two fields on one key (the shared switch delay) must agree.
        for (const Requested& r : out) {
            if (r.field->key == field->key && r.value != value) {
                return invalidArg(
                    "ter:SettingsInvalid",
                    path + " contradicts another field of key " + std::to_string(field->key));
            }
        }
        // A mode token is kept by a current value that already reads as it (shutter priority
        // stays automatic exposure), so a setting read and sent back changes nothing.
        int current = 0;
        std::string currentText;
        if (field->unit == Unit::choice &&
            controller.getParameter(static_cast<int>(field->key), current) &&
            map.toText(*field, current, currentText) && currentText == textOf(leaf)) {
            // If one token stands for the values 0 and 3, toValue may give 0 while the key holds
            // 3. Keeping 3 lets changes() see no difference and leave the key alone.
            value = current;
        }
        out.push_back({field, value});
    }
    return std::nullopt;
}

// The pairs that change a key: a field whose key already holds its value adds none, so a
// setting read and sent back reaches neither the ISP nor the stored file.
std::vector<KeyVal> changes(ISensorController& controller, const std::vector<Requested>& fields) {
    std::vector<KeyVal> pairs;
    for (const Requested& r : fields) {
        int current = 0;
        // A key that cannot be read counts as changed, so its pair is still sent.
        if (controller.getParameter(static_cast<int>(r.field->key), current) &&
            current == r.value) {
            continue;
        }
        pairs.push_back({r.field->key, r.value});
        // The second key follows its main key directly with the same value; 0 means the field has
        // none.
        if (r.field->alsoKey != 0) pairs.push_back({r.field->alsoKey, r.value});
    }
    return pairs;
}

// Applies the pairs whole: a handler that fails part-way has what was applied put back.
std::optional<soap::Fault> applyWhole(ISensorController& controller, std::vector<KeyVal> pairs) {
    // The old values are read before setParameters runs, since afterwards they could no longer be
    // asked for. Keys that cannot be read are left out of the list.
    std::vector<KeyVal> previous;
    for (const KeyVal& pair : pairs) {
        int value = 0;
        if (controller.getParameter(static_cast<int>(pair.key), value)) {
            previous.push_back({pair.key, value});
        }
    }
    const int result = controller.setParameters(pairs.data(), static_cast<u32>(pairs.size()), true);
    if (result != 0) {
        controller.setParameters(previous.data(), static_cast<u32>(previous.size()), true);
        // A failure is the negated key number: a result of -120 is reported as key 120.
        return receiver("ter:Action",
                        "the camera refused key " + std::to_string(-result) + "; nothing changed");
    }
    return std::nullopt;
}

// The order matters: check the source, check every field, check the scheme, work out the
// differences, apply, then save. Up to the apply step nothing is written, so an earlier fault
// leaves the camera as it was.
std::optional<soap::Fault> setImagingSettings(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const TiXmlElement* settings = child(c.request, "ImagingSettings");
    if (settings == nullptr) return invalidArg("ter:SettingsInvalid", "no ImagingSettings");
    // Every field is checked against the options before anything is applied.
    std::vector<Requested> requested;
    if (auto fault = requestedFields(c.controller, styleMap(c.controller), settings, requested)) {
        return fault;
    }
    // A request without any field succeeds, even while the factory set is in force.
    if (requested.empty()) return std::nullopt;
    // The factory set takes no changes (the controller keeps it as the style made it).
    if (!userSchemeInForce(c.controller)) {
        return invalidArg("ter:SettingsInvalid", kFactoryInForce);
    }
    const std::vector<KeyVal> pairs = changes(c.controller, requested);
    if (pairs.empty()) return std::nullopt;
    if (auto fault = applyWhole(c.controller, pairs)) return fault;
    const std::string persist = textOf(child(c.request, "ForcePersistence"));
    // A missing or empty ForcePersistence counts as true. Any other text than "true" or "1", such
    // as "false" or "0", leaves the change applied but not saved.
    const bool persistent = persist.empty() || persist == "true" || persist == "1";
    // A failed save does not undo the settings; they stay in force, and the fault says so.
    if (persistent && c.controller.flush() != 0) {
        return receiver("ter:Action", "the settings are applied but could not be saved");
    }
    return std::nullopt;
}

std::optional<soap::Fault> getOptions(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* options = add(c.answer, "timg:ImagingOptions");
    // The options come from the same kind of map that checks the texts in requestedFields, so what
    // is offered and what is accepted rest on one style.
    for (const Entry& entry : styleMap(c.controller).options()) {
        place(options, entry.path, entry.text);
    }
    return std::nullopt;
}

// The focus motor's range: the style's focus position item.
bool focusRange(ISensorController& controller, s32& lowest, s32& highest) {
    // Held in a local so that the style behind the `limits` pointer lives until both ends are
    // copied out.
    const ImagingMap map = styleMap(controller);
    const Limits* limits = map.limits(KEY_MF_POSITION);
    // An item without a range counts as no focus positions. The outputs are then untouched, and
    // callers must not use them.
    if (limits == nullptr || !limits->ranged) return false;
    lowest = limits->lowest;
    highest = limits->highest;
    return true;
}

void range(TiXmlElement* parent, const std::string& name, double lowest, double highest) {
    TiXmlElement* r = add(parent, name);
    add(r, "tt:Min", numberText(lowest));
    add(r, "tt:Max", numberText(highest));
}

std::optional<soap::Fault> getMoveOptions(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* options = add(c.answer, "timg:MoveOptions");
    s32 lowest = 0, highest = 0;
    // Without a focus range the answer is an empty MoveOptions, not a fault.
    if (focusRange(c.controller, lowest, highest)) {
        range(add(options, "tt:Absolute"), "tt:Position", lowest, highest);
        // The longest relative move spans the whole range either way: 100 to 900 gives -800 to
        // 800. Converting to double before subtracting keeps the difference from overflowing s32.
        range(add(options, "tt:Relative"), "tt:Distance", -(static_cast<double>(highest) - lowest),
              static_cast<double>(highest) - lowest);
        range(add(options, "tt:Continuous"), "tt:Speed", -1, 1);
    }
    return std::nullopt;
}

std::optional<soap::Fault> lensFault() {
    return receiver("ter:Action", "the lens refused the move");
}

// The focus motor to a position through the key, so that the channel's settings (the API, the
// console, the next save) hold where the lens is.
std::optional<soap::Fault> focusTo(ISensorController& controller, double target) {
    // lround takes halves away from zero, so 2.5 becomes 3. The callers keep the target between
    // the whole-numbered ends of the range, so rounding cannot carry it outside and the cast fits.
    KeyVal pair{KEY_MF_POSITION, static_cast<s32>(std::lround(target))};
    if (controller.setParameters(&pair, 1, true) != 0) return lensFault();
    return std::nullopt;
}

// A continuous move of a stepping motor: one step of the speed times a tenth of the range,
// stopping at the range's end; the lens is idle again when the answer comes.
constexpr double kContinuousStep = 0.1;

std::optional<soap::Fault> move(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const TiXmlElement* focus = child(c.request, "Focus");
    const TiXmlElement* absolute = child(focus, "Absolute");
    const TiXmlElement* relative = child(focus, "Relative");
    const TiXmlElement* continuous = child(focus, "Continuous");
    if (absolute == nullptr && relative == nullptr && continuous == nullptr) {
        return invalidArg("ter:SettingsInvalid", "the move names no focus movement");
    }
    s32 lowest = 0, highest = 0;
    if (!focusRange(c.controller, lowest, highest)) {
        return invalidArg("ter:SettingsInvalid", "the lens has no focus positions");
    }
    double amount = 0;
    const TiXmlElement* value = absolute != nullptr   ? child(absolute, "Position")
                                : relative != nullptr ? child(relative, "Distance")
                                                      : child(continuous, "Speed");
    // parseNumber accepts finite numbers only. The range tests below rely on this, because a NaN
    // would pass both comparisons.
    if (!parseNumber(textOf(value), amount)) {
        return invalidArg("ter:SettingsInvalid", "the move names no position, distance or speed");
    }
    int position = 0;
    // Only a relative or continuous move starts from the present position, so an absolute one does
    // not need the lens to be readable. The lens calls answer 1 for success.
    if (absolute == nullptr && c.controller.getFocusValue(position) != 1) return lensFault();
    if (continuous == nullptr) {
        // From position 300 a distance of -50 aims at 250. A target outside the range is refused
        // here, not clamped.
        const double target = absolute != nullptr ? amount : position + amount;
        if (target < lowest || target > highest) {
            return invalidArg("ter:SettingsInvalid", "focus position " + numberText(target) +
                                                         " is outside " + std::to_string(lowest) +
                                                         " to " + std::to_string(highest));
        }
        return focusTo(c.controller, target);
    }
    if (amount < -1 || amount > 1) {
        return invalidArg("ter:SettingsInvalid", "the speed is not within -1 to 1");
    }
    // With a range of 0 to 1000, speed 0.5 gives 0.5 * 0.1 * 1000 = 50 positions; a negative speed
    // moves towards the lower end.
    const double step = amount * kContinuousStep * (static_cast<double>(highest) - lowest);
    // From 980 a step of 50 would reach 1030 and is clamped to 1000, so a client repeating the
    // move comes to rest at the end without a fault.
    return focusTo(c.controller, std::clamp(position + step, static_cast<double>(lowest),
                                            static_cast<double>(highest)));
}

// A stepping lens stops where it is: its position becomes its target.
std::optional<soap::Fault> stop(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    int position = 0;
    // The || keeps the order: the position is written back only after it was read successfully.
    // This goes straight to the lens, not through the key as focusTo does.
    if (c.controller.getFocusValue(position) != 1 || c.controller.setFocusValue(position) != 1) {
        return lensFault();
    }
    return std::nullopt;
}

std::optional<soap::Fault> getStatus(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* focus = add(add(c.answer, "timg:Status"), "tt:FocusStatus20");
    int position = 0;
    // An unreadable lens is not a fault here. Position is then 0, and only the UNKNOWN status
    // tells it from a real 0.
    const bool read = c.controller.getFocusValue(position) == 1;
    add(focus, "tt:Position", std::to_string(read ? position : 0));
    add(focus, "tt:MoveStatus", read ? "IDLE" : "UNKNOWN");
    return std::nullopt;
}

// The imaging presets are the user schemes; each is named with its daily window.
std::string presetToken(int scheme) {
    // Numbers start at 0. setCurrentPreset compares whole tokens with this text, so changing its
    // form also changes what clients must send.
    return "Scheme" + std::to_string(scheme);
}

void preset(ISensorController& controller, TiXmlElement* parent, const std::string& name,
            int scheme) {
    // Zeros make the window print as 00:00-00:00 if the reads leave it unfilled.
    u32 window[4] = {};
    {
        // One lock covers all four reads so that the parts of the window belong together; it is
        // released before the text and the XML are made.
        QxMutexManager lock(controller.m_objMutex, __FILE__, __LINE__);
        for (u32 i = 0; i < 4; ++i) {
            controller.getKeyValFromCache(static_cast<u32>(scheme), 8001 + i, window[i]);
        }
    }
    char text[64];
    // Values 8, 0, 20 and 30 for scheme 1 print as "Scheme 1 08:00-20:30". The % 100 holds each
    // part to two digits, which bounds the text well within the buffer.
    std::snprintf(text, sizeof text, "Scheme %d %02u:%02u-%02u:%02u", scheme, window[0] % 100,
                  window[1] % 100, window[2] % 100, window[3] % 100);
    TiXmlElement* p = add(parent, name);
    p->SetAttribute("token", presetToken(scheme));
    p->SetAttribute("type", "Custom");
    add(p, "timg:Name", text);
}

int schemeCount(ISensorController& controller) {
    // Status and count are read under one lock, which ends on return, before preset() takes the
    // same mutex. A status other than 1 gives 0, and then no preset is listed, matched or held to
    // be in force.
    QxMutexManager lock(controller.m_objMutex, __FILE__, __LINE__);
    return controller.getSensorStatus() == 1 ? static_cast<int>(controller.m_stSysConf.nSchemeSum)
                                             : 0;
}

std::optional<soap::Fault> getPresets(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const int count = schemeCount(c.controller);
    for (int scheme = 0; scheme < count; ++scheme) {
        preset(c.controller, c.answer, "timg:Preset", scheme);
    }
    return std::nullopt;
}

std::optional<soap::Fault> getCurrentPreset(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    int scheme = -1;
    c.controller.getParamScheme(scheme);
    // With no user scheme in force the answer simply holds no Preset.
    if (scheme >= 0 && scheme < schemeCount(c.controller)) {
        preset(c.controller, c.answer, "timg:Preset", scheme);
    }
    return std::nullopt;
}

std::optional<soap::Fault> setCurrentPreset(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const std::string token = textOf(child(c.request, "PresetToken"));
    const int count = schemeCount(c.controller);
    // Tokens are built and compared rather than parsed, so "Scheme01" or a number beyond the count
    // never reaches setParamScheme.
    for (int scheme = 0; scheme < count; ++scheme) {
        if (token == presetToken(scheme)) {
            if (!c.controller.setParamScheme(scheme)) {
                return receiver("ter:Action", "the scheme could not be switched");
            }
            return std::nullopt;
        }
    }
    return invalidArg("ter:NoImagingPreset", "no imaging preset with this token");
}

}  // namespace

// Gives the token as getPresets lists it, or an empty string when no user scheme is in force.
std::string presetInForce(ISensorController& controller) {
    int scheme = -1;
    controller.getParamScheme(scheme);
    return userSchemeInForce(controller) ? presetToken(scheme) : "";
}

std::vector<Entry> currentSettings(ISensorController& controller) {
    const ImagingMap map = styleMap(controller);
    std::vector<Entry> settings;
    for (const Field& field : fields()) {
        int value = 0;
        std::string text;
        // A field is left out, without a fault, when the style lacks it, its key cannot be read,
        // or its value has no text now.
        if (map.present(field) && controller.getParameter(static_cast<int>(field.key), value) &&
            map.toText(field, value, text)) {
            settings.push_back({field.setting, text});
        }
    }
    return settings;
}

// The style as the channel allows it now.
ImagingMap styleMap(ISensorController& controller) {
    // Built afresh from the controller's text at each call, so a map describes the moment it was
    // made. Callers testing many fields make one and keep it for the whole loop.
    return ImagingMap(controller.getUIStyleFile());
}

void imagingCapabilities(ISensorController& controller, TiXmlElement* parent,
                         const std::string& name) {
    const ImagingMap map = styleMap(controller);
    bool stabilization = false;
    for (const Field& f : fields()) {
        // Image stabilization is reported only if the table has a field on this key and the
        // current style holds what that field needs.
        if (f.key == KEY_ANTI_SHAKE_SWITCH && map.present(f)) stabilization = true;
    }
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("ImageStabilization", stabilization ? "true" : "false");
    caps->SetAttribute("Presets", "true");
}

std::span<const Row> imagingOperations() {
    // Static, so the returned span stays valid after the function ends. A handler is reachable
    // through this table only by its row, which ties the operation name to the function.
    static constexpr Row kRows[] = {
        {kImagingPath, kImagingNs, "GetServiceCapabilities", true, getImagingServiceCapabilities},
        {kImagingPath, kImagingNs, "GetImagingSettings", false, getImagingSettings},
        {kImagingPath, kImagingNs, "SetImagingSettings", false, setImagingSettings},
        {kImagingPath, kImagingNs, "GetOptions", false, getOptions},
        {kImagingPath, kImagingNs, "GetMoveOptions", false, getMoveOptions},
        {kImagingPath, kImagingNs, "Move", false, move},
        {kImagingPath, kImagingNs, "Stop", false, stop},
        {kImagingPath, kImagingNs, "GetStatus", false, getStatus},
        {kImagingPath, kImagingNs, "GetPresets", false, getPresets},
        {kImagingPath, kImagingNs, "GetCurrentPreset", false, getCurrentPreset},
        {kImagingPath, kImagingNs, "SetCurrentPreset", false, setCurrentPreset},
    };
    return kRows;
}

}  // namespace onvif
