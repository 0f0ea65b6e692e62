/*
 * Sends the user to the product's web address by loading a window that never appears on screen.
 * OnLoad arms the one-shot timer made in CreateWindow, then hands the address to the shell only if
 * modQuindle holds the matching mode; the timer unloads the window in either case.
 */
#include "shell/frmWebsite.h"

#include <QTimer>
#include <QWidget>

#include "core/modQuindle.h"
#include "core/platform/ShellOpen.h"

namespace {
int& Lifetime() {
    static int milliseconds = 1000;
    return milliseconds;
}
}  // namespace

frmWebsite& frmWebsite::Default() {
    // Never deleted, so no destructor runs for it at program exit.
    static frmWebsite* const instance = new frmWebsite;
    return *instance;
}

frmWebsite::frmWebsite() : platform::Form(QStringLiteral("frmWebsite")) {}

// Zero or a negative value restores the default: 50 gives 50, 0 gives 1000. CreateWindow reads the
// value, so a window that already exists keeps its interval.
void frmWebsite::SetLifetime(int milliseconds) { Lifetime() = milliseconds > 0 ? milliseconds : 1000; }

QString frmWebsite::AddressOf(const QString& website) {
    if (website.contains(QStringLiteral("https://"), Qt::CaseInsensitive) ||
        website.contains(QStringLiteral("http://"), Qt::CaseInsensitive)) {
        return website;
    }
    return QStringLiteral("http://") + website;
}

QWidget* frmWebsite::CreateWindow() {
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->setWindowTitle(QStringLiteral("Website"));
    timer1_ = new QTimer(w);
    timer1_->setSingleShot(true);
    timer1_->setInterval(Lifetime());
    // With w as context the connection ends with the window, so the lambda cannot fire after w is
    // destroyed.
    QObject::connect(timer1_, &QTimer::timeout, w, [this] { Timer1_Timer(); });
    AddControl(QStringLiteral("Timer1"), QStringLiteral("Timer"), timer1_);
    return w;
}

void frmWebsite::OnLoad() {
    // The timer runs from the load whatever happens below.
    if (timer1_) timer1_->start();
    modQuindle::InitBranding();
    if (modQuindle::WebsiteMode != QLatin1String("Website")) return;
    // Only http and https addresses are ever opened (the opener refuses anything else).
    platform::ShellOpen(AddressOf(modQuindle::Website));
    // Cleared only after an opening; the early return above leaves another mode untouched.
    modQuindle::WebsiteMode.clear();
}

void frmWebsite::Timer1_Timer() { Unload(); }
