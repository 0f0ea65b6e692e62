/*
 * Checks icon loading and window recolouring on real Qt widgets, reading the result from the
 * icons, palettes, masks and attributes left on them. A small form registers one control of each
 * kind under a type name, and a recording skin and a replaceable OS version source give the skin
 * code known input. The skin, the flag that turns it on and the version source are global to the
 * process, so a test that sets them also clears or restores them. A form must be loaded before its
 * control pointers are used.
 */
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/modQuindle.h"
#include "core/platform/Form.h"
#include "core/platform/OsVersion.h"
#include "shell/modIcon.h"
#include "shell/modSkin.h"

namespace {

// A window with one control of each kind the skin hooks care about.
class SkinTestForm : public platform::Form {
public:
    SkinTestForm() : platform::Form(QStringLiteral("frmSkinTest")) {}
    // These stay null until CreateWindow has run. The widgets belong to the window through Qt
    // parentage, so the form never deletes them through these pointers.
    QLabel* label = nullptr;
    QGroupBox* frame = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* text = nullptr;
    QTreeWidget* list = nullptr;
    QLabel* picture = nullptr;

protected:
    QWidget* CreateWindow() override {
        auto* w = new QWidget;
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(label = new QLabel(QStringLiteral("Label"), w));
        layout->addWidget(frame = new QGroupBox(QStringLiteral("Frame"), w));
        layout->addWidget(button = new QPushButton(QStringLiteral("OK"), w));
        layout->addWidget(text = new QLineEdit(w));
        layout->addWidget(list = new QTreeWidget(w));
        layout->addWidget(picture = new QLabel(w));
        AddControl(QStringLiteral("Label1"), QStringLiteral("Label"), label);
        AddControl(QStringLiteral("Frame1"), QStringLiteral("Frame"), frame);
        // The order of registration matters to the tests: the button comes before the text box,
        // list and picture, so a recolouring that stops at the text box has already changed the
        // button.
        AddControl(QStringLiteral("Command1"), QStringLiteral("CommandButton"), button);
        AddControl(QStringLiteral("Text1"), QStringLiteral("TextBox"), text);
        AddControl(QStringLiteral("lvItems"), QStringLiteral("ListView"), list);
        // Like Label1 this is a plain QLabel; only the registered name and type set the two apart,
        // and only this one is expected to change colour.
        AddControl(QStringLiteral("Picture1"), QStringLiteral("PictureBox"), picture);
        return w;
    }
};

class TestSkin : public modSkin::ISkinControl {
public:
    qint32 Color2() const override { return 0x00332211; }  // blue 0x33, green 0x22, red 0x11
    qint32 Color3() const override { return 0x000000FF; }  // red
    qint32 Color4() const override { return 0x0000FF00; }  // green
    qint32 Color5() const override { return 0x00FFFFFF; }
    void ApplySkin(QWidget* window) override { skinned.push_back(window); }
    // The windows handed over, in call order and with repeats, so a test can count the calls. They
    // are not owned.
    std::vector<QWidget*> skinned;
};

// Replaces the global OS version source for the length of a scope and puts the previous one back
// at its end.
class ScopedOsVersion {
public:
    ScopedOsVersion(bool ok, int platformId, int major)
        : previous_(platform::SetOsVersionSource([=](platform::OsVersionInfo& info) {
              // The numbers are filled in even when ok is false, so a caller that ignored the
              // result would see a plausible version.
              info = platform::OsVersionInfo{platformId, major, 0};
              return ok;
          })) {}
    ~ScopedOsVersion() { platform::SetOsVersionSource(previous_); }

private:
    platform::OsVersionSource previous_;
};

}  // namespace

TEST(Icons, TheProgramIconGroupHasLargeAndSmallImages) {
    const QIcon icon = modIcon::LoadIconGroup("AAA");
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    EXPECT_EQ(modIcon::LoadIconImage("AAA", 32).size(), QSize(32, 32));
    // 20 is neither of the two sizes checked above, yet the image must come back at exactly the
    // size asked for.
    EXPECT_EQ(modIcon::LoadIconImage("AAA", 20).size(), QSize(20, 20));
    for (const char* missing : {"", "BBB", "../AAA", "AAA/16.png"}) {
        EXPECT_TRUE(modIcon::LoadIconGroup(missing).isNull()) << missing;
    }
}

TEST(Icons, SetIconWithTheFlagAlsoDressesTheOutermostOwner) {
    // Declared from owner to owned: the dialogs are destroyed first and leave their parents, which
    // would otherwise delete objects on the stack.
    QWidget application;  // a hidden owner, as the toolkit's application window
    QDialog middle(&application);
    QDialog dialog(&middle);
    modIcon::SetIcon(&dialog, "AAA", true);
    for (QWidget* w : {static_cast<QWidget*>(&application), static_cast<QWidget*>(&dialog)}) {
        const QList<QSize> sizes = w->windowIcon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(modIcon::LargeIconSize(), modIcon::LargeIconSize())));
        EXPECT_TRUE(sizes.contains(QSize(modIcon::SmallIconSize(), modIcon::SmallIconSize())));
    }
    // Only the window itself and its outermost owner (the middle one merely inherits).
    EXPECT_TRUE(application.testAttribute(Qt::WA_SetWindowIcon));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_SetWindowIcon));
    // windowIcon() falls back to the parents' icon, so it cannot show whether a widget has its
    // own; the attribute can.
    EXPECT_FALSE(middle.testAttribute(Qt::WA_SetWindowIcon));
}

TEST(Icons, SetIconWithoutTheFlagChangesOnlyTheWindow) {
    QWidget owner;
    QDialog dialog(&owner);
    modIcon::SetIcon(&dialog, "AAA", false);
    EXPECT_FALSE(dialog.windowIcon().availableSizes().isEmpty());
    EXPECT_TRUE(owner.windowIcon().availableSizes().isEmpty());
    EXPECT_FALSE(owner.testAttribute(Qt::WA_SetWindowIcon));
    // A missing group still sets an icon: an empty one.
    modIcon::SetIcon(&dialog, "NOPE", false);
    EXPECT_TRUE(dialog.windowIcon().availableSizes().isEmpty());
}

TEST(Skin, IsVistaOrLaterNeedsTheNtFamilyAtMajorSix) {
    struct Case {
        bool ok;
        int platformId;
        int major;
        bool expected;
    };
    // Each false case spoils one condition: major 5 is too low, platform 1 is the wrong family,
    // and the last query fails despite good numbers. Major 10 shows that 6 is a minimum, not an
    // exact match.
    for (const Case& c : {Case{true, 2, 5, false}, Case{true, 2, 6, true}, Case{true, 2, 10, true},
                          Case{true, 1, 6, false}, Case{false, 2, 6, false}}) {
        ScopedOsVersion version(c.ok, c.platformId, c.major);
        EXPECT_EQ(modSkin::IsVistaOrLater(), c.expected) << c.ok << " " << c.platformId << " " << c.major;
    }
}

TEST(Skin, SetControlColorsChangesButtonsTextControlsAndPicturesOnly) {
    SkinTestForm form;
    form.Load();
    const QPalette labelBefore = form.label->palette();
    const QPalette frameBefore = form.frame->palette();
    ASSERT_TRUE(modSkin::SetControlColors(form, 0x00332211, 0x000000FF, 0x0000FF00, 0x00FFFFFF));
    // Colours hold red in the lowest byte: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
    const QColor back(0x11, 0x22, 0x33);
    EXPECT_EQ(form.button->palette().color(QPalette::Button), back);
    EXPECT_EQ(form.text->palette().color(QPalette::Base), back);
    EXPECT_EQ(form.text->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(form.list->palette().color(QPalette::Base), back);
    EXPECT_EQ(form.list->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(form.picture->palette().color(QPalette::Window), QColor(Qt::green));
    // A child widget does not paint its Window colour by itself; without this flag the new palette
    // would not show.
    EXPECT_TRUE(form.picture->autoFillBackground());
    EXPECT_EQ(form.label->palette(), labelBefore);
    EXPECT_EQ(form.frame->palette(), frameBefore);
    form.Unload();
}

TEST(Skin, AColourThatIsNoRgbValueEndsTheRecolouring) {
    SkinTestForm form;
    form.Load();
    const QPalette textBefore = form.text->palette();
    // c3 is a system colour: the button before the text box is done, the rest is not.
    EXPECT_FALSE(modSkin::SetControlColors(form, 0x00332211, static_cast<qint32>(0x80000005u), 0x0000FF00, 0));
    EXPECT_EQ(form.button->palette().color(QPalette::Button), QColor(0x11, 0x22, 0x33));
    // The first colour was valid for the background, yet the palette is untouched: the text box is
    // not left half recoloured.
    EXPECT_EQ(form.text->palette(), textBefore);
    EXPECT_FALSE(form.picture->autoFillBackground());
    form.Unload();
}

TEST(Skin, SkinFormRecoloursRegionsAndHandsTheWindowToTheSkin) {
    SkinTestForm form;
    form.Load();
    form.Window()->resize(200, 100);
    // Kept here as well as in the global, so the recorded calls can still be read.
    auto skin = std::make_shared<TestSkin>();
    modSkin::SkinControl = skin;
    modQuindle::UseSkin = true;
    {
        ScopedOsVersion version(true, 2, 6);
        modSkin::SkinForm(form);
    }
    EXPECT_EQ(form.button->palette().color(QPalette::Button), QColor(0x11, 0x22, 0x33));
    ASSERT_EQ(skin->skinned.size(), 1u);
    EXPECT_EQ(skin->skinned[0], form.Window());
    // The region is the window's size in twips: it holds the whole window.
    EXPECT_TRUE(form.Window()->mask().boundingRect().contains(QRect(0, 0, 200, 100)));

    // Without this the mask from the first call would still be there, and the check after the
    // second would say nothing about major 5.
    form.Window()->clearMask();
    {
        ScopedOsVersion version(true, 2, 5);
        modSkin::SkinForm(form);
    }
    EXPECT_TRUE(form.Window()->mask().isEmpty());
    // Below major 6 only the region is left out; the skin still gets the window.
    EXPECT_EQ(skin->skinned.size(), 2u);

    modQuindle::UseSkin = false;
    modSkin::SkinControl.reset();
    SkinTestForm plain;
    plain.Load();
    const QPalette before = plain.button->palette();
    modSkin::SkinForm(plain);  // no skin component: a plain window
    EXPECT_EQ(plain.button->palette(), before);
    plain.Unload();
    form.Unload();
}
