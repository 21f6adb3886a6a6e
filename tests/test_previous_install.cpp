// Tests of what an earlier install offers a setup run over it: its folder,
// named by the Apps entry, and its copy of the disc as the source.
#include "install.h"
#include "platform.h"
#include "previous_install.h"
#include "testkit.h"

#include <gtest/gtest.h>

namespace {

// A registry of the test's own (the double's text record off Windows; the
// real HKEY_CURRENT_USER under Wine, where the entry is written through the
// same calls) and a folder to point it at.
struct Prev {
    std::string root, dir, reg;
    Prev(const std::string &name)
    {
        root = scratch(name);
        for (char &c : root)
            if (c == '/') c = '\\';
        dir = root + "\\Games\\Kelpmire";
        reg = root + "\\reg";
        make_dirs(reg.c_str());
        set_env("KELP_REGISTRY_DIR", reg);
        pf_reg_delete_user_key(UNINSTALL_KEY);
    }
    ~Prev()
    {
        pf_reg_delete_user_key(UNINSTALL_KEY);
        set_env("KELP_REGISTRY_DIR", "");
    }
    void entry(const std::string &location) const
    {
        pf_key k = pf_reg_create_user_key(UNINSTALL_KEY);
        ASSERT_TRUE(k);
        pf_reg_set_string(k, "InstallLocation", location.c_str());
        pf_reg_close(k);
    }
    void disc_copy(const std::string &cd, bool whole) const
    {
        for (const char *f : {"DATA\\A.QAR", "DATA\\HD.QAR", "DATA\\T.QAR", "SETUP\\KMX.EXE", "SETUP\\PLAYW32.DLL"})
            if (whole || std::string(f) != "DATA\\T.QAR") put(cd + "\\" + f, "x");
    }
};

TEST(PreviousInstall, TheAppsEntrysFolderWhenItHoldsAnInstallOfOurs)
{
    struct Case {
        const char *name;
        void (*make)(const Prev &);
        const char *location; // "" for no entry; "@" for the folder
        bool taken;
    } cases[] = {
        {"game and its folder",
         [](const Prev &p) {
             put(p.dir + "\\kelpmire.exe", "MZ");
             make_dirs((p.dir + "\\game\\cd").c_str());
         },
         "@", true},
        {"only the uninstaller left",
         [](const Prev &p) {
             put(p.dir + "\\uninstall.exe", "MZ");
             make_dirs((p.dir + "\\game").c_str());
         },
         "@", true},
        {"no entry",
         [](const Prev &p) {
             put(p.dir + "\\kelpmire.exe", "MZ");
             make_dirs((p.dir + "\\game").c_str());
         },
         "", false},
        {"missing folder", [](const Prev &) {}, "@", false},
        {"another program's folder", [](const Prev &p) { put(p.dir + "\\readme.txt", "theirs"); }, "@", false},
        {"a game but no game folder", [](const Prev &p) { put(p.dir + "\\kelpmire.exe", "MZ"); }, "@", false},
        {"kelpmire.exe that is a folder",
         [](const Prev &p) {
             make_dirs((p.dir + "\\kelpmire.exe").c_str());
             make_dirs((p.dir + "\\game").c_str());
         },
         "@", false},
        {"relative entry",
         [](const Prev &p) {
             put(p.dir + "\\kelpmire.exe", "MZ");
             make_dirs((p.dir + "\\game").c_str());
         },
         "Games\\Kelpmire", false},
    };
    for (auto &c : cases) {
        Prev p("prev_folder");
        c.make(p);
        if (c.location[0]) p.entry(std::string(c.location) == "@" ? p.dir : c.location);
        char out[PATH_CAP] = "junk";
        EXPECT_EQ(previous_install_folder(out), c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(std::string(out), c.taken ? p.dir : "") << c.name;
    }
}

// Earlier versions recorded the folder as it was typed: it is offered as
// the full path that an install records today.
TEST(PreviousInstall, AFolderRecordedAsTypedIsOfferedByItsFullPath)
{
    Prev p("prev_typed");
    put(p.dir + "\\kelpmire.exe", "MZ");
    make_dirs((p.dir + "\\game").c_str());
    std::string typed = p.root + "\\Games\\\\Kelpmire\\";
    for (char &c : typed)
        if (c == '\\') c = '/';
    p.entry(typed);
    char out[PATH_CAP];
    ASSERT_EQ(previous_install_folder(out), 1);
    EXPECT_EQ(std::string(out), p.dir);
}

TEST(InstalledCopy, TheFoldersCopyOfTheDiscWhenItPassesTheCheck)
{
    Prev p("prev_copy");
    std::string cd = p.dir + "\\game\\cd";
    char out[PATH_CAP] = "before";
    {
        LogCapture log;
        EXPECT_EQ(installed_copy_source(p.dir.c_str(), out), 0) << "no copy";
        EXPECT_TRUE(log.lines().empty()) << "no copy is no failed check";
    }
    p.disc_copy(cd, false);
    {
        LogCapture log;
        EXPECT_EQ(installed_copy_source(p.dir.c_str(), out), 0) << "an incomplete copy";
        EXPECT_EQ(log.lines(), std::vector<std::string>{"CD check: DATA\\T.QAR missing"});
        EXPECT_EQ(std::string(out), "before");
    }
    p.disc_copy(cd, true);
    EXPECT_EQ(installed_copy_source(p.dir.c_str(), out), 1);
    EXPECT_EQ(std::string(out), cd);
    // The folder as typed: the source is named by the full path.
    EXPECT_EQ(installed_copy_source((p.dir + "\\").c_str(), out), 1);
    EXPECT_EQ(std::string(out), cd);
    EXPECT_EQ(installed_copy_source("Games\\Kelpmire", out), 0) << "a relative folder";
}

} // namespace
