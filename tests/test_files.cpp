// Stored files: parameter files of 8-byte little-endian records, the 4-byte version file, the
// whole-file reader, and replacement that survives a power cut at any step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "store/ParamFiles.h"
#include "support/StyleSupport.h"
#include "support/TestSupport.h"

using namespace sensor_test;
using namespace sensor_test::style;

namespace {

const std::string kParamFile = "/mnt/mtd/code/config_file/sensor0.cfg";
const std::string kVersionFile = "/mnt/mtd/code/config_file/snsversion.cfg";

const std::vector<KeyVal> kOld = {{34, 50}, {2337, 40}, {16, 1}};
const std::vector<KeyVal> kNew = {{34, 70}, {2337, 20}, {16, 0}, {2384, 3}, {8000, 2}};

// The set functions take a writable path and array, as the interface declares them; these
// hand them copies of the test's constant data.
int keyValToFile(const char* path, const KeyVal* set, u32 count) {
    std::string name = path;
    std::vector<KeyVal> copy(set, set + count);
    return ::keyValToFile(name.data(), copy.data(), count);
}
int keyValFromFile(const char* path, KeyVal* set, u32 count) {
    std::string name = path;
    return ::keyValFromFile(name.data(), set, count);
}

bool sameSet(const std::vector<KeyVal>& a, const std::vector<KeyVal>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
    }
    return true;
}

class StoredFiles : public testing::Test {
  protected:
    void TearDown() override { platform_sim::failFileSteps(0); }

    std::string fileBytes(const std::string& path) {
        std::string bytes;
        readDeviceFile(path, bytes);
        return bytes;
    }

    TempDeviceRoot root;
};

TEST_F(StoredFiles, ParameterFileNameFollowsTheChannel) {
    EXPECT_EQ(getParamFileName(1, 0), "/mnt/mtd/code/config_file/sensor0.cfg");
    EXPECT_EQ(getParamFileName(3, 2), "/mnt/mtd/code/config_file/sensor2.cfg");
    EXPECT_EQ(getParamFileName(2, 3), "/mnt/mtd/code/config_file/sensor-thermal3.cfg");
}

TEST_F(StoredFiles, RecordsAreEightByteLittleEndianWithoutHeader) {
    const KeyVal set[] = {{0x01020304u, -2}, {2384, 1}};
    std::string out =
        captureStdout([&] { EXPECT_EQ(keyValToFile(kParamFile.c_str(), set, 2), 0); });
    EXPECT_FALSE(hasAnyReport(out));
    const std::string expected("\x04\x03\x02\x01\xfe\xff\xff\xff\x50\x09\x00\x00\x01\x00\x00\x00",
                               16);
    EXPECT_EQ(fileBytes(kParamFile), expected);

    KeyVal back[2] = {{0x01020304u, 0}, {2384, 0}};
    out = captureStdout([&] { EXPECT_EQ(keyValFromFile(kParamFile.c_str(), back, 2), 0); });
    EXPECT_FALSE(hasAnyReport(out));
    EXPECT_TRUE(sameSet({back, back + 2}, {set, set + 2}));
}

TEST_F(StoredFiles, WritingReplacesALongerFileWithExactlyTheNewRecords) {
    writeKeyValFile(kParamFile, kNew);
    keyValToFile(kParamFile.c_str(), kOld.data(), static_cast<u32>(kOld.size()));
    EXPECT_TRUE(sameSet(readKeyValFile(kParamFile), kOld));
    EXPECT_FALSE(deviceFileExists(kParamFile + ".tmp"));
}

TEST_F(StoredFiles, ShortFileReplacesTheFirstEntriesAndReportsTheSize) {
    writeKeyValFile(kParamFile, {{1, 10}, {2, 20}});
    KeyVal set[3] = {{1, 7}, {2, 8}, {9, 9}};
    const std::string out =
        captureStdout([&] { EXPECT_EQ(keyValFromFile(kParamFile.c_str(), set, 3), 0); });
    EXPECT_TRUE(hasReport(out, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
    EXPECT_NE(out.find("file_name(/mnt/mtd/code/config_file/sensor0.cfg) nSize(16) sizeof(KeyVal) "
                       "= 8, p_nKeyValNum(3)\n"),
              std::string::npos);
    EXPECT_TRUE(sameSet({set, set + 3}, {{1, 10}, {2, 20}, {9, 9}}));
}

TEST_F(StoredFiles, LongFileGivesOnlyTheRecordsAskedWithoutReport) {
    writeDeviceFile(kParamFile, std::string("\x01\0\0\0\x0a\0\0\0\x02\0\0\0\x14\0\0\0\x03\0", 18));
    KeyVal set[1] = {{1, 0}};
    const std::string out =
        captureStdout([&] { EXPECT_EQ(keyValFromFile(kParamFile.c_str(), set, 1), 0); });
    EXPECT_FALSE(hasAnyReport(out));
    EXPECT_EQ(set[0].key, 1u);
    EXPECT_EQ(set[0].value, 10);
}

// keyValFromFile is the memory image read back: the records replace the array's entries, keys
// included, whatever keys the array held, without a report.
TEST_F(StoredFiles, ReadingGivesTheRecordsKeysIncluded) {
    writeKeyValFile(kParamFile, {{2337, 7}, {0xDEAD, 8}, {34, 9}});
    KeyVal set[3] = {{34, 1}, {2337, 2}, {16, 3}};
    const std::string out =
        captureStdout([&] { EXPECT_EQ(keyValFromFile(kParamFile.c_str(), set, 3), 0); });
    EXPECT_FALSE(hasAnyReport(out));
    EXPECT_TRUE(sameSet({set, set + 3}, {{2337, 7}, {0xDEAD, 8}, {34, 9}}));
}

// The controller's loader matches every stored record to the entry with its key, in any order:
// records of keys the set lacks are dropped with one report naming the file, the first such
// record and how many there were; keys the file lacks keep their values (a short file is
// reported as short).
TEST_F(StoredFiles, LoaderMatchesRecordsByKey) {
    struct Case {
        const char* name;
        std::vector<KeyVal> file;
        std::vector<KeyVal> loaded;
        const char* report;  // the detail of the one report, "" for none
    };
    const std::vector<KeyVal> set = {{34, 1}, {2337, 2}, {16, 3}};
    const Case cases[] = {
        {"in place", {{34, 4}, {2337, 5}, {16, 6}}, {{34, 4}, {2337, 5}, {16, 6}}, ""},
        {"two swapped", {{2337, 5}, {34, 4}, {16, 6}}, {{34, 4}, {2337, 5}, {16, 6}}, ""},
        {"shifted by one", {{2337, 5}, {16, 6}, {34, 4}}, {{34, 4}, {2337, 5}, {16, 6}}, ""},
        {"one foreign key",
         {{34, 4}, {0xDEAD, 9}, {16, 6}},
         {{34, 4}, {2337, 2}, {16, 6}},
         "record(1) key(57005) has no entry in the set: 1 records not loaded\n"},
        {"zero-filled",
         {{0, 0}, {0, 0}, {0, 0}},
         set,
         "record(0) key(0) has no entry in the set: 3 records not loaded\n"},
        {"a key missing",
         {{16, 6}, {34, 4}},
         {{34, 4}, {2337, 2}, {16, 6}},
         "nSize(16) sizeof(KeyVal) = 8, p_nKeyValNum(3)\n"},
        {"an extra record",
         {{16, 6}, {2321, 8}, {34, 4}, {2337, 5}},
         {{34, 4}, {2337, 5}, {16, 6}},
         "record(1) key(2321) has no entry in the set: 1 records not loaded\n"},
        {"a key twice",
         {{34, 4}, {2337, 5}, {16, 6}, {34, 7}},
         {{34, 4}, {2337, 5}, {16, 6}},
         "record(3) key(34) has no entry in the set: 1 records not loaded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeKeyValFile(kParamFile, c.file);
        std::vector<KeyVal> read = set;
        const std::string out =
            captureStdout([&] { EXPECT_EQ(loadStoredSet(kParamFile.c_str(), read.data(), 3), 0); });
        EXPECT_TRUE(sameSet(read, c.loaded));
        if (*c.report == '\0') {
            EXPECT_FALSE(hasAnyReport(out)) << out;
        } else {
            EXPECT_NE(out.find(std::string("file_name(/mnt/mtd/code/config_file/sensor0.cfg) ") +
                               c.report),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find("Assertion failed"), out.rfind("Assertion failed")) << out;
        }
    }
}

// A file that cannot be opened leaves the set as it was and answers -1, with the reports of
// keyValFromFile.
TEST_F(StoredFiles, LoaderOfAMissingFileLeavesTheSetAndFails) {
    std::vector<KeyVal> set = {{34, 1}, {2337, 2}};
    const std::string out =
        captureStdout([&] { EXPECT_EQ(loadStoredSet(kParamFile.c_str(), set.data(), 2), -1); });
    EXPECT_TRUE(hasReport(out, "file.open(file_name)"));
    EXPECT_TRUE(sameSet(set, {{34, 1}, {2337, 2}}));
}

TEST_F(StoredFiles, MissingFileReportsAndLeavesTheArray) {
    KeyVal set[2] = {{5, 5}, {6, 6}};
    const std::string out =
        captureStdout([&] { EXPECT_EQ(keyValFromFile(kParamFile.c_str(), set, 2), 0); });
    EXPECT_TRUE(hasReport(out, "file.open(file_name)"));
    EXPECT_TRUE(hasReport(out, "nSize == sizeof(KeyVal)*p_nKeyValNum"));
    EXPECT_TRUE(sameSet({set, set + 2}, {{5, 5}, {6, 6}}));
}

TEST_F(StoredFiles, WritingIntoAMissingFolderReportsAndFails) {
    const char* path = "/mnt/mtd/nowhere/sensor0.cfg";
    const std::string out = captureStdout(
        [&] { EXPECT_EQ(keyValToFile(path, kOld.data(), static_cast<u32>(kOld.size())), -1); });
    EXPECT_TRUE(hasReport(out, "file.open(file_name, QxFile::modeWrite | QxFile::modeTruncate)"));
    EXPECT_TRUE(hasReport(out, "nSize == sizeof(KeyVal)*p_nKeyValSum"));
    EXPECT_NE(out.find("file_name(/mnt/mtd/nowhere/sensor0.cfg)\n"), std::string::npos);
    EXPECT_FALSE(deviceFileExists(path));
}

// Nothing saved is never reported as saved: an unwritable folder, or a power cut at any step
// before the new file is in place on the medium, gives -1 and leaves the old file.
TEST_F(StoredFiles, WritingThatSavesNothingFailsAndKeepsTheOldFile) {
    writeKeyValFile(kParamFile, kOld);
    {
        UnwritableFolder folder("/mnt/mtd/code/config_file");
        std::string out = captureStdout([&] {
            EXPECT_EQ(keyValToFile(kParamFile.c_str(), kNew.data(), static_cast<u32>(kNew.size())),
                      -1);
        });
        EXPECT_TRUE(hasReport(out, "nSize == sizeof(KeyVal)*p_nKeyValSum"));
    }
    EXPECT_TRUE(sameSet(readKeyValFile(kParamFile), kOld));
    for (int step = 1; step <= 6; ++step) {  // open, write, flush, close, rename, folder flush
        SCOPED_TRACE(step);
        platform_sim::failFileSteps(step);
        int result = 0;
        captureStdout([&] {
            result = keyValToFile(kParamFile.c_str(), kNew.data(), static_cast<u32>(kNew.size()));
        });
        platform_sim::failFileSteps(0);
        EXPECT_EQ(result, -1);
    }
    EXPECT_EQ(keyValToFile(kParamFile.c_str(), kNew.data(), static_cast<u32>(kNew.size())), 0);
    EXPECT_TRUE(sameSet(readKeyValFile(kParamFile), kNew));
}

TEST_F(StoredFiles, VersionFileCases) {
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
        int result;
        u32 version;
    };
    const Case cases[] = {
        {"missing", false, "", -1, 0},
        {"empty", true, "", -1, 0},
        {"three bytes", true, std::string("\x08\0\0", 3), -1, 8},
        {"four bytes", true, std::string("\x08\0\0\0", 4), 0, 8},
        {"longer", true, std::string("\x07\x01\0\0\x09", 5), 0, 0x107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeDeviceFile(kVersionFile);
        if (c.present) writeDeviceFile(kVersionFile, c.bytes);
        u32 version = 0;
        const std::string out = captureStdout([&] { EXPECT_EQ(getVersion(&version), c.result); });
        EXPECT_FALSE(hasAnyReport(out));
        EXPECT_EQ(version, c.version);  // a short file still leaves its first bytes
    }
}

// The version file is read by the whole-file reader, whose debug trace names it.
TEST_F(StoredFiles, VersionIsReadByTheWholeFileReader) {
    writeDeviceFile(kVersionFile, std::string("\x08\0\0\0", 4));
    writeSignFile("6");
    u32 version = 0;
    const std::string out = captureStdout([&] { EXPECT_EQ(getVersion(&version), 0); });
    removeSignFile();
    EXPECT_EQ(version, 8u);
    EXPECT_NE(out.find("[sensor dbg] file:SensorFile.cpp fun:loadFromFile line:"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("open file:/mnt/mtd/code/config_file/snsversion.cfg\n"), std::string::npos)
        << out;
}

// A version file that is there but cannot be opened or read is told apart from one that holds
// no version: a folder in its place, a failed open, a failed read.
TEST_F(StoredFiles, VersionFileThatCannotBeReadIsNotAMissingVersion) {
    std::filesystem::create_directory(root.host(kVersionFile));
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), -2);
    std::filesystem::remove(root.host(kVersionFile));
    writeDeviceFile(kVersionFile, std::string("\x08\0\0\0", 4));
    for (int step : {1, 2}) {  // the open, the read
        SCOPED_TRACE(step);
        platform_sim::failFileSteps(step);
        EXPECT_EQ(getVersion(&version), -2);
        platform_sim::failFileSteps(0);
    }
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 8u);
}

TEST_F(StoredFiles, SetVersionWritesFourLittleEndianBytes) {
    writeDeviceFile(kVersionFile, "old version text");
    EXPECT_EQ(setVersion(8), 0);
    EXPECT_EQ(fileBytes(kVersionFile), std::string("\x08\0\0\0", 4));
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 8u);
}

TEST_F(StoredFiles, WholeFileReader) {
    writeDeviceFile("/tmp/a.txt", "abcdef");
    char buffer[8] = {};
    EXPECT_EQ(loadFromFile("/tmp/a.txt", buffer, 6), 6);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(loadFromFile("/tmp/a.txt", buffer, 0), 0);
    EXPECT_EQ(loadFromFile("/tmp/a.txt", buffer, 7), -1);  // shorter than asked
    std::string out;
    out = captureStdout([&] { EXPECT_EQ(loadFromFile("/tmp/none.txt", buffer, 4), -1); });
    EXPECT_FALSE(hasAnyReport(out));
    EXPECT_EQ(getFileLen("/tmp/a.txt"), 6);
}

TEST_F(StoredFiles, LengthOfAMissingFileReportsTheOpen) {
    INT64 length = -1;
    const std::string out = captureStdout([&] { length = getFileLen("/tmp/none.txt"); });
    EXPECT_TRUE(hasReport(out, "file.open(file_name)"));
    EXPECT_NE(out.find("file_name(/tmp/none.txt)\33[0m"), std::string::npos);
    EXPECT_EQ(length, 0);
}

// A power cut at every step of a replacement in turn (open, write, flush, close, rename, folder
// flush): the file afterwards holds the old records or the new ones, whole, never anything
// else, and a failed replacement is reported.
TEST_F(StoredFiles, ParameterFileSurvivesAPowerCutAtEveryStep) {
    bool sawOld = false;
    bool sawNew = false;
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        writeKeyValFile(kParamFile, kOld);
        platform_sim::failFileSteps(step);
        const std::string out = captureStdout(
            [&] { keyValToFile(kParamFile.c_str(), kNew.data(), static_cast<u32>(kNew.size())); });
        platform_sim::failFileSteps(0);
        const std::vector<KeyVal> after = readKeyValFile(kParamFile);
        const bool isOld = sameSet(after, kOld);
        const bool isNew = sameSet(after, kNew);
        EXPECT_TRUE(isOld || isNew);
        EXPECT_FALSE(isOld && sawNew);  // once a later cut lets it through, it stays through
        if (isOld) {
            EXPECT_TRUE(hasReport(out, "nSize == sizeof(KeyVal)*p_nKeyValSum"));
            EXPECT_FALSE(deviceFileExists(kParamFile + ".tmp"));
        }
        sawOld = sawOld || isOld;
        sawNew = sawNew || isNew;
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST_F(StoredFiles, VersionFileSurvivesAPowerCutAtEveryStep) {
    bool sawNew = false;
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        writeDeviceFile(kVersionFile, std::string("\x07\0\0\0", 4));
        platform_sim::failFileSteps(step);
        int result = 0;
        captureStdout([&] { result = setVersion(8); });
        platform_sim::failFileSteps(0);
        const std::string after = fileBytes(kVersionFile);
        if (after == std::string("\x07\0\0\0", 4)) {
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(after, std::string("\x08\0\0\0", 4));
            sawNew = true;
        }
    }
    EXPECT_TRUE(sawNew);
}

}  // namespace
