#pragma once
// Hooks that dress a window with an outside skin component. They run only when the
// branding switch UseSkin is on, which it is not in this build: the program shows plain
// windows. The component itself is not part of the program; ISkinControl says what the
// program asks of it.
#include <QtGlobal>
#include <memory>

class QWidget;
namespace platform {
class Form;
}

namespace modSkin {

// The skin control placed on the splash window.
class ISkinControl {
public:
    virtual ~ISkinControl() = default;
    // The skin's four colours as 0x00BBGGRR values: button face, text-field background is
    // Color2 too, Color3 the text-field text, Color4 picture backgrounds, Color5 unused.
    virtual qint32 Color2() const = 0;
    virtual qint32 Color3() const = 0;
    virtual qint32 Color4() const = 0;
    virtual qint32 Color5() const = 0;
    // Dresses the window in the skin.
    virtual void ApplySkin(QWidget* window) = 0;
};

// The skin helper object created beside the control at start-up.
class ISkinHelper {
public:
    virtual ~ISkinHelper() = default;
    virtual void Attach(ISkinControl& control) = 0;
    virtual void Start() = 0;
};

// Set by the splash window only when UseSkin is on; empty otherwise.
extern std::shared_ptr<ISkinControl> SkinControl;
extern std::shared_ptr<ISkinHelper> SkinHelper;

// True on an NT-family system of major version 6 or later; false when the version
// cannot be read.
bool IsVistaOrLater();

// Recolours the window's controls and hands the window to SkinControl. Every step that
// fails is skipped; without a skin control nothing happens.
void SkinForm(platform::Form& form);

// Gives the window a plain rectangular region (its size in twips, as pixels: larger than
// the window, so it never clips it).
void SetFormRegion(QWidget* window);

// Recolours the window's controls by their kind: buttons take c2 as background; text
// boxes, combo boxes, file, folder, drive and list boxes and list views take c2 as
// background and c3 as text colour; picture boxes take c4 as background. c5 is not
// used. A colour that is not an RGB value ends the recolouring. Returns false then.
bool SetControlColors(platform::Form& form, qint32 c2, qint32 c3, qint32 c4, qint32 c5);

}  // namespace modSkin
