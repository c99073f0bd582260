// The style merge: the style-diversity document's directives whose conditions the module's
// detail fields meet are applied to the style document, which then becomes the merged style
// file and the channel's style text.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "debug/SensorDebug.h"
#include "store/WholeFile.h"
#include "style/StyleModel.h"
#include "technic/QxXmlDocument.h"
#include "technic/StringHandler.h"

SNS_DIAG_FILE(SensorFile)

namespace {

// A detail value takes part in the comparison with at most 9 characters (10-byte buffer).
constexpr size_t kDetailValueBuffer = 10;
// Accepted values and detail values are compared over their first five characters.
constexpr size_t kComparedLength = 5;

// All controllers share the one merged style file: writing and reading it back must not
// overlap between two merges.
std::mutex g_mergeFileMutex;

// `text` as a heap text resized with the C allocator.
void copyText(char*& heap, const std::string& text) {
    char* resized = static_cast<char*>(std::realloc(heap, text.size() + 1));
    if (resized == nullptr) return;
    heap = resized;
    std::memcpy(heap, text.c_str(), text.size() + 1);
}

bool sameValue(const char* accepted, const char* value) {
    return std::strncmp(accepted, value, kComparedLength) == 0;
}

// Whether the condition attribute's value list (or, failing that, its whole value) accepts the
// detail value.
bool acceptsValue(const char* list, const char* value) {
    std::vector<std::string> pieces;
    StringHandler::split(list, pieces, ",");
    for (const std::string& piece : pieces) {
        if (sameValue(piece.c_str(), value)) return true;
    }
    return sameValue(list, value);
}

// Applies the directives of a condition element in order.
void applyDirectives(const sensor::debug::Operation& sns_op, TiXmlDocument& doc_style,
                     const TiXmlElement& condition, const TiXmlAttribute& attribute) {
    const TiXmlElement* node_second = condition.FirstChildElement();
    // Kept as hosts see it: a condition text, an assignment this code does not make.
    SNS_ASSERT(NULL != node_second, "NULL != (node_second = node_first->FirstChildElement())", "");
    for (const TiXmlElement* directive = node_second; directive != nullptr;
         directive = directive->NextSiblingElement()) {
        SNS_TRACE(dbg, "modi_attr->Name()(%s), modi_attr->Value()(%s)\n", attribute.Name(),
                  attribute.Value());
        updateStyleTab(&doc_style, directive->Value(), directive->Attribute("tab_key"),
                       directive->FirstChildElement());
        SNS_TRACE(dbg, "modi_attr->Name()(%s), modi_attr->Value()(%s)\n", attribute.Name(),
                  attribute.Value());
    }
}

// A condition element applies through its first attribute whose detail field exists and whose
// value list accepts the field's value; it applies at most once.
void applyCondition(const sensor::debug::Operation& sns_op, TiXmlDocument& doc_style,
                    const TiXmlElement& condition, const char* detail) {
    for (const TiXmlAttribute* attribute = condition.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        SNS_TRACE(dbg, "modi_attr->Name()(%s), modi_attr->Value()(%s)\n", attribute->Name(),
                  attribute->Value());
        char nVal[kDetailValueBuffer] = {};
        const bool found = getDetailFieldToStr(detail, attribute->Name(), nVal) == 0;
        if (!found || !acceptsValue(attribute->Value(), nVal)) {
            SNS_TRACE(dbg, "modi_attr->Name()(%s), modi_attr->Value()(%s) nVal(%s)\n",
                      attribute->Name(), attribute->Value(), nVal);
            continue;
        }
        SNS_TRACE(dbg, "modi_attr->Name()(%s), modi_attr->Value()(%s)\n", attribute->Name(),
                  attribute->Value());
        applyDirectives(sns_op, doc_style, condition, *attribute);
        return;
    }
}

constexpr sensor::debug::Operation kMergeStyle{sns_file, "mergeStyle",
                                               "int mergeStyle(ModuleConfig*, char**, char*)"};

}  // namespace

int mergeStyle(ModuleConfig* moduleConfig, char** ui_style, char* ui_styleDiversity) {
    SNS_OPERATION_IS(kMergeStyle);
    return sensor::style::merge(moduleConfig, ui_style, ui_styleDiversity, "ui_styleDiversity",
                                nullptr);
}

int sensor::style::merge(ModuleConfig* moduleConfig, char** ui_style, char* ui_styleDiversity,
                         const char* diversityName, QxXmlDocument* merged) {
    const sensor::debug::Operation& sns_op = kMergeStyle;
    // Merged in the caller's document when it asks for it, so that it needs no copy.
    QxXmlDocument own;
    QxXmlDocument& doc_style = merged != nullptr ? *merged : own;
    const bool styleParsed = doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8);
    SNS_ASSERT(styleParsed, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)", "");
    // The style's text gives way to the merged text below: it is not held while the document is.
    std::free(*ui_style);
    *ui_style = nullptr;
    QxXmlDocument doc_style_div;
    const bool diversityParsed = doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8);
    SNS_ASSERT(diversityParsed, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)",
               "%s does not parse (%s): none of its directives is applied\n", diversityName,
               doc_style_div.ErrorDesc());
    // A style cut short or refused leaves part of a tree. Used as if whole it would give a
    // smaller parameter set, and a flush would shorten the stored files: the channel gets no
    // style instead. A diversity document that does not parse whole (or has no element) is not
    // applied at all, not in part: the style is used as it stands.
    if (!styleParsed) doc_style.Clear();
    if (!diversityParsed) doc_style_div.Clear();

    const TiXmlElement* node_first = doc_style_div.RootElement();
    // A document that did not parse has had its one report.
    // Kept as hosts see it: a condition text, an assignment this code does not make.
    SNS_ASSERT(NULL != node_first || !diversityParsed,
               "NULL != (node_first = doc_style_div.RootElement())", "");
    for (; node_first != nullptr; node_first = node_first->NextSiblingElement()) {
        applyCondition(sns_op, doc_style, *node_first, moduleConfig->szDetail);
    }
    doc_style_div.Clear();  // applied: its tree is not held while the merged style is printed

    std::string mergedText;
    doc_style.getXmlString(mergedText);
    SNS_TRACE_COLOR(info, 35, "%s\n", mergedText.c_str());
    // Replaced as a new file renamed over the old name: a link planted there (every process may
    // write /tmp) is replaced, never written through.
    std::lock_guard<std::mutex> fileLock(g_mergeFileMutex);
    const INT64 length = static_cast<INT64>(mergedText.size());
    std::string path = UI_MERGE_STYLE_FILE;
    const bool saved = saveToFile(path.data(), mergedText.data(), length) == length;
    const bool reloaded = saved && sensor::store::loadWholeFile(UI_MERGE_STYLE_FILE, *ui_style) > 0;
    // Kept as hosts see it: names loadFromFile, whose read loadWholeFile does.
    SNS_ASSERT(reloaded, "loadFromFile(\"/tmp/merge_style.xml\", *ui_style, file_len) > 0", "");
    // The merged text is in memory whatever became of the file.
    if (!reloaded) copyText(*ui_style, mergedText);
    return 0;
}

int updateStyleTab(TiXmlDocument* doc_style, const char* action, const char* tab_key,
                   const TiXmlElement* content) {
    SNS_OPERATION();
    TiXmlElement* root = doc_style->RootElement();
    TiXmlElement* tab_node = root != nullptr ? root->FirstChildElement() : nullptr;
    // Kept as hosts see it: a condition text, an assignment this code does not make.
    SNS_ASSERT(NULL != tab_node,
               "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())", "");
    if (tab_key == nullptr) return 0;
    for (; tab_node != nullptr; tab_node = tab_node->NextSiblingElement()) {
        const char* key = tab_node->Attribute("key");
        if (key != nullptr && std::strcmp(key, tab_key) == 0) break;
    }
    if (tab_node == nullptr) return 0;

    const bool modify = std::strcmp(action, "Modify") == 0;
    const bool addAfter = std::strcmp(action, "AddAfter") == 0;
    if (modify || addAfter) {
        // Without content there is nothing to put in place: the document stays as it is.
        SNS_ASSERT(NULL != content, "NULL != content", "action(%s) tab_key(%s)\n", action, tab_key);
        if (content == nullptr) return 0;
        root->InsertAfterChild(tab_node, *content);
    }
    if (modify || std::strcmp(action, "Delete") == 0) root->RemoveChild(tab_node);
    return 0;
}
