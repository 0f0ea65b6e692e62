#include "shell/modSkin.h"

#include <QColor>
#include <QPalette>
#include <QRegion>
#include <QWidget>
#include <exception>

#include "core/modQuindle.h"
#include "core/platform/Form.h"
#include "core/platform/OsVersion.h"

namespace modSkin {

std::shared_ptr<ISkinControl> SkinControl;
std::shared_ptr<ISkinHelper> SkinHelper;

namespace {

// A 0x00BBGGRR value; anything with the high byte set (system colours, garbage) is
// not a colour the skin can hand us.
bool ColorOf(qint32 value, QColor& colour) {
    const auto v = static_cast<quint32>(value);
    if ((v & 0xFF000000u) != 0) return false;
    colour = QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
    return true;
}

void SetColours(QWidget* w, const QColor* background, const QColor* text, QPalette::ColorRole backgroundRole) {
    QPalette p = w->palette();
    if (background != nullptr) p.setColor(backgroundRole, *background);
    if (text != nullptr) {
        p.setColor(QPalette::Text, *text);
        p.setColor(QPalette::WindowText, *text);
    }
    w->setPalette(p);
    if (backgroundRole == QPalette::Window) w->setAutoFillBackground(true);
}

}  // namespace

bool IsVistaOrLater() {
    platform::OsVersionInfo info;
    if (!platform::GetOsVersion(info)) return false;
    return info.platformId == 2 && info.major >= 6;
}

void SetFormRegion(QWidget* window) {
    if (window == nullptr) return;
    // The window's size in twips taken as pixels: a rectangle well beyond the window, so
    // the region takes away the rounded frame corners and never clips the window, even
    // after it grows.
    const int dpiX = window->logicalDpiX() > 0 ? window->logicalDpiX() : 96;
    const int dpiY = window->logicalDpiY() > 0 ? window->logicalDpiY() : 96;
    window->setMask(QRegion(0, 0, window->width() * 1440 / dpiX, window->height() * 1440 / dpiY));
    window->update();
}

bool SetControlColors(platform::Form& form, qint32 c2, qint32 c3, qint32 c4, qint32 c5) {
    Q_UNUSED(c5);
    QColor back, text, picture;
    const bool haveBack = ColorOf(c2, back);
    const bool haveText = ColorOf(c3, text);
    const bool havePicture = ColorOf(c4, picture);
    static const QStringList kTextKinds{QStringLiteral("TextBox"),      QStringLiteral("ComboBox"),
                                        QStringLiteral("FileListBox"),  QStringLiteral("DirListBox"),
                                        QStringLiteral("DriveListBox"), QStringLiteral("ListBox"),
                                        QStringLiteral("ListView")};
    for (const platform::Control& c : form.Controls()) {
        auto* w = qobject_cast<QWidget*>(c.object.data());
        if (c.kind == QLatin1String("CommandButton")) {
            if (!haveBack || w == nullptr) return false;
            SetColours(w, &back, nullptr, QPalette::Button);
        } else if (kTextKinds.contains(c.kind)) {
            if (!haveBack || !haveText || w == nullptr) return false;
            SetColours(w, &back, &text, QPalette::Base);
        } else if (c.kind == QLatin1String("PictureBox")) {
            if (!havePicture || w == nullptr) return false;
            SetColours(w, &picture, nullptr, QPalette::Window);
        }
    }
    return true;
}

void SkinForm(platform::Form& form) {
    const std::shared_ptr<ISkinControl> skin = SkinControl;
    if (!skin) return;
    QWidget* window = form.Window();
    // The skin is an outside component: whatever it throws must not stop the window.
    try {
        SetControlColors(form, skin->Color2(), skin->Color3(), skin->Color4(), skin->Color5());
    } catch (const std::exception&) {
    }
    if (IsVistaOrLater() && modQuindle::UseSkin) SetFormRegion(window);
    try {
        if (window != nullptr) skin->ApplySkin(window);
    } catch (const std::exception&) {
    }
}

}  // namespace modSkin
