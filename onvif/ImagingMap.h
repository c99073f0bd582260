// The imaging settings of the standard (ImagingSettings20 and ImagingOptions20) on the
// controller's keys: one table of fields, and the conversions between the standard's texts and
// the keys' integers by what the dynamic style allows now.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "UiStyle.h"
#include "technic/QxTypes.h"

namespace onvif {

// How a field's text relates to its key's integer.
enum class Unit {
    number,   // the same number; the style's range or values are the standard's
    span,     // the standard's fixed range [low, high] laid linearly over the style's range
    choice,   // tokens, each standing for key values (the first allowed one is written)
    listed,   // the style's values are named by a quantity ("1/25", "0.5m") times `factor`
    seconds,  // an xs:duration ("PT5S") of the key's whole seconds
};

// One token of a choice field and the key value it stands for.
struct Choice {
    const char* token;
    s32 value;
};

// One field of the settings. Paths are element names below ImagingSettings / ImagingOptions,
// separated by "/"; a "[X]" after a name is one element of a list, told apart by its
// BoundaryType child X.
struct Field {
    const char* setting;
    const char* option;
    u32 key;
    Unit unit;
    double low = 0, high = 0;           // span
    std::span<const Choice> choices{};  // choice
    double factor = 1;                  // listed
    u32 alsoKey = 0;                    // a second key that receives the same value, or 0
};

// Every field, in the order the standard's schema lists the elements.
std::span<const Field> fields();

// What the dynamic style allows for one key (its one reading, uistyle).
using Limits = uistyle::Limits;

// One element text at a path: a setting, or one entry of the options.
struct Entry {
    std::string path;
    std::string text;
    bool operator==(const Entry&) const = default;
};

// The fields of one dynamic style document (the text getUIStyleFile answers).
class ImagingMap {
  public:
    explicit ImagingMap(const std::string& styleDocument);

    // Whether the style holds what the field needs; fields it lacks are left out everywhere.
    bool present(const Field& field) const;
    // The field's text for the key's value; false when the value has no text (not allowed now).
    bool toText(const Field& field, s32 value, std::string& text) const;
    // The key's value for the field's text; false with the reason when the options refuse it.
    bool toValue(const Field& field, const std::string& text, s32& value, std::string& why) const;
    // GetOptions: the entries of every present field (ranges as .../Min and .../Max).
    std::vector<Entry> options() const;
    // The style's limits of a key, or null when the style lacks the key.
    const Limits* limits(u32 key) const;

  private:
    // One text being read for a field; refuse() writes why it is refused into `why`.
    struct Reading {
        const Field& field;
        const std::string& text;
        std::string& why;
        bool refuse(const std::string& problem) const;
    };
    bool choiceValue(const Reading& r, s32& value) const;
    bool numberValue(const Reading& r, s32& value) const;  // number and seconds
    bool spanValue(const Reading& r, s32& value) const;
    bool listedValue(const Reading& r, s32& value) const;
    bool quantities(const Field& field, std::vector<std::pair<s32, double>>& out) const;
    bool bounds(const Field& field, s32& lowest, s32& highest) const;
    std::shared_ptr<const uistyle::Style> m_style;
};

// "2.5" -> 2.5 (a whole xs:float text, finite); false otherwise.
bool parseNumber(const std::string& text, double& number);
// The shortest text that reads back as the same float.
std::string numberText(double number);
// xs:duration "P[nD][T[nH][nM][n[.n]S]]" -> seconds; false for other texts or negatives.
bool parseDuration(const std::string& text, double& seconds);

}  // namespace onvif
