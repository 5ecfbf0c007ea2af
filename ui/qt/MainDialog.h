#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <string_view>

#include "engine/Display.h"
#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "settings/WindowPositionStore.h"
#include "ui/qt/BasicFileChooser.h"
#include "ui/qt/QtWindowPlacement.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestavo::ui {

class StatusList;

// Kestavo's one window. It owns the header template, the repair cycle and
// the window position store for the whole run, drives the cycle from its
// repair timer and shows what the cycle hands back.
class MainDialog final : public QDialog, public Display {
    Q_OBJECT

  public:
    MainDialog();
    ~MainDialog() override;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // Loads the template, restores the position, sets the postfix and starts
    // the timer, in that order. On a failed load it shows the load's message
    // and returns false: the window must then not be shown.
    bool StartUp();

    // Display
    void ShowCurrentFile(std::string_view name) override;
    void ShowRunningState(RunningState state) override;
    void ShowMessage(std::string_view text) override;
    void AddStatusLine(std::string_view line) override;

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
    void ChooseBasicFile();
    void ToggleRunning();
    void RunTick();
    // Saves the position, stops the timer, releases the template; once.
    void ShutDown();

    HeaderTemplate header_;
    RepairCycle cycle_;
    WindowPositionStore positionStore_;
    QtWindowPlacement placement_;
    BasicFileChooser chooser_;
    QBasicTimer repairTimer_;
    bool shutDown_ = false;

    QPushButton* basicFileButton_ = nullptr;
    QLineEdit* postfixField_ = nullptr;
    QLineEdit* currentFileField_ = nullptr;
    QPushButton* startStopButton_ = nullptr;
    StatusList* statusList_ = nullptr;
};

}  // namespace kestavo::ui
