#pragma once

// The main of the window tests. Two things Qt's own does not do:
//  - functions meant for a run of their own (another user, a file size limit,
//    a doubled scale: CTest starts those with the function's name) run only
//    when named on the command line, so a plain run does not skip them;
//  - a run in which a test skipped and none failed exits with 77, which CTest
//    reports as skipped (SKIP_RETURN_CODE), not as passed.
// A test skips with ZEMBROT_QSKIP, which is QSKIP counted.

#include <QApplication>
#include <QByteArray>
#include <QByteArrayList>
#include <QMetaMethod>
#include <QTest>

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace qt_main {

inline int& Skips()
{
    static int skips = 0;
    return skips;
}

inline int Run(QObject& test, int argc, char** argv, std::initializer_list<const char*> ownRunOnly)
{
    std::vector<QByteArray> args(argv, argv + argc);
    // Options that take a value: the value names no function.
    static const QByteArrayList withValue = {"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay",
                                             "-seed", "-platform"};
    bool namesFunctions = false;
    for (int i = 1; i < argc; ++i) {
        if (withValue.contains(QByteArray(argv[i])))
            ++i;
        else
            namesFunctions = namesFunctions || argv[i][0] != '-';
    }
    if (!namesFunctions) {
        const QMetaObject* meta = test.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            const QByteArray name = method.name();
            bool own = false;
            for (const char* only : ownRunOnly)
                own = own || name == only;
            if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
                || method.parameterCount() != 0 || name.endsWith("_data") || own || name == "initTestCase"
                || name == "cleanupTestCase" || name == "init" || name == "cleanup")
                continue;
            args.push_back(name);
        }
    }
    std::vector<char*> pointers;
    for (QByteArray& arg : args)
        pointers.push_back(arg.data());
    const int failed = QTest::qExec(&test, static_cast<int>(pointers.size()), pointers.data());
    if (failed == 0 && Skips() > 0) {
        std::printf("%d skipped, nothing failed: exit code 77 (skipped)\n", Skips());
        return 77;
    }
    return failed;
}

} // namespace qt_main

#define ZEMBROT_QSKIP(reason)                                                                                          \
    do {                                                                                                               \
        ++::qt_main::Skips();                                                                                          \
        QSKIP(reason);                                                                                                 \
    } while (false)

// QTEST_MAIN with the functions that run only when named.
#define ZEMBROT_QTEST_MAIN(TestClass, ...)                                                                             \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        return ::qt_main::Run(test, argc, argv, {__VA_ARGS__});                                                        \
    }
