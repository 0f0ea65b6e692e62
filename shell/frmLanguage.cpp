/*
 * Runs the language dialog around two sources: the language file supplies the names in the list,
 * and the user's registry setting holds the chosen one. Loading builds the window, translates it,
 * fills the list and applies the skin last. A pick in the list is stored and applied at once, so
 * OK has nothing left to save and just unloads. An update goes through download, store and refill,
 * and may outlive the window, which is why the control pointers are tested again afterwards.
 */
#include "shell/frmLanguage.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/LanguageFile.h"
#include "core/mRegistry.h"
#include "core/mUtil.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/MsgBox.h"
#include "core/platform/ShellOpen.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

frmLanguage& frmLanguage::Default() {
    // The object is created on the heap and never deleted, so no destructor of it runs at exit,
    // when the Qt application object may already be gone.
    static frmLanguage* const instance = new frmLanguage;
    return *instance;
}

frmLanguage::frmLanguage() : platform::Form(QStringLiteral("frmLanguage")) {}

QWidget* frmLanguage::CreateWindow() {
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Language Selection"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);

    label1_ = new QLabel(QStringLiteral("Please select the language you would like to use:"), dialog);
    label1_->setWordWrap(true);
    combo1_ = new QComboBox(dialog);
    combo1_->setEditable(true);
    // Text typed into the edit field never becomes a list entry; the entries come from the
    // language file alone.
    combo1_->setInsertPolicy(QComboBox::NoInsert);
    combo1_->setEditText(PromptText());
    command1_ = new QPushButton(QStringLiteral("Check for language updates"), dialog);
    command2_ = new QPushButton(QStringLiteral("OK"), dialog);
    command3_ = new QPushButton(QStringLiteral("Translate this program"), dialog);
    line1_ = new QFrame(dialog);
    line1_->setFrameShape(QFrame::HLine);
    line1_->setFrameShadow(QFrame::Sunken);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Enter. With this off, Enter goes to OK.
    for (QPushButton* b : {command1_.data(), command3_.data()}) b->setAutoDefault(false);
    command2_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(command1_);
    buttons->addWidget(command3_);
    buttons->addStretch(1);
    buttons->addWidget(command2_);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(label1_);
    layout->addWidget(combo1_);
    layout->addSpacing(6);
    layout->addWidget(line1_);
    layout->addLayout(buttons);
    // The design width sits on the list, not on the window: a minimum set on the window
    // would stop the layout from widening it for longer captions.
    combo1_->setMinimumWidth(436);

    // The activated signal comes from a user's choice, not from setCurrentIndex, so
    // LoadLanguageList can preselect an entry without storing or applying it again.
    QObject::connect(combo1_, &QComboBox::activated, dialog, [this](int) { Combo1_Click(); });
    QObject::connect(command1_, &QPushButton::clicked, dialog, [this] { Command1_Click(); });
    QObject::connect(command2_, &QPushButton::clicked, dialog, [this] { Command2_Click(); });
    QObject::connect(command3_, &QPushButton::clicked, dialog, [this] { Command3_Click(); });

    AddControl(QStringLiteral("Label1"), QStringLiteral("SkinLabel"), label1_);
    AddControl(QStringLiteral("Combo1"), QStringLiteral("ComboBox"), combo1_);
    AddControl(QStringLiteral("Command1"), QStringLiteral("CommandButton"), command1_);
    AddControl(QStringLiteral("Command2"), QStringLiteral("CommandButton"), command2_);
    AddControl(QStringLiteral("Command3"), QStringLiteral("CommandButton"), command3_);
    AddControl(QStringLiteral("Line1"), QStringLiteral("Line"), line1_);
    return dialog;
}

// The caption is set after ChangeLanguage, so a non-empty message replaces whatever caption that
// call left.
void frmLanguage::OnLoad() {
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    // Without the built-in messages the design caption stays.
    const QString title = Lang().getMessages(QStringLiteral("MSG_TITLELANGUAGE"));
    if (!title.isEmpty()) SetCaption(title);
    LoadLanguageList();
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
}

// Clears first, so a refill after an update adds no duplicates. A missing or unreadable file, or
// one without names, leaves the list empty.
void frmLanguage::LoadLanguageList() {
    if (!combo1_) return;
    combo1_->clear();
    const QString path = LanguageFile::Path();
    if (!mUtil::FileExists(path)) return;
    QString text;
    if (!LanguageFile::Read(path, text)) return;
    const QStringList names = LanguageFile::LanguageNames(text);
    if (names.isEmpty()) return;
    combo1_->addItems(names);
    const QString language = mRegistry::GetUserSetting(mRegistry::kLanguage, QStringLiteral("English"));
    // MatchFixedString ignores case: a stored "english" finds "English". The result is -1 when the
    // file no longer has that language.
    const int index = combo1_->findText(language, Qt::MatchFixedString);
    if (index >= 0) combo1_->setCurrentIndex(index);
    // Must come last, because filling an empty box selects its first entry and setCurrentIndex
    // also rewrites the edit text. The field thus shows the stored name even when the list lacks
    // it.
    combo1_->setEditText(language);
}

void frmLanguage::Combo1_Click() {
    if (!combo1_) return;
    const QString language = combo1_->currentText();
    // The prompt is no language name and must not be stored as one.
    if (language == PromptText()) return;
    mRegistry::SaveUserSetting(mRegistry::kLanguage, language);
    if (platform::Form* main = platform::Form::FindLoaded(QStringLiteral("frmMain"))) {
        Lang().ChangeLanguage(*main, language);
    }
    if (IsLoaded()) {
        Lang().ChangeLanguage(*this, language);
        // Longer captions of the new language must not be cut off. The nested button row
        // keeps its old measure until the layout is redone, so redo it before asking.
        if (QWidget* w = Window()) {
            if (QLayout* layout = w->layout()) layout->activate();
            // Grows but never shrinks: a 460 x 150 window with a hint of 520 x 140 becomes 520 x
            // 150.
            w->resize(w->size().expandedTo(w->sizeHint()));
        }
    }
}

void frmLanguage::Command1_Click() {
    // The download processes events: a second click must not start a second update.
    if (updating_) return;
    updating_ = true;
    if (command1_) command1_->setEnabled(false);
    const QString downloaded = modLanguages::DownloadURL(modLanguages::LanguageUpdateURL());
    updating_ = false;
    // The dialog may have been destroyed during the download; the QPointer is null then.
    if (command1_) command1_->setEnabled(true);

    QString error;
    switch (modLanguages::StoreLanguageFile(downloaded, &error)) {
    case modLanguages::UpdateResult::NotALanguageFile:
        return;  // unreachable server, error page or empty answer: nothing to tell
    case modLanguages::UpdateResult::WriteFailed:
        platform::MsgBox(QStringLiteral("The new language file could not be saved as ") + LanguageFile::Path() +
                             QStringLiteral(".\r\n\r\n") + error,
                         platform::vbExclamation, QStringLiteral("Language Update Failed!"));
        return;
    case modLanguages::UpdateResult::Saved: break;
    }
    // Only the list is refreshed here; texts already on screen stay until a language is picked or
    // a form loads again. The message appears even if the dialog has been closed meanwhile.
    if (IsLoaded()) LoadLanguageList();
    platform::MsgBox(Lang().getMessages(QStringLiteral("MSG_DOWNLOADED")), platform::vbOKOnly,
                     modQuindle::VersionInfo().productName);
}

void frmLanguage::Command2_Click() { Unload(); }

void frmLanguage::Command3_Click() {
    const QString path = LanguageFile::Path();
    if (mUtil::FileExists(path)) ShellOpenFile(path, 1);
}

bool frmLanguage::ShellOpenFile(const QString& file, int showCommand) {
    Q_UNUSED(showCommand);
    return platform::ShellOpen(file);
}
