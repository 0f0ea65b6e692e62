#pragma once
// Branding: the program's name, company, web address and product number, and the
// switches that decide whether windows are skinned, take a custom icon or show a banner.
// The values come from the build's version information and are filled by InitBranding
// before any window uses them.
#include <QString>
#include <QtGlobal>

namespace modQuindle {

// The program's version information, fixed when it is built.
struct VersionInformation {
    QString productName;  // "Tolvane"
    QString companyName;  // "Tolvane"
    QString comments;     // the product's web address as a bare host name
    int major = 0;
    int minor = 0;
    QString supportMail;
    QString familyWebsite;
};
const VersionInformation& VersionInfo();
// "major.minor", as the About box shows it.
QString VersionText();

extern QString ProgramName;
extern QString CompanyName;
extern QString Website;
extern qint16 ProductID;
extern bool UseSkin;
extern bool UseCustomIcon;
extern bool ShowBanner;
extern QString BannerURL;
// What the web-site launcher opens next ("Website", or nothing); it empties it after use.
extern QString WebsiteMode;

// The generic product title: the caption of the main and splash windows, the tray's
// tool tip, the status bar's first panel, the name "[[app]]" stands for in texts, and the
// program the offline box asks Internet access for.
QString GenericTitle();

// Fills the branding values from the version information; calling it again sets the
// same values.
void InitBranding();

// The server that language updates come from: the build setting TOLVANE_LANGUAGE_SERVER
// unless replaced at run time (tests point it at a local server). An empty text restores
// the build setting.
QString LanguageServer();
void SetLanguageServer(const QString& server);

}  // namespace modQuindle
