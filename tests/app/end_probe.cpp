// Runs the program's own ends in a process of its own, so a test can see the
// exit code and whether the exit hook ran (it leaves a marker file when it does).
//   end_probe end MARKER    EndProgram(0) from inside a handler
//   end_probe fatal MARKER  ReportFatalError
//   end_probe oom MARKER    1 GiB that cannot be had
//   end_probe work_oom MARKER        the same, in the window's long work (on its worker)
//   end_probe work_bad_alloc MARKER  a library's memory (std::bad_alloc) that cannot be had, there
#include "app/app_shell.h"
#include "core/out_of_memory.h"
#include "ui/window_work.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

QString g_marker;

void MarkHookRan()
{
    QFile(g_marker).open(QIODevice::WriteOnly);
}

void LimitAddressSpace()
{
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
}

// Prints the error box's text and the thread it belongs to (for the test to
// read) and dismisses it.
void DismissBoxWhenShown()
{
    QTimer::singleShot(100, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            const bool windowThread = box->thread() == QApplication::instance()->thread();
            std::printf("box: %s [%s]\n", box->text().toUtf8().constData(),
                        windowThread ? "window's thread" : "another thread");
            std::fflush(stdout);
            box->accept();
        } else {
            DismissBoxWhenShown();
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    g_marker = QString::fromLocal8Bit(argv[2]);
    InstallFatalErrorHandlers();
    SetExitHook(&MarkHookRan);
    const std::string mode = argv[1];
    QWidget window;
    WindowWork work(&window);
    QTimer::singleShot(0, [mode, &work] {
        DismissBoxWhenShown();
        if (mode == "end") {
            EndProgram(0);
        } else if (mode == "fatal") {
            ReportFatalError(QStringLiteral("probe"));
        } else if (mode == "oom") {
            LimitAddressSpace();
            ReportOutOfMemory(std::size_t{1} << 30);
        } else if (mode == "work_oom" || mode == "work_bad_alloc") {
            LimitAddressSpace();
            work.Run(u"probe", [&mode](WorkProgress&) {
                if (mode == "work_oom") {
                    ReportOutOfMemory(std::size_t{1} << 30);
                } else {
                    std::string huge(std::size_t{1} << 30, 'x');
                    std::printf("%zu\n", std::strlen(huge.c_str()));
                }
            });
        }
        std::puts("returned to the handler");
        QApplication::exit(3);
    });
    return app.exec();
}
