/*
 * Checks that InitBranding fills in the branding values, and that the language server address can
 * be replaced and put back.
 */
#include <gtest/gtest.h>

#include "core/modQuindle.h"

TEST(Branding, InitBrandingFillsTheValuesFromTheVersionInformation) {
    // Set to true first, so that the false expected below can only come from InitBranding.
    modQuindle::UseSkin = true;
    modQuindle::ShowBanner = true;
    modQuindle::InitBranding();
    EXPECT_EQ(modQuindle::ProgramName, "Tolvane");
    EXPECT_EQ(modQuindle::CompanyName, modQuindle::ProgramName);
    EXPECT_EQ(modQuindle::Website, QStringLiteral(TOLVANE_WEBSITE));
    EXPECT_FALSE(modQuindle::Website.contains("://"));
    EXPECT_EQ(modQuindle::ProductID, 29);
    EXPECT_FALSE(modQuindle::UseSkin);
    EXPECT_FALSE(modQuindle::ShowBanner);
    EXPECT_FALSE(modQuindle::UseCustomIcon);
    EXPECT_EQ(modQuindle::BannerURL, "http://");
    // Calling it again must give the same name.
    modQuindle::InitBranding();
    EXPECT_EQ(modQuindle::ProgramName, "Tolvane");
    EXPECT_EQ(modQuindle::VersionText(),
              QString::number(TOLVANE_VERSION_MAJOR) + "." + QString::number(TOLVANE_VERSION_MINOR));
}

TEST(Branding, LanguageServerIsTheBuildSettingUnlessReplaced) {
    EXPECT_EQ(modQuindle::LanguageServer(), QStringLiteral(TOLVANE_LANGUAGE_SERVER));
    modQuindle::SetLanguageServer("http://127.0.0.1:9");
    EXPECT_EQ(modQuindle::LanguageServer(), "http://127.0.0.1:9");
    // An empty address drops the replacement, so later tests in this process get the build setting
    // again.
    modQuindle::SetLanguageServer({});
    EXPECT_EQ(modQuindle::LanguageServer(), QStringLiteral(TOLVANE_LANGUAGE_SERVER));
}
