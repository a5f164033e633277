/*
 * Checks how Settings writes and reads Braxel.xml in the folder named by Exe_Dir. The values live
 * in shared variables of UComon, not in an object, so a test calls Save_Setting or Read_Settings
 * and then looks at the file or the variables. Exe_Dir must therefore be set before each call.
 */
#include "helpers.h"
#include "state/Settings.h"

#include <gtest/gtest.h>

using namespace UComon;

namespace {
// The comparison is byte for byte: one line with no XML declaration and no line break at the end,
// flags as 1 or 0.
const QByteArray kDefaultFile =
    "<Conf_Settings><lastproj><projectname>Plant 7</projectname></lastproj><lastipadd><ipaddress>"
    "192.168.2.205</ipaddress></lastipadd><lastlang><language>English</language></lastlang>"
    "<lastinternet><enable_internet>1</enable_internet><enable_update>0</enable_update>"
    "<enable_jump_field_tables>1</enable_jump_field_tables><Double_Click_Auto_Size>0"
    "</Double_Click_Auto_Size></lastinternet></Conf_Settings>";
}

TEST(Settings, WritesOneLineInFixedOrderAndReadsItBack) {
    TempHome home;
    Exe_Dir = home.path();
    Project_Name = "Plant 7";
    Last_IP_Address = "192.168.2.205";
    Language_Name = "English";
    Enable_Internet = true;
    Enable_Jump_Field_Tables = true;
    ASSERT_EQ(Settings::Save_Setting(), QString());
    EXPECT_EQ(home.read("Braxel.xml"), kDefaultFile);

    // Clears the values first; otherwise those set above would satisfy the checks even if nothing
    // was read.
    resetState();
    Exe_Dir = home.path();
    Settings::Read_Settings();
    EXPECT_EQ(Project_Name, "Plant 7");
    EXPECT_TRUE(Enable_Internet);
    EXPECT_FALSE(Enable_Update);
    EXPECT_TRUE(Enable_Jump_Field_Tables);
    EXPECT_FALSE(Double_Click_Auto_Size);
}

TEST(Settings, DamagedOrOddFilesGiveDefaultsValueByValue) {
    struct Case { const char* name; QByteArray content; QString project, ip, language; bool internet; };
    // Content that cannot be parsed, or that starts with an XML declaration, gives defaults for
    // everything, although the declaration row holds project A. Otherwise each value stands alone:
    // an element that is present but empty gives an empty address rather than the default, and the
    // space before Deutsch is kept.
    const Case cases[] = {
        {"missing", QByteArray(), "", "192.168.2.205", "English", false},
        {"empty", "", "", "192.168.2.205", "English", false},
        {"binary", QByteArray("\x00\x01\xFF\xFE garbage", 13), "", "192.168.2.205", "English", false},
        {"not well-formed", "<Conf_Settings><lastproj>", "", "192.168.2.205", "English", false},
        {"declaration first",
         "<?xml version=\"1.0\"?><Conf_Settings><lastproj><projectname>A</projectname></lastproj>"
         "</Conf_Settings>", "", "192.168.2.205", "English", false},
        {"other order, other root name, extra elements, empty address, flag as word",
         "<Root><lastinternet><enable_update>1</enable_update><enable_internet>true</enable_internet>"
         "</lastinternet><x/><lastipadd><ipaddress></ipaddress></lastipadd><lastlang><language> Deutsch"
         "</language></lastlang></Root>", "", "", " Deutsch", false},
        {"leaf with a child element", "<C><lastproj><projectname><b>A</b></projectname></lastproj></C>",
         "", "192.168.2.205", "English", false},
    };
    for (const Case& c : cases) {
        TempHome home;
        Exe_Dir = home.path();
        // A null array means no file at all, while the row with "" writes a file of zero bytes.
        if (!c.content.isNull()) home.write("Braxel.xml", c.content);
        Settings::Read_Settings();
        EXPECT_EQ(Project_Name, c.project) << c.name;
        EXPECT_EQ(Last_IP_Address, c.ip) << c.name;
        EXPECT_EQ(Language_Name, c.language) << c.name;
        EXPECT_EQ(Enable_Internet, c.internet) << c.name;
    }
}

TEST(Settings, FlagIsTrueOnlyForExactlyOne) {
    const char* texts[] = {"1", " 1", "true", "0", "", "01"};
    for (const char* t : texts) {
        TempHome home;
        Exe_Dir = home.path();
        home.write("Braxel.xml", QByteArray("<C><lastinternet><enable_update>") + t +
                                     "</enable_update></lastinternet></C>");
        Settings::Read_Settings();
        // The text is wrapped in a QByteArray because == on two char pointers would compare
        // addresses.
        EXPECT_EQ(Enable_Update, QByteArray(t) == "1") << t;
    }
}

TEST(Settings, FailedWriteIsReportedWithTheFileName) {
    TempHome home;
    home.write("notafolder", "x");
    Exe_Dir = home.file("notafolder"); // even root cannot create a file below a file
    // Save_Setting returns an empty string on success and a message otherwise.
    const QString failure = Settings::Save_Setting();
    EXPECT_TRUE(failure.contains("Braxel.xml")) << failure.toStdString();
    EXPECT_EQ(home.read("notafolder"), "x");
}
