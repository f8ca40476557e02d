#pragma once

#include "cut/save_cut_handler.h"
#include "playback/playback_device.h"
#include "playback/song_handlers.h"
#include "ui/song_file_dialog.h"
#include "ui/window_work.h"

#include <QWidget>

#include <functional>
#include <memory>

class SongCut;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class HyperlinkBox;
class WholeNumberEdit;

// The program's only window. It owns its controls (as Qt children) and its
// three invisible components: the position timer, the playback device and the
// file dialog. The handlers live with the behaviour they belong to (playback/,
// cut/) and reach the window through the two small interfaces it implements;
// the window only builds the controls and wires their events to them.
class MainWindow final : public QWidget, private SongWindow, private CutWindow {
    Q_OBJECT
public:
    static constexpr int OuterWidth = 380;
    static constexpr int OuterHeight = 243;
    static constexpr int PositionTimerPeriodMs = 1000;
    static constexpr int DialogPrepareDelay = 200; // ms after the window shows

    // cutBuffer is the program's one global buffer and outlives the window;
    // endProgram ends the program when a song does not open.
    MainWindow(SongCut& cutBuffer, EndProgramAction endProgram);
    // The same, with a playback device that goes by now and plays through
    // outputs instead of the steady clock and the system's sound: a test's.
    MainWindow(SongCut& cutBuffer, EndProgramAction endProgram, PlaybackDevice::ClockSource now,
               std::unique_ptr<AudioOutputs> outputs);
    ~MainWindow() override;

    // Creates the window with all its controls and shows it; false when that fails.
    [[nodiscard]] static bool CreateAndShow(std::unique_ptr<MainWindow>& window, SongCut& cutBuffer,
                                            EndProgramAction endProgram);

    [[nodiscard]] PlaybackDevice& Device() { return playbackDevice_; }
    [[nodiscard]] ::SongFileDialog& FileDialogComponent() { return songFileDialog_; }
    [[nodiscard]] SongHandlers& Songs() { return songHandlers_; }
    [[nodiscard]] WindowWork& OwnWork() { return windowWork_; }
    // Long work goes through work from now on: a test's wrapper around the window's own.
    void UseWork(LongWork& work) { work_ = &work; }

protected:
    // Enter and Return click the focused button (Space does so by itself).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // SongWindow and CutWindow: what the handlers read and write.
    [[nodiscard]] std::u16string SongPathText() const override;
    void SetSongPathText(std::u16string_view text) override;
    void SetTotalTimeText(std::u16string_view text) override;
    void SetPositionText(std::u16string_view text) override;
    [[nodiscard]] std::u16string StartText() const override;
    [[nodiscard]] std::u16string EndText() const override;
    [[nodiscard]] FileDialog& SongFileDialog() override { return songFileDialog_; }
    void ShowMessage(const Message& message) override;
    [[nodiscard]] LongWork& Work() override { return *work_; }

    void BuildControls();
    void WireEvents();
    // The one way a button is given its handler: through RunHandler.
    void WireButton(QPushButton* button, std::function<void()> handler);
    // Every user's handler starts here. One runs at a time: until it returns
    // (it may wait in the file dialog, a message box or for long work),
    // whatever would start another (an accessibility press, a click animated
    // or queued before the dialog came, a shortcut) does nothing, and the
    // window does not close. The timer's tick is no user's handler: it runs on
    // inside those waits.
    void RunHandler(const std::function<void()>& handler);
    // Names and descriptions for screen readers where the caption alone does not say it.
    void DescribeForAssistiveTechnology();
    // Makes the outer size (frame included) 380 × 243 whenever the frame
    // changes, and centres the window on its screen until it is first framed.
    void FitOuterFrame();

    QLineEdit* songPathBox_ = nullptr;        // 编辑框1
    WholeNumberEdit* startBox_ = nullptr;     // 编辑框2
    WholeNumberEdit* endBox_ = nullptr;       // 编辑框3
    QLabel* totalTimeLabel_ = nullptr;        // 标签1
    QLabel* positionLabel_ = nullptr;         // 标签4
    QPushButton* saveButton_ = nullptr;       // 按钮1
    QPushButton* selectSongButton_ = nullptr; // 按钮2
    QPushButton* playButton_ = nullptr;       // 按钮3
    QPushButton* playPartButton_ = nullptr;   // 按钮4
    QPushButton* stopButton_ = nullptr;       // 按钮5
    QPushButton* pauseButton_ = nullptr;      // 按钮6
    HyperlinkBox* homepageLink_ = nullptr;    // 超级链接框1
    QTimer* positionTimer_ = nullptr;         // 时钟1

    PlaybackDevice playbackDevice_;           // 媒体播放1
    ::SongFileDialog songFileDialog_{this};   // 通用对话框1
    WindowWork windowWork_{this};
    LongWork* work_ = &windowWork_;
    SongHandlers songHandlers_;
    SaveCutHandler saveCutHandler_;

    QMargins appliedFrame_{-1, -1, -1, -1};
    bool centred_ = false; // centred once framed: never moved again
    bool destroying_ = false;
    bool dialogPrepared_ = false;
    bool handlerRunning_ = false;
};
