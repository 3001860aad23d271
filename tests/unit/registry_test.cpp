// The registry helpers over the native build's in-memory registry, which
// the runtime search tests stand on: it has to answer as Win32 does.
#include <gtest/gtest.h>

#include <cstring>

#include "os/posix/hooks.h"
#include "os/posix/memory_registry.h"
#include "os/registry.h"

namespace {

using os::registry_root;
constexpr registry_root hklm = registry_root::local_machine;
constexpr const char* key = "Software\\Tessaly\\Test";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::posix::use_memory_registry(&registry);
        registry.create(hklm, key);
    }
    void TearDown() override { os::posix::use_memory_registry(nullptr); }
    os::posix::memory_registry registry;
};

TEST(RegistryUnavailable, EveryHelperAnswersAsForAMissingKey) {
    char buf[16];
    std::uint32_t dword = 0;
    EXPECT_EQ(os::registry_create_key(hklm, key), -1);
    EXPECT_EQ(os::registry_read_string(hklm, key, "v", buf, sizeof buf), -1);
    EXPECT_EQ(os::registry_write_string(hklm, key, "v", "x"), -1);
    EXPECT_EQ(os::registry_write_expand_string(hklm, key, "v", "x"), -1);
    EXPECT_EQ(os::registry_read_dword(hklm, key, "v", &dword), -1);
    EXPECT_EQ(os::registry_write_dword(hklm, key, "v", 7), -1);
    EXPECT_EQ(os::registry_open_key(hklm, "Software"), nullptr);
}

TEST_F(RegistryTest, CreatingAnExistingKeyKeepsItsValues) {
    registry.set_string(hklm, key, "Kept", "yes");
    EXPECT_EQ(os::registry_create_key(hklm, "software\\TESSALY\\test"), 0);
    ASSERT_NE(registry.value(hklm, key, "Kept"), nullptr);
    EXPECT_EQ(registry.value(hklm, key, "Kept")->bytes, std::string("yes\0", 4));
}

TEST_F(RegistryTest, CreateMakesEveryMissingLevel) {
    EXPECT_EQ(os::registry_create_key(hklm, "Software\\A\\B\\C"), 0);
    EXPECT_NE(registry.find(hklm, "Software\\A\\B"), nullptr);
    EXPECT_NE(registry.find(hklm, "Software\\A\\B\\C"), nullptr);
    EXPECT_EQ(registry.find(registry_root::current_user, "Software\\A"), nullptr);
}

TEST_F(RegistryTest, WritersNeverCreateTheKey) {
    const char* missing = "Software\\Tessaly\\Missing";
    EXPECT_EQ(os::registry_write_string(hklm, missing, "v", "x"), -1);
    EXPECT_EQ(os::registry_write_expand_string(hklm, missing, "v", "x"), -1);
    EXPECT_EQ(os::registry_write_dword(hklm, missing, "v", 7), -1);
    EXPECT_EQ(registry.find(hklm, missing), nullptr);
}

TEST_F(RegistryTest, ReadResults) {
    registry.set_string(hklm, key, "Text", "value");
    registry.set_value(hklm, key, "Expand", os::registry_type_expand_string, std::string("%PATH%\\x\0", 9));
    registry.set_value(hklm, key, "Number", os::registry_type_dword, std::string("\x07\0\0\0", 4));
    registry.set_value(hklm, key, "Big", os::registry_type_dword_big_endian, std::string("\0\0\0\x07", 4));
    registry.set_value(hklm, key, "Long", os::registry_type_string, std::string(299, 'a') + '\0');
    struct {
        const char* path;
        const char* name;
        int string_result;
        int dword_result;
    } cases[] = {
        {key, "Text", 0, 1},  {key, "Expand", 0, 1}, {key, "Number", 1, 0}, {key, "Big", 1, 1},
        {key, "Long", 1, 1},  {key, "Missing", 1, 1}, {"Software\\Nope", "Text", -1, -1},
    };
    for (const auto& c : cases) {
        char buf[260];
        std::uint32_t dword = 0;
        EXPECT_EQ(os::registry_read_string(hklm, c.path, c.name, buf, sizeof buf), c.string_result) << c.name;
        EXPECT_EQ(os::registry_read_dword(hklm, c.path, c.name, &dword), c.dword_result) << c.name;
    }
}

TEST_F(RegistryTest, StringsReadBackAsStoredAndUnterminatedWhenStoredSo) {
    registry.set_value(hklm, key, "Expand", os::registry_type_expand_string, std::string("%PATH%\\x\0", 9));
    registry.set_value(hklm, key, "Bare", os::registry_type_string, "abc");
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(os::registry_read_string(hklm, key, "Expand", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "%PATH%\\x");
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(os::registry_read_string(hklm, key, "Bare", buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf, 4), "abc#");
}

TEST_F(RegistryTest, WrittenValuesAreStoredWithTerminatorAndLittleEndian) {
    EXPECT_EQ(os::registry_write_string(hklm, key, "Empty", ""), 0);
    EXPECT_EQ(os::registry_write_expand_string(hklm, key, "Expand", "%SystemRoot%"), 0);
    EXPECT_EQ(os::registry_write_dword(hklm, key, "Types", 7), 0);
    const auto* empty = registry.value(hklm, key, "Empty");
    const auto* expand = registry.value(hklm, key, "Expand");
    const auto* types = registry.value(hklm, key, "Types");
    ASSERT_TRUE(empty && expand && types);
    EXPECT_EQ(empty->type, os::registry_type_string);
    EXPECT_EQ(empty->bytes, std::string(1, '\0'));
    EXPECT_EQ(expand->type, os::registry_type_expand_string);
    EXPECT_EQ(expand->bytes, std::string("%SystemRoot%\0", 13));
    EXPECT_EQ(types->type, os::registry_type_dword);
    EXPECT_EQ(types->bytes, std::string("\x07\0\0\0", 4));
    std::uint32_t dword = 0;
    EXPECT_EQ(os::registry_read_dword(hklm, key, "Types", &dword), 0);
    EXPECT_EQ(dword, 7u);
}

TEST_F(RegistryTest, SubkeysEnumerateWithoutRegardToCaseAndStopAtANameThatDoesNotFit) {
    registry.create(hklm, "Software\\Vendor\\b");
    registry.create(hklm, "Software\\Vendor\\A");
    registry.create(hklm, ("Software\\Vendor\\c" + std::string(20, 'x')).c_str());
    os::handle k = os::registry_open_key(hklm, "Software\\Vendor");
    ASSERT_NE(k, nullptr);
    char name[8];
    ASSERT_TRUE(os::registry_enum_key(k, 0, name, sizeof name));
    EXPECT_STREQ(name, "A");
    ASSERT_TRUE(os::registry_enum_key(k, 1, name, sizeof name));
    EXPECT_STREQ(name, "b");
    EXPECT_FALSE(os::registry_enum_key(k, 2, name, sizeof name));  // too long for the area
    EXPECT_FALSE(os::registry_enum_key(k, 3, name, sizeof name));
    os::registry_close_key(k);
}

}  // namespace
