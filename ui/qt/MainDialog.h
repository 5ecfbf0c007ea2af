#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <string_view>

#include "engine/Display.h"
#include "engine/WindowController.h"
#include "engine/WindowSurface.h"
#include "settings/WindowPositionStore.h"
#include "ui/qt/BasicFileChooser.h"
#include "ui/qt/QtWindowPlacement.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestavo::ui {

class StatusList;

// Kestavo's one window: its controls, keys, chooser and timer. What they
// do is the window controller's rule; the dialog hands it its events and
// shows what comes back.
class MainDialog final : public QDialog, public Display, public WindowSurface {
    Q_OBJECT

  public:
    MainDialog();
    ~MainDialog() override;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // The controller's start-up. False after a failed load, whose message
    // has been shown: the window must then not be shown.
    bool StartUp();

    // Display
    void ShowCurrentFile(std::string_view name) override;
    void ShowRunningState(RunningState state) override;
    void ShowMessage(std::string_view text) override;
    void AddStatusLine(std::string_view line) override;
    void ShowFitWarning(std::string_view text) override;
    // The current-file field's tooltip and accessible description carry the
    // reason; stderr gets it as a line too.
    void ShowWaitReason(std::string_view name, std::string_view reason) override;

    // WindowSurface
    std::optional<ChosenFile> AskForBasicFile() override;
    void StartTimer(std::chrono::milliseconds period) override;
    void StopTimer() override;
    [[nodiscard]] PostfixText ReadPostfix() const override;
    void SetPostfix(std::string_view text) override;
    void EnableStartStop() override;
    WindowPlacement* Placement() override { return &placement_; }

    // Esc and the close box end here: the shut-down runs before the window
    // goes away.
    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void BuildControls();

    WindowPositionStore positionStore_;
    QtWindowPlacement placement_;
    BasicFileChooser chooser_;
    QBasicTimer repairTimer_;
    WindowController controller_;

    QPushButton* basicFileButton_ = nullptr;
    QLineEdit* postfixField_ = nullptr;
    QLineEdit* currentFileField_ = nullptr;
    QPushButton* startStopButton_ = nullptr;
    StatusList* statusList_ = nullptr;
};

}  // namespace kestavo::ui
