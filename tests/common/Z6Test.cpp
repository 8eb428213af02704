// The settings store on the real registry of the test run's own Wine prefix.
#include "Z6.h"
#include "OzError.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <functional>

#include <windows.h>

namespace {

// Exercises the settings store by writing values and reading them back through the real registry.
// The fixture deletes the whole Software\Dorvex tree under HKEY_LOCAL_MACHINE around each test, so
// it must run only where those settings can be lost. Ordinary values go through the store, while
// StoreRaw plants types and lengths of the test's choosing. Refused writes are tried on
// RegistryKey directly.
class Z6Test : public ::testing::Test {
protected:
    // Every case starts on a machine that has never seen the program.
    void SetUp() override { ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex")); }
    void TearDown() override { RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"); }

    // The assertions inside leave only this helper, not the calling test, and they need its void
    // return type. The size is in bytes and includes a closing zero only if the caller counts one.
    static void StoreRaw(const char* name, DWORD type, const void* data, DWORD size)
    {
        const RegistryKey key = RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, kSettingsKey);
        ASSERT_TRUE(key.IsOpen());
        ASSERT_EQ(RegSetValueExA(key.Handle(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

    TZ6 m_store;
};

// Gives the refusal's text for comparison, or a fixed phrase if nothing was thrown.
std::string ErrorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const OzError& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST_F(Z6Test, FreshMachineReadsEmptyAndFirstWriteCreatesTheKeyWithItsParents)
{
    for (const char* name :
        {"RequestTimeout", "ChkSubdir", "ChkAll", "ChkU", "OzCheck", "Z6Check", "CurrZip", "CurrOz"})
        EXPECT_EQ(m_store.ReadValue(name), "") << name;
    // Reading must leave no trace: eight lookups later even the parent key does not exist.
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex", KEY_READ).IsOpen());

    EXPECT_EQ(m_store.WriteValue("ChkAll", "1"), "1");

    EXPECT_TRUE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ).IsOpen());
    EXPECT_EQ(m_store.ReadValue("ChkAll"), "1");
}

TEST_F(Z6Test, WriteThenReadGivesTheTextBackInAnyLetterCase)
{
    m_store.WriteValue("CurrZip", "z6eng123.zip");
    m_store.WriteValue("Path", "C:\\Program Files\\Ozvik\\Ozvik.exe");
    m_store.WriteValue("Korean", "검사");
    EXPECT_EQ(m_store.ReadValue("CurrZip"), "z6eng123.zip");
    // Registry value names ignore letter case, so this finds the value written as "CurrZip".
    EXPECT_EQ(m_store.ReadValue("currzip"), "z6eng123.zip");
    EXPECT_EQ(m_store.ReadValue("Path"), "C:\\Program Files\\Ozvik\\Ozvik.exe");
    EXPECT_EQ(m_store.ReadValue("Korean"), "검사");
    m_store.WriteValue("CurrZip", "z6eng124.zip");
    EXPECT_EQ(m_store.ReadValue("CurrZip"), "z6eng124.zip");
}

TEST_F(Z6Test, EmptyValueReadsLikeAMissingOne)
{
    m_store.WriteValue("ChkU", "");
    EXPECT_EQ(m_store.ReadValue("ChkU"), "");
    // Zero bytes are stored here, so the reader must cope with text that has no closing zero to
    // find.
    StoreRaw("ChkSubdir", REG_SZ, "", 0); // no terminator at all
    EXPECT_EQ(m_store.ReadValue("ChkSubdir"), "");
}

TEST_F(Z6Test, NumberValueIsAnErrorThatNamesIt)
{
    const DWORD one = 1;
    StoreRaw("ChkAll", REG_DWORD, &one, sizeof one);
    EXPECT_EQ(ErrorText([&] { m_store.ReadValue("ChkAll"); }), "Invalid data type for 'ChkAll'");
}

TEST_F(Z6Test, ExpandableTextIsReadWithoutExpansion)
{
    const char text[] = "%SystemRoot%\\x";
    // The array's size counts its closing zero, as stored registry text normally does.
    StoreRaw("CurrOz", REG_EXPAND_SZ, text, sizeof text);
    EXPECT_EQ(m_store.ReadValue("CurrOz"), "%SystemRoot%\\x");
}

TEST_F(Z6Test, TextIsTakenUpToItsFirstZero)
{
    // Eight bytes are stored, counting both zeros, but only the three before the first one come
    // back.
    const char text[] = "abc\0def";
    StoreRaw("CurrOz", REG_SZ, text, sizeof text);
    EXPECT_EQ(m_store.ReadValue("CurrOz"), "abc");
}

TEST_F(Z6Test, RefusedWriteNamesTheValue)
{
    // A read-only handle stands for an account that may not change the key.
    m_store.WriteValue("ChkU", "0");
    const RegistryKey readOnly = RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ);
    ASSERT_TRUE(readOnly.IsOpen());
    EXPECT_EQ(ErrorText([&] { readOnly.WriteString("ChkU", "1"); }), "Failed to set data for 'ChkU'");
    // A key that was never opened must fail with the same message as one without write access.
    EXPECT_EQ(ErrorText([&] { RegistryKey().WriteString("ChkU", "1"); }), "Failed to set data for 'ChkU'");
    // Neither refused write may have touched the stored text.
    EXPECT_EQ(m_store.ReadValue("ChkU"), "0");
}
