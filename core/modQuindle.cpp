/*
 * Holds the branding as plain globals, which InitBranding copies from the fixed record behind
 * VersionInfo. Code that reads them earlier finds empty texts and product number 0. The language
 * server is kept apart from them and can be changed at any time.
 */
#include "core/modQuindle.h"

namespace modQuindle {

QString ProgramName;
QString CompanyName;
QString Website;
qint16 ProductID = 0;
bool UseSkin = false;
bool UseCustomIcon = false;
bool ShowBanner = false;
QString BannerURL;
QString WebsiteMode;

namespace {
QString& LanguageServerOverride() {
    static QString server;
    return server;
}
}  // namespace

const VersionInformation& VersionInfo() {
    static const VersionInformation info{
        QStringLiteral("Tolvane"),
        QStringLiteral("Tolvane"),
        QStringLiteral(TOLVANE_WEBSITE),
        TOLVANE_VERSION_MAJOR,
        TOLVANE_VERSION_MINOR,
        QStringLiteral(TOLVANE_SUPPORT_MAIL),
        QStringLiteral(TOLVANE_FAMILY_WEBSITE),
    };
    return info;
}

QString GenericTitle() { return QStringLiteral("Pellamy"); }

QString VersionText() {
    // The numbers are joined without padding: major 2 and minor 5 give "2.5".
    return QString::number(VersionInfo().major) + QLatin1Char('.') + QString::number(VersionInfo().minor);
}

// UseCustomIcon and WebsiteMode are not set here, so a repeated call leaves their values as they
// are.
void InitBranding() {
    const VersionInformation& info = VersionInfo();
    ProgramName = info.productName;
    CompanyName = info.companyName;
    Website = info.comments;
    ProductID = 29;
    UseSkin = false;
    ShowBanner = false;
    BannerURL = QStringLiteral("http://");
}

QString LanguageServer() {
    // An empty override means none is set, which is how SetLanguageServer("") brings the build
    // setting back.
    const QString& o = LanguageServerOverride();
    return o.isEmpty() ? QStringLiteral(TOLVANE_LANGUAGE_SERVER) : o;
}

void SetLanguageServer(const QString& server) { LanguageServerOverride() = server; }

}  // namespace modQuindle
