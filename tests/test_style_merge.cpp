// Style merge: which condition elements apply (detail fields, five-character comparison), the
// Modify, AddAfter and Delete directives in order, the merged style file (replaced, never
// written through a link; the text in memory when it cannot be written) and bad input (a
// style that does not parse whole gives no style, a diversity document that does not is not
// applied).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"
#include "technic/QxXmlDocument.h"

using namespace sensor_test;
using namespace sensor_test::style;
using Keys = std::vector<std::string>;

namespace {

const char kStyle[] = "<style><tab key=\"a\"/><tab key=\"b\"/><tab key=\"c\"/></style>";

class StyleMerge : public testing::Test {
  protected:
    // Merges the diversity text into the style text for a module with this detail text; the
    // output of the merge goes to `out`.
    std::string merge(const std::string& detail, const std::string& style,
                      const std::string& diversity) {
        ModuleConfig module{};
        std::strncpy(module.szDetail, detail.c_str(), sizeof(module.szDetail) - 1);
        HeapText text(style);
        std::string divText = diversity;
        out =
            captureStdout([&] { EXPECT_EQ(mergeStyle(&module, &text.get(), divText.data()), 0); });
        return text.str();
    }
    Keys mergedKeys(const std::string& detail, const std::string& diversity) {
        return tabKeys(merge(detail, kStyle, diversity));
    }

    TempDeviceRoot root;
    std::string out;
};

// `depth` elements nested in one another.
std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// One condition element on "isInfrared" that adds tab "x" after "a".
std::string addXWhen(const std::string& accepted) {
    return "<c isInfrared=\"" + accepted +
           "\"><AddAfter tab_key=\"a\"><tab key=\"x\"/></AddAfter></c>";
}

TEST_F(StyleMerge, ConditionValuesAreComparedOverFiveCharacters) {
    struct Case {
        const char* detailValue;
        const char* accepted;
        bool applies;
    };
    const Case cases[] = {
        {"1", "0,1", true},
        {"1", "1", true},
        {"10", "1", false},
        {"1", "10", false},
        {"2", "0,1", false},
        {"abcdefgh", "abcdeXYZ", true},  // the first five characters are equal
        {"abcdXfgh", "abcdYfgh", false},
        {"123456789AB", "12345", true},  // a detail value counts with 9 characters at most
        {"1,0", "1,0", true},            // no piece equal: the whole value is compared
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.detailValue << " / " << c.accepted);
        const Keys keys =
            mergedKeys(std::string("(isInfrared=") + c.detailValue + ")", addXWhen(c.accepted));
        EXPECT_EQ(keys, c.applies ? Keys({"a", "x", "b", "c"}) : Keys({"a", "b", "c"}));
    }
}

TEST_F(StyleMerge, AttributeThatIsNoDetailFieldNeverApplies) {
    EXPECT_EQ(mergedKeys("(isInfrared=1)", "<c lensType=\"1\"><Delete tab_key=\"a\"/></c>"),
              Keys({"a", "b", "c"}));
}

TEST_F(StyleMerge, ConditionElementAppliesOnceThroughItsFirstMatchingAttribute) {
    EXPECT_EQ(mergedKeys("(isInfrared=1)(isPtz=1)",
                         "<c isInfrared=\"1\" isPtz=\"1\"><AddAfter tab_key=\"a\"><tab "
                         "key=\"x\"/></AddAfter></c>"),
              Keys({"a", "x", "b", "c"}));
    EXPECT_EQ(mergedKeys("(isPtz=1)",
                         "<c isInfrared=\"1\" isPtz=\"1\"><Delete "
                         "tab_key=\"a\"/></c>"),
              Keys({"b", "c"}));
}

TEST_F(StyleMerge, EveryConditionElementIsEvaluatedInOrder) {
    EXPECT_EQ(
        mergedKeys("(isInfrared=1)(lens=fixed)",
                   "<c isInfrared=\"1\"><AddAfter tab_key=\"a\"><tab key=\"x\"/></AddAfter></c>"
                   "<c lens=\"motor\"><Delete tab_key=\"b\"/></c>"
                   "<c lens=\"fixed\"><Delete tab_key=\"x\"/></c>"),
        Keys({"a", "b", "c"}));
}

TEST_F(StyleMerge, DirectivesActInOrderOnTheDocumentAsLeft) {
    struct Case {
        const char* name;
        const char* directives;
        Keys keys;
    };
    const Case cases[] = {
        {"Modify keeps the place",
         "<Modify tab_key=\"b\"><tab key=\"y\"/></Modify>",
         {"a", "y", "c"}},
        {"AddAfter inserts after",
         "<AddAfter tab_key=\"c\"><tab key=\"y\"/></AddAfter>",
         {"a", "b", "c", "y"}},
        {"Delete removes", "<Delete tab_key=\"a\"/>", {"b", "c"}},
        {"old key gone after Modify",
         "<Modify tab_key=\"b\"><tab key=\"y\"/></Modify><AddAfter tab_key=\"b\"><tab "
         "key=\"z\"/></AddAfter>",
         {"a", "y", "c"}},
        {"new key found after Modify",
         "<Modify tab_key=\"b\"><tab key=\"y\"/></Modify><AddAfter tab_key=\"y\"><tab "
         "key=\"z\"/></AddAfter>",
         {"a", "y", "z", "c"}},
        {"Delete before AddAfter",
         "<Delete tab_key=\"a\"/><AddAfter tab_key=\"a\"><tab "
         "key=\"z\"/></AddAfter>",
         {"b", "c"}},
        {"unknown action", "<Rename tab_key=\"a\"><tab key=\"z\"/></Rename>", {"a", "b", "c"}},
        {"no such tab", "<Delete tab_key=\"q\"/>", {"a", "b", "c"}},
        {"no tab_key", "<Delete/><Modify><tab key=\"z\"/></Modify>", {"a", "b", "c"}},
        {"first content only",
         "<AddAfter tab_key=\"a\"><tab key=\"y\"/><tab key=\"z\"/></AddAfter>",
         {"a", "y", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergedKeys("(m=1)", std::string("<c m=\"1\">") + c.directives + "</c>"), c.keys);
        EXPECT_FALSE(hasAnyReport(out));
    }
}

TEST_F(StyleMerge, DeleteOnASharedKeyRemovesOnlyTheFirst) {
    const std::string merged =
        merge("(m=1)", "<style><tab key=\"a\" n=\"1\"/><tab key=\"a\" n=\"2\"/></style>",
              "<c m=\"1\"><Delete tab_key=\"a\"/></c>");
    EXPECT_EQ(tabKeys(merged), Keys({"a"}));
    EXPECT_NE(merged.find("n=\"2\""), std::string::npos);
}

TEST_F(StyleMerge, DirectiveWithoutContentLeavesTheDocumentAndReports) {
    EXPECT_EQ(
        mergedKeys("(m=1)", "<c m=\"1\"><Modify tab_key=\"a\"/><AddAfter tab_key=\"b\"/></c>"),
        Keys({"a", "b", "c"}));
    EXPECT_TRUE(hasReport(out, "NULL != content"));
}

TEST_F(StyleMerge, ConditionWithoutDirectivesIsReported) {
    EXPECT_EQ(mergedKeys("(m=1)", "<c m=\"1\"/>"), Keys({"a", "b", "c"}));
    EXPECT_TRUE(hasReport(out, "NULL != (node_second = node_first->FirstChildElement())"));
}

TEST_F(StyleMerge, MergedTextIsTheMergedStyleFile) {
    const std::string merged = merge("(m=0)", kStyle, "<c m=\"1\"><Delete tab_key=\"a\"/></c>");
    std::string file;
    ASSERT_TRUE(readDeviceFile(UI_MERGE_STYLE_FILE, file));
    EXPECT_EQ(merged, file);
    EXPECT_EQ(tabKeys(file), Keys({"a", "b", "c"}));
    EXPECT_FALSE(hasAnyReport(out));
}

TEST_F(StyleMerge, UpdateStyleTabOnADocumentWithoutTabsReports) {
    TiXmlDocument empty;
    TiXmlElement content("tab");
    const std::string report =
        captureStdout([&] { EXPECT_EQ(updateStyleTab(&empty, "Delete", "a", &content), 0); });
    EXPECT_TRUE(
        hasReport(report, "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"));
}

TEST_F(StyleMerge, EmptyStyleGivesAnEmptyTextWithReports) {
    const std::string merged = merge("(m=1)", "", "<c m=\"1\"><Delete tab_key=\"a\"/></c>");
    EXPECT_EQ(merged, "");
    EXPECT_TRUE(hasReport(out, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"));
    EXPECT_TRUE(
        hasReport(out, "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"));
    EXPECT_TRUE(hasReport(out, "loadFromFile(\"/tmp/merge_style.xml\", *ui_style, file_len) > 0"));
    EXPECT_TRUE(deviceFileExists(UI_MERGE_STYLE_FILE));
}

// A diversity text without any element has no directives: the style stays as it is.
TEST_F(StyleMerge, DiversityTextWithoutElementsLeavesTheStyle) {
    for (const char* diversity : {"", "just some words", "  \n "}) {
        SCOPED_TRACE(diversity);
        EXPECT_EQ(mergedKeys("(m=1)", diversity), Keys({"a", "b", "c"}));
        EXPECT_TRUE(
            hasReport(out, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"));
    }
}

// A diversity document that does not parse whole (cut, refused as too deep) is not applied, not
// even the directives before the damage: the style is used as it stands, with one report that
// names the document.
TEST_F(StyleMerge, DamagedDiversityDocumentIsNotApplied) {
    struct Case {
        const char* name;
        std::string diversity;
    };
    const Case cases[] = {
        {"cut after a whole directive", "<c m=\"1\"><Delete tab_key=\"a\"/>"},
        {"cut in the middle", "<c m=\"1\"><Delete tab_k"},
        {"too deeply nested", nested("<c m=\"1\">", "</c>", 3000)},
        {"deep behind filler", "<c m=\"1\">" + nested("<d>/>", "</d>", 60000) + "</c>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tabKeys(merge("(m=1)", kStyle, c.diversity)), Keys({"a", "b", "c"}));
        EXPECT_TRUE(
            hasReport(out, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"));
        EXPECT_NE(out.find("ui_styleDiversity does not parse ("), std::string::npos) << out;
        EXPECT_NE(out.find("none of its directives is applied\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Assertion failed"), out.rfind("Assertion failed")) << out;
    }
}

// The merged style file cannot be written (its folder is missing): the channel still gets the
// merged text, with the reports.
TEST_F(StyleMerge, MergedTextInMemoryIsUsedWhenTheFileCannotBeWritten) {
    // A folder where the new file's temporary name would be: it can be neither removed nor
    // opened as a file.
    std::filesystem::create_directories(root.host(std::string(UI_MERGE_STYLE_FILE) + ".tmp/x"));
    const std::string merged = merge("(m=1)", kStyle, "<c m=\"1\"><Delete tab_key=\"a\"/></c>");
    EXPECT_EQ(tabKeys(merged), Keys({"b", "c"}));
    EXPECT_TRUE(hasReport(out, "loadFromFile(\"/tmp/merge_style.xml\", *ui_style, file_len) > 0"));
    EXPECT_FALSE(deviceFileExists(UI_MERGE_STYLE_FILE));
}

// Links planted at the merged style file's name and at its temporary name (every process may
// write /tmp) are replaced by the new file; the files they point at stay untouched.
TEST_F(StyleMerge, LinksPlantedAtTheMergedFileAreReplacedNotWrittenThrough) {
    namespace fs = std::filesystem;
    writeDeviceFile("/victim.txt", "precious");
    writeDeviceFile("/victim2.txt", "precious too");
    fs::create_symlink(root.host("/victim.txt"), root.host(UI_MERGE_STYLE_FILE));
    fs::create_symlink(root.host("/victim2.txt"),
                       root.host(std::string(UI_MERGE_STYLE_FILE) + ".tmp"));

    const std::string merged = merge("(m=1)", kStyle, "<c m=\"1\"><Delete tab_key=\"a\"/></c>");

    std::string victim;
    ASSERT_TRUE(readDeviceFile("/victim.txt", victim));
    EXPECT_EQ(victim, "precious");
    ASSERT_TRUE(readDeviceFile("/victim2.txt", victim));
    EXPECT_EQ(victim, "precious too");
    EXPECT_FALSE(fs::is_symlink(root.host(UI_MERGE_STYLE_FILE)));
    std::string file;
    ASSERT_TRUE(readDeviceFile(UI_MERGE_STYLE_FILE, file));
    EXPECT_EQ(file, merged);
    EXPECT_EQ(tabKeys(merged), Keys({"b", "c"}));
    EXPECT_FALSE(hasAnyReport(out));
}

TEST_F(StyleMerge, BadStyleTextIsReportedWithoutCrash) {
    struct Case {
        const char* name;
        std::string style;
        bool parses;
    };
    const Case cases[] = {
        {"not XML", "not XML at all", false},
        {"cut in the middle", "<style><tab key=\"a\"><item id=", false},
        {"too deeply nested", "<style>" + nested("<tab key=\"a\">", "</tab>", 3000) + "</style>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string merged =
            merge("(m=1)", c.style, "<c m=\"1\"><Delete tab_key=\"a\"/></c>");
        EXPECT_EQ(hasReport(out, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"), !c.parses);
        QxXmlDocument back;
        EXPECT_TRUE(merged.empty() || back.LoadMem(merged.c_str(), TIXML_ENCODING_UTF8));
    }
}

}  // namespace
