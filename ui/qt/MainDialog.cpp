#include "ui/qt/MainDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimerEvent>
#include <cstdio>

#include "engine/SeriesName.h"
#include "kestavo/Version.h"
#include "ui/qt/ControlIds.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/GroupFrame.h"
#include "ui/qt/ProgramIcon.h"
#include "ui/qt/StatusList.h"
#include "ui/qt/WidthLimitValidator.h"

namespace kestavo::ui {
namespace {

constexpr double kSmallestPointSize = 6.0;
constexpr int kSmallestPixelSize = 8;

bool Fits(const QLabel& label) {
    return label.heightForWidth(label.width()) <= label.height();
}

// Lowers a wrapped label's font size until its whole text fits the label's
// fixed box. The layout's boxes are sized for narrow Windows fonts; wider
// desktop fonts would otherwise cut the text's last line off.
void ShrinkToFit(QLabel& label) {
    QFont font = label.font();
    while (!Fits(label)) {
        if (font.pointSizeF() > 0) {
            if (font.pointSizeF() - 0.5 < kSmallestPointSize) {
                return;
            }
            font.setPointSizeF(font.pointSizeF() - 0.5);
        } else {
            if (font.pixelSize() - 1 < kSmallestPixelSize) {
                return;
            }
            font.setPixelSize(font.pixelSize() - 1);
        }
        label.setFont(font);
    }
}

// The postfix as the engine takes it: the field's first 7 bytes in the
// file-name encoding (UTF-8), ending on a whole character so that no
// follow-on name carries a broken character.
PostfixText PostfixBytes(const QString& fieldText) {
    const std::string bytes = QFile::encodeName(fieldText).toStdString();
    std::size_t length = PostfixText(bytes).Length();
    // Back off over continuation bytes (10xxxxxx) when the cut falls inside
    // a character.
    if (length < bytes.size()) {
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0U) == 0x80U) {
            --length;
        }
    }
    return PostfixText(std::string_view(bytes).substr(0, length));
}

// A message box with the caption "Kestavo", the text, one OK button and no
// icon; returns once the user has closed it. It has no owner, so the main
// window stays usable and its timer keeps running meanwhile.
void ShowMessageBox(const QString& text) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Kestavo"));
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);  // a file name is never taken as markup
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Window-modal with no parent blocks no other window: exec() still
    // waits in a loop of its own while the main window keeps working.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

QString TextOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPushButton* MakePushButton(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    // No default button: Enter in the postfix field must do nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Without an accessible name a control is read by its own text, as the
// Start/Stop button is: "Start" or "Stop".
void Identify(QWidget* control, int id, const char* objectName,
              const QString& accessibleName = {}) {
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QString::fromLatin1(objectName));
    if (!accessibleName.isEmpty()) {
        control->setAccessibleName(accessibleName);
    }
}

}  // namespace

MainDialog::MainDialog()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      placement_(*this),
      controller_(*this, *this, &positionStore_, kLinuxPathRules) {
    setWindowTitle(QStringLiteral("Kestavo"));
    setWindowIcon(ProgramIcon());
    BuildControls();
    // Opens at the screen's top-left corner unless a stored position moves it;
    // an explicit place also keeps Qt from centring the dialog.
    move(0, 0);
    placement_.NoteWindowChanged();
}

MainDialog::~MainDialog() {
    controller_.ShutDown();
}

void MainDialog::BuildControls() {
    const DialogUnits units = DialogUnits::Of(fontMetrics());
    setFixedSize(units.Size(187, 243));

    // The frames first, so that the controls lie above them.
    auto* chooseGroup = new GroupFrame(QStringLiteral("Choose File"), this);
    chooseGroup->setGeometry(units.Rect(7, 7, 173, 67));
    auto* statusGroup = new GroupFrame(QStringLiteral("Status"), this);
    statusGroup->setGeometry(units.Rect(7, 109, 173, 116));

    startStopButton_ = MakePushButton(this, QStringLiteral("Start"));
    Identify(startStopButton_, kStartStopButtonId, "startStopButton");
    startStopButton_->setGeometry(units.Rect(19, 87, 35, 13));
    startStopButton_->setEnabled(false);

    statusList_ = new StatusList(this);
    Identify(statusList_, kStatusListId, "statusList", QStringLiteral("Status"));
    statusList_->setGeometry(units.Rect(17, 123, 153, 93));

    auto* credit = new QLabel(QStringLiteral("Kestavo " KESTAVO_VERSION_STRING), this);
    credit->setGeometry(units.Rect(7, 230, 78, 8));
    credit->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    currentFileField_ = new QLineEdit(this);
    Identify(currentFileField_, kCurrentFileFieldId, "currentFileField",
             QStringLiteral("Current File"));
    currentFileField_->setGeometry(units.Rect(19, 53, 149, 13));
    currentFileField_->setReadOnly(true);

    postfixField_ = new QLineEdit(this);
    Identify(postfixField_, kPostfixFieldId, "postfixField", QStringLiteral("Postfix"));
    postfixField_->setGeometry(units.Rect(136, 24, 31, 13));
    postfixField_->setValidator(new WidthLimitValidator(*postfixField_));

    auto* currentLabel = new QLabel(QStringLiteral("Current File"), this);
    currentLabel->setGeometry(units.Rect(29, 44, 48, 8));
    currentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    currentLabel->setBuddy(currentFileField_);

    auto* postfixLabel = new QLabel(QStringLiteral("Postfix"), this);
    postfixLabel->setGeometry(units.Rect(137, 15, 27, 8));
    postfixLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    postfixLabel->setBuddy(postfixField_);

    basicFileButton_ = MakePushButton(this, QStringLiteral("Basic File"));
    Identify(basicFileButton_, kBasicFileButtonId, "basicFileButton", QStringLiteral("Basic File"));
    basicFileButton_->setGeometry(units.Rect(20, 24, 103, 13));

    auto* description =
        new QLabel(QStringLiteral("Restores continuously the MPEG- header of all subsequent files, "
                                  "as soon as write-access exists!"),
                   this);
    description->setGeometry(units.Rect(61, 81, 112, 26));
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description->setWordWrap(true);
    ShrinkToFit(*description);

    // Tab order: Start, current file, postfix, Basic File.
    setTabOrder(startStopButton_, currentFileField_);
    setTabOrder(currentFileField_, postfixField_);
    setTabOrder(postfixField_, basicFileButton_);

    connect(basicFileButton_, &QPushButton::clicked, this,
            [this] { controller_.ChooseBasicFile(); });
    connect(startStopButton_, &QPushButton::clicked, this, [this] { controller_.ToggleRunning(); });
}

bool MainDialog::StartUp() {
    return controller_.StartUp();
}

std::optional<ChosenFile> MainDialog::AskForBasicFile() {
    const std::optional<QString> chosen = chooser_.Choose();
    if (!chosen) {
        return std::nullopt;
    }
    // Qt's chooser reports no offsets; the controller takes them from the
    // path.
    return ChosenFile{QFile::encodeName(*chosen).toStdString(), std::nullopt};
}

void MainDialog::StartTimer(std::chrono::milliseconds period) {
    repairTimer_.start(static_cast<int>(period.count()), this);
}

void MainDialog::StopTimer() {
    repairTimer_.stop();
}

PostfixText MainDialog::ReadPostfix() const {
    return PostfixBytes(postfixField_->text());
}

void MainDialog::SetPostfix(std::string_view text) {
    postfixField_->setText(TextOf(text));
}

void MainDialog::EnableStartStop() {
    startStopButton_->setEnabled(true);
}

void MainDialog::ShowCurrentFile(std::string_view name) {
    currentFileField_->setText(TextOf(name));
    currentFileField_->setCursorPosition(0);  // a long name shows its start
}

void MainDialog::ShowRunningState(RunningState state) {
    startStopButton_->setText(state == RunningState::Running ? QStringLiteral("Stop")
                                                             : QStringLiteral("Start"));
}

void MainDialog::ShowMessage(std::string_view text) {
    // No box once the window has gone.
    if (!controller_.IsShutDown()) {
        ShowMessageBox(TextOf(text));
    }
}

void MainDialog::AddStatusLine(std::string_view line) {
    statusList_->AddStatusLine(TextOf(line));
}

void MainDialog::ShowFitWarning(std::string_view text) {
    // For the terminal or the session's log; the window's lines stay the
    // status lines alone.
    (void)std::fprintf(stderr, "kestavo: %.*s\n", static_cast<int>(text.size()), text.data());
}

void MainDialog::ShowWaitReason(std::string_view name, std::string_view reason) {
    const QString text = TextOf(reason);
    currentFileField_->setToolTip(text);
    currentFileField_->setAccessibleDescription(text);
    if (!reason.empty()) {
        // A window started from a terminal shows it there as well.
        (void)std::fprintf(stderr, "kestavo: waiting on %.*s: %.*s\n",
                           static_cast<int>(name.size()), name.data(),
                           static_cast<int>(reason.size()), reason.data());
    }
}

void MainDialog::done(int result) {
    controller_.ShutDown();
    QDialog::done(result);
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
            // Enter presses the focused push button and does nothing anywhere
            // else; no button is a default button. A held key presses once:
            // its repeats would toggle Start/Stop over and over.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget());
                button != nullptr && button->isEnabled() && !event->isAutoRepeat()) {
                button->click();
            }
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);  // Esc ends the dialog
    }
}

void MainDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() != repairTimer_.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    // Called straight from the timer's event: an extra posted event per tick
    // costs measurable idle time. While a tick waits in its failure message
    // Qt holds this timer back, which loses nothing, as the engine ignores
    // ticks until that message is closed.
    controller_.Tick();
}

void MainDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    placement_.NoteWindowChanged();
}

void MainDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        placement_.NoteWindowChanged();
    }
}

}  // namespace kestavo::ui
